# The layers of the program, bottom-up: each CMake library links the one below it and nothing
# above, and every file may include only headers of its own library or of one below.
#
#   orv_layer(<name> [PROGRAM] [FOLDERS dir...] [FILES file...] [TESTS dir...])
#
# FOLDERS are directories under src/orv, with everything below them. FILES are single files under
# src/orv, named without extension (the .h and the .cpp), that compile into this library although
# their folder belongs to another. TESTS are directories under the source root whose test
# programs and benchmarks link this library. Where entries overlap, the most specific one wins: a
# file over a folder, a deeper folder over the one that holds it. The library of layer <name> is
# orv_<name>; a PROGRAM layer is the executable <name> instead. Every .proto file and the classes
# protoc makes from it belong to the lowest layer, the records.
#
# This file is read by src/CMakeLists.txt, which builds the libraries from it, by
# tests/CMakeLists.txt, which links each test directory with its library, and by
# cmake/CheckLayers.cmake, the test that no include reaches upward.

macro(orv_layer name)
  cmake_parse_arguments(ORV_LAYER_ARG "PROGRAM" "" "FOLDERS;FILES;TESTS" ${ARGN})
  list(APPEND ORV_LAYERS ${name})
  set(ORV_LAYER_${name}_PROGRAM ${ORV_LAYER_ARG_PROGRAM})
  set(ORV_LAYER_${name}_FOLDERS ${ORV_LAYER_ARG_FOLDERS})
  set(ORV_LAYER_${name}_FILES ${ORV_LAYER_ARG_FILES})
  set(ORV_LAYER_${name}_TESTS ${ORV_LAYER_ARG_TESTS})
endmacro()

set(ORV_LAYERS "")

# Every schema, compiled by protoc, and the handler that sends protobuf's log lines to glog.
orv_layer(records
  FILES util/proto/LogHandler
  TESTS tests/records tests/harness tests/support)

# Observers, threads, ranges, translation, virtual files and the record store; the current-file
# switch with its recent-files list; the application's per-user directory, the base of its
# objects that follow the language, its start-up and shutdown of the record store, the threads
# that deliver and write records, and the moves of older or imported settings into place.
orv_layer(foundation
  FOLDERS base data translation util
  FILES app/Directories app/LanguageListener drav/Hooks drav/Migration drav/RecordThreads
        gui/menu/RecentFiles
  TESTS tests/foundation tests/support/store)

# Device, readers, the in-memory track, the playback chain, CDs and track metadata.
orv_layer(audio
  FOLDERS audio music util/cd
  TESTS tests/audio tests/support/audio benchmarks)

# The program framework and the GUI toolkit: the program and its model, commands, key and MIDI
# maps, menus, layouts and the controls they make, the two time displays among them (with the
# widget painter they draw with). The undo stack's and the current-file switch's tests check
# them against the model.
orv_layer(framework
  FOLDERS program command gui
  FILES widget/Painter widget/status/time/DialComponent widget/status/time/TextComponent
  TESTS tests/program tests/gui tests/foundation/undo tests/foundation/switch tests/support/program
        tests/support/gui benchmarks/program)

# The waveform and the file and CD navigator.
orv_layer(widgets
  FOLDERS widget
  TESTS tests/widget benchmarks/widget)

# The application: the application object, the main window, the instance, its commands and
# callbacks, and the support request.
orv_layer(application
  FOLDERS app drav support
  TESTS tests/app tests/support/app benchmarks/app)

# The executable: the entry point alone, on top of everything.
orv_layer(dravonel PROGRAM
  FILES drav/Main
  TESTS tests/smoke tests/road)

# orv_layer_of(<path> <out>): the layer that <path> belongs to, or "" when none does. <path> is
# relative to the source root (src/orv/data/Data.h, tests/audio/player/PlayerTest.cpp) or an
# include below src/orv (orv/data/Data.h).
function(orv_layer_of path out)
  string(REGEX REPLACE "^src/" "" path "${path}")
  if(path MATCHES "^orv/.*\\.(proto|pb\\.h|pb\\.cc)$")
    set(${out} records PARENT_SCOPE)
    return()
  endif()
  set(best "")
  set(best_length -1)
  if(path MATCHES "^orv/")
    string(REGEX REPLACE "^orv/" "" relative "${path}")
    string(REGEX REPLACE "\\.[^./]*$" "" stem "${relative}")
    foreach(layer IN LISTS ORV_LAYERS)
      if(stem IN_LIST ORV_LAYER_${layer}_FILES)
        set(${out} ${layer} PARENT_SCOPE)
        return()
      endif()
      foreach(folder IN LISTS ORV_LAYER_${layer}_FOLDERS)
        string(LENGTH "${folder}" length)
        if(relative MATCHES "^${folder}/" AND length GREATER best_length)
          set(best ${layer})
          set(best_length ${length})
        endif()
      endforeach()
    endforeach()
  else()
    foreach(layer IN LISTS ORV_LAYERS)
      foreach(folder IN LISTS ORV_LAYER_${layer}_TESTS)
        string(LENGTH "${folder}" length)
        if(path MATCHES "^${folder}/" AND length GREATER best_length)
          set(best ${layer})
          set(best_length ${length})
        endif()
      endforeach()
    endforeach()
  endif()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# orv_layer_library(<layer> <out>): the CMake target that a layer builds.
function(orv_layer_library layer out)
  if(ORV_LAYER_${layer}_PROGRAM)
    set(${out} ${layer} PARENT_SCOPE)
  else()
    set(${out} orv_${layer} PARENT_SCOPE)
  endif()
endfunction()

# orv_layer_sources(<layer> <root> <out>): the .cpp files under <root> (the source tree's src
# directory) that compile into the layer, found again whenever a file is added or removed.
function(orv_layer_sources layer root out)
  set(sources "")
  foreach(folder IN LISTS ORV_LAYER_${layer}_FOLDERS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${root}/orv/${folder}/*.cpp")
    foreach(file IN LISTS found)
      file(RELATIVE_PATH relative "${root}" "${file}")
      orv_layer_of("${relative}" owner)
      if(owner STREQUAL layer)
        list(APPEND sources "${file}")
      endif()
    endforeach()
  endforeach()
  foreach(file IN LISTS ORV_LAYER_${layer}_FILES)
    if(EXISTS "${root}/orv/${file}.cpp")
      list(APPEND sources "${root}/orv/${file}.cpp")
    endif()
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
