// Apply for face swap: the wait for the target's faces on the fake clock,
// the refusals of the row's preparation in their order, the crops and
// their pairing, and the row as the local service takes it.
#include "core/service_container.h"
#include "features/workspace/apply_queue/addon_local_queue_submit_service.h"
#include "localization/locale_settings.h"
#include "tests/swap_face/swap_face_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QSet>

using namespace zarvi;
using namespace zarvi::test;

namespace {

class SwapFacePayload : public SwapFaceTest {
protected:
    // A target on the server (as after its upload) whose detection runs.
    ImageModelPtr detectingTarget()
    {
        // No faces yet: the wait must see an image that is on the server but still lacks its
        // persons.
        const ImageModelPtr target = localTarget(0);
        target->fileId = QStringLiteral("target-file");
        target->imageUrl = QStringLiteral("http://127.0.0.1:1/files/target-file/target.png");
        // Set by hand in place of a real detection. While it is true the wait goes on; lowering it
        // is how the cases say that the work has ended.
        holder().isDetectingTargetFaces = true;
        return target;
    }
    // Counts the requests the local service received for crops, so a test can tell a refusal
    // before the upload from one after it.
    int cropUploads() { return int(service().requestsTo(QStringLiteral("files/upload-crop-data")).size()); }
    // Takes the persons from the local service's own generator, so they have the shape an upload
    // reply would give, and parses them as the program does.
    static QList<Person> personsOf(int count, QSize size)
    {
        QList<Person> persons;
        for (const QJsonValue& person : local_service::UploadSwitches::persons(count, size))
            persons.append(Person::fromJson(person.toObject()));
        return persons;
    }
};

// ---- the wait

struct WaitCase {
    const char* name;
    // Must be a multiple of 250, the step of the test's loop, or the change is never made.
    qint64 changeAt; // ms after the start; -1: nothing changes
    // What happens at changeAt. With -1 the value is ignored, though the table still has to fill
    // it in.
    enum { faces, cropError, endedWithoutFaces, uploadEnded } change;
    // False takes the file id away from the target, as if its upload hadn't finished.
    bool serverReady;
    bool answer;
    // The latest time allowed for the answer. The cases give one step of 250 ms after the change,
    // or after the limit when nothing changes.
    qint64 answeredBy; // ms after the start
};

class TargetWait : public SwapFacePayload, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(TargetWait, AnswersOnTheClock)
{
    const WaitCase& c = GetParam();
    open();
    const ImageModelPtr target = detectingTarget();
    if (!c.serverReady)
        target->fileId.reset();
    const qint64 started = clock.monotonicMs();
    // Starts the wait without running it to its end, since the loop below has to move the clock
    // and change the target in the meantime.
    auto waiting = start(holder().ensureTargetServerReady());
    qint64 doneAt = -1;
    // Goes one second past the limit of the wait, so that a wait that never ends makes the test
    // fail instead of hang.
    for (qint64 t = 0; t <= SwapFaceSettingsController::kTargetWaitMs + 1000; t += 250) {
        if (c.changeAt >= 0 && t == c.changeAt) {
            switch (c.change) {
            case WaitCase::faces:
                // The detection flag stays true on purpose: faces alone are enough to end the wait
                // with true.
                target->persons = personsOf(1, QSize(300, 200));
                break;
            case WaitCase::cropError:
                // The error is written before the flag falls, and no events run between the two,
                // so the wait sees both together.
                target->cropError = QStringLiteral("Failed to crop image");
                holder().isDetectingTargetFaces = false;
                break;
            case WaitCase::endedWithoutFaces:
            // Both cases only lower the flag. They differ in how the target began: one has its
            // file id and no faces, the other has no file id at all, and both must answer false.
            case WaitCase::uploadEnded:
                holder().isDetectingTargetFaces = false;
                break;
            }
        }
        // Events run after the change and before the clock moves. For faces at 30000 the wait may
        // therefore answer at 30000 already, or after the next step at 30250; both are within the
        // bounds checked below.
        QCoreApplication::processEvents();
        if (waiting->done) {
            doneAt = clock.monotonicMs() - started;
            break;
        }
        clock.advance(250);
    }
    ASSERT_TRUE(waiting->done);
    EXPECT_EQ(waiting->value, c.answer);
    EXPECT_LE(doneAt, c.answeredBy);
    if (c.changeAt >= 0) {
        // An answer before the change would mean that the wait ended for some other reason.
        EXPECT_GE(doneAt, c.changeAt);
    }
}

// The first case changes something long after the start and must go on without waiting out the
// limit. The next three must answer false early, and the last one shows that the limit itself ends
// the wait when nothing happens.
INSTANTIATE_TEST_SUITE_P(
    SwapFace, TargetWait,
    ::testing::Values(WaitCase{"FacesAtThirtySecondsGoOnAtOnce", 30000, WaitCase::faces, true, true, 30250},
                      WaitCase{"ACropErrorEndsTheWait", 10000, WaitCase::cropError, true, false, 10250},
                      WaitCase{"DoneWithoutFacesEndsTheWait", 5000, WaitCase::endedWithoutFaces, true, false, 5250},
                      WaitCase{"AFailedUploadEndsTheWait", 2000, WaitCase::uploadEnded, false, false, 2250},
                      WaitCase{"NothingByTwoMinutes", -1, WaitCase::faces, true, false,
                               SwapFaceSettingsController::kTargetWaitMs + 250}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwapFacePayload, TheWaitAnswersFalseAtOnceWhenTheHolderCloses)
{
    open();
    detectingTarget();
    auto waiting = start(holder().ensureTargetServerReady());
    clock.advance(1000);
    // Still waiting after a second, which shows that the later answer comes from the close.
    EXPECT_FALSE(waiting->done);
    closeHolder();
    // One step of the clock is enough. The wait must notice the close at its next look and not run
    // on to its limit.
    clock.advance(250);
    ASSERT_TRUE(settle([&] { return waiting->done; }));
    // The value is optional, so this asks for an answer that is present and false; a wait that
    // ended without an answer wouldn't be equal.
    EXPECT_EQ(waiting->value, false);
}

TEST_F(SwapFacePayload, WithoutATargetTheWaitIsFalse)
{
    open();
    // There is no target to wait for, so the answer has to come without the clock being moved.
    auto waiting = start(holder().ensureTargetServerReady());
    ASSERT_TRUE(settle([&] { return waiting->done; }));
    EXPECT_EQ(waiting->value, false);
}

// ---- the refusals, in order

struct RefusalCase {
    const char* name;
    // Breaks one thing in a state that is otherwise complete. It gets the images and the holder,
    // as the faults lie in different places.
    std::function<void(ImageModelPtr& source, ImageModelPtr& target, SwapFaceSettingsController& holder)> spoil;
    // A function, so the text is looked up when the test runs and not when the table is built.
    std::function<QString()> message;
    bool cropsUploaded; // the crop upload was made (it answers two files)
};

class Refusals : public SwapFacePayload, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, NameTheFirstFaultAndLeaveTheHolderAsItWas)
{
    open();
    // Everything ready: three chosen source faces on two target faces.
    ImageModelPtr source = viewedSource(3);
    ImageModelPtr target = localTarget(2);
    target->fileId = QStringLiteral("target-file");
    target->imageUrl = QStringLiteral("http://127.0.0.1:1/files/target-file/target.png");
    for (const char* id : {"person-1", "person-2", "person-3"})
        holder().toggleSourceFace(id);
    // In the order of choice the target faces are person-2, person-1 and person-2. Two sources
    // share a face, yet three crops are needed, one for each source.
    holder().setTargetForSource("person-1", "person-2");
    holder().setTargetForSource("person-2", "person-1");
    holder().setTargetForSource("person-3", "person-2");
    // Runs last, so that later setup can't repair the fault, and each message can be traced to the
    // one thing that was broken.
    GetParam().spoil(source, target, holder());
    if (GetParam().cropsUploaded)
        switches().replyFileLimit = 2;
    // Read after the spoiling, because a case may empty the selection itself. What is compared is
    // the effect of the refusal, not that of the case.
    const QStringList selectedBefore = holder().selectedSourceFaceIds.values();

