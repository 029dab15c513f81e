/*
 * Lists the kinds of network link that are up and signals when the list changes. The constructor
 * takes a first list into m_last and then subscribes to interface changes; the system's callback
 * only queues report(), which queries again on the object's thread, compares with m_last and
 * emits.
 */
#include "platform/win/connectivity_win.h"

#include <QMetaObject>
#include <QPointer>
#include <vector>
// winsock2 and its IP definitions before windows.h, the IP Helper after.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>

namespace zarvi::platform::win_impl {

namespace {

// Mobile broadband interface types, which mingw's headers lack.
constexpr unsigned long kInterfaceTypeWwanPp = 243;
constexpr unsigned long kInterfaceTypeWwanPp2 = 244;

void CALLBACK onInterfaceChange(PVOID context, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE)
{
    auto* self = static_cast<WinConnectivity*>(context);
    // Queued with the object as context, the call runs on the object's thread and is dropped if
    // the object is destroyed first.
    QMetaObject::invokeMethod(self, [self] { self->report(); }, Qt::QueuedConnection);
}

} // namespace

WinConnectivity::WinConnectivity(QObject* parent) : Connectivity(parent)
{
    m_last = checkConnectivity();
    HANDLE notification = nullptr;
    // AF_UNSPEC covers IPv4 and IPv6, and FALSE asks for no initial call. If the subscription
    // fails, m_notification stays null and checkConnectivity() still works when asked.
    if (::NotifyIpInterfaceChange(AF_UNSPEC, onInterfaceChange, this, FALSE, &notification) == NO_ERROR)
        m_notification = notification;
}

WinConnectivity::~WinConnectivity()
{
    // Waits for a callback that runs: none comes after this.
    if (m_notification)
        ::CancelMibChangeNotify2(static_cast<HANDLE>(m_notification));
}

ConnectivityKind WinConnectivity::kindOfInterfaceType(unsigned long ifType)
{
    switch (ifType) {
    case IF_TYPE_ETHERNET_CSMACD:
        return ConnectivityKind::ethernet;
    case IF_TYPE_IEEE80211:
        return ConnectivityKind::wifi;
    case kInterfaceTypeWwanPp:
    case kInterfaceTypeWwanPp2:
        return ConnectivityKind::mobile;
    case IF_TYPE_PPP:
    case IF_TYPE_TUNNEL:
        return ConnectivityKind::vpn;
    default:
        return ConnectivityKind::other;
    }
}

QList<ConnectivityKind> WinConnectivity::checkConnectivity() const
{
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // When the buffer is too small the call writes the needed size into `size`, and the next round
    // allocates that. The list can grow between rounds, hence a loop; three attempts bound it.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = ::GetAdaptersAddresses(AF_UNSPEC,
                                        GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                        nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()), &size);
    }
    QList<ConnectivityKind> kinds;
    if (result == NO_ERROR) {
        for (auto* adapter = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()); adapter; adapter = adapter->Next) {
            if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
                continue;
            const ConnectivityKind kind = kindOfInterfaceType(adapter->IfType);
            if (!kinds.contains(kind))
                kinds << kind;
        }
    }
    // A failed query ends here too and reads as `none`.
    if (kinds.isEmpty())
        kinds << ConnectivityKind::none;
    return kinds;
}

void WinConnectivity::report()
{
    const QList<ConnectivityKind> kinds = checkConnectivity();
    // The order counts: Wi-Fi then Ethernet differs from Ethernet then Wi-Fi and is reported.
    if (kinds == m_last)
        return;
    m_last = kinds;
    emit connectivityChanged(kinds);
}

} // namespace zarvi::platform::win_impl
