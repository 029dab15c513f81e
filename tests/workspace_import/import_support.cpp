/*
 * Runs a workspace and its server preparation against a local HTTP service and a real broker, with
 * time under the test's control. SetUp has to come before openWorkspace, because both controllers
 * are given the broker client and file repository prepared there. Tests then start work and wait
 * with drive, which may move the fake clock, or with settle, which leaves it alone. Notifications
 * are gathered through a signal connection, while uploads are read back from the service's request
 * log. TearDown takes things apart in an order that keeps users of an object from outliving it.
 */
#include "tests/workspace_import/import_support.h"

#include "common/services/file_operation/last_import_directory_service.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "features/services/process_management/face_detect_polling_service.h"
#include "tests/support/wait.h"
#include "tools/local_service/status_publisher.h"
#include "utils/helpers/background_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>

namespace zarvi::test {

void WorkspaceImportTest::SetUp()
{
    ServiceCallsTest::SetUp();
    const std::optional<BrokerAddress> broker = suiteBroker();
    // GTEST_FAIL returns from here, so m_client stays null; TearDown still runs and checks for
    // that.
    if (!broker)
        GTEST_FAIL() << "no suite broker (ZARVI_TEST_AMQP_URL unset): run the suite through scripts/test, which starts one";
    m_broker = *broker;
    service().statusPublisher().setBroker(m_broker.url);
    const BrokerEndpoint endpoint = endpointOf(m_broker);
    m_client = std::make_unique<RabbitMQClient>([endpoint] { return endpoint; });

    // qgetenv gives an empty value both for an unset and for an empty variable, so being set is
    // remembered separately.
    m_hadTmpDir = qEnvironmentVariableIsSet("TMPDIR");
    m_savedTmpDir = qgetenv("TMPDIR");
    const QString temporary = folder.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temporary);
    qputenv("TMPDIR", QFile::encodeName(temporary));

    ServiceContainer& container = ServiceContainer::instance();
    container.clear();
    FileRepository* repository = files.get();
    container.lazyPutShared<FileRepository>([repository] { return repository; });
    LastImportDirectoryService::setStore(&store);
    ZLoaders::resetForTests();
    m_window = std::make_unique<QWidget>();
    new Navigator(container, m_window.get());
    // Each change delivers the whole list again, so ids already seen are skipped: a list of A and
    // then of A, B records A once and B once.
    QObject::connect(&ZLoaders::notifications(), &ObservableBase::changed, &ZLoaders::notifications(), [this] {
        for (const ZNotificationModel& model : ZLoaders::notifications()) {
            if (m_seenNotifications.contains(model.id))
                continue;
            m_seenNotifications.append(model.id);
            shown.append(model);
        }
    });
}

void WorkspaceImportTest::TearDown()
{
    // The controllers hold the raw client pointer, so the container is emptied before the client
    // closes and is destroyed.
    if (m_client) {
        ServiceContainer::instance().clear();
        runToEnd(m_client->close());
        for (const QString& jobId : switches().jobIds())
            broker_ops::remove(m_broker, jobId);
        m_client.reset();
    }
    // The connected lambda captures this test, while the notifications object lives on. Cutting it
    // before the reset keeps the reset's own changes out of the test.
    QObject::disconnect(&ZLoaders::notifications(), nullptr, &ZLoaders::notifications(), nullptr);
    ZLoaders::resetForTests();
    m_window.reset();
    LastImportDirectoryService::setStore(nullptr);
    // Thumbnails still being written finish before the folder goes.
    backgroundPool()->waitForDone();
    if (m_hadTmpDir)
        qputenv("TMPDIR", m_savedTmpDir);
    else
        qunsetenv("TMPDIR");
    ServiceCallsTest::TearDown();
}

// The workspace is created first because the preparation looks it up through a callback that
// returns m_workspace. The alias lets a lookup by WorkspaceServerPrep reach the same controller.
void WorkspaceImportTest::openWorkspace(const QString& addonKey, double devicePixelRatio)
{
    AddonDetailController::Options options;
    options.files = files.get();
    options.broker = m_client.get();
    options.devicePixelRatio = [devicePixelRatio] { return devicePixelRatio; };
    ServiceContainer& container = ServiceContainer::instance();
    m_workspace = container.put(new AddonDetailController(container, std::move(options)), true);
    m_workspace->currentAddonKey.set(addonKey);

    AddonServerPrepController::Options prepOptions;
    prepOptions.workspace = [this] { return m_workspace; };
    prepOptions.files = files.get();
    m_prep = container.put(new AddonServerPrepController(container, std::move(prepOptions)), true);
    container.alias<WorkspaceServerPrep, AddonServerPrepController>();
    m_prep->setLogSink([this](const QString& line) { prepLog.append(line); });
}