    // The list of images is empty; the source comes from the holder, through the viewed image.
    const auto built = drive(holder().buildEnqueueBatchPayload({}));
    ASSERT_TRUE(built->value);
    // The outer value says that the call finished, the inner one that there is a payload. A
    // refusal finishes normally with an empty inner value.
    EXPECT_FALSE(*built->value);
    clock.advance(ZLoaders::kShowDelayMs);
    // Exactly one message: the preparation stops at the first fault and doesn't collect the
    // others.
    ASSERT_EQ(shown.size(), 1) << shownMessages().join(" | ").toStdString();
    EXPECT_EQ(shown[0].title, t().addons().title());
    EXPECT_EQ(shown[0].message, GetParam().message());
    // Faults that can be found locally must be found before any crop is sent.
    EXPECT_EQ(cropUploads() > 0, GetParam().cropsUploaded);
    EXPECT_EQ(holder().selectedSourceFaceIds.values(), selectedBefore);
}

// Replaces the box in the face parts of the person with this id and leaves that person's other
// parts alone. An id that isn't found changes nothing. The numbers aren't checked, so a case can
// give a box of the wrong length.
void setBox(ImageModelPtr& target, const QString& id, QList<double> box)
{
    for (Person& person : target->persons)
        if (person.id == id)
            for (CropPart& part : person.cropParts)
                if (part.type == QLatin1String("face"))
                    part.xyxy = box;
}

// The cases follow the order of the checks, from the source through the target to the faces, the
// crops and the reply. TargetFileGone differs from readiness, which accepts a deleted file:
// cropping has to read the picture, so here the missing file is a refusal.
INSTANTIATE_TEST_SUITE_P(
    SwapFace, Refusals,
    ::testing::Values(
        RefusalCase{"NoSource",
                    [](ImageModelPtr& source, ImageModelPtr&, SwapFaceSettingsController&) {
                        // The holder finds its source through the workspace, so the viewed image
                        // has to be cleared there; resetting the test's own pointer would change
                        // nothing for it.
                        AddonDetailController::existingIn(ServiceContainer::instance())->viewingImage.clear();
                        Q_UNUSED(source);
                    },
                    [] { return zarvi::t().addons().swapNoSourceImage(); }, false},
        RefusalCase{"SourceAddressWithoutFileId",
                    [](ImageModelPtr& source, ImageModelPtr&, SwapFaceSettingsController&) {
                        // Present but empty. The address alone isn't enough, as the row must carry
                        // the file id too.
                        source->fileId = QStringLiteral("");
                    },
                    [] { return zarvi::t().addons().swapSourceImageInvalid(); }, false},
        RefusalCase{
            "NoTargetAddress",
            [](ImageModelPtr&, ImageModelPtr& target, SwapFaceSettingsController&) { target->imageUrl.reset(); },
            [] { return zarvi::t().addons().swapNoTargetImageOrUploading(); }, false},
        RefusalCase{"TargetWithoutFileId",
                    [](ImageModelPtr&, ImageModelPtr& target, SwapFaceSettingsController&) {
                        target->fileId = QStringLiteral("  ");
                    },
                    [] { return zarvi::t().addons().swapTargetImageNoFileId(); }, false},
        RefusalCase{"NoFaceChosen",
                    [](ImageModelPtr&, ImageModelPtr&, SwapFaceSettingsController& holder) {
                        holder.selectedSourceFaceIds.assign({});
                    },
                    [] { return zarvi::t().addons().swapNoSourceFaceSelected(); }, false},
        RefusalCase{
            "TargetFileGone",
            [](ImageModelPtr&, ImageModelPtr& target, SwapFaceSettingsController&) { QFile::remove(target->fullPath); },
            [] { return zarvi::t().addons().swapNoTargetImageFileToCrop(); }, false},
        RefusalCase{"AFaceWithoutItsTarget",
                    [](ImageModelPtr&, ImageModelPtr&, SwapFaceSettingsController& holder) {
                        // An empty target id counts as no target. The face is still chosen, so the
                        // whole row is refused instead of being built without it.
                        holder.setTargetForSource("person-2", "");
                    },
                    [] { return zarvi::t().addons().swapMissingTargetFace(); }, false},
        RefusalCase{"ATargetFaceNotFound",
                    [](ImageModelPtr&, ImageModelPtr&, SwapFaceSettingsController& holder) {
                        // The target has two faces, so person-9 matches none of them. The message
                        // names the target id that was looked for, not the source face.
                        holder.setTargetForSource("person-3", "person-9");
                    },
                    [] { return zarvi::t().addons().swapTargetFaceNotFound({.id = "person-9"}); }, false},
        RefusalCase{"AFiveNumberBox",
                    [](ImageModelPtr&, ImageModelPtr& target, SwapFaceSettingsController&) {
                        // A box needs exactly four numbers; the fifth isn't cut off. The face
                        // person-1 is reached through the second chosen source, person-2, and the
                        // message names the target face.
                        setBox(target, "person-1", {1, 2, 30, 40, 5});
                    },
                    [] { return zarvi::t().addons().swapTargetFaceInvalidBbox({.id = "person-1"}); }, false},
        RefusalCase{"NoFaceBox",
                    [](ImageModelPtr&, ImageModelPtr& target, SwapFaceSettingsController&) {
                        // The index 1 is person-2, the target of the first chosen face. The person
                        // stays in the list, so it is found, and a missing face part gives the
                        // same message as a malformed box.
                        target->persons[1].cropParts.removeIf(
                            [](const CropPart& part) { return part.type == QLatin1String("face"); });
                    },
                    [] { return zarvi::t().addons().swapTargetFaceInvalidBbox({.id = "person-2"}); }, false},
        RefusalCase{"TwoFilesForThreeCrops", [](ImageModelPtr&, ImageModelPtr&, SwapFaceSettingsController&) {},
                    [] { return zarvi::t().addons().swapUploadCropCountMismatch({.uploaded = 2, .total = 3}); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- crops and pairs

class CropPairs : public SwapFacePayload, public ::testing::WithParamInterface<bool> {};

TEST_P(CropPairs, EachEntryCarriesTheCropOfItsOwnTargetFace)
{
    open();
    // With true the service returns the files in reverse, so pairing by position alone would hand
    // the first entry the last crop.
    switches().reverseReplyFiles = GetParam();
    viewedSource(3);
    // Faces of different sizes, so that each crop tells its face.
    const ImageModelPtr target = localTarget(3, QSize(600, 300));
    target->fileId = QStringLiteral("target-file");
    target->imageUrl = QStringLiteral("http://127.0.0.1:1/files/target-file/target.png");
    // setBox wants a pointer it can bind to without const. The copy points to the same image, so
    // the holder's target gets the new boxes.
    ImageModelPtr mutableTarget = target;
    // The box is left, top, right, bottom, so this crop is 50 - 10 = 40 wide and 30 - 10 = 20
    // high. The other two come to 80 × 60 and 120 × 160, so the size of a crop names its face.
    setBox(mutableTarget, "person-1", {10, 10, 50, 30});
    setBox(mutableTarget, "person-2", {210, 20, 290, 80});
    setBox(mutableTarget, "person-3", {400, 40, 520, 200});
    // The order of choice, which the row must keep. It differs from the numbering of the faces, so
    // sorting by id anywhere on the way would show.
    const QList<QPair<QString, QString>> mapping{
        {"person-3", "person-1"}, {"person-1", "person-3"}, {"person-2", "person-2"}};
    for (const auto& [from, to] : mapping) {
        holder().toggleSourceFace(from);
        holder().setTargetForSource(from, to);
    }
    const QHash<QString, QSize> sizes{{"person-1", {40, 20}}, {"person-2", {80, 60}}, {"person-3", {120, 160}}};

    const auto built = drive(holder().prepareRow());
    ASSERT_TRUE(built->value && *built->value);
    const QJsonObject row = (*built->value)->row;
    EXPECT_EQ(row.value("source_image").toObject().value("ids").toArray(),
              (QJsonArray{"person-3", "person-1", "person-2"}));
    const QJsonArray entries = row.value("target_image").toArray();
    ASSERT_EQ(entries.size(), 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const QJsonObject entry = entries.at(k).toObject();
        // The entry at position k belongs to the source id at position k, and its own id is the
        // target face. For k = 0 that is person-1, the target of person-3.
        EXPECT_EQ(entry.value("id").toString(), mapping[k].second);
        const local_service::ServiceState::StoredFile* crop = nullptr;
        // Finds the stored crop by the address in the entry, so the check follows what the row
        // really refers to and not the order of the uploads.
        for (const QString& id : state().fileIds())
            if (state().file(id)->kind == "crop" && state().fileUrl(*state().file(id)) == entry.value("url").toString())
                crop = state().file(id);
        ASSERT_NE(crop, nullptr);
        // For k = 0 the crop must be 40 × 20. A mixed-up pairing would still have valid ids and
        // addresses, but a different size.
        EXPECT_EQ(crop->pixels, sizes.value(mapping[k].second));
    }
}

// Runs the test once for each order of the reply; the expected row is the same for both.
INSTANTIATE_TEST_SUITE_P(SwapFace, CropPairs, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ReplyReversed" : "ReplyInOrder"; });

TEST_F(SwapFacePayload, ThreeSourcesOnOneTargetFaceGiveThreeCrops)
{
    open();
    viewedSource(3);
    const ImageModelPtr target = localTarget(2);
    target->fileId = QStringLiteral("target-file");
    target->imageUrl = QStringLiteral("http://127.0.0.1:1/files/target-file/target.png");
    for (const char* id : {"person-1", "person-2", "person-3"}) {
        holder().toggleSourceFace(id);
        holder().setTargetForSource(id, "person-2");
    }
    const auto built = drive(holder().buildEnqueueBatchPayload({}));
    ASSERT_TRUE(built->value && *built->value);
    const QJsonObject payload = **built->value;
    EXPECT_EQ(payload.value("addonFunction").toString(), QStringLiteral("swapface"));
    const QJsonArray data = payload.value("data").toArray();
    ASSERT_EQ(data.size(), 1);
    const QJsonObject row = data.at(0).toObject();
    // The row is tied to the viewed image by its uuid, even though no image was passed in.
    EXPECT_EQ(row.value("_enqueue_uuid").toString(), workspace().viewingImage.value().value()->uuid);
    const QJsonArray entries = row.value("target_image").toArray();
    ASSERT_EQ(entries.size(), 3);
    // A set drops equal addresses, so a size of 3 proves that no crop was reused for the shared
    // face.
    QSet<QString> urls;
    for (const QJsonValue& entry : entries) {
        EXPECT_EQ(entry.toObject().value("id").toString(), QStringLiteral("person-2"));
        urls.insert(entry.toObject().value("url").toString());
    }
    EXPECT_EQ(urls.size(), 3) << "each entry has its own uploaded crop";
    EXPECT_EQ(cropUploads(), 1) << "one upload for all crops";
}

TEST(SwapFacePairing, ByTheReturnedNameElseByPosition)
{
    // The crops are a, b, c and the files come back as c, A, b. Names are compared without their
    // extension and without regard to case, so "A.PNG" belongs to a. The result follows the order
    // of the crops, not that of the reply.
    QList<CropPartEntity> crops(3);
    crops[0].uuid = "a";
    crops[1].uuid = "b";
    crops[2].uuid = "c";
    UploadResponse named;
    named.success = true;
    named.files = QList<UploadedFile>(3);
    (*named.files)[0].originalName = "c.png";
    (*named.files)[0].url = "url-c";
    (*named.files)[1].originalName = "A.PNG";
    (*named.files)[1].url = "url-a";
    (*named.files)[2].originalName = "b.png";
    (*named.files)[2].url = "url-b";
    EXPECT_EQ(SwapFaceSettingsController::pairCropUrls(crops, named),
              (QList<std::optional<QString>>{"url-a", "url-b", "url-c"}));
    // The same files in the same order, with the names taken away. Position is all that is left,
    // so a gets url-c, the first address in the reply.
    UploadResponse nameless = named;
    for (UploadedFile& file : *nameless.files)
        file.originalName.reset();
    EXPECT_EQ(SwapFaceSettingsController::pairCropUrls(crops, nameless),
              (QList<std::optional<QString>>{"url-c", "url-a", "url-b"}));
}

// ---- end to end

TEST_F(SwapFacePayload, TheServiceTakesTheRowInChoiceOrderAndARowRewrittenAfterAReUpload)
{
    open(nullptr, true);
    // The number of faces applies to the uploads that follow, so it is set before the source goes
    // up and changed before the target is picked.
    switches().faces = 3;
    const ImageModelPtr source = addImage(writePicture("source.png", QSize(480, 240)));
    workspace().viewingImage.set(source);
    // Waits for the end of the preparation as well as for the faces, so no source work is still
    // running when the target is picked.
    ASSERT_TRUE(drive([&] { return source->persons.size() == 3 && !prep().isPreppingForImage(source->uuid); }));
    switches().faces = 2;
    pickTarget(writePicture("target.png", QSize(400, 200)));
    ASSERT_TRUE(drive([&] { return !holder().isDetectingTargetFaces.value(); }));
    const ImageModelPtr target = holder().targetImage.value().value();
    ASSERT_EQ(target->persons.size(), 2);

    // person-3 is chosen before person-1, so the ids in the final row show whether the order of
    // choice lasted all the way to the service.
    holder().toggleSourceFace("person-3");
    holder().toggleSourceFace("person-1");
    holder().setTargetForSource("person-3", "person-2");
    holder().setTargetForSource("person-1", "person-1");
    ASSERT_TRUE(holder().canApply());
    const auto ready = drive(holder().ensureTargetServerReady());
    ASSERT_TRUE(ready->value && *ready->value);
    const auto built = drive(holder().buildEnqueueBatchPayload({source}));
    ASSERT_TRUE(built->value && *built->value);
    const QJsonObject payload = **built->value;

    // Turns the stored payload back into rows with the help of the source image. The same payload
    // is used again after the re-upload below.
    const std::optional<QList<QJsonObject>> rows =
        AddonLocalQueueSubmitService::_queueDataFromStoredPayload({source}, payload);
    ASSERT_TRUE(rows && rows->size() == 1);
    const QJsonObject row = rows->first();
    EXPECT_EQ(row.value("source_image").toObject().value("ids").toArray(), (QJsonArray{"person-3", "person-1"}));
    const auto accepted = run(addons->swapFace(*rows));
    ASSERT_TRUE(accepted->value) << accepted->serviceError().toStdString();
    EXPECT_TRUE(accepted->value->success);

    // A misnamed key is refused, naming it.
    QJsonObject wrong = row;
    // take removes the proper key and hands its value to the misspelled one, so the content is
    // unchanged and the name is the only fault.
    wrong.insert("target_images", wrong.take("target_image"));
    const auto refused = run(addons->swapFace({wrong}));
    // A refusal can arrive as a failed call, as an error in the reply or as the reply's message.
    // The first one found is used, as the test cares about the text and not about its way.
    const QString refusal = refused->error                            ? refused->serviceError()
                            : refused->value && refused->value->error ? refused->value->error->message
                            : refused->value                          ? refused->value->message.value_or(QString())
                                                                      : QString();
    EXPECT_TRUE(refusal.contains("target_images")) << refusal.toStdString();
    EXPECT_FALSE(refused->value && refused->value->success);

    // After a re-upload of the source the stored row carries the new file id.
    const QString firstFileId = source->fileId.value_or(QString());
    // Back to 3, since the switch stood at 2 for the target and the row names person-3 of the
    // source.
    switches().faces = 3;
    // Forgets the server's copy, so that the next preparation has to upload the image again.
    source->clearServerUploadCache();
    const auto reuploaded = drive(workspace().prepSingleImageUpload(source));
    ASSERT_TRUE(reuploaded->value && *reuploaded->value);
    // Without a new id the check below would pass even if the row still held the old one.
    ASSERT_NE(source->fileId.value_or(QString()), firstFileId);
    // The payload wasn't built again, so the new file id can come only from the source image as it
    // is now.
    const std::optional<QList<QJsonObject>> again =
        AddonLocalQueueSubmitService::_queueDataFromStoredPayload({source}, payload);
    ASSERT_TRUE(again && again->size() == 1);
    EXPECT_EQ(again->first().value("source_image").toObject().value("file_id").toString(), *source->fileId);
    const auto acceptedAgain = run(addons->swapFace(*again));
    ASSERT_TRUE(acceptedAgain->value) << acceptedAgain->serviceError().toStdString();
    EXPECT_TRUE(acceptedAgain->value->success);
}

} // namespace
