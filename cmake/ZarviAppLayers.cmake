# The layers of the application module, lowest first. Each entry is
# "<layer>:<folder>[,<folder>…]" with folders relative to app/. A file
# belongs to the layer of the longest folder named here that holds it
# ("data/models" before "data"); a file in no folder named here (main.cpp)
# belongs to the top layer. A layer may
# include its own headers and those of the layers before it, nothing above.
#
# app/CMakeLists.txt builds one static library per layer from these folders
# (zarvi_app_layer_<layer>), and check_app_layers.cmake reads the same
# table to refuse an include that points upwards.
set(ZARVI_APP_LAYERS
  "core:core"
  "base:config,localization,utils/helpers,utils/validators,utils/formatters,utils/constants,utils/storage,utils/failures"
  "network:utils/network,utils/response,utils/amqp,utils/cache,utils/exceptions,utils/version,data/models"
  "data:data,utils/image,utils/segmentation,common/services"
  "ui_kit:utils/theme,utils/popups,utils/device,common"
  "features:features"
  "shell:routes,bindings,bootstrap")
set(ZARVI_APP_TOP_LAYER shell)

# zarvi_app_layer_of(<out_layer> <out_index> <path relative to app/>)
function(zarvi_app_layer_of out_layer out_index path)
  set(index 0)
  foreach(entry IN LISTS ZARVI_APP_LAYERS)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 layer)
    list(GET parts 1 folders)
    string(REPLACE "," ";" folders "${folders}")
    foreach(folder IN LISTS folders)
      string(LENGTH "${folder}/" length)
      string(SUBSTRING "${path}" 0 ${length} head)
      if(head STREQUAL "${folder}/")
        if(NOT DEFINED best_length OR length GREATER best_length)
          set(best_length ${length})
          set(best_layer ${layer})
          set(best_index ${index})
        endif()
      endif()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  if(NOT DEFINED best_layer)
    list(LENGTH ZARVI_APP_LAYERS count)
    math(EXPR best_index "${count} - 1")
    set(best_layer ${ZARVI_APP_TOP_LAYER})
  endif()
  set(${out_layer} ${best_layer} PARENT_SCOPE)
  set(${out_index} ${best_index} PARENT_SCOPE)
endfunction()
