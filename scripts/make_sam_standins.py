#!/usr/bin/python3
"""Writes small stand-ins for the click-segmentation model pair.

They are real ONNX graphs with the inputs and outputs of the MobileSAM image
encoder and single-mask decoder, so the application, its tests and the
development build run the real runtime on them without the large files of
the model hub:

  mobile_sam_image_encoder.onnx     "input_image" float [h, w, 3] (R, G, B,
      0..255) -> "image_embeddings" [1, 256, 64, 64]. The picture is padded
      to 1024 x 1024 at the bottom and right in the graph and averaged over
      16 x 16 blocks; channel c of the embedding is the mean of colour c % 3.
  sam_mask_decoder_single.onnx      the six decoder inputs -> "masks"
      [1, 1, H, W] (H, W from orig_im_size), "iou_predictions" [1, 1],
      "low_res_masks" [1, 1, 256, 256]. The mask is a disc of radius 100
      (in the 1024 frame of the encoder) round the first point: logit
      100^2 - distance^2, positive inside. A point whose label is not
      positive gives no disc.

Variants, written beside them for the tests:
  sam_mask_decoder_lowres.onnx      "masks" is [1, 1, 256, 256] over the
      whole picture (stretched back by the reader).
  sam_mask_decoder_multi.onnx       three masks with radii 50, 100, 200 and
      "iou_predictions" 0.2, 0.9, 0.9.
  mobile_sam_image_encoder_nchw.onnx  a channel-first encoder,
      "input_image" [1, 3, 1024, 1024].

Run by Debian's python3 (python3-onnx):
  /usr/bin/python3 scripts/make_sam_standins.py <folder>
The output depends only on this script, so the files' digests are stable.
"""

import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
RADIUS = 100.0


def const(name, values, dtype=np.float32):
    return helper.make_node(
        "Constant", [], [name], value=numpy_helper.from_array(np.array(values, dtype=dtype), name + "_value")
    )


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="zarvi-standin")
    model.ir_version = 8
    onnx.checker.check_model(model)
    data = model.SerializeToString()
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def encoder(path):
    n = [
        const("perm_pad_to", [1024, 1024], np.int64),
        # [h, w, 3] -> [3, h, w]
        helper.make_node("Transpose", ["input_image"], ["chw"], perm=[2, 0, 1]),
        helper.make_node("Shape", ["input_image"], ["in_shape"]),
        const("hw_start", [0], np.int64),
        const("hw_end", [2], np.int64),
        helper.make_node("Slice", ["in_shape", "hw_start", "hw_end"], ["hw"]),
        helper.make_node("Sub", ["perm_pad_to", "hw"], ["pad_hw"]),
        const("zeros3", [0, 0, 0], np.int64),
        const("zero1", [0], np.int64),
        # pads: begin (c, h, w) = 0, end (c, h, w) = (0, 1024 - h, 1024 - w)
        helper.make_node("Concat", ["zeros3", "zero1", "pad_hw"], ["pads"], axis=0),
        helper.make_node("Pad", ["chw", "pads"], ["padded"], mode="constant"),
        const("axis0", [0], np.int64),
        helper.make_node("Unsqueeze", ["padded", "axis0"], ["nchw"]),
        helper.make_node("AveragePool", ["nchw"], ["pooled"], kernel_shape=[16, 16], strides=[16, 16]),
        const("reps", [1, 86, 1, 1], np.int64),
        helper.make_node("Tile", ["pooled", "reps"], ["tiled"]),
        const("c_start", [0], np.int64),
        const("c_end", [256], np.int64),
        const("c_axis", [1], np.int64),
        helper.make_node("Slice", ["tiled", "c_start", "c_end", "c_axis"], ["image_embeddings"]),
    ]
    graph = helper.make_graph(
        n,
        "standin_encoder",
        [helper.make_tensor_value_info("input_image", TensorProto.FLOAT, ["h", "w", 3])],
        [helper.make_tensor_value_info("image_embeddings", TensorProto.FLOAT, [1, 256, 64, 64])],
    )
    save(graph, path)


