# The application's plugin list, runner/plugin_list.h: the one place a plugin
# is named. quillet_plugin_list is the header for the code that expands it;
# quillet_plugin_libraries(<var>) reads its library lines for the build, as
# "<library>;<Registrar>" pairs, and stops the configuration at a line it
# cannot read.
set(QUILLET_PLUGIN_LIST ${CMAKE_SOURCE_DIR}/runner/plugin_list.h)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${QUILLET_PLUGIN_LIST})

add_library(quillet_plugin_list INTERFACE)
target_include_directories(quillet_plugin_list INTERFACE ${CMAKE_SOURCE_DIR})

function(quillet_plugin_libraries out)
  file(STRINGS ${QUILLET_PLUGIN_LIST} plugin_lines REGEX "^QUILLET_PLUGIN")
  file(STRINGS ${QUILLET_PLUGIN_LIST} plugin_entries
       REGEX "^QUILLET_PLUGIN_LIBRARY\\([a-z0-9_]+, [A-Za-z0-9_]+\\)$")
  file(STRINGS ${QUILLET_PLUGIN_LIST} plugin_built_in
       REGEX "^QUILLET_PLUGIN_BUILT_IN\\([A-Za-z0-9_]+\\)$")
  list(LENGTH plugin_lines line_count)
  list(LENGTH plugin_entries library_count)
  list(LENGTH plugin_built_in built_in_count)
  math(EXPR understood "${library_count} + ${built_in_count}")
  if(library_count EQUAL 0 OR NOT understood EQUAL line_count)
    message(FATAL_ERROR "plugin_list.h: write each entry alone on its line, as "
                        "QUILLET_PLUGIN_LIBRARY(library_name, RegistrarName) or "
                        "QUILLET_PLUGIN_BUILT_IN(RegistrarName)")
  endif()
  set(pairs "")
  foreach(entry ${plugin_entries})
    string(REGEX MATCH "^QUILLET_PLUGIN_LIBRARY\\(([a-z0-9_]+), ([A-Za-z0-9_]+)\\)$" _ ${entry})
    list(APPEND pairs "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
  endforeach()
  set(${out} ${pairs} PARENT_SCOPE)
endfunction()
