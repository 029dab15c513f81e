/*
 * Runs one AMQP connection on a thread of its own, using librabbitmq. post() queues a job and
 * signals a descriptor; run() executes the queued jobs and, when there are none, lets pump() wait
 * for a signal or for broker data, which readEvents() turns into event callbacks. connect(), the
 * channel and queue calls, ack() and reject() use m_state without a lock, so they belong in posted
 * jobs. post(), abortIo() and the destructor are for other threads, and the mutex guards the job
 * queue, the stop flag and the socket number they share with the worker.
 */
#include "utils/amqp/broker_worker.h"

#include <amqp.h>
#include <amqp_framing.h>
#include <amqp_tcp_socket.h>
#include <QtGlobal>
#include <cstring>
#include <vector>
#if defined(Q_OS_WIN)
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace zarvi {

namespace {

QString libraryError(int status)
{
    return QString::fromUtf8(amqp_error_string2(status));
}

QString bytesText(amqp_bytes_t bytes)
{
    return QString::fromUtf8(static_cast<const char*>(bytes.bytes), qsizetype(bytes.len));
}

// The result points into the array's own buffer and copies nothing, so the QByteArray must outlive
// the library call that reads it.
amqp_bytes_t bytesOf(const QByteArray& data)
{
    return amqp_bytes_t{size_t(data.size()), const_cast<char*>(data.constData())};
}

// The field table of a declare. Integers of "x-max-priority" are the
// unsigned octet ('B') the broker expects for a priority; other integers
// are signed 32 or 64 bit, truth values 't', texts long strings.
struct FieldTable {
    std::vector<QByteArray> storage;
    std::vector<amqp_table_entry_t> entries;

    explicit FieldTable(const QVariantMap& arguments)
    {
        // Each argument adds at most two strings, its key and perhaps a text value, so three
        // arguments reserve six places. The entries point into these buffers, and with enough room
        // reserved no push_back has to move them.
        storage.reserve(size_t(arguments.size()) * 2);
        entries.reserve(size_t(arguments.size()));
        for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
            amqp_table_entry_t entry{};
            storage.push_back(it.key().toUtf8());
            entry.key = bytesOf(storage.back());
            const QVariant& value = it.value();
            const int type = value.typeId();
            if (type == QMetaType::Bool) {
                entry.value.kind = AMQP_FIELD_KIND_BOOLEAN;
                entry.value.value.boolean = value.toBool();
            } else if (type == QMetaType::UChar ||
                       (it.key() == QLatin1String("x-max-priority") && value.canConvert<int>() && value.toInt() >= 0 &&
                        value.toInt() <= 255 && type != QMetaType::QString)) {
                // An "x-max-priority" of 10 lands here whether it came as an int, a long long or a
                // double. An int 300 fails the range test and goes out as 32 bit, and the text
                // "10" stays a text.
                entry.value.kind = AMQP_FIELD_KIND_U8;
                entry.value.value.u8 = uint8_t(value.toUInt());
            } else if (type == QMetaType::Int || type == QMetaType::Short) {
                entry.value.kind = AMQP_FIELD_KIND_I32;
                entry.value.value.i32 = value.toInt();
            } else if (type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong) {
                entry.value.kind = AMQP_FIELD_KIND_I64;
                entry.value.value.i64 = value.toLongLong();
            } else if (type == QMetaType::Double) {
                entry.value.kind = AMQP_FIELD_KIND_F64;
                entry.value.value.f64 = value.toDouble();
            } else {
                storage.push_back(value.toString().toUtf8());
                entry.value.kind = AMQP_FIELD_KIND_UTF8;
                entry.value.value.bytes = bytesOf(storage.back());
            }
            entries.push_back(entry);
        }
    }

    // The returned struct points into `entries`, so this object has to live until the declare call
    // has returned; declareQueue() holds it in a local variable.
    amqp_table_t table()
    {
        if (entries.empty())
            return amqp_empty_table;
        return amqp_table_t{int(entries.size()), entries.data()};
    }
};

// The worker's wake-up: a descriptor that poll() sees readable once
// signalled, next to the broker's socket. waitReadable() tells which of the
// two (the socket -1: none) became readable.
struct Readable {
    bool wake = false;
    bool socket = false;
};

#if defined(Q_OS_WIN)
// A UDP socket on the loopback connected to itself: what it sends it
// receives, and WSAPoll waits for sockets only.
int openWake()
{
    WSADATA data;
    // Winsock counts these calls, so the failure path below and closeWake() each balance this one
    // with a WSACleanup.
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return -1;
    const SOCKET wake = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    u_long nonBlocking = 1;
    // Binding to port 0 lets the system pick a free port. getsockname() then writes that port into
    // `address`, which is how connect() can aim the socket at itself, so the order of these calls
    // matters.
    if (wake == INVALID_SOCKET || ::bind(wake, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(wake, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::connect(wake, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::ioctlsocket(wake, FIONBIO, &nonBlocking) != 0) {
        if (wake != INVALID_SOCKET)
            ::closesocket(wake);
        ::WSACleanup();
        return -1;
    }
    return int(wake);
}
void signalWake(int wake)
{
    const char one = 1;
    ::send(SOCKET(wake), &one, 1, 0);
}
void drainWake(int wake)
{
    char bytes[64];
    // Each signal is a datagram of its own, so the loop reads until the non-blocking socket has
    // none left.
    while (::recv(SOCKET(wake), bytes, sizeof bytes, 0) > 0) {
    }
}
void closeWake(int wake)
{
    ::closesocket(SOCKET(wake));
    ::WSACleanup();
}
void shutdownSocket(int socket)
{
    ::shutdown(SOCKET(socket), SD_BOTH);
}
Readable waitReadable(int wake, int socket)
{
    WSAPOLLFD fds[2] = {{SOCKET(wake), POLLRDNORM, 0}, {SOCKET(socket), POLLRDNORM, 0}};
    if (::WSAPoll(fds, socket >= 0 ? 2 : 1, -1) <= 0)
        return {};
    return {fds[0].revents != 0, socket >= 0 && fds[1].revents != 0};
}
#else
int openWake()
{
    // The descriptor holds a counter: several signals before a read add up, and the single read in
    // drainWake() sets it back to zero. Being non-blocking, that read returns at once when nothing
    // was signalled.
    return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}
void signalWake(int wake)
{
    const uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
}
void drainWake(int wake)
{
    uint64_t count = 0;
    (void)!::read(wake, &count, sizeof count);
}
void closeWake(int wake)
{
    ::close(wake);
}
void shutdownSocket(int socket)
{
    ::shutdown(socket, SHUT_RDWR);
}
Readable waitReadable(int wake, int socket)
{
    // The time-out of -1 waits without limit, so it takes a signal or the broker's socket to end
    // the wait. A count of 1 leaves the second slot out when there is no socket. An interrupted
    // wait reports nothing, and run() comes round again.
    pollfd fds[2] = {{wake, POLLIN, 0}, {socket, POLLIN, 0}};
    if (::poll(fds, socket >= 0 ? 2 : 1, -1) <= 0)
        return {};
    // Any event counts, including a hang-up or an error, so a socket shut down by abortIo() ends
    // the wait too. The library's next read then finds out what happened.
    return {fds[0].revents != 0, socket >= 0 && fds[1].revents != 0};
}
#endif

} // namespace

BrokerWorker::BrokerWorker(Events events, int ioTimeoutMs) : m_events(std::move(events)), m_ioTimeoutMs(ioTimeoutMs)
{
    // The descriptor must exist before the thread starts, because pump() waits on it as soon as
    // the queue is empty.
    m_wakeFd = openWake();
    m_thread = std::thread([this] { run(); });
}

// The order matters: the stop flag makes run() leave its loop and post() refuse jobs, abortIo()
// cuts a blocking call, and the signal ends a wait in pump(). The descriptor is closed after the
// join, since the thread uses it until then. Queued jobs are dropped, but a batch run() has
// already taken is still worked through. This must happen on another thread, as a thread cannot
// join itself.
BrokerWorker::~BrokerWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    abortIo();
    signalWake(m_wakeFd);
    if (m_thread.joinable())
        m_thread.join();
    if (m_wakeFd >= 0)
        closeWake(m_wakeFd);
}

// A signal sent while the worker is busy is not lost: the descriptor stays readable until pump()
// drains it. Once the destructor has set the stop flag, a job is dropped without notice.
void BrokerWorker::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return;
        m_jobs.push_back(std::move(job));
    }
    signalWake(m_wakeFd);
}

