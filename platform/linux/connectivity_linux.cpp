#include "platform/linux/connectivity_linux.h"

#include <QMetaMethod>
#include <QNetworkInformation>

namespace zarvi::platform::linux_impl {

LinuxConnectivity::LinuxConnectivity(QObject* parent) : Connectivity(parent) {}

LinuxConnectivity::~LinuxConnectivity() = default;

void LinuxConnectivity::ensureLoaded() const
{
    if (m_loaded)
        return;
    m_loaded = true;
    // The default backend needs the system bus; without one, glib's network
    // monitor still answers. Loading them takes milliseconds, so it happens
    // at the first question or listener, not while the window is created.
    bool loaded = QNetworkInformation::instance() != nullptr || QNetworkInformation::loadDefaultBackend();
    if (!loaded)
        loaded = QNetworkInformation::loadBackendByName(u"glib");
    m_information = loaded ? QNetworkInformation::instance() : nullptr;
    if (!m_information)
        return;
    m_backend = m_information->backendName();
    auto* self = const_cast<LinuxConnectivity*>(this);
    connect(m_information, &QNetworkInformation::reachabilityChanged, self, &LinuxConnectivity::report);
    connect(m_information, &QNetworkInformation::transportMediumChanged, self, &LinuxConnectivity::report);
    m_last = checkConnectivity();
}

QString LinuxConnectivity::backendName() const
{
    ensureLoaded();
    return m_backend;
}

void LinuxConnectivity::connectNotify(const QMetaMethod& signal)
{
    if (signal == QMetaMethod::fromSignal(&Connectivity::connectivityChanged))
        ensureLoaded();
    Connectivity::connectNotify(signal);
}

QList<ConnectivityKind> LinuxConnectivity::checkConnectivity() const
{
    ensureLoaded();
    if (!m_information)
        return {ConnectivityKind::none};
    using Reachability = QNetworkInformation::Reachability;
    const Reachability reachability = m_information->reachability();
    if (reachability == Reachability::Disconnected || reachability == Reachability::Unknown)
        return {ConnectivityKind::none};
    if (!m_information->supports(QNetworkInformation::Feature::TransportMedium))
        return {ConnectivityKind::other};
    switch (m_information->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return {ConnectivityKind::ethernet};
    case QNetworkInformation::TransportMedium::WiFi:
        return {ConnectivityKind::wifi};
    case QNetworkInformation::TransportMedium::Cellular:
        return {ConnectivityKind::mobile};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {ConnectivityKind::bluetooth};
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    return {ConnectivityKind::other};
}

void LinuxConnectivity::report()
{
    const QList<ConnectivityKind> kinds = checkConnectivity();
    if (kinds == m_last)
        return;
    m_last = kinds;
    emit connectivityChanged(kinds);
}

} // namespace zarvi::platform::linux_impl
