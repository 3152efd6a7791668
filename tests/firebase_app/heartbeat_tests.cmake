# Unit tests of the heartbeat store; included by this folder's CMakeLists.txt.
set(heartbeat_test_generated $<TARGET_PROPERTY:firebase_app,BINARY_DIR>/heartbeat_generated)

quillet_add_test(NAME firebase_app_heartbeat_format_test
  SOURCES heartbeat_format_test.cpp
  LIBS firebase_app flatbuffers)
target_include_directories(firebase_app_heartbeat_format_test PRIVATE ${heartbeat_test_generated})
target_compile_definitions(firebase_app_heartbeat_format_test PRIVATE
  QUILLET_FLATC="${FLATC}"
  HEARTBEAT_SCHEMA="${CMAKE_SOURCE_DIR}/platform/firebase_app/heartbeats.fbs")
if(WIN32)
  target_include_directories(firebase_app_heartbeat_format_test PRIVATE
    ${CMAKE_SOURCE_DIR}/platform/common)
endif()

# Recordings run on worker threads: also under ThreadSanitizer.
quillet_add_test(NAME firebase_app_heartbeat_store_test
  SOURCES heartbeat_store_test.cpp
  LIBS firebase_app flatbuffers
  LABELS concurrent)
target_include_directories(firebase_app_heartbeat_store_test PRIVATE ${heartbeat_test_generated})
if(WIN32)
  target_include_directories(firebase_app_heartbeat_store_test PRIVATE
    ${CMAKE_SOURCE_DIR}/platform/common)
endif()

quillet_add_test(NAME firebase_app_heartbeat_scheduler_test
  SOURCES heartbeat_scheduler_test.cpp
  LIBS firebase_app
  LABELS concurrent)

quillet_add_test(NAME firebase_app_heartbeat_app_data_dir_test
  SOURCES heartbeat_app_data_dir_test.cpp
  LIBS firebase_app)

# The rig promises Wine a UTF-8 locale whatever the caller's environment
# holds: this runs the non-ASCII case again from an environment without one,
# as on a stock machine.
if(WIN32)
  add_test(NAME wine_without_caller_locale_test
    COMMAND env -u LANG -u LANGUAGE -u LC_ALL -u LC_CTYPE ${CMAKE_BINARY_DIR}/wine-run
            $<TARGET_FILE:firebase_app_heartbeat_app_data_dir_test>
            --gtest_filter=AppDataDirTest.ANonAsciiNameKeepsItsCharacters)
  set_tests_properties(wine_without_caller_locale_test PROPERTIES FIXTURES_REQUIRED wine)
endif()

# Quillet.exe under Wine, with the files in the prefix's local application
# data folder. Tests of apps with real heartbeats use that folder too, so
# they take turns with it.
if(WIN32 AND EXISTS ${CMAKE_SOURCE_DIR}/tests/support/quillet_process.h)
  quillet_add_test(NAME firebase_app_heartbeat_e2e_test
    SOURCES heartbeat_e2e.cpp
    LIBS quillet_test_support shell32 ole32 uuid
    E2E)
  target_compile_definitions(firebase_app_heartbeat_e2e_test PRIVATE
    QUILLET_FLATC="${FLATC}"
    HEARTBEAT_SCHEMA="${CMAKE_SOURCE_DIR}/platform/firebase_app/heartbeats.fbs")
  set_property(TEST firebase_app_heartbeat_e2e_test APPEND PROPERTY RESOURCE_LOCK local_app_data)
  if(TEST firebase_app_app_heartbeat_test)
    set_property(TEST firebase_app_app_heartbeat_test APPEND PROPERTY RESOURCE_LOCK local_app_data)
  endif()
endif()