def encoder_nchw(path):
    n = [
        helper.make_node("AveragePool", ["input_image"], ["pooled"], kernel_shape=[16, 16], strides=[16, 16]),
        const("reps", [1, 86, 1, 1], np.int64),
        helper.make_node("Tile", ["pooled", "reps"], ["tiled"]),
        const("c_start", [0], np.int64),
        const("c_end", [256], np.int64),
        const("c_axis", [1], np.int64),
        helper.make_node("Slice", ["tiled", "c_start", "c_end", "c_axis"], ["image_embeddings"]),
    ]
    graph = helper.make_graph(
        n,
        "standin_encoder_nchw",
        [helper.make_tensor_value_info("input_image", TensorProto.FLOAT, [1, 3, 1024, 1024])],
        [helper.make_tensor_value_info("image_embeddings", TensorProto.FLOAT, [1, 256, 64, 64])],
    )
    save(graph, path)


def disc_nodes(prefix, radius, grid):
    """Nodes that make "<prefix>_logits" [1, 1, gh, gw]: radius^2 - distance^2
    between the first point and each grid cell, both in the encoder's frame.
    grid "full": one cell per picture pixel; grid "low": 256 x 256 cells over
    the whole picture."""
    p = prefix
    n = [const(p + "_r2", [radius * radius])]
    if grid == "full":
        n += [
            helper.make_node("Range", ["zero_f_s", "height", "one_f"], [p + "_rows"]),
            helper.make_node("Range", ["zero_f_s", "width", "one_f"], [p + "_cols"]),
            helper.make_node("Mul", [p + "_rows", "scale"], [p + "_ry"]),
            helper.make_node("Mul", [p + "_cols", "scale"], [p + "_cx"]),
        ]
    else:
        n += [
            const(p + "_n256", 256.0),
            helper.make_node("Range", ["zero_f_s", p + "_n256", "one_f"], [p + "_cells"]),
            helper.make_node("Div", ["height", p + "_n256"], [p + "_step_h"]),
            helper.make_node("Div", ["width", p + "_n256"], [p + "_step_w"]),
            helper.make_node("Mul", [p + "_cells", p + "_step_h"], [p + "_rows_px"]),
            helper.make_node("Mul", [p + "_cells", p + "_step_w"], [p + "_cols_px"]),
            helper.make_node("Mul", [p + "_rows_px", "scale"], [p + "_ry"]),
            helper.make_node("Mul", [p + "_cols_px", "scale"], [p + "_cx"]),
        ]
    n += [
        helper.make_node("Sub", [p + "_ry", "py"], [p + "_dy"]),
        helper.make_node("Sub", [p + "_cx", "px"], [p + "_dx"]),
        helper.make_node("Mul", [p + "_dy", p + "_dy"], [p + "_dy2"]),
        helper.make_node("Mul", [p + "_dx", p + "_dx"], [p + "_dx2"]),
        const(p + "_col_axis", [1], np.int64),
        helper.make_node("Unsqueeze", [p + "_dy2", p + "_col_axis"], [p + "_dy2c"]),
        helper.make_node("Add", [p + "_dy2c", p + "_dx2"], [p + "_d2"]),
        helper.make_node("Sub", [p + "_r2", p + "_d2"], [p + "_raw"]),
        # No disc for a point that is not a positive click (BOOL tensor, Where).
        helper.make_node("Where", ["positive", p + "_raw", "minus_one"], [p + "_gated"]),
        helper.make_node("Mul", [p + "_gated", "embed_gain"], [p + "_scaled"]),
        const(p + "_lead_axes", [0, 1], np.int64),
        helper.make_node("Unsqueeze", [p + "_scaled", p + "_lead_axes"], [p + "_logits"]),
    ]
    return n


