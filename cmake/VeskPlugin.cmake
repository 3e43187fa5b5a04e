# The VST3 plug-in: the framework's wrapper around vesk_plugin_code. The identity given here
# (name, vendor, version, codes) decides the class identifiers hosts file projects under, so it
# must not change between releases.
juce_add_plugin(VeskCompressor
    PRODUCT_NAME "Vesk Compressor"
    PLUGIN_NAME "Vesk Compressor"
    DESCRIPTION "Vesk Compressor"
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

# The framework modules come precompiled from vesk_juce (through vesk_plugin_code); the plug-in
# target adds only the wrapper and its utilities.
target_link_libraries(VeskCompressor PUBLIC vesk_plugin_code)
target_compile_definitions(VeskCompressor PUBLIC
    JUCE_VST3_CAN_REPLACE_VST2=0)

# Export only the module entry points: the framework and engine objects come from static
# libraries, and a host that carries its own copy of the framework must not see ours.
target_link_options(VeskCompressor_VST3 PRIVATE "LINKER:--exclude-libs,ALL")

# Where the bundle lands in the build tree; the host-level tests load it from there.
# (a generator expression: the folder depends on the configuration).
set(VESK_VST3_BUNDLE "$<GENEX_EVAL:$<TARGET_PROPERTY:VeskCompressor_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
