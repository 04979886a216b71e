# Fails when an #include of "orv/..." in src, tests or benchmarks names a file of a layer above
# the including file's own (cmake/Layers.cmake), or when either file belongs to no layer. An
# include of "support/..." (the shared test fixtures under tests/support) is checked the same way.
# Run as: cmake -DORV_SOURCE_DIR=<source root> -P cmake/CheckLayers.cmake
cmake_minimum_required(VERSION 3.22)
include("${CMAKE_CURRENT_LIST_DIR}/Layers.cmake")

file(GLOB_RECURSE files RELATIVE "${ORV_SOURCE_DIR}"
  "${ORV_SOURCE_DIR}/src/*.h" "${ORV_SOURCE_DIR}/src/*.cpp"
  "${ORV_SOURCE_DIR}/tests/*.h" "${ORV_SOURCE_DIR}/tests/*.cpp"
  "${ORV_SOURCE_DIR}/benchmarks/*.h" "${ORV_SOURCE_DIR}/benchmarks/*.cpp")

set(faults 0)
set(checked 0)
foreach(file IN LISTS files)
  file(STRINGS "${ORV_SOURCE_DIR}/${file}" includes
    REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](orv|support)/[^\">]*[\">]")
  if(NOT includes)
    continue()
  endif()
  orv_layer_of("${file}" own)
  if(NOT own)
    message("${file}: belongs to no layer")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  list(FIND ORV_LAYERS ${own} own_rank)
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"<]*[\"<]((orv|support)/[^\">]*)[\">].*$" "\\1" included "${line}")
    if(included MATCHES "^support/")
      set(included "tests/${included}")
    endif()
    orv_layer_of("${included}" theirs)
    math(EXPR checked "${checked} + 1")
    if(NOT theirs)
      message("${file}: includes ${included}, which belongs to no layer")
      math(EXPR faults "${faults} + 1")
      continue()
    endif()
    list(FIND ORV_LAYERS ${theirs} their_rank)
    if(their_rank GREATER own_rank)
      message("${file} (${own}): includes ${included} (${theirs}), a layer above")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) break the layer order")
endif()
message("${checked} includes checked, none reaches upward")
