// The controls over a mask-painting canvas: the status chips, the mask
// toolbar and the start-over badge, on the real canvas with a fake mask
// tool, real clicks, and their pictures in the three languages; and the
// working picture's size that lays the mask out.
#include "canvas_support.h"
#include "common/widgets/reset_editor_button.h"
#include "common/widgets/z_spin_animation.h"
#include "features/workspace/canvas/mask_overlay.h"
#include "features/workspace/canvas/mask_toolbars.h"
#include "localization/locale_settings.h"
#include "tests/support/pictures.h"

#include <QTest>

namespace zarvi::test {
namespace {

// A mask tool whose state the test sets: a mask and its history per
// image, the status flags, and (for the remove-object kind) a model
// download.
class FakeToolbarTool final : public AddonSettingsHolder, public MaskPaintInteraction {
public:
    // The flag decides whether the tool reports a model download at all, which is the difference
    // the preparing-chip test checks.
    explicit FakeToolbarTool(bool preparesModel) : m_preparesModel(preparesModel) {}

    MaskPaintInteraction* maskPaintInteraction() override { return this; }
    std::optional<MaskUploadState> stateFor(const QString&) const override { return std::nullopt; }
    const ObservableBase* maskRevision() const override { return &revision; }
    const ObservableBase* historyRevision() const override { return &history; }
    bool segmenting() const override { return isSegmenting.value(); }
    bool samInitializing() const override { return isSamInitializing.value(); }
    // The status flags are observables of their own and are listed here, so changing one updates
    // the controls without a rise of the mask revision.
    QList<const ObservableBase*> statusSources() const override { return {&isSegmenting, &isSamInitializing}; }
    // Null means the tool prepares no model, which is different from a progress of 0.
    const Observable<double>* modelDownloadProgress() const override { return m_preparesModel ? &progress : nullptr; }
    bool hasMask(const QString& uuid) const override { return masked.contains(uuid); }
    bool canUndo(const QString& uuid) const override { return undoable.contains(uuid); }
    bool canRedo(const QString& uuid) const override { return redoable.contains(uuid); }
    // Undo and redo only write to the log. The sets below do not move, so a test changes them
    // itself and then calls historyChanged.
    void undo(const QString& uuid) override { calls << QStringLiteral("undo ") + uuid; }
    void redo(const QString& uuid) override { calls << QStringLiteral("redo ") + uuid; }
    void clearMask(const QString& uuid) override
    {
        calls << QStringLiteral("clear ") + uuid;
        // Unlike undo and redo, clearing really removes the mask and raises the revision, so the
        // toolbar can react to the click itself. The undo and redo sets are left as they were.
        masked.remove(uuid);
        revision.set(revision.value() + 1);
    }
    QCoro::Task<Result<QString>> ensureWorkingImagePath(ImageModelPtr image) override
    {
        Q_UNUSED(image);
        // An empty path stands for a tool without a working picture and comes back as a failure,
        // not as an empty string.
        if (workingPath.isEmpty())
            co_return ShownFailure::plain(QStringLiteral("Không đọc được file ảnh"));
        // A copy: g++ 12 moves from a member named in co_return.
        const QString path = workingPath;
        co_return path;
    }
    QCoro::Task<> confirmAndResetFromBeginning(ImageModelPtr image) override
    {
        // Written to the log without asking anything; a null image gives an empty uuid instead of
        // a crash.
        calls << QStringLiteral("start over ") + (image ? image->uuid : QString());
        co_return;
    }

    // Raises the history revision after the test changed the history.
    void historyChanged() { history.set(history.value() + 1); }

