// Apply with the real face and portrait holders: the rows stored at Apply go
// to the local photo service, which checks them strictly; each slug starts
// a process and a row with a wrong key is refused naming it.
#include "bindings/portrait_tool_seams.h"
#include "core/service_container.h"
#include "features/workspace/apply_queue/addon_apply_payload_factory.h"
#include "features/workspace/apply_queue/addon_local_queue_submit_service.h"
#include "features/workspace/settings/portrait/body_shape_settings_controller.h"
#include "features/workspace/settings/portrait/enhance_face_settings_controller.h"
#include "features/workspace/settings/portrait/face_retouch_settings_controller.h"
#include "features/workspace/settings/portrait/id_photo_settings_controller.h"
#include "features/workspace/settings/portrait/portrait_settings_controller.h"
#include "features/workspace/settings/portrait/prompt_edit_settings_controller.h"
#include "features/workspace/settings/portrait/restore_colorize_settings_controller.h"
#include "features/workspace/settings/portrait/skin_retouch_settings_controller.h"
#include "features/workspace/settings/portrait/upscale_settings_controller.h"
#include "tests/addon_tracking/tracker_support.h"
#include "tools/local_service/upload_switches.h"
#include "utils/storage/key_value_store.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace zarvi::test {
namespace {

using Kind = AddonSettingsHolderKind;
using local_service::ServiceState;

// Takes a row along the whole path: a holder is set up, the factory freezes its rows, submit()
// sends them through the real submit service, and lastRowSent() reads what the local service
// received. The state(), service(), workspace, tracker and addons used here come from the tracker
// fixture.
class PortraitApply : public TrackerTest {
protected:
    void SetUp() override
    {
        TrackerTest::SetUp();
        // A skip raised in the base SetUp ends only that function, so without this check the lines
        // below would go on with a fixture that was not set up.
        if (IsSkipped())
            return;
        startTracker();
        // Set far above the handful of processes a test starts, so that a loop over many slugs
        // does not run into the limit.
        state().concurrentLimit = 1000;
        // The holders' store is the program's, as the program registers it.
        ServiceContainer::instance().lazyPutShared<KeyValueStore>([] { return &KeyValueStore::instance(); });
        // The tests fetch the controllers from this same container through holder(), so the seams
        // have to be installed before a test body runs.
        PortraitToolSeams::install(ServiceContainer::instance());
    }
    void TearDown() override
    {
        // The registry is emptied before the base fixture is taken down, so no entry is left that
        // leads to a holder from this test.
        AddonSettingsHolders::clear();
        TrackerTest::TearDown();
    }
    // Makes an image the service already knows: the file id and the address both come from one
    // uploaded file, so whichever of them a row carries, it points to the same record.
    ImageModelPtr readyImage(const QString& uuid)
    {
        ImageModelPtr image = addImage(uuid);
        const QString fileId = uploadedFileId();
        image->fileId = fileId;
        image->imageUrl = state().fileUrl(*state().file(fileId));
        return image;
    }
    AddonLocalQueueSubmitSliceOutcome submit(const QString& slug, const ImageModelPtr& image,
                                             const QJsonObject& payload)
    {
        // Each submission gets a newly built service. It sits in a member because the coroutine
        // started below works on it until run() returns.
        submitter.emplace(
            ServiceContainer::instance(),
            AddonLocalQueueSubmitService::Options{addons.get(), [this] { return tracker; }, [](const QString&) {}});
        // Runs the coroutine to its end; the slice is always this one image with the payload as
        // the caller left it.
        const auto outcome = run(submitter->submitSlice(slug, {image}, payload));
        EXPECT_TRUE(outcome->value) << slug.toStdString();
        // If no outcome came back, the check above has already failed the test, and the caller
        // gets a refused outcome to read in place of an empty optional.
        return outcome->value.value_or(AddonLocalQueueSubmitSliceOutcome::refused(QStringLiteral("no answer")));
    }
    // Gives the first row of the newest request to the path. The newest matters because two slugs
    // can share a path, as bodyshape and body_shape do. Without any request the result is an empty
    // object, on which the callers' value checks fail.
    QJsonObject lastRowSent(const QString& path)
    {
        const auto requests = service().requestsTo(path);
        if (requests.isEmpty())
            return {};
        return requests.last().jsonBody().value(QStringLiteral("data")).toArray().at(0).toObject();
    }
    template <class Holder>
    Holder& holder()
    {
        // A reference to the controller in the container, not a copy, so what a test sets on it is
        // what the factory reads later.
        return ServiceContainer::instance().find<Holder>();
    }
    std::optional<AddonLocalQueueSubmitService> submitter;
};

TEST_F(PortraitApply, EachSlugsStoredRowsAreTakenByTheService)
{
    holder<UpscaleSettingsController>().scale = QStringLiteral("4x");
    // Typed with spaces around it; the row sent is expected to say "bluer sky".
    holder<PromptEditSettingsController>().promptField.setText(QStringLiteral("  bluer sky "));
    auto& portrait = holder<PortraitSettingsController>();
    // The id is taken from the service's own list of templates, so the strict check knows it. The
    // holder keeps it as text and the row has to carry the number.
    portrait.selectedTemplate = QString::number(state().addon(QStringLiteral("portrait"))->templates.first().order);
    auto& restore = holder<RestoreColorizeSettingsController>();
    // Entered as text, but expected as the number 30 in the row.
    restore.age = QStringLiteral("30");
    restore.promptField.setText(QStringLiteral("old photo"));
    holder<BodyShapeSettingsController>().selectLevel(3);

    // The path is listed apart from the slug because an alias ends at the same address: body_shape
    // is sent to bodyshape. The null value for enhance-face means that no particular key is
    // checked beyond the image address.
    const struct {
        const char* slug;
        const char* path;
        const char* key; // a key the row sent must carry
        QJsonValue value;
    } cases[] = {
        {"upscale", "upscale", "scale", 4},
        {"prompt-edit", "prompt-edit", "prompt", "bluer sky"},
        {"portrait", "portrait", "template_id", portrait.selectedTemplate.value().toInt()},
        {"restore-colorize", "restore-colorize", "age", 30},
        {"bodyshape", "bodyshape", "level", 3},
        {"body_shape", "bodyshape", "level", 3},
        {"enhance-face", "enhance-face", "image_url", QJsonValue()},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString slug = QString::fromLatin1(c.slug);
        workspace->currentAddonKey.set(slug);
        // The counter gives every case its own uuid, img-0, img-1 and so on, so no case works on
        // an image that already has a process.
        const ImageModelPtr image = readyImage(QStringLiteral("img-%1").arg(n++));
        workspace->selectedImages.assign({image});
        // The rows are frozen here and handed over separately below, the same two steps as storing
        // at Apply and submitting later.
        const std::optional<QJsonObject> payload = AddonApplyPayloadFactory::buildForEnqueue(slug, {image});
        ASSERT_TRUE(payload) << c.slug;
        const AddonLocalQueueSubmitSliceOutcome outcome = submit(slug, image, *payload);
        EXPECT_FALSE(outcome.failed) << c.slug << ": " << outcome.message.value_or(QString()).toStdString();
        EXPECT_EQ(outcome.processIds.size(), 1) << c.slug;
        const QJsonObject sent = lastRowSent(QStringLiteral("ai-addons/") + QLatin1String(c.path));
        EXPECT_EQ(sent.value("image_url").toString(), image->imageUrl.value_or(QString())) << c.slug;
        if (!c.value.isUndefined() && !c.value.isNull()) {
            EXPECT_EQ(sent.value(QLatin1String(c.key)), c.value) << c.slug;
        }
        // The tag belongs to the queue. The factory puts it in every stored row with a uuid, and
        // it has to be taken out before sending, as the service refuses keys it does not know.
        EXPECT_FALSE(sent.contains("_enqueue_uuid")) << c.slug;
    }
}

TEST_F(PortraitApply, ARowWithAWrongKeyIsRefusedNamingIt)
{
    // Some cases overwrite a key the row already has with a value out of range, such as scale 3 or
    // level 9. Others add a key the add-on does not take, such as scale_factor for upscale.
    const struct {
        const char* slug;
        const char* wrongKey;
        QJsonValue value;
    } cases[] = {
        {"upscale", "scale", 3},       {"upscale", "scale_factor", 2},  {"bodyshape", "level", 9},
        {"prompt-edit", "prompt", ""}, {"restore-colorize", "age", -4}, {"enhance-face", "template_id", 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString slug = QString::fromLatin1(c.slug);
        workspace->currentAddonKey.set(slug);
        const ImageModelPtr image = readyImage(QStringLiteral("bad-%1").arg(n++));
        // The row starts with a proper prompt, which the prompt-edit case then replaces with an
        // empty one, so the empty text meets the service's check and not the holder's.
        holder<PromptEditSettingsController>().promptField.setText(QStringLiteral("sky"));
        workspace->selectedImages.assign({image});
        std::optional<QJsonObject> payload = AddonApplyPayloadFactory::buildForEnqueue(slug, {image});
        ASSERT_TRUE(payload) << c.slug;
        // Qt's JSON getters return copies, so the changed row has to be put back into the array
        // and the array back into the payload; without both steps the original row would be sent.
        QJsonArray rows = payload->value("data").toArray();
        QJsonObject row = rows.at(0).toObject();
        row.insert(QLatin1String(c.wrongKey), c.value);
        rows.replace(0, row);
        payload->insert("data", rows);
        const AddonLocalQueueSubmitSliceOutcome outcome = submit(slug, image, *payload);
        EXPECT_TRUE(outcome.failed) << c.slug << " " << c.wrongKey;
        EXPECT_TRUE(outcome.processIds.isEmpty()) << c.slug;
        // Looks for the key after an opening quote only, so the message may go on behind the key
        // before the quote closes.
        EXPECT_TRUE(outcome.message.value_or(QString()).contains(QLatin1Char('"') + QLatin1String(c.wrongKey)))
            << c.slug << ": " << outcome.message.value_or(QString()).toStdString();
    }
}

// With no rows stored at Apply the holder builds them: an image that is not
// on the server yet fails the slice with a text naming it, and nothing is sent.
TEST_F(PortraitApply, AnImageWithoutAServerAddressFailsTheSliceNamingIt)
{
    holder<PromptEditSettingsController>().promptField.setText(QStringLiteral("sky"));
    const struct {
        const char* slug;
        const char* path;
        const char* tool;
    } cases[] = {{"upscale", "upscale", "Upscale"}, {"prompt-edit", "prompt-edit", "Prompt Edit"}};
    for (const auto& c : cases) {
        const QString slug = QString::fromLatin1(c.slug);
        workspace->currentAddonKey.set(slug);
        // Added without the upload that readyImage() makes.
        const ImageModelPtr image = addImage(QStringLiteral("local-") + slug, QStringLiteral("beach.jpg"));
        // Clears any address the image was given on creation, since its absence is the condition
        // under test.
        image->imageUrl.reset();
        image->originalFileName = QStringLiteral("beach.jpg");
        workspace->selectedImages.assign({image});
        // An empty payload has no stored rows, which is what sends the submission to the holder to
        // build them.
        const AddonLocalQueueSubmitSliceOutcome outcome = submit(slug, image, QJsonObject{});
        EXPECT_TRUE(outcome.failed) << c.slug;
        // The text is compared in full and starts with the tool's display name: the slug
        // prompt-edit has to appear as "Prompt Edit".
        EXPECT_EQ(outcome.message.value_or(QString()),
                  QStringLiteral("%1: the image \"beach.jpg\" has no server address yet").arg(QLatin1String(c.tool)));
        EXPECT_TRUE(outcome.processIds.isEmpty()) << c.slug;
        // The empty request list shows that the slice failed on this side and was not refused by
        // the service.
        EXPECT_TRUE(service().requestsTo(QStringLiteral("ai-addons/") + QLatin1String(c.path)).isEmpty()) << c.slug;
    }
}

TEST_F(PortraitApply, ARetouchSendsExactlyTheBoxOfTheChosenFace)
{
    const struct {
        const char* slug;
        const char* path;
        Kind kind;
    } cases[] = {
        {"face-retouch", "face-retouch", Kind::FaceRetouch},
        {"makeup_retouch", "makeup-retouch", Kind::MakeupRetouch},
    };
    const ServiceState::Addon* faceAddon = state().addon(QStringLiteral("face-retouch"));
    // Two templates are needed for the two group choices below; without them at(1) would be out of
    // range.
    ASSERT_TRUE(faceAddon && faceAddon->templates.size() >= 2);
    auto& face = holder<FaceRetouchSettingsController>();
    face.groupChoices.insert(faceAddon->templates.at(0).category, QString::number(faceAddon->templates.at(0).order));
    face.groupChoices.insert(faceAddon->templates.at(1).category, QString::number(faceAddon->templates.at(1).order));
    // The choices are keyed by category, so with equal categories the second one would replace the
    // first and the holder would have one group chosen where two are meant.
    ASSERT_NE(faceAddon->templates.at(0).category, faceAddon->templates.at(1).category);
    auto& makeup = holder<MakeupRetouchSettingsController>();
    makeup.selectTemplate(QString::number(state().addon(QStringLiteral("makeup-retouch"))->templates.first().order));
    int n = 0;
    for (const auto& c : cases) {
        const QString slug = QString::fromLatin1(c.slug);
        workspace->currentAddonKey.set(slug);
        const ImageModelPtr image = readyImage(QStringLiteral("faces-%1").arg(n++));
        // Two persons as the service's face detection reports them.
        const QSize pixels = state().file(*image->fileId)->pixels;
        ASSERT_TRUE(pixels.isValid());
        const QJsonArray found = local_service::UploadSwitches::persons(2, pixels);
        for (const QJsonValue& entry : found)
            image->persons.append(Person::fromJson(entry.toObject()));
        workspace->selectedImages.assign({image});
        // Looked up by slug, so the alias makeup_retouch must lead to a holder too, and to one
        // that offers a choice of faces.
        AddonSettingsHolder* holderOfSlug = AddonSettingsHolders::forSlug(slug);
        ASSERT_TRUE(holderOfSlug && holderOfSlug->faceSelectionChoice()) << c.slug;
        FaceSelectionChoice* choice = holderOfSlug->faceSelectionChoice();
        EXPECT_FALSE(applySettingsOf(c.kind)->isValid()) << c.slug; // two faces, none chosen
        // The second person is chosen on purpose: a row that simply took the first face would
        // carry another box and fail below.
        choice->toggleFaceSelection(image, image->persons.at(1).id);
        const std::optional<QJsonObject> payload = AddonApplyPayloadFactory::buildForEnqueue(slug, {image});
        ASSERT_TRUE(payload) << c.slug;
        const AddonLocalQueueSubmitSliceOutcome outcome = submit(slug, image, *payload);
        EXPECT_FALSE(outcome.failed) << c.slug << ": " << outcome.message.value_or(QString()).toStdString();
        const QJsonObject sent = lastRowSent(QStringLiteral("ai-addons/") + QLatin1String(c.path));
        const QJsonObject source = sent.value("source_image").toObject();
        EXPECT_EQ(source.value("file_id").toString(), *image->fileId) << c.slug;
        QJsonArray expectedBox;
        // The expected box is read from the person's first crop part, in the order its corners are
        // stored.
        for (double corner : image->persons.at(1).cropParts.at(0).xyxy)
            expectedBox.append(corner);
        // xyxy is a list of boxes, and here it must hold exactly one; the box of the unchosen face
        // would make the comparison fail.
        EXPECT_EQ(source.value("xyxy").toArray(), QJsonArray{expectedBox}) << c.slug;

        // A wrong key is refused naming it.
        QJsonArray rows = payload->value("data").toArray();
        QJsonObject row = rows.at(0).toObject();
        row.insert("face_mode", "soft");
        rows.replace(0, row);
        // A copy is changed, so the accepted payload stays as it was and the added key is the only
        // difference between the two submissions.
        QJsonObject wrong = *payload;
        wrong.insert("data", rows);
        const AddonLocalQueueSubmitSliceOutcome refused = submit(slug, image, wrong);
        EXPECT_TRUE(refused.failed) << c.slug;
        EXPECT_TRUE(refused.message.value_or(QString()).contains(QStringLiteral("\"face_mode\"")))
            << refused.message.value_or(QString()).toStdString();
    }

    // Skin: the whole image, flags and a null prompt.
    workspace->currentAddonKey.set(QStringLiteral("skin-retouch"));
    const ImageModelPtr image = readyImage(QStringLiteral("skin"));
    workspace->selectedImages.assign({image});
    const std::optional<QJsonObject> payload =
        AddonApplyPayloadFactory::buildForEnqueue(QStringLiteral("skin-retouch"), {image});
    ASSERT_TRUE(payload);
    const AddonLocalQueueSubmitSliceOutcome outcome = submit(QStringLiteral("skin-retouch"), image, *payload);
    EXPECT_FALSE(outcome.failed) << outcome.message.value_or(QString()).toStdString();
    const QJsonObject sent = lastRowSent(QStringLiteral("ai-addons/skin-retouch"));
    // The key must be there with null as its value; a row without the key does not pass.
    EXPECT_TRUE(sent.contains("prompt") && sent.value("prompt").isNull());
    // Nothing in this test sets the two flags, so these are the values the holder brings by
    // itself.
    EXPECT_EQ(sent.value("smooth_skin"), QJsonValue(true));
    EXPECT_EQ(sent.value("skin_tone"), QJsonValue(false));
}

TEST_F(PortraitApply, AnIdPhotoRowIsTakenAndAWrongOneRefused)
{
    workspace->currentAddonKey.set(QStringLiteral("id-photo"));
    auto& photo = holder<IDPhotoSettingsController>();
    photo.sizeOptions.assign({QStringLiteral("2:3"), QStringLiteral("4:6")});
    // Picks the second of the two sizes, so a row that fell back to the first would show "2:3".
    photo.selectSize(QStringLiteral("4:6"));
    // The short form is written out before sending: each digit is doubled and letters become
    // capitals, so #1e3 turns into #11EE33.
    photo.selectBackgroundColor(QStringLiteral("#1e3"));
    photo.setKeepClothes(true);
    const ImageModelPtr image = readyImage(QStringLiteral("id"));
    const std::optional<QJsonObject> payload = AddonApplyPayloadFactory::buildForEnqueue("id-photo", {image});
    ASSERT_TRUE(payload);
    const AddonLocalQueueSubmitSliceOutcome outcome = submit(QStringLiteral("id-photo"), image, *payload);
    EXPECT_FALSE(outcome.failed) << outcome.message.value_or(QString()).toStdString();
    const QJsonObject sent = lastRowSent(QStringLiteral("ai-addons/id-photo"));
    EXPECT_EQ(sent.value("size"), QJsonValue("4:6"));
    EXPECT_EQ(sent.value("color"), QJsonValue("#11EE33"));
    EXPECT_EQ(sent.value("keep_clothes"), QJsonValue(true));

    // One case for each kind of mistake: a size that is not offered, a colour in the short form
    // the holder would have written out, text where a boolean belongs, and an unknown key.
    const struct {
        const char* key;
        QJsonValue value;
    } wrong[] = {{"size", "5:5"}, {"color", "#abc"}, {"keep_glasses", "yes"}, {"prompt_text", "x"}};
    // Every pass starts again from the accepted payload, so each submission has a single wrong key
    // and the message can name no other.
    for (const auto& w : wrong) {
        QJsonArray rows = payload->value("data").toArray();
        QJsonObject row = rows.at(0).toObject();
        row.insert(QLatin1String(w.key), w.value);
        rows.replace(0, row);
        QJsonObject changed = *payload;
        changed.insert("data", rows);
        const AddonLocalQueueSubmitSliceOutcome refused = submit(QStringLiteral("id-photo"), image, changed);
        EXPECT_TRUE(refused.failed) << w.key;
        // Both quotes are part of the match, so the message has to name exactly this key and not a
        // longer one that begins the same way.
        EXPECT_TRUE(
            refused.message.value_or(QString()).contains(QLatin1Char('"') + QLatin1String(w.key) + QLatin1Char('"')))
            << refused.message.value_or(QString()).toStdString();
    }
}

} // namespace
} // namespace zarvi::test
