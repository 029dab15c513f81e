// Leaving the editor with every tool holder registered keeps the user's own
// broker queue consumed: it carries the results of every job tracker and
// belongs to the session.
#include "tests/editor/editor_support.h"
#include "tests/support/rabbitmq_fixture.h"
#include "utils/amqp/rabbit_mq_client.h"

#include <QJsonObject>
#include <QUuid>

using namespace zarvi;
using namespace zarvi::test;

namespace zarvi::test {
// The application's own broker client reads its address from the settings;
// point them at the suite's broker before anything reads them.
void beforeApplication()
{
    const QByteArray url = qgetenv("ZARVI_TEST_AMQP_URL");
    if (!url.isEmpty())
        qputenv("ZARVI_RABBITMQ_URL", url);
}
} // namespace zarvi::test

namespace {

class EditorHoldersBrokerTest : public RabbitMqFixture {
protected:
    void TearDown() override
    {
        if (!queue.isEmpty()) {
            awaitTask(RabbitMQClient::instance().stopListening(queue));
            broker_ops::remove(broker(), queue);
        }
        ServiceContainer::instance().clear();
        ServiceContainer::instance().setCurrentRoute(0);
    }
    QString queue;
};

} // namespace

TEST_F(EditorHoldersBrokerTest, LeavingTheEditorKeepsTheUserQueueConsumed)
{
    RabbitMQClient& client = RabbitMQClient::instance();
    queue = uniqueQueueName(QStringLiteral("editor-user"));
    QList<QJsonValue> received;
    awaitTask(client.listenToQueue(
        [&received](QJsonValue message) -> QCoro::Task<> {
            received.append(message);
            co_return;
        },
        queue));
    ASSERT_TRUE(client.hasConsumer(queue)) << "the application's client reached no broker";

    ServiceContainer& container = ServiceContainer::instance();
    container.setCurrentRoute(kEditorRoute);
    registerAllHolders();
    container.beginRouteRemoval(kEditorRoute);
    container.finishRouteRemoval(kEditorRoute);
    container.setCurrentRoute(0);
    EXPECT_EQ(findEditorHolder<MakeupController>(ServiceContainer::instance()), nullptr);
    EXPECT_EQ(findEditorHolder<BodyShapeController>(ServiceContainer::instance()), nullptr);
    // Let anything the close hooks might have started run to its end.
    ASSERT_TRUE(waitUntil([&] { return client.workerCallsInFlight() == 0; }));
    QCoreApplication::processEvents();

    EXPECT_TRUE(client.hasConsumer(queue));
    EXPECT_TRUE(client.hasHandler(queue));
    const auto info = inspectQueue(queue);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->consumers, 1u);

    ASSERT_TRUE(publish(queue, R"({"process_id":"after-editor","status":"success"})"));
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received.first().toObject().value("process_id").toString(), "after-editor");
}
