// Publish-to-handler latency of the broker client: a message published to a
// queue until its handler runs on the UI thread, against a bare rabbitmq-c
// consumer on its own thread reading the same kind of messages from the
// same broker in the same run, the two in turn in every round. The p50 and
// p99 ratios are what to watch.
//
// The broker comes from ZARVI_TEST_AMQP_URL (scripts/bench and scripts/test
// start one).
#include "bench/bench_pair.h"
#include "core/clock.h"
#include "utils/amqp/rabbit_mq_client.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <amqp.h>
#include <amqp_framing.h>
#include <amqp_tcp_socket.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// At 500 us apart, 2000 messages take at least one second to publish. kMessages is also the count
// a round must reach to be complete.
constexpr int kMessages = 2000;
constexpr int kSpacingUs = 500;

struct Broker {
    QByteArray host;
    int port = 5672;
    QByteArray user;
    QByteArray password;
};

// main fills both before the benchmarks run and nothing writes them afterwards, so the publisher
// thread reads g_broker without a lock.
Broker g_broker;
bool g_haveBroker = false;

// Publisher and consumers share this process, so stamps from the steady clock can be subtracted
// across threads, and a change of the wall clock cannot bend a latency.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Borrows the bytes without a copy: the QByteArray must outlive every use of the result.
amqp_bytes_t bytesOf(const QByteArray& data)
{
    return amqp_bytes_t{size_t(data.size()), const_cast<char*>(data.constData())};
}

// A logged-in connection with channel 1 open, or null. Publisher, consumer and clean-up each open
// their own, because a rabbitmq-c connection must not be used from two threads at once.
amqp_connection_state_t open()
{
    amqp_connection_state_t state = amqp_new_connection();
    amqp_socket_t* socket = amqp_tcp_socket_new(state);
    if (amqp_socket_open(socket, g_broker.host.constData(), g_broker.port) != AMQP_STATUS_OK)
        return nullptr;
    // The numbers are no limit on channels, frames of at most 131072 bytes and no heartbeat, so a
    // connection may sit idle without being serviced.
    if (amqp_login(state, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, g_broker.user.constData(),
                   g_broker.password.constData())
            .reply_type != AMQP_RESPONSE_NORMAL)
        return nullptr;
    amqp_channel_open(state, 1);
    return state;
}

