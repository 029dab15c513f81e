/*
 * Assembles the surroundings of the add-on tracker and takes them apart again, with time under the
 * test's control. SetUp lays the base: database, broker client, handler service, poller and
 * workspace. startTracker puts the tracker on top, and startJob then creates a process on the
 * service and registers it. These objects meet in the shared ServiceContainer and hold plain
 * pointers and references to one another, so TearDown removes the users before the things they
 * use. Of the waiting helpers, drive may move the fake clock, while settle and quiet only process
 * events.
 */
#include "tests/addon_tracking/tracker_support.h"

#include "core/completer.h"
#include "core/service_container.h"
#include "data/models/image_model.h"
#include "tests/support/log_lines.h"
#include "tools/local_service/status_publisher.h"
#include "utils/popups/z_loaders.h"

#include <QFile>
#include <QImage>
#include <QUuid>

namespace zarvi::test {

// GTEST_FAIL and the ASSERT below return early and leave `processes` null, which TearDown reads as
// the sign that setup did not finish.
void TrackerTest::SetUp()
{
    const std::optional<BrokerAddress> address = brokerAddress();
    if (!address)
        GTEST_FAIL() << "no suite broker (ZARVI_TEST_AMQP_URL unset): run the suite through scripts/test, which starts one";
    brokerAt = *address;
    log_lines::clear();
    // Installed before the base SetUp so that lines logged there are captured too; the previous
    // handler is kept for TearDown to put back.
    m_previousHandler = log_lines::install();
    ServiceCallsTest::SetUp();
    user = QStringLiteral("tracker-user-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    userId = user;
    service().statusPublisher().setBroker(brokerAt.url);
    service().statusPublisher().setUserId(user);
    // Status lookups never end a job by themselves here: each test decides.
    state().pollsToComplete = 1000000;
    runner().clearSwitches();

    bool opened = false;
    // The coroutine takes what it needs as parameters, not captures: parameters are copied into
    // its frame, while this closure is a temporary that is gone after the statement.
    auto opening = [](LocalDatabaseService& db, QString path, bool& done) -> QCoro::Task<> {
        co_await db.init(path);
        done = true;
    }(database, databaseFolder.path(), opened);
    ASSERT_TRUE(waitUntil([&] { return opened; }));
    processes = std::make_unique<ProcessRepository>(database);

    broker = std::make_unique<RabbitMQClient>([this] { return endpointOf(brokerAt); });
    RabbitMQHandlerService::setUserIdSource([this] { return std::optional<QString>(user); });
    ServiceContainer& container = ServiceContainer::instance();
    handler = container.put<RabbitMQHandlerService>(new RabbitMQHandlerService(broker.get()), true);
    polling = container.put<ProcessPollingService>(new ProcessPollingService(container, *processes, ai.get()), true);
    polling->setBrokerConnectedSource([this] { return broker && broker->isConnected(); });
    AddonDetailController::Options options;
    // Only the address is lent, so the flag must outlive the controller; TearDown removes the
    // controller while the fixture's members still exist.
    options.connectedFlag = &connectedFlag;
    workspace = container.put(new AddonDetailController(container, std::move(options)), true);
}

void TrackerTest::startTracker()
{
    ServiceContainer& container = ServiceContainer::instance();
    auto* created = new AddonProcessManagementController(container, processes.get(), ai.get());
    created->setLogSink([this](const QString& line) { trackerLog.append(line); });
    // The session's readiness, as the bootstrap runs it: one run that
    // connects the broker and sets up the listeners, shared by every caller.
    auto readiness = std::make_shared<std::optional<Completer<bool>>>();
    // The shared optional is the state common to all callers: empty until the first one arrives,
    // then holding the completer that later ones wait on. `gate` is copied here, so a gate
    // assigned after startTracker has no effect.
    created->setMqReadiness([this, readiness, gate = brokerGate]() -> QCoro::Task<> {
        if (*readiness) {
            auto waiting = (*readiness)->future();
            (void)co_await waiting;
            co_return;
        }
        // Filled before the first co_await. A second caller arriving while this run is suspended
        // then finds it and waits, where it would otherwise connect again.
        readiness->emplace();
        if (gate) {
            auto opening = gate->future();
            (void)co_await opening;
        }
        // A failed connect is swallowed so that the run goes on to the listeners and can still
        // complete the waiting callers.
        try {
            auto connecting = broker->initialize();
            co_await connecting;
        } catch (...) {
        }
        auto listening = tracker->ensureAddonMqListeners();
        co_await listening;
        (*readiness)->complete(true);
    });
    // With `created` as context object the connection ends together with the tracker. A first
    // report finds no entry, which starts at 0 and becomes 1.
    QObject::connect(created, &AddonProcessManagementController::reportHandled, created,
                     [this](const QString& id) { ++m_handled[id]; });
    tracker = container.put<AddonProcessManagementController>(created, true);
    // The aliases make lookups by these three interfaces reach the same tracker instance.
    container.alias<AddonProcessPollingTarget, AddonProcessManagementController>();
    container.alias<AddonJobActivity, AddonProcessManagementController>();
    container.alias<AddonJobImageState, AddonProcessManagementController>();
}

void TrackerTest::TearDown()
{
    if (!processes) {
        ServiceCallsTest::TearDown();
        return;
    }
    ServiceContainer& container = ServiceContainer::instance();
    // Queue names are collected now because the tracker that knows them is removed below. With
    // processes p1 and p2 the list is the user, p1 and p2.
    QStringList queues{user};
    if (tracker)
        queues << tracker->processStates.keys();
    if (tracker)
        (void)quiet();
    container.remove<AddonProcessManagementController>();
    tracker = nullptr;
    // The poller works on `*processes` and the database, so polls under way must end before either
    // goes away.
    polling->stopAllPolling();
    (void)settle([this] { return polling->pollsUnderway() == 0; });
    container.remove<ProcessPollingService>();
    container.remove<AddonDetailController>();
    container.remove<ApplyQueueFileWatch>();
    // Disconnecting needs the client, and the handler service holds a raw pointer to it. Hence
    // this order: disconnect, remove the service, close, and only then reset the client.
    if (broker)
        (void)runToEnd(handler->disconnectAll());
    container.remove<RabbitMQHandlerService>();
    if (broker)
        (void)runToEnd(broker->close());
    broker.reset();
    // The source is static and its lambda captures this fixture, so it must not stay behind for
    // the next test.
    RabbitMQHandlerService::setUserIdSource({});
    for (const QString& queue : queues)
        broker_ops::remove(brokerAt, queue);
    bool closed = false;
    auto closing = [](LocalDatabaseService& db, bool& done) -> QCoro::Task<> {
        co_await db.close();
        done = true;
    }(database, closed);
    // EXPECT, not ASSERT: the cleanup below has to run even when the close times out.
    EXPECT_TRUE(waitUntil([&] { return closed; }));
    processes.reset();
    ZLoaders::resetForTests();
    ServiceCallsTest::TearDown();
    qInstallMessageHandler(m_previousHandler);
}

// Writes a real 64 x 48 PNG whose size matches the model's fields. Without a file name, uuid "a"
// gives "a.png". The workspace list is read, extended and assigned back, so images added earlier
// stay.
ImageModelPtr TrackerTest::addImage(const QString& uuid, const QString& fileName)
{
    const QString name = fileName.isEmpty() ? uuid + QStringLiteral(".png") : fileName;
    const QString path = pictures.filePath(name);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(qRgb(40, 120, 200));
    EXPECT_TRUE(picture.save(path, "PNG"));
    ImageModelPtr image = ImageModel::create(uuid, std::nullopt, name, name);
    image->fullPath = path;
    image->originalFullPath = path;
    image->imageWidth = 64;
    image->imageHeight = 48;
    QList<ImageModelPtr> images = workspace->workspaceImages.values();
    images.append(image);
    workspace->workspaceImages.assign(images);
    return image;
}

// The service creates the process first, because its id is what gets registered with the tracker.
// The wait at the end also asks for a consumer on the queue named after that id, so a report
// published after the return has a listener.
QString TrackerTest::startJob(const QStringList& uuids, const QString& addonKey, bool pollingOn,
                              const QJsonObject& options, bool holdLookups)
{
    const QString fileId = uploadedFileId(addonKey);
    // Inserted after copying the options, so it replaces a file_id given there.
    QJsonObject body = options;
    body.insert(QStringLiteral("file_id"), fileId);
    const local_service::ServiceState::StoredFile* file = state().file(fileId);
    const QString id = state().startProcess(addonKey, body, fileId, file ? state().fileUrl(*file) : QString(), true).id;
    // Set before the registration, which may already start a lookup when polling is on.
    if (holdLookups)
        service().setStalled(statusPath(id));
    AddonProcessManagementController::NewProcess process;
    process.estimatedSeconds = 20;
    process.processId = id;
    process.progress = 0.0;
    process.serviceName = addonKey;
    process.status = QStringLiteral("pending");
    process.statusText = QStringLiteral("Processing");
    process.imageUuids = uuids;
    process.polling = pollingOn;
    // Shared, because the wait below can give up at its limit while the coroutine is still to
    // write the flag.
    auto done = std::make_shared<bool>(false);
    [](AddonProcessManagementController* t, AddonProcessManagementController::NewProcess p,
       std::shared_ptr<bool> finished) -> QCoro::Task<> {
        auto creating = t->createProcess(p);
        co_await creating;
        *finished = true;
    }(tracker, process, done);
    // The clock stands still: tests decide when time passes.
    EXPECT_TRUE(settle([&] { return *done && broker->hasConsumer(id); })) << "registration never ended";
    return id;
}

bool TrackerTest::drive(const std::function<bool()>& done)
{
    // Passing the HTTP client makes time stand still during requests as well as during broker
    // work.
    return driveUntil(done, clock, *broker, kBrokerIoLimitMs, client.get());
}

bool TrackerTest::settle(const std::function<bool()>& done, int limitMs)
{
    return waitUntil(done, limitMs);
}

// A missing tracker or poller counts as idle, so this also works before startTracker.
bool TrackerTest::quiet()
{
    return waitUntil([this] {
        return (!tracker || tracker->reportsInProgress() == 0) && (!polling || polling->pollsUnderway() == 0);
    });
}

// Gives nullopt when the read yields no row. The coroutine writes into locals of this function
// through references.
std::optional<ProcessEntity> TrackerTest::row(const QString& processId)
{
    std::optional<ProcessEntity> found;
    bool done = false;
    [](ProcessRepository& repository, QString id, std::optional<ProcessEntity>& out, bool& finished) -> QCoro::Task<> {
        auto reading = repository.getByProcessId(id);
        out = co_await reading;
        finished = true;
    }(*processes, processId, found, done);
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return found;
}

// Parameters are by value since the coroutine can suspend after the caller's arguments are gone.
// The stored text keeps two spaces at either end.
QCoro::Task<> TrackerTest::storeRow(QString processId, QString status, QString serviceName)
{
    auto creating = processes->createProcess(
        processId, ProcessRepository::NewProcess{
                       .serviceName = serviceName, .status = status, .textProcess = QStringLiteral("  stored text  ")});
    co_await creating;
}

bool TrackerTest::trackerLogged(const QString& fragment) const
{
    return trackerLogCount(fragment) > 0;
}

// Counts lines, not occurrences: a line holding the fragment twice adds 1.
int TrackerTest::trackerLogCount(const QString& fragment) const
{
    int count = 0;
    for (const QString& line : trackerLog)
        count += line.contains(fragment) ? 1 : 0;
    return count;
}

// Reads the lines captured since SetUp cleared them, a different source from the tracker's own log
// sink.
int TrackerTest::debugCount(const QString& fragment) const
{
    int count = 0;
    for (const QString& line : log_lines::all())
        count += line.contains(fragment) ? 1 : 0;
    return count;
}

} // namespace zarvi::test
