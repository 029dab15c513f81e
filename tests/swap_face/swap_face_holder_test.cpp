// The face-swap holder's choices: readiness, what clears them, the start
// over with its dialog, and which files a pick or drop accepts.
#include "bindings/swap_face_seams.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/screen/addon_settings_forms.h"
#include "features/workspace/settings/swap_face/swap_face_settings_form.h"
#include "localization/locale_settings.h"
#include "tests/swap_face/swap_face_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMatrix4x4>
#include <memory>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// ---- readiness

struct ReadyCase {
    const char* name;
    QStringList selected;
    // Pairs of source face id and target face id. They are applied after the selection and may
    // name a face that the case doesn't select, since the holder stores a mapping apart from the
    // choice.
    QList<QPair<QString, QString>> mapping;
    bool withTarget;
    // False leaves the target image in place but blanks both of its paths, which must count the
    // same as having no target. It is read when withTarget is true.
    bool targetHasPaths;
    // Needs withTarget as well, because the test dereferences the target to find the file it
    // removes.
    bool deleteFiles;
    bool ready;
};

class CanApply : public SwapFaceTest, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(CanApply, FollowsTheChoiceAndThePathsOnly)
{
    const ReadyCase& c = GetParam();
    open();
    const ImageModelPtr source = viewedSource(3);
    ImageModelPtr target;
    if (c.withTarget) {
        target = localTarget(2);
        // One path is emptied and the other is set to spaces, so the case also shows that a path
        // of blanks is no path. Leaving either one filled would give the holder something to go
        // on.
        if (!c.targetHasPaths) {
            target->fullPath.clear();
            target->originalFullPath = QStringLiteral("   ");
        }
    }
    // Toggling an id that isn't selected yet selects it, so each id must stand once in the list; a
    // second mention would take it out again.
    for (const QString& id : c.selected)
        holder().toggleSourceFace(id);
    for (const auto& [from, to] : c.mapping)
        holder().setTargetForSource(from, to);
    if (c.deleteFiles) {
        // The files go after the holder has accepted the images and before it is asked. Readiness
        // must stay true here, which shows that it reads the path strings and doesn't look at the
        // disk. The asserts make sure that there really were files to delete.
        ASSERT_TRUE(QFile::remove(source->fullPath));
        ASSERT_TRUE(QFile::remove(target->fullPath));
    }
    EXPECT_EQ(holder().canApply(), c.ready);
    // Both questions must give the same answer for every row of the table.
    EXPECT_EQ(holder().isValid(), c.ready);
}

// Two source faces share one target face, which is allowed. Nothing is mapped for person-2 as a
// source: in OneUnmapped, person-1 finds its target but person-2 finds none, so the whole choice
// is not ready.
const QList<QPair<QString, QString>> kTwoOnOne{{"person-1", "person-2"}, {"person-3", "person-2"}};

