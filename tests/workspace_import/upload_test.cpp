// Uploads of workspace images: the 429 back-off on the clock, replies
// paired by name, unsuccessful replies, and the face-detect jobs followed
// over the broker and polling with the first answer winning.
#include "core/service_container.h"
#include "features/services/process_management/face_detect_polling_service.h"
#include "localization/locale_settings.h"
#include "tests/support/wait.h"
#include "tests/workspace_import/import_support.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

using namespace zarvi;
using namespace zarvi::test;
using Channels = local_service::UploadSwitches::FaceChannels;

namespace {

// Drives workspace image uploads against a local service and a clock the tests move by hand, then
// checks what ends up on the image, in the workspace's sets and among the shown messages. A test
// opens an add-on, sets how the service will answer, and then starts the upload. The "upscale"
// add-on ends at the stored file, while "swapface" goes on to a face job whose result arrives over
// the broker, by polling, or straight into the result handler. The parameterised fixtures add no
// state of their own; their case tables hold the inputs next to the expected outcome.
class UploadTest : public WorkspaceImportTest {
protected:
    // Must come before the first upload, because the listener that fills uploadTimes is attached
    // here. A second call in one test would attach a second listener and record each upload twice.
    void open(const QString& key)
    {
        openWorkspace(key);
        QObject::connect(&service(), &local_service::LocalPhotoService::requestReceived, &service(),
                         [this](const QString& path) {
                             // The signal reports other request paths too, so anything but the
                             // upload path is left out of the times.
                             if (path == uploadPath())
                                 uploadTimes.append(clock.monotonicMs());
                         });
    }
    ImageModelPtr picture(const QString& name) { return addImage(writePicture(name, QSize(160, 120))); }
    // A container without an instance of the polling service counts as not polling; the instance
    // check comes first, so find is reached only when there is one to ask.
    bool isPolling(const QString& jobId)
    {
        ServiceContainer& container = ServiceContainer::instance();
        return container.hasInstance<FaceDetectPollingService>() &&
               container.find<FaceDetectPollingService>().isPolling(jobId);
    }
    // Clock readings in milliseconds, one per upload request in order of arrival, retries
    // included.
    QList<qint64> uploadTimes;
};

struct RetryCase {
    // How many uploads in a row are answered with 429 before the service answers normally.
    int rejections;
    bool uploaded;
    // Expected readings counted from zero, not the gaps between them: waits of 2, 4 and 6 seconds
    // give 0, 2000, 6000 and 12000.
    QList<qint64> times;
};

class UploadRetry : public UploadTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(UploadRetry, TooManyRequestsIsTriedAgainAfterTwoFourAndSixSeconds)
{
    open(QStringLiteral("upscale"));
    // With zero rejections nothing is scripted, and the first upload goes through.
    if (GetParam().rejections > 0)
        service().failNext(uploadPath(), 429, 429, QStringLiteral("Too many uploads"), {}, GetParam().rejections);
    const ImageModelPtr image = picture("a.png");
    const auto outcome = drive(workspace().prepSingleImageUpload(image));
    // There are two levels here: the outer value says that the call finished with an answer, the
    // inner one is that answer. Reading the inner one without this check would fail on a call that
    // ended with an error.
    ASSERT_TRUE(outcome->value);
    EXPECT_EQ(*outcome->value, GetParam().uploaded);
    EXPECT_EQ(uploadTimes, GetParam().times);
    if (GetParam().uploaded) {
        EXPECT_FALSE(image->prepError);
        EXPECT_TRUE(image->fileId && !image->fileId->isEmpty());
        EXPECT_TRUE(image->imageUrl && !image->imageUrl->isEmpty());
    } else {
        // Once the attempts are used up, the text of the 429 reply itself is kept on the image.
        EXPECT_EQ(image->prepError, QStringLiteral("Too many uploads"));
        EXPECT_FALSE(image->fileId);
    }
    // The image leaves the uploading set on success and on giving up alike.
    EXPECT_TRUE(workspace().uploadingUuids.isEmpty());
}

// Three rejections still succeed on the fourth attempt at 12000. Four rejections use up that last
// attempt as well, so the times are the same but the upload fails and no fifth request follows.
INSTANTIATE_TEST_SUITE_P(Upload, UploadRetry,
                         ::testing::Values(RetryCase{0, true, {0}}, RetryCase{1, true, {0, 2000}},
                                           RetryCase{3, true, {0, 2000, 6000, 12000}},
                                           RetryCase{4, false, {0, 2000, 6000, 12000}}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// A workspace that closes while its upload is on its way ends the upload
// with it: the request is the workspace's, the image is not marked as
// uploading any more, and the late reply stores nothing on it.
TEST_F(UploadTest, AnUploadUnderWayEndsWithTheClosedWorkspace)
{
    open(QStringLiteral("upscale"));
    const ImageModelPtr image = picture("closing.png");
    // Set before the upload starts, so that its request is held without a reply.
    service().setStalled(uploadPath());
    auto uploading = start(workspace().prepSingleImageUpload(image));
    // The close has to hit a request that has already reached the service; closing earlier would
    // test a different situation.
    ASSERT_TRUE(settle([&] { return service().stalledCount() == 1; }));
    // Shows that the image was marked as uploading, which gives the empty set after the close its
    // meaning.
    ASSERT_FALSE(workspace().uploadingUuids.isEmpty());
    workspace().close();
    ASSERT_TRUE(settle([&] { return uploading->done; })) << "the upload ends with the workspace";
    // The closed workspace shows up as a cancellation error on the call, not as an answer of
    // false.
    EXPECT_TRUE(uploading->errorAs<CancelledError>());
    EXPECT_FALSE(image->prepError) << "the end of the workspace is no upload failure";
    EXPECT_TRUE(workspace().uploadingUuids.isEmpty());
    service().setStalled(uploadPath(), false);
    // The held request gets its successful reply only now, after the close, and must not put a
    // file id on the image.
    service().releaseStalled(200);
    EXPECT_FALSE(image->fileId);
}

TEST_F(UploadTest, AnotherFailureIsNotRetriedAndItsTextIsKept)
{
    open(QStringLiteral("upscale"));
    // Just one failure is scripted, so a wrongly repeated upload would succeed and turn the answer
    // into true.
    service().failNext(uploadPath(), 500, 500, QStringLiteral("Disk full"), {}, 1);
    const ImageModelPtr image = picture("a.png");
    // An older text is planted to show that the new failure replaces it.
    image->prepError = QStringLiteral("an earlier failure");
    const auto outcome = drive(workspace().prepSingleImageUpload(image));
    ASSERT_TRUE(outcome->value);
    EXPECT_FALSE(*outcome->value);
    EXPECT_EQ(uploadTimes.size(), 1);
    EXPECT_EQ(image->prepError, QStringLiteral("Disk full"));
}

TEST_F(UploadTest, AnUnsuccessfulReplyStoresWhy)
{
    open(QStringLiteral("upscale"));
    // The status is 200 and the failure is only in the body, so an upload judged by its status
    // alone would pass as successful.
    service().script(uploadPath(), 200, QJsonObject{{"success", false}, {"error", "Storage quota reached"}}, 1);
    const ImageModelPtr image = picture("a.png");
    const auto outcome = drive(workspace().prepSingleImageUpload(image));
    ASSERT_TRUE(outcome->value);
    EXPECT_FALSE(*outcome->value);
    EXPECT_EQ(image->prepError, QStringLiteral("Storage quota reached"));
}

// A workspace of a container of its own uploads with that container's file
// calls, not with the program's: the upload goes out with the version its
// client sends.
TEST_F(UploadTest, AWorkspaceOfALocalContainerUploadsWithItsFileCalls)
{
    // Without a registration in the program's container there would be no wrong choice to rule
    // out.
    ASSERT_TRUE(ServiceContainer::instance().isRegistered<FileRepository>()) << "the program's own file calls";
    // The version works as a marker: the request log shows by it which client sent the upload.
    const QString ownVersion = QStringLiteral("7.7.7 (own)");
    HttpClient ownClient;
    ownClient.setBaseUrl(service().baseUrl());
    ownClient.setStore(&store);
    ownClient.setDevelopment(true);
    ownClient.setAppVersion(ownVersion);
    FileRepository ownFiles(ownClient);
    ServiceContainer local;
    // The container hands out the address of a local variable. The client and the file calls are
    // declared before the container and therefore outlive it; keep that order.
    local.lazyPutShared<FileRepository>([&ownFiles] { return &ownFiles; });
    AddonDetailController::Options options;
    options.broker = &brokerClient();
    auto* own = local.put(new AddonDetailController(local, std::move(options)), true);
    own->currentAddonKey.set(QStringLiteral("upscale"));
    auto image = ImageModel::create(QStringLiteral("own-1"), std::nullopt, QStringLiteral("o.png"),
                                    QStringLiteral("o.png"));
    image->fullPath = writePicture("o.png", QSize(40, 30));
    image->originalFullPath = image->fullPath;
    // The image has to be listed in this workspace, since an image outside it is refused without a
    // request.
    own->workspaceImages.assign({image});
    // Waited on without moving the clock: this client is not one the
    // fixture watches for requests in flight.
    const auto outcome = run(own->prepSingleImageUpload(image));
    ASSERT_TRUE(outcome->value);
    EXPECT_TRUE(*outcome->value);
    const QList<local_service::LoggedRequest> uploads = service().requestsTo(uploadPath());
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(QString::fromUtf8(uploads.first().header("app-version")), ownVersion);
    // Emptied while the client and the file calls behind the workspace still exist; own must not
    // be used after this.
    local.clear();
}

TEST_F(UploadTest, AnImageOutsideTheWorkspaceIsNotUploaded)
{
    open(QStringLiteral("upscale"));
    auto stranger = ImageModel::create(QStringLiteral("stranger"));
    // The picture is a real file, so the missing place in the workspace is what stops the upload.
    stranger->fullPath = writePicture("s.png", QSize(20, 20));
    const auto outcome = drive(workspace().prepSingleImageUpload(stranger));
    ASSERT_TRUE(outcome->value);
    // The refusal is an ordinary answer of false, not an error, and no request goes out.
    EXPECT_FALSE(*outcome->value);
    EXPECT_EQ(uploadRequests(), 0);
}

struct PairingCase {
    // Whether the reply lists its files in the opposite order to the request.
    bool reverse;
    // The number of files the reply names at most; -1 leaves the reply whole.
    int limit;
    QList<bool> uploaded; // per image, in batch order
};

class ReplyPairing : public UploadTest, public ::testing::WithParamInterface<PairingCase> {};

TEST_P(ReplyPairing, EachImageTakesTheFileSentUnderItsName)
{
    open(QStringLiteral("upscale"));
    switches().reverseReplyFiles = GetParam().reverse;
    switches().replyFileLimit = GetParam().limit;
    // A local name with quotes and a line break never reaches the form.
    const QList<ImageModelPtr> images{picture("one.png"), picture("two \"quoted\".png"), picture("three\nlines.png")};
    const auto outcome = drive(workspace()._uploadBatch(images));
    ASSERT_TRUE(outcome->done);
    // A reply that leaves out some files does not fail the batch; it is the single image that goes
    // without an id.
    ASSERT_FALSE(outcome->error);
    for (int i = 0; i < images.size(); ++i) {
        const ImageModelPtr& image = images[i];
        SCOPED_TRACE(i);
        if (!GetParam().uploaded[i]) {
            EXPECT_FALSE(image->fileId);
            continue;
        }
        ASSERT_TRUE(image->fileId);
        // Looks up the file by the id the image was given and compares the name it was sent under.
        // A pairing by position would give the first image the third one's file when the reply is
        // reversed.
        const local_service::ServiceState::StoredFile* stored = state().file(*image->fileId);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->originalName, image->uuid + QStringLiteral(".png"));
        EXPECT_TRUE(image->imageUrl && image->imageUrl->contains(*image->fileId));
    }
    // The user's names stay on the images.
    EXPECT_EQ(images[1]->originalFileName, QStringLiteral("two \"quoted\".png"));
    // The request carries all three images in batch order in every case, as the limit shortens
    // just the reply.
    EXPECT_EQ(uploadedUuids(), (QStringList{images[0]->uuid, images[1]->uuid, images[2]->uuid}));
}

// In the last case the reply is reversed first and then cut: one, two, three becomes three, two,
// one, and the two files kept are three and two. The first image is therefore the one without an
// id.
INSTANTIATE_TEST_SUITE_P(Upload, ReplyPairing,
                         ::testing::Values(PairingCase{false, -1, {true, true, true}},
                                           PairingCase{true, -1, {true, true, true}},
                                           PairingCase{false, 2, {true, true, false}},
                                           PairingCase{true, 2, {false, true, true}}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(UploadTest, ANonFaceAddOnKeepsNoJobFollowed)
{
    open(QStringLiteral("upscale"));
    const ImageModelPtr image = picture("a.png");
    const auto outcome = drive(workspace().prepSingleImageUpload(image));
    ASSERT_TRUE(outcome->value && *outcome->value);
    // Without a face job there must be neither a followed id nor a handler left behind.
    EXPECT_TRUE(workspace().detectingJobIds.isEmpty());
    EXPECT_TRUE(workspace().faceDetectJobHandlers.isEmpty());
}

struct FaceCase {
    Channels channels;
    int faces;
    // A reason makes the job fail with it, and the number of faces no longer matters.
    std::optional<QString> cropError;
    // Makes the job fail without giving a reason.
    bool failWithoutReason;
    int expectedPersons;
    bool expectedFailure;
};

class FaceDetection : public UploadTest, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(FaceDetection, TheFirstAnswerOfEitherChannelEndsBoth)
{
    open(QStringLiteral("swapface"));
    const FaceCase& c = GetParam();
    // The switches are set before the upload, because the upload is what starts the face job.
    switches().faceChannels = c.channels;
    switches().faces = c.faces;
    switches().cropError = c.cropError;
    switches().failWithoutReason = c.failWithoutReason;
    const ImageModelPtr image = picture("face.png");

    const auto uploaded = drive(workspace().prepSingleImageUpload(image));
    ASSERT_TRUE(uploaded->value && *uploaded->value);
    ASSERT_TRUE(image->jobId);
    const QString jobId = *image->jobId;
    const auto waited = drive(workspace().waitForFaceDetectComplete(image));
    ASSERT_TRUE(waited->value);
    EXPECT_EQ(*waited->value, !c.expectedFailure);
    EXPECT_EQ(image->persons.size(), c.expectedPersons);
    EXPECT_FALSE(workspace().detectingJobIds.contains(jobId));
    EXPECT_FALSE(workspace().isDetectingForImage(image));
    EXPECT_FALSE(isPolling(jobId));
    // Polling has stopped by the time the wait answers, but the broker's handler and the service's
    // consumer may go a little later, so these two are waited for.
    ASSERT_TRUE(settle([&] { return !brokerClient().hasHandler(jobId); }));
    ASSERT_TRUE(settle([&] { return consumersOf(jobId) == 0; }));
    // Messages appear after a delay. The clock passes it on success as well, otherwise an empty
    // list would prove nothing.
    clock.advance(ZLoaders::kShowDelayMs);
    if (c.expectedFailure) {
        // The user sees the general localized text, whether the reason has no text of its own or
        // is missing altogether.
        const QString failed = t().error().image_crop_face().image_crop_failed();
        EXPECT_EQ(image->cropError, failed);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].title, t().error().image_process().image_process_error());
        EXPECT_EQ(shown[0].message, failed);
        // The wait answers at once now.
        EXPECT_EQ(start(workspace().waitForFaceDetectComplete(image))->value, false);
    } else {
        EXPECT_TRUE(image->cropError.isEmpty());
        EXPECT_TRUE(shown.isEmpty());
    }
}

// The cases with a single channel show that either one is enough by itself; those with both show
// that two answers do not double the persons or the message.
INSTANTIATE_TEST_SUITE_P(Upload, FaceDetection,
                         ::testing::Values(FaceCase{Channels::Both, 2, std::nullopt, false, 2, false},
                                           FaceCase{Channels::BrokerOnly, 1, std::nullopt, false, 1, false},
                                           FaceCase{Channels::PollOnly, 3, std::nullopt, false, 3, false},
                                           FaceCase{Channels::Both, 1, QStringLiteral("zz_no_text_for_this"), false, 0,
                                                    true},
                                           FaceCase{Channels::BrokerOnly, 1, std::nullopt, true, 0, true},
                                           FaceCase{Channels::PollOnly, 1, std::nullopt, true, 0, true}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// Results applied one after the other, as either channel brings them.
struct ResultCase {
    // Applied in this order to one job that is followed at the start.
    QList<QJsonValue> results;
    int persons;
    bool failed;
    // Whether the job is still followed after the last result; an undecided or unreadable result
    // leaves it so.
    bool stillDetecting;
};

// The status is passed as written, so that a case can vary its capitals.
QJsonObject doneWith(const char* status, int faces)
{
    return QJsonObject{{"status", status},
                       {"file_id", "f-1"},
                       {"crop_data", local_service::UploadSwitches::persons(faces, QSize(100, 100))}};
}

QJsonObject failedWith(const char* cropError)
{
    QJsonObject result{{"status", "failed"}, {"file_id", "f-1"}};
    // A null reason leaves out crop_data entirely instead of sending an empty one.
    if (cropError)
        result.insert("crop_data", QJsonObject{{"crop_error", cropError}});
    return result;
}

class JobResults : public UploadTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(JobResults, AreAppliedByTheRules)
{
    open(QStringLiteral("swapface"));
    const ImageModelPtr image = picture("face.png");
    image->jobId = QStringLiteral("job-1");
    // The job is entered by hand and no upload runs, so no channel can add results between those
    // of the case.
    workspace().detectingJobIds.insert(QStringLiteral("job-1"));
    for (const QJsonValue& result : GetParam().results)
        workspace()._handleFaceDetectJobResult(QStringLiteral("job-1"), result);
    EXPECT_EQ(image->persons.size(), GetParam().persons);
    EXPECT_EQ(!image->cropError.isEmpty(), GetParam().failed);
    EXPECT_EQ(workspace().detectingJobIds.contains("job-1"), GetParam().stillDetecting);
    clock.advance(ZLoaders::kShowDelayMs);
    EXPECT_EQ(shown.size(), GetParam().failed ? 1 : 0);
}

// In the first case "done" stores two persons and ends the job, and the later failure changes
// neither them nor the messages. A result may also come as JSON text or wrapped in "data", and
// both are unpacked first. "processing" and unreadable text leave the job followed.
INSTANTIATE_TEST_SUITE_P(
    Upload, JobResults,
    ::testing::Values(
        // A late failure after faces is ignored.
        ResultCase{{doneWith("done", 2), failedWith("timeout")}, 2, false, false},
        // Capitals count.
        ResultCase{{doneWith("DONE", 1)}, 1, false, false},
        // A late "done" replaces the persons.
        ResultCase{{doneWith("done", 1), doneWith("done", 3)}, 3, false, false},
        // A failure without a reason fails.
        ResultCase{{failedWith(nullptr)}, 0, true, false},
        ResultCase{{QJsonObject{{"status", "processing"}}}, 0, false, true},
        ResultCase{{QJsonValue(QString::fromUtf8(QJsonDocument(doneWith("done", 2)).toJson()))}, 2, false, false},
        ResultCase{{QJsonObject{{"success", true}, {"data", doneWith("done", 1)}}}, 1, false, false},
        // "done" without its members ends the job and stores nothing.
        ResultCase{{QJsonObject{{"status", "done"}}}, 0, false, false},
        ResultCase{{QJsonValue(QStringLiteral("not json"))}, 0, false, true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(UploadTest, AResultForADeletedImageChangesNothing)
{
    open(QStringLiteral("swapface"));
    const ImageModelPtr image = picture("face.png");
    image->jobId = QStringLiteral("job-2");
    workspace().deleteImages({image});
    // Both kinds of result are tried; the test still holds the image, so a change to it would be
    // seen.
    workspace()._handleFaceDetectJobResult("job-2", failedWith("zz_none"));
    workspace()._handleFaceDetectJobResult("job-2", doneWith("done", 2));
    EXPECT_TRUE(image->persons.isEmpty());
    EXPECT_TRUE(image->cropError.isEmpty());
    clock.advance(ZLoaders::kShowDelayMs);
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(UploadTest, TheWorkspaceResetStopsTheQueuesOfTheJobsItForgets)
{
    open(QStringLiteral("swapface"));
    // Keeps the job undecided, so that both channels are still at work when the reset comes.
    switches().holdFaceResults = true;
    const ImageModelPtr image = picture("face.png");
    const auto uploaded = drive(workspace().prepSingleImageUpload(image));
    ASSERT_TRUE(uploaded->value && *uploaded->value);
    const QString jobId = image->jobId.value_or(QString());
    ASSERT_FALSE(jobId.isEmpty());
    // Waits until the client and the service both know the consumer; a reset before that would
    // have no running queue to stop.
    ASSERT_TRUE(settle([&] { return brokerClient().hasConsumer(jobId) && consumersOf(jobId) == 1; }));
    EXPECT_TRUE(isPolling(jobId));

    workspace().resetAddonWorkspace();
    EXPECT_TRUE(workspace().detectingJobIds.isEmpty());
    EXPECT_FALSE(isPolling(jobId));
    ASSERT_TRUE(settle([&] { return !brokerClient().hasHandler(jobId) && consumersOf(jobId) == 0; }));
}

TEST_F(UploadTest, TheWaitEndsWhenTheJobIsNoLongerFollowedAndAfterTwoMinutes)
{
    open(QStringLiteral("swapface"));
    const ImageModelPtr image = picture("face.png");
    image->jobId = QStringLiteral("job-3");
    workspace().detectingJobIds.insert(QStringLiteral("job-3"));
    auto waiting = start(workspace().waitForFaceDetectComplete(image));
    // One millisecond before the limit the wait is still open, and the next one ends it with
    // false.
    clock.advance(AddonDetailController::kFaceDetectWaitMs - 1);
    EXPECT_FALSE(waiting->done);
    clock.advance(1);
    ASSERT_TRUE(settle([&] { return waiting->done; }));
    EXPECT_EQ(waiting->value, false);

    // Running out of time does not stop the job from being followed, so a second wait starts
    // afresh and stays open past its first check.
    auto second = start(workspace().waitForFaceDetectComplete(image));
    clock.advance(AddonDetailController::kFaceDetectCheckMs);
    EXPECT_FALSE(second->done);
    workspace().detectingJobIds.remove(QStringLiteral("job-3"));
    // The wait notices the removed job at its next check, not at the moment of removal.
    clock.advance(AddonDetailController::kFaceDetectCheckMs);
    ASSERT_TRUE(settle([&] { return second->done; }));
    EXPECT_EQ(second->value, false);
}

// The server preparation and the queues await the wait: a workspace that
// goes meanwhile answers them with what is known instead of ending them.
TEST_F(UploadTest, TheWaitAnswersWhatIsKnownWhenTheWorkspaceGoes)
{
    open(QStringLiteral("swapface"));
    const ImageModelPtr image = picture("face.png");
    image->jobId = QStringLiteral("job-4");
    workspace().detectingJobIds.insert(QStringLiteral("job-4"));
    auto waiting = start(workspace().waitForFaceDetectComplete(image));
    clock.advance(AddonDetailController::kFaceDetectCheckMs);
    EXPECT_FALSE(waiting->done);
    // Turns null when the controller is destroyed, which proves that it is really gone before the
    // wait goes on.
    QPointer<AddonDetailController> gone(&workspace());
    ServiceContainer::instance().remove<AddonDetailController>();
    // Deferred deletions wait for the event loop, so they are delivered here by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(gone.isNull());
    // One more check interval lets the wait find the controller gone. No persons are known by
    // then, so the answer is false.
    clock.advance(AddonDetailController::kFaceDetectCheckMs);
    ASSERT_TRUE(settle([&] { return waiting->done; })) << "answered, long before the two minutes";
    EXPECT_FALSE(waiting->error) << "not ended";
    EXPECT_EQ(waiting->value, false);
}

} // namespace
