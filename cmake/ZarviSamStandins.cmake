# The stand-in segmentation models (scripts/make_sam_standins.py), written
# into the build tree by Debian's python3 with python3-onnx: small real ONNX
# graphs with the inputs and outputs of the real pair, for the tests, the
# benchmarks and the development run. Target: sam_standins; folder:
# ZARVI_SAM_STANDINS_DIR.
include_guard(GLOBAL)
find_program(ZARVI_ONNX_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT ZARVI_ONNX_PYTHON)
  message(FATAL_ERROR "Debian's /usr/bin/python3 (with python3-onnx) is needed for the stand-in models")
endif()
set(ZARVI_SAM_STANDINS_DIR ${CMAKE_BINARY_DIR}/sam_standins)
set(ZARVI_SAM_STANDIN_FILES
  ${ZARVI_SAM_STANDINS_DIR}/mobile_sam_image_encoder.onnx
  ${ZARVI_SAM_STANDINS_DIR}/mobile_sam_image_encoder_nchw.onnx
  ${ZARVI_SAM_STANDINS_DIR}/sam_mask_decoder_single.onnx
  ${ZARVI_SAM_STANDINS_DIR}/sam_mask_decoder_lowres.onnx
  ${ZARVI_SAM_STANDINS_DIR}/sam_mask_decoder_multi.onnx)
add_custom_command(OUTPUT ${ZARVI_SAM_STANDIN_FILES}
  COMMAND ${ZARVI_ONNX_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/make_sam_standins.py ${ZARVI_SAM_STANDINS_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make_sam_standins.py
  COMMENT "Writing the stand-in segmentation models"
  VERBATIM)
# Not part of every build: the tests, the benchmarks and scripts/run ask for it.
add_custom_target(sam_standins DEPENDS ${ZARVI_SAM_STANDIN_FILES})
