// The face-swap target photo: its upload with the add-on key, its
// face-detect job followed over the broker and by polling (the first final
// answer settles it), replacements, start over and close while it runs,
// and the face pictures.
#include "core/service_container.h"
#include "features/services/process_management/face_detect_polling_service.h"
#include "localization/locale_settings.h"
#include "tests/support/held_pool.h"
#include "tests/support/network_catch_up.h"
#include "tests/support/private_rabbitmq.h"
#include "tests/swap_face/swap_face_support.h"
#include "tools/local_service/status_publisher.h"
#include "utils/helpers/background_task.h"

#include <QCoreApplication>
#include <QImage>

using namespace zarvi;
using namespace zarvi::test;
using Channels = local_service::UploadSwitches::FaceChannels;

namespace {

class TargetDetection : public SwapFaceTest {
protected:
    ImageModelPtr target() const
    {
        return const_cast<TargetDetection*>(this)->holder().targetImage.value().value_or(nullptr);
    }
    QString jobOf(const ImageModelPtr& record) const { return record ? record->jobId.value_or(QString()) : QString(); }
    // Picks a picture and waits until its job is followed on both channels.
    ImageModelPtr pickFollowed(const QString& name, RabbitMQClient& client)
    {
        pickTarget(writePicture(name, QSize(240, 160)));
        const ImageModelPtr record = target();
        EXPECT_TRUE(record && !jobOf(record).isEmpty());
        const QString jobId = jobOf(record);
        EXPECT_TRUE(settle([&] { return client.hasConsumer(jobId); }));
        EXPECT_TRUE(isPolling(jobId));
        return record;
    }
};

TEST_F(TargetDetection, FacesArriveByTheQueueAndEndBothChannels)
{
    open();
    switches().faceChannels = Channels::BrokerOnly;
    switches().faces = 2;
    pickTarget(writePicture("target.png", QSize(240, 160)));
    const ImageModelPtr record = target();
    ASSERT_TRUE(record);
    ASSERT_TRUE(drive([&] { return !holder().isDetectingTargetFaces.value(); }));
    EXPECT_EQ(record->persons.size(), 2);
    EXPECT_TRUE(record->cropError.isEmpty());
    const QString jobId = jobOf(record);
    ASSERT_FALSE(jobId.isEmpty());
    EXPECT_FALSE(isPolling(jobId));
    ASSERT_TRUE(settle([&] { return consumersOf(jobId) == 0; }));
    // Uploaded with the add-on key, the record carries the server's fields.
    const local_service::ServiceState::StoredFile* stored = state().file(record->fileId.value_or(QString()));
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(record->imageUrl && record->imageUrl->contains(stored->id));
    EXPECT_TRUE(holder().targetJobHandlers.contains(jobId)) << "kept until the next target or the close";
}

// A holder registered in a container of its own uploads its target through
// the file repository of that container (another user's here) and follows
// its job with the face-detect polling of that container; the program's
// has none.
TEST_F(TargetDetection, AHolderOfALocalContainerPollsInThatContainer)
{
    open();
    switches().faceChannels = Channels::PollOnly;
    switches().holdFaceResults = true; // the job stays pending until released
    const QString ownToken = QStringLiteral("tok-swap-local-7a21-secret");
    TempDir ownFolder;
    KeyValueStore ownStore;
    ASSERT_TRUE(ownStore.open(ownFolder.path()));
    ownStore.write(QStringLiteral("token"), ownToken);
    HttpClient ownClient;
    ownClient.setBaseUrl(service().baseUrl());
    ownClient.setStore(&ownStore);
    FileRepository ownFiles(ownClient);
    ServiceContainer local;
    local.lazyPutShared<FileRepository>([&ownFiles] { return &ownFiles; });
    auto* ownPicks = new QueuedPicks;
    local.put<IFileOperationService>(ownPicks, true);
    SwapFaceSettingsController::Options options;
    options.broker = &brokerClient();
    options.devicePixelRatio = [] { return 1.0; };
    auto* made = local.put(new SwapFaceSettingsController(local, std::move(options)), true);
    ownPicks->answers.append(QStringList{writePicture("local.png", QSize(240, 160))});
    const QString uploadPath = QStringLiteral("file-streaming/upload-addons");
    const auto picked = start([](QCoro::Task<> picking) -> QCoro::Task<bool> {
        co_await std::move(picking);
        co_return true;
    }(made->pickAndUploadImageTarget()));
    // The upload goes out on a client the drive does not watch: time stands
    // still until its answer is in.
    ASSERT_TRUE(settle([&] {
        return picked->done || (!service().requestsTo(uploadPath).isEmpty() && ownClient.requestsInFlight() == 0);
    }));
    ASSERT_TRUE(drive([&] { return picked->done; }));
    const ImageModelPtr record = made->targetImage.value().value_or(nullptr);
    ASSERT_TRUE(record);
    const QList<local_service::LoggedRequest> uploads = service().requestsTo(uploadPath);
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads.at(0).header("Authorization").contains(ownToken.toUtf8()));
    const QString jobId = jobOf(record);
    ASSERT_FALSE(jobId.isEmpty());
    ASSERT_TRUE(local.hasInstance<FaceDetectPollingService>());
    EXPECT_TRUE(local.find<FaceDetectPollingService>().isPolling(jobId));
    EXPECT_FALSE(isPolling(jobId));
    EXPECT_TRUE(picks().answers.isEmpty() && picks().kinds.isEmpty()) << "the program's dialogs are not asked";
    switches().releaseFaceJob(jobId);
    ASSERT_TRUE(drive([&] { return !made->isDetectingTargetFaces.value(); }));
    EXPECT_EQ(record->persons.size(), 1);
    local.clear();
}

