// What an editor button's press does: the warning without a result, the
// not-found dialog without an install, and each failure of the open.
#include "../dialogs/dialog_test_support.h"
#include "common/widgets/photoshop/photoshop_dialogs.h"
#include "features/services/external_editor/photoshop_open_action.h"
#include "features/services/external_editor/photoshop_result_opener.h"
#include "photoshop_test_support.h"

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Fails with what a case gives it, or opens.
class ScriptedOpener final : public QObject, public PhotoshopResultOpener {
public:
    // Tests set this directly to play a busy service; openResult never touches it.
    Observable<bool> opening{false};
    // The outcome, or throws; unset: opened.
    std::function<PhotoshopOpenOutcome()> behaviour;
    // Filled before the behaviour runs, so a call that goes on to throw is counted too.
    QList<ImageModelPtr> opened;

    Observable<bool>& openingFlag() override { return opening; }
    // A throw from the behaviour happens inside the coroutine, so it reaches the caller at its
    // co_await and not at the call itself.
    QCoro::Task<PhotoshopOpenOutcome> openResult(ImageModelPtr image) override
    {
        opened.append(image);
        if (behaviour)
            co_return behaviour();
        co_return std::optional<PhotoshopPreparedFiles>(PhotoshopPreparedFiles{});
    }
};

