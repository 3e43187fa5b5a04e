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
    target_include_directories(vesk_lv2_tests PRIVATE tests)
    target_link_libraries(vesk_lv2_tests PRIVATE PkgConfig::VESK_LILV GTest::gtest_main)
    target_compile_options(vesk_lv2_tests PRIVATE ${VESK_TEST_WARNINGS})
    target_compile_definitions(vesk_lv2_tests PRIVATE
        "VESK_LV2_BUNDLE_PATH=\"${VESK_LV2_BUNDLE}\""
        "VESK_LV2_URI=\"${VESK_LV2_URI}\""
        "VESK_LV2INFO_PATH=\"${VESK_LV2INFO}\""
        "VESK_RENDER_PATH=\"$<TARGET_FILE:vesk-render>\"")
    add_dependencies(vesk_lv2_tests VeskCompressor_LV2 vesk-render)
    gtest_discover_tests(vesk_lv2_tests DISCOVERY_TIMEOUT 60)
else()
    message(STATUS "lilv or lv2info not found (scripts/deps.sh installs them): the LV2 tests are not built")
endif()
