#pragma once
// The application's modal dialogs: the common dialog frame, the single
// loading indicator, the popup menus and the named dialogs. Every dialog is
// a modal route of the navigator. A dialog's buttons never close it by
// themselves: each action gets the dialog's handle and closes exactly that
// dialog (never whatever lies on top of it) before doing its work.
#include "core/cancel_token.h"
#include "core/navigator.h"
#include "data/models/maintenance_model.h"
#include "utils/popups/lifecycle_prompts.h"
#include "utils/theme/z_layout_metrics.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QWidget;

namespace zarvi {

class Navigator;
class ServiceContainer;
struct ImageEntity;

// One open dialog (a modal route of a navigator).
class ZDialogRef {
public:
    ZDialogRef() = default;
    ZDialogRef(Navigator* navigator, quint64 id);

    bool isNull() const { return m_id == 0; }
    bool isOpen() const;
    quint64 id() const { return m_id; }
    Navigator* navigator() const { return m_navigator; }
    // Closes this dialog wherever it lies on the stack; false when it was gone.
    bool close(const QVariant& result = {}) const;
    // The dialog whose content holds `widget`.
    static ZDialogRef of(const QWidget* widget);

private:
    QPointer<Navigator> m_navigator;
    quint64 m_id = 0;
};

using ZDialogAction = std::function<void(const ZDialogRef& dialog)>;

struct ZPopupDialogOptions {
    // A click outside the panel, and Escape, close the dialog.
    bool barrierDismissible = true;
    // Extra content below the sub-text (the dialog takes it).
    QWidget* child = nullptr;
    // Where to open; else the application's navigator.
    Navigator* context = nullptr;
    ZDialogAction onPressSecondaryButton{};
    std::optional<QColor> primaryButtonColor{};
    int primaryWidth = 120;
    std::optional<QString> secondaryText{};
    int secondaryWidth = 120;
    int width = ZLayoutMetrics::dialogWidth;
    QString routeName = QStringLiteral("ZPopupDialog");
};

// One entry of a popup menu.
struct ZPopupMenuEntry {
    QString text;
    QString iconPath; // optional picture before the text
    std::function<void()> onTap;
    bool enabled = true;
    bool destructive = false; // drawn in the danger red
    bool dividerAfter = false; // a thin line below the entry
};

class ZFullScreenLoader {
public:
    ZFullScreenLoader() = delete;

    // ---- Common dialog -------------------------------------------------
    // `icon` (taken, may be null) sits on top; `subText` is a text (e-mail
    // addresses in it stand out in white), a QWidget* (shown as it is) or
    // anything else (nothing shown). Completes with the value the dialog
    // was closed with; at once with none when there is no navigator.
    static QCoro::Task<QVariant> basePopupDialog(QWidget* icon, ZDialogAction onPressPrimaryButton,
                                                 const QString& primaryText, const QVariant& subText,
                                                 const QString& title, ZPopupDialogOptions options = {});
    // The same without waiting: the dialog's handle (null when none opened).
    static ZDialogRef openPopupDialog(QWidget* icon, ZDialogAction onPressPrimaryButton, const QString& primaryText,
                                      const QVariant& subText, const QString& title, ZPopupDialogOptions options = {});
    // The shared close action of the dialogs' buttons.
    static void closeDialog(const ZDialogRef& dialog, const QVariant& result = {});

    // ---- Loading indicator (one at a time) ------------------------------
    static void popUpCircular();
    static void openLoadingDialog(const QString& text);
    // Closes the indicator (that route, wherever it lies) and clears the flag.
    static void stopLoading();
    static bool isLoaderOpen();
    static ZDialogRef loader();
    // Stops the indicator that shows when it is made if that one still shows
    // when it goes and `owner` was cancelled by then. A flow whose owner may
    // close while it waits holds one after opening the indicator: the flow
    // then ends where it waits, and the indicator goes with its locals.
    class StopIfOwnerCloses {
    public:
        explicit StopIfOwnerCloses(std::shared_ptr<CancelToken> owner);
        ~StopIfOwnerCloses();
        StopIfOwnerCloses(const StopIfOwnerCloses&) = delete;
        StopIfOwnerCloses& operator=(const StopIfOwnerCloses&) = delete;

