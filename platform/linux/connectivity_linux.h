#pragma once
#include "platform/connectivity.h"

class QNetworkInformation;

namespace zarvi::platform::linux_impl {

// Connectivity from QNetworkInformation: the default backend, else the glib
// one, else none (every report is then `none`). The backend is loaded at the
// first question or the first listener of changes.
class LinuxConnectivity final : public Connectivity {
    Q_OBJECT
public:
    explicit LinuxConnectivity(QObject* parent = nullptr);
    ~LinuxConnectivity() override;

    QList<ConnectivityKind> checkConnectivity() const override;
    QString backendName() const override;

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    void ensureLoaded() const;
    void report();

    mutable bool m_loaded = false;
    mutable QNetworkInformation* m_information = nullptr;
    mutable QString m_backend = QStringLiteral("unknown");
    mutable QList<ConnectivityKind> m_last;
};

} // namespace zarvi::platform::linux_impl
