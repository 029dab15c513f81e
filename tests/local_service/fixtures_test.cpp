// The suite's outside parts: the local photo service and the broker.
#include "tests/support/local_service_fixture.h"
#include "tests/support/rabbitmq_fixture.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace zarvi::test;

// Checks the two outside parts through their fixtures, so that a failure here points at the setup
// and not at a feature. The local service is asked over HTTP for its health, an unknown route and
// its loading messages; the broker gets one message on a queue and must give it back unchanged,
// once.
class LocalServiceHealth : public LocalServiceFixture {};

TEST_F(LocalServiceHealth, AnswersOnLoopbackInTheServiceEnvelope)
{
    EXPECT_EQ(service().baseUrl().host(), QStringLiteral("127.0.0.1"));
    const HttpReply reply = get(QStringLiteral("health"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body.value("success").toBool(), true);
    // A key that is absent reads as an empty object or string, so a wrong envelope fails the
    // comparison and does not crash.
    EXPECT_EQ(reply.body.value("data").toObject().value("status").toString(), QStringLiteral("ok"));
}

TEST_F(LocalServiceHealth, UnknownRouteIsNotFound)
{
    EXPECT_EQ(get(QStringLiteral("no-such-route")).status, 404);
}

// The processing overlay shows these in the program's language: every
// message has a text in each of the three the program offers.
TEST_F(LocalServiceHealth, LoadingMessagesSpeakEveryLanguageOfTheProgram)
{
    const HttpReply reply = get(QStringLiteral("loading-messages"));
    ASSERT_EQ(reply.status, 200);
    const QJsonArray messages = reply.body.value("data").toObject().value("messages").toArray();
    // With no messages the loop below would check nothing and the test would pass.
    ASSERT_FALSE(messages.isEmpty());
    for (const QJsonValue& message : messages) {
        const QJsonObject content = message.toObject().value("content").toObject();
        const QString id = message.toObject().value("id").toString();
        for (const char* language : {"vi", "en", "zh-CN"})
            EXPECT_FALSE(content.value(QLatin1String(language)).toString().trimmed().isEmpty())
                << id.toStdString() << " has no " << language << " text";
    }
}

class SuiteBroker : public RabbitMqFixture {};

TEST_F(SuiteBroker, DeliversWhatIsPublishedToADurableQueue)
{
    const QString queue = uniqueQueueName(QStringLiteral("fixture"));
    ASSERT_TRUE(declareQueue(queue));
    ASSERT_TRUE(publish(queue, R"({"status":"success"})"));
    const auto message = getOne(queue);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, QByteArray(R"({"status":"success"})"));
    // The first read must have taken the message off the queue.
    EXPECT_FALSE(getOne(queue).has_value()) << "the queue is drained";
}
