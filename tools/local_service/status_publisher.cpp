#include "tools/local_service/status_publisher.h"

#include <QJsonDocument>
#include <QUrl>
#include <amqp.h>
#include <amqp_framing.h>
#include <amqp_tcp_socket.h>
#include <vector>

namespace zarvi::local_service {

namespace {

amqp_bytes_t bytesOf(const QByteArray& data)
{
    return amqp_bytes_t{size_t(data.size()), const_cast<char*>(data.constData())};
}

bool isTerminal(const QString& status)
{
    const QString lower = status.toLower();
    return lower == QLatin1String("success") || lower == QLatin1String("failed") || lower == QLatin1String("cancelled");
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

StatusPublisher::~StatusPublisher()
{
    disconnectBroker();
}

void StatusPublisher::setBroker(const QString& url)
{
    disconnectBroker();
    m_host.clear();
    if (url.isEmpty())
        return;
    const QUrl parsed(url);
    m_host = parsed.host();
    m_port = parsed.port(5672);
    m_user = parsed.userName().isEmpty() ? QStringLiteral("guest") : parsed.userName();
    m_password = parsed.password().isEmpty() ? QStringLiteral("guest") : parsed.password();
}

void StatusPublisher::clearSwitches()
{
    m_drop = 0;
    m_duplicate = false;
    m_held = false;
    m_runningAfterTerminal = false;
    m_heldMessages.clear();
}

void StatusPublisher::disconnectBroker()
{
    if (!m_state)
        return;
    if (m_channelOpen)
        amqp_channel_close(m_state, amqp_channel_t(m_channel), AMQP_REPLY_SUCCESS);
    amqp_connection_close(m_state, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(m_state);
    m_state = nullptr;
    m_channelOpen = false;
    m_declared.clear();
}

bool StatusPublisher::ensureConnected()
{
    if (!isConfigured())
        return false;
    if (m_state && m_channelOpen)
        return true;
    if (m_state)
        return reopenChannel();
    amqp_connection_state_t state = amqp_new_connection();
    amqp_socket_t* socket = amqp_tcp_socket_new(state);
    timeval timeout{5, 0};
    const QByteArray host = m_host.toUtf8();
    if (!socket || amqp_socket_open_noblock(socket, host.constData(), m_port, &timeout) != AMQP_STATUS_OK) {
        amqp_destroy_connection(state);
        return false;
    }
    amqp_set_rpc_timeout(state, &timeout);
    const amqp_rpc_reply_t login = amqp_login(state, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN,
                                              m_user.toUtf8().constData(), m_password.toUtf8().constData());
    if (login.reply_type != AMQP_RESPONSE_NORMAL) {
        amqp_destroy_connection(state);
        return false;
    }
    m_state = state;
    m_channel = 0;
    return reopenChannel();
}

bool StatusPublisher::reopenChannel()
{
    m_channelOpen = false;
    ++m_channel;
    amqp_channel_open(m_state, amqp_channel_t(m_channel));
    if (amqp_get_rpc_reply(m_state).reply_type != AMQP_RESPONSE_NORMAL) {
        disconnectBroker();
        return false;
    }
    m_channelOpen = true;
    return true;
}

bool StatusPublisher::declare(const QString& queue)
{
    if (m_declared.contains(queue))
        return true;
    // durable, "x-max-priority" = 10 as an unsigned octet
    amqp_table_entry_t priority{};
    priority.key = amqp_cstring_bytes("x-max-priority");
    priority.value.kind = AMQP_FIELD_KIND_U8;
    priority.value.value.u8 = 10;
    const amqp_table_t arguments{1, &priority};
    const QByteArray name = queue.toUtf8();
    amqp_queue_declare(m_state, amqp_channel_t(m_channel), bytesOf(name), 0, 1, 0, 0, arguments);
    const amqp_rpc_reply_t reply = amqp_get_rpc_reply(m_state);
    if (reply.reply_type == AMQP_RESPONSE_NORMAL) {
        m_declared.append(queue);
        return true;
    }
    if (reply.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION && reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
        // Declared before with other arguments: it exists, publish to it as it is.
        amqp_channel_close_ok_t ok{};
        amqp_send_method(m_state, amqp_channel_t(m_channel), AMQP_CHANNEL_CLOSE_OK_METHOD, &ok);
        if (!reopenChannel())
            return false;
        m_declared.append(queue);
        return true;
    }
    disconnectBroker();
    return false;
}

bool StatusPublisher::send(const QString& queue, const QByteArray& body)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ensureConnected())
            return false;
        if (!declare(queue))
            continue;
        amqp_basic_properties_t properties{};
        properties._flags = AMQP_BASIC_DELIVERY_MODE_FLAG | AMQP_BASIC_CONTENT_TYPE_FLAG;
        properties.delivery_mode = 2; // persistent
        properties.content_type = amqp_cstring_bytes("application/json");
        const QByteArray name = queue.toUtf8();
        const int status = amqp_basic_publish(m_state, amqp_channel_t(m_channel), amqp_empty_bytes, bytesOf(name), 0, 0,
                                              &properties, bytesOf(body));
        if (status == AMQP_STATUS_OK) {
            m_sent.append(Sent{queue, body});
            return true;
        }
        disconnectBroker(); // a broker that went away: one more try on a new connection
    }
    return false;
}

bool StatusPublisher::deliver(const QStringList& queues, const QByteArray& body)
{
    if (queues.isEmpty())
        return false;
    if (m_drop > 0) {
        --m_drop;
        return true; // lost on the way, as far as the consumer can tell
    }
    bool ok = true;
    for (const QString& queue : queues) {
        if (m_held) {
            m_heldMessages.append(Sent{queue, body});
            continue;
        }
        ok = send(queue, body) && ok;
        if (m_duplicate)
            ok = send(queue, body) && ok;
    }
    return ok;
}

bool StatusPublisher::releaseHeld()
{
    const QList<Sent> held = std::move(m_heldMessages);
    m_heldMessages.clear();
    bool ok = true;
    for (const Sent& message : held)
        ok = send(message.queue, message.body) && ok;
    return ok;
}

QStringList StatusPublisher::queuesFor(const QString& own, Target target) const
{
    QStringList queues;
    if (target != Target::User && !own.isEmpty())
        queues.append(own);
    if (target != Target::Process && !m_userId.isEmpty())
        queues.append(m_userId);
    return queues;
}

QJsonObject StatusPublisher::jobStatusJson(const JobStatus& status, Form form)
{
    const bool aliases = form == Form::Aliases;
    QJsonObject body;
    body.insert(aliases ? QStringLiteral("processId") : QStringLiteral("process_id"), status.processId);
    body.insert(QStringLiteral("status"), status.status);
    if (status.progress)
        body.insert(aliases ? QStringLiteral("percentage") : QStringLiteral("progress"), *status.progress);
    if (!status.serviceName.isEmpty())
        body.insert(aliases ? QStringLiteral("serviceName") : QStringLiteral("service_name"), status.serviceName);
    if (status.estimatedTime)
        body.insert(aliases ? QStringLiteral("estimatedTime") : QStringLiteral("estimated_time"),
                    *status.estimatedTime);
    if (status.photoItems) {
        body.insert(QStringLiteral("photo"), *status.photoItems);
    } else if (!status.photoUrls.isEmpty()) {
        QJsonArray photos;
        for (const QString& url : status.photoUrls)
            photos.append(QJsonObject{{QStringLiteral("image_url"), url}, {QStringLiteral("scale"), 1}});
        body.insert(QStringLiteral("photo"), photos);
    }
    if (status.error)
        body.insert(QStringLiteral("error"), *status.error);
    const bool success = status.success.value_or(status.status.toLower() == QLatin1String("success"));
    if (form == Form::InData)
        return QJsonObject{{QStringLiteral("success"), success}, {QStringLiteral("data"), body}};
    body.insert(QStringLiteral("success"), success);
    return body;
}

QJsonObject StatusPublisher::faceDetectJson(const FaceDetectStatus& status, Form form)
{
    QJsonObject body{{form == Form::Aliases ? QStringLiteral("jobId") : QStringLiteral("job_id"), status.jobId},
                     {QStringLiteral("status"), status.status},
                     {QStringLiteral("persons"), status.persons}};
    if (status.error)
        body.insert(QStringLiteral("error"), *status.error);
    const bool success = status.status.toLower() == QLatin1String("success");
    if (form == Form::InData)
        return QJsonObject{{QStringLiteral("success"), success}, {QStringLiteral("data"), body}};
    body.insert(QStringLiteral("success"), success);
    return body;
}

bool StatusPublisher::publishJobStatus(const JobStatus& status, Target target, Form form)
{
    const QStringList queues = queuesFor(status.processId, target);
    bool ok = deliver(queues, compact(jobStatusJson(status, form)));
    if (m_runningAfterTerminal && isTerminal(status.status)) {
        JobStatus late = status;
        late.status = QStringLiteral("processing");
        late.progress = 50;
        late.photoUrls.clear();
        late.photoItems.reset();
        late.error.reset();
        late.success.reset();
        ok = deliver(queues, compact(jobStatusJson(late, form))) && ok;
    }
    return ok;
}

bool StatusPublisher::publishFaceDetect(const FaceDetectStatus& status, Target target, Form form)
{
    return deliver(queuesFor(status.jobId, target), compact(faceDetectJson(status, form)));
}

bool StatusPublisher::publishRaw(const QString& queue, const QByteArray& body)
{
    return deliver(QStringList{queue}, body);
}

bool StatusPublisher::predeclare(const QString& queue, const QVariantMap& arguments, bool durable)
{
    if (!ensureConnected())
        return false;
    std::vector<QByteArray> keys;
    std::vector<amqp_table_entry_t> entries;
    keys.reserve(size_t(arguments.size()));
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        keys.push_back(it.key().toUtf8());
        amqp_table_entry_t entry{};
        entry.key = bytesOf(keys.back());
        entry.value.kind = AMQP_FIELD_KIND_I32;
        entry.value.value.i32 = it.value().toInt();
        entries.push_back(entry);
    }
    const amqp_table_t table = entries.empty() ? amqp_empty_table : amqp_table_t{int(entries.size()), entries.data()};
    const QByteArray name = queue.toUtf8();
    amqp_queue_declare(m_state, amqp_channel_t(m_channel), bytesOf(name), 0, durable ? 1 : 0, 0, 0, table);
    if (amqp_get_rpc_reply(m_state).reply_type != AMQP_RESPONSE_NORMAL) {
        disconnectBroker();
        return false;
    }
    m_declared.append(queue);
    return true;
}

} // namespace zarvi::local_service