    // The three sets are independent of each other and keyed by uuid, so a test can have a history
    // without a mask, as after a clear.
    QSet<QString> masked;
    QSet<QString> undoable;
    QSet<QString> redoable;
    QStringList calls;
    QString workingPath;
    Observable<int> revision{0};
    Observable<int> history{0};
    Observable<bool> isSegmenting{false};
    Observable<bool> isSamInitializing{false};
    Observable<double> progress{0};

private:
    bool m_preparesModel;
};

class MaskControls : public CanvasTest {
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        // The tests compare English button texts, so the language is fixed before any widget is
        // made.
        LocaleSettings::instance().setLocale(AppLocale::en);
    }
    void TearDown() override
    {
        // The locale settings are shared by the whole process. Without this, a picture test run in
        // another language would leave it behind for the next test.
        LocaleSettings::instance().setLocale(AppLocale::en);
        CanvasTest::TearDown();
    }
    FakeToolbarTool& installTool(AddonSettingsHolderKind kind)
    {
        m_tool = std::make_unique<FakeToolbarTool>(kind == AddonSettingsHolderKind::RemoveObject);
        // The factory holds a bare pointer while m_tool owns the object. A second call destroys
        // the earlier tool, so a test that installs twice clears the holders first.
        FakeToolbarTool* raw = m_tool.get();
        AddonSettingsHolders::install(kind, [raw]() -> AddonSettingsHolder* { return raw; });
        return *raw;
    }
    // A 1600×800 picture viewed on an 800×600 canvas under `key`.
    ImageModelPtr showImage(const QString& key = QStringLiteral("remove-object"), const QString& uuid = "m")
    {
        auto image = addImage(uuid, QSize(1600, 800), QSize(1600, 800));
        showView(QSize(800, 600));
        view(image, key);
        // The picture loads asynchronously. The toolbar is not waited for, as some tests expect
        // none.
        EXPECT_TRUE(waitFor([&] { return canvas()->originalLayer() && canvas()->originalLayer()->hasPicture(); }));
        settle();
        return image;
    }
    RemoveObjectMaskFloatingToolbar* bar() const
    {
        // Null both when the canvas has no mask toolbar and when it has one that shows nothing. A
        // test that cares about the difference asks the canvas directly. Read it anew after each
        // change, since the widget may have been replaced.
        return canvas()->maskToolbar() ? canvas()->maskToolbar()->toolbar() : nullptr;
    }
    RemoveObjectSamStatusChip* chip() const
    {
        RemoveObjectMaskFixedStatus* status = canvas()->maskStatus();
        // A hidden chip counts as none. Visibility is asked relative to the canvas, so the answer
        // does not depend on whether the window itself is on the screen.
        return status && status->chip() && status->chip()->isVisibleTo(canvas()) ? status->chip() : nullptr;
    }
    ResetEditorButton* startOver() const
    {
        return canvas()->startOverBadge() ? canvas()->startOverBadge()->button() : nullptr;
    }
    // Where a child's painted pill lies in the canvas: 4 px inside it.
    static QRect pillOf(QWidget* w) { return w->geometry().adjusted(4, 4, -4, -4); }
    QStringList takeCalls()
    {
        // Needs installTool first, since the log lives in the tool. Reading empties it, so each
        // check covers only the clicks since the last.
        QStringList c = m_tool->calls;
        m_tool->calls.clear();
        return c;
    }

