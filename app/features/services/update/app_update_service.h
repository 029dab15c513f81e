#pragma once
#include "utils/version/app_update_utils.h"

#ifndef Q_MOC_RUN
#include "core/request_scope.h"
#endif

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class LifecyclePrompts;
class ServiceContainer;
namespace platform {
class PackageInfo;
} // namespace platform

// Tells the user about new releases: the once-per-session prompt at start
// and after sign-in, the manual check of the version label and the add-on
// version dialog, the update-available and up-to-date dialogs and the
// download page. With an update feed, the manual check goes to the native
// updater instead.
class AppUpdateService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kPromptDelayMs = 2000;
    static inline const QString kUpdateIcon = QStringLiteral(":/zarvi/icons/zap-icon.svg");
    static inline const QString kUpToDateIcon = QStringLiteral(":/zarvi/icons/circle-checked-icon.svg");

    // Looks AppController and the lifecycle prompts up in `container`.
    explicit AppUpdateService(ServiceContainer& container, QObject* parent = nullptr);
    ~AppUpdateService() override;

    // The package information (the registered plugin when unset).
    void setPackageInfo(const platform::PackageInfo* package) { m_package = package; }
    // Opens an address in the default browser (QDesktopServices when unset).
    void setUrlLauncher(std::function<bool(const QUrl&)> launcher) { m_launcher = std::move(launcher); }
    // The download page (AppConfig's, for the current language, when unset).
    void setDownloadPageSource(std::function<QString()> source) { m_downloadPage = std::move(source); }

    QCoro::Task<> maybePromptOnStartup();
    QCoro::Task<> checkForUpdatesManually();
    QCoro::Task<AppUpdateEvaluation> evaluateLatestRelease();
    void resetSessionPromptState() { m_hasPromptedThisSession = false; }

    bool isManualCheckRunning() const { return m_isManualCheckRunning; }
    bool hasPromptedThisSession() const { return m_hasPromptedThisSession; }

    // The release notes' maximum height in a window `windowHeight` high:
    // the height minus 400, at least 120 and at most 45 % of the height (the
    // last wins in a window too small for both).
    static int releaseNotesMaxHeight(int windowHeight);

private:
    // The container's prompts, looked up at each use.
    LifecyclePrompts& prompts() const;
    QString readInstalledVersion() const;
    static bool shouldPromptForRelease(const AppUpdateEvaluation& evaluation);
    void showUpdateAvailableDialog(const AppUpdateEvaluation& evaluation, bool dismissible);
    void showUpToDateDialog(const AppUpdateEvaluation& evaluation);
    QCoro::Task<> openDownloadPage();
    QString downloadPageUrl() const;

    bool m_isManualCheckRunning = false;
    bool m_hasPromptedThisSession = false;
    ServiceContainer& m_container;
    const platform::PackageInfo* m_package = nullptr;
    std::function<bool(const QUrl&)> m_launcher;
    std::function<QString()> m_downloadPage;
#ifndef Q_MOC_RUN
    // The checks and prompts this service runs; none resumes into it after it went.
    RequestScope m_scope;
#endif
};

} // namespace zarvi
