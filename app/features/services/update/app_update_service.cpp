/*
 * Compares the installed version with the latest release and tells the user the outcome in a
 * dialog or snack bar. The start-up prompt and the manual check both await evaluateLatestRelease()
 * and branch on its status; a found update leads to showUpdateAvailableDialog(), whose primary
 * button runs openDownloadPage(). m_hasPromptedThisSession limits the start-up path to one result
 * per session until it is reset, while m_isManualCheckRunning turns away a second manual check
 * during the first. The two flags are independent, so a manual check does not use up the start-up
 * prompt.
 */
#include "features/services/update/app_update_service.h"

#include "config/app_config.h"
#include "core/clock.h"
#include "core/exception_text.h"
#include "core/service_container.h"
#include "features/services/update/app_controller.h"
#include "features/services/update/native_auto_update_service.h"
#include "localization/locale_settings.h"
#include "platform/package_info.h"
#include "platform/plugins.h"
#include "utils/popups/lifecycle_prompts.h"

#include <QDesktopServices>
#include <QPointer>
#include <algorithm>

namespace zarvi {

AppUpdateService::AppUpdateService(ServiceContainer& container, QObject* parent)
    : QObject(parent), m_container(container)
{
}

AppUpdateService::~AppUpdateService() = default;

LifecyclePrompts& AppUpdateService::prompts() const
{
    return m_container.find<LifecyclePrompts>();
}

int AppUpdateService::releaseNotesMaxHeight(int windowHeight)
{
    // A height of 1000 gives min(600, 450) = 450, 600 gives min(200, 270) = 200, and 250 gives
    // min(120, 112) = 112, where the cap beats the floor of 120.
    const int upper = int(windowHeight * 0.45);
    return std::min(std::max(windowHeight - 400, 120), upper);
}

QString AppUpdateService::readInstalledVersion() const
{
    // A package set by setPackageInfo() wins over the registered plugin. With neither, the version
    // is a null string rather than an error.
    const platform::PackageInfo* package = m_package ? m_package : platform::plugin<platform::PackageInfo>();
    return package ? package->version() : QString();
}

bool AppUpdateService::shouldPromptForRelease(const AppUpdateEvaluation& evaluation)
{
    // A version of blanks counts as none. Passing this test also lets the start-up path
    // dereference evaluation.release.
    return evaluation.release && !evaluation.release->version.trimmed().isEmpty();
}

QCoro::Task<AppUpdateEvaluation> AppUpdateService::evaluateLatestRelease()
{
    if (AppController* controller = m_container.findOrNull<AppController>()) {
        // A controller that closes meanwhile ends its fetch with CancelledError.
        co_await m_scope.whileOpen(controller->fetchLatestRelease());
        co_return AppUpdateUtils::evaluate(readInstalledVersion(), controller->latestRelease().value());
    }
    // Without a controller the result is a normal "unavailable" evaluation, not an exception: the
    // manual check shows a warning for it and the start-up path stays free to try again.
    AppUpdateEvaluation evaluation;
    evaluation.status = AppUpdateStatus::unavailable;
    evaluation.installedVersion = readInstalledVersion();
    co_return evaluation;
}

QCoro::Task<> AppUpdateService::maybePromptOnStartup()
{
    if (m_hasPromptedThisSession)
        co_return;
    try {
        const AppUpdateEvaluation evaluation = co_await m_scope.whileOpen(evaluateLatestRelease());
        if (evaluation.status == AppUpdateStatus::upToDate) {
            // Being up to date settles the session too, so later calls return before fetching.
            m_hasPromptedThisSession = true;
            co_return;
        }
        // The flag stays unset here, so a later call in the same session evaluates again.
        if (evaluation.status != AppUpdateStatus::updateAvailable || !shouldPromptForRelease(evaluation))
            co_return;
        co_await m_scope.whileOpen(Clock::instance().sleep(kPromptDelayMs));
        // With no overlay to show the dialog in, the prompt is given up without being marked as
        // shown.
        if (!prompts().hasOverlay())
            co_return;
        // Another prompt may have been shown while this one waited.
        if (m_hasPromptedThisSession)
            co_return;
        // Set before the dialog opens, so another call still in its delay finds the flag on waking
        // and does not open a second dialog.
        m_hasPromptedThisSession = true;
        // A forced update is passed as not dismissible.
        showUpdateAvailableDialog(evaluation, !AppUpdateUtils::isForceUpdate(*evaluation.release));
    } catch (...) {
        logUnexpected(QStringLiteral("the update prompt"), std::current_exception());
        // the next call tries again
    }
}

QCoro::Task<> AppUpdateService::checkForUpdatesManually()
{
    if (m_isManualCheckRunning)
        co_return;
    // The native path returns before the loading circle and the dialogs below, since the updater
    // brings its own window.
    if (NativeAutoUpdateService::isEnabled()) {
        m_isManualCheckRunning = true;
        co_await m_scope.whileOpen(NativeAutoUpdateService::checkForUpdates());
        m_isManualCheckRunning = false;
        co_return;
    }
    m_isManualCheckRunning = true;
    prompts().popUpCircular();
    // Stays empty when the check throws; that, not the failure text, is what marks an error below.
    std::optional<AppUpdateEvaluation> evaluation;
    QString failure;
    try {
        evaluation = co_await m_scope.whileOpen(evaluateLatestRelease());
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        // Every failure of the check is a standard exception; anything else
        // is unexpected and goes to the log before the error is shown.
        logUnexpected(QStringLiteral("the manual update check"), std::current_exception());
        failure = QStringLiteral("unknown error");
    }
    // Reached after success and failure alike, because both handlers above swallow the exception;
    // the loading circle is gone before a result appears.
    prompts().stopLoading();
    const QString title = t().error().general().title();
    // The empty case has to come first, as the branches after it dereference the evaluation.
    if (!evaluation) {
        prompts().errorSnackBar(title, failure);
    } else if (evaluation->status == AppUpdateStatus::updateAvailable) {
        showUpdateAvailableDialog(*evaluation, !evaluation->isForceUpdate());
    } else if (evaluation->status == AppUpdateStatus::upToDate) {
        showUpToDateDialog(*evaluation);
    } else {
        prompts().warningSnackBar(title, t().appUpdate().unavailable());
    }
    m_isManualCheckRunning = false;
}

// Builds the dialog in two forms. A dismissible one has a cancel button, can be closed at the
// barrier and closes on the primary action; a forced one has none of these and stays open while
// the download page is launched.
void AppUpdateService::showUpdateAvailableDialog(const AppUpdateEvaluation& evaluation, bool dismissible)
{
    if (!evaluation.release)
        return;
    const auto& texts = t().appUpdate();
    // The dialog keeps this callback and may outlive the service: no scope
    // or Qt context reaches a function held elsewhere, so it checks itself.
    QPointer<AppUpdateService> self(this);
    UpdateDialogContent content;
    content.iconPath = kUpdateIcon;
    content.title = texts.updateAvailableTitle();
    // The evaluated remote version is preferred; the release's own version stands in when there is
    // none.
    content.subText =
        texts.updateAvailableMessage({.currentVersion = evaluation.installedVersion,
                                      .latestVersion = evaluation.remoteVersion.value_or(evaluation.release->version)});
    content.primaryText = texts.updateAction();
    // The prompts that show the dialog close it.
    QPointer<LifecyclePrompts> shownBy(&prompts());
    content.onPrimary = [self, shownBy, dismissible] {
        if (!self)
            return;
        if (dismissible && shownBy)
            shownBy->closeUpdateDialog();
        // The button callback is no coroutine and cannot await, so the task is handed to the scope
        // to run.
        self->m_scope.launch(self->openDownloadPage());
    };
    if (dismissible) {
        content.secondaryText = texts.cancelAction();
        content.onSecondary = [shownBy] {
            if (shownBy)
                shownBy->closeUpdateDialog();
        };
    }
    content.barrierDismissible = dismissible;
    // Without notes for the current language, heading and text both stay unset.
    if (const std::optional<QString> notes =
            AppUpdateUtils::releaseNotesForLocale(evaluation.release->appNotes, currentLanguageCode())) {
        content.notesHeading = texts.releaseNotesTitle();
        content.notes = *notes;
    }
    // No await lies between taking this pointer from a live reference and using it, so it is not
    // tested here as it is in the callbacks.
    shownBy->openUpdateDialog(std::move(content));
}

void AppUpdateService::showUpToDateDialog(const AppUpdateEvaluation& evaluation)
{
    const auto& texts = t().appUpdate();
    UpdateDialogContent content;
    content.iconPath = kUpToDateIcon;
    content.title = texts.upToDateTitle();
    content.subText = texts.upToDateMessage({.currentVersion = evaluation.installedVersion});
    content.primaryText = texts.gotIt();
    // The prompts that show the dialog close it.
    QPointer<LifecyclePrompts> shownBy(&prompts());
    content.onPrimary = [shownBy] {
        if (shownBy)
            shownBy->closeUpdateDialog();
    };
    shownBy->openUpdateDialog(std::move(content));
}

QString AppUpdateService::downloadPageUrl() const
{
    // The source is asked at each opening, so an address that changes during the session is picked
    // up.
    return m_downloadPage ? m_downloadPage() : AppConfig::instance().getDownloadPageUrl();
}

QCoro::Task<> AppUpdateService::openDownloadPage()
{
    const QString failed = t().appUpdate().downloadFailed();
    try {
        const QUrl address(downloadPageUrl());
        // The tests short-circuit: an invalid or empty address never reaches the launcher and
        // counts as a page that did not open.
        const bool opened = address.isValid() && !address.isEmpty() &&
                            (m_launcher ? m_launcher(address) : QDesktopServices::openUrl(address));
        if (!opened)
            prompts().warningSnackBar(failed, failed);
    } catch (...) {
        // A launcher tells a page it cannot open by its answer; a throw is
        // unexpected. The user still learns the page did not open.
        logUnexpected(QStringLiteral("opening the download page"), std::current_exception());
        prompts().warningSnackBar(failed, failed);
    }
    co_return;
}

} // namespace zarvi
