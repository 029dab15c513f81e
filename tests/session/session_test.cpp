/*
 * Drives AuthenticationRepository through the life of a session: token set-up, timers, refresh,
 * session checks, user reads, sign-out and the redirect between screens. A test typically signs in
 * at the local service, scripts its replies or moves the fake clock, then compares the key-value
 * store, the recorded steps and notices, and the service's request log with what should have
 * happened. Pairing launch with settle leaves the clock still, while run and drive move it on, so
 * the choice matters wherever elapsed time is counted. Table-driven tests reuse one repository and
 * one service for their rounds, so a round must reset whatever it is about to count.
 */
#include "core/shell_services.h"
#include "data/repositories/addon_repository.h"
#include "data/repositories/authentication/firebase_exceptions.h"
#include "data/repositories/file_repository.h"
#include "tests/session/session_fixture.h"
#include "utils/exceptions/z_exceptions.h"

#include <QJsonArray>

namespace zarvi::test {
namespace {

using local_service::LocalPhotoService;

// Store keys shared with the repository. The tests read and write them directly, so a key renamed
// there must be renamed here too.
const QString kUser = QStringLiteral("currentUser");
const QString kToken = QStringLiteral("token");
const QString kRefresh = QStringLiteral("refresh_token");

// Gives these tests a suite name of their own; GoogleTest builds a fresh fixture, and so a fresh
// store and clock, per test.
class SessionRepositoryTest : public SessionTest {};

// The maintenance check and the broker warm-up of one container, writing
// what they are asked into the session's steps.
class RecordedMaintenance final : public MaintenanceCheck {
public:
    // Keeps a reference to the fixture's list, so that its entries land in the same sequence as
    // the hooks' entries and their order can be compared.
    explicit RecordedMaintenance(QStringList& steps) : m_steps(steps) {}
    void startPeriodicCheck() override { m_steps.append(QStringLiteral("maintenance: periodic")); }
    QCoro::Task<> checkMaintenanceStatus(bool force) override
    {
        // QString::arg prints a bool as a number, so an unforced check is recorded as "check(0)"
        // and a forced one as "check(1)".
        m_steps.append(QStringLiteral("maintenance: check(%1)").arg(force));
        // Makes the function a coroutine; without it no task would be returned. There is nothing
        // to await, so the step is recorded before the caller goes on.
        co_return;
    }
    void ensureModalShownIfActive(bool forceReopen) override
    {
        m_steps.append(QStringLiteral("maintenance: modal(%1)").arg(forceReopen));
    }

private:
    QStringList& m_steps;
};

class RecordedWarmUp final : public SessionWarmUp {
public:
    // Writes into the same list as the hooks, so a warm-up reached through the container can be
    // told from the hook's own "ensureAddonMqReady" entry.
    explicit RecordedWarmUp(QStringList& steps) : m_steps(steps) {}
    QCoro::Task<> ensureAddonMqReady() override
    {
        m_steps.append(QStringLiteral("warm-up"));
        co_return;
    }

private:
    QStringList& m_steps;
};

// Any doubt about the token must give an empty expiry rather than a guessed one, because the
// expiry decides when the user is signed out.
TEST_F(SessionRepositoryTest, ExpiryIsReadOnlyFromAnIntegerExpOfAThreePartToken)
{
    const qint64 exp = 1767261600; // 2026-01-01 10:00 UTC
    struct Case {
        QString token;
        bool armed;
    };
    // After the one good token come a fractional exp, an exp given as text, no exp, a token cut to
    // two parts, a payload that is not Base64, and a payload that is a JSON array instead of an
    // object.
    const Case cases[] = {
        {makeToken(QJsonObject{{QStringLiteral("exp"), exp}}), true},
        {makeToken(QJsonObject{{QStringLiteral("exp"), double(exp) + 0.5}}), false},
        {makeToken(QJsonObject{{QStringLiteral("exp"), QStringLiteral("1767261600")}}), false},
        {makeToken(QJsonObject{{QStringLiteral("sub"), QStringLiteral("u")}}), false},
        {makeToken(QJsonObject{{QStringLiteral("exp"), exp}}).section(QLatin1Char('.'), 0, 1), false},
        {QStringLiteral("a.%%%.c"), false},
        {QStringLiteral("a.") + QString::fromLatin1(QByteArray("[1,2]").toBase64()) + QStringLiteral(".c"), false},
    };
    for (const Case& c : cases) {
        const auto expiry = AuthenticationRepository::tokenExpiry(c.token);
        EXPECT_EQ(expiry.has_value(), c.armed) << c.token.toStdString();
        if (expiry) {
            // The claim counts seconds and QDateTime milliseconds: 1767261600 must come back as
            // 1767261600000.
            EXPECT_EQ(expiry->toMSecsSinceEpoch(), exp * 1000);
        }
    }
    // An exp written with a fraction point counts as no expiry.
    const QString fraction =
        QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
        QString::fromLatin1(QByteArray(R"({"exp":1767261600.0})").toBase64(QByteArray::Base64UrlEncoding)) +
        QStringLiteral(".sig");
    // The payload is written as raw text because QJsonObject would print a whole number without
    // its ".0". The value equals a valid exp, so the refusal rests on the notation alone.
    EXPECT_FALSE(AuthenticationRepository::tokenExpiry(fraction).has_value());
    // Looks at the log after all the tokens have been read, so it proves that a decoding error was
    // reported, not which token caused it.
    EXPECT_TRUE(logged(QStringLiteral("Error decoding token:")));
}

TEST_F(SessionRepositoryTest, TokenWithoutReadableExpiryArmsNoTimerButStartsTheSessionCheck)
{
    // The section call keeps header and payload and drops the signature. The exp itself lies an
    // hour ahead, so the missing third part is the sole reason for no expiry timer.
    repository->setupToken(tokenExpiringIn(3600000).section(QLatin1Char('.'), 0, 1), QStringLiteral("r1"));
    EXPECT_FALSE(repository->hasExpiryTimer());
    EXPECT_TRUE(repository->hasSessionTimer());
    EXPECT_EQ(store.readString(kRefresh), QStringLiteral("r1"));

    // A second set-up without a refresh token keeps the stored one.
    repository->setupToken(makeToken(QJsonObject{{QStringLiteral("exp"), 1.5}}), std::nullopt);
    // An exp of 1.5 is unreadable, not long past: reading it as a date in 1970 would have signed
    // the user out here.
    EXPECT_FALSE(repository->hasExpiryTimer());
    EXPECT_EQ(store.readString(kRefresh), QStringLiteral("r1"));
}

TEST_F(SessionRepositoryTest, PastExpirySignsOutAtOnce)
{
    signIn();
    // The expiry lies five seconds back, so there is nothing to wait for and the sign-out starts
    // inside setupToken itself.
    repository->setupToken(tokenExpiringIn(-5000), std::nullopt);
    // The sign-out is already under way when setupToken returns, but it has pauses and requests of
    // its own; the store can be judged only after drive has brought it to its end.
    EXPECT_TRUE(repository->isLoggingOut());
    EXPECT_TRUE(drive([&] { return !repository->isLoggingOut(); }));
    EXPECT_FALSE(store.contains(kUser));
    EXPECT_FALSE(store.contains(kToken));
    EXPECT_FALSE(repository->authUser().has_value());
}

TEST_F(SessionRepositoryTest, ExpiryTimerSignsOutAtTheTokensExpiry)
{
    signIn();
    // 5,430,000 ms, which is 1 h 30 min 30 s. The spare 30 seconds show that the logged duration
    // drops seconds instead of rounding up to 1h 31m.
    const qint64 ahead = (90 * 60 + 30) * 1000;
    repository->setupToken(tokenExpiringIn(ahead), std::nullopt);
    EXPECT_TRUE(logged(QStringLiteral("(Expires in: 1h 30m)")));
    EXPECT_TRUE(logged(QStringLiteral("Setting automatic logout in 1h 30m")));
    ASSERT_TRUE(repository->hasExpiryTimer());
    // The shutdown call must stop both timers, yet leave the repository usable: the set-up that
    // follows arms them again.
    repository->stopBackgroundTimersOnShutdown();
    EXPECT_FALSE(repository->hasExpiryTimer());
    EXPECT_FALSE(repository->hasSessionTimer());

    repository->setupToken(tokenExpiringIn(ahead), std::nullopt);
    // Stops one second short, at 5,429,000 ms, so a timer armed from the rounded 1h 30m (5,400,000
    // ms) would already have fired and be caught.
    clock.advance(ahead - 1000);
    EXPECT_FALSE(repository->isLoggingOut());
    clock.advance(1000);
    // Due timers run inside clock.advance, so the message is there before any real waiting.
    EXPECT_TRUE(logged(QStringLiteral("Token expired. Executing automatic logout.")));
    EXPECT_TRUE(drive([&] { return !repository->isLoggingOut(); }));
    EXPECT_FALSE(store.contains(kUser));
}

TEST_F(SessionRepositoryTest, ExpiryBeyondATimersLimitStillFires)
{
    signIn();
    // 2,592,000,000 ms against a limit of 2,147,483,647, which is a little under 25 days. An int
    // interval would overflow, so the wait cannot be a single timer of that length.
    const qint64 thirtyDays = 30LL * 24 * 3600 * 1000; // more than 2^31-1 ms
    repository->setupToken(tokenExpiringIn(thirtyDays), std::nullopt);
    store.remove(kToken); // the session checks on the way stay quiet
    // Passes the 25-day limit and stops a minute before the expiry: reaching the limit on the way
    // must not count as the token's end.
    clock.advance(thirtyDays - 60000);
    EXPECT_FALSE(repository->isLoggingOut());
    clock.advance(60000);
    EXPECT_TRUE(repository->isLoggingOut());
    EXPECT_TRUE(drive([&] { return !repository->isLoggingOut(); }));
    EXPECT_FALSE(store.contains(kUser));
}

// A check asked for within two minutes of the last one sends no request. The gaps of 119 s and 121
// s sit on either side of that bound.
TEST_F(SessionRepositoryTest, SessionChecksAreSpacedByTwoMinutes)
{
    signIn();
    struct Case {
        qint64 gapMs;
        int requests;
    };
    for (const Case c : {Case{119000, 1}, Case{121000, 2}}) {
        // In the first round the five-minute session timer comes due 300 s after sign-in, 100 s
        // after the first check, and so falls under the same spacing. Changing these numbers can
        // let the timer's own request into the count.
        clock.advance(200000); // far from any earlier check
        service().clearRequestLog();
        auto first = launch(repository->checkSession());
        // Waits with settle because run would move the fake clock and stretch the gap being
        // measured.
        ASSERT_TRUE(settle([&] { return first->done; }));
        clock.advance(c.gapMs);
        auto second = launch(repository->checkSession());
        ASSERT_TRUE(settle([&] { return second->done; }));
        EXPECT_EQ(requests(QStringLiteral("auth/check-session")), c.requests) << c.gapMs;
    }
    EXPECT_TRUE(store.contains(kUser));
}

// The interval runs from sign-in: silent at 299,000 ms, due at 300,000 ms.
TEST_F(SessionRepositoryTest, SessionTimerChecksEveryFiveMinutes)
{
    signIn();
    clock.advance(299000);
    EXPECT_EQ(requests(QStringLiteral("auth/check-session")), 0);
    clock.advance(1000);
    // The clock stands still from here on, so the timer cannot come due a second time while the
    // request travels.
    ASSERT_TRUE(settle([&] { return requests(QStringLiteral("auth/check-session")) == 1; }));
    // The request reaching the service is not the end of the check; the reply must be handled
    // before the stored user says anything about the outcome.
    ASSERT_TRUE(settle([&] { return !repository->isCheckingSession(); }));
    EXPECT_TRUE(store.contains(kUser));
}

// One scripted reply to the session check and what the user should see of it.
struct InvalidSessionCase {
    int status;
    QJsonValue body;
    std::optional<QString> message; // the notice, or none when the session stays
};

// An "invalid" status or a 401 ends the session, with a text that depends on the reason. A server
// error or a "valid" status must leave user and timer alone, so an outage signs nobody out.
TEST_F(SessionRepositoryTest, InvalidSessionSignsOutWithTheReasonsText)
{
    // Leaves the "reason" key out when there is none, instead of sending null, so the fallback
    // text is tested for an absent reason as well as for an unknown one.
    const auto invalid = [](std::optional<QString> reason) {
        QJsonObject data{{QStringLiteral("session_status"), QStringLiteral("invalid")}};
        if (reason)
            data.insert(QStringLiteral("reason"), *reason);
        return QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}};
    };
    const InvalidSessionCase cases[] = {
        {200, invalid(std::nullopt), QStringLiteral("Session ended. Please log in again.")},
        {200, invalid(QStringLiteral("user_logout")), QStringLiteral("You have logged out.")},
        {200, invalid(QStringLiteral("other")), QStringLiteral("Session ended. Please log in again.")},
        {401, LocalPhotoService::failureBody(401, QStringLiteral("expired")),
         QStringLiteral("Session expired. Please log in again.")},
        {500, LocalPhotoService::failureBody(500, QStringLiteral("boom")), std::nullopt},
        {200,
         QJsonObject{
             {QStringLiteral("success"), true},
             {QStringLiteral("data"), QJsonObject{{QStringLiteral("session_status"), QStringLiteral("valid")}}}},
         std::nullopt},
    };
    for (const InvalidSessionCase& c : cases) {
        // Signs in again because an earlier round may have ended the session.
        signIn();
        notices.clear();
        // 130 s is more than the two-minute spacing; without it a later round's check could be
        // skipped and its scripted reply left unused.
        clock.advance(130000);
        service().script(QStringLiteral("auth/check-session"), c.status, c.body, 1);
        // The check's task includes the sign-out it starts, so the store can be read as soon as
        // run returns.
        auto check = run(repository->checkSession());
        if (c.message) {
            ASSERT_EQ(notices.size(), 1) << c.status;
            EXPECT_EQ(notices.first().first, QStringLiteral("Session expired"));
            EXPECT_EQ(notices.first().second, *c.message);
            EXPECT_FALSE(store.contains(kUser));
            EXPECT_FALSE(repository->hasSessionTimer());
        } else {
            EXPECT_TRUE(notices.isEmpty()) << c.status;
            EXPECT_TRUE(store.contains(kUser));
            EXPECT_TRUE(repository->hasSessionTimer());
        }
        // The in-progress flag must be lowered on both paths; left up, it would make later checks
        // look as if one were still running.
        EXPECT_FALSE(repository->isCheckingSession());
    }
}

