// The Linux model runtime on ONNX Runtime, with the stand-in models: what a
// session declares, a run's outputs in model order, and the refusals.
#include "tests/segmentation/segmentation_support.h"

#include <gtest/gtest.h>

using namespace zarvi;
using platform::ModelRuntimeError;
using platform::ModelTensorInfo;
using platform::linux_impl::LinuxModelRuntime;
using test::awaitTask;
using test::failureOf;

namespace {

// GoogleTest builds a new fixture for each test, so each starts with its own runtime and no
// sessions, which the session counts below rely on. Calls return tasks: awaitTask yields the
// result, failureOf the error text.
class ModelRuntimeTest : public ::testing::Test {
protected:
    LinuxModelRuntime runtime;
};

TEST_F(ModelRuntimeTest, SessionsDeclareTheirInputsAndOutputsInModelOrder)
{
    const auto encoder = awaitTask(runtime.createSession(test::standinPath("mobile_sam_image_encoder.onnx"), {4}));
    const auto decoder = awaitTask(runtime.createSession(test::standinPath("sam_mask_decoder_single.onnx"), {2}));
    // -1 stands for a dimension the model leaves open. Here height and width are free and the
    // three colours are fixed, so the next test can pass a 16 by 32 picture.
    EXPECT_EQ(awaitTask(runtime.inputMetadata(encoder)), (QList<ModelTensorInfo>{{"input_image", {-1, -1, 3}}}));
    EXPECT_EQ(awaitTask(runtime.outputMetadata(encoder)),
              (QList<ModelTensorInfo>{{"image_embeddings", {1, 256, 64, 64}}}));
    // Lists are compared element by element, so names, shapes and order must all agree.
    EXPECT_EQ(awaitTask(runtime.inputMetadata(decoder)), (QList<ModelTensorInfo>{{"image_embeddings", {1, 256, 64, 64}},
                                                                                 {"point_coords", {1, -1, 2}},
                                                                                 {"point_labels", {1, -1}},
                                                                                 {"mask_input", {1, 1, 256, 256}},
                                                                                 {"has_mask_input", {1}},
                                                                                 {"orig_im_size", {2}}}));
    const QList<ModelTensorInfo> outputs = awaitTask(runtime.outputMetadata(decoder));
    // Guards the indexing below. For the first two outputs just the names are checked; the third
    // is compared with its shape.
    ASSERT_EQ(outputs.size(), 3);
    EXPECT_EQ(outputs[0].name, "masks");
    EXPECT_EQ(outputs[1].name, "iou_predictions");
    EXPECT_EQ(outputs[2], (ModelTensorInfo{"low_res_masks", {1, 1, 256, 256}}));
    EXPECT_EQ(awaitTask(runtime.openSessionCount()), 2);
    awaitTask(runtime.closeSession(encoder));
    awaitTask(runtime.closeSession(encoder)); // twice: nothing happens
    awaitTask(runtime.closeSession(decoder));
    // The count goes 2, 1, 1, 0: the repeated close must not take the decoder's session off the
    // count.
    EXPECT_EQ(awaitTask(runtime.openSessionCount()), 0);
}

TEST_F(ModelRuntimeTest, RunsTheEncoderOnInterleavedColours)
{
    const auto encoder = awaitTask(runtime.createSession(test::standinPath("mobile_sam_image_encoder.onnx"), {4}));
    // A 32 x 16 picture: every pixel (10, 20, 30).
    std::vector<float> pixels;
    for (int i = 0; i < 32 * 16; ++i)
        pixels.insert(pixels.end(), {10.f, 20.f, 30.f});
    // The shape is height, width, colours, the reverse of how a picture's size is usually said. 16
    // * 32 * 3 = 1536 equals the number of floats, which the runtime insists on.
    const auto input = awaitTask(runtime.createFloatTensor(pixels, {16, 32, 3}));
    EXPECT_EQ(input.shape, (QList<qint64>{16, 32, 3}));
    // Inputs are bound by the model's own input name and refer to a tensor by id, so the tensor
    // must still be held when the run starts.
    const auto outputs = awaitTask(runtime.run(encoder, {{"input_image", input.id}}));
    ASSERT_EQ(outputs.size(), 1);
    EXPECT_EQ(outputs[0].name, "image_embeddings");
    EXPECT_EQ(outputs[0].tensor.shape, (QList<qint64>{1, 256, 64, 64}));
    const platform::ModelFloats values = awaitTask(runtime.readFloats(outputs[0].tensor.id));
    // The values lie channel by channel, and one channel takes 64 * 64 = 4096 of them. Index c *
    // 4096 is therefore block (0, 0) of channel c, and a plain index of 2 is row 0, column 2 of
    // channel 0.
    ASSERT_EQ(values.size(), 256u * 64 * 64);
    // Block (0, 0) is fully inside the picture; channels repeat R, G, B.
    EXPECT_FLOAT_EQ(values[0 * 4096], 10.f);
    EXPECT_FLOAT_EQ(values[1 * 4096], 20.f);
    EXPECT_FLOAT_EQ(values[2 * 4096], 30.f);
    EXPECT_FLOAT_EQ(values[3 * 4096], 10.f);
    // Block (0, 2) lies in the padding.
    EXPECT_FLOAT_EQ(values[2], 0.f);
    awaitTask(runtime.releaseTensor(outputs[0].tensor.id));
    EXPECT_FLOAT_EQ(values[1 * 4096], 20.f); // the read keeps the released tensor's memory
    awaitTask(runtime.releaseTensor(input.id));
    // failureOf gives "no error" when the task succeeds, so this demands a failure without fixing
    // its wording.
    EXPECT_NE(failureOf(runtime.readFloats(input.id)), "no error"); // released
    awaitTask(runtime.releaseTensor(input.id)); // twice: nothing happens
}

TEST_F(ModelRuntimeTest, RefusesWhatItCannotDo)
{
    EXPECT_EQ(failureOf(runtime.createSession("/nonexistent/model.onnx", {1})),
              "runtime: Model file /nonexistent/model.onnx does not exist");
    test::TempDir dir;
    ASSERT_TRUE(test::writeFile(dir.filePath("junk.onnx"), QByteArray(100, 'x')));
    // rfind with position 0 tests the start of the text only, so 0 means the message begins with
    // "runtime: ". What follows is left open.
    EXPECT_EQ(failureOf(runtime.createSession(dir.filePath("junk.onnx"), {1})).rfind("runtime: ", 0), 0u);
    EXPECT_EQ(failureOf(runtime.createFloatTensor({1, 2, 3}, {2, 2})),
              "runtime: A tensor of 3 values cannot have a shape of 4 values");
    // No session has been created successfully in this runtime so far, so the id cannot belong to
    // one.
    EXPECT_EQ(failureOf(runtime.run(999, {})), "runtime: No model session 999");

    const auto decoder = awaitTask(runtime.createSession(test::standinPath("sam_mask_decoder_single.onnx"), {1}));
    // Three values where the model declares two, and the other five inputs are left out as well.
    const auto wrong = awaitTask(runtime.createFloatTensor({1, 2, 3}, {3}));
    // A run the model refuses (missing inputs) fails and leaves the session usable.
    EXPECT_EQ(failureOf(runtime.run(decoder, {{"orig_im_size", wrong.id}})).rfind("runtime: ", 0), 0u);
    // Exactly the decoder's session is counted: the two failed creations above left nothing
    // behind, and the refused run did not close it.
    EXPECT_EQ(awaitTask(runtime.openSessionCount()), 1);
}

} // namespace
