# The heartbeat store: included by this folder's CMakeLists.txt, adds its
# sources to the firebase_app target.
set(heartbeat_schema ${CMAKE_CURRENT_LIST_DIR}/heartbeats.fbs)
set(heartbeat_generated ${CMAKE_CURRENT_BINARY_DIR}/heartbeat_generated)

# The file's table readers and builders, generated at build time.
add_custom_command(
  OUTPUT ${heartbeat_generated}/heartbeats_generated.h
  COMMAND ${FLATC} --cpp -o ${heartbeat_generated} ${heartbeat_schema}
  DEPENDS ${heartbeat_schema}
  COMMENT "Generating readers for heartbeats.fbs"
  VERBATIM)

target_sources(firebase_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/app_data_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/date_provider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/heartbeat_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/heartbeat_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scheduler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_conversion.cpp
  ${heartbeat_generated}/heartbeats_generated.h)
if(WIN32)
  target_sources(firebase_app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/app_data_dir_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/date_provider_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/heartbeat_store_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scheduler_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_conversion_win.cpp)
  target_include_directories(firebase_app PRIVATE ${CMAKE_SOURCE_DIR}/platform/common)
  # SHGetKnownFolderPath, CoTaskMemFree and FOLDERID_LocalAppData.
  target_link_libraries(firebase_app PRIVATE shell32 ole32 uuid)
else()
  target_sources(firebase_app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/app_data_dir_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/date_provider_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/heartbeat_store_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scheduler_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_conversion_posix.cpp)
endif()
target_include_directories(firebase_app PRIVATE ${heartbeat_generated})
