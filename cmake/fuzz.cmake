# Fuzz targets (fuzz/*_fuzz.cpp) are built with clang and libFuzzer in a build of their own:
#   CXX=clang++ cmake -S . -B build/fuzz -DCUBBYHOLD_FUZZ=ON -DCUBBYHOLD_TESTS=OFF
option(CUBBYHOLD_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(CUBBYHOLD_FUZZ)
  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  # clang 14's function sanitizer cannot lay out the split parts of a coroutine ("Cannot
  # represent a difference across sections"), so the core goes without that one check.
  target_compile_options(cubbyhold_core PRIVATE -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize=function)
  foreach(src ${fuzz_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE cubbyhold_core)
  endforeach()
endif()
