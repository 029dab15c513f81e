# Refuses an include that points upwards between the layers of the
# application module (cmake/ZarviAppLayers.cmake), and, inside the features
# layer, an include of an area the including area does not name
# (cmake/ZarviFeatureAreas.cmake). Run by the build before the module's
# libraries compile:
#   cmake -DAPP_DIR=<app folder> [-DSTAMP=<file>] [-DAREAS_TABLE=<file>] -P check_app_layers.cmake
# Every `#include "…"` and `#include <…>` of every .h and .cpp under APP_DIR
# that names a file under APP_DIR is checked, resolved as the compiler does:
# a quoted name first beside the including file (so "../x.h" and "x.h" are
# the files they reach from there), then from APP_DIR, the one include root
# of the module; a name in angle brackets from APP_DIR only. Other includes
# (Qt, platform/, engine/, the generated text tree) are not the module's
# layers. The areas' table itself is checked too: an area it names must be
# one, and the named areas form no circle. Every offence is named, then the
# run fails. STAMP, when given, is touched after a clean run. AREAS_TABLE
# replaces the areas of ZarviFeatureAreas.cmake (a file that sets
# ZARVI_FEATURE_AREAS), for the check's own cases.
cmake_minimum_required(VERSION 3.25)
if(NOT APP_DIR)
  message(FATAL_ERROR "check_app_layers: APP_DIR is not set")
endif()
get_filename_component(APP_DIR "${APP_DIR}" ABSOLUTE)
include(${CMAKE_CURRENT_LIST_DIR}/ZarviAppLayers.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ZarviFeatureAreas.cmake)
if(AREAS_TABLE)
  include(${AREAS_TABLE})
endif()
cmake_path(SET app_root NORMALIZE "${APP_DIR}/")

# zarvi_resolve_include(<out> <including file> <spelling> <quoted>): the
# included file relative to APP_DIR, empty when it is no file under APP_DIR.
function(zarvi_resolve_include out source included quoted)
  set(candidates)
  if(quoted)
    get_filename_component(folder "${source}" DIRECTORY)
    list(APPEND candidates "${APP_DIR}/${folder}/${included}")
  endif()
  list(APPEND candidates "${APP_DIR}/${included}")
  foreach(candidate IN LISTS candidates)
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      cmake_path(SET path NORMALIZE "${candidate}")
      cmake_path(IS_PREFIX app_root "${path}" NORMALIZE inside)
      if(inside)
        cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${app_root}")
        set(${out} "${path}" PARENT_SCOPE)
      else()
        set(${out} "" PARENT_SCOPE)
      endif()
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(offences)
zarvi_feature_area_problems(table_problems)
foreach(problem IN LISTS table_problems)
  list(APPEND offences "cmake/ZarviFeatureAreas.cmake: ${problem}")
endforeach()

file(GLOB_RECURSE sources RELATIVE ${APP_DIR} ${APP_DIR}/*.h ${APP_DIR}/*.cpp)
list(FILTER sources EXCLUDE REGEX "^assets/")

foreach(source IN LISTS sources)
  zarvi_app_layer_of(source_layer source_index "${source}")
  set(source_area)
  if(source_layer STREQUAL "features")
    zarvi_feature_area_of(source_area "${source}")
    if(NOT source_area)
      list(APPEND offences "app/${source} is in no area of the features layer")
    endif()
    zarvi_feature_area_uses(source_uses "${source_area}")
  endif()
  file(STRINGS ${APP_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*(\"[^\"]+\"|<[^>]+>)")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(spelled "\"${CMAKE_MATCH_1}\"")
      zarvi_resolve_include(included "${source}" "${CMAKE_MATCH_1}" TRUE)
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      set(spelled "<${CMAKE_MATCH_1}>")
      zarvi_resolve_include(included "${source}" "${CMAKE_MATCH_1}" FALSE)
    endif()
    if(NOT included)
      continue()
    endif()
    set(named "${spelled}")
    if(NOT spelled STREQUAL "\"${included}\"")
      string(APPEND named " (${included})")
    endif()
    zarvi_app_layer_of(included_layer included_index "${included}")
    if(included_index GREATER source_index)
      list(APPEND offences
        "app/${source} includes ${named}: layer ${source_layer} may not use layer ${included_layer}")
    elseif(source_area AND included_layer STREQUAL "features")
      zarvi_feature_area_of(included_area "${included}")
      if(included_area AND NOT included_area STREQUAL source_area
         AND NOT included_area STREQUAL ZARVI_FEATURE_SERVICES
         AND (source_area STREQUAL ZARVI_FEATURE_SERVICES OR NOT included_area IN_LIST source_uses))
        list(APPEND offences
          "app/${source} includes ${named}: area ${source_area} may not use area ${included_area}")
      endif()
    endif()
  endforeach()
endforeach()

if(offences)
  list(LENGTH offences count)
  list(JOIN offences "\n  " text)
  message(FATAL_ERROR "${count} offence(s) against the application's layers and feature areas "
    "(the tables are cmake/ZarviAppLayers.cmake and cmake/ZarviFeatureAreas.cmake, docs/ARCHITECTURE.md "
    "says what each layer and area may use):\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