// The rows with a false result each lack one input: a mapping, a selection, a target, its paths or
// a mapped id that isn't empty. EmptyMappedId has an entry for person-1, yet the empty string in
// it counts as no target face.
INSTANTIATE_TEST_SUITE_P(
    SwapFace, CanApply,
    ::testing::Values(ReadyCase{"TwoSourcesOnOneTarget", {"person-1", "person-3"}, kTwoOnOne, true, true, false, true},
                      ReadyCase{"OneUnmapped", {"person-1", "person-2"}, kTwoOnOne, true, true, false, false},
                      ReadyCase{"NothingChosen", {}, kTwoOnOne, true, true, false, false},
                      ReadyCase{"NoTarget", {"person-1"}, {{"person-1", "person-1"}}, false, true, false, false},
                      ReadyCase{
                          "TargetWithoutPaths", {"person-1"}, {{"person-1", "person-1"}}, true, false, false, false},
                      ReadyCase{"EmptyMappedId", {"person-1"}, {{"person-1", ""}}, true, true, false, false},
                      ReadyCase{"DeletedFilesStillCount", {"person-1", "person-3"}, kTwoOnOne, true, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwapFaceTest, ADeselectedFaceKeepsItsMappingUntilTheTargetSelectionIsCleared)
{
    open();
    viewedSource(2);
    localTarget(1);
    holder().toggleSourceFace("person-1");
    holder().setTargetForSource("person-1", "person-1");
    ASSERT_TRUE(holder().canApply());
    // The second toggle removes the face from the selection but leaves its entry in the mapping.
    // That is why the third toggle makes the holder ready again with no new call to
    // setTargetForSource.
    holder().toggleSourceFace("person-1");
    EXPECT_TRUE(holder().selectedSourceFaceIds.isEmpty());
    EXPECT_FALSE(holder().canApply());
    holder().toggleSourceFace("person-1");
    EXPECT_TRUE(holder().canApply()) << "choosing it again restores its mapping";

    // Same steps as above, with the target selection cleared while the face is deselected. This
    // time the toggle brings back the face without a mapping, so the holder stays not ready.
    holder().toggleSourceFace("person-1");
    holder().clearTargetSelection();
    holder().toggleSourceFace("person-1");
    EXPECT_FALSE(holder().canApply());
}

TEST_F(SwapFaceTest, ApplyValidityIsAnnouncedForEachInput)
{
    open();
    viewedSource(2);
    int announced = 0;
    // One observable stands for all the inputs of canApply, so a button can listen to it alone.
    // The counter is compared before and after each input; the checks ask for at least one more
    // announcement, not for an exact number, as one change may be announced several times.
    QObject::connect(holder().applyValidityChanges(), &ObservableBase::changed, &holder(), [&] { ++announced; });
    localTarget(1);
    EXPECT_GE(announced, 1);
    const int afterTarget = announced;
    // Choosing the face doesn't make the holder ready, since its mapping is still missing. The
    // announcement must come all the same: it says that an input moved, not that the answer
    // flipped.
    holder().toggleSourceFace("person-1");
    EXPECT_GT(announced, afterTarget);
    const int afterChoice = announced;
    holder().setTargetForSource("person-1", "person-1");
    EXPECT_GT(announced, afterChoice);
}

TEST_F(SwapFaceTest, TheSourceIsTheViewedImageElseTheFirstSelected)
{
    open();
    const ImageModelPtr a = addImage(writePicture("a.png", QSize(40, 40)));
    const ImageModelPtr b = addImage(writePicture("b.png", QSize(40, 40)));
    // Adding images to the workspace isn't enough to give a source; one must be selected or
    // viewed.
    EXPECT_EQ(holder().primarySourceImage(), nullptr);
    // The list is in the opposite order to the adding, so the expected b can come from the
    // selection order but not from the order in which the images were added.
    workspace().selectedImages.assign({b, a});
    EXPECT_EQ(holder().primarySourceImage(), b);
    // The selection still begins with b, so getting a shows that the viewed image goes before the
    // selection.
    workspace().viewingImage.set(a);
    EXPECT_EQ(holder().primarySourceImage(), a);
}

TEST_F(SwapFaceTest, TheOutputHistoryReadsTheChoiceThroughTheHolderLookup)
{
    open();
    const ImageModelPtr source = viewedSource(2);
    const ImageModelPtr target = localTarget(2);
    holder().toggleSourceFace("person-2");
    holder().setTargetForSource("person-2", "person-1");
    // The history gets the holder through the lookup by kind and sees it as AddonHistorySettings.
    // The values it reads must be the ones just set on the holder, down to the same image
    // pointers.
    AddonHistorySettings* history = historySettingsOf(AddonSettingsHolderKind::SwapFace);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->historyTargetImage(), target);
    EXPECT_EQ(history->historyPrimarySourceImage(), source);
    EXPECT_EQ(history->historySourceFaceIds(), QStringList{"person-2"});
    EXPECT_EQ(history->historyTargetFaceFor("person-2"), QStringLiteral("person-1"));
    // A face without a mapping answers with an empty id and not with an error.
    EXPECT_TRUE(history->historyTargetFaceFor("person-1").isEmpty());
}

TEST_F(SwapFaceTest, TheWorkspaceBindingRegistersTheHolderAndItsForm)
{
    openWorkspace(QStringLiteral("swapface"));
    // The registration that is already there is removed first, so that the lookup below can
    // succeed only through what SwapFaceSeams::install sets up.
    AddonSettingsHolders::uninstall(AddonSettingsHolderKind::SwapFace);
    SwapFaceSeams::install(ServiceContainer::instance());
    EXPECT_TRUE(AddonSettingsForms::isInstalled(QStringLiteral("swapface")));
    auto* found = dynamic_cast<SwapFaceSettingsController*>(AddonSettingsHolders::forSlug("swapface"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, SwapFaceSettingsController::instance(ServiceContainer::instance()));
    // The apply steps are a second interface of the same object. Both lookups must lead to one
    // holder, otherwise the form would edit one choice and the apply would read another.
    EXPECT_EQ(applyPartOf<SwapFaceApplySteps>(QStringLiteral("swapface")), found);
    EXPECT_TRUE(found->isInitialized());
    // The form registry is static, so the entry is taken out again and doesn't carry over into the
    // next test.
    AddonSettingsForms::uninstall({QStringLiteral("swapface")});
}

// Made by a form in a container of its own, the holder is registered there
// and follows that container's workspace, its source and its add-on; the
// program's workspace (on face swap too) has no selection.
TEST_F(SwapFaceTest, AHolderOfALocalContainerFollowsItsWorkspace)
{
    open();
    // A second container beside the program's own. Its workspace controller borrows the fixture's
    // files and broker, which the fixture keeps for the length of the test.
    ServiceContainer local;
    AddonDetailController::Options options;
    options.files = files.get();
    options.broker = &brokerClient();
    auto* own = local.put(new AddonDetailController(local, std::move(options)));
    auto form = std::make_unique<SwapFaceSettingsForm>(local);
    SwapFaceSettingsController* made = form->holder();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, local.findOrNull<SwapFaceSettingsController>());
    EXPECT_NE(made, &holder());
    // The program's workspace is on face swap already, so a holder that looked there would answer
    // true. False here, then true once the local key is set, shows which workspace it follows.
    EXPECT_FALSE(made->isSwapFaceAddon());
    own->currentAddonKey.set(QStringLiteral("swapface"));
    EXPECT_TRUE(made->isSwapFaceAddon());
    const ImageModelPtr a = addImage(writePicture("a.png", QSize(40, 40)));
    own->selectedImages.assign({a});
    EXPECT_EQ(made->primarySourceImage(), a);
    EXPECT_TRUE(workspace().selectedImages.isEmpty());
    // The form is destroyed before the container is cleared, because it was built on that
    // container and on the holder registered there.
    form.reset();
    local.clear();
}

// ---- what clears the choice

TEST_F(SwapFaceTest, ARefreshOfTheViewedImageClearsTheChoiceAndPreparesItWithFaceDetection)
{
    openWorkspace(QStringLiteral("swapface"));
    switches().faces = 2;
    const ImageModelPtr image = addImage(writePicture("viewed.png", QSize(200, 120)));
    // The holder is reopened before the viewed image is set, so the change reaches its listener
    // and the listener has to do the preparation; the test itself asks for no upload.
    reopenHolder();
    workspace().viewingImage.set(image);
    // The listener started the preparation, face detection included.
    ASSERT_TRUE(drive([&] { return image->persons.size() == 2; }));
    // One request in total: detection must come with that single upload and not cause another.
    EXPECT_EQ(uploadRequests(), 1);
    EXPECT_TRUE(image->fileId && !image->fileId->isEmpty());

    localTarget(1);
    holder().toggleSourceFace("person-2");
    holder().setTargetForSource("person-2", "person-1");
    holder().openTargetPickerSourceId.set(QStringLiteral("person-2"));
    // The refresh announces the same image again. The value doesn't change, yet the choice, the
    // mapping and the open picker all go, so code that only wants a redraw of the viewed image
    // also loses the face choice.
    workspace().viewingImage.refresh();
    EXPECT_TRUE(holder().selectedSourceFaceIds.isEmpty());
    EXPECT_TRUE(holder().targetFaceBySourceFace.isEmpty());
    EXPECT_FALSE(holder().openTargetPickerSourceId.hasValue());
}

TEST_F(SwapFaceTest, AnyNotificationOfTheTargetClearsTheMappingAndThePicker)
{
    open();
    viewedSource(2);
    const ImageModelPtr target = localTarget(2);
    holder().toggleSourceFace("person-1");
    holder().setTargetForSource("person-1", "person-2");
    holder().openTargetPickerSourceId.set(QStringLiteral("person-1"));
    // The same target is announced again, as code may do after changing the image in place. The
    // mapping goes because its ids belong to the faces of the target as they were before; the
    // source ids belong to another image and stay.
    holder().targetImage.refresh();
    EXPECT_TRUE(holder().targetFaceBySourceFace.isEmpty());
    EXPECT_FALSE(holder().openTargetPickerSourceId.hasValue());
    EXPECT_EQ(holder().selectedSourceFaceIds.values(), QStringList{"person-1"}) << "the source choice stays";
    EXPECT_EQ(holder().targetImage.value(), target);
}

TEST_F(SwapFaceTest, TheWorkspaceResetEmptiesTheFieldsAndTheCloseEndsTheListeners)
{
    open();
    viewedSource(2);
    localTarget(1);
    holder().toggleSourceFace("person-1");
    holder().setTargetForSource("person-1", "person-1");
    // Set by hand, as no detection runs here, so that the reset has a true flag to put back.
    holder().isDetectingTargetFaces = true;
    AddonDetailController::resetAllAddonSettingsControllers();
    EXPECT_FALSE(holder().targetImage.hasValue());
    EXPECT_TRUE(holder().selectedSourceFaceIds.isEmpty());
    EXPECT_TRUE(holder().targetFaceBySourceFace.isEmpty());
    EXPECT_FALSE(holder().isDetectingTargetFaces.value());

    // Closed, the holder no longer follows the viewed image.
    holder().toggleSourceFace("person-1");
    // The pointer is kept from before the close so that the last check reads this very holder. Had
    // its listener survived, the refresh would have emptied the choice, as it does for an open
    // holder.
    SwapFaceSettingsController* kept = &holder();
    kept->close();
    workspace().viewingImage.refresh();
    EXPECT_EQ(kept->selectedSourceFaceIds.values(), QStringList{"person-1"});
}

// ---- start over

class StartOver : public SwapFaceTest {
protected:
    Navigator* navigator() { return Navigator::current(); }
    bool startOverOpen()
    {
        // Without a navigator there is no top route, and the answer is then false.
        const std::optional<RouteInfo> top = navigator() ? navigator()->top() : std::nullopt;
        return top && top->name == QStringLiteral("SwapFaceStartOverDialog");
    }
    QAbstractButton* dialogButton(const char* name)
    {
        if (!navigator() || !navigator()->isModalOpen())
            return nullptr;
        // The button is searched for under the top route's widget, by its object name. With no
        // modal open the helper returned null above, so callers assert on the pointer before they
        // press.
        QWidget* dialog = navigator()->widgetOf(navigator()->top()->id);
        return dialog ? dialog->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr;
    }
    void press(QAbstractButton* button)
    {
        button->click();
        // Runs the events that the click queued. The dialog may still be on its way out
        // afterwards, so the tests wait for startOverOpen to turn false.
        QApplication::processEvents();
    }
    ImageModelPtr prepared()
    {
        open();
        // A home page under the dialog, so that the dialog can leave.
        navigator()->setHomePage([] { return new QWidget; });
        navigator()->start(QString());
        const ImageModelPtr source = viewedSource(2);
        source->imageEditedUrl = QStringLiteral("http://127.0.0.1:1/results/r.png");
        localTarget(2);
        holder().toggleSourceFace("person-2");
        holder().setTargetForSource("person-2", "person-1");
        // Scale 2 with a shift of 10 and 5. With the result address, the target and the mapping,
        // it gives every part of the start over a value that differs from its reset state, so that
        // both keeping and clearing can be seen.
        workspace().viewTransform.set(QMatrix4x4(2, 0, 0, 10, 0, 2, 0, 5, 0, 0, 1, 0, 0, 0, 0, 1));
        return source;
    }
};

TEST_F(StartOver, WithoutAResultNoDialogOpens)
{
    const ImageModelPtr source = prepared();
    // Blanks instead of an empty string: the result address is trimmed before it decides whether
    // there is anything to lose.
    source->imageEditedUrl = QStringLiteral("  ");
    drive(holder().confirmAndResetFromBeginning(source));
    EXPECT_FALSE(navigator()->isModalOpen());
    EXPECT_TRUE(holder().targetImage.hasValue());
}

TEST_F(StartOver, CancelKeepsEverything)
{
    const ImageModelPtr source = prepared();
    drive(holder().confirmAndResetFromBeginning(source));
    ASSERT_TRUE(navigator()->isModalOpen());
    EXPECT_EQ(navigator()->top()->name, QStringLiteral("SwapFaceStartOverDialog"));
    QAbstractButton* cancel = dialogButton("secondaryButton");
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), t().general().cancel());
    press(cancel);
    ASSERT_TRUE(drive([&] { return !startOverOpen(); }));
    // Each thing that the confirmation would clear is checked here: target, source choice,
    // mapping, result and view.
    EXPECT_TRUE(holder().targetImage.hasValue());
    EXPECT_EQ(holder().selectedSourceFaceIds.values(), QStringList{"person-2"});
    EXPECT_EQ(holder().getTargetForSource("person-2"), QStringLiteral("person-1"));
    EXPECT_FALSE(source->imageEditedUrl.isEmpty());
    EXPECT_FALSE(workspace().viewTransform.value().isIdentity());
}

