# The Windows part: the stand-in engine DLL and the client layer over its C
# interface, which the executable and every plugin DLL link.
add_library(flutter_windows SHARED
  engine/engine.cpp
  engine/engine_windows.cpp
  engine/engine_channel.cpp)
target_include_directories(flutter_windows PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
                           PRIVATE ${CMAKE_SOURCE_DIR}/platform/common)
target_compile_definitions(flutter_windows PRIVATE QUILLET_ENGINE_IMPLEMENTATION)
target_link_libraries(flutter_windows PRIVATE quillet_codec shlwapi)
set_target_properties(flutter_windows PROPERTIES
  PREFIX "" OUTPUT_NAME flutter_windows
  RUNTIME_OUTPUT_DIRECTORY ${QUILLET_STAGE})

add_library(quillet_client STATIC
  client/binary_messenger_impl.cpp
  client/plugin_registrar.cpp
  client/flutter_engine.cpp
  client/flutter_view_controller.cpp)
target_include_directories(quillet_client PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quillet_client PUBLIC quillet_codec flutter_windows)

# The application's files the engine refuses to start without.
add_custom_target(quillet_data
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILLET_STAGE}/data/flutter_assets
  COMMAND ${CMAKE_COMMAND} -E touch ${QUILLET_STAGE}/data/icudtl.dat
  VERBATIM)
quillet_stage_binary(flutter_windows)
add_dependencies(quillet_stage quillet_data)