TEST_F(SessionRepositoryTest, StartUpRefreshStoresTheNewPairAndTheUser)
{
    signIn();
    const QString oldToken = store.readString(kToken);
    const QString oldRefresh = store.readString(kRefresh);
    // With the user record gone, its return marks the end of the chain: refresh, storing the pair,
    // then reading the user.
    store.remove(kUser);
    repository->start();
    ASSERT_TRUE(drive([&] { return store.contains(kUser); }));
    EXPECT_NE(store.readString(kToken), oldToken);
    EXPECT_NE(store.readString(kRefresh), oldRefresh);
    EXPECT_TRUE(logged(QStringLiteral("--- [TOKEN REFRESH] Token refreshed successfully. ---")));
    const auto refresh = service().requestsTo(QStringLiteral("auth/refresh-token"));
    ASSERT_EQ(refresh.size(), 1);
    // The refresh is authorised with the old access token and carries the old refresh token in its
    // body, so both must be read from the store before the new pair replaces them.
    EXPECT_EQ(refresh.first().header("Authorization"), "Bearer " + oldToken.toUtf8());
    EXPECT_EQ(refresh.first().jsonBody().value(QStringLiteral("refreshToken")).toString(), oldRefresh);
    EXPECT_EQ(repository->authUser()->email, QStringLiteral("demo@zarvi.test"));
    // No token or refresh token ever reaches the debug log.
    const QString newToken = store.readString(kToken);
    for (const QString& line : debugLines) {
        EXPECT_FALSE(line.contains(oldToken)) << line.toStdString();
        EXPECT_FALSE(line.contains(newToken)) << line.toStdString();
        EXPECT_FALSE(line.contains(oldRefresh)) << line.toStdString();
    }
}

