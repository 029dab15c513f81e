// The in-app debug log against Qt's real message handler: what it keeps,
// what its views leave out, lines from worker threads and their order,
// masking (before any output), and the stored switch.
#include "core/service_container.h"
#include "features/services/preferences/z_debug_log_controller.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "utils/helpers/log_masking.h"
#include "utils/storage/key_value_store.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <condition_variable>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <mutex>
#include <vector>

namespace zarvi::test {
namespace {

// The handler the interceptor replaces: it keeps what reaches it.
QMutex g_seenMutex;
QStringList g_seen;
bool g_seenNull = false;

void captureHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&g_seenMutex);
    if (message.isNull())
        g_seenNull = true;
    g_seen.append(message);
}

int countContaining(const QStringList& lines, const QString& fragment)
{
    int n = 0;
    for (const QString& line : lines)
        n += line.contains(fragment) ? 1 : 0;
    return n;
}

QString textOf(const QString& entry)
{
    static const QRegularExpression stamp(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] )"));
    EXPECT_TRUE(stamp.match(entry).hasMatch()) << entry.toStdString();
    return entry.mid(11);
}

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KeyValueStore::instance().open(folder.path()));
        {
            QMutexLocker lock(&g_seenMutex);
            g_seen.clear();
            g_seenNull = false;
        }
        ZDebugLogController::resetForTesting();
        ZDebugLogController::logEnabled().set(false);
        original = qInstallMessageHandler(captureHandler);
    }
    void TearDown() override
    {
        ServiceContainer::instance().clear();
        ZDebugLogController::resetForTesting();
        qInstallMessageHandler(original);
    }
    QStringList seen()
    {
        QMutexLocker lock(&g_seenMutex);
        return g_seen;
    }

    TempDir folder;
    QtMessageHandler original = nullptr;
};

TEST_F(DebugLogTest, KeepsTheLastHundredLinesAndShowsTheNewestFirst)
{
    for (int i = 1; i <= 101; ++i)
        ZDebugLogController::addInternalLog(QStringLiteral("line %1").arg(i));
    const QStringList entries = ZDebugLogController::entries();
    ASSERT_EQ(entries.size(), 100);
    EXPECT_EQ(textOf(entries.first()), QStringLiteral("line 2"));
    EXPECT_EQ(textOf(entries.last()), QStringLiteral("line 101"));
    const QStringList filtered = ZDebugLogController::getFilteredLogs();
    ASSERT_EQ(filtered.size(), 100);
    EXPECT_EQ(textOf(filtered.first()), QStringLiteral("line 101"));
    EXPECT_EQ(textOf(filtered.last()), QStringLiteral("line 2"));
}

TEST_F(DebugLogTest, TaggedLinesTakeAPlaceButAreInNeitherView)
{
    struct Case {
        QString line;
        bool inViews;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Request[GET] => PATH: auth/user-info"), true},
        {QStringLiteral("[SENSITIVE_LOG] Request[GET] => PATH: auth/user-info"), false},
        {QStringLiteral("cache report [CACHE_LOG] 12 files"), false},
        {QStringLiteral("[SENSITIVE_LOG] Response[200] => PATH: auth/refresh-token"), false},
        {QStringLiteral("plain line"), true},
    };
    for (const Case& c : cases)
        ZDebugLogController::addInternalLog(c.line);
    ASSERT_EQ(ZDebugLogController::entries().size(), qsizetype(cases.size()));

    QStringList expectedOldestFirst;
    for (const Case& c : cases)
        if (c.inViews)
            expectedOldestFirst.append(c.line);
    QStringList formatted;
    for (const QString& entry : ZDebugLogController::getFormattedLogsAsString().split(QLatin1Char('\n')))
        formatted.append(textOf(entry));
    EXPECT_EQ(formatted, expectedOldestFirst);
    QStringList filtered;
    for (const QString& entry : ZDebugLogController::getFilteredLogs())
        filtered.append(textOf(entry));
    std::reverse(expectedOldestFirst.begin(), expectedOldestFirst.end());
    EXPECT_EQ(filtered, expectedOldestFirst);

    // Tagged lines count against the hundred places.
    for (int i = 0; i < 98; ++i)
        ZDebugLogController::addInternalLog(QStringLiteral("[CACHE_LOG] filler %1").arg(i));
    EXPECT_EQ(ZDebugLogController::entries().size(), 100);
    ASSERT_EQ(ZDebugLogController::getFilteredLogs().size(),
              1); // "Request…" has gone
    EXPECT_EQ(textOf(ZDebugLogController::getFilteredLogs().first()), QStringLiteral("plain line"));
}

