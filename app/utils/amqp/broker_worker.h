#pragma once
// The thread that owns the broker connection. librabbitmq is blocking and
// not thread-safe, so one worker thread makes every library call: the UI
// thread hands it jobs (post) and hears back through queued calls. Jobs run
// one at a time in the order they were posted; between jobs the worker
// waits on the socket and reports deliveries, broker-closed channels,
// broker-cancelled consumers and lost connections through `Events`.
//
// Connections are numbered (never reused within a run) and channels are
// numbered within their connection, so an acknowledgement names the channel
// generation it belongs to; one for a channel or connection that is gone is
// dropped.

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

struct amqp_connection_state_t_;

namespace zarvi {

struct BrokerDelivery {
    quint64 connection = 0;
    int channel = 0;
    QByteArray consumerTag;
    quint64 deliveryTag = 0;
    bool redelivered = false;
    QString routingKey;
    QByteArray body;
};

struct BrokerResult {
    bool ok = false;
    QString error;
    int replyCode = 0; // the broker's reply code when it refused (406, 404, …)
    bool channelClosed = false; // the broker closed the channel of the call
    bool connectionLost = false;
    quint64 connection = 0;
    int channel = 0;
    QByteArray consumerTag;
    quint32 messageCount = 0;
    quint32 consumerCount = 0;
};

struct BrokerEndpoint {
    QString host;
    int port = 5672;
    QString user;
    QString password;
};

class BrokerWorker {
public:
    struct Events {
        std::function<void(BrokerDelivery)> delivered;
        std::function<void(quint64 connection, int channel, int code, QString text)> channelClosed;
        std::function<void(quint64 connection, int channel, QByteArray consumerTag)> consumerCancelled;
        std::function<void(quint64 connection, QString why)> connectionLost;
    };

    // `ioTimeoutMs` bounds the socket open, the handshake and every RPC.
    BrokerWorker(Events events, int ioTimeoutMs);
    ~BrokerWorker(); // stops and joins the thread; jobs not yet run are dropped
    BrokerWorker(const BrokerWorker&) = delete;
    BrokerWorker& operator=(const BrokerWorker&) = delete;

    // Any thread.
    void post(std::function<void()> job);
    // Cuts the socket under a blocking call (a connect to a silent peer, an
    // RPC that gets no answer), so the job in progress ends at once with an
    // error. Any thread.
    void abortIo();

    // ---- the worker thread only (from posted jobs)
    BrokerResult connect(const BrokerEndpoint& endpoint);
    void closeConnection();
    bool isConnected() const { return m_state != nullptr; }
    quint64 connectionId() const { return m_connectionId; }
    BrokerResult openChannel();
    BrokerResult closeChannel(int channel);
    // queue.declare: durable, not exclusive, not auto-delete; `passive` only checks.
    BrokerResult declareQueue(int channel, const QString& queue, const QVariantMap& arguments, bool passive);
    // basic.consume, manual acknowledgement, broker-assigned tag.
    BrokerResult consume(int channel, const QString& queue);
    BrokerResult cancel(int channel, const QByteArray& consumerTag);
    // Dropped unless the connection and channel are still the same.
    BrokerResult ack(quint64 connection, int channel, quint64 deliveryTag);
    BrokerResult reject(quint64 connection, int channel, quint64 deliveryTag, bool requeue);

private:
    void run();
    void pump();
    void readEvents();
    void handleFrameOutsideDelivery();
    BrokerResult rpcOutcome(int channel, const char* what);
    void teardown(const QString& why, bool report);
    bool channelIsOpen(quint64 connection, int channel) const;

    Events m_events;
    int m_ioTimeoutMs;
    std::thread m_thread;
    std::mutex m_mutex; // jobs, stop flag, the socket for abortIo
    std::deque<std::function<void()>> m_jobs;
    bool m_stop = false;
    int m_wakeFd = -1;
    int m_socketFd = -1;
    std::atomic<bool> m_aborted{false};

    amqp_connection_state_t_* m_state = nullptr;
    quint64 m_connectionId = 0;
    quint64 m_nextConnectionId = 1;
    int m_nextChannel = 1;
    bool m_partialFrame = false;
    std::set<int> m_openChannels;
};

} // namespace zarvi
