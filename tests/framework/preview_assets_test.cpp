#include "common/widgets/upload/addon_preview_assets.h"
#include "tests/framework/framework_support.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {

class PreviewAssets : public ::testing::Test {
protected:
    void TearDown() override { AddonPreviewAssets::setAssetFolder(std::nullopt); }
    void touch(const QString& relative)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    test::TempDir dir;
};

} // namespace

TEST_F(PreviewAssets, CandidatesBeforeAndAfterTheListIsRead)
{
    AddonPreviewAssets::setAssetFolder(dir.path());
    EXPECT_TRUE(AddonPreviewAssets::candidatesFor(QStringLiteral("   "), true).isEmpty());
    EXPECT_EQ(AddonPreviewAssets::candidatesFor(QStringLiteral(" upscale "), true),
              (QStringList{QStringLiteral("assets/images/addons/upscale/before.jpg"),
                           QStringLiteral("assets/images/addons/upscale/before.png")}));

    touch(QStringLiteral("images/addons/upscale/before.png"));
    touch(QStringLiteral("images/addons/upscale/after.jpg"));
    touch(QStringLiteral("images/addons/upscale/after.png"));
    QCoro::waitFor(AddonPreviewAssets::ensureLoaded());
    ASSERT_TRUE(AddonPreviewAssets::isLoaded());
    EXPECT_EQ(AddonPreviewAssets::candidatesFor(QStringLiteral("upscale"), true),
              QStringList{QStringLiteral("assets/images/addons/upscale/before.png")});
    EXPECT_EQ(AddonPreviewAssets::candidatesFor(QStringLiteral("upscale"), false),
              (QStringList{QStringLiteral("assets/images/addons/upscale/after.jpg"),
                           QStringLiteral("assets/images/addons/upscale/after.png")}));
    EXPECT_TRUE(AddonPreviewAssets::candidatesFor(QStringLiteral("swapface"), true).isEmpty());

    // Read once: a new file does not show up in this run.
    touch(QStringLiteral("images/addons/swapface/before.jpg"));
    QCoro::waitFor(AddonPreviewAssets::ensureLoaded());
    EXPECT_TRUE(AddonPreviewAssets::candidatesFor(QStringLiteral("swapface"), true).isEmpty());
}

TEST_F(PreviewAssets, FailedReadStaysUnloadedAndIsTriedAgain)
{
    const QString missing = dir.filePath(QStringLiteral("assets-not-here"));
    AddonPreviewAssets::setAssetFolder(missing);
    test::DebugLines lines;
    QCoro::waitFor(AddonPreviewAssets::ensureLoaded());
    EXPECT_FALSE(AddonPreviewAssets::isLoaded());
    EXPECT_EQ(lines.matching(QStringLiteral("AddonPreviewAssets.ensureLoaded failed: ")).size(), 1);
    EXPECT_EQ(AddonPreviewAssets::candidatesFor(QStringLiteral("upscale"), false).size(), 2);

    QDir().mkpath(missing + QStringLiteral("/images/addons/upscale"));
    QFile(missing + QStringLiteral("/images/addons/upscale/after.png")).open(QIODevice::WriteOnly);
    QCoro::waitFor(AddonPreviewAssets::ensureLoaded());
    EXPECT_TRUE(AddonPreviewAssets::isLoaded());
    EXPECT_EQ(AddonPreviewAssets::candidatesFor(QStringLiteral("upscale"), false),
              QStringList{QStringLiteral("assets/images/addons/upscale/after.png")});
}
