# Format-level tests: the LV2 bundle as lilv (the library LV2 hosts are built on) reads and runs
# it, and the standalone application under a virtual X server. The plug-in is reached through
# what the build produced, never linked.
if(NOT TARGET VeskCompressor_LV2)
    return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(VESK_LILV IMPORTED_TARGET lilv-0)
find_program(VESK_LV2INFO NAMES lv2info)
if(VESK_LILV_FOUND AND VESK_LV2INFO)
    add_executable(vesk_lv2_tests tests/formats/Lv2Test.cpp)
    # source/ for the framework-free parameter ids and defaults the bundle must list.
    target_include_directories(vesk_lv2_tests PRIVATE tests source)
    target_link_libraries(vesk_lv2_tests PRIVATE PkgConfig::VESK_LILV GTest::gtest_main)
    target_compile_options(vesk_lv2_tests PRIVATE ${VESK_TEST_WARNINGS})
    target_compile_definitions(vesk_lv2_tests PRIVATE
        "VESK_LV2_BUNDLE_PATH=\"${VESK_LV2_BUNDLE}\""
        "VESK_LV2_URI=\"${VESK_LV2_URI}\""
        "VESK_LV2INFO_PATH=\"${VESK_LV2INFO}\""
        "VESK_NM_PATH=\"${CMAKE_NM}\""
        "VESK_RENDER_PATH=\"$<TARGET_FILE:vesk-render>\"")
    add_dependencies(vesk_lv2_tests VeskCompressor_LV2 vesk-render)
    gtest_discover_tests(vesk_lv2_tests DISCOVERY_TIMEOUT 60)
else()
    message(STATUS "lilv or lv2info not found (scripts/deps.sh installs them): the LV2 tests are not built")
endif()

# The standalone application: needs Xlib to find, look at and close its window; the virtual X
# server is found here and started by the test itself (which skips, saying why, without one).
pkg_check_modules(VESK_X11 IMPORTED_TARGET x11)
find_program(VESK_XVFB NAMES Xvfb)
if(NOT VESK_XVFB)
    set(VESK_XVFB "")
    message(STATUS "Xvfb not found (scripts/deps.sh installs it): the standalone test will skip")
endif()
if(TARGET VeskCompressor_Standalone AND VESK_X11_FOUND)
    add_executable(vesk_standalone_tests tests/formats/StandaloneTest.cpp)
    target_link_libraries(vesk_standalone_tests PRIVATE PkgConfig::VESK_X11 GTest::gtest_main)
    target_compile_options(vesk_standalone_tests PRIVATE ${VESK_TEST_WARNINGS})
    # source/ for the framework-free parameter ids and defaults a saved state is checked against.
    target_include_directories(vesk_standalone_tests PRIVATE tests source)
    target_compile_definitions(vesk_standalone_tests PRIVATE
        "VESK_STANDALONE_PATH=\"$<TARGET_FILE:VeskCompressor_Standalone>\""
        "VESK_XVFB_PATH=\"${VESK_XVFB}\""
        "VESK_TEST_OUTPUT_DIR=\"${CMAKE_CURRENT_BINARY_DIR}\"")
    add_dependencies(vesk_standalone_tests VeskCompressor_Standalone)
    gtest_discover_tests(vesk_standalone_tests DISCOVERY_TIMEOUT 60)
endif()
