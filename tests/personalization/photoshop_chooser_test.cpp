// The preferences' external-editor chooser with a stand-in of the editor's
// platform interface that takes a Photoshop.exe in a temporary folder (the
// editor exists only on Windows), then with the real Linux interface, which
// takes no path. Nothing is started.
#include "bootstrap/preferences_wiring.h"
#include "common/services/file_operation/file_operation_service.h"
#include "common/widgets/photoshop/photoshop_dialogs.h"
#include "core/completer.h"
#include "engine/engine.h"
#include "features/services/external_editor/photoshop_launcher.h"
#include "features/services/preferences/preview_setting_controller.h"
#include "features/services/preferences/z_debug_log_controller.h"
#include "localization/locale_settings.h"
#include "platform/external_editor.h"
#include "platform/linux/external_editor_linux.h"
#include "platform/plugins.h"
#include "tests/personalization/personalization_fixture.h"
#include "tests/personalization/temp_home.h"
#include "utils/popups/z_loaders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zarvi::test {
namespace {

// Takes an existing file named Photoshop.exe (any case) or a folder that
// holds one, as the Windows interface does.
class StandInWindowsEditor final : public platform::ExternalEditor {
public:
    bool canLaunch() const override { return true; }
    QCoro::Task<QStringList> installCandidates() override { co_return QStringList(); }
    QCoro::Task<QString> executableAt(QString path) override
    {
        QString found;
        const QFileInfo info(path.trimmed());
        if (info.isFile() && info.fileName().compare(QStringLiteral("Photoshop.exe"), Qt::CaseInsensitive) == 0)
            found = info.absoluteFilePath();
        else if (info.isDir() && QFileInfo(QDir(info.absoluteFilePath()).filePath("Photoshop.exe")).isFile())
            found = QDir(info.absoluteFilePath()).filePath("Photoshop.exe");
        co_return found;
    }
};

// Answers each pick with the next queued answer once it is released.
class HeldPicks final : public IFileOperationService {
public:
    QCoro::Task<FilePickResult> pickFiles(FilePickKind kind, PickFilesOptions options) override
    {
        ++opened;
        lastKind = kind;
        lastOptions = options;
        auto answer = pending.future();
        FilePickResult result = co_await answer;
        co_return result;
    }
    QCoro::Task<std::optional<QString>> getDirectoryPath(std::optional<QString>, std::optional<QString>) override
    {
        co_return std::nullopt;
    }
    void answer(FilePickResult result)
    {
        Completer<FilePickResult> current = pending;
        pending = Completer<FilePickResult>();
        current.complete(std::move(result));
    }
    int opened = 0;
    FilePickKind lastKind = FilePickKind::any;
    PickFilesOptions lastOptions;
    Completer<FilePickResult> pending;
};

class PhotoshopChooserTest : public SignedInServiceTest {
protected:
    void SetUp() override
    {
        SignedInServiceTest::SetUp();
        LocaleSettings::instance().setLocale(AppLocale::en);
        ZDebugLogController::logEnabled().set(false);
        // The debug log's switch is stored with the test's store.
        ServiceContainer::instance().lazyPutShared<KeyValueStore>([this] { return &store; });
        ServiceContainer::instance().lazyPut<ZDebugLogController>(
            [] { return new ZDebugLogController(ServiceContainer::instance()); }, true);
        engine = std::make_unique<engine::Engine>(engine::EngineProject(engineData.path()));
        QDir().mkpath(engineData.filePath(QStringLiteral("assets")));
        picks = new HeldPicks;
        ServiceContainer::instance().put<IFileOperationService>(picks, true);
        savedDialogHooks = PhotoshopNotFoundDialog::hooks();
        savedHooks = PreviewSettingController::hooks();
        ZLoaders::resetForTests();
        window.emplace();
    }
    void TearDown() override
    {
        window.reset();
        PhotoshopNotFoundDialog::hooks() = savedDialogHooks;
        PreviewSettingController::hooks() = savedHooks;
        ServiceContainer::instance().clear();
        engine.reset();
        ZLoaders::resetForTests();
        SignedInServiceTest::TearDown();
    }
    PreviewSettingController& holder()
    {
        ServiceContainer::instance().lazyPut<PreviewSettingController>(
            [this] { return new PreviewSettingController(ServiceContainer::instance(), nullptr, &store); }, true);
        return ServiceContainer::instance().find<PreviewSettingController>();
    }
    QString touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }
    QStringList notices()
    {
        clock.advance(ZLoaders::kShowDelayMs);
        QStringList texts;
        for (const ZNotificationModel& n : ZLoaders::notifications().values())
            texts.append(n.message);
        ZLoaders::resetForTests();
        return texts;
    }
    QString userKey() const { return demo->email + QLatin1Char('_') + PhotoshopLauncher::kInstallDirKey; }
    // Runs the chooser, answering the dialog with `answer`.
    void choose(PreviewSettingController& preferences, FilePickResult answer)
    {
        auto outcome = start(finished(preferences.pickPhotoshopInstallDir()));
        ASSERT_TRUE(waitUntil([&] { return picks->opened > 0 || outcome->done; }));
        picks->answer(std::move(answer));
        ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    }

