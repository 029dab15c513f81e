#include "utils/amqp/rabbit_mq_handler_service.h"

#include "core/exception_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <stdexcept>

namespace zarvi {

Q_LOGGING_CATEGORY(lcMqHandler, "zarvi.amqp.handler")

namespace {

void log(const QString& line)
{
    qCDebug(lcMqHandler).noquote() << line;
}

QString messageText(const QJsonValue& message)
{
    if (message.isObject())
        return QString::fromUtf8(QJsonDocument(message.toObject()).toJson(QJsonDocument::Compact));
    if (message.isArray())
        return QString::fromUtf8(QJsonDocument(message.toArray()).toJson(QJsonDocument::Compact));
    return message.toVariant().toString();
}

RabbitMQHandlerService::UserIdSource& userIdSource()
{
    static RabbitMQHandlerService::UserIdSource source;
    return source;
}

} // namespace

RabbitMQHandlerService::RabbitMQHandlerService(RabbitMQClient* client, QObject* parent)
    : Service(parent), m_client(client ? client : &RabbitMQClient::instance())
{
}

RabbitMQHandlerService::~RabbitMQHandlerService() = default;

void RabbitMQHandlerService::setUserIdSource(UserIdSource source)
{
    userIdSource() = std::move(source);
}

std::optional<QString> RabbitMQHandlerService::userID() const
{
    if (!userIdSource())
        return std::nullopt;
    return userIdSource()();
}

bool RabbitMQHandlerService::isUserQueueListening() const
{
    const std::optional<QString> id = userID();
    if (!id || id->isEmpty() || !m_userQueueListening)
        return false;
    return m_client->hasConsumer(*id) || m_client->hasHandler(*id);
}

std::optional<QString> RabbitMQHandlerService::subscribedUserQueueName() const
{
    return isUserQueueListening() ? userID() : std::nullopt;
}

QCoro::Task<> RabbitMQHandlerService::setupListener(QString name, Callback callback)
{
    QPointer<RabbitMQHandlerService> self(this);
    if (!m_callbacks.contains(name))
        m_callbackNames.append(name);
    m_callbacks.insert(name, QList<Callback>{std::move(callback)});
    co_await ensureUserQueueListener();
    if (self)
        log(QStringLiteral("Set up RabbitMQ listener for ") + name);
}

QCoro::Task<> RabbitMQHandlerService::setupListenerForApplyChanges(Callback callback)
{
    co_await setupListener(kApplyChanges, std::move(callback));
}

QCoro::Task<> RabbitMQHandlerService::ensureUserQueueListener()
{
    QPointer<RabbitMQHandlerService> self(this);
    const std::optional<QString> id = userID();
    if (!id || id->isEmpty()) {
        log(QStringLiteral("[RabbitMQ] Chưa có userID — hoãn subscribe queue user (gọi lại sau login)."));
        co_return;
    }
    const QString queue = *id;
    if (m_consumedUserQueue && *m_consumedUserQueue != queue) {
        // Another user's queue is still consumed (no sign-out came between):
        // stop it before this user's queue is consumed.
        const QString previous = *m_consumedUserQueue;
        m_consumedUserQueue.reset();
        m_userQueueListening = false;
        log(QStringLiteral("[RabbitMQ] Dừng queue user trước: ") + previous);
        co_await m_client->stopListening(previous);
        if (!self)
            co_return;
    }
    if (m_userQueueListening)
        log(QStringLiteral("[RabbitMQ] Queue user đã có consumer (") + queue +
            QStringLiteral(") — refresh handler dispatch."));
    // Remembered before the listen: a sign-out while it runs stops it.
    m_consumedUserQueue = queue;
    RabbitMQClient::Handler dispatcher = [self, queue](QJsonValue message) -> QCoro::Task<> {
        if (!self) // the service is gone: the message stays in its queue
            throw std::runtime_error("the broker handler service is gone");
        co_await self->dispatch(queue, std::move(message));
    };
    co_await m_client->listenToQueue(std::move(dispatcher), queue, RabbitMQClient::defaultArguments());
    if (!self)
        co_return;
    if (m_consumedUserQueue != queue)
        co_return; // stopped (sign-out, another user) while the listen ran
    const bool consumer = m_client->hasConsumer(queue);
    m_userQueueListening = consumer || m_client->hasHandler(queue);
    log(QStringLiteral("[RabbitMQ] Queue user sẵn sàng: %1 consumer=%2 callbacks=%3")
            .arg(queue, consumer ? QStringLiteral("true") : QStringLiteral("false"),
                 m_callbackNames.join(QLatin1Char(','))));
}

QCoro::Task<> RabbitMQHandlerService::dispatch(QString queueName, QJsonValue message)
{
    QPointer<RabbitMQHandlerService> self(this);
    if (m_consumedUserQueue != queueName) {
        // A queue of a user who is no longer the one signed in (its consumer
        // is being cancelled): no callback sees it, and the failure sends it
        // back to that user's queue.
        log(QStringLiteral("[RabbitMQ] message of a previous user's queue returned: ") + queueName);
        throw std::runtime_error("message of a queue that is no longer the signed-in user's");
    }
    log(QStringLiteral("[RabbitMQ] user queue message (%1): %2")
            .arg(m_callbackNames.join(QLatin1Char(',')), messageText(message)));
    if (!m_streamClosed)
        emit messageReceived(message);
    const QStringList names = m_callbackNames;
    for (const QString& name : names) {
        if (!self)
            co_return;
        const QList<Callback> callbacks = m_callbacks.value(name);
        for (const Callback& callback : callbacks) {
            try {
                co_await callback(message);
            } catch (...) {
                log(QStringLiteral("[RabbitMQ] Listener callback error for %1: %2")
                        .arg(name, exceptionText(std::current_exception())));
            }
            if (!self)
                co_return;
        }
    }
}

QCoro::Task<> RabbitMQHandlerService::subscribeProcessQueue(QString processId, RabbitMQClient::Handler handler)
{
    const QString id = processId.trimmed();
    if (id.isEmpty())
        co_return;
    log(QStringLiteral("[RabbitMQ] subscribeProcessQueue: ") + id);
    RabbitMQClient* client = m_client;
    co_await client->listenToQueue(std::move(handler), id, RabbitMQClient::defaultArguments());
    log(QStringLiteral("[RabbitMQ] subscribeProcessQueue done: %1 consumer=%2 handler=%3")
            .arg(id, client->hasConsumer(id) ? QStringLiteral("true") : QStringLiteral("false"),
                 client->hasHandler(id) ? QStringLiteral("true") : QStringLiteral("false")));
}

QCoro::Task<> RabbitMQHandlerService::unsubscribeProcessQueue(QString processId)
{
    const QString id = processId.trimmed();
    if (id.isEmpty())
        co_return;
    co_await m_client->stopListening(id);
    log(QStringLiteral("[RabbitMQ] unsubscribeProcessQueue: ") + id);
}

QCoro::Task<> RabbitMQHandlerService::disconnectUserQueue()
{
    QPointer<RabbitMQHandlerService> self(this);
    // The queue consumed, even when the user record has gone meanwhile.
    const std::optional<QString> queue = m_consumedUserQueue ? m_consumedUserQueue : userID();
    if (!queue || queue->isEmpty())
        co_return;
    try {
        m_consumedUserQueue.reset();
        m_callbacks.clear();
        m_callbackNames.clear();
        m_userQueueListening = false;
        co_await m_client->stopListening(*queue);
        if (self)
            log(QStringLiteral("Đã dừng lắng nghe queue RabbitMQ: ") + *queue);
    } catch (...) {
        log(QStringLiteral("Lỗi khi dừng lắng nghe RabbitMQ: ") + exceptionText(std::current_exception()));
    }
}

QCoro::Task<> RabbitMQHandlerService::disconnectAll()
{
    co_await disconnectUserQueue();
}

void RabbitMQHandlerService::onClose()
{
    m_streamClosed = true;
}

} // namespace zarvi