def decoder_common():
    return [
        const("zero_f_s", 0.0),
        const("one_f", 1.0),
        const("minus_one", [-1.0]),
        const("idx0", 0, np.int64),
        const("idx1", 1, np.int64),
        # orig_im_size is (height, width): scalars by a dynamic Gather.
        helper.make_node("Gather", ["orig_im_size", "idx0"], ["height"]),
        helper.make_node("Gather", ["orig_im_size", "idx1"], ["width"]),
        helper.make_node("Max", ["height", "width"], ["long_side"]),
        const("frame", 1024.0),
        helper.make_node("Div", ["frame", "long_side"], ["scale"]),
        # The first point of the first batch entry.
        helper.make_node("Gather", ["point_coords", "idx0"], ["points"], axis=0),
        helper.make_node("Gather", ["points", "idx0"], ["point"], axis=0),
        helper.make_node("Gather", ["point", "idx0"], ["px"], axis=0),
        helper.make_node("Gather", ["point", "idx1"], ["py"], axis=0),
        helper.make_node("Gather", ["point_labels", "idx0"], ["labels"], axis=0),
        helper.make_node("Gather", ["labels", "idx0"], ["label"], axis=0),
        const("half", 0.5),
        helper.make_node("Greater", ["label", "half"], ["positive"]),
        # The embedding takes part (a gain of at least 1 keeps the sign), so
        # a run without it is not the same graph.
        helper.make_node("ReduceMean", ["image_embeddings"], ["embed_mean"], keepdims=0),
        const("gain_div", 1.0e6),
        helper.make_node("Abs", ["embed_mean"], ["embed_abs"]),
        helper.make_node("Div", ["embed_abs", "gain_div"], ["embed_frac"]),
        helper.make_node("Add", ["embed_frac", "one_f"], ["embed_gain"]),
        # mask_input and has_mask_input are read but change nothing.
        helper.make_node("ReduceSum", ["mask_input"], ["mask_in_sum"], keepdims=0),
        helper.make_node("ReduceSum", ["has_mask_input"], ["has_mask_sum"], keepdims=0),
        helper.make_node("Add", ["mask_in_sum", "has_mask_sum"], ["unused_sum"]),
        helper.make_node("Mul", ["unused_sum", "zero_f_s"], ["unused_zero"]),
    ]


def decoder_inputs():
    f = TensorProto.FLOAT
    return [
        helper.make_tensor_value_info("image_embeddings", f, [1, 256, 64, 64]),
        helper.make_tensor_value_info("point_coords", f, [1, "n", 2]),
        helper.make_tensor_value_info("point_labels", f, [1, "n"]),
        helper.make_tensor_value_info("mask_input", f, [1, 1, 256, 256]),
        helper.make_tensor_value_info("has_mask_input", f, [1]),
        helper.make_tensor_value_info("orig_im_size", f, [2]),
    ]


def decoder(path, variant):
    f = TensorProto.FLOAT
    n = decoder_common()
    if variant == "single":
        n += disc_nodes("full", RADIUS, "full")
        n += [helper.make_node("Add", ["full_logits", "unused_zero"], ["masks"])]
        n += [const("iou_predictions", [[0.9]])]
        masks_shape = [1, 1, "H", "W"]
        iou_shape = [1, 1]
    elif variant == "lowres":
        n += disc_nodes("low", RADIUS, "low")
        n += [helper.make_node("Add", ["low_logits", "unused_zero"], ["masks"])]
        n += [const("iou_predictions", [[0.9]])]
        masks_shape = [1, 1, 256, 256]
        iou_shape = [1, 1]
    else:
        n += disc_nodes("m0", RADIUS / 2, "full")
        n += disc_nodes("m1", RADIUS, "full")
        n += disc_nodes("m2", RADIUS * 2, "full")
        n += [helper.make_node("Concat", ["m0_logits", "m1_logits", "m2_logits"], ["masks_raw"], axis=1)]
        n += [helper.make_node("Add", ["masks_raw", "unused_zero"], ["masks"])]
        n += [const("iou_predictions", [[0.2, 0.9, 0.9]])]
        masks_shape = [1, 3, "H", "W"]
        iou_shape = [1, 3]
    if variant != "lowres":
        n += disc_nodes("lr", RADIUS, "low")
        n += [helper.make_node("Identity", ["lr_logits"], ["low_res_masks"])]
    else:
        n += [helper.make_node("Identity", ["masks"], ["low_res_masks"])]
    outputs = [
        helper.make_tensor_value_info("masks", f, masks_shape),
        helper.make_tensor_value_info("iou_predictions", f, iou_shape),
        helper.make_tensor_value_info("low_res_masks", f, [1, 1, 256, 256]),
    ]
    graph = helper.make_graph(n, "standin_decoder_" + variant, decoder_inputs(), outputs)
    save(graph, path)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_sam_standins.py <folder>")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    encoder(os.path.join(out, "mobile_sam_image_encoder.onnx"))
    encoder_nchw(os.path.join(out, "mobile_sam_image_encoder_nchw.onnx"))
    decoder(os.path.join(out, "sam_mask_decoder_single.onnx"), "single")
    decoder(os.path.join(out, "sam_mask_decoder_lowres.onnx"), "lowres")
    decoder(os.path.join(out, "sam_mask_decoder_multi.onnx"), "multi")


if __name__ == "__main__":
    main()