TEST_F(DebugLogTest, NothingOrOnlyTaggedLinesGiveEmptyViews)
{
    EXPECT_TRUE(ZDebugLogController::getFormattedLogsAsString().isEmpty());
    EXPECT_TRUE(ZDebugLogController::getFilteredLogs().isEmpty());
    ZDebugLogController::addInternalLog(QStringLiteral("[CACHE_LOG] a"));
    ZDebugLogController::addInternalLog(QStringLiteral("[SENSITIVE_LOG] b"));
    EXPECT_TRUE(ZDebugLogController::getFormattedLogsAsString().isEmpty());
    EXPECT_TRUE(ZDebugLogController::getFilteredLogs().isEmpty());
    EXPECT_EQ(ZDebugLogController::entries().size(), 2);
}

TEST_F(DebugLogTest, TheInterceptorPassesEachLineOnAndRecordsItOnceAfterTwoInstalls)
{
    qDebug().noquote() << "before the interception";
    ZDebugLogController::initLogInterception();
    ZDebugLogController::initLogInterception();
    EXPECT_TRUE(ZDebugLogController::isInterceptionInstalled());
    qDebug().noquote() << "first traced line";
    qWarning().noquote() << "a warning";

    EXPECT_EQ(countContaining(seen(), QStringLiteral("before the interception")), 1);
    EXPECT_EQ(countContaining(seen(), QStringLiteral("first traced line")), 1);
    EXPECT_EQ(countContaining(seen(), QStringLiteral("a warning")), 1);
    const QStringList entries = ZDebugLogController::entries();
    EXPECT_EQ(countContaining(entries, QStringLiteral("before the interception")), 0);
    EXPECT_EQ(countContaining(entries, QStringLiteral("first traced line")), 1);
    EXPECT_EQ(countContaining(entries, QStringLiteral("a warning")), 1);
}

TEST_F(DebugLogTest, AnAbsentLineIsPassedOnButNotRecorded)
{
    ZDebugLogController::initLogInterception();
    qt_message_output(QtDebugMsg, QMessageLogContext(), QString());
    {
        QMutexLocker lock(&g_seenMutex);
        EXPECT_TRUE(g_seenNull);
    }
    EXPECT_TRUE(ZDebugLogController::entries().isEmpty());
    qt_message_output(QtDebugMsg, QMessageLogContext(), QStringLiteral(""));
    EXPECT_EQ(ZDebugLogController::entries().size(), 1); // empty but present
}

