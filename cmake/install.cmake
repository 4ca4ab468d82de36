# `cmake --install`: one self-contained tree, /opt/cubbyhold unless a prefix is given.
#   bin/                    cubbyhold, cubbyhold-admin, cubbyhold-pdf-preview
#   share/cubbyhold/        migrations/ (found there by the installed cubbyhold-admin)
#   share/doc/cubbyhold/    README.md, .env.example
#   cmd/app/                the service's working directory
#   web/public/             the public web directory: the web app when built, files/ for photos
#   lib/systemd/system/     cubbyhold.service, written for the prefix installed to
# The documentation viewer and the API description are built into the binary.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/cubbyhold CACHE PATH "Install prefix" FORCE)
endif()

# By file: the targets are defined after this file is read.
install(PROGRAMS $<TARGET_FILE:cubbyhold> $<TARGET_FILE:cubbyhold-admin>
        $<TARGET_FILE:cubbyhold-pdf-preview> DESTINATION bin)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/db/migrations/ DESTINATION share/cubbyhold/migrations
        FILES_MATCHING PATTERN "*.sql")
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/.env.example
        DESTINATION share/doc/cubbyhold)
install(DIRECTORY DESTINATION cmd/app)
# The public directory as in the source tree, without the photographs uploaded there.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/web/public/ DESTINATION web/public
        PATTERN files EXCLUDE PATTERN .gitkeep EXCLUDE)
install(DIRECTORY DESTINATION web/public/files)

# The unit names the paths of the prefix actually installed to (cmake --install --prefix).
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/deploy/cubbyhold.service.in\"
                 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/cubbyhold.service\" @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/cubbyhold.service\")
")

if(CUBBYHOLD_TESTS)
  add_test(NAME deploy_install
           COMMAND ${CMAKE_SOURCE_DIR}/tests/deploy/install_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(deploy_install PROPERTIES LABELS deploy TIMEOUT 300)
endif()
