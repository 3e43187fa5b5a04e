# Host-level tests: a small VST3 host, built on the framework's own VST3 hosting, loads the
# plug-in bundle from this build tree and talks to it across the module boundary, as a DAW would.
if(NOT TARGET VeskCompressor_VST3)
    return()
endif()

file(GLOB VESK_HOST_TEST_SOURCES CONFIGURE_DEPENDS tests/host/*.cpp)
if(NOT VESK_HOST_TEST_SOURCES)
    return()
endif()

vesk_add_juce_library(vesk_juce_host HOSTING ON vesk_juce_base)

add_executable(vesk_host_tests ${VESK_HOST_TEST_SOURCES})
target_include_directories(vesk_host_tests PRIVATE tests)
# vesk_engine supplies only framework-free reference figures (the oversampler's latency); the
# plug-in itself is reached through the bundle, never linked.
target_link_libraries(vesk_host_tests PRIVATE vesk_juce_host vesk_engine GTest::gtest_main)
target_compile_options(vesk_host_tests PRIVATE ${VESK_WARNINGS})
target_compile_definitions(vesk_host_tests PRIVATE
    "VESK_VST3_BUNDLE_PATH=\"${VESK_VST3_BUNDLE}\"")
# The bundle must exist before the tests run.
add_dependencies(vesk_host_tests VeskCompressor_VST3)
gtest_discover_tests(vesk_host_tests DISCOVERY_TIMEOUT 60)