class PhotoshopAction : public PopupFixture {
protected:
    void SetUp() override
    {
        PopupFixture::SetUp();
        QDir().mkpath(data.filePath(QStringLiteral("assets")));
        engine = std::make_unique<engine::Engine>(engine::EngineProject(data.path()));
        ASSERT_TRUE(store.open(storeFolder.path()));
        // The editor's folder is remembered in the test's store, found in
        // the action's container.
        container.lazyPutShared<KeyValueStore>([this] { return &store; });
        // The fixture keeps a bare pointer and never deletes it. Tests set the candidates and read
        // the scan count through it while the engine is up.
        editor = new StandInEditor;
        platform::registerPlugin<platform::ExternalEditor>(engine->registrar(), editor);
    }
    void TearDown() override
    {
        // Without this reset the engine would live until the fixture object is destroyed, which is
        // after the base class has torn down.
        engine.reset();
        PopupFixture::TearDown();
    }
    // A test that never calls this runs with no opener in the container. The returned pointer is
    // for scripting the outcome and reading what was opened.
    ScriptedOpener* useOpener()
    {
        auto* opener = new ScriptedOpener;
        container.put<PhotoshopResultOpener>(opener);
        return opener;
    }
    // Drives one press to its end. If the press is still waiting after 20 rounds of events and the
    // automation dialog is on top, it notes that and cancels the dialog so that the task can
    // finish.
    void run(ImageModelPtr image)
    {
        bool done = false;
        // The lambda takes parameters and captures nothing, because the closure is gone after this
        // statement while the coroutine may still be suspended. Parameters are kept in the
        // coroutine's own frame.
        auto task = [](ImageModelPtr i, ServiceContainer& c, bool& flag) -> QCoro::Task<> {
            co_await PhotoshopOpenAction::openInPhotoshop(i, c);
            flag = true;
        }(std::move(image), container, done);
        // The automation dialog holds the press until it closes.
        for (int i = 0; i < 20 && !done; ++i)
            QApplication::processEvents();
        if (!done && navigator->top() && navigator->top()->name == PhotoshopAutomationDialog::kRouteName) {
            automationShown = true;
            press(QStringLiteral("cancelButton"));
        }
        // A failed assertion here leaves only this helper; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    QStringList messages()
    {
        clock.advance(100); // notifications come on the next tick
        QStringList texts;
        for (const ZNotificationModel& m : ZLoaders::notifications().values())
            texts << m.title + QStringLiteral(": ") + m.message;
        return texts;
    }
    QString topName() const { return navigator->top() ? navigator->top()->name : QString(); }
    // The spaces around the address are deliberate: such a text must still count as a result,
    // while one of spaces alone must not.
    static ImageModelPtr withResult()
    {
        ImageModelPtr image = ImageModel::create(QStringLiteral("uuid-1"));
        image->imageEditedUrl = QStringLiteral(" https://cdn.zarvi.test/renders/1.png ");
        return image;
    }

    TempDir data;
    TempDir storeFolder;
    // Members are destroyed in reverse order, so the container goes before the store it points to,
    // and the store before the folder it was opened in.
    KeyValueStore store;
    ServiceContainer container; // the action's own: it finds the opener there
    std::unique_ptr<engine::Engine> engine;
    StandInEditor* editor = nullptr;
    bool automationShown = false;
};

TEST_F(PhotoshopAction, WithoutAResultOnlyAWarningShows)
{
    ScriptedOpener* opener = useOpener();
    // An install is on offer, so only the missing result can cause the warning.
    editor->candidates = {QStringLiteral("C:\\PS\\Photoshop.exe")};
    ImageModelPtr blank = ImageModel::create(QStringLiteral("uuid-2"));
    blank->imageEditedUrl = QStringLiteral("   ");
    // Covers both ways to have no result: a null image and an address of three spaces.
    for (ImageModelPtr image : {ImageModelPtr(), blank}) {
        run(image);
        EXPECT_EQ(messages(), QStringList{"Retry: No result image available to open in Photoshop."});
        ZLoaders::resetForTests();
    }
    EXPECT_EQ(editor->scans, 0) << "no install lookup";
    EXPECT_TRUE(opener->opened.isEmpty());
}

// No candidates are set, so the lookup finds nothing and the press must end at the dialog without
// reaching the opener.
TEST_F(PhotoshopAction, WithoutAnInstallTheNotFoundDialogOpens)
{
    ScriptedOpener* opener = useOpener();
    run(withResult());
    EXPECT_EQ(topName(), PhotoshopNotFoundDialog::kRouteName);
    EXPECT_TRUE(opener->opened.isEmpty());
}

TEST_F(PhotoshopAction, EachFailureOfTheOpenIsShownItsOwnWay)
{
    editor->candidates = {QStringLiteral("C:\\PS\\Photoshop.exe")};
    ScriptedOpener* opener = useOpener();
    // An empty dialog name means the top page is not checked. The automation case leaves it empty
    // because run() has already cancelled that dialog, and automation records that it was seen.
    struct Case {
        const char* name;
        std::function<PhotoshopOpenOutcome()> behaviour;
        QString dialog;
        QStringList messages;
        bool automation;
    };
    auto failing = [](const char* key) {
        return
            [key]() -> PhotoshopOpenOutcome { return PhotoshopOpenAction::photoshopFailure(QString::fromLatin1(key)); };
    };
    // A code without a text of its own and a thrown exception both end in the same general
    // message.
    const QList<Case> cases = {
        {"opened", {}, {}, {}, false},
        {"automation refused", failing("error.photoshop.automation_denied"), {}, {}, true},
        {"no install after all", failing("error.photoshop.not_found"), PhotoshopNotFoundDialog::kRouteName, {}, false},
        {"download",
         failing("error.photoshop.download_failed"),
         {},
         {"Retry: Could not download the result image. Check your network and try again."},
         false},
        {"unsupported",
         failing("error.photoshop.unsupported_platform"),
         {},
         {"Retry: Open in Photoshop is only supported on macOS and Windows."},
         false},
        {"a code of its own",
         failing("photoshop_open_failed"),
         {},
         {"Retry: Could not open Photoshop. Check Automation permission (macOS) or try again."},
         false},
        {"a text of its own",
         []() -> PhotoshopOpenOutcome {
             // Uses the download code on purpose: the given words must win over the text that code
             // shows in the case above.
             return ShownFailure::worded(QStringLiteral("error.photoshop.download_failed"),
                                         QStringLiteral("Spelled out"));
         },
         {},
         {"Retry: Spelled out"},
         false},
        {"another error",
         []() -> PhotoshopOpenOutcome { throw std::runtime_error("disk full"); },
         {},
         {"Retry: Could not open Photoshop. Check Automation permission (macOS) or try again."},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opener->behaviour = c.behaviour;
        // run() only ever sets this to true, so each case has to clear it.
        automationShown = false;
        // The opener is shared by the cases and its list keeps growing, so the check is on the
        // difference: one call for each press.
        const int before = int(opener->opened.size());
        run(withResult());
        EXPECT_EQ(opener->opened.size(), before + 1);
        EXPECT_EQ(automationShown, c.automation);
        EXPECT_EQ(messages(), c.messages);
        if (!c.dialog.isEmpty()) {
            EXPECT_EQ(topName(), c.dialog);
        }
        // Closes what the case left open, such as the not-found dialog, so that the next case
        // starts from the first page.
        while (navigator->canPop())
            navigator->back();
        ZLoaders::resetForTests();
    }
}

TEST_F(PhotoshopAction, TheBusyFlagIsTheOpenServicesOwn)
{
    // Asked before useOpener(), while the container holds no opener; the answer must then be
    // false.
    EXPECT_FALSE(PhotoshopOpenAction::isOpening(container)) << "no service";
    ScriptedOpener* opener = useOpener();
    opener->opening.set(true);
    EXPECT_TRUE(PhotoshopOpenAction::isOpening(container));
    EXPECT_FALSE(PhotoshopOpenAction::isOpening(ServiceContainer::instance()))
        << "the flag is the one of the container handed in";
}

} // namespace
