# Cases of the include check between the application's layers
# (cmake/check_app_layers.cmake). Each case writes a small tree of sources
# under WORK_DIR/<case>, runs the check over it, and compares its verdict
# and the offences it names with the expected ones.
#   cmake -DWORK_DIR=<folder> -DCHECKER=<check_app_layers.cmake> -P layer_check_test.cmake
cmake_minimum_required(VERSION 3.25)

set(failures)

# zarvi_layer_case(<name> FILES <path> <include>… [OFFENCES <text>…])
# Each FILES pair is a file and the header it includes ("-" for none);
# an included header is written empty unless it starts with "!" (a header
# from outside the module's folder: the "!" is dropped and no file made). The
# check must fail naming exactly OFFENCES, or pass when there are none.
function(zarvi_layer_case name)
  cmake_parse_arguments(ARG "" "" "FILES;OFFENCES" ${ARGN})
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
      string(APPEND text "#include \"${included}\"\n")
      if(NOT outside AND NOT EXISTS ${root}/${included})
        file(WRITE ${root}/${included} "#pragma once\n")
      endif()
    endif()
    file(APPEND ${root}/${path} "${text}")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DAPP_DIR=${root} -P ${CHECKER}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(APPEND out "${err}")
  string(REGEX MATCHALL "app/[^\n]* may not use layer [a-z_]+" named "${out}")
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
  FILES features/auth/login.cpp common/widgets/button.h
        common/widgets/button.cpp utils/theme/theme.h
        data/local/db.cpp data/models/person.h
        utils/storage/store.cpp core/clock.h
        bootstrap/app.cpp features/auth/login.h
        utils/helpers/a.cpp utils/helpers/b.h)
zarvi_layer_case(outside_headers_are_not_layers
  FILES core/clock.cpp !platform/plugins.h
        utils/helpers/texts.cpp !generated/translations.h
        core/timer.cpp !QTimer)
zarvi_layer_case(data_reaches_features
  FILES data/local/adapter.h features/app/access.h
  OFFENCES "app/data/local/adapter.h includes \"features/app/access.h\": layer data may not use layer features")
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
  FILES assets/sample.h features/x.h)

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "every case of the layer check as expected")
