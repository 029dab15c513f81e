#include "tests/support/rabbitmq_fixture.h"

#include <QUrl>
#include <QUuid>
#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <memory>
#include <vector>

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

namespace broker_ops {

bool declare(const BrokerAddress& broker, const QString& queue, bool durable, const QList<QueueArgument>& arguments)
{
    auto connection = connect(broker);
    if (!connection)
        return false;
    std::vector<amqp_table_entry_t> entries;
    std::vector<QByteArray> texts;
    texts.reserve(size_t(arguments.size()));
    for (const QueueArgument& argument : arguments) {
        amqp_table_entry_t entry{};
        entry.key = bytes(argument.name);
        switch (argument.kind) {
        case 'B':
            entry.value.kind = AMQP_FIELD_KIND_U8;
            entry.value.value.u8 = uint8_t(argument.value.toUInt());
            break;
        case 'I':
            entry.value.kind = AMQP_FIELD_KIND_I32;
            entry.value.value.i32 = argument.value.toInt();
            break;
        default:
            texts.push_back(argument.value.toString().toUtf8());
            entry.value.kind = AMQP_FIELD_KIND_UTF8;
            entry.value.value.bytes = bytes(texts.back());
            break;
        }
        entries.push_back(entry);
    }
    const amqp_table_t table = entries.empty() ? amqp_empty_table : amqp_table_t{int(entries.size()), entries.data()};
    const QByteArray name = queue.toUtf8();
    amqp_queue_declare(connection->state, 1, bytes(name), 0, durable ? 1 : 0, 0, 0, table);
    const bool ok = amqp_get_rpc_reply(connection->state).reply_type == AMQP_RESPONSE_NORMAL;
    connection->open = ok; // a refused declare closed the channel
    return ok;
}

std::optional<QueueInfo> inspect(const BrokerAddress& broker, const QString& queue)
{
    auto connection = connect(broker);
    if (!connection)
        return std::nullopt;
    const QByteArray name = queue.toUtf8();
    amqp_queue_declare_ok_t* ok = amqp_queue_declare(connection->state, 1, bytes(name), 1, 0, 0, 0, amqp_empty_table);
    if (amqp_get_rpc_reply(connection->state).reply_type != AMQP_RESPONSE_NORMAL || !ok) {
        connection->open = false;
        return std::nullopt;
    }
    return QueueInfo{ok->message_count, ok->consumer_count};
}

bool publish(const BrokerAddress& broker, const QString& queue, const QByteArray& body, bool persistent)
{
    auto connection = connect(broker);
    if (!connection)
        return false;
    const QByteArray name = queue.toUtf8();
    amqp_basic_properties_t properties{};
    properties._flags = AMQP_BASIC_DELIVERY_MODE_FLAG;
    properties.delivery_mode = persistent ? 2 : 1;
    return amqp_basic_publish(connection->state, 1, amqp_empty_bytes, bytes(name), 0, 0, &properties, bytes(body)) ==
           AMQP_STATUS_OK;
}

bool remove(const BrokerAddress& broker, const QString& queue)
{
    auto connection = connect(broker);
    if (!connection)
        return false;
    const QByteArray name = queue.toUtf8();
    amqp_queue_delete(connection->state, 1, bytes(name), 0, 0);
    return amqp_get_rpc_reply(connection->state).reply_type == AMQP_RESPONSE_NORMAL;
}

std::optional<QByteArray> getOne(const BrokerAddress& broker, const QString& queue)
{
    auto connection = connect(broker);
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

} // namespace broker_ops

void RabbitMqFixture::SetUp()
{
    auto broker = suiteBroker();
    if (!broker)
        GTEST_FAIL() << "no suite broker (ZARVI_TEST_AMQP_URL unset): run the suite through scripts/test, which starts one";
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
