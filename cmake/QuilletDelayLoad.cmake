# quillet_delay_load(<target> <library>...): links <target> to system
# libraries that are loaded on the first call into them instead of at the
# process's start, for those only the updater needs, minutes after it.
# Each delay-import library is made from the toolchain's own import library:
# every function it exports, none listed by hand.
function(quillet_delay_load target)
  if(NOT MINGW)
    target_link_libraries(${target} PRIVATE ${ARGN})
    return()
  endif()
  set(folder "${CMAKE_BINARY_DIR}/delay_load")
  file(MAKE_DIRECTORY "${folder}")
  foreach(library IN LISTS ARGN)
    set(delay_library "${folder}/lib${library}_delay.a")
    if(NOT EXISTS "${delay_library}")
      find_library(import_library_${library} NAMES lib${library}.a REQUIRED)
      execute_process(
        COMMAND "${CMAKE_NM}" -g --defined-only "${import_library_${library}}"
        OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
      string(REGEX MATCHALL "I __imp_[A-Za-z0-9_@]+" imports "${symbols}")
      list(TRANSFORM imports REPLACE "^I __imp_" "")
      list(REMOVE_DUPLICATES imports)
      list(JOIN imports "\n" exports)
      file(WRITE "${folder}/${library}.def" "LIBRARY ${library}.dll\nEXPORTS\n${exports}\n")
      execute_process(
        COMMAND "${CMAKE_DLLTOOL}" --input-def "${folder}/${library}.def"
                --output-delaylib "${delay_library}" --dllname ${library}.dll
        COMMAND_ERROR_IS_FATAL ANY)
    endif()
    target_link_libraries(${target} PRIVATE "${delay_library}")
  endforeach()
  # The loader the delay-import entries call (mingw-w64's __delayLoadHelper2).
  target_link_libraries(${target} PRIVATE delayimp)
endfunction()
