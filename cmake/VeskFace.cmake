# The face's typefaces, compiled into the plug-in code.
include(${CMAKE_CURRENT_LIST_DIR}/VeskFonts.cmake)
vesk_add_face_fonts(vesk_face_fonts)
target_link_libraries(vesk_plugin_code PUBLIC vesk_face_fonts)

# The face drawn without a window: vesk-snapshot's drawing, which the face tests' reference
# pictures share.
add_library(vesk_face_snapshot STATIC tools/FaceSnapshot.cpp tools/RenderSession.cpp)
target_include_directories(vesk_face_snapshot PUBLIC tools)
target_link_libraries(vesk_face_snapshot PUBLIC vesk_plugin_code)
target_compile_options(vesk_face_snapshot PRIVATE ${VESK_WARNINGS})

# Face tests: headless painting into images, measured as pixels, and the reference pictures
# (tests/face/reference) compared pixel by pixel; a mismatch leaves its pictures in face-diff/.
file(GLOB VESK_FACE_TEST_SOURCES CONFIGURE_DEPENDS tests/face/*.cpp)
if(VESK_FACE_TEST_SOURCES)
    add_executable(vesk_face_tests ${VESK_FACE_TEST_SOURCES})
    target_include_directories(vesk_face_tests PRIVATE tests)
    target_compile_options(vesk_face_tests PRIVATE ${VESK_TEST_WARNINGS})
    target_link_libraries(vesk_face_tests PRIVATE vesk_face_snapshot GTest::gtest_main)
    target_compile_definitions(vesk_face_tests PRIVATE
        VESK_FACE_REFERENCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/face/reference"
        VESK_FACE_DIFF_DIR="${CMAKE_CURRENT_BINARY_DIR}/face-diff")
    gtest_discover_tests(vesk_face_tests DISCOVERY_TIMEOUT 60)
endif()

# vesk-snapshot: the face rendered into a PNG without a window, and its command-line tests.
add_executable(vesk-snapshot tools/vesk_snapshot.cpp)
target_link_libraries(vesk-snapshot PRIVATE vesk_face_snapshot)
target_compile_options(vesk-snapshot PRIVATE ${VESK_WARNINGS})

add_executable(vesk_snapshot_tests tests/face/tools/SnapshotCliTest.cpp)
target_link_libraries(vesk_snapshot_tests PRIVATE vesk_juce GTest::gtest_main)
target_include_directories(vesk_snapshot_tests PRIVATE tests)
target_compile_options(vesk_snapshot_tests PRIVATE ${VESK_TEST_WARNINGS})
target_compile_definitions(vesk_snapshot_tests PRIVATE VESK_SNAPSHOT_PATH="$<TARGET_FILE:vesk-snapshot>")
add_dependencies(vesk_snapshot_tests vesk-snapshot)
gtest_discover_tests(vesk_snapshot_tests DISCOVERY_TIMEOUT 60)

if(VESK_BUILD_BENCHMARKS)
    add_executable(vesk_bench_face_paint bench/face_paint.cpp)
    target_link_libraries(vesk_bench_face_paint PRIVATE vesk_plugin_code benchmark::benchmark)
endif()