    private:
        std::shared_ptr<CancelToken> m_owner;
        quint64 m_route = 0;
    };

    // ---- Menus ----------------------------------------------------------
    // A three-dots button that opens a menu of copies of `entries`.
    static QWidget* customPopupMenu(QList<ZPopupMenuEntry> entries, QWidget* parent = nullptr);
    // Opens the menu at `position` (navigator coordinates).
    static ZDialogRef openCustomPopupMenu(const QRect& position, QList<ZPopupMenuEntry> entries);

    // ---- Leaving while work runs, signing out ---------------------------
    // The session and the trackers whose work would be lost are the ones
    // registered in `container`.
    static bool shouldWarnBeforeLeave(ServiceContainer& container, bool includeExport = false);
    static void confirmLeaveAiProcessing(ServiceContainer& container, std::function<void()> onLeave,
                                         bool cancelExportQueue = false,
                                         std::optional<QString> secondaryButtonText = std::nullopt);
    static void confirmLeaveExport(ServiceContainer& container, std::function<void()> onLeave,
                                   std::optional<QString> secondaryButtonText = std::nullopt);
    static void logoutPopup(std::function<void()> onConfirm);
    // Cancels the apply queue and add-on jobs of `container`, then refreshes
    // its usage counters.
    static QCoro::Task<> cancelWorkBeforeNavigate(ServiceContainer& container);

    // ---- Maintenance and newer version ----------------------------------
    static QCoro::Task<> openMaintenanceDialog(const MaintenanceModel& status, std::function<void()> onExit,
                                               std::function<void()> onCheckAgain);
    // The same with its texts already resolved.
    static QCoro::Task<> openMaintenanceDialog(MaintenanceDialogContent content, std::function<void()> onExit,
                                               std::function<void()> onCheckAgain);
    static bool closeMaintenanceDialog();
    static ZDialogRef maintenanceDialog();
    static QCoro::Task<> openAddonVersionUpdateDialog(const QString& installedVersion,
                                                      std::function<void()> onUpdateNow,
                                                      const QString& supportedVersions);
    // The add-on's supported versions as the dialog shows them: comparison
    // signs stripped, trimmed, the non-empty ones joined with ", ".
    static QString supportedVersionsText(const QStringList& versions);

    // ---- Saved images and storage ---------------------------------------
    static QCoro::Task<> showStorageExceededDialog(const QString& limit, std::function<void()> onAction,
                                                   const QString& used, Navigator* context = nullptr);
    static bool isStorageDialogOpen();
    // Continuing cancels the exports and the work of `container` first.
    static QCoro::Task<> showManageSavedImagesDialog(ServiceContainer& container, Navigator* context,
                                                     std::function<void()> onContinue);
    static void confirmDeleteSavedImagesPopup(int count, std::function<void()> onConfirm);

    // ---- Collections and the editor's export -----------------------------
    // `onDelete` closes the dialog itself when it is done.
    static void deleteCollectionPopup(ZDialogAction onDelete);
    static void changeCollectionNamePopup(const QString& currentName, std::function<void(const QString&)> onRename);
    // The editor's export screen, given the images and the current one.
    using ExportScreenFactory = std::function<QWidget*(const QList<ImageEntity>& images, const ImageEntity& current)>;
    static void setExportScreenFactory(ExportScreenFactory factory);
    static bool hasExportScreenFactory();
    static ZDialogRef exportSetting(const QList<ImageEntity>& images);

    // Tests: clear the flags.
    static void resetForTests();
};

} // namespace zarvi