TEST_F(TargetDetection, APollingDeadlineFailsWithTheDefaultText)
{
    open();
    switches().holdFaceResults = true;
    const ImageModelPtr record = pickFollowed("held.png", brokerClient());
    const QString jobId = jobOf(record);
    // Nothing answers: the polling gives up at 90 s ("timeout").
    ASSERT_TRUE(drive([&] { return !holder().isDetectingTargetFaces.value(); }));
    const QString failed = t().error().image_crop_face().image_crop_failed();
    EXPECT_EQ(record->cropError, failed);
    EXPECT_TRUE(record->persons.isEmpty());
    clock.advance(ZLoaders::kShowDelayMs);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, t().error().image_process().image_process_error());
    EXPECT_EQ(shown[0].message, failed);
    ASSERT_TRUE(settle([&] { return !brokerClient().hasHandler(jobId); }));
}

TEST_F(TargetDetection, ASecondTargetDuringDetectionLeavesTheFirstJob)
{
    open();
    switches().holdFaceResults = true;
    switches().faces = 1;
    const ImageModelPtr first = pickFollowed("first.png", brokerClient());
    const QString firstJob = jobOf(first);
    switches().faces = 3;
    const ImageModelPtr second = pickFollowed("second.png", brokerClient());
    const QString secondJob = jobOf(second);
    ASSERT_NE(firstJob, secondJob);
    EXPECT_FALSE(isPolling(firstJob));
    EXPECT_FALSE(holder().targetJobHandlers.contains(firstJob));
    ASSERT_TRUE(settle([&] { return consumersOf(firstJob) == 0; }));
    EXPECT_TRUE(holder().isDetectingTargetFaces.value());

    // The first job answers on its queue, which nobody reads any more.
    switches().releaseFaceJob(firstJob);
    ASSERT_TRUE(drive([&] { return isPolling(secondJob); }));
    EXPECT_TRUE(first->persons.isEmpty());
    EXPECT_TRUE(holder().isDetectingTargetFaces.value());

    switches().releaseFaceJob(secondJob);
    ASSERT_TRUE(drive([&] { return !holder().isDetectingTargetFaces.value(); }));
    EXPECT_EQ(second->persons.size(), 3);
    EXPECT_TRUE(first->persons.isEmpty());
    EXPECT_EQ(target(), second);
}

