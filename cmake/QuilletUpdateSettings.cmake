# quillet_update_settings(<out.cpp> [KEY_CURRENT <hex>] [KEY_BACKUP <hex>]
#                         [FIRST_CHECK <s>] [PERIOD <s>] [FIRST_RETRY <s>]
#                         [STEP_TIMEOUT_MS <ms>] [FEED_DEADLINE_MS <ms>] [DOWNLOAD_GRACE_MS <ms>]
#                         [METERED <function>] [INSTALLED <function>] [ELEVATED <function>]
#                         [INCLUDE <line>]
#                         [PUBLISHER <name>] [ALLOW_LOOPBACK_HTTP])
#
# Writes the updater's settings for one link of Quillet.exe from
# packaging/product.conf; each argument given replaces the product's value
# (the tests' link trusts keys of its own and waits less). A link with keys of
# its own names no publisher unless it gives one: its installers are the
# tests'. ALLOW_LOOPBACK_HTTP lets the link fetch plain http://127.0.0.1 too:
# the tests' servers alone pass it; the product fetches over HTTPS only.
function(quillet_update_settings out)
  cmake_parse_arguments(S "ALLOW_LOOPBACK_HTTP" "KEY_CURRENT;KEY_BACKUP;FIRST_CHECK;PERIOD;FIRST_RETRY;STEP_TIMEOUT_MS;FEED_DEADLINE_MS;DOWNLOAD_GRACE_MS;METERED;INSTALLED;ELEVATED;INCLUDE;PUBLISHER" "" ${ARGN})
  set(conf ${CMAKE_SOURCE_DIR}/packaging/product.conf)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${conf})
  file(STRINGS ${conf} lines REGEX "^[A-Za-z_]+=")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([A-Za-z_]+)=(.*)$" _ "${line}")
    set(conf_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endforeach()

  set(PRODUCT_NAME ${conf_PRODUCT_NAME})
  set(UPGRADE_CODE ${conf_UPGRADE_CODE})
  set(UPDATE_CHANNEL ${conf_update_channel})
  set(UPDATE_FEED_URL "${conf_update_feed_url_${conf_update_channel}}")
  if(NOT UPDATE_CHANNEL MATCHES "^[a-z0-9-]+$" OR NOT UPDATE_FEED_URL MATCHES "^https://")
    message(FATAL_ERROR "product.conf: update_channel and its https:// update_feed_url_<channel> are needed")
  endif()
  if(conf_update_install_default STREQUAL "on-exit")
    set(UPDATE_INSTALL_ON_EXIT true)
  elseif(conf_update_install_default STREQUAL "when-asked")
    set(UPDATE_INSTALL_ON_EXIT false)
  else()
    message(FATAL_ERROR "product.conf: update_install_default is on-exit or when-asked")
  endif()
  set(UPDATE_KEY_CURRENT ${conf_update_key_current})
  set(UPDATE_KEY_BACKUP ${conf_update_key_backup})
  # The publisher, in double quotes in product.conf when it holds blanks
  # (build-packages reads the file as shell); it goes into a C++ text.
  set(UPDATE_PUBLISHER "${conf_update_publisher}")
  if(UPDATE_PUBLISHER MATCHES "^\"(.*)\"$")
    set(UPDATE_PUBLISHER "${CMAKE_MATCH_1}")
  endif()
  if(S_KEY_CURRENT)
    set(UPDATE_KEY_CURRENT ${S_KEY_CURRENT})
    set(UPDATE_KEY_BACKUP ${S_KEY_BACKUP})
    set(UPDATE_PUBLISHER "${S_PUBLISHER}")
    set(SETTINGS_ORIGIN "with keys and delays of the tests")
  else()
    set(SETTINGS_ORIGIN "the product's")
  endif()
  foreach(key IN ITEMS UPDATE_KEY_CURRENT UPDATE_KEY_BACKUP)
    if(NOT ${key} MATCHES "^[0-9a-f]+$")
      message(FATAL_ERROR "${key}: 128 lowercase hex digits needed")
    endif()
    string(LENGTH "${${key}}" length)
    if(NOT length EQUAL 128)
      message(FATAL_ERROR "${key}: 128 lowercase hex digits needed")
    endif()
  endforeach()

  if(UPDATE_PUBLISHER MATCHES "[\"\\]" OR UPDATE_PUBLISHER MATCHES "^ | $")
    message(FATAL_ERROR "product.conf: update_publisher holds a quote or a backslash, or starts or ends with a blank")
  endif()

  set(UPDATE_FIRST_CHECK 600)
  set(UPDATE_PERIOD 86400)
  set(UPDATE_FIRST_RETRY 300)
  set(UPDATE_STEP_TIMEOUT_MS 30000)
  set(UPDATE_FEED_DEADLINE_MS 60000)
  set(UPDATE_DOWNLOAD_GRACE_MS 60000)
  set(UPDATE_METERED ConnectionIsMetered)
  set(UPDATE_INSTALLED InstalledByPackage)
  set(UPDATE_ELEVATED ProcessIsElevated)
  foreach(name FIRST_CHECK PERIOD FIRST_RETRY STEP_TIMEOUT_MS FEED_DEADLINE_MS DOWNLOAD_GRACE_MS
               METERED INSTALLED ELEVATED)
    if(DEFINED S_${name})
      set(UPDATE_${name} ${S_${name}})
    endif()
  endforeach()
  if(S_ALLOW_LOOPBACK_HTTP)
    set(UPDATE_ALLOW_LOOPBACK_HTTP true)
  else()
    set(UPDATE_ALLOW_LOOPBACK_HTTP false)
  endif()
  set(SETTINGS_INCLUDE "${S_INCLUDE}")
  configure_file(${CMAKE_SOURCE_DIR}/runner/update/update_settings.cpp.in ${out} @ONLY)
endfunction()