// Shuts the socket down without closing it, so the library still owns the descriptor and the
// worker notices through a failing read or write. The lock matters: teardown() resets m_socketFd
// under it before the connection is destroyed and the system can give the number to something
// else.
void BrokerWorker::abortIo()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_aborted = true;
    if (m_socketFd >= 0)
        shutdownSocket(m_socketFd);
}

void BrokerWorker::run()
{
    for (;;) {
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                break;
            // Taking the whole queue at once lets the jobs run without the lock, so a job may call
            // post() itself; what it adds runs in the next round.
            jobs.swap(m_jobs);
        }
        for (auto& job : jobs)
            job();
        if (!jobs.empty())
            continue; // look for more jobs before waiting
        pump();
    }
    // The connection is closed on the thread that used it, and without a connectionLost event,
    // since the end was asked for.
    teardown(QString(), false);
}

void BrokerWorker::pump()
{
    // Buffered bytes that make no whole frame yet wait for the socket, so a
    // frame arriving in pieces never spins this loop.
    if (m_state && (amqp_frames_enqueued(m_state) || (amqp_data_in_buffer(m_state) && !m_partialFrame))) {
        // Data the library has already taken from the socket no longer makes poll() report it
        // readable. Waiting now could leave a complete delivery lying until the broker sends
        // something else.
        readEvents();
        return;
    }
    const Readable readable = waitReadable(m_wakeFd, m_state ? amqp_get_sockfd(m_state) : -1);
    // Drained before run() looks at the queue again. A job posted after the drain signals anew, so
    // the next wait ends at once.
    if (readable.wake)
        drainWake(m_wakeFd);
    if (m_state && readable.socket) {
        // New bytes may complete the unfinished frame, so the buffer is worth reading again.
        m_partialFrame = false;
        readEvents();
    }
}

