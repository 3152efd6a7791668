# quillet_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [E2E])
#
# Label "concurrent" marks native tests that also run under ThreadSanitizer.
#
# One test executable, one ctest test. Windows builds run it under Wine
# through the cross-compiling emulator (scripts/wine-run, configured with the
# build's private prefix); E2E tests start Quillet.exe and so never run
# concurrently with each other (one instance per Wine prefix).
function(quillet_add_test)
  cmake_parse_arguments(T "E2E" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} quillet_test_headers GTest::gtest GTest::gmock
                        GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(WIN32)
    # Test programs that link the engine find its DLL in the staged folder.
    string(REPLACE "/" "\\" stage_windows "Z:${QUILLET_STAGE}")
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED wine
                         ENVIRONMENT "QUILLET_BUILD_DIR=${CMAKE_BINARY_DIR};QUILLET_SOURCE_DIR=${CMAKE_SOURCE_DIR};WINEPATH=${stage_windows}")
    if(T_E2E)
      set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK quillet_instance)
      add_dependencies(${T_NAME} quillet_stage)
    endif()
  endif()
endfunction()

if(WIN32)
  configure_file(${CMAKE_SOURCE_DIR}/scripts/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run CACHE FILEPATH "" FORCE)
  # One virtual display and one persistent wineserver for the whole run.
  add_test(NAME wine_start COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-env start ${CMAKE_BINARY_DIR})
  add_test(NAME wine_stop COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-env stop ${CMAKE_BINARY_DIR})
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
  # Everything a user would copy to a Windows machine; e2e tests need it whole.
  add_custom_target(quillet_stage)
endif()

# quillet_stage_binary(<target>): a binary of the staged program. It carries
# no debug information, which would only be mapped at every start; its
# symbols go to build/symbols/, found again through the debug link it keeps.
# Its build id (the CodeView record) survives the stripping; objcopy stamps
# the binary with the clock's time, so the time stamp is then set from the id
# (scripts/pe-stamp-from-build-id): a symbol server indexes binaries by time
# stamp and image size, a key that must stay the same for the same build and
# differ between builds.
# Call it in the directory that creates the target.
function(quillet_stage_binary target)
  add_dependencies(quillet_stage ${target})
  if(NOT CMAKE_OBJCOPY)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(symbols ${CMAKE_BINARY_DIR}/symbols/$<TARGET_FILE_NAME:${target}>.debug)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/symbols
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${symbols}
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=${symbols} $<TARGET_FILE:${target}>
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/pe-stamp-from-build-id
            $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
