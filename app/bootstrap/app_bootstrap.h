#pragma once
#include "utils/device/window_display_helper.h"

#include <QString>
#include <functional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class KeyValueStore;
class LocalDatabaseAccess;
class ServiceContainer;
namespace platform {
class PackageInfo;
class ScreenInfo;
class WindowManager;
} // namespace platform

struct AppBootstrapResult {};

// What the start-up sequence works on. Platform services default to the
// registered plugins, the store and container to the application's own.
// A step whose function is empty has nothing to run yet.
struct StartupServices {
    KeyValueStore* store = nullptr;
    ServiceContainer* container = nullptr;
    const platform::PackageInfo* packageInfo = nullptr;
    platform::WindowManager* windowManager = nullptr;
    const platform::ScreenInfo* screenInfo = nullptr;
    LocalDatabaseAccess* database = nullptr;

    std::function<QCoro::Task<>()> openAppStorage;
    std::function<void()> installLogCapture;
    std::function<QString()> environmentName;
    std::function<QString()> apiBaseUrl;
    std::function<QString()> rabbitMqHost;
    std::function<QCoro::Task<>()> initCloudCore;
    std::function<void()> registerAuthenticationRepository;
    std::function<void()> registerTaskManagerBadge;
    std::function<void()> registerExportQueue;
    std::function<QCoro::Task<>()> registerDesktopNotifications;
    std::function<QCoro::Task<>()> initNativeUpdater;
    std::function<void()> startLoadingMessages;
    // Throws when the tag cannot be applied.
    std::function<void(const QString& tag)> setLocaleRaw;
    std::function<void()> setLocaleEnglish;
    // The compact sign-in window and its way out.
    std::function<QCoro::Task<>()> expandForApp;
    std::function<void(bool locked)> setCompactLock;

    // Told the name of each step as it begins (tests, diagnostics).
    std::function<void(const QString& step)> trace;
};

// The fixed start-up sequence of the application, run once by main() before
// the root is started. The window is sized at once and shown when ready,
// while the remaining steps run; the first screen waits for all of them.
class AppBootstrap {
public:
    static QCoro::Task<AppBootstrapResult> initialize();
    static QCoro::Task<AppBootstrapResult> initialize(StartupServices services);

    // The services of the running application (and every hook whose owner
    // exists installed, see bootstrap/app_wiring.h).
    static StartupServices applicationServices();
    // Those the application's own start-up ran with (empty before it).
    static const StartupServices& runningServices();

    // Whether the window is held at the compact sign-in size.
    static bool isCompactLocked();
    static void setCompactLocked(bool locked);

    // The sizes computed at start-up.
    static const WindowSizingInfo& windowSizes();

private:
    static QCoro::Task<> windowReady(StartupServices services, WindowSizingInfo sizes, bool signedIn);
};

} // namespace zarvi
