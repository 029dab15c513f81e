#pragma once
// What the signed-in frame (sidebar and header) needs of parts of the
// application that are built elsewhere. Each owner registers its
// implementation in the service container under the interface (or aliases
// its own registration to it); while nothing is registered the frame shows
// the empty state (no usage chips, no task badge, no refresh).
//
// The session and the header's dialogs are reached through FrameHooks:
// their owners install functions at start-up. Unset confirmation hooks use
// ZFullScreenLoader's dialogs; unset session hooks ask the
// AuthenticationRepository registered in the container the frame works in
// (signing-out test: that container's SessionState).
#include "core/observable.h"
#include "utils/version/app_release_model.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace zarvi {

class ServiceContainer;

// The usage counters of the header's chips (the quota holder).
class HeaderQuotaReadings {
public:
    virtual ~HeaderQuotaReadings() = default;
    // Announces every change of the counters.
    virtual const ObservableBase& quotaChanges() const = 0;
    // Each absent while the counters are not loaded.
    virtual std::optional<int> dailyUsed() const = 0;
    virtual std::optional<int> dailyLimit() const = 0;
    virtual std::optional<int> exportUsed() const = 0;
    virtual std::optional<int> exportLimit() const = 0;
};

// The task-manager badge: the number of tasks and a counter raised each
// time that number rises.
class TaskBadgeSource {
public:
    virtual ~TaskBadgeSource() = default;
    virtual Observable<int>& badgeCount() = 0;
    virtual Observable<int>& badgePulse() = 0;
};

// Page data the sidebar refreshes before (or instead of) opening a page.
class CatalogueRefresh {
public:
    virtual ~CatalogueRefresh() = default;
    virtual void refreshAddons() = 0;
};
class RenderPhotoRefresh {
public:
    virtual ~RenderPhotoRefresh() = default;
    virtual void autoRefreshOnEnter(bool force) = 0;
};
class ProfileRefresh {
public:
    virtual ~ProfileRefresh() = default;
    virtual void fetchLatestUserInfo() = 0;
};
// The workspace's multi-selection, ended by a tap on the sidebar's panel.
class WorkspaceSelection {
public:
    virtual ~WorkspaceSelection() = default;
    virtual void clearSelection() = 0;
};

struct FrameHooks {
    // The confirmations before leaving running work.
    std::function<bool(bool includeExport)> shouldWarnBeforeLeave;
    std::function<void(std::function<void()> onLeave, bool cancelExportQueue,
                       std::optional<QString> secondaryButtonText)>
        confirmLeaveAiProcessing;
    std::function<void(std::function<void()> onLeave, std::optional<QString> secondaryButtonText)> confirmLeaveExport;
    // The plain sign-out confirmation; `onConfirm` runs once confirmed.
    std::function<void(std::function<void()> onConfirm)> logoutPopup;

    // The session.
    std::function<bool()> isSigningOut;
    std::function<void()> logout;
    // The signed-in user's photo address; empty when none.
    std::function<QString()> userPhotoUrl;

    // The header's dialogs, opened over `context`'s window.
    std::function<void(QWidget* context)> openFeedback;
    std::function<void(QWidget* context)> openTaskManager;
    // The manual update check of the version label and the sidebar entry.
    std::function<void()> checkForUpdatesManually;
    // Installed version for the sidebar's version label (package information when unset).
    std::function<QString()> installedVersion;
};

// What the frame falls back to when a hook is unset, from owners in the
// features layer: each owner fills its member from its own source file
// when the program is loaded, so the member is there whenever the owner is
// part of the program and empty (nothing to do) otherwise.
struct FrameDefaults {
    // AppUpdateService::checkForUpdatesManually, not awaited.
    std::function<void()> checkForUpdatesManually;
    // The latest release held by the registered AppController; null while
    // none is registered.
    std::function<Observable<AppReleaseModel>*()> latestRelease;
};

class FrameServices {
public:
    static FrameHooks& hooks();
    static FrameDefaults& defaults();
    static void install(FrameHooks hooks);
    static void reset();

    // Each falls back as described above, to what `container` holds.
    static bool shouldWarnBeforeLeave(ServiceContainer& container, bool includeExport = false);
    static void confirmLeaveAiProcessing(ServiceContainer& container, std::function<void()> onLeave,
                                         bool cancelExportQueue = false,
                                         std::optional<QString> secondaryButtonText = std::nullopt);
    static void confirmLeaveExport(ServiceContainer& container, std::function<void()> onLeave,
                                   std::optional<QString> secondaryButtonText = std::nullopt);
    static void logoutPopup(std::function<void()> onConfirm);
    static bool isSigningOut(ServiceContainer& container);
    static void logout(ServiceContainer& container);
    static QString userPhotoUrl(ServiceContainer& container);
    static void checkForUpdatesManually();
    static QString installedVersion();
};

} // namespace zarvi