void close(amqp_connection_state_t state)
{
    amqp_channel_close(state, 1, AMQP_REPLY_SUCCESS);
    amqp_connection_close(state, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(state);
}

// A broker refuses to declare an existing queue again with other arguments. The publisher declares
// a queue its consumer has already set up, so the flags and the priority limit here must agree
// with that first declaration.
void declare(amqp_connection_state_t state, const QByteArray& queue)
{
    amqp_table_entry_t priority{};
    priority.key = amqp_cstring_bytes("x-max-priority");
    priority.value.kind = AMQP_FIELD_KIND_U8;
    priority.value.value.u8 = 10;
    // The flags are passive 0, durable 1, exclusive 0, auto-delete 0: the queue outlives its
    // connections, which is why each round ends with removeQueue.
    amqp_queue_declare(state, 1, bytesOf(queue), 0, 1, 0, 0, amqp_table_t{1, &priority});
}

// Stamped status messages, one every kSpacingUs, from a thread of their own.
std::thread publishStamped(const QByteArray& queue)
{
    // The queue name is captured by value, so the thread owns its copy. The caller must join the
    // thread. If the connection fails, nothing is published and the consumer's time limit ends the
    // round.
    return std::thread([queue] {
        amqp_connection_state_t state = open();
        if (!state)
            return;
        declare(state, queue);
        amqp_basic_properties_t properties{};
        // Mode 2 makes the messages persistent; without its flag the library would not send the
        // field.
        properties._flags = AMQP_BASIC_DELIVERY_MODE_FLAG;
        properties.delivery_mode = 2;
        for (int i = 0; i < kMessages; ++i) {
            // The stamp is taken anew just before each publish, and "t" comes last so that stampOf
            // can read up to the closing brace.
            const QByteArray body =
                R"({"status":"processing","process_id":"bench","t":)" + QByteArray::number(nowNs()) + "}";
            amqp_basic_publish(state, 1, amqp_empty_bytes, bytesOf(queue), 0, 0, &properties, bytesOf(body));
            std::this_thread::sleep_for(std::chrono::microseconds(kSpacingUs));
        }
        close(state);
    });
}

// Deletes the queue even if messages are left in it, as after a round cut short. Without a
// connection it does nothing.
void removeQueue(const QByteArray& queue)
{
    if (amqp_connection_state_t state = open()) {
        amqp_queue_delete(state, 1, bytesOf(queue), 0, 0);
        close(state);
    }
}

// Reads the stamp without parsing JSON. The key with its quotes and colon is 4 characters: in
// "t":123} the brace is at offset 7, so 7 - 4 = 3 digits are taken. A body without the key gives
// 0.
qint64 stampOf(const QByteArray& body)
{
    const int at = body.indexOf("\"t\":");
    return at < 0 ? 0 : body.mid(at + 4, body.indexOf('}', at) - at - 4).toLongLong();
}

// Picks one of the sorted values without interpolating: of 2000, p50 is index 1000 and p99 index
// 1980. The min keeps p = 1 inside the vector, and an empty input gives 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// One round's latencies, in seconds.
struct Round {
    double p50 = 0;
    double p99 = 0;
    bool complete = false;
};

// Turns microseconds into the seconds that runPair expects.
Round roundOf(const std::vector<double>& us)
{
    return Round{percentile(us, 0.50) / 1e6, percentile(us, 0.99) / 1e6, int(us.size()) >= kMessages};
}

// The consumer subscribes before the publisher starts, so no message ages in the queue waiting for
// a subscription. A failed connection returns an incomplete round.
Round bareConsumerRound()
{
    const QByteArray queue = "bench-bare-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    amqp_connection_state_t consumer = open();
    if (!consumer)
        return {};
    declare(consumer, queue);
    amqp_basic_consume(consumer, 1, bytesOf(queue), amqp_empty_bytes, 0, 0, 0, amqp_empty_table);
    std::vector<double> us;
    us.reserve(kMessages);
    std::thread publisher = publishStamped(queue);
    while (int(us.size()) < kMessages) {
        amqp_envelope_t envelope;
        amqp_maybe_release_buffers(consumer);
        // Ten seconds without a message end the round short, which leaves it incomplete instead of
        // hanging.
        timeval limit{10, 0};
        if (amqp_consume_message(consumer, &envelope, &limit, 0).reply_type != AMQP_RESPONSE_NORMAL)
            break;
        const QByteArray body(static_cast<const char*>(envelope.message.body.bytes),
                              qsizetype(envelope.message.body.len));
        // Parsing the body counts towards the latency, since the clock is read only afterwards.
        // The text search steps in when the parsed stamp is 0.
        const qint64 stamp = QJsonDocument::fromJson(body).object().value(QStringLiteral("t")).toInteger();
        us.push_back(double(nowNs() - (stamp ? stamp : stampOf(body))) / 1000.0);
        // Acknowledged after the clock was read, so this call is not in the message's own latency.
        amqp_basic_ack(consumer, 1, envelope.delivery_tag, 0);
        amqp_destroy_envelope(&envelope);
    }
    publisher.join();
    close(consumer);
    removeQueue(queue);
    return roundOf(us);
}

// Runs the event loop three times on the calling thread: until subscribed, until the messages are
// in, until closed. The coroutines refer to locals here, so each wait must finish before the
// function returns.
Round clientRound()
{
    const QByteArray queue = "bench-client-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    zarvi::RabbitMQClient client([] {
        return zarvi::BrokerEndpoint{QString::fromUtf8(g_broker.host), g_broker.port, QString::fromUtf8(g_broker.user),
                                     QString::fromUtf8(g_broker.password)};
    });
    std::vector<double> us;
    us.reserve(kMessages);
    // Appends to us without a lock while the tick below reads its size, so it relies on running on
    // this same thread.
    auto handler = [&us](QJsonValue message) -> QCoro::Task<> {
        const qint64 stamp = message.toObject().value(QStringLiteral("t")).toInteger();
        us.push_back(double(nowNs() - stamp) / 1000.0);
        co_return;
    };
    bool listening = false;
    // Kept in a named variable because a coroutine lambda's captures live in the lambda object,
    // which must outlast the suspended coroutine.
    auto listen = [&]() -> QCoro::Task<> {
        auto subscribing = client.listenToQueue(handler, QString::fromUtf8(queue));
        co_await subscribing;
        listening = true;
    };
    auto running = listen();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (listening)
            loop.quit();
    });
    // Polling each millisecond only decides when the loop notices it is done; latencies are taken
    // in the handler.
    tick.start(1);
    loop.exec();
    std::thread publisher = publishStamped(queue);
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(60000);
    // listening stays true, so the old slot would end the next loop at its first tick.
    QObject::disconnect(&tick, nullptr, &loop, nullptr);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (int(us.size()) >= kMessages || !limit.isActive())
            loop.quit();
    });
    loop.exec();
    publisher.join();
    bool closed = false;
    auto closing = [&]() -> QCoro::Task<> {
        auto stopping = client.close();
        co_await stopping;
        closed = true;
    };
    auto closer = closing();
    QObject::disconnect(&tick, nullptr, &loop, nullptr);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (closed)
            loop.quit();
    });
    loop.exec();
    removeQueue(queue);
    return roundOf(us);
}

