#pragma once
#include "platform/connectivity.h"

class QNetworkInformation;

namespace zarvi::platform::linux_impl {

// Connectivity from QNetworkInformation: the default backend, else the glib
// one, else none (every report is then `none`).
class LinuxConnectivity final : public Connectivity {
    Q_OBJECT
public:
    explicit LinuxConnectivity(QObject* parent = nullptr);
    ~LinuxConnectivity() override;

    QList<ConnectivityKind> checkConnectivity() const override;
    QString backendName() const override { return m_backend; }

private:
    void report();

    QNetworkInformation* m_information = nullptr;
    QString m_backend = QStringLiteral("unknown");
    QList<ConnectivityKind> m_last;
};

} // namespace zarvi::platform::linux_impl