// A condition that depends on a fake-clock timer does not come true here unless the test advances
// the clock itself.
bool WorkspaceImportTest::settle(const std::function<bool()>& done)
{
    return waitUntil(done);
}

// Ten quiet rounds in a row are needed before time jumps to the next timer; one busy round starts
// the count again. With a timer due in 500 ms, the clock moves by up to 500 ms and stops early as
// soon as new work begins.
bool WorkspaceImportTest::drive(const std::function<bool()>& done)
{
    // This guard runs on real time, so it also ends a wait in which the fake clock stands still.
    QDeadlineTimer deadline(kHangGuardMs);
    int idleRounds = 0;
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
        // A stalled request counts as busy, so drive does not advance time past it. Tests of a
        // time-out on a stalled request advance the clock themselves and use settle.
        const auto busyNow = [&] {
            return m_client->workerCallsInFlight() > 0 || client->requestsInFlight() > 0 ||
                   (m_prep && m_prep->inflightProbeCount() > 0) || backgroundPool()->activeThreadCount() > 0 ||
                   service().stalledCount() > 0;
        };
        if (busyNow()) {
            idleRounds = 0;
            continue;
        }
        // Arrivals of real I/O land before time moves on.
        if (++idleRounds < 10)
            continue;
        idleRounds = 0;
        // A negative value means that no timer is waiting. A timer due right now gives 0, which is
        // raised to 1 so that the clock does move.
        const qint64 next = clock.nextDueInMs();
        if (next >= 0)
            // A delivery handled on the way may start I/O: time stops there,
            // so its time-outs count from the moment it began.
            clock.advanceWhile(std::max<qint64>(next, 1), [&] { return !busyNow(); });
    }
    return true;
}

QList<ImageModelPtr> WorkspaceImportTest::importPictures(int count, QSize size)
{
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths.append(writePicture(QStringLiteral("p%1.png").arg(i), size));
    return workspace()._processFilePaths(paths);
}

// Goes around _processFilePaths, so the image is not imported. A fresh uuid each time makes the
// same path added twice two separate images.
ImageModelPtr WorkspaceImportTest::addImage(const QString& path)
{
    auto image = ImageModel::create(QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt,
                                    QFileInfo(path).fileName(), QFileInfo(path).fileName());
    image->fullPath = path;
    image->originalFullPath = path;
    QList<ImageModelPtr> images = workspace().workspaceImages.values();
    images.append(image);
    workspace().workspaceImages.assign(images);
    return image;
}

int WorkspaceImportTest::uploadRequests() const
{
    return int(const_cast<WorkspaceImportTest*>(this)->service().requestsTo(uploadPath()).size());
}

QStringList WorkspaceImportTest::uploadedUuids() const
{
    // The capture stops at the first dot or quote: filename="ab12.png" yields ab12. The result
    // follows the order of the service's request log.
    static const QRegularExpression part(QStringLiteral("name=\"files\"; filename=\"([^\".]+)"));
    QStringList uuids;
    for (const local_service::LoggedRequest& request :
         const_cast<WorkspaceImportTest*>(this)->service().requestsTo(uploadPath())) {
        // Latin-1 maps each byte to one character, so binary picture data in the body cannot upset
        // the decoding.
        auto matches = part.globalMatch(QString::fromLatin1(request.body));
        while (matches.hasNext())
            uuids.append(matches.next().captured(1));
    }
    return uuids;
}

quint32 WorkspaceImportTest::consumersOf(const QString& queue)
{
    const std::optional<QueueInfo> info = broker_ops::inspect(m_broker, queue);
    // A queue that cannot be inspected gives 9999, so a test expecting 0 consumers does not pass
    // by accident.
    return info ? info->consumers : 9999;
}

} // namespace zarvi::test