void BrokerWorker::readEvents()
{
    // Everything already buffered, then back to the job queue.
    for (int round = 0; round < 64 && m_state; ++round) {
        // One call makes at most 64 rounds, so a steady stream of messages cannot keep queued jobs
        // waiting; run() looks at the queue and comes back for the rest. The loop tests m_state
        // each time because handleFrameOutsideDelivery() may have torn the connection down.
        amqp_maybe_release_buffers(m_state);
        amqp_envelope_t envelope;
        timeval zero{0, 0};
        // The zero time-out makes the call give AMQP_STATUS_TIMEOUT when no frame is ready; a null
        // pointer would wait without limit and hold up the jobs.
        const amqp_rpc_reply_t reply = amqp_consume_message(m_state, &envelope, &zero, 0);
        if (reply.reply_type == AMQP_RESPONSE_NORMAL) {
            m_partialFrame = false;
            BrokerDelivery delivery;
            delivery.connection = m_connectionId;
            delivery.channel = int(envelope.channel);
            // The tag, routing key and body are copied out of the envelope, which has to happen
            // before amqp_destroy_envelope() frees its memory.
            delivery.consumerTag =
                QByteArray(static_cast<const char*>(envelope.consumer_tag.bytes), qsizetype(envelope.consumer_tag.len));
            delivery.deliveryTag = envelope.delivery_tag;
            delivery.redelivered = envelope.redelivered != 0;
            delivery.routingKey = bytesText(envelope.routing_key);
            delivery.body =
                QByteArray(static_cast<const char*>(envelope.message.body.bytes), qsizetype(envelope.message.body.len));
            amqp_destroy_envelope(&envelope);
            if (m_events.delivered)
                m_events.delivered(std::move(delivery));
            continue;
        }
        if (reply.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION) {
            if (reply.library_error == AMQP_STATUS_TIMEOUT) {
                m_partialFrame = amqp_data_in_buffer(m_state);
                return;
            }
            if (reply.library_error == AMQP_STATUS_UNEXPECTED_STATE) {
                // The library reports a frame that is not a delivery in this way and keeps it, so
                // it must be fetched separately before consuming can go on.
                handleFrameOutsideDelivery();
                continue;
            }
            teardown(libraryError(reply.library_error), true);
            return;
        }
        teardown(QStringLiteral("unexpected reply while consuming"), true);
        return;
    }
}

