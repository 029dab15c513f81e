// The preferences page against the local photo service under a temporary
// HOME: the retention entries, a choice that saves at once, the folder
// buttons only in development builds, the policy addresses per language,
// the cache row and its clear confirmation, and pictures of the page (dev
// and production, editor detected and not) and of the confirmation in
// Vietnamese, English and Chinese.
#include "common/widgets/button_primary.h"
#include "common/widgets/layout/z_site_template.h"
#include "common/widgets/z_dropdown_app.h"
#include "data/storage/saved_addon_images_store.h"
#include "engine/engine.h"
#include "features/preferences/preview_setting_screen.h"
#include "features/services/preferences/preview_setting_controller.h"
#include "features/services/preferences/saved_images_controller.h"
#include "features/services/preferences/z_debug_log_controller.h"
#include "localization/locale_settings.h"
#include "platform/plugins.h"
#include "platform/url_launcher.h"
#include "tests/personalization/personalization_fixture.h"
#include "tests/personalization/temp_home.h"
#include "tests/support/pictures.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/theme/z_app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

namespace zarvi::test {
namespace {

const QString kRetentionPath = QStringLiteral("users/me/image-retention");

// Notes the addresses and reports success, so a click on a link counts as opened without a browser
// starting.
class CapturingUrls final : public platform::UrlLauncher {
public:
    bool launchUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    // In the order of the calls, which the policy link check compares as well.
    QList<QUrl> opened;
};

class PreferencesPageTest : public SignedInServiceTest {
protected:
    void SetUp() override
    {
        home.emplace(); // before anything resolves a folder
        SignedInServiceTest::SetUp();
        // Carries out deletions that were posted with deleteLater() before this test, so that no
        // old widget lives on into it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ZAppTheme::apply(*qApp);
        LocaleSettings::instance().setLocale(AppLocale::en);
        // A new holder takes this switch as its saved value, so it has to be set before holder()
        // is first called.
        ZDebugLogController::logEnabled().set(false);
        // The debug log's switch is stored with the test's store.
        ServiceContainer::instance().lazyPutShared<KeyValueStore>([this] { return &store; });
        ServiceContainer::instance().lazyPut<ZDebugLogController>(
            [] { return new ZDebugLogController(ServiceContainer::instance()); }, true);
        SavedAddonImagesStore::setStore(&store);
        SavedImagesMeter::setStore(&store);
        engine = std::make_unique<engine::Engine>(engine::EngineProject(engineData.path()));
        urls = new CapturingUrls;
        // The links reach the launcher through the engine's registrar. The plain pointer is kept
        // so that a test can read what was opened.
        platform::registerPlugin<platform::UrlLauncher>(engine->registrar(), urls);
        // Notices and the loader overlay keep static state, which is cleared on both sides of a
        // test so that nothing shown in one is taken for open in another.
        ZLoaders::resetForTests();
        ZFullScreenLoader::resetForTests();
    }
    void TearDown() override
    {
        // The order matters. The window's widgets work with controllers from the container, so
        // they go first, then the container, then the engine. The temporary home goes last, when
        // nothing is left that could still use its folders.
        window.reset();
        ServiceContainer::instance().clear();
        engine.reset();
        SavedImagesMeter::setStore(nullptr);
        SavedAddonImagesStore::setStore(nullptr);
        ZLoaders::resetForTests();
        ZFullScreenLoader::resetForTests();
        LocaleSettings::instance().setLocale(AppLocale::en);
        SignedInServiceTest::TearDown();
        home.reset();
    }
    // Registers the holder once and returns the same one afterwards. Tests that open several pages
    // therefore keep its values, such as the period or the editor's path, from one page to the
    // next.
    PreviewSettingController& holder()
    {
        ServiceContainer& container = ServiceContainer::instance();
        if (!container.isRegistered<PreviewSettingController>())
            container.lazyPut<PreviewSettingController>(
                [this, &container] { return new PreviewSettingController(container, nullptr, &store); }, true);
        return container.find<PreviewSettingController>();
    }
    // The page in a window with a navigator (dialogs and notices need one).
    PreviewSettingForm* open(AppEnvironment environment)
    {
        (void)holder();
        // The page is built after the first retention answer, so its retention field starts with
        // the service's periods and no late answer changes the form during a test.
        EXPECT_TRUE(waitUntil([&] { return logged(QStringLiteral("image retention từ API")); }));
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window owns the navigator, and through it the page and the dialogs, so resetting the
        // window removes them all.
        navigator = new Navigator(ServiceContainer::instance(), window.get());
        layout->addWidget(navigator);
        QList<RouteDefinition> routes;
        RouteDefinition page;
        page.name = ZRoutes::previewSetting;
        // The environment is captured by value because the navigator calls this after the
        // statement has ended. It is passed in the options, so one test program can show both the
        // development and the production page.
        page.page = [environment] {
            PreviewSettingForm::Options options;
            options.environment = environment;
            auto* body = new PreviewSettingDesktopScreen(ServiceContainer::instance(), options);
            ZSiteTemplate::Options site;
            site.content = body;
            site.showGradientOverlay = true;
            auto* frame = new ZSiteTemplate(ServiceContainer::instance(), site);
            frame->setObjectName(QStringLiteral("page"));
            return frame;
        };
        RouteDefinition saved;
        saved.name = ZRoutes::savedImages;
        saved.page = [] { return new QLabel(QStringLiteral("saved images")); };
        routes << page << saved;
        navigator->setRoutes(routes);
        navigator->setHomePage([] { return new QLabel; });
        // A fixed size keeps the layout, and with it the pictures, the same from run to run.
        window->resize(1440, 1000);
        window->show();
        navigator->start(ZRoutes::previewSetting);
        // Two frames of the engine (no view draws here): the title moves into
        // the header and the page's after-frame work runs.
        for (int frame = 0; frame < 2; ++frame) {
            // Events are handled on both sides of the signal: first what is already posted, then
            // what the after-frame work itself has posted.
            QCoreApplication::processEvents();
            emit engine->frameRendered();
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        auto* body = navigator->findChild<PreviewSettingDesktopScreen*>();
        EXPECT_NE(body, nullptr);
        // The form is good until the next change of language, when the screen makes another. A
        // test that changes the locale has to ask the screen again and not keep this pointer.
        return body ? body->form() : nullptr;
    }
    int patches()
    {
        int n = 0;
        for (const auto& request : service().requestsTo(kRetentionPath))
            n += request.method == QLatin1String("PATCH") ? 1 : 0;
        return n;
    }
    QString userKey(const QString& key) const { return demo->email + QLatin1Char('_') + key; }
    // A dialog counts as open when the topmost entry is modal. An empty navigator has no top
    // entry, which counts as closed.
    static bool dialogOpen(Navigator* navigator) { return navigator->top() && navigator->top()->isModal(); }

    std::optional<TempHome> home;
    TempDir engineData;
    std::unique_ptr<engine::Engine> engine;
    CapturingUrls* urls = nullptr;
    std::unique_ptr<QWidget> window;
    // Set anew by each open() and valid until the window is reset.
    Navigator* navigator = nullptr;
};

TEST_F(PreferencesPageTest, RetentionEntriesAndWhatAChoicePutsIntoTheText)
{
    using Entries = QList<QPair<QString, QString>>;
    // With no options known yet, the field falls back to 7, 14 and 30 days, and the label and the
    // value are then the same "After" text.
    EXPECT_EQ(PreviewSettingForm::retentionEntries({}),
              (Entries{{QStringLiteral("After 7 days"), QStringLiteral("After 7 days")},
                       {QStringLiteral("After 14 days"), QStringLiteral("After 14 days")},
                       {QStringLiteral("After 30 days"), QStringLiteral("After 30 days")}}));
    // With options, the label is made for reading while the value stays the option's own text: "7
    // day" is shown as "After 7 days" but handed on as "7 day".
    EXPECT_EQ(PreviewSettingForm::retentionEntries(
                  {QStringLiteral("7 day"), QStringLiteral("14 day"), QStringLiteral("30 day")}),
              (Entries{{QStringLiteral("After 7 days"), QStringLiteral("7 day")},
                       {QStringLiteral("After 14 days"), QStringLiteral("14 day")},
                       {QStringLiteral("After 30 days"), QStringLiteral("30 day")}}));
    EXPECT_EQ(PreviewSettingForm::retentionTextFor(QStringLiteral("14 day")), QStringLiteral("After 14 days"));
    // A text without a number cannot be put into the "After" form and comes back unchanged.
    EXPECT_EQ(PreviewSettingForm::retentionTextFor(QStringLiteral("never")), QStringLiteral("never"));
    LocaleSettings::instance().setLocale(AppLocale::vi);
    const QString vi = PreviewSettingForm::retentionTextFor(QStringLiteral("14 day"));
    EXPECT_TRUE(vi.startsWith(QStringLiteral("Sau ")) && vi.contains(QStringLiteral("14"))) << vi.toStdString();
    // The holder's text can already be in the "After" form once a choice was made. Making a label
    // of it again must not wrap it twice, or the field would show "Sau" two times.
    EXPECT_EQ(PreviewSettingForm::retentionEntries({vi}).first().first, vi) << "the After form is its own label";
    LocaleSettings::instance().setLocale(AppLocale::zhCn);
    const QString zh = PreviewSettingForm::retentionTextFor(QStringLiteral("30 day"));
    EXPECT_EQ(PreviewSettingForm::retentionEntries({zh}).first().first, zh);
}

TEST_F(PreferencesPageTest, ChoosingAQualityOrAPeriodSavesAtOnce)
{
    PreviewSettingForm* form = open(AppEnvironment::dev);
    ASSERT_NE(form, nullptr);
    const int before = patches();
    // The field's signal is emitted directly, as if the user had picked the entry, and no save
    // button follows: the choice itself starts the save. The store is polled because the save ends
    // later.
    emit form->qualityField()->entrySelected(0); // "HD"
    ASSERT_TRUE(
        waitUntil([&] { return store.read(userKey(QStringLiteral("PREVIEW_QUALITY"))) == QStringLiteral("HD"); }));
    ASSERT_NE(form->retentionField(), nullptr);
    // Looked up by its label, because the position depends on the list the service allows.
    const int fourteen = form->retentionField()->findText(QStringLiteral("After 14 days"));
    ASSERT_GE(fourteen, 0);
    emit form->retentionField()->entrySelected(fourteen);
    ASSERT_TRUE(waitUntil([&] { return store.read(userKey(QStringLiteral("IMAGE_RETENTION_DAYS"))).toInt() == 14; }));
    // Greater and not an exact count: the quality choice runs a whole save too, and that also
    // sends the period.
    EXPECT_GT(patches(), before);
    // The choice puts the "After" form into the holder, although the value behind the entry is the
    // short "14 day".
    EXPECT_EQ(holder().retentionText.value(), QStringLiteral("After 14 days"));
}

TEST_F(PreferencesPageTest, AnOlderSavesLateAnswerKeepsTheNewerPeriod)
{
    PreviewSettingForm* form = open(AppEnvironment::dev);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->retentionField(), nullptr);
    // The first save's period change is held at the service.
    service().setStalled(kRetentionPath);
    // Changing just the quality is enough, because each save sends the period as it then stands.
    // The stall is set after open(), so this PATCH is what gets held and not the holder's first
    // question.
    emit form->qualityField()->entrySelected(0);
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    // Lifted before the second save, so that the first stays behind and is overtaken.
    service().setStalled(kRetentionPath, false);
    // The second save asks for 14 days and is answered at once.
    emit form->retentionField()->entrySelected(form->retentionField()->findText(QStringLiteral("After 14 days")));
    ASSERT_TRUE(waitUntil([&] { return store.read(userKey(QStringLiteral("IMAGE_RETENTION_DAYS"))).toInt() == 14; }));
    // Then the first one's answer comes.
    const int held = patches();
    service().releaseStalledWith(200, QJsonObject{{QStringLiteral("success"), true}});
    // Both saves have to be over before the checks below: a first save still under way could write
    // its older period afterwards.
    ASSERT_TRUE(waitUntil([&] { return holder().runningRequests() == 0; })) << "both saves end";
    EXPECT_EQ(patches(), held);
    // The older save was accepted by the service, but its period may not replace the newer one in
    // the store or in the holder.
    EXPECT_EQ(store.read(userKey(QStringLiteral("IMAGE_RETENTION_DAYS"))).toInt(), 14);
    EXPECT_EQ(holder().retentionDays.value(), 14);
}

TEST_F(PreferencesPageTest, FolderButtonsOnlyInDevelopmentAndPolicyAddressesPerLanguage)
{
    // The development build's buttons explain themselves in the user's language.
    const struct {
        AppLocale locale;
        const char* cacheTip;
        const char* savedTip;
    } languages[] = {
        {AppLocale::vi, "Mở tất cả thư mục Cache (Dev Mode - Chuột phải để chọn thư mục)",
         "Mở thư mục Ảnh đã lưu (Dev Mode)"},
        {AppLocale::zhCn, "打开所有缓存文件夹（Dev Mode - 右键选择文件夹）", "打开已保存的图片文件夹（Dev Mode）"},
        {AppLocale::en, "Open all cache folders (Dev Mode - right-click to choose a folder)",
         "Open the Saved Images folder (Dev Mode)"},
    };
    ASSERT_NE(open(AppEnvironment::dev), nullptr);
    auto* screen = window->findChild<PreviewSettingDesktopScreen*>();
    ASSERT_NE(screen, nullptr);
    for (const auto& l : languages) {
        LocaleSettings::instance().setLocale(l.locale); // the screen makes the form again
        // Fetched in each round, since the form of the language before has been replaced.
        PreviewSettingForm* dev = screen->form();
        ASSERT_NE(dev, nullptr);
        ASSERT_NE(dev->cacheFolderButton(), nullptr);
        ASSERT_NE(dev->savedImagesFolderButton(), nullptr);
        EXPECT_EQ(dev->cacheFolderButton()->toolTip(), QString::fromUtf8(l.cacheTip));
        EXPECT_EQ(dev->savedImagesFolderButton()->toolTip(), QString::fromUtf8(l.savedTip));
    }
    // Takes the development page away before the production page is opened, as open() builds a new
    // window and navigator.
    window.reset();

    LocaleSettings::instance().setLocale(AppLocale::zhCn);
    PreviewSettingForm* prod = open(AppEnvironment::prod);
    ASSERT_NE(prod, nullptr);
    // In production the buttons are not made at all, so their accessors give null. Code that uses
    // them has to check for that.
    EXPECT_EQ(prod->cacheFolderButton(), nullptr);
    EXPECT_EQ(prod->savedImagesFolderButton(), nullptr);
    ASSERT_EQ(prod->policyLinks().size(), 2);
    // Clicked in the order they stand on the page, the privacy policy first and the terms second.
    // Chinese shows that the address uses the short "zh" and not the full name of the locale.
    for (PolicyLink* link : prod->policyLinks())
        QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(urls->opened, (QList<QUrl>{QUrl(QStringLiteral("https://zarvi.app/zh/privacy-policy")),
                                         QUrl(QStringLiteral("https://zarvi.app/zh/term-of-service"))}));
}

TEST_F(PreferencesPageTest, TheOpenPageChangesLanguageAtOnce)
{
    LocaleSettings::instance().setLocale(AppLocale::en);
    ASSERT_NE(open(AppEnvironment::prod), nullptr);
    auto* body = navigator->findChild<PreviewSettingDesktopScreen*>();
    ASSERT_NE(body, nullptr);
    // Asks the body for its form at each call. A form captured once would be the one that the
    // change of language replaces.
    const auto shownTexts = [body] {
        QStringList texts;
        for (const QLabel* label : body->form()->findChildren<QLabel*>())
            texts.append(label->text());
        return texts;
    };
    // Shows that the English heading can be found this way, so that its absence further down means
    // something.
    EXPECT_TRUE(shownTexts().contains(QStringLiteral("Data Management")));

    for (const auto& [locale, heading] :
         {std::pair{AppLocale::vi, "Quản lý dữ liệu"}, std::pair{AppLocale::zhCn, "数据管理"}}) {
        LocaleSettings::instance().setLocale(locale);
        QCoreApplication::processEvents();
        const QStringList texts = shownTexts();
        EXPECT_TRUE(texts.contains(QString::fromUtf8(heading))) << heading;
        // The former heading must be gone as well, or a form with old and new labels side by side
        // would pass.
        EXPECT_FALSE(texts.contains(QStringLiteral("Data Management")));
        EXPECT_NE(body->form()->qualityField(), nullptr) << "the new form has its fields";
    }
    LocaleSettings::instance().setLocale(AppLocale::vi);
}

TEST_F(PreferencesPageTest, TheCacheRowShowsUsedAgainstTheLimitAndTheConfirmationClearsTheCache)
{
    PreviewSettingForm* form = open(AppEnvironment::dev);
    ASSERT_NE(form, nullptr);
    PreviewSettingController& preferences = holder();
    // The holder measures the cache by itself after the start. Waiting for its total keeps that
    // result from overwriting the sizes set by hand below.
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("Tổng dung lượng cache")); }));
    // A measured text is shown as it is, in front of the auto-clear limit, which is the default 20
    // GB here.
    preferences.setMeasuredCacheSize(QStringLiteral("1.5 KB"));
    EXPECT_EQ(form->cacheValue()->text(), QStringLiteral("1.5 KB / 20 GB"));
    preferences.setMeasuredCacheSize(QString());
    // With the measured text empty, the row falls back to the byte count: 2048 / 1024 = 2.0 KB.
    preferences.cacheUsedBytes.set(2048);
    EXPECT_EQ(form->cacheValue()->text(), QStringLiteral("2.0 KB / 20 GB"));
    EXPECT_EQ(form->savedImagesValue()->text(), QStringLiteral("0.0 MB / 5 GB"));

    // Lies in the temporary folder of the test's own home, so the clearing has a file to remove
    // and the user's real folders are not touched.
    QFile cached(home->temporary + QStringLiteral("/preview.png"));
    ASSERT_TRUE(cached.open(QIODevice::WriteOnly));
    cached.write("x");
    cached.close();
    // Cancel closes only.
    form->confirmClearCache();
    ASSERT_TRUE(dialogOpen(navigator));
    QWidget* dialog = navigator->widgetOf(navigator->top()->id);
    QAbstractButton* cancel = nullptr;
    QAbstractButton* remove = nullptr;
    // The buttons are found by their English labels, which works because SetUp chose English and
    // this test leaves it so.
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Cancel"))
            cancel = button;
        if (button->text() == QStringLiteral("Delete"))
            remove = button;
    }
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(remove, nullptr);
    cancel->click();
    ASSERT_TRUE(waitUntil([&] { return !dialogOpen(navigator); }));
    EXPECT_TRUE(cached.exists());
    // The file alone would not prove that nothing ran, so the log is checked for the line that
    // marks the start of a clearing.
    EXPECT_FALSE(logged(QStringLiteral("BẮT ĐẦU XÓA CACHE")));

    // The second time the dialog is opened with a real click, which also shows that the row's
    // button leads to the confirmation and does not clear by itself.
    QTest::mouseClick(form->clearCacheButton(), Qt::LeftButton);
    ASSERT_TRUE(dialogOpen(navigator));
    // Looked up again, as the dialog cancelled above is closed and this is another one.
    dialog = navigator->widgetOf(navigator->top()->id);
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->text() == QStringLiteral("Delete"))
            button->click();
    // The clearing ends some time after the click. The file is checked once the closing log line
    // is there.
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("XÓA CACHE HOÀN TẤT")); }));
    EXPECT_FALSE(cached.exists());
}

