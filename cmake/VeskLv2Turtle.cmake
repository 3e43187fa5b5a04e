# Runs after the framework's helper has written the LV2 bundle's Turtle files
# (cmake -DVESK_LV2_DSP_TTL=<bundle>/dsp.ttl -P VeskLv2Turtle.cmake):
# - files the plug-in as a compressor (the LV2 class matching its "Fx|Dynamics" category), where
#   the framework writes the bare plug-in class;
# - marks the ports of the "Sidechain" group (the processor's second input bus) as side-chain
#   inputs, so LV2 hosts offer them as a key input rather than as two more main inputs;
# - drops the maintainer's homepage and mail links: with no vendor web address or e-mail the
#   framework writes them as empty references, which resolve to the Turtle file itself.
if(NOT VESK_LV2_DSP_TTL OR NOT EXISTS "${VESK_LV2_DSP_TTL}")
    message(FATAL_ERROR "VeskLv2Turtle.cmake: no dsp.ttl at '${VESK_LV2_DSP_TTL}'")
endif()
file(READ "${VESK_LV2_DSP_TTL}" ttl)

set(sidechain_group "\t\tpg:group plug:input_group_2 ;\n")
set(sidechain_property "\t\tlv2:portProperty lv2:isSideChain ;\n")
if(NOT ttl MATCHES "lv2:isSideChain")
    string(FIND "${ttl}" "${sidechain_group}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "VeskLv2Turtle.cmake: no sidechain port group in ${VESK_LV2_DSP_TTL}")
    endif()
    string(REPLACE "${sidechain_group}" "${sidechain_group}${sidechain_property}" ttl "${ttl}")
endif()
# The first bare class statement is the plug-in's own (parameters and groups come before it
# with classes of their own).
set(bare_class "\ta lv2:Plugin ;\n")
string(FIND "${ttl}" "${bare_class}" class_at)
if(NOT class_at EQUAL -1)
    string(LENGTH "${bare_class}" class_length)
    string(SUBSTRING "${ttl}" 0 ${class_at} head)
    math(EXPR tail_at "${class_at} + ${class_length}")
    string(SUBSTRING "${ttl}" ${tail_at} -1 tail)
    set(ttl "${head}\ta lv2:Plugin , lv2:CompressorPlugin ;\n${tail}")
elseif(NOT ttl MATCHES "lv2:CompressorPlugin")
    message(FATAL_ERROR "VeskLv2Turtle.cmake: no plug-in class in ${VESK_LV2_DSP_TTL}")
endif()
string(REPLACE "\t\tfoaf:homepage <> ;\n" "" ttl "${ttl}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" ttl "${ttl}")

file(WRITE "${VESK_LV2_DSP_TTL}" "${ttl}")