void BrokerWorker::handleFrameOutsideDelivery()
{
    amqp_frame_t frame;
    timeval zero{0, 0};
    const int status = amqp_simple_wait_frame_noblock(m_state, &frame, &zero);
    if (status == AMQP_STATUS_TIMEOUT)
        return;
    if (status != AMQP_STATUS_OK) {
        teardown(libraryError(status), true);
        return;
    }
    if (frame.frame_type != AMQP_FRAME_METHOD)
        return; // a stray header or body
    const int channel = int(frame.channel);
    switch (frame.payload.method.id) {
    case AMQP_CHANNEL_CLOSE_METHOD: {
        const auto* close = static_cast<amqp_channel_close_t*>(frame.payload.method.decoded);
        amqp_channel_close_ok_t ok{};
        // The protocol wants a channel close confirmed before the number may be used again. The
        // channel leaves m_openChannels ahead of the event, so a handler that asks for it finds it
        // closed.
        amqp_send_method(m_state, amqp_channel_t(channel), AMQP_CHANNEL_CLOSE_OK_METHOD, &ok);
        m_openChannels.erase(channel);
        if (m_events.channelClosed)
            m_events.channelClosed(m_connectionId, channel, close->reply_code, bytesText(close->reply_text));
        break;
    }
    case AMQP_CONNECTION_CLOSE_METHOD: {
        const auto* close = static_cast<amqp_connection_close_t*>(frame.payload.method.decoded);
        amqp_connection_close_ok_t ok{};
        amqp_send_method(m_state, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
        // The reason is built as a QString before teardown() destroys the connection, which owns
        // the memory of the frame.
        teardown(QString::number(close->reply_code) + QLatin1Char(' ') + bytesText(close->reply_text), true);
        break;
    }
    case AMQP_BASIC_CANCEL_METHOD: {
        const auto* cancel = static_cast<amqp_basic_cancel_t*>(frame.payload.method.decoded);
        // Only the consumer has ended; the channel stays in m_openChannels and can take another
        // consume().
        const QByteArray tag(static_cast<const char*>(cancel->consumer_tag.bytes), qsizetype(cancel->consumer_tag.len));
        if (m_events.consumerCancelled)
            m_events.consumerCancelled(m_connectionId, channel, tag);
        break;
    }
    default:
        break; // acks of a publisher, returns: nothing this client asks for
    }
}

BrokerResult BrokerWorker::connect(const BrokerEndpoint& endpoint)
{
    // An earlier connection is closed first and without an event, so the worker holds at most one.
    teardown(QString(), false);
    m_aborted = false;
    BrokerResult result;
    amqp_connection_state_t state = amqp_new_connection();
    amqp_socket_t* socket = amqp_tcp_socket_new(state);
    if (!socket) {
        amqp_destroy_connection(state);
        result.error = QStringLiteral("cannot create a socket");
        return result;
    }
    // A timeval takes seconds and microseconds: 2500 ms becomes 2 and 500000. The same limit
    // applies to opening the socket, to the login and to each later RPC.
    timeval timeout{m_ioTimeoutMs / 1000, (m_ioTimeoutMs % 1000) * 1000};
    amqp_set_handshake_timeout(state, &timeout);
    amqp_set_rpc_timeout(state, &timeout);
    const QByteArray host = endpoint.host.toUtf8();
    const int opened = amqp_socket_open_noblock(socket, host.constData(), endpoint.port, &timeout);
    if (opened != AMQP_STATUS_OK) {
        amqp_destroy_connection(state);
        result.error = QStringLiteral("socket: ") + libraryError(opened);
        return result;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // From here abortIo() can reach the socket. An abort that came while it was being opened
        // had no descriptor to shut down, so that is made up for under the same lock.
        m_socketFd = amqp_socket_get_sockfd(socket);
        if (m_aborted)
            shutdownSocket(m_socketFd);
    }
    const QByteArray user = endpoint.user.toUtf8();
    const QByteArray password = endpoint.password.toUtf8();
    // channel_max 0: the broker's; frame_max: RabbitMQ's own proposal, the
    // smaller of both is taken; heartbeat 0: off.
    // The broker tells of consumers it ends itself (a deleted queue).
    amqp_table_entry_t capability{};
    capability.key = amqp_cstring_bytes("consumer_cancel_notify");
    capability.value.kind = AMQP_FIELD_KIND_BOOLEAN;
    capability.value.value.boolean = 1;
    amqp_table_entry_t properties[2]{};
    properties[0].key = amqp_cstring_bytes("capabilities");
    properties[0].value.kind = AMQP_FIELD_KIND_TABLE;
    properties[0].value.value.table = amqp_table_t{1, &capability};
    properties[1].key = amqp_cstring_bytes("product");
    properties[1].value.kind = AMQP_FIELD_KIND_UTF8;
    properties[1].value.value.bytes = amqp_cstring_bytes("Zarvi");
    const amqp_table_t clientProperties{2, properties};
    const amqp_rpc_reply_t login = amqp_login_with_properties(
        state, "/", 0, 131072, 0, &clientProperties, AMQP_SASL_METHOD_PLAIN, user.constData(), password.constData());
    if (login.reply_type != AMQP_RESPONSE_NORMAL || m_aborted) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_socketFd = -1;
        }
        amqp_destroy_connection(state);
        if (m_aborted)
            result.error = QStringLiteral("connect aborted");
        else if (login.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION)
            result.error = QStringLiteral("login: ") + libraryError(login.library_error);
        else if (login.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION && login.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
            const auto* close = static_cast<amqp_connection_close_t*>(login.reply.decoded);
            result.error = QStringLiteral("login refused: ") + QString::number(close->reply_code) + QLatin1Char(' ') +
                           bytesText(close->reply_text);
        } else {
            result.error = QStringLiteral("login failed");
        }
        return result;
    }
    m_state = state;
    m_partialFrame = false;
    m_connectionId = m_nextConnectionId++;
    m_nextChannel = 1;
    m_openChannels.clear();
    result.ok = true;
    result.connection = m_connectionId;
    return result;
}

