#pragma once
// The application's one connection to the photo service's message broker.
// It only consumes: each queue is declared (durable, "x-max-priority" 10),
// consumed with manual acknowledgement, and every message goes to the
// queue's handler on the UI thread; the handler's outcome acknowledges or
// rejects it. A health check every 180 s and a reconnect attempt every 5 s
// while disconnected keep it up; every new connection consumes again each
// queue that still has a handler.
//
// The library calls run on one worker thread (BrokerWorker); everything
// here runs on the UI thread, and every wait goes through the Clock.

#include "utils/amqp/broker_worker.h"

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ClockTimer;
template <class T>
class Completer;

// A failed connect, as `initialize` reports it.
class BrokerConnectError : public std::exception {
public:
    explicit BrokerConnectError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

class RabbitMQClient : public QObject {
    Q_OBJECT
public:
    // One decoded message: the JSON value of the body, or the body's text
    // when it is not JSON (an empty body is the empty text).
    using Handler = std::function<QCoro::Task<>(QJsonValue message)>;
    using EndpointSource = std::function<BrokerEndpoint()>;

    static constexpr qint64 kHealthCheckIntervalMs = 180000;
    static constexpr qint64 kReconnectIntervalMs = 5000;
    static constexpr int kSocketAttempts = 3;
    static constexpr qint64 kSocketAttemptSpacingMs = 2000;
    static constexpr qint64 kHandlerLimitMs = 45000;
    static constexpr int kIoTimeoutMs = 5000;
    // A message whose handler fails this many deliveries in a row is
    // acknowledged (dropped) instead of coming back for ever.
    static constexpr int kPoisonDeliveries = 5;

    // The application's client, created at first use and kept for the run.
    static RabbitMQClient& instance();
    // The application's client when it was created, else none.
    static RabbitMQClient* existingInstance();

    // `endpoint` is read at every connect; the application settings
    // (ZRabbitMQ) when unset.
    explicit RabbitMQClient(EndpointSource endpoint = {}, QObject* parent = nullptr);
    ~RabbitMQClient() override;

    // {"x-max-priority": 10}, sent as an unsigned octet.
    static QVariantMap defaultArguments();

    // Connects once and starts the health check; concurrent callers share
    // one attempt. Fails with BrokerConnectError.
    QCoro::Task<> initialize();
    // Registers the handler and, unless the queue is already consumed,
    // declares and consumes it. Never fails: while the broker cannot be
    // reached the handler stays registered and the next connect consumes it.
    QCoro::Task<> listenToQueue(Handler handler, QString queueName, std::optional<QVariantMap> arguments = {});
    // Cancels the queue's consumer and forgets its handler. Never fails.
    QCoro::Task<> stopListening(QString queueName);
    bool hasConsumer(const QString& queueName) const { return m_consumers.contains(queueName); }
    bool hasHandler(const QString& queueName) const { return m_handlers.contains(queueName); }
    // Stops both timers and closes the connection; handlers stay. Never
    // fails; bounded by the 5 s socket and RPC time-outs.
    QCoro::Task<> close();
    // Shutdown: stops the timers and the connection-state broadcast, starts
    // `close`. Nothing reconnects afterwards.
    void dispose();

    bool isInitialized() const { return m_initialized; }
    bool isConnected() const { return m_connected; }
    bool isReconnecting() const { return m_reconnecting; }
    bool isDisposed() const { return m_disposed; }
    int activeConsumers() const { return int(m_consumers.size()); }
    QStringList handledQueues() const { return m_handlerOrder; }
    // Jobs handed to the worker whose answer has not come back yet (tests
    // drive the fake clock only while the worker is idle).
    int workerCallsInFlight() const { return m_workerCalls; }
    // The time the health check and reconnect timers are armed for.
    bool hasHealthCheck() const;
    bool hasReconnectTimer() const;

signals:
    // The connection-state broadcast: true = connected, false = lost;
    // delivered after the current step.
    void connectionStateChanged(bool connected);
    // Each message handled: acknowledged (`acked`) or rejected for redelivery.
    void messageProcessed(const QString& queueName, bool acked);

private:
    struct Outcome {
        std::exception_ptr failure;
    };
    struct Consumer {
        QByteArray tag;
        quint64 connection = 0;
        int channel = 0;
        Handler handler; // the one it was made with
    };

    QCoro::Task<BrokerResult> onWorker(std::function<BrokerResult(BrokerWorker&)> job);
    QCoro::Task<> doInitialize();
    QCoro::Task<> connectBroker();
    QCoro::Task<> doConnect();
    QCoro::Task<> closeClient();
    QCoro::Task<> ensureConnected();
    QCoro::Task<bool> isClientAlive();
    QCoro::Task<int> consumeChannel(bool mayInitialize);
    QCoro::Task<int> declareChannel();
    QCoro::Task<> subscribe(Handler handler, QString queueName, QVariantMap arguments, bool resubscribing);
    QCoro::Task<> reconnectQueues();
    QCoro::Task<> handleMessage(BrokerDelivery delivery, QString queueName, Handler handler);
    QCoro::Task<> reconnectTick();
    QCoro::Task<> healthTick();
    QCoro::Task<> settle(BrokerDelivery delivery, bool ack);

    void publish(bool connected);
    void startHealthCheck();
    void startReconnectProcess();
    void invalidateConsumeChannel();
    void forgetChannelState();
    void onDelivered(BrokerDelivery delivery);
    void onChannelClosed(quint64 connection, int channel, int code, const QString& text);
    void onConsumerCancelled(quint64 connection, int channel, const QByteArray& tag);
    void onConnectionLost(quint64 connection, const QString& why);

    EndpointSource m_endpoint;
    std::unique_ptr<BrokerWorker> m_worker;
    quint64 m_connection = 0; // 0: none
    int m_consumeChannel = 0; // 0: none
    int m_declareChannel = 0; // 0: none
    std::set<QString> m_declared;
    QHash<QString, Consumer> m_consumers;
    QHash<QString, Handler> m_handlers;
    QStringList m_handlerOrder; // registration order
    QHash<QString, QVariantMap> m_arguments;
    QSet<QString> m_refused; // consumes the broker refused on this connection
    bool m_initialized = false;
    bool m_reconnecting = false;
    bool m_connected = false;
    bool m_disposed = false;
    quint64 m_epoch = 0; // raised by close: a connect of an older epoch leaves no connection
    std::shared_ptr<Completer<Outcome>> m_initializing;
    std::shared_ptr<Completer<Outcome>> m_connecting;
    std::shared_ptr<Completer<bool>> m_resubscribing;
    std::shared_ptr<Completer<int>> m_openingConsumeChannel;
    QHash<QString, std::shared_ptr<Completer<bool>>> m_subscribing;
    std::unique_ptr<ClockTimer> m_reconnectTimer;
    std::unique_ptr<ClockTimer> m_healthTimer;
    QHash<QByteArray, int> m_failedDeliveries; // queue + body digest -> failed deliveries in a row
    int m_workerCalls = 0;
};

} // namespace zarvi
