/*
 * Keeps a set of queue handlers consuming over a single broker connection that can drop and come
 * back. A listen records its handler first, then connects if needed, declares the queue on one
 * channel and consumes it on another; deliveries arrive from the worker as queued calls, run their
 * handler under a time limit and are then acknowledged or put back. Broker calls go through
 * onWorker, which suspends the calling coroutine, so the connection, the channels, the handlers
 * and m_epoch may have changed when it resumes and have to be compared again. Failed connects and
 * lost connections are broadcast through publish, which also starts the reconnect timer, and a
 * successful connect subscribes the remembered queues again.
 */
#include "utils/amqp/rabbit_mq_client.h"

#include "core/clock.h"
#include "core/completer.h"
#include "core/timeout.h"
#include "utils/amqp/z_rabbit_mq.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

namespace zarvi {

Q_LOGGING_CATEGORY(lcMq, "zarvi.amqp")

namespace {

// Upper bound on how often subscribe starts over because the consume channel was replaced under
// it. Rounds 0 and 1 may retry; round 2 gives up with an error, so a channel that keeps closing
// cannot hold the loop forever.
constexpr int kSubscribeRounds = 3;

void log(const QString& line)
{
    qCDebug(lcMq).noquote() << line;
}

// Rethrows the stored exception to find its type, so the pointer must not be null. The first
// matching handler wins, which is why BrokerConnectError, whose text is already a QString, stands
// before std::exception.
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

QString isoUtc(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// The JSON value of the text, or the text itself.
QJsonValue decodeBody(const QByteArray& body)
{
    const QString text = QString::fromUtf8(body);
    if (text.trimmed().isEmpty())
        return QJsonValue(text);
    QJsonParseError error{};
    // QJsonDocument holds an object or an array at its top level, so a body such as 42 gets past
    // this parse without a result and is tried again inside brackets below.
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject())
            return document.object();
        if (document.isArray())
            return document.array();
    }
    // A bare scalar (a number, a quoted text, true): read inside a list.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + body + "]", &error);
    // The size check keeps a comma list from being cut to its first element: 42 becomes [42] and
    // yields the number 42, while 1,2 becomes [1,2] with two elements and falls through to the
    // plain text. A body like hello fails both parses and is also handed over as text.
    if (error.error == QJsonParseError::NoError && wrapped.isArray() && wrapped.array().size() == 1)
        return wrapped.array().first();
    return QJsonValue(text);
}

BrokerResult done()
{
    BrokerResult result;
    result.ok = true;
    return result;
}

// Leaves replyCode at 0 and channelClosed false, so an error made up on this side is not taken for
// a refusal by the broker in subscribe.
BrokerResult failed(const QString& error)
{
    BrokerResult result;
    result.error = error;
    return result;
}

// Runs the handler and keeps it (its captures) alive until its coroutine
// ends, even when the time limit has given up waiting for it.
QCoro::Task<> runHandler(std::shared_ptr<RabbitMQClient::Handler> handler, QJsonValue message)
{
    QCoro::Task<> running = (*handler)(std::move(message));
    co_await running;
}

BrokerEndpoint settingsEndpoint()
{
    return BrokerEndpoint{ZRabbitMQ::host(), ZRabbitMQ::port(), ZRabbitMQ::user(), ZRabbitMQ::pass()};
}

} // namespace

namespace {
RabbitMQClient* g_instance = nullptr;
} // namespace

RabbitMQClient& RabbitMQClient::instance()
{
    // Kept for the whole run (its worker thread ends with the process).
    if (!g_instance)
        g_instance = new RabbitMQClient;
    return *g_instance;
}

// Null until instance() has run; asking here does not create the client or its worker.
RabbitMQClient* RabbitMQClient::existingInstance()
{
    return g_instance;
}

// An empty endpoint source falls back to the settings. The source is a function, not a value, and
// doConnect calls it for each connect, so changed settings take effect with the next connect.
RabbitMQClient::RabbitMQClient(EndpointSource endpoint, QObject* parent)
    : QObject(parent), m_endpoint(endpoint ? std::move(endpoint) : EndpointSource(settingsEndpoint))
{
    QPointer<RabbitMQClient> self(this);
    BrokerWorker::Events events;
    // Called on the worker thread; each posts to this object, so nothing
    // arrives after it is gone.
    events.delivered = [this](BrokerDelivery delivery) {
        QMetaObject::invokeMethod(
            this, [this, delivery = std::move(delivery)]() mutable { onDelivered(std::move(delivery)); },
            Qt::QueuedConnection);
    };
    events.channelClosed = [this](quint64 connection, int channel, int code, QString text) {
        QMetaObject::invokeMethod(
            this, [this, connection, channel, code, text] { onChannelClosed(connection, channel, code, text); },
            Qt::QueuedConnection);
    };
    events.consumerCancelled = [this](quint64 connection, int channel, QByteArray tag) {
        QMetaObject::invokeMethod(
            this, [this, connection, channel, tag] { onConsumerCancelled(connection, channel, tag); },
            Qt::QueuedConnection);
    };
    events.connectionLost = [this](quint64 connection, QString why) {
        QMetaObject::invokeMethod(
            this, [this, connection, why] { onConnectionLost(connection, why); }, Qt::QueuedConnection);
    };
    m_worker = std::make_unique<BrokerWorker>(std::move(events), kIoTimeoutMs);
}

