#include "bootstrap/session_bootstrap.h"

#include "bindings/app_dependencies.h"
#include "core/clock.h"
#include "core/completer.h"
#include "core/service_container.h"
#include "core/shell_services.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "data/repositories/authentication/session_hooks.h"
#include "data/repositories/local/process_repository.h"
#include "features/services/process_management/process_polling_service.h"
#include "features/services/shutdown/app_shutdown_service.h"
#include "features/services/update/app_update_service.h"
#include "utils/amqp/rabbit_mq_client.h"
#include "utils/amqp/rabbit_mq_handler_service.h"

#include <QDebug>
#include <QLoggingCategory>
#include <exception>
#include <memory>

namespace zarvi {

namespace {
Q_LOGGING_CATEGORY(lcSession, "zarvi.session")
} // namespace

namespace {

void log(const QString& line)
{
    qCDebug(lcSession).noquote() << line;
}

QString errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BrokerConnectError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

struct ReadinessRun {
    struct Outcome {
        std::exception_ptr failure;
    };
    Completer<Outcome> done;
};

std::shared_ptr<ReadinessRun>& readinessSlot()
{
    static std::shared_ptr<ReadinessRun> slot;
    return slot;
}

RabbitMQClient*& givenClient()
{
    static RabbitMQClient* client = nullptr;
    return client;
}

RabbitMQClient* existingBrokerClient()
{
    return givenClient() ? givenClient() : RabbitMQClient::existingInstance();
}

class SessionWarmUpOfBootstrap final : public SessionWarmUp {
public:
    QCoro::Task<> ensureAddonMqReady() override { return SessionBootstrap::ensureAddonMqReady(); }
};

QCoro::Task<> doEnsureAddonMqReady()
{
    const std::optional<QString> userId = co_await SessionBootstrap::waitForAuthUserId();
    if (!userId) {
        log(QStringLiteral("[SessionBootstrap] ensureAddonMqReady bỏ qua — chưa có currentUser"));
        co_return;
    }
    RabbitMQClient& client = SessionBootstrap::brokerClient();
    try {
        co_await client.initialize();
    } catch (...) {
        // A later queue subscription connects again.
        log(QStringLiteral("⚠️ RabbitMQ init failed, will retry on subscribe: ") +
            errorText(std::current_exception()));
    }
    ServiceContainer& container = ServiceContainer::instance();
    if (!container.isRegistered<RabbitMQHandlerService>())
        container.put<RabbitMQHandlerService>(new RabbitMQHandlerService(&client), true);
    // The backup polling, before the trackers that use it.
    if (!container.isRegistered<ProcessPollingService>())
        container.put<ProcessPollingService>(new ProcessPollingService(container, ProcessRepository::instance()), true);
    const SessionBootstrap::JobParts& parts = SessionBootstrap::parts();
    if (parts.registerTrackers)
        parts.registerTrackers();
    if (parts.ensureAddonMqListeners) {
        co_await parts.ensureAddonMqListeners();
    }
}

} // namespace

SessionBootstrap::JobParts& SessionBootstrap::parts()
{
    static JobParts installed;
    return installed;
}

void SessionBootstrap::setBrokerClient(RabbitMQClient* client)
{
    givenClient() = client;
}

RabbitMQClient& SessionBootstrap::brokerClient()
{
    return givenClient() ? *givenClient() : RabbitMQClient::instance();
}

bool SessionBootstrap::hasReadinessRun()
{
    return readinessSlot() != nullptr;
}

std::optional<QString> SessionBootstrap::currentUserId()
{
    AuthenticationRepository* session = AuthenticationRepository::find();
    if (!session)
        return std::nullopt;
    const std::optional<AuthUserProfile> user = session->authUser();
    if (!user || !user->id || user->id->isEmpty())
        return std::nullopt;
    return user->id;
}

void SessionBootstrap::install()
{
    RabbitMQHandlerService::setUserIdSource([] { return currentUserId(); });

    SessionHooks& hooks = Session::hooks();
    hooks.warmAfterLogin = [] { return warmAfterLogin(); };
    hooks.ensureAddonMqReady = [] {
        ensureAddonMqReady(); // not awaited
    };
    hooks.disconnectBroker = []() -> QCoro::Task<> {
        if (RabbitMQHandlerService* handler = ServiceContainer::instance().findOrNull<RabbitMQHandlerService>()) {
            co_await handler->disconnectAll();
        }
    };
    hooks.resetQueues = [] { return resetQueuesOnLogout(); };

    ShutdownSteps& steps = AppShutdownService::steps();
    steps.disconnectBrokerHandler = []() -> QCoro::Task<> {
        if (RabbitMQHandlerService* handler = ServiceContainer::instance().findOrNull<RabbitMQHandlerService>()) {
            co_await handler->disconnectUserQueue();
        }
    };
    // A client never created has nothing to close.
    steps.closeBrokerClient = []() -> QCoro::Task<> {
        if (RabbitMQClient* client = existingBrokerClient()) {
            auto closing = client->close();
            co_await closing;
        }
    };
    steps.disposeBrokerClient = [] {
        if (RabbitMQClient* client = existingBrokerClient())
            client->dispose();
    };

    ServiceContainer& container = ServiceContainer::instance();
    if (!container.isRegistered<SessionWarmUp>())
        container.put<SessionWarmUp>(new SessionWarmUpOfBootstrap, true);
}

QCoro::Task<> SessionBootstrap::warmAfterLogin()
{
    log(QStringLiteral("--- [SessionBootstrap] warmAfterLogin ---"));
    if (MaintenanceCheck* maintenance = ServiceContainer::instance().findOrNull<MaintenanceCheck>()) {
        co_await maintenance->checkMaintenanceStatus(false);
    }
    co_await ensureAddonMqReady();
    AppDependencies::warmDataLayer();
    const JobParts& jobs = parts();
    if (jobs.registerSessionControllers)
        jobs.registerSessionControllers();
    if (jobs.startTrackers)
        jobs.startTrackers();
    if (jobs.recountTaskBadge)
        jobs.recountTaskBadge();
    RabbitMQHandlerService* handler = ServiceContainer::instance().findOrNull<RabbitMQHandlerService>();
    const bool listening = handler && handler->isUserQueueListening();
    const QString user = listening ? handler->userID().value_or(QStringLiteral("null")) : QStringLiteral("null");
    log(QStringLiteral("--- [SessionBootstrap] warmAfterLogin done --- mqUser=%1 listening=%2")
            .arg(user, listening ? QStringLiteral("true") : QStringLiteral("false")));
}

QCoro::Task<> SessionBootstrap::ensureAddonMqReady()
{
    if (std::shared_ptr<ReadinessRun> running = readinessSlot()) {
        const ReadinessRun::Outcome outcome = co_await running->done.future();
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        co_return;
    }
    auto run = std::make_shared<ReadinessRun>();
    readinessSlot() = run;
    std::exception_ptr failure;
    try {
        co_await doEnsureAddonMqReady();
    } catch (...) {
        failure = std::current_exception();
    }
    // A reset meanwhile may have handed the slot to a newer run: leave it.
    if (readinessSlot() == run)
        readinessSlot().reset();
    run->done.complete(ReadinessRun::Outcome{failure});
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<std::optional<QString>> SessionBootstrap::waitForAuthUserId()
{
    Clock& clock = Clock::instance();
    const qint64 deadline = clock.monotonicMs() + kUserIdWaitMs;
    while (clock.monotonicMs() < deadline) {
        if (std::optional<QString> id = currentUserId())
            co_return id;
        co_await Clock::instance().sleep(kUserIdPollMs);
    }
    log(QStringLiteral("[SessionBootstrap] timeout chờ currentUser.id cho MQ"));
    co_return std::nullopt;
}

QCoro::Task<> SessionBootstrap::resetQueuesOnLogout()
{
    log(QStringLiteral("--- [SessionBootstrap] resetQueuesOnLogout ---"));
    readinessSlot().reset(); // a run in progress goes on; the next caller starts a new one
    try {
        if (auto* updates = ServiceContainer::instance().findOrNull<AppUpdateService>())
            updates->resetSessionPromptState();
    } catch (...) {
        log(QStringLiteral("Error resetting the update prompt on logout: ") + errorText(std::current_exception()));
    }
    const JobParts& jobs = parts();
    if (jobs.resetExportQueue) {
        try {
            auto resetting = jobs.resetExportQueue();
            co_await resetting;
        } catch (...) {
            log(QStringLiteral("Error resetting export queue on logout: ") + errorText(std::current_exception()));
        }
    }
    if (jobs.resetApplyQueue) {
        try {
            jobs.resetApplyQueue();
        } catch (...) {
            log(QStringLiteral("Error resetting apply queue on logout: ") + errorText(std::current_exception()));
        }
    }
    if (jobs.recountTaskBadge)
        jobs.recountTaskBadge();
}

} // namespace zarvi
