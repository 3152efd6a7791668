# quillet_flatbuffers_headers(<target> <schema.fbs>): an interface target for
# the table readers and builders that flatc generates from the schema at build
# time (<schema>_generated.h). Linking it adds their folder to the include
# path, the FlatBuffers library, and the generation step to the build order.
function(quillet_flatbuffers_headers target schema)
  get_filename_component(schema_path ${schema} ABSOLUTE)
  get_filename_component(schema_name ${schema} NAME_WE)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(header ${out_dir}/${schema_name}_generated.h)
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${FLATC} --cpp -o ${out_dir} ${schema_path}
    DEPENDS ${schema_path}
    COMMENT "Generating readers for ${schema_name}.fbs"
    VERBATIM)
  add_custom_target(${target}_generate DEPENDS ${header})
  add_library(${target} INTERFACE)
  add_dependencies(${target} ${target}_generate)
  target_include_directories(${target} INTERFACE ${out_dir})
  target_link_libraries(${target} INTERFACE flatbuffers)
  set_target_properties(${target} PROPERTIES QUILLET_GENERATED_DIR ${out_dir})
endfunction()

# quillet_flatbuffers_schema_text(<target> <schema.fbs> <Name>): the schema's
# text compiled in, as firebase::k<Name>Schema in <schema>_schema.h beside the
# generated readers of <target>, for code that parses JSON or reflects on the
# schema. Editing the schema writes it again at the next build.
function(quillet_flatbuffers_schema_text target schema name)
  get_filename_component(schema_path ${schema} ABSOLUTE)
  get_filename_component(schema_name ${schema} NAME_WE)
  get_target_property(out_dir ${target} QUILLET_GENERATED_DIR)
  file(READ ${schema_path} SCHEMA_TEXT)
  if(SCHEMA_TEXT MATCHES "\\)fbs\"")
    message(FATAL_ERROR "${schema_name}.fbs must not contain the raw-string end )fbs\"")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${schema_path})
  set(SCHEMA_NAME ${name})
  set(SCHEMA_FILE ${schema_name}.fbs)
  file(CONFIGURE OUTPUT ${out_dir}/${schema_name}_schema.h @ONLY CONTENT
"// Generated from @SCHEMA_FILE@ by the build: the schema's text.
#pragma once

namespace firebase {

inline constexpr char k@SCHEMA_NAME@Schema[] = R\"fbs(@SCHEMA_TEXT@)fbs\";

}  // namespace firebase
")
endfunction()