TEST_F(TargetDetection, ALaterFinalAnswerOfASettledJobKeepsTheMapping)
{
    open();
    viewedSource(2);
    switches().holdFaceResults = true;
    switches().faces = 2;
    const ImageModelPtr record = pickFollowed("target.png", brokerClient());
    const QString jobId = jobOf(record);
    switches().releaseFaceJob(jobId);
    ASSERT_TRUE(drive([&] { return !holder().isDetectingTargetFaces.value(); }));
    ASSERT_EQ(record->persons.size(), 2);
    holder().toggleSourceFace("person-1");
    holder().setTargetForSource("person-1", "person-2");

    // The other channel's answers, as they may still come in.
    const QJsonObject done = switches().finalResult(jobId);
    holder()._handleFaceDetectJobResult(jobId, done);
    QJsonObject failed{{"status", "failed"}, {"job_id", jobId}, {"crop_data", QJsonObject{{"crop_error", "timeout"}}}};
    holder()._handleFaceDetectJobResult(jobId, failed);
    EXPECT_EQ(holder().getTargetForSource("person-1"), QStringLiteral("person-2"));
    EXPECT_EQ(record->persons.size(), 2);
    EXPECT_TRUE(record->cropError.isEmpty());
    clock.advance(ZLoaders::kShowDelayMs);
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(TargetDetection, AnAnswerForAReplacedRecordTouchesOnlyThatRecord)
{
    open();
    const ImageModelPtr source = viewedSource(2);
    const ImageModelPtr old = ImageModel::create(QStringLiteral("old"));
    old->fullPath = writePicture("old.png", QSize(40, 40));
    holder().targetJobHandlers.insert(QStringLiteral("job-old"), {old, false});
    const ImageModelPtr current = localTarget(1);
    holder().toggleSourceFace("person-2");
    holder().setTargetForSource("person-2", "person-1");
    int viewedNotices = 0;
    QObject::connect(&workspace().viewingImage, &ObservableBase::changed, &holder(), [&] { ++viewedNotices; });

    QJsonObject done{{"status", "done"},
                     {"job_id", "job-old"},
                     {"crop_data", local_service::UploadSwitches::persons(2, QSize(40, 40))}};
    holder()._handleFaceDetectJobResult(QStringLiteral("job-old"), done);
    EXPECT_EQ(old->persons.size(), 2);
    EXPECT_EQ(viewedNotices, 0);
    EXPECT_EQ(holder().selectedSourceFaceIds.values(), QStringList{"person-2"});
    EXPECT_EQ(holder().getTargetForSource("person-2"), QStringLiteral("person-1"));
    EXPECT_EQ(current->persons.size(), 1);
    Q_UNUSED(source);
}

TEST_F(TargetDetection, StartOverDuringDetectionFreesTheDropArea)
{
    open();
    const ImageModelPtr source = viewedSource(1);
    source->imageEditedUrl = QStringLiteral("http://127.0.0.1:1/results/r.png");
    switches().holdFaceResults = true;
    const ImageModelPtr record = pickFollowed("target.png", brokerClient());
    const QString jobId = jobOf(record);
    ASSERT_TRUE(holder().isDetectingTargetFaces.value());
    holder().resetFromBeginning(source);
    EXPECT_FALSE(holder().isDetectingTargetFaces.value());
    EXPECT_FALSE(holder().targetImage.hasValue());
    EXPECT_FALSE(isPolling(jobId));
    ASSERT_TRUE(settle([&] { return consumersOf(jobId) == 0; }));

    // The workspace reset does the same for a new detection.
    const ImageModelPtr again = pickFollowed("again.png", brokerClient());
    ASSERT_TRUE(holder().isDetectingTargetFaces.value());
    holder().resetWorkspaceFields();
    EXPECT_FALSE(holder().isDetectingTargetFaces.value());
    EXPECT_FALSE(isPolling(jobOf(again)));
    ASSERT_TRUE(settle([&] { return consumersOf(jobOf(again)) == 0; }));
}

TEST_F(TargetDetection, CloseDuringAStalledPollLetsNothingReachTheHolder)
{
    open();
    switches().faceChannels = Channels::PollOnly;
    switches().holdFaceResults = true;
    pickTarget(writePicture("target.png", QSize(240, 160)));
    const ImageModelPtr record = target();
    ASSERT_TRUE(record);
    const QString jobId = jobOf(record);
    ASSERT_FALSE(jobId.isEmpty());
    // The next poll is held by the service.
    service().setStalled(QStringLiteral("jobs/") + jobId);
    switches().releaseFaceJob(jobId);
    ASSERT_TRUE(drive([&] { return service().stalledCount() == 1; }));

    const QPointer<SwapFaceSettingsController> closing = holderOrNull();
    closeHolder();
    ASSERT_TRUE(!closing || closing->isClosed());
    EXPECT_FALSE(isPolling(jobId));
    service().setStalled(QStringLiteral("jobs/") + jobId, false);
    service().releaseStalledWith(200, *switches().jobLookup(jobId));
    // The held reply arrives and ends; a later request through the same
    // client ending shows that the client handled it.
    const auto nothingUnderway = [&] {
        return service().stalledCount() == 0 && client->requestsInFlight() == 0 &&
               brokerClient().workerCallsInFlight() == 0 && backgroundPool()->activeThreadCount() == 0;
    };
    ASSERT_TRUE(settle(nothingUnderway));
    ASSERT_TRUE(catchUpWithTheNetwork(*client));
    // Time goes on past every poll the job could still have had; a poll sent
    // on the way, and the work after its reply, are under way until they
    // end.
    clock.advance(1000);
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(settle(nothingUnderway));
        clock.advance(10000);
    }
    ASSERT_TRUE(settle(nothingUnderway));
    EXPECT_TRUE(record->persons.isEmpty());
    EXPECT_TRUE(record->cropError.isEmpty());
    clock.advance(ZLoaders::kShowDelayMs);
    EXPECT_TRUE(shown.isEmpty());
}

