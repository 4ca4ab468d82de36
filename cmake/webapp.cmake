# The household web app: esbuild bundles webapp/src into web/public/app (git-ignored) under
# content-hashed names as part of the default build, and writes web/public/index.html and the
# service worker that name them, so the service started by the README's commands serves it at /.
find_program(NODE_EXECUTABLE node REQUIRED)
set(webapp_dir ${CMAKE_SOURCE_DIR}/webapp)
if(NOT EXISTS ${webapp_dir}/node_modules/esbuild/package.json)
  message(FATAL_ERROR
    "The web app's build tools are missing (${webapp_dir}/node_modules).\n"
    "Install them with:  npm ci --prefix webapp")
endif()
file(GLOB_RECURSE webapp_sources CONFIGURE_DEPENDS ${webapp_dir}/src/*)
set(webapp_bundle ${CMAKE_SOURCE_DIR}/web/public/index.html ${CMAKE_SOURCE_DIR}/web/public/sw.js)
add_custom_command(
  OUTPUT ${webapp_bundle}
  COMMAND ${NODE_EXECUTABLE} ${webapp_dir}/build.mjs
  DEPENDS ${webapp_sources} ${webapp_dir}/build.mjs ${webapp_dir}/index.html ${webapp_dir}/sw.js
    ${CMAKE_SOURCE_DIR}/web/public/manifest.webmanifest ${webapp_dir}/package-lock.json
  COMMENT "Bundling the web app into web/public/app"
  VERBATIM)
add_custom_target(webapp ALL DEPENDS ${webapp_bundle})

if(CUBBYHOLD_TESTS)
  add_test(NAME webapp_typecheck
    COMMAND ${NODE_EXECUTABLE} ${webapp_dir}/node_modules/typescript/bin/tsc --noEmit -p ${webapp_dir})
  add_test(NAME webapp_catalogue
    COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/web/catalogue.mjs)
  add_test(NAME webapp_scan_codes
    COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/web/scan_codes.mjs)
  add_test(NAME webapp_bundle_size
    COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/web/bundle_size.mjs ${CMAKE_SOURCE_DIR}/web/public/app)
  # Layout as Prettier writes it (webapp/.prettierrc.json), and the type-aware lint.
  add_test(NAME webapp_format
    COMMAND ${NODE_EXECUTABLE} ${webapp_dir}/node_modules/prettier/bin/prettier.cjs --check
      --config .prettierrc.json src build.mjs sw.js eslint.config.mjs tsconfig.json package.json
      "../tests/web/*.mjs"
    WORKING_DIRECTORY ${webapp_dir})
  add_test(NAME webapp_lint
    COMMAND ${NODE_EXECUTABLE} ${webapp_dir}/node_modules/eslint/bin/eslint.js --max-warnings 0
    WORKING_DIRECTORY ${webapp_dir})
  # The records of webapp/src/api.ts against the API description the service serves.
  add_test(NAME webapp_api_types
    COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/web/api_types.mjs ${docs_site_dir}/docs/doc.json)
  set_tests_properties(webapp_api_types PROPERTIES FIXTURES_REQUIRED docs_site)
  set_tests_properties(webapp_typecheck webapp_catalogue webapp_bundle_size webapp_format webapp_lint
    webapp_api_types webapp_scan_codes PROPERTIES LABELS webapp TIMEOUT 120)
endif()
