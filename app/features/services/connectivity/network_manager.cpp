/*
 * Tracks whether the machine is online. Link reports from the platform, and one initial reading,
 * go through updateConnectionStatus, which stores the link kinds, runs isConnected and publishes
 * its answer, with a toast when both say offline. A reported link other than none counts as online
 * without a test; only without one does a host name lookup decide. The lookup host and resolver
 * are process-wide and shared by all instances.
 */
#include "features/services/connectivity/network_manager.h"

#include "core/clock.h"
#include "core/completer.h"
#include "core/service_container.h"
#include "data/repositories/repository_hooks.h"
#include "localization/locale_settings.h"
#include "platform/plugins.h"
#include "utils/popups/lifecycle_prompts.h"

#include <QHostInfo>
#include <stdexcept>

namespace zarvi {

namespace {

QString g_lookupHost = NetworkManager::kDefaultLookupHost;
NetworkManager::HostResolver g_resolver;

QString addressesText(const QList<QHostAddress>& addresses)
{
    QStringList texts;
    for (const QHostAddress& address : addresses)
        texts.append(address.toString());
    return QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Only the first address is looked at; an empty list or a null first address counts as no answer.
bool answersWithAddress(const QList<QHostAddress>& addresses)
{
    return !addresses.isEmpty() && !addresses.first().isNull();
}

} // namespace

QCoro::Task<QList<QHostAddress>> NetworkManager::systemResolve(QString host, qint64 timeoutMs)
{
    struct Lookup {
        Completer<bool> done;
        QHostInfo info;
        bool timedOut = false;
    };
    // Shared by both callbacks and this coroutine, so the state lives as long as the last of them
    // needs it.
    auto lookup = std::make_shared<Lookup>();
    auto* receiver = new QObject; // carries the callback; deleted with the lookup
    const int id = QHostInfo::lookupHost(host, receiver, [lookup](const QHostInfo& info) {
        lookup->info = info;
        lookup->done.complete(true);
    });
    // Races the lookup: whichever callback completes the future decides the result, true for an
    // answer and false for the time-out.
    auto timer = Clock::instance().start(timeoutMs, receiver, [lookup] {
        lookup->timedOut = true;
        lookup->done.complete(false);
    });
    const bool answered = co_await lookup->done.future();
    timer.reset();
    // Tells Qt to drop the lookup that nobody waits for any longer.
    if (!answered)
        QHostInfo::abortHostLookup(id);
    receiver->deleteLater();
    if (!answered)
        throw std::runtime_error(
            QStringLiteral("Failed host lookup: '%1' (timed out after %2 ms)").arg(host).arg(timeoutMs).toStdString());
    if (lookup->info.error() != QHostInfo::NoError)
        throw std::runtime_error(
            QStringLiteral("Failed host lookup: '%1' (%2)").arg(host, lookup->info.errorString()).toStdString());
    co_return lookup->info.addresses();
}

NetworkManager::NetworkManager(ServiceContainer& container, platform::Connectivity* connectivity, QObject* parent)
    : Controller(parent), m_container(container),
      m_connectivity(connectivity ? connectivity : platform::plugin<platform::Connectivity>())
{
}

NetworkManager::~NetworkManager()
{
    QObject::disconnect(m_connectivitySubscription);
}

void NetworkManager::setLookupHost(const QString& host)
{
    g_lookupHost = host;
}

QString NetworkManager::lookupHost()
{
    return g_lookupHost;
}

void NetworkManager::setHostResolver(HostResolver resolver)
{
    g_resolver = std::move(resolver);
}

QCoro::Task<QList<QHostAddress>> NetworkManager::resolve(QString host, qint64 timeoutMs)
{
    if (g_resolver)
        co_return co_await g_resolver(std::move(host), timeoutMs);
    co_return co_await systemResolve(std::move(host), timeoutMs);
}

void NetworkManager::onInit()
{
    // Subscribed before the initial check starts, so a link change during that check is not
    // missed.
    if (m_connectivity) {
        m_connectivitySubscription =
            connect(m_connectivity, &platform::Connectivity::connectivityChanged, this,
                    [this](const QList<platform::ConnectivityKind>& kinds) { launch(updateConnectionStatus(kinds)); });
    }
    launch(initConnectionStatus());
}

void NetworkManager::onClose()
{
    QObject::disconnect(m_connectivitySubscription);
    m_connectivitySubscription = {};
}

QList<platform::ConnectivityKind> NetworkManager::currentKinds() const
{
    if (!m_connectivity)
        throw std::runtime_error("no connectivity service is registered");
    return m_connectivity->checkConnectivity();
}

QCoro::Task<> NetworkManager::initConnectionStatus()
{
    QList<platform::ConnectivityKind> kinds;
    try {
        kinds = currentKinds();
    } catch (const std::exception& error) {
        lifecycleDebug(QStringLiteral("📶 [NetworkManager] Initial connectivity unknown: ") +
                       QString::fromUtf8(error.what()));
        // An unreadable state is treated as no link, which leaves the decision to the name lookup
        // in isConnected.
        kinds = {platform::ConnectivityKind::none};
    }
    co_await updateConnectionStatus(kinds);
}

QCoro::Task<> NetworkManager::updateConnectionStatus(QList<platform::ConnectivityKind> kinds)
{
    // A report equal to the stored list ends here, so a repeated {none} neither runs the check nor
    // shows a second toast.
    if (kinds == m_connectionStatus.values())
        co_return;
    // Stored before the wait, so an equal report that arrives during the check is already
    // recognised as a repeat.
    m_connectionStatus.assign(kinds);
    const bool connected = co_await whileOpen(isConnected());
    m_isConnected.set(connected);
    // Both conditions are needed: with {none} and a successful lookup the machine is online after
    // all, and with another link in place of none no loss is announced.
    if (kinds.contains(platform::ConnectivityKind::none) && !connected) {
        try {
            m_container.find<LifecyclePrompts>().customToast(t().general().noInternetConnection());
        } catch (const std::exception& error) {
            lifecycleDebug(QStringLiteral("📶 [NetworkManager] Toast failed: ") + QString::fromUtf8(error.what()));
        }
    }
}

QCoro::Task<bool> NetworkManager::isConnected()
{
    // Read once, so that both attempts ask for the same host even if it is changed during a wait.
    const QString host = lookupHost();
    try {
        const QList<platform::ConnectivityKind> kinds = currentKinds();
        lifecycleDebug(QStringLiteral("📶 [NetworkManager] checkConnectivity result: ") +
                       platform::connectivityKindsText(kinds));
        // One real link is enough: {none, wifi} answers true without a lookup.
        for (platform::ConnectivityKind kind : kinds)
            if (kind != platform::ConnectivityKind::none)
                co_return true;
        const QList<QHostAddress> addresses = co_await resolve(host, kLookupTimeoutMs);
        co_return answersWithAddress(addresses);
    } catch (const std::exception& error) {
        lifecycleDebug(QStringLiteral("📶 [NetworkManager] Exception in checkConnectivity: ") +
                       QString::fromUtf8(error.what()));
    }
    // Reached only when the block above threw. The retry stands after the handler because co_await
    // is not allowed inside one. A first lookup that ends without a usable address returns false
    // directly and does not come here.
    try {
        const QList<QHostAddress> addresses = co_await resolve(host, kLookupTimeoutMs);
        lifecycleDebug(QStringLiteral("📶 [NetworkManager] Lookup result in catch: ") + addressesText(addresses));
        co_return answersWithAddress(addresses);
    } catch (const std::exception& error) {
        lifecycleDebug(QStringLiteral("📶 [NetworkManager] Exception in lookup fallback: ") +
                       QString::fromUtf8(error.what()));
    }
    co_return false;
}

bool NetworkManager::isConnectionError(const QString& message)
{
    return Repositories::isConnectionError(message);
}

} // namespace zarvi
