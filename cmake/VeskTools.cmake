# Command-line tools.
add_executable(vesk-render tools/vesk_render.cpp tools/RenderSession.cpp)
target_include_directories(vesk-render PRIVATE tools)
target_link_libraries(vesk-render PRIVATE vesk_params)
target_compile_options(vesk-render PRIVATE ${VESK_WARNINGS})

add_executable(vesk-demo-signal tools/vesk_demo_signal.cpp)
target_link_libraries(vesk-demo-signal PRIVATE vesk_juce)
target_compile_options(vesk-demo-signal PRIVATE ${VESK_WARNINGS})

file(GLOB VESK_TOOL_TESTS CONFIGURE_DEPENDS tests/tools/*.sh)
foreach(tool_test IN LISTS VESK_TOOL_TESTS)
    get_filename_component(tool_test_name ${tool_test} NAME_WE)
    add_test(NAME tools.${tool_test_name}
             COMMAND bash ${tool_test} $<TARGET_FILE:vesk-render> $<TARGET_FILE:vesk-demo-signal>)
endforeach()
