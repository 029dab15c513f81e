#pragma once
#include "data/models/maintenance_model.h"

#ifndef Q_MOC_RUN
#include "core/request_scope.h"
#endif

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ClockTimer;
class HttpClient;
class KeyValueStore;
class LifecyclePrompts;
class ServiceContainer;

// The one holder of the service's maintenance state for the run. While the
// service announces maintenance, a dialog that cannot be dismissed covers
// the application, the REST client refuses every call but the check itself,
// and the status is checked again every 60 s; when maintenance ends the
// dialog closes, "System is now back online." is shown and the catalogue and
// the usage counters reload.
class MaintenanceService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kThrottleMs = 10000;
    static constexpr qint64 kPeriodicIntervalMs = 60000;
    static inline const QString kPath = QStringLiteral("maintenance");

    // The dialog and notices go to the lifecycle prompts of `container`; a
    // null client is the application's, a null store the container's.
    explicit MaintenanceService(ServiceContainer& container, HttpClient* client = nullptr,
                                KeyValueStore* store = nullptr, QObject* parent = nullptr);
    ~MaintenanceService() override;

    // Installs this service's gate, dialog and forced check into the REST
    // client's hooks (the other hooks stay as they are).
    void installNetworkHooks();

    // What the service needs of parts built elsewhere. Unset: no identity
    // token, no refresh, the window manager's close (else exit code 0).
    // The identity client's ID token of the current user (none without one).
    void setIdTokenSource(std::function<QCoro::Task<std::optional<QString>>()> source)
    {
        m_idTokenSource = std::move(source);
    }
    // Run without waiting after maintenance ends: the catalogue's
    // refreshAddons and the quota's fetchQuota, each when registered.
    void setRefreshAfterMaintenance(std::function<void()> refresh) { m_refresh = std::move(refresh); }
    void setExitAction(std::function<QCoro::Task<>()> exit) { m_exit = std::move(exit); }
    bool hasIdTokenSource() const { return bool(m_idTokenSource); }
    bool hasRefreshAfterMaintenance() const { return bool(m_refresh); }

    // One check (see the class comment); never fails for transport reasons.
    QCoro::Task<std::optional<MaintenanceModel>> checkMaintenanceStatus(bool force = false);
    void ensureModalShownIfActive(bool forceReopen = false);
    // Re-arms the re-check; it runs only while maintenance is active.
    void startPeriodicCheck(qint64 intervalMs = kPeriodicIntervalMs);
    void stopPeriodicCheck();
    QCoro::Task<> exitApp();

    bool isMaintenanceActive() const { return m_active; }
    bool isChecking() const { return m_checking; }
    bool isDialogShowing() const { return m_dialogShowing; }
    bool isPeriodicCheckRunning() const;
    const std::optional<MaintenanceModel>& lastStatus() const { return m_lastStatus; }
    const std::optional<QDateTime>& lastCheckAt() const { return m_lastCheckAt; }

signals:
    void maintenanceChanged(bool active);

private:
    HttpClient& client() const;
    KeyValueStore& store() const;
    LifecyclePrompts& prompts() const;
    QCoro::Task<std::optional<QString>> token();
    void enter(const MaintenanceModel& status);
    void leave();
    void showMaintenanceDialogIfNeeded(const MaintenanceModel& status, bool forceReopen = false);
    QCoro::Task<> runDialog(MaintenanceModel status);
    void dismissDialogIfOpen();
    void refreshActiveControllersAfterMaintenance();
    QCoro::Task<> checkAgain();

    ServiceContainer& m_container;
    QPointer<HttpClient> m_client;
    KeyValueStore* m_store;
    bool m_checking = false;
    bool m_dialogShowing = false;
    quint64 m_dialogGeneration = 0;
    bool m_active = false;
    std::optional<QDateTime> m_lastCheckAt;
    qint64 m_lastCheckMonotonicMs = 0;
    std::optional<MaintenanceModel> m_lastStatus;
    std::unique_ptr<ClockTimer> m_periodic;
    std::function<QCoro::Task<std::optional<QString>>()> m_idTokenSource;
    std::function<void()> m_refresh;
    std::function<QCoro::Task<>()> m_exit;
#ifndef Q_MOC_RUN
    // The checks and the dialog's wait; none resumes into the service after it went.
    RequestScope m_scope;
#endif
};

} // namespace zarvi
