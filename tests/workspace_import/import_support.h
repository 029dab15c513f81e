#pragma once
// A workspace state holder and its server preparation against the local
// photo service (real HTTP, fake clock) and the suite's broker, with the
// notifications it shows recorded.
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/server_prep/addon_server_prep_controller.h"
#include "tests/amqp/amqp_support.h"
#include "tests/service_calls/service_calls_fixture.h"
#include "tools/local_service/upload_switches.h"
#include "utils/popups/z_loaders.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

namespace zarvi::test {

class WorkspaceImportTest : public ServiceCallsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The holder for `addonKey` with the screen's pixel ratio.
    void openWorkspace(const QString& addonKey, double devicePixelRatio = 1.0);

    local_service::UploadSwitches& switches() { return local_service::UploadSwitches::of(service()); }
    AddonDetailController& workspace() { return *m_workspace; }
    AddonServerPrepController& prep() { return *m_prep; }
    RabbitMQClient& brokerClient() { return *m_client; }
    const BrokerAddress& brokerAddress() const { return m_broker; }

    // Processes events until `done`; while nothing is on its way (HTTP,
    // broker calls, URL probes, pool threads), moves the fake clock to its
    // next timer. False when the hang guard ran out.
    bool drive(const std::function<bool()>& done);
    // Processes events until `done` without moving the clock.
    bool settle(const std::function<bool()>& done);
    // Runs the task to its end with drive(); false when it did not end.
    template <typename T>
    std::shared_ptr<CallOutcome<T>> drive(QCoro::Task<T> task)
    {
        auto outcome = start(std::move(task));
        EXPECT_TRUE(drive([&] { return outcome->done; })) << "the call did not finish";
        return outcome;
    }

    std::shared_ptr<CallOutcome<bool>> drive(QCoro::Task<> task)
    {
        return drive([](QCoro::Task<> inner) -> QCoro::Task<bool> {
            co_await std::move(inner);
            co_return true;
        }(std::move(task)));
    }

    // Imports pictures written into the test folder ("p0.png" …).
    QList<ImageModelPtr> importPictures(int count, QSize size = QSize(640, 480));
    // Puts one image into the workspace without importing it.
    ImageModelPtr addImage(const QString& path);

    // Every notification shown since the set-up, in order.
    QList<ZNotificationModel> shown;
    QStringList prepLog;
    // Requests to the upload route, by the names of their parts.
    int uploadRequests() const;
    QStringList uploadedUuids() const;
    static QString uploadPath() { return QStringLiteral("file-streaming/upload-addons"); }
    quint32 consumersOf(const QString& queue);

private:
    BrokerAddress m_broker;
    std::unique_ptr<RabbitMQClient> m_client;
    AddonDetailController* m_workspace = nullptr;
    // Tests may remove the preparation; the fixture then sees none.
    QPointer<AddonServerPrepController> m_prep;
    QStringList m_seenNotifications;
    // Notifications are shown on the current navigator.
    std::unique_ptr<QWidget> m_window;
    // Previews and thumbnails go into the test's folder.
    QByteArray m_savedTmpDir;
    bool m_hadTmpDir = false;
};

} // namespace zarvi::test