void BrokerWorker::closeConnection()
{
    teardown(QString(), false);
}

// With `report` false the channels and the connection are closed with the broker; with it true the
// connection is taken as lost and nothing more is sent. Without a connection the call does
// nothing, so repeating it is harmless. The event comes last, when m_state is null and the channel
// set empty, so its handler finds the worker disconnected.
void BrokerWorker::teardown(const QString& why, bool report)
{
    if (!m_state)
        return;
    const quint64 connection = m_connectionId;
    if (!report) {
        // An orderly close; bounded by the RPC time-out (or cut by abortIo).
        for (int channel : m_openChannels)
            amqp_channel_close(m_state, amqp_channel_t(channel), AMQP_REPLY_SUCCESS);
        amqp_connection_close(m_state, AMQP_REPLY_SUCCESS);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_socketFd = -1;
    }
    amqp_destroy_connection(m_state);
    m_state = nullptr;
    m_openChannels.clear();
    if (report && m_events.connectionLost)
        m_events.connectionLost(connection, why);
}

// The id matters after a reconnect. Channel numbers start at 1 again, so without it a late ack for
// channel 1 of connection 1 would reach channel 1 of connection 2. Callers that pass
// m_connectionId itself ask only about the channel.
bool BrokerWorker::channelIsOpen(quint64 connection, int channel) const
{
    return m_state && connection == m_connectionId && m_openChannels.count(channel) > 0;
}

