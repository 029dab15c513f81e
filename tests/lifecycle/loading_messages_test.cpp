// Loading messages: the cached set, the remote set and the tickers.
#include "core/service_container.h"
#include "features/services/loading_messages/loading_message_service.h"
#include "tests/lifecycle/lifecycle_support.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace zarvi;
using namespace zarvi::test;
using local_service::LifecycleRoutes;

namespace {

QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

QByteArray envelope(const QJsonObject& data, bool success = true)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("success"), success}, {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

class LoadingMessagesTest : public LifecycleTest {
protected:
    void SetUp() override
    {
        LifecycleTest::SetUp();
        // The last run left version "1" in the store.
        store.write(LoadingMessageService::kCacheKey, LifecycleRoutes::messageSet(QStringLiteral("1")));
        ASSERT_TRUE(store.flush());
        messages = std::make_unique<LoadingMessageService>(container, client.get(), &store);
    }
    void TearDown() override
    {
        messages.reset();
        LifecycleTest::TearDown();
    }
    QJsonValue cached() const { return store.read(LoadingMessageService::kCacheKey); }

    ServiceContainer container;
    std::unique_ptr<LoadingMessageService> messages;
};

// Handed no store, the service reads and writes the one of its container.
TEST_F(LoadingMessagesTest, WithoutAStoreItUsesTheOneOfItsContainer)
{
    ServiceContainer own;
    own.lazyPutShared<KeyValueStore>([this] { return &store; });
    LoadingMessageService service(own, client.get());
    const QJsonObject next = LifecycleRoutes::messageSet(QStringLiteral("2"));
    routes().setLoadingMessages(next);
    QStringList versions;
    QObject::connect(&service.messagesData(), &ObservableBase::changed,
                     [&] { versions.append(service.data().version); });

    run(service.init());

    EXPECT_EQ(versions, (QStringList{"1", "2"})) << "the cached set of that store, then the remote one";
    EXPECT_EQ(cached().toObject(), next) << "and the remote set is kept there";
}

TEST_F(LoadingMessagesTest, NewerVersionReplacesTheSetAndTheCache)
{
    const QJsonObject next = LifecycleRoutes::messageSet(QStringLiteral("2"));
    routes().setLoadingMessages(next);
    int changes = 0;
    QObject::connect(&messages->messagesData(), &ObservableBase::changed, [&] { ++changes; });

    run(messages->init());

    EXPECT_EQ(messages->data().version, QStringLiteral("2"));
    EXPECT_EQ(messages->data().messages.size(), 4);
    EXPECT_EQ(changes, 2) << "the cached set, then the remote one";
    EXPECT_EQ(cached().toObject(), next) << "the data object is stored as received";
    EXPECT_TRUE(log.has(QStringLiteral("[LoadingMessageService] Loaded cached messages (version 1, 4 messages)")));
    EXPECT_TRUE(log.has(QStringLiteral("[LoadingMessageService] Updated cache from API: version 2 (4 messages)")));
    const auto requests = service().requestsTo(QStringLiteral("loading-messages"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));

    KeyValueStore reopened;
    ASSERT_TRUE(reopened.open(folder.path()));
    EXPECT_EQ(reopened.read(LoadingMessageService::kCacheKey).toObject(), next) << "the next start has it at once";
}

struct KeptReply {
    const char* name;
    int status;
    QByteArray body;
    const char* expectedLine; // nullptr: no line beyond the cache line
};

class LoadingMessagesKeptTest : public LoadingMessagesTest, public ::testing::WithParamInterface<KeptReply> {};

TEST_P(LoadingMessagesKeptTest, CacheIsKept)
{
    const KeptReply& reply = GetParam();
    routes().setLoadingMessagesReply(reply.status, reply.body);
    const QJsonValue before = cached();

    run(messages->init());

    EXPECT_EQ(messages->data().version, QStringLiteral("1")) << "the cached set stays";
    EXPECT_EQ(messages->data().messages.size(), 4);
    EXPECT_EQ(cached(), before);
    EXPECT_FALSE(log.has(QStringLiteral("Updated cache from API")));
    if (reply.expectedLine)
        EXPECT_TRUE(log.has(QString::fromUtf8(reply.expectedLine)))
            << log.lines().join(QLatin1Char('\n')).toStdString();
    else
        EXPECT_EQ(log.count(QStringLiteral("[LoadingMessageService]")), 1) << "only the cache line";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LoadingMessagesKeptTest,
    ::testing::Values(
        KeptReply{"status503", 503, envelope(LifecycleRoutes::messageSet(QStringLiteral("9"))), "(using cache)"},
        KeptReply{"sameVersion", 200, envelope(LifecycleRoutes::messageSet(QStringLiteral("1"))),
                  "[LoadingMessageService] Loading messages version matches current (1)"},
        KeptReply{"emptySet", 200, envelope(parse(R"({"version":"5","messages":[]})")),
                  "Remote returned empty version/messages, keeping current cache"},
        KeptReply{"noVersion", 200, envelope(parse(R"({"messages":[{"id":"a","content":{"en":"x"}}]})")),
                  "Remote returned empty version/messages"},
        KeptReply{"unknownPhasesOnly", 200,
                  envelope(parse(R"({"version":"3","messages":[{"id":"a","phase":"phase_9","content":{"en":"x"}}]})")),
                  nullptr},
        KeptReply{"timingAsText", 200,
                  envelope(parse(R"({"version":"4","timing":{"phase_1_end_ms":"4000"},"messages":[{"id":"a"}]})")),
                  "Failed to fetch remote loading messages"},
        KeptReply{"sortOrderAsText", 200,
                  envelope(parse(R"({"version":"4","messages":[{"id":"a","sort_order":"2"}]})")), "(using cache)"},
        KeptReply{"successFalse", 200, envelope(LifecycleRoutes::messageSet(QStringLiteral("7")), false), nullptr},
        KeptReply{"status404", 404, envelope(LifecycleRoutes::messageSet(QStringLiteral("7"))), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadingMessagesTest, AFetchDuringAFetchDoesNothing)
{
    service().setStalled(QStringLiteral("loading-messages"));
    auto first = launch(messages->fetchFromRemote());
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    auto second = launch(messages->fetchFromRemote());
    EXPECT_TRUE(second->done);
    service().setStalled(QStringLiteral("loading-messages"), false);
    service().releaseStalled(504);
    ASSERT_TRUE(waitUntil([&] { return first->done; }));
    EXPECT_EQ(service().requestsTo(QStringLiteral("loading-messages")).size(), 1);
    EXPECT_FALSE(messages->isFetching());
}

TEST_F(LoadingMessagesTest, ServiceGoneDuringAFetchEndsItAndKeepsTheCache)
{
    const QJsonValue before = cached();
    service().setStalled(QStringLiteral("loading-messages"));
    auto pending = launch(messages->fetchFromRemote());
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    messages.reset();
    ASSERT_TRUE(waitUntil([&] { return pending->done; }));
    EXPECT_TRUE(pending->errorAs<CancelledError>()) << "ended where it waited, not resumed";
    service().setStalled(QStringLiteral("loading-messages"), false);
    service().releaseStalled(504);
    EXPECT_EQ(cached(), before);
}

TEST(LoadingMessagesDataTest, ParsesTimingMessagesAndPhases)
{
    const LoadingMessagesData data = LoadingMessagesData::fromJson(parse(R"({
        "version": 12,
        "timing": {"phase_3_rotate_min_ms": 9000, "phase_3_rotate_max_ms": 4000,
                   "slow_rotate_min_ms": 9000, "slow_rotate_max_ms": 0, "typing_speed_ms_per_char": 31.9},
        "messages": [{"id": 1, "sort_order": 2.7, "content": {"en": "a"}},
                     "not an object",
                     {"id": "b", "phase": "long_wait"},
                     {"id": "c", "phase": "phase_4"}]})"));
    EXPECT_EQ(data.version, QStringLiteral("12"));
    ASSERT_TRUE(data.timing);
    EXPECT_EQ(data.timing->phase3RotateMinMs, 4000);
    EXPECT_EQ(data.timing->phase3RotateMaxMs, 9000);
    EXPECT_EQ(data.timing->slowRotateMinMs, 9000) << "a maximum of 0 is not given: no swap";
    EXPECT_EQ(data.timing->slowRotateMaxMs, 0);
    EXPECT_EQ(data.timing->typingSpeedMsPerChar, 31);
    EXPECT_EQ(data.timing->phase1EndMs, 0);
    ASSERT_EQ(data.messages.size(), 2);
    EXPECT_EQ(data.messages[0].id, QStringLiteral("1"));
    EXPECT_EQ(data.messages[0].phase, QStringLiteral("phase_1"));
    EXPECT_EQ(data.messages[0].sortOrder, 2);
    EXPECT_EQ(data.messages[1].phase, QStringLiteral("long_wait"));

    EXPECT_FALSE(LoadingMessagesData::fromJson(parse(R"({"timing":{}})")).timing);
    EXPECT_FALSE(LoadingMessagesData::fromJson(parse(R"({"timing":[1]})")).timing);
    EXPECT_EQ(LoadingMessagesData::fromJson(data.toJson()), data) << "the cached form reads back the same";
}

TEST(LoadingMessagesDataTest, ResolvesTextForLanguage)
{
    LoadingMessageItem item = LoadingMessageItem::fromJson(parse(R"({"content":{"zh-CN":" 中文 ","en":"English"}})"));
    EXPECT_EQ(item.resolveText(QStringLiteral("zh")), QStringLiteral("中文"));
    EXPECT_EQ(item.resolveText(QStringLiteral("vi")), QStringLiteral("English"));
    item = LoadingMessageItem::fromJson(parse(R"({"content":{"en":"  ","vi":""}})"));
    EXPECT_EQ(item.resolveText(QStringLiteral("en")), QString());
}

TEST_F(LoadingMessagesTest, TickersAreKeptByTrimmedKey)
{
    const QDateTime start = clock.now().addSecs(-30);
    const LoadingTickerPtr first = messages->getOrCreateTicker(QStringLiteral(" img-1 "), start);
    EXPECT_EQ(first->startTime, start);
    EXPECT_EQ(first->shownMessageCount, 0);
    first->shownMessageCount = 3;
    EXPECT_EQ(messages->getOrCreateTicker(QStringLiteral("img-1")), first);
    EXPECT_EQ(first->elapsedMs(clock.now()), 30000);

    const LoadingTickerPtr blank = messages->getOrCreateTicker(QStringLiteral("  "));
    EXPECT_NE(messages->getOrCreateTicker(std::nullopt), blank);
    EXPECT_EQ(blank->startTime, clock.now());
    EXPECT_EQ(messages->tickers().size(), 1);

    messages->removeTickers({QStringLiteral(" img-1")});
    EXPECT_TRUE(messages->tickers().isEmpty());
}

} // namespace
