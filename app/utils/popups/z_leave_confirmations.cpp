// Leaving while work runs, and signing out.
#include "core/service_container.h"
#include "core/shell_services.h"
#include "localization/locale_settings.h"
#include "utils/popups/work_activity.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_popup_dialog.h"
#include "utils/popups/z_popup_internal.h"
#include "utils/storage/key_value_store.h"

#include <QJsonValue>

namespace zarvi {

namespace {

// The tracker registered under `T` when it exists; a registered tracker
// that was never created has no work and is not created here.
template <class T>
T* existing(ServiceContainer& container)
{
    // A null result means "nothing to cancel or count" to the callers, so each of them tests the
    // pointer before using it.
    if (!container.hasInstance<T>())
        return nullptr;
    return container.findOrNull<T>();
}

// A null `error` stands for something thrown that is not a std::exception and so carries no text;
// the line then says "unknown error".
void logFailure(const char* step, const std::exception* error)
{
    popups::debug(QStringLiteral("[ZFullScreenLoader] %1 failed: %2")
                      .arg(QString::fromLatin1(step),
                           error ? QString::fromUtf8(error->what()) : QStringLiteral("unknown error")));
}

// Leave in the processing warning: cancel, then leave. A failed
// cancellation keeps the user where they are.
QCoro::Task<> leaveAfterProcessing(ServiceContainer& container, bool cancelExportQueue, std::function<void()> onLeave)
{
    // `container` is held by reference across the awaits, so it must live until the cancellation
    // has ended. `onLeave` runs after the try block, so an exception thrown by it is not logged as
    // a failed cancellation.
    try {
        if (cancelExportQueue) {
            // This call takes no container, while the other branch works on the trackers
            // registered in `container`.
            co_await WorkCancellation::cancelActiveWorkBeforeExit();
        } else {
            co_await ZFullScreenLoader::cancelWorkBeforeNavigate(container);
        }
    } catch (const std::exception& error) {
        logFailure("cancelling before leave", &error);
        co_return;
    } catch (...) {
        // Whatever stopped the cancellation, the user stays: logged only.
        logFailure("cancelling before leave", nullptr);
        co_return;
    }
    if (onLeave)
        onLeave();
}

QCoro::Task<> leaveAfterExport(ServiceContainer& container, std::function<void()> onLeave)
{
    try {
        // The exports are cancelled and awaited before the general cancellation starts. If either
        // step throws, `onLeave` is not called, even when the exports are already cancelled by
        // then.
        if (auto* exports = existing<ExportQueueActivity>(container)) {
            co_await exports->cancelAllActive();
        }
        co_await WorkCancellation::cancelActiveWorkBeforeExit();
    } catch (const std::exception& error) {
        logFailure("cancelling exports before leave", &error);
        co_return;
    } catch (...) {
        // As above: the user stays, the failure goes to the log.
        logFailure("cancelling exports before leave", nullptr);
        co_return;
    }
    if (onLeave)
        onLeave();
}

} // namespace

// The checks run in order and the first one that decides ends the function. Because the user check
// comes first, running jobs give no warning when the session store holds no user.
bool ZFullScreenLoader::shouldWarnBeforeLeave(ServiceContainer& container, bool includeExport)
{
    // 1. Nobody signed in: nothing of theirs can be lost.
    if (container.isRegistered<SessionState>()) {
        // A container without a SessionState skips this check and goes on to the trackers, so it
        // is not treated as signed out.
        const QJsonValue user = container.find<SessionState>().sessionStore().read(QStringLiteral("currentUser"));
        if (user.isUndefined() || user.isNull())
            return false;
    }
    // 2. Editor jobs.
    if (auto* editor = existing<EditorJobActivity>(container); editor && editor->editorJobsInFlight() > 0)
        return true;
    // 3. Waiting applies.
    if (auto* queue = existing<ApplyQueueActivity>(container); queue && queue->waitingCount() > 0)
        return true;
    // 4. Add-on jobs (4K exports not counted).
    if (auto* jobs = existing<AddonJobActivity>(container); jobs && jobs->addonJobsInFlight() > 0)
        return true;
    // 5., 6. Exports only when asked.
    if (!includeExport)
        return false;
    // With one running export and no other work the answer is true when `includeExport` is set and
    // false when it is not.
    if (auto* exports = existing<ExportQueueActivity>(container); exports && exports->hasActiveWork())
        return true;
    return false;
}

// Exceptions are not caught here but reach the awaiting caller. For leaveAfterProcessing this
// means that a usage refresh that throws also keeps the user on the screen, just as a failed
// cancellation does.
QCoro::Task<> ZFullScreenLoader::cancelWorkBeforeNavigate(ServiceContainer& container)
{
    // The job tracker is asked only when no apply queue exists, since the queue's own call also
    // cancels active processes.
    if (auto* queue = existing<ApplyQueueActivity>(container)) {
        co_await queue->cancelQueueAndActiveProcesses();
    } else if (auto* jobs = existing<AddonJobActivity>(container)) {
        co_await jobs->cancelAllActiveProcesses();
    }
    // The refresh comes last, so the counters are fetched after the cancellation has finished.
    if (auto* quota = existing<QuotaRefresh>(container)) {
        co_await quota->fetchQuota(false);
    }
}

void ZFullScreenLoader::confirmLeaveAiProcessing(ServiceContainer& container, std::function<void()> onLeave,
                                                 bool cancelExportQueue, std::optional<QString> secondaryButtonText)
{
    const auto& texts = t().fullScreenLoader();
    // The barrier stays dismissible by default, so Escape or a click outside closes the dialog
    // without running either action, which amounts to staying.
    ZPopupDialogOptions options;
    options.routeName = QStringLiteral("ZLeaveAiProcessingDialog");
    options.secondaryText = secondaryButtonText.value_or(texts.leaveButton());
    // The action runs after this function has returned, so `onLeave` is copied into it.
    // `container` is captured by reference and must outlive the dialog and the cancellation that
    // follows.
    options.onPressSecondaryButton = [&container, cancelExportQueue, onLeave](const ZDialogRef& dialog) {
        dialog.close();
        leaveAfterProcessing(container, cancelExportQueue, onLeave); // not awaited
    };
    openPopupDialog(
        new ZDialogBadge(popups::kWarningIcon, QColor::fromRgba(popups::kWarningOrange)),
        [](const ZDialogRef& dialog) { dialog.close(); }, texts.stayButton(), texts.leaveAiProcessingSubtitle(),
        texts.leaveAiProcessingTitle(), std::move(options));
}

void ZFullScreenLoader::confirmLeaveExport(ServiceContainer& container, std::function<void()> onLeave,
                                           std::optional<QString> secondaryButtonText)
{
    const auto& texts = t().fullScreenLoader();
    ZPopupDialogOptions options;
    options.routeName = QStringLiteral("ZLeaveExportDialog");
    options.secondaryText = secondaryButtonText.value_or(texts.leaveButton());
    // As in the processing warning, Leave is the secondary action and closes the dialog before the
    // cancellation starts. The primary action, Stay, does nothing but close.
    options.onPressSecondaryButton = [&container, onLeave](const ZDialogRef& dialog) {
        dialog.close();
        leaveAfterExport(container, onLeave); // not awaited
    };
    openPopupDialog(
        new ZDialogBadge(popups::kShareIcon, QColor::fromRgba(popups::kWarningOrange)),
        [](const ZDialogRef& dialog) { dialog.close(); }, texts.stayButton(), texts.leaveExportSubtitle(),
        texts.leaveExportTitle(), std::move(options));
}

// No work is checked or cancelled here; whatever signing out needs is up to `onConfirm`. Cancel,
// Escape and a click outside leave it uncalled.
void ZFullScreenLoader::logoutPopup(std::function<void()> onConfirm)
{
    const auto& texts = t().fullScreenLoader();
    ZPopupDialogOptions options;
    options.routeName = QStringLiteral("ZLogoutDialog");
    options.secondaryText = texts.cancel();
    options.onPressSecondaryButton = [](const ZDialogRef& dialog) { dialog.close(); };
    openPopupDialog(
        nullptr,
        [onConfirm](const ZDialogRef& dialog) {
            // Closing first means that `onConfirm` can change routes or open another dialog
            // without this one still on the stack.
            dialog.close();
            if (onConfirm)
                onConfirm();
        },
        texts.confirm(), texts.areYouSureToLogout(), texts.logout(), std::move(options));
}

} // namespace zarvi
