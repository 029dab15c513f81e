#pragma once
// Windows build only (Qt side, not compiled on Linux).
#include "platform/connectivity.h"

namespace zarvi::platform::win_impl {

// The machine's links from the IP Helper's adapter list: each adapter that
// is up and is no loopback, by its interface type (Ethernet, 802.11, mobile
// broadband, tunnels and PPP as VPN), in the order the system lists them;
// `none` when there is none. The system's word on an interface change
// (NotifyIpInterfaceChange, on a thread of its own) makes it look again on
// the UI thread and report a new list. Backend "iphlpapi".
class WinConnectivity final : public Connectivity {
    Q_OBJECT
public:
    explicit WinConnectivity(QObject* parent = nullptr);
    ~WinConnectivity() override;

    QList<ConnectivityKind> checkConnectivity() const override;
    QString backendName() const override { return QStringLiteral("iphlpapi"); }

    // The kind of an adapter of interface type `ifType` (IF_TYPE_*).
    static ConnectivityKind kindOfInterfaceType(unsigned long ifType);
    // Looks again and reports a changed list.
    void report();

private:
    void* m_notification = nullptr;
    QList<ConnectivityKind> m_last;
};

} // namespace zarvi::platform::win_impl
