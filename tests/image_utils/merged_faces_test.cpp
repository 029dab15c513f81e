// The merged-image store with the composer start-up installs: faces
// downloaded from the local service, merged, written and indexed.
#include "bootstrap/image_utilities_hooks.h"
#include "data/local/local_database_service.h"
#include "data/local/merged_image_folder.h"
#include "data/local/merged_image_store.h"
#include "tests/image_utils/image_test_support.h"
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/media_files.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace zarvi;
using test::awaitTask;

namespace {

class MergedFaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        merged_images::setRootPath(dir.filePath(QStringLiteral("merged_images")));
        awaitTask(LocalDatabaseService::instance().init(dir.path()));
        ASSERT_TRUE(service.start());
    }
    void TearDown() override
    {
        awaitTask(LocalDatabaseService::instance().close());
        merged_images::setRootPath({});
    }

    test::TempDir dir;
    local_service::LocalPhotoService service;
};

TEST_F(MergedFaces, StartUpInstallsTheFeatheredMergeAsTheComposer)
{
    installImageUtilitiesHooks();
    QImage base(300, 200, QImage::Format_RGB32);
    base.fill(Qt::white);
    const QString basePath = dir.filePath(QStringLiteral("base.png"));
    ASSERT_TRUE(base.save(basePath));
    QImage face(64, 64, QImage::Format_RGB32);
    face.fill(Qt::blue);
    const QUrl address = local_service::MediaFiles::of(service).publish("faces/1.png", test::encode(face, "PNG"));

    const std::optional<MergedImageEntity> stored = awaitTask(MergedImageStore::instance().mergeFaceSaveAndIndex(
        {MergedFace{address.toString(), {100, 50, 200, 150}}}, basePath));
    ASSERT_TRUE(stored && stored->filePath);
    const QImage merged(*stored->filePath);
    EXPECT_EQ(merged.size(), QSize(300, 200));
    EXPECT_EQ(merged.pixelColor(150, 100), QColor(Qt::blue));
    EXPECT_EQ(merged.pixelColor(20, 20), QColor(Qt::white));

    // A face that cannot be downloaded stores nothing.
    EXPECT_ANY_THROW(awaitTask(MergedImageStore::instance().mergeFaceSaveAndIndex(
        {MergedFace{local_service::MediaFiles::of(service).address("gone.png").toString(), {0, 0, 10, 10}}},
        basePath)));
    EXPECT_EQ(QDir(merged_images::rootPath()).entryList(QDir::Files).size(), 1);
}

} // namespace
