# The areas of the features layer (app/features/<area>/), each one static
# library (zarvi_feature_<area>). Each entry is "<area>:[<area>[,<area>…]]",
# the area and the other areas it may use; every area may use itself, the
# shared services and the layers below the features (cmake/ZarviAppLayers.cmake).
# The services (features/services/) are what several areas share, and use
# no area. An area may not use one that names it, directly or through
# others: the named areas form no circle (zarvi_feature_area_circles).
#
# app/CMakeLists.txt builds the libraries from these folders, each linking
# the areas it names, and check_app_layers.cmake reads the same table to
# refuse an include of an area that is not named.
set(ZARVI_FEATURE_SERVICES services)
set(ZARVI_FEATURE_AREAS
  "catalogue:"
  "account:"
  "workspace:catalogue"
  "gallery:catalogue,workspace"
  "editor:workspace"
  "preferences:catalogue,gallery,workspace")

# zarvi_feature_area_names(<out>): the areas of the table, services first.
function(zarvi_feature_area_names out)
  set(names ${ZARVI_FEATURE_SERVICES})
  foreach(entry IN LISTS ZARVI_FEATURE_AREAS)
    string(REGEX REPLACE ":.*$" "" area "${entry}")
    list(APPEND names ${area})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# zarvi_feature_area_uses(<out> <area>): the areas <area> names (none for
# the services).
function(zarvi_feature_area_uses out area)
  set(uses)
  foreach(entry IN LISTS ZARVI_FEATURE_AREAS)
    string(REGEX REPLACE ":.*$" "" name "${entry}")
    if(name STREQUAL "${area}")
      string(REGEX REPLACE "^[^:]*:" "" uses "${entry}")
      string(REPLACE "," ";" uses "${uses}")
    endif()
  endforeach()
  set(${out} ${uses} PARENT_SCOPE)
endfunction()

# zarvi_feature_area_of(<out> <path relative to app/>): the area of a file
# of the features layer ("features/<area>/…"), empty when the path is in no
# area of the table.
function(zarvi_feature_area_of out path)
  set(found)
  if(path MATCHES "^features/([^/]+)/")
    zarvi_feature_area_names(names)
    if(CMAKE_MATCH_1 IN_LIST names)
      set(found ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# zarvi_feature_area_problems(<out>): what is wrong with the table itself,
# one text per fault: an area named that is not in the table, the services
# naming an area, an area named twice, and every circle of named areas
# ("a -> b -> a").
function(zarvi_feature_area_problems out)
  zarvi_feature_area_names(names)
  set(problems)
  set(seen)
  foreach(area IN LISTS names)
    if(area IN_LIST seen)
      list(APPEND problems "the area ${area} is in the table twice")
    endif()
    list(APPEND seen ${area})
    zarvi_feature_area_uses(uses ${area})
    foreach(used IN LISTS uses)
      if(NOT used IN_LIST names)
        list(APPEND problems "the area ${area} names ${used}, which is no area")
      elseif(used STREQUAL ZARVI_FEATURE_SERVICES)
        list(APPEND problems "the area ${area} names ${used}, which every area may use")
      endif()
    endforeach()
  endforeach()
  # Depth-first walk from every area over the areas it names, the path so
  # far on a stack: reaching an area that is on the path is a circle.
  set(circles)
  foreach(start IN LISTS names)
    set(stack "${start}")
    set(paths "${start}")
    while(stack)
      list(POP_BACK stack area)
      list(POP_BACK paths path)
      string(REPLACE ">" ";" on_path "${path}")
      zarvi_feature_area_uses(uses ${area})
      foreach(used IN LISTS uses)
        if(used STREQUAL start)
          list(APPEND circles "${path}")
        elseif(NOT used IN_LIST on_path AND used IN_LIST names)
          list(APPEND stack ${used})
          list(APPEND paths "${path}>${used}")
        endif()
      endforeach()
    endwhile()
  endforeach()
  set(named)
  foreach(path IN LISTS circles)
    string(REPLACE ">" ";" members "${path}")
    # One text per circle, whichever area it was found from: it starts at
    # its member that comes first in the table.
    set(first)
    foreach(area IN LISTS names)
      if(area IN_LIST members AND NOT first)
        set(first ${area})
      endif()
    endforeach()
    list(FIND members ${first} at)
    list(SUBLIST members ${at} -1 tail)
    list(SUBLIST members 0 ${at} head)
    list(APPEND tail ${head} ${first})
    list(JOIN tail " -> " text)
    if(NOT text IN_LIST named)
      list(APPEND named "${text}")
      list(APPEND problems "the areas name each other in a circle: ${text}")
    endif()
  endforeach()
  set(${out} ${problems} PARENT_SCOPE)
endfunction()
