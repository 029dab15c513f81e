#include "platform/linux/connectivity_linux.h"

#include <QNetworkInformation>

namespace zarvi::platform::linux_impl {

LinuxConnectivity::LinuxConnectivity(QObject* parent) : Connectivity(parent)
{
    // The default backend needs the system bus; without one, glib's network
    // monitor still answers.
    bool loaded = QNetworkInformation::instance() != nullptr || QNetworkInformation::loadDefaultBackend();
    if (!loaded)
        loaded = QNetworkInformation::loadBackendByName(u"glib");
    m_information = loaded ? QNetworkInformation::instance() : nullptr;
    if (!m_information)
        return;
    m_backend = m_information->backendName();
    connect(m_information, &QNetworkInformation::reachabilityChanged, this, &LinuxConnectivity::report);
    connect(m_information, &QNetworkInformation::transportMediumChanged, this, &LinuxConnectivity::report);
    m_last = checkConnectivity();
}

LinuxConnectivity::~LinuxConnectivity() = default;

QList<ConnectivityKind> LinuxConnectivity::checkConnectivity() const
{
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
