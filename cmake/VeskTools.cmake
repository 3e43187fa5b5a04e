# Command-line tools.
# The renderer reads its inputs through libsndfile: its decoders report damage and stop at the
# real end of a cut file, where the framework's readers go on with silence.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VESK_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
add_executable(vesk-render tools/vesk_render.cpp tools/RenderSession.cpp tools/AudioInput.cpp)
target_include_directories(vesk-render PRIVATE tools)
# The settings conversion (ParameterPointers) is processor code.
target_link_libraries(vesk-render PRIVATE vesk_plugin_code PkgConfig::VESK_SNDFILE)
target_compile_options(vesk-render PRIVATE ${VESK_WARNINGS})

add_executable(vesk-demo-signal tools/vesk_demo_signal.cpp)
target_link_libraries(vesk-demo-signal PRIVATE vesk_framework)
target_compile_options(vesk-demo-signal PRIVATE ${VESK_WARNINGS})


add_executable(vesk_tools_tests tests/tools/RenderCliTest.cpp)
# The parameter ids only (a framework-free header) and the test helpers; the tools are reached as programs.
target_include_directories(vesk_tools_tests PRIVATE source tests)
target_link_libraries(vesk_tools_tests PRIVATE vesk_juce GTest::gtest_main)
target_compile_definitions(vesk_tools_tests PRIVATE
    VESK_RENDER_PATH="$<TARGET_FILE:vesk-render>"
    VESK_DEMO_SIGNAL_PATH="$<TARGET_FILE:vesk-demo-signal>")
add_dependencies(vesk_tools_tests vesk-render vesk-demo-signal)
gtest_discover_tests(vesk_tools_tests DISCOVERY_TIMEOUT 60)