TEST_F(StartOver, ConfirmResetsInItsOrder)
{
    const ImageModelPtr source = prepared();
    QStringList effects;
    // Records the first announcement of a value and ignores later ones, so the list shows the
    // order in which the values were first touched, even when one is announced several times. The
    // name is captured by value because it must outlive this call.
    const auto note = [&](const ObservableBase& value, const QString& name) {
        QObject::connect(&value, &ObservableBase::changed, &holder(), [&effects, name] {
            if (!effects.contains(name))
                effects.append(name);
        });
    };
    note(workspace().viewTransform, "transform");
    note(holder().targetImage, "target");
    note(holder().selectedSourceFaceIds, "sources");
    note(holder().targetFaceBySourceFace, "mapping");
    // Starts as a text that isn't empty, so the later isEmpty check fails if the viewed image is
    // never announced.
    QString editedWhenViewedRefreshed = QStringLiteral("unset");
    QObject::connect(&workspace().viewingImage, &ObservableBase::changed, &holder(), [&] {
        if (!effects.contains("viewed"))
            effects.append("viewed");
        editedWhenViewedRefreshed = source->imageEditedUrl;
    });

    drive(holder().confirmAndResetFromBeginning(source));
    QAbstractButton* confirm = dialogButton("primaryButton");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), t().fullScreenLoader().confirm());
    press(confirm);
    // Checked before waiting for the dialog to leave: the reset belongs to the press itself and
    // not to the end of the dialog.
    EXPECT_FALSE(holder().targetImage.hasValue()) << "the confirmation ran";
    ASSERT_TRUE(drive([&] { return !startOverOpen(); }));

    // First effects in order: the view, the target (whose own listener,
    // older than this test's, empties the mapping while the change is
    // announced), the source choice, then the redraw of the viewed image.
    EXPECT_EQ(effects, (QStringList{"transform", "mapping", "target", "sources", "viewed"}));
    EXPECT_TRUE(workspace().viewTransform.value().isIdentity());
    EXPECT_FALSE(holder().targetImage.hasValue());
    EXPECT_TRUE(holder().selectedSourceFaceIds.isEmpty());
    EXPECT_TRUE(holder().targetFaceBySourceFace.isEmpty());
    EXPECT_TRUE(editedWhenViewedRefreshed.isEmpty()) << "the result is gone before the canvas redraws";
    // The start over keeps the source image in view; what it drops is the work done on it.
    EXPECT_EQ(workspace().viewingImage.value(), source);
}

