# The VST3 plug-in.
juce_add_plugin(VeskCompressor
    PRODUCT_NAME "Vesk Compressor"
    COMPANY_NAME "Pelorin"
    VERSION 1.0.0
    PLUGIN_MANUFACTURER_CODE Plrn
    PLUGIN_CODE Vesk
    FORMATS VST3
    VST3_CATEGORIES Fx Dynamics
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)
target_link_libraries(VeskCompressor PUBLIC vesk_plugin_code)
target_compile_definitions(VeskCompressor PUBLIC
    JUCE_VST3_CAN_REPLACE_VST2=0)
set(VESK_VST3_BUNDLE "${CMAKE_CURRENT_BINARY_DIR}/VeskCompressor_artefacts/${CMAKE_BUILD_TYPE}/VST3/Vesk Compressor.vst3")
