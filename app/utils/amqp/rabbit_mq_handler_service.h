#pragma once
// The application-wide service through which the signed-in user's work
// uses the broker client: the user queue (named by the user's id), whose
// messages go to named callback lists and to a broadcast, and the process
// queues of the job tracker, one per server process.
//
// The user queue it consumed is remembered, so sign-out stops that queue
// even when the user record is already gone, and a sign-in of another user
// stops the previous user's queue first: no user gets another's messages.
#include "core/controller.h"
#include "utils/amqp/rabbit_mq_client.h"

#include <QJsonValue>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class RabbitMQHandlerService : public Service {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>(QJsonValue message)>;
    using UserIdSource = std::function<std::optional<QString>()>;

    static inline const QString kAddonResults = QStringLiteral("addonResults");
    static inline const QString kApplyChanges = QStringLiteral("applyChanges");

    // The application's broker client unless one is given.
    explicit RabbitMQHandlerService(RabbitMQClient* client = nullptr, QObject* parent = nullptr);
    ~RabbitMQHandlerService() override;

    RabbitMQClient& client() const { return *m_client; }
    // Where the signed-in user's id comes from (the session, installed by
    // the bootstrap: this layer does not know the session's repository).
    static void setUserIdSource(UserIdSource source);
    // The signed-in user's id, read anew each time; none when nobody is.
    std::optional<QString> userID() const;
    bool isUserQueueListening() const;
    std::optional<QString> subscribedUserQueueName() const;
    QStringList callbackNames() const { return m_callbackNames; }

    // Keeps this one callback under `name` and makes sure the user queue is
    // consumed (deferred while nobody is signed in).
    QCoro::Task<> setupListener(QString name, Callback callback);
    QCoro::Task<> setupListenerForApplyChanges(Callback callback);

    // Process queues; an empty (trimmed) id does nothing. Never fail.
    QCoro::Task<> subscribeProcessQueue(QString processId, RabbitMQClient::Handler handler);
    QCoro::Task<> unsubscribeProcessQueue(QString processId);

    // Stops consuming the user queue and forgets every callback; process
    // queues stay. Never fails. (QObject has its own `disconnect`.)
    QCoro::Task<> disconnectUserQueue();
    // Sign-out.
    QCoro::Task<> disconnectAll();

    bool isMessageStreamClosed() const { return m_streamClosed; }

signals:
    // The message broadcast: every user-queue message, in arrival order
    // (`messageStream`); silent once the service is closed.
    void messageReceived(const QJsonValue& message);

protected:
    void onClose() override;

private:
    QCoro::Task<> ensureUserQueueListener();
    QCoro::Task<> dispatch(QString queueName, QJsonValue message);

    RabbitMQClient* m_client;
    QStringList m_callbackNames; // insertion order
    QHash<QString, QList<Callback>> m_callbacks;
    bool m_streamClosed = false;
    bool m_userQueueListening = false;
    std::optional<QString> m_consumedUserQueue;
};

} // namespace zarvi
