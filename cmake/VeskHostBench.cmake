# The plug-in benchmarked as a host sees it: the built VST3 bundle through the framework's VST3
# hosting (the same hosting library as the host-level tests). Built only with the framework.
if(NOT VESK_BUILD_BENCHMARKS OR NOT TARGET vesk_juce_host)
    return()
endif()

add_executable(vesk_bench_host_vst3 bench/host_vst3.cpp)
target_include_directories(vesk_bench_host_vst3 PRIVATE tests source)
target_link_libraries(vesk_bench_host_vst3 PRIVATE vesk_juce_host benchmark::benchmark_main GTest::gtest)
target_compile_definitions(vesk_bench_host_vst3 PRIVATE "VESK_VST3_BUNDLE_PATH=\"${VESK_VST3_BUNDLE}\"")
add_dependencies(vesk_bench_host_vst3 VeskCompressor_VST3)