// Each round runs both consumers over as many messages, in alternating
// order; the pair's seconds are the p50 latencies, and the p99 latencies of
// the same rounds make the second pair.
void BM_ClientToUiHandler(benchmark::State& state)
{
    if (!g_haveBroker) {
        state.SkipWithError("no broker: set ZARVI_TEST_AMQP_URL");
        return;
    }
    // runPair carries one number per side, so the p99 values are gathered on the side, one per
    // round.
    std::vector<double> bareP99;
    std::vector<double> clientP99;
    bool complete = true;
    const auto p50 = zarvi::bench::runPair(
        state,
        [&] {
            const Round round = bareConsumerRound();
            complete = complete && round.complete;
            bareP99.push_back(round.p99);
            return round.p50;
        },
        [&] {
            const Round round = clientRound();
            complete = complete && round.complete;
            clientP99.push_back(round.p99);
            return round.p50;
        });
    // Percentiles of a short round would not be comparable, so no result line is printed at all.
    if (!complete) {
        state.SkipWithError("a consumer lost messages");
        return;
    }
    zarvi::bench::PairResult p99;
    p99.ours = clientP99;
    p99.baseline = bareP99;
    // Both vectors gain one entry per round whichever side ran first, so index i is the same round
    // in both.
    for (size_t i = 0; i < clientP99.size(); ++i)
        p99.ratios.push_back(bareP99[i] > 0 ? clientP99[i] / bareP99[i] : 0);
    state.counters["p50_us"] = p50.oursMedian() * 1e6;
    state.counters["p99_us"] = p99.oursMedian() * 1e6;
    // A goal of 0 prints as "-": the ratios are reported without a target.
    zarvi::bench::reportRatio(state, "broker_latency_p50", p50, 0);
    zarvi::bench::reportRatio(state, "broker_latency_p99", p99, 0);
}

} // namespace

BENCHMARK(BM_ClientToUiHandler)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Must be set before QApplication is built, which chooses its platform plugin then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QUrl url(qEnvironmentVariable("ZARVI_TEST_AMQP_URL"));
    // An unset or hostless URL leaves g_haveBroker false, and the benchmark skips with an error. A
    // missing port, user or password falls back to RabbitMQ's usual defaults.
    if (url.isValid() && !url.host().isEmpty()) {
        g_broker = Broker{url.host().toUtf8(), url.port(5672),
                          (url.userName().isEmpty() ? QStringLiteral("guest") : url.userName()).toUtf8(),
                          (url.password().isEmpty() ? QStringLiteral("guest") : url.password()).toUtf8()};
        g_haveBroker = true;
    }
    // Quiet: the client's per-message debug lines are not part of what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("zarvi.amqp*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
