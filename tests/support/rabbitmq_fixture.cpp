#include "tests/support/rabbitmq_fixture.h"

#include <QUrl>
#include <QUuid>
#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <memory>

namespace zarvi::test {

std::optional<BrokerAddress> suiteBroker()
{
    const QString url = qEnvironmentVariable("ZARVI_TEST_AMQP_URL");
    if (url.isEmpty())
        return std::nullopt;
    const QUrl parsed(url);
    BrokerAddress address;
    address.host = parsed.host();
    address.port = parsed.port(5672);
    address.user = parsed.userName().isEmpty() ? QStringLiteral("guest") : parsed.userName();
    address.password = parsed.password().isEmpty() ? QStringLiteral("guest") : parsed.password();
    address.url = url;
    return address;
}

namespace {

struct Connection {
    amqp_connection_state_t state = nullptr;
    bool open = false;
    ~Connection()
    {
        if (!state)
            return;
        if (open) {
            amqp_channel_close(state, 1, AMQP_REPLY_SUCCESS);
            amqp_connection_close(state, AMQP_REPLY_SUCCESS);
        }
        amqp_destroy_connection(state);
    }
};

std::unique_ptr<Connection> connect(const BrokerAddress& broker)
{
    auto connection = std::make_unique<Connection>();
    connection->state = amqp_new_connection();
    amqp_socket_t* socket = amqp_tcp_socket_new(connection->state);
    if (!socket || amqp_socket_open(socket, broker.host.toUtf8().constData(), broker.port) != AMQP_STATUS_OK)
        return nullptr;
    const amqp_rpc_reply_t login = amqp_login(connection->state, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN,
                                              broker.user.toUtf8().constData(), broker.password.toUtf8().constData());
    if (login.reply_type != AMQP_RESPONSE_NORMAL)
        return nullptr;
    amqp_channel_open(connection->state, 1);
    if (amqp_get_rpc_reply(connection->state).reply_type != AMQP_RESPONSE_NORMAL)
        return nullptr;
    connection->open = true;
    return connection;
}

amqp_bytes_t bytes(const QByteArray& data)
{
    return amqp_bytes_t{size_t(data.size()), const_cast<char*>(data.constData())};
}

} // namespace

void RabbitMqFixture::SetUp()
{
    auto broker = suiteBroker();
    if (!broker)
        GTEST_SKIP() << "no suite broker (ZARVI_TEST_AMQP_URL unset); run the suite through scripts/test";
    m_broker = *broker;
}

QString RabbitMqFixture::uniqueQueueName(const QString& prefix) const
{
    return prefix + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool RabbitMqFixture::declareQueue(const QString& queue)
{
    auto connection = connect(m_broker);
    if (!connection)
        return false;
    const QByteArray name = queue.toUtf8();
    amqp_queue_declare(connection->state, 1, bytes(name), 0, 1, 0, 0, amqp_empty_table);
    return amqp_get_rpc_reply(connection->state).reply_type == AMQP_RESPONSE_NORMAL;
}

bool RabbitMqFixture::publish(const QString& queue, const QByteArray& body)
{
    auto connection = connect(m_broker);
    if (!connection)
        return false;
    const QByteArray name = queue.toUtf8();
    return amqp_basic_publish(connection->state, 1, amqp_empty_bytes, bytes(name), 0, 0, nullptr, bytes(body)) ==
           AMQP_STATUS_OK;
}

std::optional<QByteArray> RabbitMqFixture::getOne(const QString& queue)
{
    auto connection = connect(m_broker);
    if (!connection)
        return std::nullopt;
    const QByteArray name = queue.toUtf8();
    const amqp_rpc_reply_t reply = amqp_basic_get(connection->state, 1, bytes(name), 1);
    if (reply.reply_type != AMQP_RESPONSE_NORMAL || reply.reply.id != AMQP_BASIC_GET_OK_METHOD)
        return std::nullopt;
    amqp_message_t message;
    if (amqp_read_message(connection->state, 1, &message, 0).reply_type != AMQP_RESPONSE_NORMAL)
        return std::nullopt;
    QByteArray body(static_cast<const char*>(message.body.bytes), qsizetype(message.body.len));
    amqp_destroy_message(&message);
    return body;
}

} // namespace zarvi::test
