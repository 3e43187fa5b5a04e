# Editor tests. vesk_editor_tests: the panel's model, geometry, ballistics and mouse handling, and
# the editor on a real processor, all in-process without a window. vesk_window_tests: the built
# bundle hosted through the framework's VST3 hosting, its editor in a real window on an X server
# the test starts itself (Xvfb), driven by real pointer events.
file(GLOB VESK_EDITOR_TEST_SOURCES CONFIGURE_DEPENDS tests/editor/*.cpp)
if(VESK_EDITOR_TEST_SOURCES)
    add_executable(vesk_editor_tests ${VESK_EDITOR_TEST_SOURCES} tests/engine/AllocationCounter.cpp)
    target_include_directories(vesk_editor_tests PRIVATE tests)
    target_compile_options(vesk_editor_tests PRIVATE ${VESK_TEST_WARNINGS})
    target_link_libraries(vesk_editor_tests PRIVATE vesk_plugin_code GTest::gtest_main)
    # glibc's per-thread caches would count freed chunks as in use in the heap-growth test.
    gtest_discover_tests(vesk_editor_tests DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "GLIBC_TUNABLES=glibc.malloc.tcache_count=0")
endif()

# The window test talks to the X server itself (XTEST pointer events, reading back pixels):
# Debian's libx11-dev and libxtst-dev; the server is Debian's xvfb.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VESK_XTEST IMPORTED_TARGET x11 xtst)
# A host-side test executable that loads the built VST3 bundle through the framework's hosting
# and drives it on a private X server. source/ for the framework-free name of the variable that
# asks for assertion reports.
function(vesk_add_x_host_test name)
    add_executable(${name} ${ARGN})
    target_include_directories(${name} PRIVATE tests source)
    target_compile_options(${name} PRIVATE ${VESK_TEST_WARNINGS})
    target_link_libraries(${name} PRIVATE vesk_juce_host PkgConfig::VESK_XTEST GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE "VESK_VST3_BUNDLE_PATH=\"${VESK_VST3_BUNDLE}\"")
    add_dependencies(${name} VeskCompressor_VST3)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES RUN_SERIAL TRUE)
endfunction()

file(GLOB VESK_WINDOW_TEST_SOURCES CONFIGURE_DEPENDS tests/editor/window/*.cpp)
if(VESK_WINDOW_TEST_SOURCES AND VESK_XTEST_FOUND AND TARGET vesk_juce_host AND TARGET VeskCompressor_VST3)
    vesk_add_x_host_test(vesk_window_tests ${VESK_WINDOW_TEST_SOURCES})
endif()

if(VESK_BUILD_BENCHMARKS)
    add_executable(vesk_bench_editor_panel bench/editor_panel.cpp)
    target_link_libraries(vesk_bench_editor_panel PRIVATE vesk_plugin_code benchmark::benchmark_main)
endif()

# The VST3 module's life in a host process, loaded and unloaded twice, its editor shown on the
# window tests' private X server; and what the module reports with and without the tests asking.
if(VESK_XTEST_FOUND AND TARGET vesk_juce_host AND TARGET VeskCompressor_VST3)
    vesk_add_x_host_test(vesk_module_tests tests/host/module/ModuleLifecycleTest.cpp tests/editor/window/XDisplay.cpp)
endif()
