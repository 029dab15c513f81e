// The connectivity monitor: link reports, name lookups against a local
// name (nothing leaves the machine) and the connection-error test.
#include "core/service_container.h"
#include "features/services/connectivity/network_manager.h"
#include "localization/locale_settings.h"
#include "platform/linux/connectivity_linux.h"
#include "tests/lifecycle/lifecycle_support.h"

using namespace zarvi;
using namespace zarvi::test;
using Kind = platform::ConnectivityKind;

namespace {

// The operating system's reports, given by the test.
class ReportedConnectivity final : public platform::Connectivity {
public:
    QList<Kind> kinds{Kind::wifi};
    QList<Kind> checkConnectivity() const override { return kinds; }
    QString backendName() const override { return QStringLiteral("test"); }
    void report(QList<Kind> next)
    {
        kinds = next;
        emit connectivityChanged(next);
    }
};

// The system's resolution, counted while it runs.
QCoro::Task<QList<QHostAddress>> countedResolve(QString host, qint64 timeoutMs, int* underway)
{
    ++*underway;
    struct Ended {
        int* count;
        ~Ended() { --*count; }
    } ended{underway};
    co_return co_await NetworkManager::systemResolve(std::move(host), timeoutMs);
}

class ConnectivityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        // The manager's toasts go to its container's prompts, never to the
        // process-wide ones.
        LifecyclePrompts::install(&processPrompts);
        container.lazyPutShared<LifecyclePrompts>([this] { return &prompts; });
        LocaleSettings::instance().setLocale(AppLocale::en);
        NetworkManager::setLookupHost(QStringLiteral("localhost"));
        NetworkManager::setHostResolver([this](QString host, qint64 timeoutMs) {
            ++lookups;
            return countedResolve(std::move(host), timeoutMs, &underway);
        });
        container.lazyPut<NetworkManager>([this] { return new NetworkManager(container, &connectivity); }, true);
    }
    void TearDown() override
    {
        container.clear();
        // A lookup still under way holds a timer on the test's clock.
        EXPECT_TRUE(waitUntil([this] { return underway == 0; }));
        NetworkManager::setHostResolver({});
        NetworkManager::setLookupHost(NetworkManager::kDefaultLookupHost);
        LifecyclePrompts::install(nullptr);
        EXPECT_TRUE(processPrompts.notes.isEmpty()) << "a toast reached the process-wide prompts";
        Clock::setInstance(nullptr);
    }
    NetworkManager& manager() { return container.find<NetworkManager>(); }
    // Lets the coroutines of a report finish: the lookups are real I/O, and
    // what follows a lookup runs on as it ends.
    void settle(NetworkManager& network)
    {
        auto done = launch(network.isConnected());
        ASSERT_TRUE(waitUntil([&] { return done->done && underway == 0; }));
    }
    int toasts() const { return prompts.count(QStringLiteral("toast")); }

    FakeClock clock;
    RecordingPrompts prompts;
    RecordingPrompts processPrompts;
    LogCapture log;
    ReportedConnectivity connectivity;
    ServiceContainer container;
    int lookups = 0;
    int underway = 0; // lookups started and not yet ended
};

TEST_F(ConnectivityTest, LinkReportsSetTheFlagWithoutLookups)
{
    NetworkManager& network = manager(); // the first lookup creates and starts it
    EXPECT_TRUE(network.connected().value()) << "true until the first check ends";
    settle(network);
    EXPECT_EQ(network.connectionStatus().values(), (QList<Kind>{Kind::wifi}));
    EXPECT_TRUE(network.connected().value());
    EXPECT_EQ(lookups, 0) << "a reported link needs no name lookup";

    connectivity.report({Kind::ethernet, Kind::vpn});
    settle(network);
    EXPECT_TRUE(network.connected().value());
    EXPECT_EQ(lookups, 0);
    EXPECT_TRUE(log.has(QStringLiteral("📶 [NetworkManager] checkConnectivity result: [ethernet, vpn]")));
}

TEST_F(ConnectivityTest, SameReportRunsNoCheck)
{
    NetworkManager& network = manager();
    settle(network);
    const int checks = log.count(QStringLiteral("checkConnectivity result"));
    auto again = launch(network.updateConnectionStatus({Kind::wifi}));
    ASSERT_TRUE(again->done);
    EXPECT_EQ(log.count(QStringLiteral("checkConnectivity result")), checks);
    EXPECT_EQ(toasts(), 0);
}

TEST_F(ConnectivityTest, NoLinkButTheNameResolvesStaysConnected)
{
    connectivity.kinds = {Kind::none};
    NetworkManager& network = manager();
    settle(network);
    EXPECT_TRUE(network.connected().value());
    EXPECT_GE(lookups, 1);
    EXPECT_EQ(toasts(), 0) << "a misreported link shows nothing";
}

