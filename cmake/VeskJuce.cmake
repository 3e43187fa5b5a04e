# vesk_add_juce_library(<name> [HOSTING] [DEVICES] [BASE | ON <base>] [MODULES <module>...])
# Compiles the framework modules the project uses into one static library. Consumers get the
# module include paths and definitions through the library's interface, so the modules are
# compiled here once instead of once per executable. HOSTING adds VST3 plug-in hosting, which
# changes how juce_audio_processors is compiled and therefore needs a library of its own.
# DEVICES adds the audio device and application modules the standalone build needs (ALSA, and
# JACK when its library is present at run time).
# MODULES replaces the default module list (the sanitizer builds compile only what they need).
# BASE compiles only the modules below juce_audio_processors, which read neither hosting nor
# devices; ON <base> then compiles the processors (and the device modules) alone on top of such
# a library, so that the plug-in's library and the hosting one share one compile of the rest.
option(VESK_LOG_FRAMEWORK_ASSERTIONS "Keep the framework's assertions in release builds, reported through juce::Logger" ON)

set(VESK_JUCE_BASE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_formats)

# The sources, definitions and non-module dependencies of the modules given, compiled into
# <name>; every module they depend on must be among them or in <base>.
function(vesk_add_juce_modules_on name base)
    get_target_property(base_modules ${base} VESK_JUCE_MODULES)
    foreach(module IN LISTS ARGN)
        get_target_property(sources juce::${module} INTERFACE_JUCE_MODULE_SOURCES)
        get_target_property(module_defs juce::${module} INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(dependencies juce::${module} INTERFACE_LINK_LIBRARIES)
        target_sources(${name} PRIVATE ${sources})
        target_compile_definitions(${name} PRIVATE ${module_defs})
        foreach(dependency IN LISTS dependencies)
            string(REGEX REPLACE "^juce::" "" bare ${dependency})
            if(bare IN_LIST base_modules OR bare IN_LIST ARGN)
                continue()
            endif()
            get_property(all_modules GLOBAL PROPERTY _juce_module_names)
            if(bare IN_LIST all_modules)
                message(FATAL_ERROR "${module} needs ${bare}, which ${base} does not compile")
            endif()
            target_link_libraries(${name} PRIVATE ${dependency})
        endforeach()
    endforeach()
    target_link_libraries(${name} PUBLIC ${base})
endfunction()

function(vesk_add_juce_library name)
    cmake_parse_arguments(ARG "HOSTING;DEVICES;BASE" "ON" "MODULES" ${ARGN})
    set(modules ${VESK_JUCE_BASE_MODULES} juce_audio_processors)
    if(ARG_MODULES)
        set(modules ${ARG_MODULES})
    endif()
    if(ARG_BASE)
        set(modules ${VESK_JUCE_BASE_MODULES})
    elseif(ARG_ON)
        set(modules juce_audio_processors)
    endif()
    if(ARG_DEVICES)
        list(APPEND modules juce_audio_devices juce_audio_utils)
    endif()
    add_library(${name} STATIC)
    set_target_properties(${name} PROPERTIES VESK_JUCE_MODULES "${modules}")
    if(ARG_ON)
        vesk_add_juce_modules_on(${name} ${ARG_ON} ${modules})
    else()
        list(TRANSFORM modules PREPEND juce:: OUTPUT_VARIABLE module_targets)
        target_link_libraries(${name}
            PRIVATE
                ${module_targets}
            PUBLIC
                juce::juce_recommended_config_flags
                juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()
    set(defs
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1)
    # Framework assertions stay compiled in and are reported through juce::Logger in every build
    # type, so that tests (the editor's above all) can fail on them; release builds would otherwise
    # compile them away. The products' own logger (source/framework/FrameworkLog.h) drops the
    # reports unless the tests ask for them, so nothing reaches a host's console or a terminal.
    if(VESK_LOG_FRAMEWORK_ASSERTIONS)
        list(APPEND defs JUCE_LOG_ASSERTIONS=1)
    endif()
    if(ARG_HOSTING)
        list(APPEND defs JUCE_PLUGINHOST_VST3=1)
    elseif(NOT ARG_BASE)
        list(APPEND defs JUCE_PLUGINHOST_VST3=0)
    endif()
    if(ARG_DEVICES)
        list(APPEND defs JUCE_ALSA=1 JUCE_JACK=1)
    endif()
    target_compile_definitions(${name} PUBLIC ${defs})
    # Re-export what the module targets gave this library privately: include paths and the
    # JUCE_MODULE_AVAILABLE_* definitions.
    target_include_directories(${name} INTERFACE
        $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} INTERFACE
        $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    # The framework's own sources warn under GCC 12 (-Wdangling-pointer); keep them quiet.
    target_compile_options(${name} PRIVATE -w)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    find_package(Threads REQUIRED)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(VESK_FLAC REQUIRED IMPORTED_TARGET flac)
    # Debian's framework reads FLAC through the system library.
    target_link_libraries(${name} PUBLIC Threads::Threads PkgConfig::VESK_FLAC ${CMAKE_DL_LIBS})
endfunction()
