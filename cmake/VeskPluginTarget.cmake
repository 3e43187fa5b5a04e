# vesk_add_plugin(<target> FORMATS <format>...)
# The framework's plug-in target with the product's identity. The identity (name, vendor,
# version, codes, the LV2 URI) decides the identifiers hosts file projects under, so it must not
# change between releases; the main build and the sanitized module of the hardening build both
# take it from here.
# The framework's configure step warns that the LV2 URI "should be well-formed with an 'http'
# prefix"; a URN is a well-formed URI, and this one is fixed.
set(VESK_LV2_URI "urn:pelorin:vesk-compressor")

function(vesk_add_plugin target)
    juce_add_plugin(${target}
        PRODUCT_NAME "Vesk Compressor"
        PLUGIN_NAME "Vesk Compressor"
        DESCRIPTION "Vesk Compressor"
        COMPANY_NAME "Pelorin"
        VERSION 1.0.0
        PLUGIN_MANUFACTURER_CODE Plrn
        PLUGIN_CODE Vesk
        LV2URI "${VESK_LV2_URI}"
        VST3_CATEGORIES Fx Dynamics
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        COPY_PLUGIN_AFTER_BUILD FALSE
        ${ARGN})
    # Debian's framework falls back to the product name as LV2 URI unless the URI is defined
    # before its settings check runs, which is earlier than the generated JuceLV2Defines.h: so it
    # goes on the compiler command line.
    target_compile_definitions(${target} PUBLIC
        JUCE_VST3_CAN_REPLACE_VST2=0
        "JucePlugin_LV2URI=\"${VESK_LV2_URI}\"")
    # Export only the module entry points: the framework and engine objects come from static
    # libraries, and a host that carries its own copy of the framework must not see ours.
    foreach(format VST3 LV2)
        if(TARGET ${target}_${format})
            target_link_options(${target}_${format} PRIVATE "LINKER:--exclude-libs,ALL")
        endif()
    endforeach()
endfunction()
