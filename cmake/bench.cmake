# Micro-benchmarks (bench/*_bench.cpp, Google Benchmark), built on request and run by hand:
#   cmake --preset release -DCUBBYHOLD_BENCH=ON && cmake --build build/release --target resize_bench
option(CUBBYHOLD_BENCH "Build the micro-benchmarks (needs Google Benchmark)" OFF)
if(CUBBYHOLD_BENCH)
  find_package(benchmark REQUIRED)
  file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
  foreach(src ${bench_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE cubbyhold_core benchmark::benchmark)
  endforeach()
endif()
