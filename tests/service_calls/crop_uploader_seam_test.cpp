// The person store's crop upload as the workspace route installs it: the
// file repository's crop upload against the local photo service, its reply
// in the person store's terms.
#include "bindings/workspace_seams.h"
#include "core/service_container.h"
#include "service_calls_fixture.h"

namespace zarvi::test {
namespace {

class CropUploaderSeam : public ServiceCallsTest {
protected:
    void SetUp() override
    {
        ServiceCallsTest::SetUp();
        // The program's container holds no file calls: the upload goes
        // through the container it is handed.
        ServiceContainer::instance().clear();
        local.lazyPutShared<FileRepository>([this] { return files.get(); });
    }
    void TearDown() override
    {
        local.clear();
        ServiceContainer::instance().clear();
        ServiceCallsTest::TearDown();
    }
    ServiceContainer local;
};

TEST_F(CropUploaderSeam, UploadsThroughTheFileRepositoryAndKeepsTheFilesValues)
{
    QList<CropPartEntity> crops(2);
    crops[0].uuid = QStringLiteral("crop-a");
    crops[0].cropBytes = QByteArray("\x89PNG-face");
    crops[1].uuid = QStringLiteral("crop-b");
    crops[1].cropBytes = QByteArray("\x89PNG-body");

    const PersonRepository::CropUploader upload = WorkspaceSeams::cropUploader(local);
    auto outcome = run(upload(crops));

    ASSERT_TRUE(outcome->value) << outcome->serviceError().toStdString();
    EXPECT_TRUE(outcome->value->success);
    ASSERT_TRUE(outcome->value->files);
    ASSERT_EQ(outcome->value->files->size(), 2);
    const UploadedCropFile& second = outcome->value->files->at(1);
    EXPECT_EQ(second.originalName, QStringLiteral("crop-b.png"));
    EXPECT_FALSE(second.id.value_or(QString()).isEmpty());
    EXPECT_FALSE(second.url.value_or(QString()).isEmpty());
    EXPECT_EQ(service().requestsTo(QStringLiteral("files/upload-crop-data")).size(), 1);
}

TEST_F(CropUploaderSeam, AFailedUploadReachesTheCaller)
{
    service().failNext(QStringLiteral("files/upload-crop-data"), 500, 500, QStringLiteral("storage down"));
    QList<CropPartEntity> crops(1);
    crops[0].uuid = QStringLiteral("crop-a");
    crops[0].cropBytes = QByteArray("\x89PNG");
    auto outcome = run(WorkspaceSeams::cropUploader(local)(crops));
    EXPECT_FALSE(outcome->value);
    EXPECT_TRUE(outcome->error);
}

} // namespace
} // namespace zarvi::test