// Belongs directly after the RPC it judges, because amqp_get_rpc_reply() tells of the latest one.
// A failure may cost only the channel or the whole connection; in the second case teardown() has
// already run and sent its event, so m_state is null when the result comes back.
BrokerResult BrokerWorker::rpcOutcome(int channel, const char* what)
{
    BrokerResult result;
    result.connection = m_connectionId;
    result.channel = channel;
    const amqp_rpc_reply_t reply = amqp_get_rpc_reply(m_state);
    switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL:
        result.ok = true;
        return result;
    case AMQP_RESPONSE_SERVER_EXCEPTION:
        if (reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
            const auto* close = static_cast<amqp_channel_close_t*>(reply.reply.decoded);
            result.replyCode = close->reply_code;
            result.error = QString::number(close->reply_code) + QLatin1Char(' ') + bytesText(close->reply_text);
            result.channelClosed = true;
            amqp_channel_close_ok_t ok{};
            amqp_send_method(m_state, amqp_channel_t(channel), AMQP_CHANNEL_CLOSE_OK_METHOD, &ok);
            m_openChannels.erase(channel);
            if (m_events.channelClosed)
                m_events.channelClosed(m_connectionId, channel, result.replyCode, result.error);
            return result;
        }
        if (reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
            const auto* close = static_cast<amqp_connection_close_t*>(reply.reply.decoded);
            result.replyCode = close->reply_code;
            result.error = QString::number(close->reply_code) + QLatin1Char(' ') + bytesText(close->reply_text);
            result.connectionLost = true;
            amqp_connection_close_ok_t ok{};
            amqp_send_method(m_state, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
            teardown(result.error, true);
            return result;
        }
        result.error = QString::fromLatin1(what) + QStringLiteral(": unexpected broker method");
        return result;
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
        // A time-out or socket error leaves the connection unusable.
        result.error = QString::fromLatin1(what) + QStringLiteral(": ") + libraryError(reply.library_error);
        result.connectionLost = true;
        teardown(result.error, true);
        return result;
    default:
        result.error = QString::fromLatin1(what) + QStringLiteral(": no reply");
        result.connectionLost = true;
        teardown(result.error, true);
        return result;
    }
}

BrokerResult BrokerWorker::openChannel()
{
    BrokerResult result;
    if (!m_state) {
        result.error = QStringLiteral("not connected");
        result.connectionLost = true;
        return result;
    }
    // A negotiated maximum of 0 means no limit, so 65535 is used, the largest number that fits the
    // protocol's 16-bit channel field.
    const int maximum = std::max(1, amqp_get_channel_max(m_state) > 0 ? amqp_get_channel_max(m_state) : 65535);
    int channel = m_nextChannel;
    for (int tries = 0; tries < maximum && m_openChannels.count(channel); ++tries)
        channel = channel >= maximum ? 1 : channel + 1;
    // Numbers go round in a circle and skip those in use. With a maximum of 3, m_nextChannel at 3
    // and channels 3 and 1 open, the search goes 3, 1, 2 and the next one starts at 3.
    m_nextChannel = channel >= maximum ? 1 : channel + 1;
    amqp_channel_open(m_state, amqp_channel_t(channel));
    result = rpcOutcome(channel, "channel.open");
    if (result.ok)
        m_openChannels.insert(channel);
    return result;
}

BrokerResult BrokerWorker::closeChannel(int channel)
{
    BrokerResult result;
    // A channel that is already gone counts as closed, so closing it twice is no error.
    if (!channelIsOpen(m_connectionId, channel)) {
        result.ok = true;
        return result;
    }
    amqp_channel_close(m_state, amqp_channel_t(channel), AMQP_REPLY_SUCCESS);
    m_openChannels.erase(channel);
    return rpcOutcome(channel, "channel.close");
}