// A holder that closes while its target photo uploads ends the upload with
// it: the late reply stores nothing on the record and shows nothing.
TEST_F(TargetDetection, CloseDuringAStalledUploadEndsItQuietly)
{
    open();
    service().setStalled(uploadPath());
    picks().answers.append(QStringList{writePicture("target.png", QSize(240, 160))});
    auto picking = start([](SwapFaceSettingsController* h) -> QCoro::Task<bool> {
        auto choosing = h->pickAndUploadImageTarget();
        co_await choosing;
        co_return true;
    }(&holder()));
    ASSERT_TRUE(drive([&] { return service().stalledCount() == 1; }));
    const ImageModelPtr record = target();
    ASSERT_TRUE(record);
    closeHolder();
    ASSERT_TRUE(settle([&] { return picking->done; })) << "the pick ends with the holder";
    service().setStalled(uploadPath(), false);
    service().releaseStalled(200);
    EXPECT_FALSE(record->fileId);
    clock.advance(ZLoaders::kShowDelayMs);
    EXPECT_TRUE(shown.isEmpty()) << shownMessages().join(QLatin1Char('\n')).toStdString();
}

// A broker whose connections are cut in the middle of a detection: the
// polling brings the faces.
class TargetDetectionCut : public TargetDetection {};

TEST_F(TargetDetectionCut, FacesComeByPollingAfterTheConnectionIsClosed)
{
    PrivateRabbitMq privateBroker;
    ASSERT_TRUE(privateBroker.start()) << privateBroker.logText().toStdString();
    const BrokerEndpoint endpoint = endpointOf(privateBroker.address());
    RabbitMQClient cutClient([endpoint] { return endpoint; });
    service().statusPublisher().setBroker(privateBroker.address().url);
    openWorkspace(QStringLiteral("swapface"));
    reopenHolder(&cutClient);
    switches().holdFaceResults = true;
    switches().faces = 2;

    pickTarget(writePicture("target.png", QSize(240, 160)));
    const ImageModelPtr record = target();
    ASSERT_TRUE(record);
    const QString jobId = jobOf(record);
    ASSERT_TRUE(settle([&] { return cutClient.hasConsumer(jobId); }));
    ASSERT_TRUE(privateBroker.closeAllConnections());
    ASSERT_TRUE(settle([&] { return !cutClient.isConnected(); }));
    switches().releaseFaceJob(jobId);
    ASSERT_TRUE(drive([&] { return !holder().isDetectingTargetFaces.value(); }));
    EXPECT_EQ(record->persons.size(), 2);
    EXPECT_TRUE(record->cropError.isEmpty());
    EXPECT_FALSE(isPolling(jobId));

    closeHolder();
    runToEnd(cutClient.close());
}

