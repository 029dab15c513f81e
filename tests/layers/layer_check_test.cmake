# Cases of the include check between the application's layers and feature
# areas (cmake/check_app_layers.cmake). Each case writes a small tree of
# sources under WORK_DIR/<case>, runs the check over it, and compares its
# verdict and the offences it names with the expected ones.
#   cmake -DWORK_DIR=<folder> -DCHECKER=<check_app_layers.cmake> -P layer_check_test.cmake
cmake_minimum_required(VERSION 3.25)

set(failures)

# zarvi_layer_case(<name> FILES <path> <include>… [AREAS <entry>…] [OFFENCES <text>…])
# Each FILES pair is a file and the header it includes ("-" for none), as
# it is spelled: "<…>" is an angle-bracket include, a name starting with
# "./" or "../" is found from the including file's folder, any other from
# the tree's root. An included header is written empty unless it starts
# with "!" (a header from outside the module's folder: the "!" is dropped
# and no file made). AREAS, when given, replaces the table of feature areas
# (ZARVI_FEATURE_AREAS) for this case. The check must fail naming exactly
# OFFENCES, or pass when there are none.
function(zarvi_layer_case name)
  cmake_parse_arguments(ARG "" "" "FILES;AREAS;OFFENCES" ${ARGN})
  set(root ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${root})
  list(LENGTH ARG_FILES count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET ARG_FILES ${i} path)
    list(GET ARG_FILES ${j} included)
    set(text "// ${name}\n")
    set(outside FALSE)
    if(included MATCHES "^!")
      string(SUBSTRING "${included}" 1 -1 included)
      set(outside TRUE)
    endif()
    if(NOT included STREQUAL "-")
      if(included MATCHES "^<(.*)>$")
        set(header ${root}/${CMAKE_MATCH_1})
        string(APPEND text "#include ${included}\n")
      else()
        if(included MATCHES "^\\.\\.?/")
          get_filename_component(folder ${root}/${path} DIRECTORY)
          cmake_path(SET header NORMALIZE "${folder}/${included}")
        else()
          set(header ${root}/${included})
        endif()
        string(APPEND text "#include \"${included}\"\n")
      endif()
      if(NOT outside AND NOT EXISTS ${header})
        file(WRITE ${header} "#pragma once\n")
      endif()
    endif()
    file(APPEND ${root}/${path} "${text}")
  endforeach()
  set(table_arguments)
  if(ARG_AREAS)
    set(table ${WORK_DIR}/${name}.areas.cmake)
    set(entries)
    foreach(entry IN LISTS ARG_AREAS)
      string(APPEND entries " \"${entry}\"")
    endforeach()
    file(WRITE ${table} "set(ZARVI_FEATURE_AREAS${entries})\n")
    set(table_arguments -DAREAS_TABLE=${table})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DAPP_DIR=${root} ${table_arguments} -P ${CHECKER}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(APPEND out "${err}")
  string(REGEX MATCHALL
    "app/[^\n]* may not use (layer|area) [a-z_]+|app/[^\n]* is in no area of the features layer|cmake/ZarviFeatureAreas\\.cmake: [^\n]*"
    named "${out}")
  list(LENGTH named named_count)
  list(LENGTH ARG_OFFENCES expected_count)
  set(problem)
  if(expected_count EQUAL 0 AND NOT result EQUAL 0)
    set(problem "expected to pass, failed with:\n${out}")
  elseif(expected_count GREATER 0 AND result EQUAL 0)
    set(problem "expected to fail, passed")
  elseif(NOT named_count EQUAL expected_count)
    set(problem "named ${named_count} offences, expected ${expected_count}:\n${out}")
  else()
    foreach(offence IN LISTS ARG_OFFENCES)
      string(FIND "${out}" "${offence}" at)
      if(at EQUAL -1)
        string(APPEND problem "does not name: ${offence}\n")
      endif()
    endforeach()
    if(problem)
      string(APPEND problem "output:\n${out}")
    endif()
  endif()
  if(problem)
    set(failures ${failures} "${name}: ${problem}" PARENT_SCOPE)
  endif()
endfunction()

zarvi_layer_case(downward_and_same_layer
  FILES features/account/login.cpp common/widgets/button.h
        common/widgets/button.cpp utils/theme/theme.h
        data/local/db.cpp data/models/person.h
        utils/storage/store.cpp core/clock.h
        bootstrap/app.cpp features/account/login.h
        utils/helpers/a.cpp utils/helpers/b.h)
zarvi_layer_case(outside_headers_are_not_layers
  FILES core/clock.cpp !platform/plugins.h
        utils/helpers/texts.cpp !generated/translations.h
        core/timer.cpp !QTimer
        core/elapsed.cpp !<QElapsedTimer>
        core/relative.cpp !../../outside/thing.h)
zarvi_layer_case(data_reaches_features
  FILES data/local/adapter.h features/workspace/access.h
  OFFENCES "app/data/local/adapter.h includes \"features/workspace/access.h\": layer data may not use layer features")