// ---- accepted files

struct DropCase {
    const char* name;
    QStringList files; // written into the test folder; "big:<bytes>:<name>" makes a sparse file
    std::optional<QString> taken; // the file that became the target
    QString (*warning)(); // the warning shown; none when null
};

// A plain function, so the case table can hold its address. The text is fetched when the test body
// calls it, not while the table is being built.
QString sizeWarning()
{
    return t().addons().swapSizeLimitExceeded();
}

QString noValidWarning()
{
    return t().addons().swapNoValidImageFound();
}

class DroppedFiles : public SwapFaceTest, public ::testing::WithParamInterface<DropCase> {};

QString sparseFile(const QString& path, qint64 bytes)
{
    // Resizing gives the file its length without writing the content, which keeps a file at the
    // size limit cheap. An empty path comes back when opening or resizing fails.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes))
        return {};
    return path;
}

TEST_P(DroppedFiles, AreAcceptedByExtensionAndSize)
{
    const DropCase& c = GetParam();
    open();
    // Nothing of a big file is sent: the upload is refused at once.
    service().failNext(uploadPath(), 500, 500, QStringLiteral("refused by the test"), {}, 5);
    QStringList paths;
    for (const QString& entry : c.files) {
        // For "big:104857600:limit.jpg" the split gives "big", the byte count and the name, so
        // parts[1] is the size and parts[2] the file. The name itself must hold no colon.
        if (entry.startsWith(QLatin1String("big:"))) {
            const QStringList parts = entry.split(QLatin1Char(':'));
            paths.append(sparseFile(folder.filePath(parts[2]), parts[1].toLongLong()));
        } else {
            paths.append(writePicture(entry, QSize(30, 20)));
        }
    }
    const auto dropped = drive(holder().onDropTargetImage(paths));
    ASSERT_TRUE(dropped->done);
    // The drop can be done while the target is still being processed. Waiting for the flag to fall
    // lets the refused upload finish before the target is judged; an accepted file stays the
    // target even though its upload failed.
    ASSERT_TRUE(drive([&] { return !holder().isDetectingTargetFaces.value(); }));
    // Messages appear after a delay on the fake clock, so without this step the list would still
    // be empty.
    clock.advance(ZLoaders::kShowDelayMs);
    if (c.taken) {
        ASSERT_TRUE(holder().targetImage.hasValue());
        EXPECT_EQ(QFileInfo((*holder().targetImage.value())->fullPath).fileName(), *c.taken);
    } else {
        EXPECT_FALSE(holder().targetImage.hasValue());
    }
    if (c.warning) {
        EXPECT_TRUE(shownMessages().contains(c.warning())) << shownMessages().join(" | ").toStdString();
    }
    EXPECT_FALSE(holder().isDraggingOverTarget.value());
}

