/*
 * Builds the face-swap fixture on top of the workspace import one. SetUp() registers queued dialog
 * answers and a lookup for the holder, open() then prepares the workspace and creates the holder,
 * and the image helpers fill in records for it. The holder is registered in the shared
 * ServiceContainer and can be closed and recreated within one test, so a test calls open() before
 * using holder().
 */
#include "tests/swap_face/swap_face_support.h"

#include "core/service_container.h"
#include "features/services/process_management/face_detect_polling_service.h"
#include "features/workspace/addon_settings_holder.h"
#include "tools/local_service/upload_switches.h"

#include <QJsonArray>

namespace zarvi::test {

void SwapFaceTest::SetUp()
{
    // The base fixture may skip the test, in which case nothing is registered here and TearDown()
    // does not wait either.
    WorkspaceImportTest::SetUp();
    if (IsSkipped())
        return;
    ServiceContainer::instance().put<IFileOperationService>(m_picks = new QueuedPicks, true);
    AddonSettingsHolders::install(AddonSettingsHolderKind::SwapFace, []() -> AddonSettingsHolder* {
        return ServiceContainer::instance().findOrNull<SwapFaceSettingsController>();
    });
}

void SwapFaceTest::TearDown()
{
    // Preparations of viewed images end before the services they use go.
    if (!IsSkipped() && AddonDetailController::existingIn(ServiceContainer::instance()) &&
        ServiceContainer::instance().hasInstance<AddonServerPrepController>()) {
        // After open() without preparation the controller is gone, and this wait is passed over.
        for (const ImageModelPtr& image : workspace().workspaceImages)
            drive([&] { return !prep().isPreppingForImage(image->uuid); });
    }
    WorkspaceImportTest::TearDown();
}

void SwapFaceTest::open(RabbitMQClient* broker, bool withPrep)
{
    openWorkspace(QStringLiteral("swapface"));
    // Removed before the holder is created and before viewedSource() can set a viewed image.
    if (!withPrep)
        ServiceContainer::instance().remove<AddonServerPrepController>();
    reopenHolder(broker);
}

void SwapFaceTest::reopenHolder(RabbitMQClient* broker)
{
    // The old holder leaves the container before another is put under the same type.
    closeHolder();
    SwapFaceSettingsController::Options options;
    options.files = files.get();
    options.broker = broker ? broker : &brokerClient();
    options.devicePixelRatio = [] { return 1.0; };
    m_holder = ServiceContainer::instance().put(
        new SwapFaceSettingsController(ServiceContainer::instance(), std::move(options)), true);
}

// The QPointer is null before the first open() and after the holder is destroyed, so closing then
// does nothing.
void SwapFaceTest::closeHolder()
{
    if (m_holder)
        ServiceContainer::instance().remove<SwapFaceSettingsController>();
}

ImageModelPtr SwapFaceTest::viewedSource(int faces, QSize size)
{
    const ImageModelPtr image = addImage(writePicture(QStringLiteral("source.png"), size));
    for (const QJsonValue& person : local_service::UploadSwitches::persons(faces, size))
        image->persons.append(Person::fromJson(person.toObject()));
    image->fileId = QStringLiteral("source-file");
    image->imageUrl = QStringLiteral("http://127.0.0.1:1/files/source-file/source.png");
    // Set last, so that whoever reacts to the change finds the persons and server fields in place.
    workspace().viewingImage.set(image);
    return image;
}

ImageModelPtr SwapFaceTest::localTarget(int faces, QSize size)
{
    const QString path = writePicture(QStringLiteral("target.png"), size);
    const ImageModelPtr target = ImageModel::create(QStringLiteral("target-uuid"), std::nullopt, "target.png");
    target->fullPath = path;
    target->originalFullPath = path;
    for (const QJsonValue& person : local_service::UploadSwitches::persons(faces, size))
        target->persons.append(Person::fromJson(person.toObject()));
    // Sets the record directly, with no dialog, upload or detection job.
    holder().targetImage.set(target);
    return target;
}

// The answer is queued before the dialog is asked. Detection may still be running on return, so
// tests wait for isDetectingTargetFaces separately.
void SwapFaceTest::pickTarget(const QString& path)
{
    picks().answers.append(QStringList{path});
    const auto picked = drive(holder().pickAndUploadImageTarget());
    ASSERT_TRUE(picked->done);
}

// A container without the polling service counts as not polling.
bool SwapFaceTest::isPolling(const QString& jobId)
{
    ServiceContainer& container = ServiceContainer::instance();
    return container.hasInstance<FaceDetectPollingService>() &&
           container.find<FaceDetectPollingService>().isPolling(jobId);
}

QStringList SwapFaceTest::shownMessages() const
{
    QStringList messages;
    for (const ZNotificationModel& model : shown)
        messages.append(model.message);
    return messages;
}

} // namespace zarvi::test