TEST_F(ConnectivityTest, NoLinkAndNoLookupIsOfflineWithOneToast)
{
    NetworkManager& network = manager();
    settle(network);
    NetworkManager::setLookupHost(QString()); // a lookup that fails on this machine
    connectivity.kinds = {Kind::none};

    auto report = launch(network.updateConnectionStatus({Kind::none}));
    ASSERT_TRUE(waitUntil([&] { return report->done; }));
    EXPECT_FALSE(network.connected().value());
    ASSERT_EQ(toasts(), 1);
    EXPECT_EQ(prompts.notes.last().message, QStringLiteral("No Internet Connection"));
    EXPECT_TRUE(log.has(QStringLiteral("📶 [NetworkManager] Exception in checkConnectivity: ")));
    EXPECT_TRUE(log.has(QStringLiteral("📶 [NetworkManager] Exception in lookup fallback: ")));

    auto same = launch(network.updateConnectionStatus({Kind::none}));
    ASSERT_TRUE(same->done);
    EXPECT_EQ(toasts(), 1) << "the same report shows nothing again";

    connectivity.report({Kind::wifi});
    settle(network);
    EXPECT_TRUE(network.connected().value());
    EXPECT_EQ(toasts(), 1) << "nothing is shown when the connection comes back";
}

TEST_F(ConnectivityTest, OfflineCheckEndsAfterTwoLookupTimeOuts)
{
    // Lookups that never answer by themselves: only their bound ends them.
    NetworkManager::setHostResolver([](QString host, qint64 timeoutMs) -> QCoro::Task<QList<QHostAddress>> {
        co_await Clock::instance().sleep(timeoutMs);
        throw std::runtime_error("Failed host lookup: '" + host.toStdString() + "' (timed out)");
    });
    connectivity.kinds = {Kind::none};
    NetworkManager network(container, &connectivity);
    auto check = launch(network.isConnected());
    clock.advance(NetworkManager::kLookupTimeoutMs);
    EXPECT_FALSE(check->done) << "the second lookup runs after the first timed out";
    clock.advance(NetworkManager::kLookupTimeoutMs);
    ASSERT_TRUE(check->done);
    EXPECT_FALSE(*check->value);

    auto local = launch(NetworkManager::systemResolve(QStringLiteral("localhost"), NetworkManager::kLookupTimeoutMs));
    ASSERT_TRUE(waitUntil([&] { return local->done; }));
    ASSERT_TRUE(local->value);
    EXPECT_FALSE(local->value->isEmpty()) << "the system resolution answers for a local name";
}

TEST_F(ConnectivityTest, ClosedManagerIgnoresReports)
{
    NetworkManager& network = manager();
    settle(network);
    container.remove<NetworkManager>();
    ASSERT_TRUE(waitUntil([this] { return underway == 0; }));
    const int checks = log.count(QStringLiteral("checkConnectivity result"));
    // A reported link needs no lookup: a manager still listening would
    // check and log at once.
    connectivity.report({Kind::mobile});
    EXPECT_EQ(underway, 0);
    EXPECT_EQ(log.count(QStringLiteral("checkConnectivity result")), checks);
    NetworkManager& fresh = manager();
    settle(fresh);
    EXPECT_EQ(fresh.connectionStatus().values(), (QList<Kind>{Kind::mobile})) << "a later lookup makes a fresh one";
}

TEST(ConnectionErrorTest, RecognisesConnectionFailures)
{
    const struct {
        const char* message;
        bool expected;
    } cases[] = {
        {"Connection REFUSED by peer", true},
        {"SocketException: OS Error", true},
        {"Failed host lookup: 'api.zarvi.app'", true},
        {"TLS HandShake failed", true},
        {"Đã có lỗi xảy ra.", true},
        {"error.general.something_went_wrong", true},
        {"The request timed out after 60 s", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkManager::isConnectionError(QString::fromUtf8(c.message)), c.expected) << c.message;
}

TEST(LinuxConnectivityTest, LoadsABackendOrReportsUnknown)
{
    platform::linux_impl::LinuxConnectivity connectivity;
    EXPECT_FALSE(connectivity.backendName().isEmpty());
    const QList<Kind> kinds = connectivity.checkConnectivity();
    ASSERT_FALSE(kinds.isEmpty());
    if (connectivity.backendName() == QLatin1String("unknown")) {
        EXPECT_EQ(kinds, (QList<Kind>{Kind::none}));
    }
}

} // namespace
