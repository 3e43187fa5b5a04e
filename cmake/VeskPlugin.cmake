# The plug-in formats: the framework's wrappers around vesk_plugin_code, with the product's
# identity (cmake/VeskPluginTarget.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/VeskPluginTarget.cmake)

# The LV2 wrapper writes the bundle's Turtle files after linking, with a helper program that
# loads the freshly built module. The framework's CMake code would add that helper under a name
# that clashes with the prebuilt one Debian imports (juce::juce_lv2_helper), so it is built here,
# from the framework's own source, under the name the wrapper's post-build step looks for.
find_package(Threads REQUIRED)
get_target_property(vesk_juce_module_path juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
if(NOT TARGET juce_lv2_helper)
    add_executable(juce_lv2_helper
        "${vesk_juce_module_path}/juce_audio_plugin_client/LV2/juce_LV2TurtleDumpProgram.cpp")
    target_compile_features(juce_lv2_helper PRIVATE cxx_std_17)
    target_link_libraries(juce_lv2_helper PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
endif()

vesk_add_plugin(VeskCompressor FORMATS VST3 LV2 Standalone)

# The framework modules come precompiled from vesk_juce (through vesk_plugin_code); the plug-in
# target adds only the wrapper and its utilities.
target_link_libraries(VeskCompressor PUBLIC vesk_plugin_code)
add_dependencies(VeskCompressor_LV2 juce_lv2_helper)

# The LV2 module's entry point is our own (source/formats/Lv2Entry.cpp): the framework's
# descriptor with a state restore that checks the stored string before the framework decodes
# it. The framework's entry point is renamed in its wrapper, for the LV2 module only (the other
# formats compile the same wrapper source, empty for them), and stays unexported: the version
# script lists the module's exports, the LV2 entry points and nothing else.
set(VESK_FRAMEWORK_LV2_ENTRY vesk_framework_lv2_descriptor)
set_property(SOURCE "${vesk_juce_module_path}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp"
    APPEND PROPERTY COMPILE_DEFINITIONS
    "$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,VeskCompressor_LV2>:lv2_descriptor=${VESK_FRAMEWORK_LV2_ENTRY}>")
set(vesk_lv2_entry_source "${CMAKE_CURRENT_LIST_DIR}/../source/formats/Lv2Entry.cpp")
target_sources(VeskCompressor_LV2 PRIVATE "${vesk_lv2_entry_source}")
set_source_files_properties("${vesk_lv2_entry_source}" PROPERTIES
    COMPILE_DEFINITIONS "VESK_FRAMEWORK_LV2_ENTRY=${VESK_FRAMEWORK_LV2_ENTRY}"
    COMPILE_OPTIONS "${VESK_WARNINGS}")
set(vesk_lv2_exports "${CMAKE_CURRENT_LIST_DIR}/../source/formats/Lv2Exports.map")
target_link_options(VeskCompressor_LV2 PRIVATE "LINKER:--version-script=${vesk_lv2_exports}")
set_property(TARGET VeskCompressor_LV2 APPEND PROPERTY LINK_DEPENDS "${vesk_lv2_exports}")
# After the framework's post-build step has written the Turtle files (post-build steps run in the
# order they were added), vesk-lv2-turtle corrects what the framework gets wrong or leaves out
# there: the plug-in class, the sidechain marking, the stepped parameters' scale points.
add_executable(vesk-lv2-turtle "${CMAKE_CURRENT_LIST_DIR}/../tools/vesk_lv2_turtle.cpp")
target_compile_options(vesk-lv2-turtle PRIVATE ${VESK_WARNINGS})
add_dependencies(VeskCompressor_LV2 vesk-lv2-turtle)
add_custom_command(TARGET VeskCompressor_LV2 POST_BUILD
    COMMAND vesk-lv2-turtle "$<TARGET_FILE_DIR:VeskCompressor_LV2>/dsp.ttl"
    VERBATIM)

# The standalone application is our own (source/standalone/StandaloneApp.cpp): the framework's,
# with the settings file checked before the framework reads it. It quits on SIGTERM and Ctrl+C
# as it does from its close button.
set(VESK_STANDALONE_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/../source/standalone/StandaloneApp.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/../source/standalone/SettingsCheck.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/../source/standalone/QueuedXEvents.cpp")
target_sources(VeskCompressor_Standalone PRIVATE
    ${VESK_STANDALONE_SOURCES}
    "${CMAKE_CURRENT_LIST_DIR}/../source/standalone/QuitSignals.cpp")
set_source_files_properties(${VESK_STANDALONE_SOURCES} PROPERTIES COMPILE_OPTIONS "${VESK_WARNINGS}")
target_compile_definitions(VeskCompressor_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

# Where the bundle lands in the build tree; the host-level tests load it from there.
# (a generator expression: the folder depends on the configuration).
set(VESK_VST3_BUNDLE "$<GENEX_EVAL:$<TARGET_PROPERTY:VeskCompressor_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
set(VESK_LV2_BUNDLE "$<GENEX_EVAL:$<TARGET_PROPERTY:VeskCompressor_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")
