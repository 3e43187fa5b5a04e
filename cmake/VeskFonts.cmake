# The face's typefaces as binary data (Liberation Sans, SIL Open Font License 1.1, from the Debian
# package fonts-liberation2), for the main build and the sanitizer builds alike.
function(vesk_add_face_fonts name)
    find_path(VESK_LIBERATION_DIR LiberationSans-Regular.ttf
        PATHS /usr/share/fonts/truetype/liberation2 /usr/share/fonts/truetype/liberation
        NO_DEFAULT_PATH)
    if(NOT VESK_LIBERATION_DIR)
        message(FATAL_ERROR "Liberation Sans not found: install the Debian package fonts-liberation2")
    endif()
    juce_add_binary_data(${name}
        HEADER_NAME VeskFontData.h
        NAMESPACE VeskFontData
        SOURCES
            ${VESK_LIBERATION_DIR}/LiberationSans-Regular.ttf
            ${VESK_LIBERATION_DIR}/LiberationSans-Bold.ttf)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
