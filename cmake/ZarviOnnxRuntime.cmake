# ONNX Runtime, unpacked outside the tree by scripts/install-deps
# (scripts/lib/onnxruntime.sh). Only its headers are used at build time: the
# library is loaded by path at run time (ORT_API_MANUAL_INIT), from the copy
# placed beside the executables here, else from where it was found.
set(ZARVI_ONNXRUNTIME_VERSION 0.4.9)
if(DEFINED ENV{ZARVI_DEPS_DIR})
  set(_zarvi_deps_dir $ENV{ZARVI_DEPS_DIR})
else()
  set(_zarvi_deps_dir $ENV{HOME}/.cache/zarvi-deps)
endif()
set(ZARVI_ONNXRUNTIME_DIR ${_zarvi_deps_dir}/onnxruntime-${ZARVI_ONNXRUNTIME_VERSION}
  CACHE PATH "ONNX Runtime unpacked by scripts/install-deps (lib/ and include/)")
find_path(ONNXRUNTIME_INCLUDE_DIR onnxruntime_cxx_api.h
  PATHS ${ZARVI_ONNXRUNTIME_DIR}/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
# The Windows program carries ONNX Runtime's Windows DLL of the same package
# (scripts/build-windows unpacks it into <the folder>/win-x64).
if(WIN32)
  set(_zarvi_onnxruntime_name onnxruntime.dll)
  set(_zarvi_onnxruntime_lib_dir ${ZARVI_ONNXRUNTIME_DIR}/win-x64)
  set(_zarvi_onnxruntime_copy_name onnxruntime.dll)
else()
  set(_zarvi_onnxruntime_name libonnxruntime.so)
  set(_zarvi_onnxruntime_lib_dir ${ZARVI_ONNXRUNTIME_DIR}/lib)
  set(_zarvi_onnxruntime_copy_name libonnxruntime.so.1)
endif()
find_file(ONNXRUNTIME_LIBRARY ${_zarvi_onnxruntime_name}
  PATHS ${_zarvi_onnxruntime_lib_dir} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT ONNXRUNTIME_INCLUDE_DIR OR NOT ONNXRUNTIME_LIBRARY)
  message(FATAL_ERROR "ONNX Runtime was not found in ${ZARVI_ONNXRUNTIME_DIR}: run scripts/install-deps")
endif()
# The copy beside the executables, under the library's SONAME, so a program
# moved with its bin/ folder still finds it. A stamped copy: it runs again
# only when the source changes.
set(ZARVI_ONNXRUNTIME_COPY ${ZARVI_BIN_DIR}/${_zarvi_onnxruntime_copy_name})
add_custom_command(OUTPUT ${ZARVI_ONNXRUNTIME_COPY}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZARVI_BIN_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${ONNXRUNTIME_LIBRARY} ${ZARVI_ONNXRUNTIME_COPY}
  DEPENDS ${ONNXRUNTIME_LIBRARY}
  COMMENT "Copying ONNX Runtime beside the executables"
  VERBATIM)
add_custom_target(onnxruntime_library ALL DEPENDS ${ZARVI_ONNXRUNTIME_COPY})
