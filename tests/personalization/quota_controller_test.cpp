// The usage-counter holder against the local photo service: throttling on
// the fake clock, the signed-out skip, failures, sign-out and the periodic
// refresh, counted in the service's request log.
#include "common/widgets/header/z_header.h"
#include "core/service_container.h"
#include "data/repositories/addon_repository.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "features/services/quota/quota_controller.h"
#include "localization/locale_settings.h"
#include "tests/personalization/personalization_fixture.h"
#include "utils/storage/key_value_store.h"

#include <QJsonArray>
#include <QTemporaryDir>

namespace zarvi::test {
namespace {

// Checks a usage-counter holder by two observations: how many requests for one path reached the
// local service, and which counters the holder shows afterwards. Most tests register the holder,
// which starts a fetch by itself, wait until that fetch has stored counters, then move the clock
// or call the fetch helper and compare request totals. Whatever the service should answer has to
// be set before the fetch that reads it. The throttling cases move time with clock.advance(), so
// the windows they measure don't depend on how fast the test runs.
const QString kQuotaPath = QStringLiteral("ai-addons/quota");

class QuotaControllerTest : public SignedInServiceTest {
protected:
    // Registers the holder as GeneralBindings does; its first fetch runs.
    QuotaController& registerHolder()
    {
        ServiceContainer& container = ServiceContainer::instance();
        // The alias makes a lookup of HeaderQuotaReadings yield this same holder, which is how a
        // reader that knows just that type can reach it.
        container.alias<HeaderQuotaReadings, QuotaController>();
        return *container.put<QuotaController>(new QuotaController(container, addons.get()), true);
    }
    // A running total for the test, the holder's own first fetch included, so the expected numbers
    // are sums and not increments.
    int requests() { return requestsTo(kQuotaPath); }
    // Runs one fetch to its end, so the counters and the request total can be read right after it.
    // A failed ASSERT leaves this helper but not the calling test.
    void fetch(QuotaController& holder, bool force)
    {
        auto outcome = run(holder.fetchQuota(force));
        ASSERT_TRUE(outcome->done);
        ASSERT_FALSE(outcome->error) << "fetchQuota never fails";
    }
};

TEST_F(QuotaControllerTest, FetchesWithinFifteenSecondsAreSkippedWhileCountersAreHeld)
{
    state().daily = {10, 3};
    QuotaController& holder = registerHolder();
    // The first fetch was started by the registration and nobody awaits it. The throttle applies
    // while counters are held, so the later steps need this reply stored first.
    ASSERT_TRUE(waitUntil([&] { return holder.quota().hasValue(); }));
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(holder.dailyUsed(), 3);
    EXPECT_EQ(holder.dailyLimit(), 10);

    clock.advance(20'000);
    fetch(holder, false); // the first refresh, 20 s after the start
    EXPECT_EQ(requests(), 2);
    clock.advance(5'000);
    fetch(holder, false); // 5 s later: skipped
    EXPECT_EQ(requests(), 2);
    // The skipped fetch must not have restarted the window. Counted from it, 11 s would be skipped
    // again; counted from the last one sent it is 5 + 11 = 16 s, and the request goes out.
    clock.advance(11'000);
    holder.refreshData(); // 16 s after the first refresh
    EXPECT_TRUE(waitUntil([&] { return requests() == 3; }));

    // A forced fetch is never throttled.
    state().daily = {10, 4};
    // No time has passed since the third request, so without the force flag this one would be
    // skipped. The change from 3 to 4 shows that the new reply was stored.
    fetch(holder, true);
    EXPECT_EQ(requests(), 4);
    EXPECT_EQ(holder.dailyUsed(), 4);
}

TEST_F(QuotaControllerTest, AHolderAsksTheRepositoryOfTheContainerItIsRegisteredIn)
{
    ASSERT_FALSE(ServiceContainer::instance().isRegistered<AddonRepository>()) << "the test's own container only";
    state().daily = {12, 5};
    ServiceContainer local;
    local.lazyPutShared<AddonRepository>([this] { return addons.get(); });
    QuotaController* holder = local.put<QuotaController>(new QuotaController(local), true);
    ASSERT_TRUE(waitUntil([&] { return holder->quota().hasValue(); }));
    EXPECT_EQ(holder->dailyUsed(), 5);
    EXPECT_EQ(holder->dailyLimit(), 12);
    EXPECT_EQ(requests(), 1);
    local.clear();
}

TEST_F(QuotaControllerTest, SignedOutNothingIsSentEvenWhenForced)
{
    // Signing out before the registration covers the holder's own first fetch too, so the zero
    // below stands for three attempts.
    signOut();
    QuotaController& holder = registerHolder();
    fetch(holder, true);
    fetch(holder, false);
    EXPECT_EQ(requests(), 0);
    EXPECT_FALSE(holder.quota().hasValue());
    // A skipped fetch leaves no time behind. Otherwise it would open a throttle window without
    // having asked the service.
    EXPECT_FALSE(holder.lastFetchTime().has_value());
    EXPECT_TRUE(holder.hasRefreshTimer()); // the timer runs in any case
}

// The signed-out check asks the session of the holder's container: signed
// out there, nothing is sent, while the program's session is signed in.
TEST_F(QuotaControllerTest, AHolderFollowsTheSessionOfItsContainer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A store opened in an empty folder holds no session, so the repository built on it below
    // counts as signed out.
    KeyValueStore signedOut;
    ASSERT_TRUE(signedOut.open(dir.path()));
    ServiceContainer local;
    local.lazyPutShared<AddonRepository>([this] { return addons.get(); });
    // Registered before the holder, because the holder's first fetch starts with its registration
    // and has to find this session.
    local.put<AuthenticationRepository>(new AuthenticationRepository(local, client.get(), &signedOut), true);
    ASSERT_TRUE(ServiceContainer::instance().find<AuthenticationRepository>().isAuthenticated());
    QuotaController* holder = local.put<QuotaController>(new QuotaController(local), true);
    // Forced, so that the missing request can't be put down to the throttle.
    fetch(*holder, true);
    EXPECT_EQ(requests(), 0);
    EXPECT_FALSE(holder->quota().hasValue());
    local.clear();
}

TEST_F(QuotaControllerTest, AFailureKeepsTheCountersAndOpensANewWindow)
{
    state().daily = {10, 3};
    QuotaController& holder = registerHolder();
    ASSERT_TRUE(waitUntil([&] { return holder.quota().hasValue(); }));
    clock.advance(20'000);
    service().failNext(kQuotaPath, 500, 500, QStringLiteral("quota store down"));
    // The service now counts 9, so reading 3 below proves that the old counters were kept and not
    // fetched again.
    state().daily = {10, 9};
    fetch(holder, false);
    EXPECT_EQ(requests(), 2);
    EXPECT_EQ(holder.dailyUsed(), 3);
    EXPECT_TRUE(logged(QStringLiteral("--- [QUOTA CONTROLLER] fetchQuota error: ")));
    // The failed attempt is stamped as well. Measured from the first fetch, the next call would
    // come 25 s later and would be sent.
    EXPECT_EQ(holder.lastFetchTime(), clock.monotonicMs());

    clock.advance(5'000);
    fetch(holder, false);
    EXPECT_EQ(requests(), 2); // within 15 s of the failed one
}

TEST_F(QuotaControllerTest, AfterClearDataAndANewSignInTheFirstFetchGoesOut)
{
    QuotaController& holder = registerHolder();
    ASSERT_TRUE(waitUntil([&] { return holder.quota().hasValue(); }));
    holder.clearData(); // sign-out
    signOut();
    EXPECT_FALSE(holder.quota().hasValue());
    EXPECT_EQ(holder.dailyLimit(), std::nullopt);
    fetch(holder, false);
    EXPECT_EQ(requests(), 1);

    signIn(QStringLiteral("second@example.com"));
    // By time alone this fetch would be skipped. It goes out because clearData() dropped what the
    // throttle goes by.
    clock.advance(1'000); // well within 15 s of the last fetch
    fetch(holder, false);
    EXPECT_EQ(requests(), 2);
    EXPECT_TRUE(holder.quota().hasValue());
}

TEST_F(QuotaControllerTest, AReplyArrivingAfterClearDataIsDropped)
{
    QuotaController& holder = registerHolder();
    ASSERT_TRUE(waitUntil([&] { return holder.quota().hasValue(); }));
    clock.advance(20'000);
    // The reply is held; meanwhile the user signs out.
    service().setStalled(kQuotaPath);
    auto outcome = start(finished(holder.fetchQuota(false)));
    // The request must have reached the service before the clear, or there would be no reply under
    // way to drop.
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    holder.clearData();
    service().setStalled(kQuotaPath, false);
    // A successful reply with data would normally be stored, so the empty holder at the end can
    // come from nothing but the drop.
    service().script(kQuotaPath, 200,
                     QJsonObject{{QStringLiteral("success"), true},
                                 {QStringLiteral("data"), QJsonObject{{QStringLiteral("daily"), QJsonObject{}}}}});
    service().releaseStalled(200);
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(holder.quota().hasValue());
}

TEST_F(QuotaControllerTest, CountersAbsentFromTheReplyAreNone)
{
    struct Case {
        QJsonObject data;
        std::optional<int> dailyLimit, dailyUsed, exportLimit, exportUsed;
    };
    // The cases run on one holder, so each reply has to replace the counters as a whole: the last
    // case expects no export limit although the one before it left 30. A missing number is none,
    // not 0.
    const std::vector<Case> cases = {
        {QJsonObject{{QStringLiteral("daily"), QJsonObject{{QStringLiteral("limit"), 5}, {QStringLiteral("used"), 2}}}},
         5, 2, std::nullopt, std::nullopt},
        {QJsonObject{{QStringLiteral("export"), QJsonObject{{QStringLiteral("limit"), 30}}}}, std::nullopt,
         std::nullopt, 30, std::nullopt},
        {QJsonObject{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    QuotaController& holder = registerHolder();
    ASSERT_TRUE(waitUntil([&] { return holder.quota().hasValue(); }));
    for (const Case& c : cases) {
        service().script(kQuotaPath, 200,
                         QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), c.data}});
        // Forced because the clock stands still between the cases.
        fetch(holder, true);
        EXPECT_EQ(holder.dailyLimit(), c.dailyLimit);
        EXPECT_EQ(holder.dailyUsed(), c.dailyUsed);
        EXPECT_EQ(holder.exportLimit(), c.exportLimit);
        EXPECT_EQ(holder.exportUsed(), c.exportUsed);
    }
    // A successful reply without data holds no counters.
    service().script(kQuotaPath, 200, QJsonObject{{QStringLiteral("success"), true}});
    fetch(holder, true);
    EXPECT_FALSE(holder.quota().hasValue());
}

TEST_F(QuotaControllerTest, TheHalfHourTimerFetchesUntilStopped)
{
    // Without a session repository the fetches go on (and no session check
    // runs on the clock meanwhile).
    ServiceContainer::instance().remove<AuthenticationRepository>();
    QuotaController& holder = registerHolder();
    ASSERT_TRUE(waitUntil([&] { return holder.quota().hasValue(); }));
    // An interval is far longer than the 15 s window, so the timer's fetch isn't throttled.
    clock.advance(QuotaController::kRefreshIntervalMs);
    EXPECT_TRUE(waitUntil([&] { return requests() == 2; }));
    clock.advance(QuotaController::kRefreshIntervalMs);
    EXPECT_TRUE(waitUntil([&] { return requests() == 3; }));

    holder.stopRefreshTimer();
    holder.stopRefreshTimer(); // nothing the second time
    EXPECT_FALSE(holder.hasRefreshTimer());
    clock.advance(2 * QuotaController::kRefreshIntervalMs);
    fetch(holder, true); // a fence: had the timer fired, its request came first
    // Three requests so far plus the forced one make 4; a timer still running would have made it
    // at least 5.
    EXPECT_EQ(requests(), 4);
}

TEST_F(QuotaControllerTest, TheHeaderChipsFollowTheHolder)
{
    LocaleSettings::instance().setLocale(AppLocale::en);
    state().daily = {200, 12};
    state().exports = {30, 1};
    // The chips are built before there is a holder, so they have to notice one that is registered
    // later.
    ZQuotaChips chips(ServiceContainer::instance());
    EXPECT_TRUE(chips.chipTexts().isEmpty());
    QuotaController& holder = registerHolder();
    ASSERT_TRUE(waitUntil([&] {
        return chips.chipTexts() == QStringList{QStringLiteral("12/200"), QStringLiteral("1/30")};
    })) << chips.chipTexts().join(QLatin1Char(' ')).toStdString();
    holder.clearData();
    // Read without waiting: the clear reaches the chips within the call.
    EXPECT_TRUE(chips.chipTexts().isEmpty());
}

} // namespace
} // namespace zarvi::test
