# Speed is measured here, never asserted in tests.
find_package(benchmark REQUIRED)
pkg_check_modules(ONDREL_FFTW IMPORTED_TARGET fftw3f)

file(GLOB ONDREL_BENCHMARK_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/*.cpp)
if(ONDREL_BENCHMARK_SOURCES)
    add_executable(OndrelBenchmarks ${ONDREL_BENCHMARK_SOURCES})
    ondrel_link_shared_code(OndrelBenchmarks)
    target_link_libraries(OndrelBenchmarks PRIVATE benchmark::benchmark)
    if(ONDREL_FFTW_FOUND)
        target_link_libraries(OndrelBenchmarks PRIVATE PkgConfig::ONDREL_FFTW)
        target_compile_definitions(OndrelBenchmarks PRIVATE ONDREL_HAVE_FFTW=1)
    endif()
endif()