RabbitMQClient::~RabbitMQClient()
{
    m_healthTimer.reset();
    m_reconnectTimer.reset();
    m_worker.reset(); // joins the worker: nothing is posted to this object any more
}

// With x-max-priority RabbitMQ creates a priority queue, here with priorities up to 10. The broker
// compares the arguments with those of an existing queue and answers 406 when they differ;
// subscribe handles that case, so changing this value does not alter queues that already exist.
QVariantMap RabbitMQClient::defaultArguments()
{
    return QVariantMap{{QStringLiteral("x-max-priority"), QVariant::fromValue<uchar>(10)}};
}

bool RabbitMQClient::hasHealthCheck() const
{
    return m_healthTimer && m_healthTimer->isActive();
}

bool RabbitMQClient::hasReconnectTimer() const
{
    return m_reconnectTimer && m_reconnectTimer->isActive();
}

// Runs the job on the worker thread and resumes the caller on this object's thread: the result
// travels back in a queued call that completes the shared completer. The job runs on the other
// thread, so it must not touch members of this client; callers copy what they need into the
// captures.
QCoro::Task<BrokerResult> RabbitMQClient::onWorker(std::function<BrokerResult(BrokerWorker&)> job)
{
    Completer<BrokerResult> done;
    // Counts the calls posted but not yet answered. close() reads it to decide whether there may
    // be a blocking call to cut.
    ++m_workerCalls;
    BrokerWorker* worker = m_worker.get();
    worker->post([this, worker, job = std::move(job), done]() {
        BrokerResult result = job(*worker);
        QMetaObject::invokeMethod(
            this, [done, result]() mutable { done.complete(std::move(result)); }, Qt::QueuedConnection);
    });
    BrokerResult result = co_await done.future();
    --m_workerCalls;
    co_return result;
}

// ---- connection-state broadcast

void RabbitMQClient::publish(bool connected)
{
    // Checked here and again in the queued call, because dispose() may run between the two; a
    // state already on its way is then dropped.
    if (m_disposed)
        return;
    QPointer<RabbitMQClient> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, connected] {
            if (!self || self->m_disposed)
                return;
            emit self->connectionStateChanged(connected);
            // This is where a failure turns into reconnecting: callers report false and need not
            // start the timer themselves. The m_reconnecting test keeps repeated failures from
            // restarting a timer that is already running.
            if (!connected && !self->m_reconnecting)
                self->startReconnectProcess();
        },
        Qt::QueuedConnection);
}

// ---- initialise and connect

