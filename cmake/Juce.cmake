# One static library holds the JUCE modules that every part of the program shares, so that
# the modules are compiled once and not again for every executable.
add_library(orv_juce STATIC)
target_link_libraries(orv_juce
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_audio_utils
  PUBLIC
    juce::juce_recommended_config_flags
    PkgConfig::JUCE_SYSTEM_CODECS
    Threads::Threads
    ${CMAKE_DL_LIBS})
target_compile_definitions(orv_juce
  PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
  INTERFACE
    $<TARGET_PROPERTY:orv_juce,COMPILE_DEFINITIONS>)
target_include_directories(orv_juce
  INTERFACE $<TARGET_PROPERTY:orv_juce,INCLUDE_DIRECTORIES>)
target_compile_options(orv_juce PRIVATE ${ORV_LTO_COMPILE})
set_target_properties(orv_juce PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  VISIBILITY_INLINES_HIDDEN ON
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden)

# JUCE's FLAC reader shifts negative samples left, and its GIF decoder indexes before its code
# table, both of which UBSan reports: those reports are recoverable, so that the suppressions in
# tests/sanitizer/ubsan.supp can pass them over.
if(ORV_SANITIZE MATCHES "undefined")
  set_source_files_properties(/usr/share/juce/modules/juce_audio_formats/juce_audio_formats.cpp
    TARGET_DIRECTORY orv_juce PROPERTIES COMPILE_OPTIONS "-fsanitize-recover=shift-base")
  set_source_files_properties(/usr/share/juce/modules/juce_graphics/juce_graphics.cpp
    TARGET_DIRECTORY orv_juce PROPERTIES COMPILE_OPTIONS "-fsanitize-recover=bounds")
endif()