// ---- face pictures

TEST_F(TargetDetection, FacePicturesShareReadsAndDecodesAndAreKeptSmall)
{
    open();
    const QString path = writePicture("faces.png", QSize(800, 600));
    const QList<double> a{100, 100, 300, 400};
    const QList<double> b{400, 50, 700, 200};
    auto first = start(holder().getSourceFaceThumbFuture(path, "person-1", "face", a));
    auto again = start(holder().getSourceFaceThumbFuture(path, "person-1", "face", a));
    auto other = start(holder().getSourceFaceThumbFuture(path, "person-2", "face", b));
    EXPECT_EQ(holder().thumbReadsInFlight(), 2);
    ASSERT_TRUE(drive([&] { return first->done && again->done && other->done; }));
    EXPECT_EQ(holder().thumbDecodes(), 1) << "one decode for the reads of one file in a turn";
    ASSERT_TRUE(first->value && *first->value);
    EXPECT_EQ(**first->value, **again->value);
    const QImage picture = QImage::fromData(**first->value, "PNG");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(std::max(picture.width(), picture.height()), SwapFaceSettingsController::kThumbSide);
    EXPECT_NE(**first->value, **other->value) << "two boxes give two pictures";
    EXPECT_EQ(holder().getCachedSourceFaceThumbBytes(path, "person-1", "face", a), **first->value);

    // A missing file gives nothing and is asked again next time.
    auto missing = start(holder().getSourceFaceThumbFuture(folder.filePath("gone.png"), "person-1", "face", a));
    ASSERT_TRUE(drive([&] { return missing->done; }));
    ASSERT_TRUE(missing->value);
    EXPECT_FALSE(*missing->value);
    EXPECT_EQ(holder().thumbReadsInFlight(), 0);
    EXPECT_FALSE(holder().getCachedSourceFaceThumbBytes(folder.filePath("gone.png"), "person-1", "face", a));
}

// A holder that goes while a face picture is being cut: its readers end,
// with no picture, and the late cut is kept nowhere.
TEST_F(TargetDetection, AFacePictureReadEndsWithTheHolderThatWent)
{
    open();
    const QString path = writePicture("faces.png", QSize(800, 600));
    HeldPool pool; // the cut cannot end before the holder goes
    auto read = start(holder().getSourceFaceThumbFuture(path, "person-1", "face", {100, 100, 300, 400}));
    QCoreApplication::processEvents(); // the turn after the request: the cut starts
    ASSERT_EQ(holder().thumbDecodes(), 0);
    closeHolder();
    pool.release();
    ASSERT_TRUE(drive([&] { return read->done; })) << "the reader ends with the holder";
    ASSERT_TRUE(read->value) << "the reader is answered, not failed";
    EXPECT_FALSE(*read->value);
}

} // namespace
