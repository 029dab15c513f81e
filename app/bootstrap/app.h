#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class Navigator;
class ServiceContainer;
class ZRouteObservers;
namespace platform {
class ProcessSignals;
class WindowManager;
} // namespace platform

// The root of everything the user sees: the navigator with the route table,
// the sign-in guard and the route observers, started on the loading home
// page with "/addons" above it. It follows the window's focus (session and
// maintenance checks) and intercepts the window's close request: work in
// flight is confirmed first, then the shutdown runs within its bound and
// the process ends with exit code 0. A termination request from outside
// (SIGTERM at logout, SIGINT) runs the same shutdown without asking.
class App : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLightShutdownBoundMs = 5000;
    static constexpr int kGracefulShutdownBoundMs = 15000;
    static constexpr int kPreventCloseBoundMs = 1000;

    // `processSignals` null: the registered platform::ProcessSignals.
    explicit App(platform::WindowManager* windows = nullptr, ServiceContainer* container = nullptr,
                 QWidget* parent = nullptr, platform::ProcessSignals* processSignals = nullptr);
    ~App() override;

    Navigator* navigator() const { return m_navigator; }
    bool isExiting() const { return m_exiting; }

    void onWindowFocus();
    void onWindowClose();
    // `name` is the request's name (e.g. "SIGTERM"), for the log.
    void onTerminationRequested(const QString& name);
    bool shouldUseLightShutdown() const;
    // Completes only when an exit was already under way; otherwise the
    // process ends inside it.
    QCoro::Task<> exitApp(bool lightShutdown = false);

    // How the process ends (tests replace it).
    using ExitHandler = std::function<void(int code)>;
    static void setExitHandler(ExitHandler handler);

private:
    void build();

    platform::WindowManager* m_windows;
    ServiceContainer& m_container;
    Navigator* m_navigator = nullptr;
    std::unique_ptr<ZRouteObservers> m_observers;
    bool m_exiting = false;
};

} // namespace zarvi