    TempDir engineData;
    TempDir installs;
    std::unique_ptr<engine::Engine> engine;
    HeldPicks* picks = nullptr;
    PhotoshopDialogHooks savedDialogHooks;
    PreferenceHooks savedHooks;
    std::optional<PagesWindow> window;
};

TEST_F(PhotoshopChooserTest, APickedPhotoshopExeStoresItsFolderAndOtherPicksChangeNothing)
{
    platform::registerPlugin<platform::ExternalEditor>(engine->registrar(), new StandInWindowsEditor);
    const QString exe = touch(installs.filePath(QStringLiteral("Adobe Photoshop 2025/Photoshop.exe")));
    const QString other = touch(installs.filePath(QStringLiteral("Adobe Photoshop 2025/Other.exe")));
    PreviewSettingController& preferences = holder();

    // Cancelled, or a blank path: nothing stored, nothing shown.
    for (const FilePickResult& answer : {FilePickResult(), FilePickResult(QStringList{QStringLiteral("  ")})}) {
        picks->opened = 0;
        choose(preferences, answer);
        EXPECT_FALSE(store.contains(userKey()));
        EXPECT_TRUE(notices().isEmpty());
        EXPECT_FALSE(preferences.isPickingPhotoshop.value());
    }
    EXPECT_EQ(picks->lastOptions.allowedExtensions, QStringList{QStringLiteral("exe")});
    EXPECT_EQ(picks->lastOptions.dialogTitle, QStringLiteral("Select folder containing Photoshop.exe"));
    EXPECT_FALSE(picks->lastOptions.allowMultiple);

    // Another executable beside Photoshop.exe is refused.
    choose(preferences, QStringList{other});
    EXPECT_FALSE(store.contains(userKey()));
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Invalid folder or Photoshop.exe not found")});
    EXPECT_FALSE(preferences.photoshopDetected.value());

    // Photoshop.exe itself: its folder is stored under the user's key.
    choose(preferences, QStringList{exe});
    EXPECT_EQ(store.read(userKey()).toString(), QFileInfo(exe).absolutePath());
    EXPECT_TRUE(preferences.photoshopDetected.value());
    EXPECT_EQ(preferences.photoshopPath.value(), exe);
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Photoshop path saved")});
    EXPECT_FALSE(preferences.isPickingPhotoshop.value());
}

