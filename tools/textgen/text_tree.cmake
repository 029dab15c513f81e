# The text tree, generated at build time from app/i18n by zarvi_textgen.
#
#   zarvi_add_text_tree(<target>)       the tree (generated/translations.h and its
#                                       sources) joins <target>
#   zarvi_add_text_tree_walk(<target>)  a walk over every key through the tree's
#                                       typed members, for the text checks
#
# Both run every check on the data; a fault in it fails the build.
include_guard(GLOBAL)

function(_zarvi_text_tree_arguments out_args out_files out_folders)
  set(ZARVI_TEXT_DATA_DIR ${PROJECT_SOURCE_DIR}/app/i18n)
  # <AppLocale member>:<data folder = language code>:<country>:<type suffix>; the first is the base locale.
  set(ZARVI_TEXT_LOCALES vi:vi::Vi en:en::En zhCn:zh:CN:ZhCn)
  set(ZARVI_TEXT_FALLBACK en)
  # The shape of the tree; the build fails when the data drifts from it.
  set(ZARVI_TEXT_FACTS
    --expect-groups 37 --expect-keys 1329 --expect-parametrised 135 --expect-flat-only en=1)

  file(GLOB data_files CONFIGURE_DEPENDS
    ${ZARVI_TEXT_DATA_DIR}/groups.txt ${ZARVI_TEXT_DATA_DIR}/*/*.txt)
  set(args --data ${ZARVI_TEXT_DATA_DIR} --fallback ${ZARVI_TEXT_FALLBACK} ${ZARVI_TEXT_FACTS})
  set(folders)
  foreach(locale ${ZARVI_TEXT_LOCALES})
    list(APPEND args --locale ${locale})
    string(REPLACE ":" ";" parts "${locale}")
    list(GET parts 1 folder)
    list(APPEND folders ${folder})
  endforeach()
  set(${out_args} ${args} PARENT_SCOPE)
  set(${out_files} ${data_files} PARENT_SCOPE)
  set(${out_folders} ${folders} PARENT_SCOPE)
endfunction()

# The generator: the build's own target, or in a cross build the build
# machine's program (tools/CMakeLists.txt).
function(_zarvi_textgen out_command out_depends)
  if(TARGET zarvi_textgen_host)
    set(${out_command} ${ZARVI_TEXTGEN_HOST_PROGRAM} PARENT_SCOPE)
    set(${out_depends} zarvi_textgen_host ${ZARVI_TEXTGEN_HOST_PROGRAM} PARENT_SCOPE)
  else()
    set(${out_command} zarvi_textgen PARENT_SCOPE)
    set(${out_depends} zarvi_textgen PARENT_SCOPE)
  endif()
endfunction()

function(zarvi_add_text_tree target)
  _zarvi_text_tree_arguments(args data_files folders)
  _zarvi_textgen(textgen textgen_depends)
  set(out ${CMAKE_BINARY_DIR}/generated/generated)
  set(outputs ${out}/translations.h ${out}/translations.cpp)
  foreach(folder ${folders})
    list(APPEND outputs ${out}/text_data_${folder}.cpp)
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${textgen} ${args} --out ${out}
    DEPENDS ${textgen_depends} ${data_files}
    COMMENT "Checking the texts and generating the text tree"
    VERBATIM)
  set_source_files_properties(${outputs} PROPERTIES GENERATED ON SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${outputs})
endfunction()

function(zarvi_add_text_tree_walk target)
  _zarvi_text_tree_arguments(args data_files folders)
  _zarvi_textgen(textgen textgen_depends)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/text_tree_walk)
  set(outputs ${out}/text_tree_walk.h ${out}/text_tree_walk.cpp)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${textgen} ${args} --walk-out ${out}
    DEPENDS ${textgen_depends} ${data_files}
    COMMENT "Generating the walk over the text tree"
    VERBATIM)
  set_source_files_properties(${outputs} PROPERTIES GENERATED ON SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${outputs})
  target_include_directories(${target} PRIVATE ${out})
endfunction()
