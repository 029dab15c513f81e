/*
 * Gives each test two pollers that ask a local photo service over HTTP while their timers run on a
 * fake clock. SetUp opens the database before building the pollers, and TearDown drops them before
 * closing it. In between, a test moves by settling and advancing: real events run until no poll is
 * under way, then the clock jumps to the next timer. Requests are noted with their fake time as
 * they arrive, so a test can check the intervals by path.
 */
#include "tests/process_polling/polling_support.h"

#include "core/service_container.h"

namespace zarvi::test {

namespace {

template <typename T>
T awaitDone(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    // The coroutine gets everything as parameters because these live in its frame, while captures
    // would die with the temporary lambda. The references point to locals that outlast the wait.
    auto runner = [](QCoro::Task<T> inner, std::optional<T>& out, std::exception_ptr& failure,
                     bool& finished) -> QCoro::Task<> {
        try {
            out.emplace(co_await std::move(inner));
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    }(std::move(task), value, error, done);
    EXPECT_TRUE(waitUntil([&] { return done; }, 10000));
    // The error is carried out of the coroutine and thrown again here, so the caller sees it as
    // from a plain call.
    if (error)
        std::rethrow_exception(error);
    return *value;
}

} // namespace

RecordingAddonTracker& PollingTest::sharedAddonTracker()
{
    static RecordingAddonTracker tracker;
    return tracker;
}

RecordingEditorTracker& PollingTest::sharedEditorTracker()
{
    static RecordingEditorTracker tracker;
    return tracker;
}

void PollingTest::SetUp()
{
    // The members are references to the shared recorders, so assigning a fresh one wipes what an
    // earlier test left, its disabled ids included.
    addonTracker = RecordingAddonTracker{};
    editorTracker = RecordingEditorTracker{};
    ServiceCallsTest::SetUp();
    QObject::connect(&service(), &local_service::LocalPhotoService::requestReceived, &service(),
                     [this](const QString& path) {
                         QString key = path;
                         // Keys are stored without the leading slash, the form in which
                         // processPath and jobPath build them.
                         if (key.startsWith(QLatin1Char('/')))
                             key.remove(0, 1);
                         m_requestTimes[key].append(clock.monotonicMs());
                     });
    bool opened = false;
    auto opening = [](LocalDatabaseService& db, QString folder, bool& done) -> QCoro::Task<> {
        co_await db.init(folder);
        done = true;
    }(database, databaseFolder.path(), opened);
    ASSERT_TRUE(waitUntil([&] { return opened; }, 10000));
    processes = std::make_unique<ProcessRepository>(database);
    polling = std::make_unique<ProcessPollingService>(ServiceContainer::instance(), *processes, ai.get());
    // The flag is read at each call, so a test may switch the broker on after SetUp.
    polling->setBrokerConnectedSource([this] { return brokerConnected; });
    polling->setLogSink([this](const QString& line) { pollLog.append(line); });
    faceDetect = std::make_unique<FaceDetectPollingService>(ServiceContainer::instance(), files.get());
    faceDetect->setLogSink([this](const QString& line) { pollLog.append(line); });
    ServiceContainer& container = ServiceContainer::instance();
    container.lazyPutShared<AddonProcessPollingTarget>([] { return &sharedAddonTracker(); });
    container.lazyPutShared<EditorJobPollingTarget>([] { return &sharedEditorTracker(); });
}

void PollingTest::TearDown()
{
    ServiceContainer& container = ServiceContainer::instance();
    // The recorders belong to the test: the container only forgets them.
    container.remove<AddonProcessPollingTarget>();
    container.remove<EditorJobPollingTarget>();
    // The pollers go before the repository and database they use. From here on settle counts the
    // missing pollers as idle.
    polling.reset();
    faceDetect.reset();
    settle();
    bool closed = false;
    auto closing = [](LocalDatabaseService& db, bool& done) -> QCoro::Task<> {
        co_await db.close();
        done = true;
    }(database, closed);
    EXPECT_TRUE(waitUntil([&] { return closed; }, 10000));
    processes.reset();
    ServiceCallsTest::TearDown();
}

bool PollingTest::settle()
{
    return waitUntil(
        [this] {
            return (!polling || polling->pollsUnderway() == 0) && (!faceDetect || faceDetect->pollsUnderway() == 0);
        },
        10000);
}

bool PollingTest::advanceToNextPoll()
{
    if (!settle())
        return false;
    // A negative value means that no timer is armed. It is read only after settling, because a
    // poll under way may yet arm the next one.
    const qint64 due = clock.nextDueInMs();
    if (due < 0)
        return false;
    clock.advance(due);
    return true;
}

QCoro::Task<> PollingTest::store(QString processId, QString status)
{
    auto creating = processes->createProcess(processId, ProcessRepository::NewProcess{.status = status});
    co_await creating;
}

std::optional<ProcessEntity> PollingTest::row(const QString& processId)
{
    return awaitDone(processes->getByProcessId(processId));
}

bool PollingTest::logLine(const QString& fragment) const
{
    for (const QString& line : pollLog)
        if (line.contains(fragment))
            return true;
    return false;
}

} // namespace zarvi::test
