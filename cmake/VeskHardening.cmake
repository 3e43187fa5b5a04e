# Hardening: fuzz targets and a ThreadSanitizer race test, built by clang in sanitizer builds of
# their own (hardening/CMakeLists.txt, driven from here through ExternalProject), and a long
# automation soak of the built VST3 bundle, built here next to the host tests. All of them are
# tests of this project.
option(VESK_WITH_HARDENING "Build and run the fuzz targets, the race test and the soak" ON)
if(NOT VESK_WITH_HARDENING)
    return()
endif()

# Seconds of audio the soak test renders; the long soak is run by hand (see README).
set(VESK_SOAK_SECONDS 30 CACHE STRING "Seconds of audio in the soak test")
# Seconds each fuzz target runs in the test suite.
set(VESK_FUZZ_SECONDS 30 CACHE STRING "Seconds each fuzz target runs in the test suite")

# ---------------------------------------------------------------------------------------------
# The soak: the framework's VST3 hosting drives the built bundle.
if(TARGET vesk_juce_host AND TARGET VeskCompressor_VST3)
    file(GLOB VESK_SOAK_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/soak/*.cpp)
    if(VESK_SOAK_SOURCES)
        add_executable(vesk_soak ${VESK_SOAK_SOURCES})
        target_include_directories(vesk_soak PRIVATE tests)
        # vesk_engine gives only reference figures (the oversampler's latency); the plug-in is
        # reached through the bundle.
        target_link_libraries(vesk_soak PRIVATE vesk_juce_host vesk_engine GTest::gtest)
        target_compile_options(vesk_soak PRIVATE ${VESK_WARNINGS})
        target_compile_definitions(vesk_soak PRIVATE "VESK_VST3_BUNDLE_PATH=\"${VESK_VST3_BUNDLE}\"")
        add_dependencies(vesk_soak VeskCompressor_VST3)
        add_test(NAME soak_automation COMMAND vesk_soak --audio-seconds=${VESK_SOAK_SECONDS})
        set_tests_properties(soak_automation PROPERTIES TIMEOUT 900 LABELS hardening)
    endif()
endif()

# ---------------------------------------------------------------------------------------------
# The sanitizer builds need clang (scripts/deps.sh installs clang-14 and its runtimes); without
# it the rest of the project still builds and tests.
find_program(VESK_CLANGXX NAMES clang++-14)
find_program(VESK_CLANG NAMES clang-14)
if(NOT VESK_CLANGXX OR NOT VESK_CLANG)
    message(STATUS "clang-14 not found: the fuzz targets and the race test are not built")
    return()
endif()

include(ExternalProject)
foreach(kind fuzz thread)
    ExternalProject_Add(vesk_hardening_${kind}
        SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/hardening
        BINARY_DIR ${CMAKE_BINARY_DIR}/hardening-${kind}
        CMAKE_ARGS
            -DCMAKE_C_COMPILER=${VESK_CLANG}
            -DCMAKE_CXX_COMPILER=${VESK_CLANGXX}
            -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DVESK_SANITIZER=${kind}
        INSTALL_COMMAND ""
        # The sub-build tracks its own sources; asking it every time costs a no-op build.
        BUILD_ALWAYS ON)
endforeach()

foreach(target state texts vst3)
    add_test(NAME fuzz_${target}
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/hardening/fuzz.sh ${CMAKE_BINARY_DIR} ${target} ${VESK_FUZZ_SECONDS})
    set_tests_properties(fuzz_${target} PROPERTIES TIMEOUT 600 LABELS hardening)
endforeach()

add_test(NAME tsan_processor COMMAND ${CMAKE_BINARY_DIR}/hardening-thread/vesk_tsan_tests)
# Any report fails the test: the first one stops the run with ThreadSanitizer's exit code.
set_tests_properties(tsan_processor PROPERTIES TIMEOUT 600 LABELS hardening
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1")