    std::unique_ptr<FakeToolbarTool> m_tool;
};

TEST_F(MaskControls, TheToolbarFollowsTheMaskAndItsHistoryAndRunsItsButtons)
{
    FakeToolbarTool& tool = installTool(AddonSettingsHolderKind::RemoveObject);
    showImage();
    EXPECT_EQ(bar(), nullptr) << "nothing to undo, redo or clear";

    tool.masked.insert("m");
    // A mask and one side of the history are set before a single revision rise, so the toolbar
    // appears with undo on and redo off.
    tool.undoable.insert("m");
    tool.revision.set(1);
    ASSERT_NE(bar(), nullptr);
    EXPECT_TRUE(bar()->undoButton()->enabledFlag());
    EXPECT_FALSE(bar()->redoButton()->enabledFlag());
    EXPECT_TRUE(bar()->clearButton()->isVisibleTo(bar()));
    EXPECT_TRUE(bar()->divider()->isVisibleTo(bar()));
    const QRect pill = pillOf(bar());
    EXPECT_EQ(pill.top(), 8);
    // QRect::right() is the last pixel inside, hence the extra 1. The pill ends 8 px from the
    // edge, so the widget around it, 4 px larger, ends 4 px from it.
    EXPECT_EQ(canvas()->width() - 1 - pill.right(), 8);
    EXPECT_EQ(bar()->undoButton()->toolTip(), "Undo");
    EXPECT_EQ(bar()->clearButton()->text(), "Clear mask");

    QTest::mouseClick(bar()->undoButton(), Qt::LeftButton);
    // Redo is shown but off; the click is sent to prove that it does not reach the tool.
    QTest::mouseClick(bar()->redoButton(), Qt::LeftButton);
    EXPECT_EQ(takeCalls(), QStringList{"undo m"}) << "a disabled redo runs nothing";

    // Cleared, with the step on the redo side: undo and redo stay, clear goes.
    QTest::mouseClick(bar()->clearButton(), Qt::LeftButton);
    EXPECT_EQ(takeCalls(), QStringList{"clear m"});
    // The fake keeps no real history, so the test moves the step from the undo side to the redo
    // side by hand.
    tool.undoable.clear();
    tool.redoable.insert("m");
    tool.historyChanged();
    ASSERT_NE(bar(), nullptr);
    // The clear button and its divider depend on the mask and go together, while the history alone
    // is enough to keep the toolbar.
    EXPECT_FALSE(bar()->clearButton()->isVisibleTo(bar()));
    EXPECT_FALSE(bar()->divider()->isVisibleTo(bar()));
    EXPECT_FALSE(bar()->undoButton()->enabledFlag());
    EXPECT_TRUE(bar()->redoButton()->enabledFlag());
    QTest::mouseClick(bar()->redoButton(), Qt::LeftButton);
    EXPECT_EQ(takeCalls(), QStringList{"redo m"});

    tool.redoable.clear();
    tool.historyChanged();
    // The toolbar goes away altogether instead of staying with every button off.
    EXPECT_EQ(bar(), nullptr) << "nothing left to undo, redo or clear";
}

TEST_F(MaskControls, SegmentingHidesTheToolbarAndShowsTheCentredChip)
{
    FakeToolbarTool& tool = installTool(AddonSettingsHolderKind::RemoveObject);
    // Set before the image is shown, so the toolbar is there from the start and its disappearance
    // below is due to the segmenting.
    tool.masked.insert("m");
    showImage();
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(chip(), nullptr);

    tool.isSegmenting.set(true);
    EXPECT_EQ(bar(), nullptr);
    ASSERT_NE(chip(), nullptr);
    EXPECT_EQ(chip()->text(), "Segmenting…");
    // Segmenting has no measurable progress, so the chip carries no value at all, not a value of
    // 0.
    EXPECT_FALSE(chip()->progress().has_value());
    // One pixel of slack, because an odd and an even width cannot be centred on each other
    // exactly.
    EXPECT_LE(std::abs(chip()->geometry().center().x() - canvas()->rect().center().x()), 1);
    EXPECT_LE(std::abs(chip()->geometry().center().y() - canvas()->rect().center().y()), 1);
    // The chip lies over the middle of the picture, and with this attribute mouse events pass
    // through to what is below it.
    EXPECT_TRUE(chip()->testAttribute(Qt::WA_TransparentForMouseEvents));

    tool.isSegmenting.set(false);
    EXPECT_EQ(chip(), nullptr);
    ASSERT_NE(bar(), nullptr) << "the toolbar comes back";
    // The mask was untouched by the segmenting, so the clear button returns with the toolbar.
    EXPECT_TRUE(bar()->clearButton()->isVisibleTo(bar()));
}

TEST_F(MaskControls, OnlyAToolThatPreparesAModelShowsThePreparingChip)
{
    struct Case {
        AddonSettingsHolderKind kind;
        const char* key;
        bool chip;
    };
    const Case cases[] = {
        {AddonSettingsHolderKind::RemoveObject, "remove-object", true},
        {AddonSettingsHolderKind::InpaintWhiteMask, "inpaint-white-mask", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The factory from the round before still points at its tool, which installTool is about
        // to destroy, so it has to be dropped first.
        AddonSettingsHolders::clear();
        FakeToolbarTool& tool = installTool(c.kind);
        showImage(QString::fromLatin1(c.key));
        // Both tools report that they are initialising; only the one with a download progress may
        // show the chip.
        tool.isSamInitializing.set(true);
        if (!c.chip) {
            EXPECT_EQ(chip(), nullptr);
            continue;
        }
        ASSERT_NE(chip(), nullptr);
        EXPECT_EQ(chip()->text(), "Preparing image and model…");
        EXPECT_EQ(chip()->percentText(), "0%");
        // The percentage is rounded, not cut off: 42.4 becomes 42 and 99.5 becomes 100, so the
        // chip can read 100% slightly before the end.
        for (const auto& [fraction, shown] :
             std::initializer_list<std::pair<double, const char*>>{{0.424, "42%"}, {0.995, "100%"}, {1.0, "100%"}}) {
            tool.progress.set(fraction);
            EXPECT_EQ(chip()->percentText(), shown);
        }
        const QRect pill = pillOf(chip());
        // The preparing chip sits at the bottom while the segmenting chip is centred, so only the
        // horizontal centre is checked the same way.
        EXPECT_EQ(canvas()->height() - 1 - pill.bottom(), 8) << "8 px above the panel's bottom";
        EXPECT_LE(std::abs(chip()->geometry().center().x() - canvas()->rect().center().x()), 1);
        tool.isSamInitializing.set(false);
        EXPECT_EQ(chip(), nullptr);
    }
}

TEST_F(MaskControls, TheStartOverBadgeShowsOnAResultAndAsksTheHolder)
{
    installTool(AddonSettingsHolderKind::RemoveObject);
    auto image = showImage();
    EXPECT_EQ(startOver(), nullptr) << "no result, no badge";

    image->imageEditedUrl = publishResult("m", QSize(1600, 800));
    // The result address is a plain field of the image. The empty update changes nothing in the
    // list but announces it, which makes the canvas look at the image again.
    holder().workspaceImages.update([](auto&) {});
    settle();
    ASSERT_NE(startOver(), nullptr);
    EXPECT_EQ(startOver()->text(), "Start over");
    EXPECT_TRUE(startOver()->enabledFlag());
    // The badge is measured by its own geometry, with no 4 px inset, so its outer edge is the one
    // that lies 8 px from the corner.
    EXPECT_EQ(canvas()->width() - startOver()->geometry().right() - 1, 8);
    EXPECT_EQ(canvas()->height() - startOver()->geometry().bottom() - 1, 8);
    QTest::mouseClick(startOver(), Qt::LeftButton);
    // The click starts a coroutine, so pending work is allowed to run before the log is read.
    settle();
    EXPECT_EQ(takeCalls(), QStringList{"start over m"});

    holder().isApplyRunning.set(true);
    ASSERT_NE(startOver(), nullptr);
    // A running Apply leaves the badge in place but turns it off, whereas delete mode further down
    // removes the button.
    EXPECT_FALSE(startOver()->enabledFlag()) << "Apply is running";
    QTest::mouseClick(startOver(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(takeCalls().isEmpty());
    holder().isApplyRunning.set(false);
    EXPECT_TRUE(startOver()->enabledFlag());

    holder().isDeleteMode.set(true);
    EXPECT_EQ(startOver(), nullptr) << "hidden in delete mode";
    holder().isDeleteMode.set(false);
    EXPECT_NE(startOver(), nullptr);

    // Another add-on: face swap keeps the badge, the others have none.
    holder().currentAddonKey.set(QStringLiteral("swapface"));
    settle();
    EXPECT_NE(startOver(), nullptr);
    // The badge and the toolbar are decided separately: this add-on has the first without the
    // second.
    EXPECT_EQ(canvas()->maskToolbar(), nullptr) << "face swap paints no mask";
    holder().currentAddonKey.set(QStringLiteral("upscale"));
    settle();
    // Here the badge's holder itself is gone, not just the button in it.
    EXPECT_EQ(canvas()->startOverBadge(), nullptr);
}

TEST_F(MaskControls, AQueuedImageShowsNoControlsAndABusyTargetDisablesTheBadge)
{
    FakeToolbarTool& tool = installTool(AddonSettingsHolderKind::RemoveObject);
    tool.masked.insert("m");
    installQueue();
    installTracker();
    auto image = showImage();
    image->imageEditedUrl = publishResult("m", QSize(1600, 800));
    auto other = addImage("o");
    holder().workspaceImages.update([](auto&) {});
    settle();
    ASSERT_NE(bar(), nullptr);
    ASSERT_NE(startOver(), nullptr);
    EXPECT_TRUE(startOver()->enabledFlag());

    // Another targeted image waits in the queue: this one stays free, but
    // the badge is off.
    holder().selectedImages.assign({image, other});
    holdInQueue(other);
    ASSERT_NE(startOver(), nullptr);
    EXPECT_FALSE(startOver()->enabledFlag());

    holdInQueue(image);
    // Once the viewed image itself is queued, the canvas drops the containers of the controls, so
    // the test asks for those and not for the widgets within.
    EXPECT_EQ(canvas()->maskToolbar(), nullptr);
    EXPECT_EQ(canvas()->maskStatus(), nullptr);
    EXPECT_EQ(canvas()->startOverBadge(), nullptr);
}

TEST_F(MaskControls, TheControlsTakeTheWorkingFlag)
{
    // The canvas hands the working flag of the viewed image's job; here it
    // is handed directly.
    FakeToolbarTool& tool = installTool(AddonSettingsHolderKind::RemoveObject);
    tool.masked.insert("m");
    // No image is viewed in this test, so the add-on key that view() would otherwise be given is
    // set by hand.
    holder().currentAddonKey.set(QStringLiteral("remove-object"));
    // Declared before the toolbar and the badge, so it is destroyed after them. A parent destroyed
    // first would delete its children, and these live on the stack.
    QWidget panel;
    panel.resize(600, 400);
    RemoveObjectMaskFixedToolbar toolbar(ServiceContainer::instance(), &panel);
    // The mask is stored under "m", so a toolbar here shows that the spaces around the uuid are
    // trimmed before the lookup.
    toolbar.setInputs(QStringLiteral(" m "), false);
    EXPECT_NE(toolbar.toolbar(), nullptr);
    toolbar.setInputs(QStringLiteral("m"), true);
    EXPECT_EQ(toolbar.toolbar(), nullptr) << "hidden while the job works";
    toolbar.setInputs(QStringLiteral("  "), false);
    EXPECT_EQ(toolbar.toolbar(), nullptr) << "no image";

    auto image = ImageModel::create("m");
    // For the badge a result is simply an address that is not blank; the blank one below makes the
    // button go although the image is the same object.
    image->imageEditedUrl = QStringLiteral("http://127.0.0.1/r.png");
    MaskPaintStartOverBadge badge(ServiceContainer::instance(), holder(), &panel);
    badge.setInputs(image, false);
    ASSERT_NE(badge.button(), nullptr);
    EXPECT_TRUE(badge.button()->enabledFlag());
    // The same working flag acts differently on the two controls: the toolbar is hidden by it, the
    // badge only turned off.
    badge.setInputs(image, true);
    ASSERT_NE(badge.button(), nullptr);
    EXPECT_FALSE(badge.button()->enabledFlag()) << "shown, but off while the job works";
    image->imageEditedUrl = QStringLiteral("  ");
    badge.setInputs(image, false);
    EXPECT_EQ(badge.button(), nullptr);
}

TEST_F(MaskControls, TheWorkingPicturesSizeLaysTheMaskOut)
{
    // Without a tool, or without a working file: none.
    auto image = addImage("w", QSize(1600, 800), QSize(1600, 800));
    holder().currentAddonKey.set(QStringLiteral("remove-object"));
    const auto sizeOf = [&](const ImageModelPtr& of) {
        // The outer optional says that the loading has finished, the inner one is its answer. With
        // a single optional, "no size" could not be told from "not finished yet".
        std::optional<std::optional<QSize>> got;
        // The lambda captures nothing and takes its data as arguments, because a coroutine copies
        // its arguments but not the captures of a lambda that is gone after the call. The result
        // goes out by reference, so the wait below must see the end before this scope does.
        auto run = [](ImageModelPtr i, std::optional<std::optional<QSize>>& out) -> QCoro::Task<> {
            auto loading = loadMaskPaintImageNaturalSize(ServiceContainer::instance(), i);
            out = co_await loading;
        }(of, got);
        EXPECT_TRUE(waitFor([&] { return got.has_value(); }));
        // After a timeout the wait has already failed the test, and this gives "no size" instead
        // of reading an empty optional.
        return got.value_or(std::nullopt);
    };
    EXPECT_EQ(sizeOf(image), std::nullopt) << "no mask tool";
    FakeToolbarTool& tool = installTool(AddonSettingsHolderKind::RemoveObject);
    EXPECT_EQ(sizeOf(image), std::nullopt) << "the tool has no working picture";
    tool.workingPath = folder.filePath("missing.png");
    EXPECT_EQ(sizeOf(image), std::nullopt) << "the working file is missing";
    // The working picture is 640 by 320 while the image was added as 1600 by 800, so the size
    // shows which of the two was read.
    tool.workingPath = writeScene("working.png", QSize(640, 320));
    EXPECT_EQ(sizeOf(image), QSize(640, 320));

    // On the canvas the mask is laid out on the working picture's size, not
    // on the original's.
    showView(QSize(800, 600));
    view(image, QStringLiteral("remove-object"));
    // The size is loaded asynchronously after the image is viewed, and the overlay is checked only
    // once the canvas has it.
    ASSERT_TRUE(waitFor([&] { return canvas()->maskPaintNaturalSize() == QSize(640, 320); }));
    settle();
    ASSERT_NE(canvas()->maskOverlay(), nullptr);
    EXPECT_EQ(canvas()->maskOverlay()->inputs().naturalSize, QSizeF(640, 320));
}

// ---- pictures

class MaskControlsPictures : public MaskControls, public ::testing::WithParamInterface<AppLocale> {
protected:
    void SetUp() override
    {
        MaskControls::SetUp();
        // Comes after the base set-up, which would otherwise put the language back to English.
        LocaleSettings::instance().setLocale(GetParam());
    }
    QString named(const QString& name) const
    {
        // The language code keeps the pictures of one locale from overwriting those of another.
        return name + QLatin1Char('_') + QLatin1String(appLocaleLanguageCode(GetParam()).data());
    }
    void save(const QString& name)
    {
        // The spinner is put at a fixed angle, so its picture does not depend on the moment it was
        // taken.
        if (RemoveObjectSamStatusChip* c = chip())
            c->spinner()->setProgress(0.3);
        view()->repaint();
        writePicture(grabPicture(view()), QStringLiteral("workspace_canvas"), named(name));
        expectShowsWhole(view(), named(name));
    }
};

TEST_P(MaskControlsPictures, ChipsToolbarAndStartOver)
{
    FakeToolbarTool& tool = installTool(AddonSettingsHolderKind::RemoveObject);
    tool.masked.insert("m");
    tool.undoable.insert("m");
    auto image = showImage();
    image->imageEditedUrl = publishResult("m", QSize(1600, 800));
    holder().workspaceImages.update([](auto&) {});
    // Showing the original is not enough here: the result must be decoded and its size known, or
    // the picture could be taken before the result is there.
    ASSERT_TRUE(waitFor([&] {
        EditedImageLayer* edited = canvas()->editedLayer();
        return edited && edited->picture() && edited->picture()->previewReady() && canvas()->resultNaturalSize();
    }));
    // The result fades in on the clock.
    clock.advance(2000);
    settle();
    ASSERT_NE(bar(), nullptr);
    ASSERT_NE(startOver(), nullptr);
    save(QStringLiteral("mask_toolbar_with_clear"));

    // The undo step stays, so this picture has both history buttons on and no clear button.
    tool.masked.clear();
    tool.redoable.insert("m");
    tool.historyChanged();
    holder().isApplyRunning.set(true);
    ASSERT_FALSE(startOver()->enabledFlag());
    save(QStringLiteral("mask_toolbar_without_clear_start_over_off"));
    holder().isApplyRunning.set(false);

    tool.isSegmenting.set(true);
    ASSERT_NE(chip(), nullptr);
    save(QStringLiteral("mask_chip_segmenting"));
    // Ended before the next status begins, so the two chips are not asked for at the same time.
    tool.isSegmenting.set(false);

    // Set before the chip appears, so it is first drawn with 42% and not with 0%.
    tool.progress.set(0.42);
    tool.isSamInitializing.set(true);
    ASSERT_NE(chip(), nullptr);
    save(QStringLiteral("mask_chip_preparing"));
}

INSTANTIATE_TEST_SUITE_P(Locales, MaskControlsPictures,
                         ::testing::Values(AppLocale::vi, AppLocale::en, AppLocale::zhCn));

} // namespace
} // namespace zarvi::test