TEST_F(DebugLogTest, LinesOfWorkerThreadsAreRecordedAndReachTheViewsOnTheUiThread)
{
    ZDebugLogController::initLogInterception();
    std::unique_ptr<QThread> worker(QThread::create([] { qDebug().noquote() << "from the worker"; }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_EQ(countContaining(ZDebugLogController::entries(), QStringLiteral("from the worker")), 1);
    EXPECT_EQ(countContaining(seen(), QStringLiteral("from the worker")), 1);

    // The observable mirror follows on the UI thread.
    ObservableList<QString>& mirror = ZDebugLogController::debugLogs();
    EXPECT_EQ(mirror.thread(), QThread::currentThread());
    EXPECT_TRUE(waitUntil([&] { return countContaining(mirror.values(), QStringLiteral("from the worker")) == 1; }));

    // Four writers at once: every entry whole, the last hundred kept.
    std::vector<std::unique_ptr<QThread>> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back(QThread::create([t] {
            for (int i = 0; i < 200; ++i)
                qDebug().noquote() << QStringLiteral("writer %1 line %2").arg(t).arg(i);
        }));
    for (auto& w : writers)
        w->start();
    for (auto& w : writers)
        ASSERT_TRUE(w->wait(10000));
    const QStringList entries = ZDebugLogController::entries();
    ASSERT_EQ(entries.size(), 100);
    static const QRegularExpression whole(QStringLiteral(R"(^writer [0-3] line \d+$)"));
    for (const QString& entry : entries)
        EXPECT_TRUE(whole.match(textOf(entry)).hasMatch()) << entry.toStdString();
    EXPECT_TRUE(waitUntil([&] { return mirror.values() == ZDebugLogController::entries(); }));
}

TEST_F(DebugLogTest, EveryOutputGetsTheLineMasked)
{
    ZDebugLogController::initLogInterception();
    const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.c2lnbmF0dXJl");
    qDebug().noquote() << QStringLiteral("Authorization: Bearer ") + token;
    std::unique_ptr<QThread> worker(QThread::create(
        [] { qWarning().noquote() << QStringLiteral(R"(login body {"email":"a@b.c","password":"hun\"ter2"})"); }));
    worker->start();
    ASSERT_TRUE(worker->wait(kHangGuardMs));

    const QStringList console = seen();
    const QStringList entries = ZDebugLogController::entries();
    ASSERT_EQ(console.size(), 2);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(console.at(0), QStringLiteral("Authorization: Bearer ••••••"));
    EXPECT_EQ(console.at(1), QStringLiteral(R"(login body {"email":"a@b.c","password":"••••••"})"));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(textOf(entries.at(i)), console.at(i));
    for (const QString& secret : {token, QStringLiteral("hun"), QStringLiteral("ter2")}) {
        EXPECT_EQ(countContaining(console, secret), 0) << secret.toStdString();
        EXPECT_EQ(countContaining(entries, secret), 0) << secret.toStdString();
    }
}

TEST_F(DebugLogTest, LinesOfSeveralThreadsAreKeptInTheOrderTheyWereWritten)
{
    ZDebugLogController::initLogInterception();
    // Four threads take turns, line by line, so the order of all lines is
    // known while each thread's lines are its own.
    constexpr int kThreads = 4;
    constexpr int kLines = 260;
    std::mutex mutex;
    std::condition_variable turnChanged;
    int turn = 0;
    std::vector<std::unique_ptr<QThread>> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back(QThread::create([&, t] {
            for (int n = t; n < kLines; n += kThreads) {
                std::unique_lock lock(mutex);
                turnChanged.wait(lock, [&] { return turn == n; });
                qDebug().noquote() << QStringLiteral("relay %1").arg(n);
                ++turn;
                turnChanged.notify_all();
            }
        }));
    for (auto& w : writers)
        w->start();
    for (auto& w : writers)
        ASSERT_TRUE(w->wait(kHangGuardMs));

    // The writers have ended: their lines stay, the last hundred in order.
    auto texts = [] {
        QStringList result;
        for (const QString& entry : ZDebugLogController::entries())
            result.append(textOf(entry));
        return result;
    };
    QStringList expected;
    for (int n = kLines - ZDebugLogController::kMaxEntries; n < kLines; ++n)
        expected.append(QStringLiteral("relay %1").arg(n));
    EXPECT_EQ(texts(), expected);

    // Newer lines of this thread push the ended threads' lines out.
    for (int n = 0; n < 60; ++n)
        ZDebugLogController::addInternalLog(QStringLiteral("after %1").arg(n));
    expected = expected.mid(60);
    for (int n = 0; n < 60; ++n)
        expected.append(QStringLiteral("after %1").arg(n));
    EXPECT_EQ(texts(), expected);
    EXPECT_TRUE(waitUntil([&] { return ZDebugLogController::debugLogs().values() == ZDebugLogController::entries(); }));
}

TEST_F(DebugLogTest, LinesWrittenAtOnceKeepEachThreadsOrder)
{
    ZDebugLogController::initLogInterception();
    constexpr int kThreads = 6;
    constexpr int kLines = 300;
    std::latch started(kThreads);
    std::vector<std::unique_ptr<QThread>> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back(QThread::create([&, t] {
            started.arrive_and_wait(); // all write at once
            for (int i = 0; i < kLines; ++i)
                qDebug().noquote() << QStringLiteral("writer %1 line %2").arg(t).arg(i);
        }));
    for (auto& w : writers)
        w->start();
    for (auto& w : writers)
        ASSERT_TRUE(w->wait(kHangGuardMs));

    // The hundred newest lines of all: each thread's in its order, without a
    // gap, up to its last line.
    const QStringList entries = ZDebugLogController::entries();
    ASSERT_EQ(entries.size(), ZDebugLogController::kMaxEntries);
    static const QRegularExpression whole(QStringLiteral(R"(^writer (\d) line (\d+)$)"));
    std::vector<int> last(kThreads, -1);
    for (const QString& entry : entries) {
        const QRegularExpressionMatch match = whole.match(textOf(entry));
        ASSERT_TRUE(match.hasMatch()) << entry.toStdString();
        const size_t t = size_t(match.captured(1).toInt());
        const int i = match.captured(2).toInt();
        if (last[t] >= 0) {
            EXPECT_EQ(i, last[t] + 1) << entry.toStdString();
        }
        last[t] = i;
    }
    for (int t = 0; t < kThreads; ++t) {
        if (last[size_t(t)] >= 0) {
            EXPECT_EQ(last[size_t(t)], kLines - 1) << "writer " << t;
        }
    }
}

TEST(LogMaskingTest, MasksEverySpellingOfASecretAndLeavesOtherTextAlone)
{
    struct Case {
        const char* in;
        const char* out;
        std::vector<const char*> secrets; // no part of them may be left
    };
    const std::vector<Case> cases = {
        // JSON and map members, names in any case and spelling.
        {R"(body {"email":"a@b.c","password":"hunter2"})",
         R"(body {"email":"a@b.c","password":"••••••"})",
         {"hunter2"}},
        {R"({"Password": "hunter2"})", R"({"Password": "••••••"})", {"hunter2"}},
        {R"({"PASSWORD":"hunter2"})", R"({"PASSWORD":"••••••"})", {"hunter2"}},
        {R"({"password":"hun\"ter2","remember":true})", R"({"password":"••••••","remember":true})", {"hun", "ter2"}},
        {R"({"password":"back\\","next":1})", R"({"password":"••••••","next":1})", {"back"}},
        {R"(data {\"password\":\"hun\\\"ter2\"} sent)", R"(data {\"password\":\"••••••\"} sent)", {"hun", "ter2"}},
        {R"({'refresh_token': 'r-123'})", R"({'refresh_token': '••••••'})", {"r-123"}},
        {R"({"refreshToken":"r-456","idToken":"i-1"})",
         R"({"refreshToken":"••••••","idToken":"••••••"})",
         {"r-456", "i-1"}},
        {R"({"id_token":"eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln"})", R"({"id_token":"••••••"})", {"eyJ", "c2ln"}},
        {R"({"new_password":"n-1","oldPassword":"o-1"})",
         R"({"new_password":"••••••","oldPassword":"••••••"})",
         {"n-1", "o-1"}},
        {R"({"secret": "s-1", "client_secret":"cs-2"})",
         R"({"secret": "••••••", "client_secret":"••••••"})",
         {"s-1", "cs-2"}},
        {R"({"apiKey":"AK-2"} X-Api-Key: AK-3)", R"({"apiKey":"••••••"} X-Api-Key: ••••••)", {"AK-2", "AK-3"}},
        {R"({"otp": 123456})", R"({"otp": ••••••})", {"123456"}},
        {R"({"email":"a@b.c","code":"123456"})", R"({"email":"a@b.c","code":"••••••"})", {"123456"}},
        {R"({"otp_code":"654321","verificationCode":"111222"})",
         R"({"otp_code":"••••••","verificationCode":"••••••"})",
         {"654321", "111222"}},
        {R"({"password":"hunter2)", R"({"password":"••••••)", {"hunter2"}},
        {R"({"credential": {"type":"otp","value":"v-1"}, "next": [1]})",
         R"({"credential": ••••••, "next": [1]})",
         {"v-1"}},
        {R"({"user": {"name": "An", "passwords": ["p-1", "p-2"]}})",
         R"({"user": {"name": "An", "passwords": ••••••}})",
         {"p-1", "p-2"}},
        // Pairs of forms, queries and sentences.
        {R"(password="hunter2")", R"(password="••••••")", {"hunter2"}},
        {"password='hunter2'", "password='••••••'", {"hunter2"}},
        {"form password=hunter2&remember=1", "form password=••••••&remember=1", {"hunter2"}},
        {"GET /login?user=a&passwd=hunter2", "GET /login?user=a&passwd=••••••", {"hunter2"}},
        {"login with pwd: hunter2 failed", "login with pwd: •••••• failed", {"hunter2"}},
        {"password = hunter2", "password = ••••••", {"hunter2"}},
        {"access_token=abc123&token_type=bearer", "access_token=••••••&token_type=bearer", {"abc123"}},
        {"client_secret=cs-789 api_key=AK-1", "client_secret=•••••• api_key=••••••", {"cs-789", "AK-1"}},
        {"otp=123456 OTP code: 654321", "otp=•••••• OTP code: ••••••", {"123456", "654321"}},
        {"resend code=424242", "resend code=••••••", {"424242"}},
        {"refresh token: r-1", "refresh token: ••••••", {"r-1"}},
        // Headers.
        {"Authorization: Bearer abc.def-123", "Authorization: Bearer ••••••", {"abc.def-123"}},
        {"authorization: basic dXNlcjpwYXNz", "authorization: basic ••••••", {"dXNlcjpwYXNz"}},
        {"AUTHORIZATION: Token t0k$3n", "AUTHORIZATION: Token ••••••", {"t0k", "3n"}},
        {"Authorization: raw-credential", "Authorization: ••••••", {"raw-credential"}},
        {"curl --header 'Authorization: Bearer abc' --data x",
         "curl --header 'Authorization: Bearer ••••••' --data x",
         {"abc"}},
        {R"({"Authorization":"Bearer abc","Accept":"*/*"})",
         R"({"Authorization":"Bearer ••••••","Accept":"*/*"})",
         {"abc"}},
        {R"("X-Auth-Token": "xt-1")", R"("X-Auth-Token": "••••••")", {"xt-1"}},
        {"Cookie: session=abc; theme=dark", "Cookie: ••••••", {"abc"}},
        // Addresses.
        {"connect amqp://guest:s3cret@127.0.0.1:5672/", "connect amqp://••••••@127.0.0.1:5672/", {"guest", "s3cret"}},
        {"open https://user:pa55@host/path", "open https://••••••@host/path", {"user", "pa55"}},
        {"GET https://x.io/cb?code=4/0Ab&state=1", "GET https://x.io/cb?code=••••••&state=1", {"4/0Ab"}},
        {"GET https://x.io/v1?key=AIzaSy123", "GET https://x.io/v1?key=••••••", {"AIzaSy123"}},
        {"GET https://x.io/a?code=c-1&key=k-1&sig=s-1",
         "GET https://x.io/a?code=••••••&key=••••••&sig=••••••",
         {"c-1", "k-1", "s-1"}},
        {"https://cdn/a.jpg?X-Amz-Signature=f00d&X-Amz-Expires=60",
         "https://cdn/a.jpg?X-Amz-Signature=••••••&X-Amz-Expires=60",
         {"f00d"}},
        // Tokens on their own.
        {"token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.sig refreshed", "token •••••• refreshed", {"eyJ", "sig"}},
        {"sent bearer abc123 to the service", "sent bearer •••••• to the service", {"abc123"}},
        {"header Basic YWxhZGRpbjpvcGVu", "header Basic ••••••", {"YWxhZGRpbjpvcGVu"}},
        // Masked lines stay as they are.
        {R"({"password":"••••••"} Authorization: Bearer ••••••)",
         R"({"password":"••••••"} Authorization: Bearer ••••••)",
         {}},
        // Text without secrets, also where a name or a marker comes close.
        {"--- [QUOTA CONTROLLER] fetchQuota Daily success: 3/10 ---",
         "--- [QUOTA CONTROLLER] fetchQuota Daily success: 3/10 ---",
         {}},
        {"Token not found, logging out user...", "Token not found, logging out user...", {}},
        {"error code: 404, key upscale", "error code: 404, key upscale", {}},
        {R"({"code": 2210, "message": "hết slot"})", R"({"code": 2210, "message": "hết slot"})", {}},
        {R"({"key":"upscale","name":"Upscale"} addon_key=upscale)",
         R"({"key":"upscale","name":"Upscale"} addon_key=upscale)",
         {}},
        {R"({"token_type":"Bearer","expires_in":3600})", R"({"token_type":"Bearer","expires_in":3600})", {}},
        {"passport: B1234567, tokenizer: bpe, max_tokens=512",
         "passport: B1234567, tokenizer: bpe, max_tokens=512",
         {}},
        {"Basic settings loaded", "Basic settings loaded", {}},
        {"mail to a@b.c", "mail to a@b.c", {}},
        {"[AddonDetail] onInit: id=12, function=upscale, enabled=true",
         "[AddonDetail] onInit: id=12, function=upscale, enabled=true",
         {}},
        {"probe range result=exists elapsedMs=12 url=https://cdn.x.io/a.jpg?w=1&keyword=cat",
         "probe range result=exists elapsedMs=12 url=https://cdn.x.io/a.jpg?w=1&keyword=cat",
         {}},
        {"at 12:30:45 ratio=0.5 eyJ alone", "at 12:30:45 ratio=0.5 eyJ alone", {}},
    };
    for (const Case& c : cases) {
        const QString out = ZLogMasking::mask(QString::fromUtf8(c.in));
        EXPECT_EQ(out.toStdString(), std::string(c.out)) << "for " << c.in;
        for (const char* secret : c.secrets)
            EXPECT_FALSE(out.contains(QString::fromUtf8(secret))) << secret << " left in " << out.toStdString();
    }
    EXPECT_TRUE(ZLogMasking::mask(QString()).isNull());
}

// The switch lives in the store of the controller's container, which
// holds one of its own here.
TEST_F(DebugLogTest, TheSwitchIsReadFromAndWrittenToTheStore)
{
    TempDir storeFolder;
    KeyValueStore store;
    ASSERT_TRUE(store.open(storeFolder.path()));
    ServiceContainer container;
    container.lazyPutShared<KeyValueStore>([&store] { return &store; });
    container.lazyPut<ZDebugLogController>([&container] { return new ZDebugLogController(container); }, true);

    // Missing: off, and the value is stored at once.
    ZDebugLogController& first = container.find<ZDebugLogController>();
    EXPECT_FALSE(first.logEnabled().value());
    ASSERT_TRUE(store.read(ZDebugLogController::kShowDebugLogKey).isBool());
    EXPECT_FALSE(store.readBool(ZDebugLogController::kShowDebugLogKey));
    first.setLogEnabled(true);
    EXPECT_TRUE(store.readBool(ZDebugLogController::kShowDebugLogKey));

    // A disposed controller no longer writes; the next one reads the store.
    container.remove<ZDebugLogController>();
    ZDebugLogController::logEnabled().set(false);
    EXPECT_TRUE(store.readBool(ZDebugLogController::kShowDebugLogKey));
    ZDebugLogController& second = container.find<ZDebugLogController>();
    EXPECT_TRUE(second.logEnabled().value());
    EXPECT_EQ(&second.logEnabled(), &ZDebugLogController::logEnabled());
    second.setLogEnabled(false);
    EXPECT_FALSE(store.readBool(ZDebugLogController::kShowDebugLogKey));
}

} // namespace
} // namespace zarvi::test