// The first case skips notes.txt, takes photo.PNG in spite of its capitals and leaves clip.gif.
// The next two sit on either side of the limit: 104857600 bytes, which is 100 × 1024 × 1024, still
// passes, and 104857601 is refused with the size warning.
INSTANTIATE_TEST_SUITE_P(
    SwapFace, DroppedFiles,
    ::testing::Values(DropCase{"CapitalsPngAmongOthers",
                               {"notes.txt", "photo.PNG", "clip.gif"},
                               QStringLiteral("photo.PNG"),
                               nullptr},
                      DropCase{"ExactlyTheLimit", {"big:104857600:limit.jpg"}, QStringLiteral("limit.jpg"), nullptr},
                      DropCase{"OneByteMore", {"big:104857601:over.jpg"}, std::nullopt, sizeWarning},
                      DropCase{"NoExtension", {"picture"}, std::nullopt, noValidWarning}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwapFaceTest, APickWithoutAnExtensionIsAnUnsupportedFormat)
{
    open();
    const QString path = writePicture("picture", QSize(20, 20));
    pickTarget(path);
    clock.advance(ZLoaders::kShowDelayMs);
    EXPECT_FALSE(holder().targetImage.hasValue());
    // The same file name gets a different message here than in a drop, where no valid image was
    // found among the files. Comparing the whole list also shows that it is the one message.
    EXPECT_EQ(shownMessages(), QStringList{t().addons().swapSupportedFormatsOnly()});
    ASSERT_EQ(picks().asked.size(), 1);
    EXPECT_FALSE(picks().asked[0].allowMultiple);
    EXPECT_EQ(picks().asked[0].dialogTitle, QString::fromUtf8("Chọn ảnh target"));
}

TEST_F(SwapFaceTest, APickOfAMissingFileSaysSoAndACancelDoesNothing)
{
    open();
    pickTarget(folder.filePath("gone.png"));
    // A default result stands for a cancelled dialog. Both actions run before the messages are
    // read, so the single message for the missing file proves that the cancel added none.
    picks().answers.append(FilePickResult{});
    drive(holder().pickAndUploadImageTarget());
    clock.advance(ZLoaders::kShowDelayMs);
    EXPECT_EQ(shownMessages(), QStringList{t().addons().swapImageFileNotFound()});
    EXPECT_FALSE(holder().targetImage.hasValue());
}

} // namespace
