#pragma once
#include "core/controller.h"
#include "core/observable.h"
#include "platform/connectivity.h"

#include <QHostAddress>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <functional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ServiceContainer;

// Whether the machine is online: a connected flag that follows the
// operating system's link reports (true until the first check ends), a
// toast when the connection is lost, an on-demand check, and a text test
// for connection errors. Registered lazily and re-created.
class NetworkManager : public Controller {
    Q_OBJECT
public:
    static constexpr qint64 kLookupTimeoutMs = 2000;
    // The host whose name lookup decides when no link is reported.
    static inline const QString kDefaultLookupHost = QStringLiteral("google.com");

    // Resolves a host name within a time-out; throws when it fails or times out.
    using HostResolver = std::function<QCoro::Task<QList<QHostAddress>>(QString host, qint64 timeoutMs)>;

    // `connectivity` null: the registered platform plugin. The lost-connection
    // toast goes to the lifecycle prompts of `container`.
    explicit NetworkManager(ServiceContainer& container, platform::Connectivity* connectivity = nullptr,
                            QObject* parent = nullptr);
    ~NetworkManager() override;

    // The host name of the lookup test (tests use a local name).
    static void setLookupHost(const QString& host);
    static QString lookupHost();
    // The resolver of the lookup test; unset: the system's name resolution.
    static void setHostResolver(HostResolver resolver);
    static QCoro::Task<QList<QHostAddress>> resolve(QString host, qint64 timeoutMs);
    // The system's name resolution, abandoned at the time-out (on the Clock).
    static QCoro::Task<QList<QHostAddress>> systemResolve(QString host, qint64 timeoutMs);

    Observable<bool>& connected() { return m_isConnected; }
    ObservableList<platform::ConnectivityKind>& connectionStatus() { return m_connectionStatus; }

    // Never fails; false only when the platform reports no link and the name
    // lookup fails twice.
    QCoro::Task<bool> isConnected();
    // Whether a failure's text tells of a failed connection (the same test
    // as the repositories').
    static bool isConnectionError(const QString& message);

    // Public for the platform's reports and the tests.
    QCoro::Task<> updateConnectionStatus(QList<platform::ConnectivityKind> kinds);

protected:
    void onInit() override;
    void onClose() override;

private:
    QCoro::Task<> initConnectionStatus();
    QList<platform::ConnectivityKind> currentKinds() const;

    ServiceContainer& m_container;
    QPointer<platform::Connectivity> m_connectivity;
    QMetaObject::Connection m_connectivitySubscription;
    ObservableList<platform::ConnectivityKind> m_connectionStatus;
    Observable<bool> m_isConnected{true};
};

} // namespace zarvi