TEST_F(PhotoshopChooserTest, TheChooserOpensTheFileDialogsOfItsContainer)
{
    platform::registerPlugin<platform::ExternalEditor>(engine->registrar(), new StandInWindowsEditor);
    ServiceContainer local;
    auto* ownPicks = new HeldPicks;
    local.put<IFileOperationService>(ownPicks, true);
    auto* preferences = local.put(new PreviewSettingController(local, nullptr, &store), true);
    auto outcome = start(finished(preferences->pickPhotoshopInstallDir()));
    ASSERT_TRUE(waitUntil([&] { return ownPicks->opened > 0 || picks->opened > 0 || outcome->done; }));
    EXPECT_EQ(ownPicks->opened, 1);
    ASSERT_EQ(picks->opened, 0) << "the application's dialogs are not asked";
    ownPicks->answer(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(preferences->isPickingPhotoshop.value());
    local.clear();
}

// Without file dialogs in its container the chooser says so in the user's
// language and stores nothing; the application's dialogs are not asked.
TEST_F(PhotoshopChooserTest, WithoutFileDialogsTheChooserSaysSoInTheUsersLanguage)
{
    platform::registerPlugin<platform::ExternalEditor>(engine->registrar(), new StandInWindowsEditor);
    const struct {
        AppLocale locale;
        const char* text;
    } cases[] = {
        {AppLocale::en, "Could not open the file chooser. Please try again."},
        {AppLocale::vi, "Không thể mở cửa sổ chọn tệp. Vui lòng thử lại."},
        {AppLocale::zhCn, "无法打开文件选择窗口，请重试。"},
    };
    ServiceContainer local;
    auto* preferences = local.put(new PreviewSettingController(local, nullptr, &store), true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LocaleSettings::instance().setLocale(c.locale);
        auto outcome = start(finished(preferences->pickPhotoshopInstallDir()));
        ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
        EXPECT_FALSE(outcome->error);
        EXPECT_EQ(notices(), QStringList{QString::fromUtf8(c.text)});
        EXPECT_FALSE(preferences->isPickingPhotoshop.value());
    }
    EXPECT_EQ(picks->opened, 0);
    EXPECT_FALSE(store.contains(userKey()));
    LocaleSettings::instance().setLocale(AppLocale::en);
    local.clear();
}

TEST_F(PhotoshopChooserTest, ASecondPressWhilePickingOpensNoSecondDialogAndTheNotFoundDialogUsesTheSameChooser)
{
    platform::registerPlugin<platform::ExternalEditor>(engine->registrar(), new StandInWindowsEditor);
    installPreferences();
    PreviewSettingController& preferences = holder();
    auto first = start(finished(preferences.pickPhotoshopInstallDir()));
    ASSERT_TRUE(waitUntil([&] { return picks->opened == 1; }));
    EXPECT_TRUE(preferences.isPickingPhotoshop.value());
    auto second = start(finished(preferences.pickPhotoshopInstallDir()));
    EXPECT_TRUE(second->done) << "a second press ends at once";
    PhotoshopNotFoundDialog::hooks().pickInstallDir(); // the not-found dialog's "Set up now"
    QCoreApplication::processEvents();
    EXPECT_EQ(picks->opened, 1);
    picks->answer(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return first->done; }));
    EXPECT_FALSE(preferences.isPickingPhotoshop.value());

    // Once the first has ended, the dialog's hook opens the chooser again.
    PhotoshopNotFoundDialog::hooks().pickInstallDir();
    ASSERT_TRUE(waitUntil([&] { return picks->opened == 2; }));
    picks->answer(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !preferences.isPickingPhotoshop.value(); }));
}

TEST_F(PhotoshopChooserTest, WithTheRealLinuxInterfaceAPickIsRefusedAndNothingIsDetected)
{
    platform::registerPlugin<platform::ExternalEditor>(engine->registrar(),
                                                       new platform::linux_impl::LinuxExternalEditor);
    const QString exe = touch(installs.filePath(QStringLiteral("PS/Photoshop.exe")));
    PreviewSettingController& preferences = holder();
    auto refresh = run(preferences._loadPhotoshopInstallDir());
    ASSERT_TRUE(refresh->done);
    EXPECT_FALSE(preferences.photoshopDetected.value());
    EXPECT_TRUE(preferences.photoshopPath.value().isEmpty());
    choose(preferences, QStringList{exe});
    EXPECT_FALSE(store.contains(userKey()));
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Invalid folder or Photoshop.exe not found")});
}

} // namespace
} // namespace zarvi::test
