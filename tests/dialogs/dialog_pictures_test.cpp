// Every dialog and the notifications over a page, in the three languages:
// each must show its texts whole inside the window and not be blank. With
// --pictures=<folder> they are also written to <folder>/dialogs/ for looking
// at (scripts/pictures).
#include "common/widgets/z_loaders.h"
#include "common/widgets/z_spin_animation.h"
#include "dialog_test_support.h"
#include "tests/support/pictures.h"
#include "utils/popups/popup_bindings.h"
#include "utils/popups/z_notification_overlay.h"

#include <algorithm>

using namespace zarvi;

namespace {

// The parameter is the language, so each TEST_P below runs once per locale listed at the end of
// the file. check() is the shared step: it judges the window as it stands and writes its picture.
class DialogPictures : public test::PopupFixture, public ::testing::WithParamInterface<AppLocale> {
protected:
    void SetUp() override
    {
        // The base SetUp switches to English, so the parameter's locale has to be set after it or
        // every run would show English texts.
        test::PopupFixture::SetUp();
        LocaleSettings::instance().setLocale(GetParam());
    }
    void TearDown() override
    {
        // LocaleSettings is one object for the whole process, so the language is put back for
        // whatever test runs next.
        LocaleSettings::instance().setLocale(AppLocale::en);
        test::PopupFixture::TearDown();
    }
    // `settled`: no animation runs, so everything lies inside the window.
    void check(const QString& name, bool settled = true)
    {
        // Pending layout and show events are delivered first, so the picture has the final
        // geometry.
        QApplication::processEvents();
        window.repaint();
        // The language code keeps the pictures of one dialog apart; without it the three runs
        // would write to the same name.
        const QString tagged = name + QLatin1Char('_') + QLatin1String(appLocaleLanguageCode(GetParam()).data());
        if (settled) {
            // More than the page's flat colour, every text whole, nothing beyond the window.
            test::expectShowsWhole(&window, tagged, 2);
        } else {
            // More than two colours means at least three. A widget may lie partly outside the
            // window while it moves, so this branch asks only for drawn content and uncut texts.
            EXPECT_GT(test::distinctColours(test::grabPicture(&window)), 2) << tagged.toStdString();
            EXPECT_TRUE(test::clippedTexts(&window).isEmpty())
                << test::clippedTexts(&window).join(QLatin1Char('\n')).toStdString();
        }
        test::writePicture(test::grabPicture(&window), QStringLiteral("dialogs"), tagged);
    }
    void closeAll()
    {
        // The loop ends because back() takes one route off per pass until the home page alone is
        // left. The loader's static state is then cleared, so the next dialog starts as the first
        // did.
        while (navigator->canPop())
            navigator->back();
        ZFullScreenLoader::resetForTests();
    }
};

// One table drives all the dialogs: open an entry, pose its spinners, check it, and pop back to
// the home page. The texts are read through t() inside the test because the locale is not set
// before SetUp has run.
TEST_P(DialogPictures, EveryDialog)
{
    struct Picture {
        // This is also the picture's file name, so two entries with the same name would overwrite
        // each other.
        const char* name;
        std::function<void()> open;
    };
    // The maintenance entry captures this by reference, so it has to stay alive until the loop
    // below is done.
    MaintenanceDialogContent maintenance;
    maintenance.title = t().fullScreenLoader().maintenanceTitle();
    maintenance.message = t().fullScreenLoader().maintenanceDefaultMessage();
    // The end time is a fixed text, so the picture does not change with the day of the run.
    maintenance.endText = t().fullScreenLoader().maintenanceEstimatedEnd({.time = QStringLiteral("14:30, 20/12/2026")});
    maintenance.exitText = t().fullScreenLoader().maintenanceExitApp();
    maintenance.checkAgainText = t().fullScreenLoader().maintenanceCheckAgain();
    const QList<Picture> pictures = {
        {"leave_ai_processing",
         [] { ZFullScreenLoader::confirmLeaveAiProcessing(ServiceContainer::instance(), [] {}); }},
        {"leave_export", [] { ZFullScreenLoader::confirmLeaveExport(ServiceContainer::instance(), [] {}); }},
        {"logout", [] { ZFullScreenLoader::logoutPopup([] {}); }},
        {"maintenance", [&] { ZFullScreenLoader::openMaintenanceDialog(maintenance, {}, {}); }},
        {"addon_version_update",
         [] {
             ZFullScreenLoader::openAddonVersionUpdateDialog(QStringLiteral("1.20.3"), {}, QStringLiteral("1.21.1"));
         }},
        {"storage_exceeded",
         [] { ZFullScreenLoader::showStorageExceededDialog(QStringLiteral("5 GB"), {}, QStringLiteral("5.24 GB")); }},
        {"manage_saved_images",
         [] { ZFullScreenLoader::showManageSavedImagesDialog(ServiceContainer::instance(), nullptr, {}); }},
        {"delete_saved_images", [] { ZFullScreenLoader::confirmDeleteSavedImagesPopup(3, {}); }},
        {"delete_collection", [] { ZFullScreenLoader::deleteCollectionPopup({}); }},
        {"rename_collection", [] { ZFullScreenLoader::changeCollectionNamePopup(QStringLiteral("Summer trip"), {}); }},
        {"masked_email_subtext",
         [] {
             // The masked address in this text is there to get the highlighted part of a sub text
             // into a picture.
             ZPopupDialogOptions options{.secondaryText = QStringLiteral("Cancel")};
             ZFullScreenLoader::openPopupDialog(nullptr, {}, QStringLiteral("Resend"),
                                                QStringLiteral("We sent a verification code to jo***n@gmail.com. "
                                                               "Enter it below to continue."),
                                                QStringLiteral("Check your e-mail"), options);
         }},
        {"loading_circular", [] { ZFullScreenLoader::popUpCircular(); }},
        {"loading_dialog", [] { ZFullScreenLoader::openLoadingDialog(t().fullScreenLoader().loggingIn()); }},
    };
    for (const Picture& picture : pictures) {
        // All entries share one test, so the trace is what tells which dialog failed.
        SCOPED_TRACE(picture.name);
        picture.open();
        // Spinners are caught mid-turn, where their arc is long.
        for (ZCircularLoader* loader : navigator->findChildren<ZCircularLoader*>())
            loader->animation()->setProgress(0.3);
        check(QString::fromLatin1(picture.name));
        closeAll();
    }
}

// This dialog is opened through LifecyclePrompts, the way the services reach it, and not through
// ZFullScreenLoader directly.
TEST_P(DialogPictures, UpdateDialogWithReleaseNotes)
{
    // Has to come before openUpdateDialog, since it installs the prompts that draw the dialog.
    installPopups(ServiceContainer::instance());
    UpdateDialogContent content;
    content.iconPath = QStringLiteral(":/zarvi/icons/refresh.svg");
    content.title = t().appUpdate().updateAvailableTitle();
    content.subText = t().appUpdate().updateAvailableMessage(
        {.currentVersion = QStringLiteral("1.21.1"), .latestVersion = QStringLiteral("1.22.0")});
    content.primaryText = t().appUpdate().updateAction();
    content.secondaryText = t().appUpdate().cancelAction();
    content.notesHeading = t().appUpdate().releaseNotesTitle();
    content.notes = QStringLiteral("- Faster uploads of large images\n- Background replacement keeps hair detail\n"
                                   "- Fixed: exports could stop at 99 %");
    LifecyclePrompts::instance().openUpdateDialog(content);
    check(QStringLiteral("update_available"));
    // The installed prompts are process-wide and would otherwise stay in place for the next test.
    LifecyclePrompts::install(nullptr);
}

// Takes three pictures on the fake clock: the stack at rest, a new notification on its way in, and
// the same one arrived.
TEST_P(DialogPictures, NotificationsOverADialog)
{
    // The dialog stays open below, so the pictures show how the notifications lie over it.
    ZFullScreenLoader::logoutPopup([] {});
    ZLoaders::successSnackBar(QStringLiteral("Success"), QStringLiteral("Your image was saved to Downloads."));
    ZLoaders::warningSnackBar(QStringLiteral("Warning"), QStringLiteral("PathNotFoundException: /tmp/a.png"));
    ZLoaders::errorSnackBar(QStringLiteral("Error"), QVariant(QStringLiteral("The service did not answer in time.")));
    ZLoaders::infoSnackBar(QStringLiteral("Info"), QStringLiteral("A new version is available."));
    ZLoaders::customToast(t().general().noInternetConnection());
    // 500 ms in one step, after which the notifications must be at rest, as the strict check
    // needs.
    clock.advance(100 + 400);
    check(QStringLiteral("notifications"));
    // Mid-slide: the newest enters from the right.
    ZLoaders::successSnackBar(QStringLiteral("Copied"));
    // 260 ms after the call the newest one is still moving, hence the check with settled = false.
    clock.advance(100 + 160);
    check(QStringLiteral("notifications_sliding"), false);
    const QList<ZNotificationItem*> items = navigator->findChildren<ZNotificationItem*>();
    // Maps the item's right edge into window coordinates. In a window 1280 wide, an item 400 wide
    // at x = 1000 ends at 1400 and counts as still sliding. Hidden items are passed over.
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](ZNotificationItem* item) {
        return item->isVisible() && item->mapTo(&window, QPoint(item->width(), 0)).x() > window.width();
    })) << "mid-slide, the newest notification is still partly beyond the right edge";
    // 660 ms since the call in all; the strict check now demands that nothing is left beyond the
    // edge.
    clock.advance(400);
    check(QStringLiteral("notifications_arrived"));
}

INSTANTIATE_TEST_SUITE_P(Locales, DialogPictures, ::testing::Values(AppLocale::vi, AppLocale::en, AppLocale::zhCn),
                         [](const ::testing::TestParamInfo<AppLocale>& info) {
                             // GoogleTest puts this text into the test's name, so it must differ
                             // per locale and hold no characters such as a hyphen.
                             return std::string(appLocaleLanguageCode(info.param).data());
                         });

} // namespace