// A 400, a 401, or a success reply without a usable token ends the session. A 503 or a token of
// the wrong type keeps it, together with the old token.
TEST_F(SessionRepositoryTest, RefreshRefusalsSignOutAndOtherFailuresKeepTheSession)
{
    struct Case {
        int status;
        QJsonValue body;
        bool signsOut;
        QString storedToken; // after the refresh, when kept
    };
    // Lies an hour ahead because a token already expired would sign the user out on being stored,
    // and the last case would fail for the wrong reason.
    const QString newToken = tokenExpiringIn(3600000);
    const Case cases[] = {
        {400, LocalPhotoService::failureBody(400, QStringLiteral("bad")), true, {}},
        {401, LocalPhotoService::failureBody(401, QStringLiteral("expired")), true, {}},
        {503, LocalPhotoService::failureBody(503, QStringLiteral("later")), false, QStringLiteral("old")},
        {200, QJsonObject{{QStringLiteral("success"), false}}, true, {}},
        {200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), QJsonObject{}}}, true, {}},
        {200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("access_token"), 5}}, false,
         QStringLiteral("old")},
        {200,
         QJsonObject{{QStringLiteral("success"), true},
                     {QStringLiteral("data"), QJsonObject{{QStringLiteral("token"), newToken}}}},
         false, newToken},
    };
    for (const Case& c : cases) {
        signIn();
        const QString realToken = store.readString(kToken);
        // Fixed texts in place of the real pair make it plain afterwards whether the refresh left
        // a value alone or replaced it.
        store.write(kToken, QStringLiteral("old"));
        store.write(kRefresh, QStringLiteral("keep-me"));
        notices.clear();
        service().script(QStringLiteral("auth/refresh-token"), c.status, c.body, 1);
        // The user record that follows a successful refresh is read with
        // whatever token was stored; answer it as the service would.
        service().script(
            QStringLiteral("auth/user-info"), 200,
            QJsonObject{{QStringLiteral("success"), true},
                        {QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u")}}}},
            1);
        auto refresh = run(repository->refreshDBToken());
        // The refresh task may end before the sign-out it sets off, so the sign-out is awaited
        // separately.
        ASSERT_TRUE(drive([&] { return !repository->isLoggingOut(); }));
        // A refused refresh can leave the user-info reply above unused; it must not answer a
        // request of the next round.
        service().clearSwitches();
        if (c.signsOut) {
            EXPECT_FALSE(store.contains(kUser)) << c.status;
            ASSERT_EQ(notices.size(), 1) << c.status;
            EXPECT_EQ(notices.first().second, QStringLiteral("User not found"));
        } else {
            EXPECT_TRUE(store.contains(kUser)) << c.status;
            EXPECT_TRUE(notices.isEmpty()) << c.status;
            EXPECT_EQ(store.readString(kToken), c.storedToken);
            // Holds for the last case too: its reply brings a new token but no refresh token, and
            // the stored one must then survive.
            EXPECT_EQ(store.readString(kRefresh), QStringLiteral("keep-me"));
        }
        Q_UNUSED(realToken);
    }
}

TEST_F(SessionRepositoryTest, MissingRefreshTokenSignsOut)
{
    signIn();
    store.remove(kRefresh);
    run(repository->refreshDBToken());
    ASSERT_TRUE(drive([&] { return !repository->isLoggingOut(); }));
    EXPECT_FALSE(store.contains(kUser));
    // With half the pair missing there is nothing to send, so the sign-out must come without
    // asking the service first.
    EXPECT_EQ(requests(QStringLiteral("auth/refresh-token")), 0);
    EXPECT_TRUE(logged(QStringLiteral("Missing token or refresh token. Logging out.")));
}

// Requests often run side by side, so one dead token is rejected several times at once. The first
// rejection handles the sign-out and the others must join it quietly.
TEST_F(SessionRepositoryTest, SimultaneousRejectionsGiveOneNoticeAndOneSignOut)
{
    signIn();
    // The final 3 gives each of the three reads below its own rejection.
    service().failNext(QStringLiteral("auth/user-info"), 401, 401, QStringLiteral("Token không hợp lệ"),
                       QStringLiteral("error.auth.invalid_token"), 3);
    // launch returns while the request is still open, so the three reads overlap; with run they
    // would follow one another and the guard would go untested.
    auto a = launch(repository->getUserInfo());
    auto b = launch(repository->getUserInfo());
    auto c = launch(repository->getUserInfo());
    ASSERT_TRUE(drive([&] { return a->done && b->done && c->done && !repository->isLoggingOut(); }));
    for (const auto& outcome : {a, b, c}) {
        EXPECT_FALSE(outcome->error) << outcome->errorText().toStdString();
        ASSERT_TRUE(outcome->value.has_value());
        ASSERT_TRUE(outcome->value->hasValue()) << outcome->value->failureText().toStdString();
        // Two layers are checked here: the result is a success, and the optional inside it is
        // empty. Callers see neither an exception nor a failure text.
        EXPECT_FALSE(outcome->value->value().has_value()) << "a signed-out user has no record";
    }
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(stepCount(QStringLiteral("showLoading")), 1);
    EXPECT_EQ(requests(QStringLiteral("auth/signout")), 1);
    EXPECT_FALSE(store.contains(kUser));
    // The guard must be released once the sign-out is over, or a rejection in the next session
    // would be ignored.
    EXPECT_FALSE(repository->isHandlingAccountNotFound());
}

TEST_F(SessionRepositoryTest, SignOutRunsEveryStepInOrder)
{
    signIn();
    QStringList keysWhenClosing;
    // Replaces the fixture's recorder, so it has to append the step itself. The key snapshot shows
    // what was left in the store at that very moment, not at the end.
    Session::hooks().closeLoading = [&] {
        steps.append(QStringLiteral("closeLoading"));
        keysWhenClosing = store.keys();
    };
    // Records the request count at this step, which proves that the service was told of the
    // sign-out before the catalogue was cleared.
    Session::hooks().clearCatalogue = [&] {
        steps.append(QStringLiteral("clearCatalogue"));
        steps.append(QStringLiteral("signout requests: %1").arg(requests(QStringLiteral("auth/signout"))));
    };
    auto first = launch(repository->logout());
    // The flag is up as soon as launch returns, before any waiting, and that is what turns the
    // second call away.
    EXPECT_TRUE(repository->isLoggingOut());
    auto second = launch(repository->logout()); // returns at once while one runs
    EXPECT_TRUE(second->done);
    ASSERT_TRUE(drive([&] { return first->done; }));
    EXPECT_FALSE(first->error) << first->errorText().toStdString();
    const QStringList expected = {
        QStringLiteral("showLoading"),
        QStringLiteral("cancelProcesses"),
        QStringLiteral("cancelAddonProcesses"),
        QStringLiteral("stopPolling"),
        QStringLiteral("stopFaceDetectPolling"),
        QStringLiteral("disconnectBroker"),
        QStringLiteral("resetQueues"),
        QStringLiteral("identitySignOut"),
        QStringLiteral("clearQuota"),
        QStringLiteral("clearCatalogue"),
        QStringLiteral("signout requests: 1"),
        QStringLiteral("closeLoading"),
        QStringLiteral("removeSignInControllers"),
        QStringLiteral("lockCompact(recentre)"),
        QStringLiteral("route /login"),
        QStringLiteral("clearRenderedPhotos"),
        QStringLiteral("removeSessionControllers"),
    };
    // Compares the whole list, so an extra, missing or repeated step fails as well as a wrong
    // order; the second logout call must have added nothing.
    EXPECT_EQ(steps, expected);
    // The keys must be gone before the loading view closes and the login route opens, otherwise
    // that screen could still find a stored session.
    for (const QString& key : {kToken, kRefresh, kUser})
        EXPECT_FALSE(keysWhenClosing.contains(key)) << key.toStdString();
    const auto signout = service().requestsTo(QStringLiteral("auth/signout"));
    ASSERT_EQ(signout.size(), 1);
    EXPECT_EQ(signout.first().jsonBody(), (QJsonObject{{QStringLiteral("platform"), QStringLiteral("Windows")}}));
    // The request needs the access token, so it has to go out before the keys are removed.
    EXPECT_TRUE(signout.first().header("Authorization").startsWith("Bearer "));
    EXPECT_FALSE(repository->hasExpiryTimer());
    EXPECT_FALSE(repository->hasSessionTimer());
    EXPECT_FALSE(repository->isLoggingOut());
}

// A user record without a token can still be signed out locally: the remote call is left out,
// while the route and the clean-up run as usual.
TEST_F(SessionRepositoryTest, SignOutWithoutATokenSendsNoSignOutRequest)
{
    store.write(kUser, QJsonObject{{QStringLiteral("id"), QStringLiteral("u1")}});
    auto outcome = run(repository->logout());
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(requests(QStringLiteral("auth/signout")), 0);
    EXPECT_TRUE(steps.contains(QStringLiteral("route /login")));
    EXPECT_TRUE(steps.contains(QStringLiteral("removeSessionControllers")));
    EXPECT_FALSE(store.contains(kUser));
}

TEST_F(SessionRepositoryTest, FailedRemoteStepsStillEndTheLocalSession)
{
    signIn();
    // A guarded step and the service's sign-out fail: the sequence goes on.
    Session::hooks().disconnectBroker = []() -> QCoro::Task<> {
        throw std::runtime_error("broker gone");
        // Turns the lambda into a coroutine although it is not reached. The exception is then kept
        // in the task and surfaces when the sign-out awaits it, not at the call.
        co_return;
    };
    service().failNext(QStringLiteral("auth/signout"), 500, 500, QStringLiteral("down"));
    auto outcome = run(repository->logout());
    EXPECT_FALSE(outcome->error);
    EXPECT_TRUE(logged(QStringLiteral("Error disconnecting RabbitMQ on logout: broker gone")));
    EXPECT_TRUE(logged(QStringLiteral("Error on active signout API:")));
    EXPECT_FALSE(store.contains(kToken));
    EXPECT_TRUE(steps.contains(QStringLiteral("route /login")));

    // The identity provider's sign-out fails: the sign-out fails with its
    // text, but the session keys are gone all the same.
    signIn();
    Session::hooks().identitySignOut = []() -> QCoro::Task<> {
        // Unlike the broker's error, this one is passed on to the caller, with the provider's code
        // turned into a text for the user.
        throw ZFirebaseAuthException(QStringLiteral("user-not-found"));
        co_return;
    };
    auto failed = run(repository->logout());
    EXPECT_EQ(failed->errorText(), QStringLiteral("Invalid login details. User not found."));
    EXPECT_FALSE(store.contains(kToken));
    EXPECT_FALSE(store.contains(kRefresh));
    EXPECT_FALSE(store.contains(kUser));
    EXPECT_FALSE(repository->hasSessionTimer());
    EXPECT_FALSE(repository->isLoggingOut());
    // The list still holds the first sign-out's steps, so only its last entry speaks for this one:
    // the loading view closes and no route follows.
    EXPECT_EQ(steps.last(), QStringLiteral("closeLoading"));
}

TEST_F(SessionRepositoryTest, CurrentUserFollowsTheStore)
{
    // 3 is the fallback, used both with no user and, further down, with a user whose record lacks
    // the field.
    EXPECT_EQ(repository->addonMaxConcurrent(), 3);
    store.write(kUser, QJsonObject{{QStringLiteral("email"), QStringLiteral("a@b.c")}});
    EXPECT_EQ(repository->authUser()->email, QStringLiteral("a@b.c")); // before the init hook
    EXPECT_EQ(repository->addonMaxConcurrent(), 3);
    repository->start();
    int changes = 0;
    QObject::connect(&repository->authUserObservable(), &ObservableBase::changed, [&] { ++changes; });
    // One write must give one change signal; the counter starts after start(), so the earlier
    // write is not in it.
    store.write(kUser, QJsonObject{{QStringLiteral("email"), QStringLiteral("a@b.c")},
                                   {QStringLiteral("addon_max_concurrent"), 5}});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(repository->addonMaxConcurrent(), 5);
    // An array is no user record, so authUser is empty, yet isAuthenticated stays true: it depends
    // on a value being stored, not on its shape.
    store.write(kUser, QJsonArray{1});
    EXPECT_FALSE(repository->authUser().has_value());
    EXPECT_TRUE(repository->isAuthenticated());
    store.remove(kUser);
    EXPECT_FALSE(repository->authUserObservable().hasValue());
    EXPECT_FALSE(repository->isAuthenticated());
}

TEST_F(SessionRepositoryTest, AUserInfoFailureIsAValueWithItsShownText)
{
    signIn();
    // The service's own message, non-ASCII letters included, must reach the caller unchanged.
    service().failNext(QStringLiteral("auth/user-info"), 500, 500, QStringLiteral("Máy chủ bận"));
    auto outcome = run(repository->getUserInfo());
    EXPECT_FALSE(outcome->error) << "not thrown: " << outcome->errorText().toStdString();
    ASSERT_TRUE(outcome->value);
    ASSERT_TRUE(outcome->value->isFailure());
    EXPECT_EQ(outcome->value->failureText(), QStringLiteral("Máy chủ bận"));
    EXPECT_TRUE(store.contains(kUser)) << "a failed read keeps the session";
}

TEST_F(SessionRepositoryTest, UnsuccessfulUserInfoStoresNothing)
{
    signIn();
    store.remove(kUser);
    // Scripted for one request, so the second read below gets the service's normal answer.
    service().script(QStringLiteral("auth/user-info"), 200, QJsonObject{{QStringLiteral("success"), false}}, 1);
    auto outcome = run(repository->getUserInfo());
    ASSERT_TRUE(outcome->value && outcome->value->hasValue() && outcome->value->value().has_value());
    // The refused reply is handed back whole as a value; the caller has to look at "success"
    // itself, since no failure is reported.
    EXPECT_EQ(*outcome->value->value(), (QJsonObject{{QStringLiteral("success"), false}}));
    EXPECT_FALSE(store.contains(kUser));
    EXPECT_FALSE(steps.contains(QStringLiteral("fetchQuota(force)")));

    auto stored = run(repository->getUserInfo());
    EXPECT_TRUE(store.contains(kUser));
    // The quota fetch and the warm-up belong to a stored record, which is why the refused read
    // above must not have caused the fetch.
    EXPECT_TRUE(steps.contains(QStringLiteral("fetchQuota(force)")));
    EXPECT_TRUE(steps.contains(QStringLiteral("ensureAddonMqReady")));
}

// The repository lives in a container of the test's own: the maintenance
// check, the warm-up and the repositories the sign-out ends are that
// container's, not the program's.
TEST_F(SessionRepositoryTest, TheSessionsNeighboursAreThoseOfItsOwnContainer)
{
    container.put<MaintenanceCheck>(new RecordedMaintenance(steps), true);
    container.put<SessionWarmUp>(new RecordedWarmUp(steps), true);
    container.lazyPut<AddonRepository>([this] { return new AddonRepository(*client); }, true);
    container.lazyPut<FileRepository>([this] { return new FileRepository(*client); }, true);
    // With nothing registered in the program's container, a recorded step can have come only from
    // the test's own.
    ASSERT_FALSE(ServiceContainer::instance().isRegistered<MaintenanceCheck>());
    ASSERT_FALSE(ServiceContainer::instance().isRegistered<SessionWarmUp>());

    signIn();
    // Without a warm-up hook the user record asks the container's warm-up.
    Session::hooks().ensureAddonMqReady = nullptr;
    auto info = run(repository->getUserInfo());
    ASSERT_TRUE(info->value && info->value->hasValue()) << info->errorText().toStdString();
    EXPECT_EQ(steps.filter(QStringLiteral("warm-up")).size(), 1);

    steps.clear();
    auto redirect = run(repository->screenRedirect());
    EXPECT_FALSE(redirect->error);
    // value(0) gives an empty string for an empty list, so a missing step fails the comparison
    // instead of stopping the program.
    EXPECT_EQ(steps.value(0), QStringLiteral("maintenance: check(0)"));
    EXPECT_TRUE(steps.contains(QStringLiteral("route /addons")));
    EXPECT_EQ(steps.filter(QStringLiteral("maintenance: modal(1)")).size(), 1);

    // lazyPut builds nothing until asked. Without these calls the hasInstance checks below would
    // pass even if the sign-out ended nothing.
    container.find<AddonRepository>();
    container.find<FileRepository>();
    auto signOut = run(repository->logout());
    EXPECT_FALSE(signOut->error) << signOut->errorText().toStdString();
    EXPECT_FALSE(container.hasInstance<AddonRepository>()) << "the session's catalogue calls end with it";
    EXPECT_FALSE(container.hasInstance<FileRepository>());
    EXPECT_TRUE(container.isRegistered<AddonRepository>()) << "a later session makes a new one";
}

TEST_F(SessionRepositoryTest, RedirectAfterSignInOrFallsBackByLanguage)
{
    signIn();
    auto redirect = run(repository->screenRedirect());
    EXPECT_TRUE(steps.contains(QStringLiteral("route /addons")));

    struct Case {
        std::optional<bool> hasSelected;
        bool locale;
        QString route;
    };
    // A stored has_selected_language decides by itself: false leads to the language screen even
    // with a locale, true to the login even without one. When it is absent, the presence of
    // APP_LOCALE decides.
    const Case cases[] = {
        {false, true, QStringLiteral("route /selectLanguage")},
        {std::nullopt, true, QStringLiteral("route /login")},
        {true, false, QStringLiteral("route /login")},
        {std::nullopt, false, QStringLiteral("route /selectLanguage")},
    };
    // Removes the user but leaves the token: the redirect goes by the user record, and the last
    // line checks that falling back did not sign out.
    store.remove(kUser);
    for (const Case& c : cases) {
        steps.clear();
        // Both keys are removed first because an empty optional in the table means an absent key,
        // not whatever the previous round wrote.
        store.remove(QStringLiteral("has_selected_language"));
        store.remove(QStringLiteral("APP_LOCALE"));
        if (c.hasSelected)
            store.write(QStringLiteral("has_selected_language"), *c.hasSelected);
        if (c.locale)
            store.write(QStringLiteral("APP_LOCALE"), QStringLiteral("en"));
        auto fallback = run(repository->screenRedirect());
        EXPECT_FALSE(fallback->error);
        EXPECT_EQ(steps, (QStringList{QStringLiteral("lockCompact"), c.route}));
    }
    EXPECT_TRUE(logged(QStringLiteral("--- [AUTH REPO] screenRedirect error: No user is currently logged in. ---")));
    EXPECT_TRUE(store.contains(kToken));
}

} // namespace
} // namespace zarvi::test