QCoro::Task<> RabbitMQClient::initialize()
{
    if (m_initialized)
        co_return;
    // A second caller joins the initialisation in progress and gets the same outcome, including
    // its exception, instead of opening another connection.
    if (m_initializing) {
        auto shared = m_initializing;
        const Outcome outcome = co_await shared->future();
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        co_return;
    }
    auto running = std::make_shared<Completer<Outcome>>();
    m_initializing = running;
    std::exception_ptr failure;
    try {
        co_await doInitialize();
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the waiters are woken, so a waiter that wants to try again after a failure
    // does not find the finished attempt and join it. The comparison leaves a newer attempt alone.
    if (m_initializing == running)
        m_initializing.reset();
    running->complete(Outcome{failure});
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> RabbitMQClient::doInitialize()
{
    // close() raises m_epoch, so a different value after the await means that the client was
    // closed while this was connecting.
    const quint64 epoch = m_epoch;
    std::exception_ptr failure;
    try {
        co_await connectBroker();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log(QStringLiteral("Failed to initialize RabbitMQ client: ") + errorText(failure));
        if (epoch == m_epoch) // a close meanwhile wants no reconnect
            publish(false);
        std::rethrow_exception(failure);
    }
    m_initialized = true;
    startHealthCheck();
    log(QStringLiteral("RabbitMQ client initialized successfully"));
}

// Lets one connect run at a time and shares its outcome in the same way as initialize().
// Initialisation, a listen and the reconnect timer can all ask at once and end up waiting for the
// same attempt.
QCoro::Task<> RabbitMQClient::connectBroker()
{
    if (m_connecting) {
        auto shared = m_connecting;
        const Outcome outcome = co_await shared->future();
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        co_return;
    }
    auto running = std::make_shared<Completer<Outcome>>();
    m_connecting = running;
    std::exception_ptr failure;
    try {
        co_await doConnect();
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_connecting == running)
        m_connecting.reset();
    running->complete(Outcome{failure});
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> RabbitMQClient::doConnect()
{
    QPointer<RabbitMQClient> self(this);
    const quint64 epoch = m_epoch;
    std::exception_ptr failure;
    BrokerResult opened;
    try {
        if (m_disposed)
            throw BrokerConnectError(QStringLiteral("RabbitMQ client is disposed"));
        const BrokerEndpoint endpoint = m_endpoint();
        // The old connection goes first. This also sets m_connection to 0, so late events that
        // name the old connection no longer match and are ignored.
        co_await closeClient();
        for (int attempt = 1; attempt <= kSocketAttempts; ++attempt) {
            auto connecting = onWorker([endpoint](BrokerWorker& worker) { return worker.connect(endpoint); });
            opened = co_await connecting;
            // A changed epoch ends the loop even after a failure, since nobody wants the
            // connection any more.
            if (opened.ok || epoch != m_epoch)
                break;
            // Waits between attempts but not after the last one: n failed attempts sleep n - 1
            // times before the error is thrown.
            if (attempt < kSocketAttempts) {
                co_await Clock::instance().sleep(kSocketAttemptSpacingMs);
                if (!self)
                    co_return;
                if (epoch != m_epoch)
                    break;
            }
        }
        // The attempt may have succeeded just as close() ran, and the closing job may have been
        // handled before this connect. The new connection is therefore dropped here, and the
        // connect counts as failed for whoever waits on it.
        if (epoch != m_epoch || m_disposed) {
            // Closed while connecting: the close leaves no connection behind.
            if (opened.ok) {
                auto dropping = onWorker([](BrokerWorker& worker) {
                    worker.closeConnection();
                    return done();
                });
                (void)co_await dropping;
            }
            throw BrokerConnectError(QStringLiteral("connection closed while connecting"));
        }
        if (!opened.ok)
            throw BrokerConnectError(
                QStringLiteral("connection failed after %1 attempts: %2").arg(kSocketAttempts).arg(opened.error));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_connected = false;
        // After a close the epoch differs and nothing is broadcast, because a broadcast of false
        // would start reconnecting a client that was just closed.
        if (epoch == m_epoch)
            publish(false);
        log(QStringLiteral("RabbitMQ connection error: ") + errorText(failure));
        std::rethrow_exception(failure);
    }
    // From here on this number marks what is current. Results, events and acknowledgements that
    // carry another connection number are treated as stale.
    m_connection = opened.connection;
    forgetChannelState();
    m_refused.clear(); // a new connection tries every queue again
    m_connected = true;
    publish(true);
    log(QStringLiteral("RabbitMQ connected successfully"));
    // Awaited as part of the connect, so connectBroker() finishes after the remembered queues have
    // been tried. Nothing on this path may wait for m_connecting or m_initializing, or the connect
    // would wait for itself; the resubscribing flag of subscribe sees to that.
    if (!m_handlers.isEmpty()) {
        co_await reconnectQueues();
    }
}

// Channel number 0 stands for no channel. Emptying m_declared makes the next subscribe declare its
// queue again, while m_handlers, m_handlerOrder and m_arguments stay, since they are what the
// queues are restored from.
void RabbitMQClient::forgetChannelState()
{
    m_consumeChannel = 0;
    m_declareChannel = 0;
    m_consumers.clear();
    m_declared.clear();
}

QCoro::Task<> RabbitMQClient::closeClient()
{
    // 0 means no current connection; the worker's numbering starts at 1, so 0 cannot match a real
    // one.
    if (!m_connection)
        co_return;
    // Consumers go with the connection; no broker call per consumer.
    forgetChannelState();
    m_connection = 0;
    try {
        auto closing = onWorker([](BrokerWorker& worker) {
            worker.closeConnection();
            return done();
        });
        (void)co_await closing;
    } catch (...) {
        log(QStringLiteral("Error during client cleanup: ") + errorText(std::current_exception()));
    }
}

// Does the least that leads to a usable connection: a full initialisation, a plain connect, or a
// probe of the existing connection followed by a connect if the probe fails. Throws when the
// connect fails.
QCoro::Task<> RabbitMQClient::ensureConnected()
{
    if (!m_initialized) {
        co_await initialize();
        co_return;
    }
    if (!m_connection) {
        co_await connectBroker();
        co_return;
    }
    const bool alive = co_await isClientAlive();
    if (!alive) {
        co_await connectBroker();
    } else if (!m_connected) {
        // The flag can be false over a live connection, for example after one failed health probe.
        // A successful probe restores it and tells the listeners.
        m_connected = true;
        publish(true);
        log(QStringLiteral("[MQ] Reusing existing RabbitMQ connection"));
    }
}

// Probes by opening a channel and closing it again, which needs an answer from the broker; a
// socket that merely looks open does not pass.
QCoro::Task<bool> RabbitMQClient::isClientAlive()
{
    if (!m_connection)
        co_return false;
    const quint64 connection = m_connection;
    auto checking = onWorker([connection](BrokerWorker& worker) {
        // The job may run after other posted jobs have dropped or replaced the connection.
        // Comparing the number keeps the probe from vouching for a different connection than the
        // one asked about.
        if (!worker.isConnected() || worker.connectionId() != connection)
            return failed(QStringLiteral("connection is gone"));
        BrokerResult opened = worker.openChannel();
        if (!opened.ok)
            return opened;
        return worker.closeChannel(opened.channel);
    });
    const BrokerResult result = co_await checking;
    if (!result.ok)
        log(QStringLiteral("[MQ] Client health check failed: ") + result.error);
    co_return result.ok;
}

// ---- timers

void RabbitMQClient::startHealthCheck()
{
    m_healthTimer.reset();
    if (m_disposed)
        return;
    m_healthTimer = Clock::instance().start(
        kHealthCheckIntervalMs, this, [this] { healthTick(); }, true);
}

QCoro::Task<> RabbitMQClient::healthTick()
{
    QPointer<RabbitMQClient> self(this);
    // While reconnecting, a tick still probes, and a failed probe broadcasts false again without
    // starting a second timer. With neither flag set, nobody is working on the connection, so the
    // tick starts the reconnect itself.
    if (m_connected || m_reconnecting) {
        const bool alive = co_await isClientAlive();
        if (!self)
            co_return;
        if (alive) {
            log(QStringLiteral("Health check: RabbitMQ connection is healthy"));
        } else {
            log(QStringLiteral("Health check: RabbitMQ connection error: client not alive"));
            m_connected = false;
            publish(false);
        }
    } else {
        log(QStringLiteral("Health check: RabbitMQ connection lost, attempting to reconnect..."));
        startReconnectProcess();
    }
}

// Arms the timer and returns; the connecting is done in reconnectTick. m_reconnecting stays true
// until a tick gets through or the client is closed.
void RabbitMQClient::startReconnectProcess()
{
    if (m_reconnecting || m_disposed)
        return;
    m_reconnecting = true;
    log(QStringLiteral("Starting RabbitMQ reconnection process"));
    m_reconnectTimer = Clock::instance().start(
        kReconnectIntervalMs, this, [this] { reconnectTick(); }, true);
}

QCoro::Task<> RabbitMQClient::reconnectTick()
{
    QPointer<RabbitMQClient> self(this);
    if (!m_reconnecting || m_disposed)
        co_return;
    log(QStringLiteral("Attempting to reconnect to RabbitMQ..."));
    std::exception_ptr failure;
    try {
        // A tick that fires while an earlier connect is still running joins that connect rather
        // than starting its own.
        co_await connectBroker();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failure leaves the timer and m_reconnecting as they are, so later ticks go on trying.
    if (failure) {
        log(QStringLiteral("RabbitMQ reconnection attempt failed: ") + errorText(failure));
        co_return;
    }
    // The client was closed during the connect, or another tick that shared the same connect has
    // already finished the work below.
    if (!m_reconnecting)
        co_return;
    m_reconnectTimer.reset();
    m_reconnecting = false;
    // A client whose first connect failed counts as initialised once the
    // reconnect got through, so the next listen does not connect again; the
    // health check watches the new connection.
    m_initialized = true;
    if (!hasHealthCheck())
        startHealthCheck();
    log(QStringLiteral("RabbitMQ reconnected successfully"));
}

// ---- channels

QCoro::Task<int> RabbitMQClient::consumeChannel(bool mayInitialize)
{
    // The re-subscription at the end of a connect must not wait for the
    // initialisation that waits for that connect.
    if (!m_initialized && mayInitialize) {
        co_await initialize();
    }
    // Reached with no connection when a re-subscription runs while the connection is gone, or when
    // it was lost right after the initialisation.
    if (!m_connection)
        throw BrokerConnectError(QStringLiteral("RabbitMQ client is not initialized"));
    if (m_consumeChannel)
        co_return m_consumeChannel;
    // Several queues can need the channel at once. The first opens it and the others wait for its
    // number, so all consumers share one channel; the value 0 tells them that the opening failed.
    if (m_openingConsumeChannel) {
        auto shared = m_openingConsumeChannel;
        const int channel = co_await shared->future();
        if (!channel)
            throw BrokerConnectError(QStringLiteral("consume channel could not be opened"));
        co_return channel;
    }
    auto opening = std::make_shared<Completer<int>>();
    m_openingConsumeChannel = opening;
    const quint64 connection = m_connection;
    auto open = onWorker([](BrokerWorker& worker) { return worker.openChannel(); });
    const BrokerResult result = co_await open;
    if (m_openingConsumeChannel == opening)
        m_openingConsumeChannel.reset();
    // A channel opened on a connection that has since been replaced is of no use: its number may
    // also exist on the new connection and mean another channel there.
    if (result.ok && connection == m_connection) {
        m_consumeChannel = result.channel;
        opening->complete(result.channel);
        co_return result.channel;
    }
    opening->complete(0);
    const QString error = result.ok ? QStringLiteral("connection changed") : result.error;
    log(QStringLiteral("Error getting consume channel: ") + error);
    // Failing to open a channel on the current connection is treated as a broken connection, so
    // the broadcast of false starts the reconnect. If the connection has already changed, the
    // state belongs to the newer one and is left alone.
    if (connection == m_connection) {
        invalidateConsumeChannel();
        m_connected = false;
        publish(false);
    }
    throw BrokerConnectError(error);
}

// Declares have a channel of their own because the broker closes the channel on which a declare is
// refused. On the consume channel, one queue with mismatched arguments would take down the
// consumers of the other queues.
QCoro::Task<int> RabbitMQClient::declareChannel()
{
    if (m_declareChannel)
        co_return m_declareChannel;
    const quint64 connection = m_connection;
    auto open = onWorker([](BrokerWorker& worker) { return worker.openChannel(); });
    const BrokerResult result = co_await open;
    if (!result.ok || connection != m_connection)
        throw BrokerConnectError(result.ok ? QStringLiteral("connection changed") : result.error);
    // Two callers may open a channel at the same time; the first number stored is kept and both
    // use it.
    if (!m_declareChannel)
        m_declareChannel = result.channel;
    co_return m_declareChannel;
}

void RabbitMQClient::invalidateConsumeChannel()
{
    // The channel number and the consumers are cleared before the re-subscription starts,
    // otherwise subscribe would see the queues as already consumed and return at once.
    m_consumeChannel = 0;
    m_consumers.clear();
    m_declared.clear();
    if (!m_handlers.isEmpty() && m_connected && m_connection && !m_disposed) {
        log(QStringLiteral("[MQ] Re-subscribing after consume channel invalidated"));
        reconnectQueues(); // not awaited
    }
}

// ---- listen and stop

QCoro::Task<> RabbitMQClient::listenToQueue(Handler handler, QString queueName, std::optional<QVariantMap> arguments)
{
    co_await subscribe(std::move(handler), queueName, arguments.value_or(defaultArguments()), false);
}

// Records the handler and arguments before any connecting, so a queue whose subscription fails is
// still known to the next reconnect. Errors are logged and not thrown: a caller that awaits a
// listen cannot conclude from its return that the queue is being consumed.
QCoro::Task<> RabbitMQClient::subscribe(Handler handler, QString queueName, QVariantMap arguments, bool resubscribing)
{
    QPointer<RabbitMQClient> self(this);
    if (!m_handlers.contains(queueName))
        m_handlerOrder.append(queueName);
    m_handlers.insert(queueName, handler);
    if (!resubscribing)
        m_refused.remove(queueName); // an explicit listen tries again
    m_arguments.insert(queueName, arguments);

    // Storing the new handler above is enough here, since onDelivered looks it up in m_handlers
    // for each message; the consumer on the broker stays as it is.
    if (m_consumers.contains(queueName)) {
        log(QStringLiteral("[MQ] Already active listener: %1 (handler refreshed)").arg(queueName));
        co_return;
    }
    // One subscription of a queue at a time; a second listen takes the
    // first one's outcome with its own handler.
    if (m_subscribing.contains(queueName)) {
        if (resubscribing) {
            // The listen in flight consumes the queue itself once its connect
            // is through; waiting for it here would wait for this very connect.
            co_return;
        }
        auto shared = m_subscribing.value(queueName);
        (void)co_await shared->future();
        if (self && m_consumers.contains(queueName))
            log(QStringLiteral("[MQ] Already active listener: %1 (handler refreshed)").arg(queueName));
        co_return;
    }
    auto mine = std::make_shared<Completer<bool>>();
    m_subscribing.insert(queueName, mine);
    // Has to run on each way out while the client exists, or later listens to this queue would
    // wait on mine for good. The comparison keeps it from removing the entry of a newer
    // subscription.
    auto finish = [this, self, queueName, mine] {
        if (self && m_subscribing.value(queueName) == mine)
            m_subscribing.remove(queueName);
        mine->complete(true);
    };

    if (!resubscribing) {
        std::exception_ptr failure;
        try {
            co_await ensureConnected();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            log(QStringLiteral("Cannot connect to RabbitMQ: ") + errorText(failure));
            finish();
            co_return;
        }
        if (m_consumers.contains(queueName)) {
            log(QStringLiteral("[MQ] Already active listener (post-connect): %1 (handler refreshed)").arg(queueName));
            finish();
            co_return;
        }
    }

    std::exception_ptr failure;
    try {
        for (int round = 0; round < kSubscribeRounds; ++round) {
            if (m_consumers.contains(queueName))
                break;
            // Fetched anew in each round, because the reason for another round is that the
            // previous channel is gone.
            const int channel = co_await consumeChannel(!resubscribing);
            const quint64 connection = m_connection;
            if (!m_declared.count(queueName)) {
                const int declaring = co_await declareChannel();
                auto declare = onWorker([declaring, queueName, arguments](BrokerWorker& worker) {
                    return worker.declareQueue(declaring, queueName, arguments, false);
                });
                BrokerResult declared = co_await declare;
                // 406 is the broker's precondition failure, and it closes the channel with it. The
                // passive declare below therefore needs a new channel; it creates nothing and
                // fails if the queue has disappeared meanwhile. The connection check avoids
                // retrying on behalf of a connection that was replaced.
                if (!declared.ok && declared.channelClosed && declared.replyCode == 406 && connection == m_connection) {
                    // The queue exists with other arguments. Its messages are
                    // still this client's: consume it as it is.
                    log(QStringLiteral("[MQ] Queue %1 exists with other arguments (%2); consuming it as declared")
                            .arg(queueName, declared.error));
                    // Another call may have replaced the declare channel already; a newer number
                    // must not be wiped out.
                    if (m_declareChannel == declaring)
                        m_declareChannel = 0;
                    const int checking = co_await declareChannel();
                    auto check = onWorker([checking, queueName](BrokerWorker& worker) {
                        return worker.declareQueue(checking, queueName, {}, true);
                    });
                    declared = co_await check;
                }
                if (!declared.ok) {
                    if (declared.channelClosed && m_declareChannel == declared.channel)
                        m_declareChannel = 0;
                    throw BrokerConnectError(declared.error);
                }
                // Remembered for the current connection only, so a declare answered by an earlier
                // one does not let the queue skip its declare on the new one.
                if (connection == m_connection)
                    m_declared.insert(queueName);
            }
            if (!m_handlers.contains(queueName)) {
                finish(); // stopped meanwhile
                co_return;
            }
            // Declaring may have taken several broker calls. If the consume channel was renewed in
            // that time, consuming on the old number would fail or hit a channel of another
            // connection.
            if (connection != m_connection || channel != m_consumeChannel) {
                if (m_connection && round + 1 < kSubscribeRounds)
                    continue; // the channel was renewed meanwhile: again on the new one
                throw BrokerConnectError(QStringLiteral("channel closed while subscribing"));
            }
            auto consume =
                onWorker([channel, queueName](BrokerWorker& worker) { return worker.consume(channel, queueName); });
            const BrokerResult consumed = co_await consume;
            if (!consumed.ok && consumed.channelClosed && consumed.replyCode != 0) {
                // The broker refused this consume and closed the channel with
                // it: the other queues are consumed again on a new channel, this
                // one waits for the next connection or an explicit listen.
                m_refused.insert(queueName);
            }
            if (!consumed.ok)
                throw BrokerConnectError(consumed.error);
            if (connection != m_connection || channel != m_consumeChannel) {
                // The channel went while the consume ran, and its consumer with it.
                if (m_connection && round + 1 < kSubscribeRounds)
                    continue;
                throw BrokerConnectError(QStringLiteral("channel closed while subscribing"));
            }
            if (!m_handlers.contains(queueName)) {
                // Stopped while the consume ran: cancel the new consumer.
                const QByteArray tag = consumed.consumerTag;
                auto cancelling =
                    onWorker([channel, tag](BrokerWorker& worker) { return worker.cancel(channel, tag); });
                (void)co_await cancelling;
                finish();
                co_return;
            }
            // The connection and channel are stored with the tag because a tag alone does not tell
            // which generation a delivery belongs to; onDelivered and stopListening compare all
            // three.
            m_consumers.insert(queueName, Consumer{consumed.consumerTag, connection, channel, handler});
            log(QStringLiteral("[MQ] Subscribed to queue: %1 (manual), activeConsumers=%2")
                    .arg(queueName)
                    .arg(m_consumers.size()));
            break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The queue keeps its entry in m_handlers, so the next reconnect tries it again.
    if (failure)
        log(QStringLiteral("Error subscribing to queue %1: %2").arg(queueName, errorText(failure)));
    finish();
}

QCoro::Task<> RabbitMQClient::reconnectQueues()
{
    QPointer<RabbitMQClient> self(this);
    if (m_resubscribing) {
        auto shared = m_resubscribing;
        (void)co_await shared->future();
        co_return;
    }
    auto running = std::make_shared<Completer<bool>>();
    m_resubscribing = running;
    log(QStringLiteral("[MQ] Reconnecting to %1 queues").arg(m_handlers.size()));
    // The handlers stay the memory of what is consumed; a queue stopped
    // while this runs is skipped at its turn.
    const QStringList queues = m_handlerOrder;
    for (const QString& queue : queues) {
        if (!self)
            co_return;
        if (!m_handlers.contains(queue) || m_consumers.contains(queue))
            continue;
        if (m_refused.contains(queue)) {
            log(QStringLiteral("[MQ] Not re-subscribing %1: its consume was refused on this connection").arg(queue));
            continue;
        }
        log(QStringLiteral("[MQ] Re-subscribing queue after reconnect: ") + queue);
        try {
            co_await subscribe(m_handlers.value(queue), queue, m_arguments.value(queue, defaultArguments()), true);
        } catch (...) {
            log(QStringLiteral("Error reconnecting to queue %1: %2").arg(queue, errorText(std::current_exception())));
        }
    }
    if (!self)
        co_return;
    log(QStringLiteral("[MQ] Queue reconnection complete"));
    if (m_resubscribing == running)
        m_resubscribing.reset();
    running->complete(true);
}

QCoro::Task<> RabbitMQClient::stopListening(QString queueName)
{
    // The handler goes first: a subscription of this queue still in flight checks m_handlers after
    // its broker calls and then gives up or cancels the consumer it just got. Without a finished
    // consumer there is nothing else to do here.
    m_handlers.remove(queueName);
    m_handlerOrder.removeAll(queueName);
    m_arguments.remove(queueName);
    m_declared.erase(queueName);
    if (!m_consumers.contains(queueName))
        co_return;
    // Taken out before the cancel is sent, so messages that arrive until the broker confirms find
    // no consumer and go back to the queue.
    const Consumer consumer = m_consumers.take(queueName);
    try {
        // A consumer of an earlier channel or connection has ended with it. Sending the cancel
        // anyway could reach a different channel that has the same number.
        if (consumer.connection == m_connection && consumer.channel == m_consumeChannel) {
            const int channel = consumer.channel;
            const QByteArray tag = consumer.tag;
            auto cancelling = onWorker([channel, tag](BrokerWorker& worker) { return worker.cancel(channel, tag); });
            const BrokerResult cancelled = co_await cancelling;
            if (!cancelled.ok)
                throw BrokerConnectError(cancelled.error);
        }
        log(QStringLiteral("Stopped listening to queue: %1, activeConsumers=%2")
                .arg(queueName)
                .arg(m_consumers.size()));
    } catch (...) {
        log(QStringLiteral("Error stopping listener for queue %1: %2")
                .arg(queueName, errorText(std::current_exception())));
    }
}

// ---- close and dispose

QCoro::Task<> RabbitMQClient::close()
{
    // Raised before anything is awaited, so a connect in progress notices the close at its next
    // check and drops what it opened. m_handlers is not cleared: a later listen connects again and
    // restores the earlier queues as well.
    ++m_epoch;
    m_healthTimer.reset();
    m_reconnectTimer.reset();
    m_reconnecting = false;
    // A call stuck on a silent peer would hold the close behind it.
    if (m_workerCalls > 0)
        m_worker->abortIo();
    try {
        const quint64 had = m_connection;
        forgetChannelState();
        m_connection = 0;
        m_connected = false;
        m_initialized = false;
        (void)had;
        auto closing = onWorker([](BrokerWorker& worker) {
            worker.closeConnection();
            return done();
        });
        (void)co_await closing;
        log(QStringLiteral("RabbitMQ client closed successfully"));
    } catch (...) {
        log(QStringLiteral("Error closing RabbitMQ client: ") + errorText(std::current_exception()));
    }
}

// Goes further than close(), which allows a new listen to connect again: once m_disposed is set,
// doConnect refuses, the timers are not started and no state is broadcast.
void RabbitMQClient::dispose()
{
    m_healthTimer.reset();
    m_reconnectTimer.reset();
    m_reconnecting = false;
    m_disposed = true; // the broadcast is closed: no value, no reconnect
    close(); // not awaited
}

// ---- events of the worker

void RabbitMQClient::onDelivered(BrokerDelivery delivery)
{
    QString queueName;
    Handler handler;
    for (auto it = m_consumers.cbegin(); it != m_consumers.cend(); ++it) {
        if (it->tag == delivery.consumerTag && it->connection == delivery.connection &&
            it->channel == delivery.channel) {
            queueName = it.key();
            // The handler of the latest listen has precedence; the one stored with the consumer is
            // the fallback.
            handler = m_handlers.value(queueName, it->handler);
            break;
        }
    }
    if (!handler) {
        // A consumer being cancelled still delivers: back to the queue.
        settle(delivery, false);
        return;
    }
    handleMessage(std::move(delivery), queueName, std::move(handler)); // messages do not wait for each other
}

// Runs one message from decoding to its settlement. Several of these can be suspended at once, so
// a handler may be entered again for another message of the same queue before it has finished the
// first.
QCoro::Task<> RabbitMQClient::handleMessage(BrokerDelivery delivery, QString queueName, Handler handler)
{
    QPointer<RabbitMQClient> self(this);
    const QDateTime receivedAt = Clock::instance().now();
    const qint64 startedMs = Clock::instance().monotonicMs();
    log(QStringLiteral("[MQ] message_received queueName=%1 deliveryTag=%2 receivedAt=%3")
            .arg(queueName)
            .arg(delivery.deliveryTag)
            .arg(isoUtc(receivedAt)));
    const QJsonValue message = decodeBody(delivery.body);

    bool inTime = false;
    QString error;
    try {
        QCoro::Task<> running = runHandler(std::make_shared<Handler>(std::move(handler)), message);
        // Reaching the limit ends the waiting, not the handler. The message is then put back and
        // can be delivered again while the first run is still going, so handlers have to cope with
        // a repeated message.
        inTime = co_await withTimeout(std::move(running), kHandlerLimitMs);
        if (!inTime)
            error = QStringLiteral("handler did not complete within %1 s").arg(kHandlerLimitMs / 1000);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    const QString processed = QStringLiteral("[MQ] message_processed queueName=%1 deliveryTag=%2 receivedAt=%3 "
                                             "ackedAt=%4 durationMs=%5")
                                  .arg(queueName)
                                  .arg(delivery.deliveryTag)
                                  .arg(isoUtc(receivedAt), isoUtc(Clock::instance().now()))
                                  .arg(Clock::instance().monotonicMs() - startedMs);
    // The key under which failures are counted. The queue name is part of it so that equal bodies
    // in two queues are counted apart, and the hash keeps large bodies out of the map.
    const QByteArray digest =
        queueName.toUtf8() + '\n' + QCryptographicHash::hash(delivery.body, QCryptographicHash::Sha256).toHex();
    if (inTime) {
        m_failedDeliveries.remove(digest);
        settle(delivery, true);
        log(processed + QStringLiteral(" result=ack"));
        emit messageProcessed(queueName, true);
        co_return;
    }
    log(QStringLiteral("Error processing message: ") + error);
    // Deliveries of one message are counted by queue and body; a fresh
    // (not redelivered) one starts the count again.
    const int failures = (delivery.redelivered ? m_failedDeliveries.value(digest, 0) : 0) + 1;
    // Acknowledging takes the message off the queue for good, which ends the cycle of rejecting
    // and redelivering. The signal therefore reports true here as well: the message is finished,
    // though its handler failed.
    if (failures >= kPoisonDeliveries) {
        m_failedDeliveries.remove(digest);
        settle(delivery, true);
        log(processed + QStringLiteral(" result=drop error=%1 deliveries=%2 digest=%3")
                            .arg(error)
                            .arg(failures)
                            .arg(QString::fromLatin1(digest.mid(digest.indexOf('\n') + 1, 16))));
        emit messageProcessed(queueName, true);
        co_return;
    }
    // Entries remain when a rejected message does not come back to this client, so the map is
    // bounded. After clearing, a message in the middle of its retries reads 0 and starts again at
    // 1, which costs it some extra deliveries.
    if (m_failedDeliveries.size() > 10000)
        m_failedDeliveries.clear();
    m_failedDeliveries.insert(digest, failures);
    settle(delivery, false);
    log(processed + QStringLiteral(" result=reject error=") + error);
    emit messageProcessed(queueName, false);
}

// Acknowledges the delivery or returns it to the queue. Callers do not await it; a failure is
// logged and nothing is retried, as the broker itself redelivers unacknowledged messages once
// their channel is gone.
QCoro::Task<> RabbitMQClient::settle(BrokerDelivery delivery, bool ack)
{
    QPointer<RabbitMQClient> self(this);
    // Delivery tags count per channel, so the same tag on a newer connection would name another
    // message. The broker has already put this one back when its connection ended.
    if (delivery.connection != m_connection) {
        log(QStringLiteral("[MQ] %1 dropped: the delivering connection is gone (deliveryTag=%2)")
                .arg(ack ? QStringLiteral("ack") : QStringLiteral("reject"))
                .arg(delivery.deliveryTag));
        co_return;
    }
    const quint64 connection = delivery.connection;
    const int channel = delivery.channel;
    const quint64 tag = delivery.deliveryTag;
    auto call = onWorker([=](BrokerWorker& worker) {
        return ack ? worker.ack(connection, channel, tag) : worker.reject(connection, channel, tag, true);
    });
    const BrokerResult result = co_await call;
    if (self && !result.ok)
        log((ack ? QStringLiteral("Error acknowledging message: ") : QStringLiteral("Error rejecting message: ")) +
            result.error);
}

void RabbitMQClient::onChannelClosed(quint64 connection, int channel, int code, const QString& text)
{
    // Channel numbers are counted within a connection, so channel 1 of an old connection must not
    // be mistaken for channel 1 of the current one.
    if (connection != m_connection)
        return;
    if (channel == m_declareChannel)
        m_declareChannel = 0;
    if (channel == m_consumeChannel) {
        // Noticed at once: the consumers of that channel are gone.
        log(QStringLiteral("Consumer error: the broker closed the consume channel %1 (%2): %3")
                .arg(channel)
                .arg(code)
                .arg(text));
        invalidateConsumeChannel();
    }
}

// The broker ends a consumer on its own, for instance when its queue is deleted. The handler stays
// registered, so the next reconnect or listen subscribes the queue again.
void RabbitMQClient::onConsumerCancelled(quint64 connection, int channel, const QByteArray& tag)
{
    for (auto it = m_consumers.begin(); it != m_consumers.end(); ++it) {
        if (it->tag == tag && it->connection == connection && it->channel == channel) {
            log(QStringLiteral("Consumer for queue %1 is done").arg(it.key()));
            // The queue may no longer exist and has to be declared anew. This comes before the
            // erase below, which ends the life of the key.
            m_declared.erase(it.key());
            m_consumers.erase(it);
            return;
        }
    }
}

// Clears the state before broadcasting, so a listen made from now on sees no connection and
// connects at once instead of probing the dead one or waiting for the reconnect timer.
void RabbitMQClient::onConnectionLost(quint64 connection, const QString& why)
{
    if (connection != m_connection)
        return;
    log(QStringLiteral("Consumer error: connection lost: ") + why);
    forgetChannelState();
    m_connection = 0;
    m_connected = false;
    publish(false);
}

} // namespace zarvi
