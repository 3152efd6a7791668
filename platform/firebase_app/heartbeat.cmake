# The heartbeat store: included by this folder's CMakeLists.txt, adds its
# sources to the firebase_app target.
target_sources(firebase_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/date_provider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/heartbeat_controller.cpp)
