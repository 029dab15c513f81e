// Server preparation: one upload per image for every caller, the address
// probe of a cached upload and what each answer leads to, and the
// background queue of the face add-ons with its two workers.
#include "bindings/workspace_seams.h"
#include "core/service_container.h"
#include "tests/support/task_outcome.h"
#include "tests/support/wait.h"
#include "tests/workspace_import/import_support.h"

#include <QUrl>

using namespace zarvi;
using namespace zarvi::test;
using Channels = local_service::UploadSwitches::FaceChannels;

namespace {

// Opens no workspace in its set-up: each test chooses the add-on itself, since face add-ons also
// prepare images in the background.
class ServerPrepTest : public WorkspaceImportTest {
protected:
    // Placed in the workspace without an import, so the test itself starts the preparation it
    // wants to watch.
    ImageModelPtr picture(const QString& name) { return addImage(writePicture(name, QSize(160, 120))); }
    // Looks for a piece of text in any line logged so far. The log is not emptied between steps,
    // so a match may stem from an earlier one.
    bool logged(const QString& fragment) const
    {
        return std::any_of(prepLog.cbegin(), prepLog.cend(),
                           [&](const QString& line) { return line.contains(fragment); });
    }
    // The path of the uploaded file's address on the local service.
    static QString filePath(const ImageModelPtr& image) { return QUrl(*image->imageUrl).path().mid(1); }
    // Also true for an empty list, so callers check the number of images on their own.
    bool allHavePersons(const QList<ImageModelPtr>& images)
    {
        return std::all_of(images.cbegin(), images.cend(),
                           [](const ImageModelPtr& i) { return !i->persons.isEmpty(); });
    }
};

// What the service does when the address of an uploaded file is asked for again, from a normal
// reply to refusals and errors.
enum class ProbeAnswer {
    Served,
    Plain200,
    Empty200,
    Empty206,
    Forbidden,
    Gone404,
    Gone410,
    RangesRefused,
    ServerError
};

// ready is the result of the second preparation, and uploadsAgain tells whether it had to send the
// file once more. Both are true where the old upload is gone but a new one puts things right.
struct ProbeCase {
    ProbeAnswer answer;
    bool ready;
    bool uploadsAgain;
};

class UrlProbe : public ServerPrepTest, public ::testing::WithParamInterface<ProbeCase> {};

// The first preparation uploads the picture; the address is then made to answer in a chosen way
// and the second preparation probes it. A reply with content keeps the upload. An empty body, 403,
// 404 or 410 counts as gone and leads to a new upload. A 500 says nothing about the file, so the
// ids stay and the preparation fails.
TEST_P(UrlProbe, DecidesWhetherTheCachedUploadIsKept)
{
    openWorkspace(QStringLiteral("upscale"));
    const ImageModelPtr image = picture("a.png");
    const auto first = drive(prep().ensureServerReady(image));
    ASSERT_TRUE(first->value && *first->value);
    const QString fileId = *image->fileId;
    const QString path = filePath(image);
    switch (GetParam().answer) {
    case ProbeAnswer::Served:
        break;
    case ProbeAnswer::Plain200:
        service().scriptRaw(path, 200, QByteArray(3000, 'x'), "image/png");
        break;
    case ProbeAnswer::Empty200:
        service().scriptRaw(path, 200, QByteArray(), "image/png");
        break;
    case ProbeAnswer::Empty206:
        service().scriptRaw(path, 206, QByteArray(), "image/png");
        break;
    case ProbeAnswer::Forbidden:
        service().failNext(path, 403, 403, "Forbidden", {}, -1);
        break;
    case ProbeAnswer::Gone404:
        state().removeFile(fileId);
        break;
    case ProbeAnswer::Gone410:
        service().failNext(path, 410, 410, "Gone", {}, -1);
        break;
    case ProbeAnswer::RangesRefused:
        switches().refuseRanges = true;
        break;
    case ProbeAnswer::ServerError:
        service().failNext(path, 500, 500, "Broken", {}, -1);
        break;
    }
    // From here on the log holds only the second preparation's requests, which the upload and
    // probe counts below rely on.
    service().clearRequestLog();

    const auto second = drive(prep().ensureServerReady(image));
    ASSERT_TRUE(second->value);
    EXPECT_EQ(*second->value, GetParam().ready);
    EXPECT_EQ(uploadRequests(), GetParam().uploadsAgain ? 1 : 0);
    // The path was taken before the second preparation, so these are requests to the old address
    // even when a new upload has replaced it.
    const QList<local_service::LoggedRequest> probes = service().requestsTo(path);
    ASSERT_GE(probes.size(), 1);
    // Both ends of an HTTP range are included, so the probe asks for 1025 bytes instead of the
    // whole picture.
    EXPECT_EQ(probes[0].header("Range"), QByteArray("bytes=0-1024"));
    // A server that refuses ranges is asked a second time without one, and that reply decides.
    if (GetParam().answer == ProbeAnswer::RangesRefused) {
        ASSERT_EQ(probes.size(), 2);
        EXPECT_FALSE(probes[1].hasHeader("Range"));
    }
    if (GetParam().uploadsAgain) {
        EXPECT_NE(image->fileId, fileId);
        EXPECT_TRUE(logged("URL not found → invalidate + re-upload"));
    } else {
        EXPECT_EQ(image->fileId, fileId);
    }
    if (!GetParam().ready) {
        EXPECT_EQ(image->prepError, AddonServerPrepController::probeUnknownText());
    }
    EXPECT_FALSE(prep().probeWentUnanswered(image->uuid)) << "every case is a reply of the server";
    EXPECT_EQ(prep().inflightProbeCount(), 0);
    EXPECT_EQ(prep().inflightPrepCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    ServerPrep, UrlProbe,
    ::testing::Values(ProbeCase{ProbeAnswer::Served, true, false}, ProbeCase{ProbeAnswer::Plain200, true, false},
                      ProbeCase{ProbeAnswer::Empty200, true, true}, ProbeCase{ProbeAnswer::Empty206, true, true},
                      ProbeCase{ProbeAnswer::Forbidden, true, true}, ProbeCase{ProbeAnswer::Gone404, true, true},
                      ProbeCase{ProbeAnswer::Gone410, true, true}, ProbeCase{ProbeAnswer::RangesRefused, true, false},
                      ProbeCase{ProbeAnswer::ServerError, false, false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Silence is treated like a server error and not like a missing file: the ids stay, nothing is
// uploaded, and the image is marked as having had no answer. The calls are begun with start
// because drive would not move the clock while a request is stalled.
TEST_F(ServerPrepTest, AStalledProbeTimesOutUnknownAndKeepsTheIds)
{
    openWorkspace(QStringLiteral("upscale"));
    const ImageModelPtr image = picture("a.png");
    const auto first = drive(prep().ensureServerReady(image));
    ASSERT_TRUE(first->value && *first->value);
    const std::optional<QString> fileId = image->fileId;
    const std::optional<QString> url = image->imageUrl;
    service().setStalled(filePath(image));
    service().clearRequestLog();

    // Two callers share the one probe.
    auto one = start(prep().ensureServerReady(image));
    auto two = start(prep().ensureServerReady(image));
    // The request must have reached the service before time moves, so that the probe's time-out is
    // already running when the clock is advanced.
    ASSERT_TRUE(settle([&] { return service().stalledCount() == 1; }));
    EXPECT_EQ(prep().inflightProbeCount(), 1);
    EXPECT_TRUE(logged("chờ inflight probe | fileId=" + *fileId));
    clock.advance(FileRepository::kProbeReceiveTimeoutMs);
    ASSERT_TRUE(settle([&] { return one->done && two->done; }));
    EXPECT_EQ(one->value, false);
    EXPECT_EQ(two->value, false);
    EXPECT_EQ(image->fileId, fileId);
    EXPECT_EQ(image->imageUrl, url);
    EXPECT_EQ(image->prepError, AddonServerPrepController::probeUnknownText());
    EXPECT_TRUE(prep().probeWentUnanswered(image->uuid));
    EXPECT_EQ(uploadRequests(), 0);
    EXPECT_EQ(service().requestsTo(filePath(image)).size(), 1);
    // Lets go of the request that the service is still holding, after the client has given up on
    // it.
    service().releaseStalled();
}

// With an id but no address there is nothing to probe, so the stale id is replaced by a new upload
// straight away.
TEST_F(ServerPrepTest, AFileIdWithoutAnAddressIsUploadedWithoutAProbe)
{
    openWorkspace(QStringLiteral("upscale"));
    const ImageModelPtr image = picture("a.png");
    image->fileId = QStringLiteral("old-id");
    const auto outcome = drive(prep().ensureServerReady(image));
    ASSERT_TRUE(outcome->value && *outcome->value);
    EXPECT_NE(image->fileId, QStringLiteral("old-id"));
    EXPECT_EQ(uploadRequests(), 1);
    EXPECT_FALSE(logged("probe result="));
}

// The first caller needs only the upload, the second also the faces. The second joins the upload
// under way and then waits for the faces alone, so the first can finish earlier. With the results
// held back, the difference between the two can be seen.
TEST_F(ServerPrepTest, ConcurrentCallersShareOneUploadEachWithItsOwnFaceWait)
{
    openWorkspace(QStringLiteral("swapface"));
    switches().holdFaceResults = true;
    switches().faceChannels = Channels::PollOnly;
    const ImageModelPtr image = picture("face.png");
    auto plain = start(prep().ensureServerReady(image, false));
    auto withFaces = start(prep().ensureServerReady(image, true));
    EXPECT_TRUE(logged("chờ inflight upload | uuid=" + image->uuid));
    EXPECT_TRUE(prep().isPreppingForImage(image->uuid));
    ASSERT_TRUE(drive([&] { return plain->done; }));
    EXPECT_EQ(plain->value, true);
    EXPECT_FALSE(withFaces->done) << "the second caller waits for the faces";
    // The shared preparation is over although the second caller still waits: its face wait is not
    // counted as preparing the image.
    EXPECT_FALSE(prep().isPreppingForImage(image->uuid));

    switches().releaseFaceJobs();
    ASSERT_TRUE(drive([&] { return withFaces->done; }));
    EXPECT_EQ(withFaces->value, true);
    EXPECT_EQ(image->persons.size(), 1);
    EXPECT_EQ(uploadRequests(), 1);
}

// The same two callers in the opposite order. The shared preparation now belongs to a caller that
// wants faces, so the plain one joins all of it, face wait included.
TEST_F(ServerPrepTest, ASecondCallerWaitsForTheFirstCallersWholePreparation)
{
    openWorkspace(QStringLiteral("swapface"));
    switches().holdFaceResults = true;
    switches().faceChannels = Channels::PollOnly;
    const ImageModelPtr image = picture("face.png");
    auto withFaces = start(prep().ensureServerReady(image, true));
    auto plain = start(prep().ensureServerReady(image, false));
    // A file id shows that the upload is over, so from here on only the wait for faces can hold
    // the callers.
    ASSERT_TRUE(drive([&] { return !image->fileId.value_or(QString()).isEmpty(); }));
    // The first caller's face wait is part of the shared preparation.
    for (int i = 0; i < 8; ++i)
        clock.advance(AddonDetailController::kFaceDetectCheckMs);
    // Eight face checks have gone by without a result, and the plain caller still has not been let
    // go early.
    EXPECT_FALSE(plain->done);
    switches().releaseFaceJobs();
    ASSERT_TRUE(drive([&] { return plain->done && withFaces->done; }));
    EXPECT_EQ(plain->value, true);
    EXPECT_EQ(withFaces->value, true);
    EXPECT_EQ(uploadRequests(), 1);
}

// The upload succeeds but cropping the face does not, and the error stays on the image. A second
// call finds it after the probe and fails without uploading again or waiting for faces that will
// not come.
TEST_F(ServerPrepTest, AReadyImageWithACropErrorFailsRightAfterTheProbe)
{
    openWorkspace(QStringLiteral("swapface"));
    switches().cropError = QStringLiteral("zz_no_face");
    const ImageModelPtr image = picture("face.png");
    const auto first = drive(prep().ensureServerReady(image, true));
    ASSERT_TRUE(first->value);
    EXPECT_FALSE(*first->value);
    ASSERT_FALSE(image->cropError.isEmpty());
    // drive moves the fake clock when a call waits for a timer, so an unchanged time shows that
    // the second call did not wait for one.
    const qint64 before = clock.monotonicMs();
    const auto second = drive(prep().ensureServerReady(image, true));
    EXPECT_EQ(second->value, false);
    EXPECT_EQ(clock.monotonicMs(), before) << "no wait";
    EXPECT_EQ(uploadRequests(), 1);
}

// The image leaves the workspace while its upload is held at the service. The preparation looks
// again once the answer is in, and fails because the image is no longer there, although the reply
// reports success.
TEST_F(ServerPrepTest, AnImageDeletedDuringItsUploadFails)
{
    openWorkspace(QStringLiteral("upscale"));
    const ImageModelPtr image = picture("a.png");
    service().setStalled(uploadPath());
    auto outcome = start(prep().ensureServerReady(image));
    ASSERT_TRUE(settle([&] { return service().stalledCount() == 1; }));
    workspace().deleteImages({image});
    // Stalling is switched off before the held request is answered, so that later requests to the
    // route are not held too.
    service().setStalled(uploadPath(), false);
    service().releaseStalledWith(200, QJsonObject{{"success", true}, {"files", QJsonArray{}}});
    ASSERT_TRUE(settle([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value, false);
    EXPECT_TRUE(logged("FAIL _runPrep | rời workspace sau upload | uuid=" + image->uuid));
    EXPECT_FALSE(prep().isPreppingForImage(image->uuid));
}

// A preparation that closes while its upload or its address probe is on
// its way ends with it: the late answer is not acted on.
enum class StalledStep { Upload, Probe };

// Runs the same closing sequence once with the upload held and once with the address probe held.
class ClosedMidway : public ServerPrepTest, public ::testing::WithParamInterface<StalledStep> {};

TEST_P(ClosedMidway, EndsThePreparationAndIgnoresTheLateAnswer)
{
    openWorkspace(QStringLiteral("upscale"));
    const ImageModelPtr image = picture("a.png");
    QString stalled = uploadPath();
    // A probe takes place only for an image with an uploaded address, so this case needs one
    // complete preparation first.
    if (GetParam() == StalledStep::Probe) {
        const auto first = drive(prep().ensureServerReady(image));
        ASSERT_TRUE(first->value && *first->value);
        stalled = filePath(image);
    }
    service().setStalled(stalled);
    auto outcome = start(prep().ensureServerReady(image));
    ASSERT_TRUE(settle([&] { return service().stalledCount() == 1; }));
    prep().close();
    // The log length at the moment of closing is the mark: a line added later would mean that the
    // late answer was still acted on.
    const qsizetype linesAtClose = prepLog.size();
    ASSERT_TRUE(settle([&] { return outcome->done; })) << "ends with the preparation, before any time-out";
    // The waiting caller gets a CancelledError and not false, so a closed preparation can be told
    // from a failed one.
    EXPECT_TRUE(outcome->errorAs<CancelledError>().has_value());

    service().setStalled(stalled, false);
    if (GetParam() == StalledStep::Upload)
        service().releaseStalledWith(200, QJsonObject{{"success", true}, {"files", QJsonArray{}}});
    else
        service().releaseStalled();
    // The late answer has to have arrived at the client before its lack of effect can be checked.
    ASSERT_TRUE(drive([&] { return client->requestsInFlight() == 0; }));
    EXPECT_EQ(prepLog.size(), linesAtClose) << prepLog.mid(linesAtClose).join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(image->prepError.has_value());
    EXPECT_FALSE(prep().isPreppingForImage(image->uuid));
}

INSTANTIATE_TEST_SUITE_P(ServerPrep, ClosedMidway, ::testing::Values(StalledStep::Upload, StalledStep::Probe),
                         [](const auto& info) { return info.param == StalledStep::Upload ? "Upload" : "Probe"; });

// Only face add-ons prepare imported images ahead of use; "upscale" must leave the queue and the
// workers alone.
TEST_F(ServerPrepTest, ANonFaceImportQueuesNothing)
{
    openWorkspace(QStringLiteral("upscale"));
    importPictures(3);
    EXPECT_TRUE(prep().backgroundQueue.isEmpty());
    EXPECT_EQ(prep().activeBackgroundWorkers(), 0);
    // Waits for the thumbnails and any request to end first, since an unwanted upload could
    // otherwise still be on its way when the log is read.
    ASSERT_TRUE(settle([&] { return workspace().stripThumbRunning == 0 && client->requestsInFlight() == 0; }));
    EXPECT_EQ(uploadRequests(), 0);
}

// Held face results keep each worker occupied with its image, so the division of work stands still
// long enough to be looked at. Of five images the first is viewed and prepared on its own, two are
// with the workers and two remain queued.
TEST_F(ServerPrepTest, TwoWorkersAtMostAndTheViewedImageFirst)
{
    openWorkspace(QStringLiteral("swapface"));
    switches().holdFaceResults = true;
    switches().faceChannels = Channels::PollOnly;
    int most = 0;
    int least = 0;
    // This replaces the sink set by openWorkspace, so it has to fill prepLog itself. Each log line
    // also serves as a moment to sample the number of workers.
    prep().setLogSink([&](const QString& line) {
        prepLog.append(line);
        most = std::max(most, prep().activeBackgroundWorkers());
        least = std::min(least, prep().activeBackgroundWorkers());
    });
    const QList<ImageModelPtr> images = importPictures(5);
    ASSERT_EQ(images.size(), 5);
    // The first image is viewed at once (outside the workers), two workers
    // take the next ones.
    ASSERT_TRUE(drive([&] { return uploadRequests() == 3 && client->requestsInFlight() == 0; }));
    // Three requests at once: they may reach the service in any order.
    QStringList first = uploadedUuids();
    first.sort();
    QStringList expected{images[0]->uuid, images[1]->uuid, images[2]->uuid};
    expected.sort();
    EXPECT_EQ(first, expected);
    EXPECT_EQ(prep().activeBackgroundWorkers(), 2);
    ASSERT_EQ(prep().backgroundQueue.size(), 2);

    // Tapping the last image moves it to the front of the queue. It is also uploaded while both
    // workers are still occupied, just as the first viewed image was.
    workspace().onImageTap(images[4], true);
    EXPECT_EQ(prep().backgroundQueue.first(), images[4]);
    EXPECT_TRUE(logged("Ưu tiên ảnh đang xem lên đầu queue | uuid=" + images[4]->uuid));
    ASSERT_TRUE(drive([&] { return uploadRequests() == 4 && client->requestsInFlight() == 0; }));
    EXPECT_EQ(uploadedUuids().last(), images[4]->uuid);

    // Later jobs answer at once.
    switches().holdFaceResults = false;
    // The jobs held so far are let go after the switch is off, so that jobs started as a result
    // are not held again.
    switches().releaseFaceJobs();
    ASSERT_TRUE(drive([&] { return allHavePersons(images) && prep().activeBackgroundWorkers() == 0; }));
    // The first three uploads came in no fixed order. After them the viewed image precedes
    // images[3], although it was imported later.
    EXPECT_EQ(uploadedUuids().mid(3), (QStringList{images[4]->uuid, images[3]->uuid}));
    EXPECT_LE(most, 2);
    // least starts at 0, so it drops below that only if the worker count ever went negative.
    EXPECT_GE(least, 0);
    EXPECT_TRUE(prep().preparingUuids.isEmpty());

    // Viewing an image that is ready and has faces starts nothing.
    workspace().onImageTap(images[1], true);
    ASSERT_TRUE(drive([&] { return client->requestsInFlight() == 0; }));
    // Five uploads for five images: the viewed image was also in the queue and was still sent only
    // once.
    EXPECT_EQ(uploadRequests(), 5);
}

// Switching add-ons sets the worker count to 0 while old preparations are still waiting for faces.
// When these end later they must not lower the count of the new workers, which would allow a third
// one or push the count below 0.
TEST_F(ServerPrepTest, TheWorkerCountStaysWithinItsBoundsAcrossAnAddOnSwitch)
{
    openWorkspace(QStringLiteral("swapface"));
    switches().holdFaceResults = true;
    switches().faceChannels = Channels::PollOnly;
    QList<int> counts;
    prep().setLogSink([&](const QString& line) {
        prepLog.append(line);
        counts.append(prep().activeBackgroundWorkers());
    });
    const QList<ImageModelPtr> before = importPictures(4);
    ASSERT_TRUE(drive([&] { return uploadRequests() == 3 && client->requestsInFlight() == 0; }));
    ASSERT_EQ(prep().activeBackgroundWorkers(), 2);
    // Taken before the switch, so that exactly the old jobs can be released later while the new
    // ones stay held.
    const QStringList oldJobs = switches().jobIds();

    prep().cancelAllForAddonSwitch();
    EXPECT_EQ(prep().activeBackgroundWorkers(), 0);
    EXPECT_TRUE(prep().backgroundQueue.isEmpty());
    EXPECT_TRUE(prep().preparingUuids.isEmpty());
    workspace().currentAddonKey.set(QStringLiteral("face-retouch"));
    // importPictures would write p0.png and so on again, so the second import gets names of its
    // own.
    QStringList paths{writePicture("n0.png", QSize(160, 120)), writePicture("n1.png", QSize(160, 120)),
                      writePicture("n2.png", QSize(160, 120))};
    // An image is already viewed, so none of the new three is prepared outside the workers. Two
    // are uploaded, 3 + 2 = 5 in total, and the third stays in the queue.
    const QList<ImageModelPtr> after = workspace()._processFilePaths(paths);
    ASSERT_TRUE(drive([&] { return uploadRequests() == 5 && client->requestsInFlight() == 0; }));
    EXPECT_EQ(prep().activeBackgroundWorkers(), 2);

    // The preparations from before the switch end: they were let go.
    for (const QString& jobId : oldJobs)
        switches().releaseFaceJob(jobId);
    // Only the first three were uploaded before the switch. The fourth was still queued when the
    // queue was emptied, so it gets no persons.
    ASSERT_TRUE(drive([&] { return allHavePersons(before.mid(0, 3)); }));
    // Their face waits see the persons at their next check and end.
    for (int i = 0; i < 2; ++i) {
        clock.advance(AddonDetailController::kFaceDetectCheckMs);
        ASSERT_TRUE(settle([&] { return client->requestsInFlight() == 0; }));
    }
    // Still two: the old preparations have ended without taking a place away from the new workers.
    EXPECT_EQ(prep().activeBackgroundWorkers(), 2);
    EXPECT_EQ(uploadRequests(), 5) << "no third worker started";

    switches().holdFaceResults = false;
    switches().releaseFaceJobs();
    ASSERT_TRUE(drive([&] { return allHavePersons(after) && prep().activeBackgroundWorkers() == 0; }));
    // Checks every sample taken at a log line, so a count that left the range for a moment and
    // came back is also found.
    for (int count : counts) {
        EXPECT_GE(count, 0);
        EXPECT_LE(count, 2);
    }
}

// The error's own key and text, then the fallback ones passed beside it. The last field tells
// whether together they mean that the uploaded file is gone.
struct StaleCase {
    std::optional<QString> key;
    std::optional<QString> message;
    std::optional<QString> fallbackKey;
    std::optional<QString> fallbackMessage;
    bool stale;
};

class StaleUpload : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleUpload, IsToldByTheKeyOrTheText)
{
    const StaleCase& c = GetParam();
    std::optional<MqError> error;
    // An error object is built only when the case has a key or a text, so the fallback cases are
    // judged without any error at all.
    if (c.key || c.message) {
        error.emplace();
        error->i18nKey = c.key;
        error->message = c.message.value_or(QString());
    }
    EXPECT_EQ(AddonServerPrepController::isStaleUploadProcessError(error, c.fallbackKey, c.fallbackMessage), c.stale);
}

// Keys match regardless of case and of spaces around them, while one extra letter, as in
// "file_not_foundx", is enough to fail. Texts are searched for a phrase, in English or Vietnamese,
// and a case with nothing set is not stale.
INSTANTIATE_TEST_SUITE_P(
    ServerPrep, StaleUpload,
    ::testing::Values(StaleCase{"error.export.file_not_found", std::nullopt, std::nullopt, std::nullopt, true},
                      StaleCase{" Error.General.File_Not_Found ", std::nullopt, std::nullopt, std::nullopt, true},
                      StaleCase{std::nullopt, "The IMAGE NOT FOUND on storage", std::nullopt, std::nullopt, true},
                      StaleCase{std::nullopt, std::nullopt, std::nullopt, "Không tìm thấy tệp này", true},
                      StaleCase{std::nullopt, std::nullopt, "error.x.file_not_found", std::nullopt, true},
                      StaleCase{"error.general.file_not_foundx", "busy", std::nullopt, std::nullopt, false},
                      StaleCase{std::nullopt, std::nullopt, std::nullopt, std::nullopt, false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

} // namespace

namespace {

// Installing only registers the preparation; looking up the interface creates it. The lookup by
// interface and the lookup by class must then give one and the same object.
TEST(ServerPrepRegistration, TheWorkspaceRouteRegistersItLazilyAsTheWorkspacesServerPrep)
{
    ServiceContainer& container = ServiceContainer::instance();
    container.clear();
    WorkspaceSeams::install();
    EXPECT_FALSE(container.hasInstance<AddonServerPrepController>()) << "created at first use";
    auto* prep = container.findOrNull<WorkspaceServerPrep>();
    ASSERT_NE(prep, nullptr);
    // The cast turns the controller into its interface first, so that two pointers of the same
    // type are compared.
    EXPECT_EQ(prep, static_cast<WorkspaceServerPrep*>(&AddonServerPrepController::instance(container)));
    // Re-created after a disposal.
    container.remove<AddonServerPrepController>();
    // Installing again after the removal must bring the registration back, so that entering the
    // workspace a second time finds a preparation.
    WorkspaceSeams::install();
    EXPECT_NE(container.findOrNull<WorkspaceServerPrep>(), nullptr);
    // The container is shared by the whole program, so it is left empty for the tests that follow.
    container.clear();
}

// A preparation in a container of its own must neither register itself in the program's container
// nor look for a workspace there.
TEST(ServerPrepRegistration, ItLivesInTheContainerItIsRegisteredIn)
{
    ServiceContainer::instance().clear();
    ServiceContainer own;
    AddonServerPrepController::ensureRegistered(own);
    AddonServerPrepController& prep = AddonServerPrepController::instance(own);
    EXPECT_EQ(own.findOrNull<WorkspaceServerPrep>(), static_cast<WorkspaceServerPrep*>(&prep));
    EXPECT_FALSE(ServiceContainer::instance().isRegistered<AddonServerPrepController>());
    // The workspace is looked for in its container: none there, none found,
    // and the one of the program's container is not taken instead.
    ServiceContainer::instance().put(new AddonDetailController(ServiceContainer::instance()), true);
    const ImageModelPtr image = ImageModel::create(QStringLiteral("6f1c2a4e-0000-4000-8000-00000000000a"));
    // The image is put into the other container's workspace on purpose: a lookup in the wrong
    // container would find it and the call would not be refused.
    ServiceContainer::instance().find<AddonDetailController>().workspaceImages.append(image);
    EXPECT_FALSE(prep.isPreppingForImage(image->uuid));
    QStringList lines;
    prep.setLogSink([&lines](const QString& line) { lines.append(line); });
    auto outcome = launchInto<TaskOutcome<bool>>(prep.ensureServerReady(image));
    // No event loop runs here, so being done already means that the call ended without waiting for
    // anything.
    ASSERT_TRUE(outcome->done) << "refused at once";
    EXPECT_EQ(outcome->value, false);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral("FAIL ensureServerReady"))) << lines.at(0).toStdString();
    // The sink refers to lines, which is destroyed before own at the end of the scope, so the
    // container is emptied while lines still exists.
    own.clear();
    ServiceContainer::instance().clear();
}

} // namespace
