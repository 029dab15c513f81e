# Refuses an include that points upwards between the layers of the
# application module (cmake/ZarviAppLayers.cmake). Run by the build before
# the module's libraries compile:
#   cmake -DAPP_DIR=<app folder> [-DSTAMP=<file>] -P check_app_layers.cmake
# Every `#include "…"` of every .h and .cpp under APP_DIR that names a file
# under APP_DIR is checked; other includes (Qt, platform/, engine/, the
# generated text tree) are not the module's layers. Every offence is named,
# then the run fails. STAMP, when given, is touched after a clean run.
cmake_minimum_required(VERSION 3.25)
if(NOT APP_DIR)
  message(FATAL_ERROR "check_app_layers: APP_DIR is not set")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/ZarviAppLayers.cmake)

file(GLOB_RECURSE sources RELATIVE ${APP_DIR} ${APP_DIR}/*.h ${APP_DIR}/*.cpp)
list(FILTER sources EXCLUDE REGEX "^assets/")

set(offences)
foreach(source IN LISTS sources)
  zarvi_app_layer_of(source_layer source_index "${source}")
  file(STRINGS ${APP_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
    if(NOT EXISTS ${APP_DIR}/${included} OR IS_DIRECTORY ${APP_DIR}/${included})
      continue()
    endif()
    zarvi_app_layer_of(included_layer included_index "${included}")
    if(included_index GREATER source_index)
      list(APPEND offences
        "app/${source} includes \"${included}\": layer ${source_layer} may not use layer ${included_layer}")
    endif()
  endforeach()
endforeach()

if(offences)
  list(LENGTH offences count)
  list(JOIN offences "\n  " text)
  message(FATAL_ERROR "${count} upward include(s) between the application's layers "
    "(the table is cmake/ZarviAppLayers.cmake, docs/ARCHITECTURE.md says what each layer may use):\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