zarvi_layer_case(ui_kit_reaches_routes_and_bootstrap
  FILES common/widgets/header.cpp routes/z_routes.h
        utils/popups/loader.h bootstrap/shell.h
  OFFENCES "app/common/widgets/header.cpp includes \"routes/z_routes.h\": layer ui_kit may not use layer shell"
           "app/utils/popups/loader.h includes \"bootstrap/shell.h\": layer ui_kit may not use layer shell")
# The longer folder decides: data/models is below data/local, utils/image
# above utils/helpers.
zarvi_layer_case(longest_folder_decides
  FILES data/models/person.cpp data/local/database.h
        utils/helpers/pixels.cpp utils/image/image.h
  OFFENCES "app/data/models/person.cpp includes \"data/local/database.h\": layer network may not use layer data"
           "app/utils/helpers/pixels.cpp includes \"utils/image/image.h\": layer base may not use layer data")
# A file in no named folder is of the top layer; the core may not use it.
zarvi_layer_case(root_files_are_top
  FILES main.cpp core/clock.h
        core/navigator.cpp main.h
  OFFENCES "app/core/navigator.cpp includes \"main.h\": layer core may not use layer shell")
zarvi_layer_case(assets_are_not_sources
  FILES assets/sample.h features/catalogue/x.h)

# The feature areas (the real table): an area uses itself, the services and
# the areas it names; the services use only themselves; the shell uses
# every area.
zarvi_layer_case(areas_use_what_they_name
  FILES features/catalogue/grid.cpp features/services/connectivity/network.h
        features/workspace/screen.cpp features/catalogue/addon.h
        features/gallery/page.cpp features/workspace/canvas/layers.h
        features/preferences/prompts.cpp features/gallery/detail.h
        features/editor/strip.cpp features/workspace/loader.h
        features/services/export/export.cpp features/services/process/state.h
        features/account/profile/profile.cpp ../signin/login.h
        features/workspace/canvas/view.cpp ./geometry.h
        routes/table.cpp features/preferences/prompts.h)
zarvi_layer_case(an_area_it_does_not_name
  FILES features/catalogue/grid.cpp features/gallery/page.h
        features/account/login.cpp features/workspace/state.h
        features/workspace/canvas/view.cpp features/editor/strip.h
  OFFENCES "app/features/catalogue/grid.cpp includes \"features/gallery/page.h\": area catalogue may not use area gallery"
           "app/features/account/login.cpp includes \"features/workspace/state.h\": area account may not use area workspace"
           "app/features/workspace/canvas/view.cpp includes \"features/editor/strip.h\": area workspace may not use area editor")
zarvi_layer_case(services_use_no_area
  FILES features/services/export/export.cpp features/workspace/tracker.h
        features/services/quota/quota.h features/account/session.h
  OFFENCES "app/features/services/export/export.cpp includes \"features/workspace/tracker.h\": area services may not use area workspace"
           "app/features/services/quota/quota.h includes \"features/account/session.h\": area services may not use area account")
zarvi_layer_case(a_file_in_no_area
  FILES features/app/screens/old.cpp core/clock.h
        features/loose.h -
  OFFENCES "app/features/app/screens/old.cpp is in no area of the features layer"
           "app/features/loose.h is in no area of the features layer")
# A relative include is judged by the file it reaches, going up or not.
zarvi_layer_case(relative_includes_going_up
  FILES features/catalogue/cards/card.cpp ../../gallery/page.h
        data/local/db.cpp ../../features/account/login.h
        features/gallery/detail/info.cpp ../page.h
  OFFENCES "app/features/catalogue/cards/card.cpp includes \"../../gallery/page.h\" (features/gallery/page.h): area catalogue may not use area gallery"
           "app/data/local/db.cpp includes \"../../features/account/login.h\" (features/account/login.h): layer data may not use layer features")
# An angle-bracket include of a project header is one like any other.
zarvi_layer_case(angle_includes_of_project_headers
  FILES data/local/db.cpp <features/workspace/state.h>
        features/account/login.cpp <features/gallery/page.h>
        features/editor/strip.cpp <features/workspace/loader.h>
  OFFENCES "app/data/local/db.cpp includes <features/workspace/state.h> (features/workspace/state.h): layer data may not use layer features"
           "app/features/account/login.cpp includes <features/gallery/page.h> (features/gallery/page.h): area account may not use area gallery")
# The table itself: named areas must not form a circle, a named area must
# be one, and the services are named by nobody (every area has them).
zarvi_layer_case(areas_in_a_circle
  AREAS "alpha:" "beta:alpha,gamma" "gamma:delta" "delta:beta"
  FILES features/beta/b.cpp features/gamma/g.h
  OFFENCES "cmake/ZarviFeatureAreas.cmake: the areas name each other in a circle: beta -> gamma -> delta -> beta")
zarvi_layer_case(areas_named_wrongly
  AREAS "alpha:nowhere" "beta:services,alpha"
  FILES features/beta/b.cpp features/alpha/a.h
  OFFENCES "cmake/ZarviFeatureAreas.cmake: the area alpha names nowhere, which is no area"
           "cmake/ZarviFeatureAreas.cmake: the area beta names services, which every area may use")

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "every case of the layer check as expected")
