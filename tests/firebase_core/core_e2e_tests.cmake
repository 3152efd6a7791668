# Quillet.exe under Wine, answering on the core plugin's channels. Creating
# apps records heartbeats in the prefix's local application data folder, so
# these take turns with the other tests of that folder.
if(WIN32 AND EXISTS ${CMAKE_SOURCE_DIR}/tests/support/quillet_process.h)
  quillet_add_test(NAME firebase_core_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_e2e_test.cpp
    LIBS quillet_test_support
    E2E)
  set_property(TEST firebase_core_e2e_test APPEND PROPERTY RESOURCE_LOCK local_app_data)
endif()
