// What the start-up installs for the click segmentation: the shutdown step,
// and in a development build the manifest named by ZARVI_SAM_MODEL_MANIFEST.
#include "bootstrap/segmentation_hooks.h"
#include "config/app_config.h"
#include "features/services/shutdown/app_shutdown_service.h"
#include "tests/segmentation/segmentation_support.h"

#include <gtest/gtest.h>

using namespace zarvi;

namespace {

// The hooks change state that belongs to the whole process: the environment variable, the manifest
// and the shutdown step. TearDown clears all three, so that no test passes its set-up on to the
// next.
class SegmentationHooks : public ::testing::Test {
protected:
    void TearDown() override
    {
        qunsetenv("ZARVI_SAM_MODEL_MANIFEST");
        SamModelDownloader::setManifest(std::nullopt);
        AppShutdownService::steps().disposeSegmentation = {};
    }
    test::TempDir dir;
};

TEST_F(SegmentationHooks, InstallTheShutdownStepAndTheDevelopmentManifest)
{
    ASSERT_EQ(AppConfig::instance().environment(), AppEnvironment::dev) << "the test tree is a development build";
    // 64 hexadecimal digits are the length of a SHA-256 digest. The value matches no file, which
    // is enough here because nothing is downloaded.
    const QByteArray digest(64, 'b');
    const QByteArray manifest = R"({"encoder": {"name": "e.onnx", "url": "http://127.0.0.1:9/models/e.onnx",
        "size": 5, "sha256": ")" +
                                digest + R"("}, "decoder": {"name": "d.onnx",
        "url": "http://127.0.0.1:9/models/d.onnx", "size": 6, "sha256": ")" +
                                digest + R"("}})";
    ASSERT_TRUE(test::writeFile(dir.filePath("manifest.json"), manifest));
    // Set before the hooks are installed, because the variable is read during that call.
    qputenv("ZARVI_SAM_MODEL_MANIFEST", dir.filePath("manifest.json").toLocal8Bit());
    installSegmentationHooks();
    EXPECT_TRUE(bool(AppShutdownService::steps().disposeSegmentation));
    EXPECT_EQ(SamModelDownloader::manifest().encoder.url, QUrl("http://127.0.0.1:9/models/e.onnx"));
    EXPECT_EQ(SamModelDownloader::manifest().decoder.size, 6);
    // Without a shared service the step has nothing to close.
    test::awaitTask(AppShutdownService::steps().disposeSegmentation());
}

TEST_F(SegmentationHooks, AnUnreadableManifestLeavesTheBuiltInOne)
{
    // This file is valid JSON, but its name climbs out of the directory and the other fields are
    // absent. The second path has no file at all. In both cases the installation has to return
    // normally.
    ASSERT_TRUE(test::writeFile(dir.filePath("manifest.json"), R"({"encoder": {"name": "../x"}})"));
    for (const QString& path : {dir.filePath("manifest.json"), dir.filePath("missing.json")}) {
        SCOPED_TRACE(path.toStdString());
        qputenv("ZARVI_SAM_MODEL_MANIFEST", path.toLocal8Bit());
        installSegmentationHooks();
        // Compared with the production manifest itself, so the test does not repeat its address.
        EXPECT_EQ(SamModelDownloader::manifest().encoder.url, SamModelManifest::production().encoder.url);
    }
}

} // namespace