BrokerResult BrokerWorker::declareQueue(int channel, const QString& queue, const QVariantMap& arguments, bool passive)
{
    BrokerResult result;
    if (!channelIsOpen(m_connectionId, channel)) {
        result.error = QStringLiteral("channel is closed");
        result.channelClosed = true;
        return result;
    }
    const QByteArray name = queue.toUtf8();
    // A passive declare only asks about an existing queue, so it sends no arguments. Otherwise the
    // flags below make the queue durable, neither exclusive nor deleted when its last consumer
    // leaves.
    FieldTable table(passive ? QVariantMap() : arguments);
    amqp_queue_declare_ok_t* ok =
        amqp_queue_declare(m_state, amqp_channel_t(channel), bytesOf(name), passive ? 1 : 0, 1, 0, 0, table.table());
    result = rpcOutcome(channel, "queue.declare");
    // `ok` points to memory of the connection, which rpcOutcome() may have destroyed after a
    // failure, so result.ok is tested before it is read.
    if (result.ok && ok) {
        result.messageCount = ok->message_count;
        result.consumerCount = ok->consumer_count;
    }
    return result;
}

BrokerResult BrokerWorker::consume(int channel, const QString& queue)
{
    BrokerResult result;
    if (!channelIsOpen(m_connectionId, channel)) {
        result.error = QStringLiteral("channel is closed");
        result.channelClosed = true;
        return result;
    }
    const QByteArray name = queue.toUtf8();
    // amqp_empty_bytes leaves the consumer tag to the broker, and the result carries it back for a
    // later cancel(). The second 0 is no_ack: a delivery stays unacknowledged until ack() or
    // reject() answers it.
    amqp_basic_consume_ok_t* ok = amqp_basic_consume(m_state, amqp_channel_t(channel), bytesOf(name), amqp_empty_bytes,
                                                     0, 0, 0, amqp_empty_table);
    result = rpcOutcome(channel, "basic.consume");
    if (result.ok && ok)
        result.consumerTag =
            QByteArray(static_cast<const char*>(ok->consumer_tag.bytes), qsizetype(ok->consumer_tag.len));
    return result;
}

BrokerResult BrokerWorker::cancel(int channel, const QByteArray& consumerTag)
{
    BrokerResult result;
    if (!channelIsOpen(m_connectionId, channel)) {
        result.ok = true; // the consumer went with its channel
        return result;
    }
    amqp_basic_cancel(m_state, amqp_channel_t(channel), bytesOf(consumerTag));
    return rpcOutcome(channel, "basic.cancel");
}

BrokerResult BrokerWorker::ack(quint64 connection, int channel, quint64 deliveryTag)
{
    BrokerResult result;
    if (!channelIsOpen(connection, channel)) {
        result.error = QStringLiteral("channel of the delivery is gone");
        result.channelClosed = true;
        return result;
    }
    // The broker does not reply to an ack, so rpcOutcome() is not used and `ok` means only that
    // the frame was sent. The final 0 confirms this one delivery, not every earlier one as well.
    const int status = amqp_basic_ack(m_state, amqp_channel_t(channel), deliveryTag, 0);
    result.ok = status == AMQP_STATUS_OK;
    if (!result.ok)
        result.error = libraryError(status);
    return result;
}

BrokerResult BrokerWorker::reject(quint64 connection, int channel, quint64 deliveryTag, bool requeue)
{
    BrokerResult result;
    if (!channelIsOpen(connection, channel)) {
        result.error = QStringLiteral("channel of the delivery is gone");
        result.channelClosed = true;
        return result;
    }
    // With `requeue` the broker puts the message back in the queue; without it the message is
    // discarded, or dead-lettered if the queue is set up for that. As with an ack, no reply comes.
    const int status = amqp_basic_reject(m_state, amqp_channel_t(channel), deliveryTag, requeue ? 1 : 0);
    result.ok = status == AMQP_STATUS_OK;
    if (!result.ok)
        result.error = libraryError(status);
    return result;
}

} // namespace zarvi
