# Compiles every .proto under src/ into genfiles/proto/orv/... in the build tree.
# Returns the generated sources in ORV_PROTO_SOURCES.
set(ORV_GENFILES_DIR "${CMAKE_BINARY_DIR}/genfiles/proto")

function(orv_generate_protos out_var)
  set(sources)
  foreach(proto IN LISTS ARGN)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/src" "${proto}")
    string(REGEX REPLACE "\\.proto$" "" stem "${rel}")
    set(cc "${ORV_GENFILES_DIR}/${stem}.pb.cc")
    set(h "${ORV_GENFILES_DIR}/${stem}.pb.h")
    add_custom_command(
      OUTPUT "${cc}" "${h}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${ORV_GENFILES_DIR}"
      COMMAND protobuf::protoc -I "${CMAKE_SOURCE_DIR}/src" --cpp_out "${ORV_GENFILES_DIR}" "${rel}"
      WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}/src"
      DEPENDS "${proto}" protobuf::protoc
      COMMENT "protoc ${rel}"
      VERBATIM)
    list(APPEND sources "${cc}" "${h}")
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