TEST_F(PreferencesPageTest, PicturesInDevAndProductionWithTheEditorDetectedAndNot)
{
    struct Shot {
        AppEnvironment environment;
        bool detected;
        const char* name;
    };
    for (AppLocale locale : {AppLocale::vi, AppLocale::en, AppLocale::zhCn}) {
        LocaleSettings::instance().setLocale(locale);
        const QString lang = QLatin1String(appLocaleLanguageCode(locale).data());
        // Two shots cover both values of the environment and of the detection without all four
        // pairs. Over three languages that gives six pictures of the page, plus three of the
        // confirmation, which is taken in development alone.
        for (const Shot& shot : {Shot{AppEnvironment::dev, false, "dev_not_detected"},
                                 Shot{AppEnvironment::prod, true, "prod_detected"}}) {
            // For example "dev_not_detected_vi". The language is part of the name so that the
            // pictures do not overwrite each other.
            const QString name = QStringLiteral("%1_%2").arg(QLatin1String(shot.name), lang);
            SCOPED_TRACE(name.toStdString());
            PreviewSettingForm* form = open(shot.environment);
            ASSERT_NE(form, nullptr);
            PreviewSettingController& preferences = holder();
            // Set by hand after the page is open, so the picture does not depend on whether the
            // machine has the editor. The holder outlives the window, so both values are set in
            // each round, the empty path included.
            preferences.photoshopDetected.set(shot.detected);
            preferences.photoshopPath.set(shot.detected ? QStringLiteral("C:\\Program Files\\Adobe\\Adobe Photoshop "
                                                                         "2025\\Photoshop.exe")
                                                        : QString());
            QCoreApplication::processEvents();
            // The badge has a text in both states: not detected is stated and not left blank.
            EXPECT_EQ(form->photoshopBadge()->text().isEmpty(), false);
            expectShowsWhole(window.get(), name);
            test::writePicture(grabPicture(window.get()), QStringLiteral("preferences"), name);
            if (shot.environment == AppEnvironment::dev) {
                form->confirmClearCache();
                ASSERT_TRUE(dialogOpen(navigator));
                QCoreApplication::processEvents();
                test::writePicture(grabPicture(window.get()), QStringLiteral("preferences"),
                                   QStringLiteral("clear_confirm_") + lang);
                // Closes the confirmation before the window goes, leaving the page on top.
                navigator->back();
            }
            // Removes this page before the next open(), while the holder stays in the container.
            window.reset();
        }
    }
}

} // namespace
} // namespace zarvi::test
