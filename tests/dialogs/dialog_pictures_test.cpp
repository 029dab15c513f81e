// Pictures of every dialog and of the notifications over a page, saved as
// test artefacts (build folder, artifacts/dialogs/) for looking at.
#include "common/widgets/z_loaders.h"
#include "common/widgets/z_spin_animation.h"
#include "dialog_test_support.h"
#include "utils/popups/popup_bindings.h"

#include <QDir>
#include <QPainter>

using namespace zarvi;

namespace {

class DialogPictures : public test::PopupFixture {
protected:
    void save(const QString& name)
    {
        QApplication::processEvents();
        window.repaint();
        const QImage picture = window.grab().toImage();
        QDir().mkpath(QStringLiteral(ZARVI_DIALOG_ARTIFACTS_DIR));
        const QString path = QStringLiteral(ZARVI_DIALOG_ARTIFACTS_DIR "/") + name + QStringLiteral(".png");
        ASSERT_TRUE(picture.save(path)) << path.toStdString();
        // A dialog is drawn: more than the page's flat colour.
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); y += 7)
            for (int x = 0; x < picture.width(); x += 7)
                colours.insert(picture.pixel(x, y));
        EXPECT_GT(colours.size(), 2) << name.toStdString();
    }
    void closeAll()
    {
        while (navigator->canPop())
            navigator->back();
        ZFullScreenLoader::resetForTests();
    }
};

TEST_F(DialogPictures, EveryDialog)
{
    struct Picture {
        const char* name;
        std::function<void()> open;
    };
    MaintenanceDialogContent maintenance;
    maintenance.title = t().fullScreenLoader().maintenanceTitle();
    maintenance.message = t().fullScreenLoader().maintenanceDefaultMessage();
    maintenance.endText = t().fullScreenLoader().maintenanceEstimatedEnd({.time = QStringLiteral("14:30, 20/12/2026")});
    maintenance.exitText = t().fullScreenLoader().maintenanceExitApp();
    maintenance.checkAgainText = t().fullScreenLoader().maintenanceCheckAgain();
    const QList<Picture> pictures = {
        {"leave_ai_processing", [] { ZFullScreenLoader::confirmLeaveAiProcessing([] {}); }},
        {"leave_export", [] { ZFullScreenLoader::confirmLeaveExport([] {}); }},
        {"logout", [] { ZFullScreenLoader::logoutPopup([] {}); }},
        {"maintenance", [&] { ZFullScreenLoader::openMaintenanceDialog(maintenance, {}, {}); }},
        {"addon_version_update",
         [] { ZFullScreenLoader::openAddonVersionUpdateDialog(QStringLiteral("1.20.3"), {}, QStringLiteral("1.21.1")); }},
        {"storage_exceeded",
         [] { ZFullScreenLoader::showStorageExceededDialog(QStringLiteral("5 GB"), {}, QStringLiteral("5.24 GB")); }},
        {"manage_saved_images", [] { ZFullScreenLoader::showManageSavedImagesDialog(nullptr, {}); }},
        {"delete_saved_images", [] { ZFullScreenLoader::confirmDeleteSavedImagesPopup(3, {}); }},
        {"delete_collection", [] { ZFullScreenLoader::deleteCollectionPopup({}); }},
        {"rename_collection", [] { ZFullScreenLoader::changeCollectionNamePopup(QStringLiteral("Summer trip"), {}); }},
        {"masked_email_subtext",
         [] {
             ZPopupDialogOptions options;
             options.secondaryText = QStringLiteral("Cancel");
             ZFullScreenLoader::openPopupDialog(nullptr, {}, QStringLiteral("Resend"),
                                                QStringLiteral("We sent a verification code to jo***n@gmail.com. "
                                                               "Enter it below to continue."),
                                                QStringLiteral("Check your e-mail"), options);
         }},
        {"loading_circular", [] { ZFullScreenLoader::popUpCircular(); }},
        {"loading_dialog", [] { ZFullScreenLoader::openLoadingDialog(t().fullScreenLoader().loggingIn()); }},
    };
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        picture.open();
        // Spinners are caught mid-turn, where their arc is long.
        for (ZCircularLoader* loader : navigator->findChildren<ZCircularLoader*>())
            loader->animation()->setProgress(0.3);
        save(QString::fromLatin1(picture.name));
        closeAll();
    }
}

TEST_F(DialogPictures, UpdateDialogWithReleaseNotes)
{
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
    save(QStringLiteral("update_available"));
    LifecyclePrompts::install(nullptr);
}

TEST_F(DialogPictures, NotificationsOverADialog)
{
    ZFullScreenLoader::logoutPopup([] {});
    ZLoaders::successSnackBar(QStringLiteral("Success"), QStringLiteral("Your image was saved to Downloads."));
    ZLoaders::warningSnackBar(QStringLiteral("Warning"), QStringLiteral("PathNotFoundException: /tmp/a.png"));
    ZLoaders::errorSnackBar(QStringLiteral("Error"), QVariant(QStringLiteral("The service did not answer in time.")));
    ZLoaders::infoSnackBar(QStringLiteral("Info"), QStringLiteral("A new version is available."));
    ZLoaders::customToast(t().general().noInternetConnection());
    clock.advance(100 + 400);
    save(QStringLiteral("notifications"));
    // Mid-slide: the newest enters from the right.
    ZLoaders::successSnackBar(QStringLiteral("Copied"));
    clock.advance(100 + 160);
    save(QStringLiteral("notifications_sliding"));
}

} // namespace
