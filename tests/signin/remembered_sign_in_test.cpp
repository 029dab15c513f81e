/*
 * Checks how a remembered sign-in is saved, aged, updated and dropped, with the email and save
 * time in a key-value store and the password in a separate credential store. Most tests plant a
 * record of a chosen age directly, then run a task of the store under test through finish and look
 * into both storages for what was left behind. The clock is a fake that stands still, so ages are
 * exact. The last test stands apart and checks that Linux user verification answers only after the
 * call has returned.
 */
#include "core/clock.h"
#include "data/storage/remembered_sign_in_store.h"
#include "platform/linux/user_verification_linux.h"
#include "tests/signin/signin_support.h"
#include "tests/support/memory_credential_store.h"
#include "tests/support/temp_dir.h"
#include "utils/storage/key_value_store.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace zarvi;
using namespace zarvi::test;

namespace {

constexpr qint64 kHourMs = 3'600'000;
constexpr qint64 kDayMs = 24 * kHourMs;

class RememberedSignInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock instance is global and points into this fixture, so TearDown clears it before
        // the member is destroyed.
        Clock::setInstance(&clock);
        ASSERT_TRUE(store.open(folder.path()));
    }
    void TearDown() override { Clock::setInstance(nullptr); }

    // A sign-in remembered `ageMs` ago.
    void rememberedAgo(qint64 ageMs, const QString& email = QStringLiteral("ana@example.com"),
                       const QString& password = QStringLiteral("Secret1!"))
    {
        // The three parts are written directly, not through remember, which stamps the current
        // time and so could not give an older record.
        store.write(RememberedSignInStore::kEmailKey, email);
        store.write(RememberedSignInStore::kSaveTimeKey,
                    RememberedSignInStore::formatSaveTime(clock.now().addMSecs(-ageMs)));
        credentials.secrets.insert(RememberedSignInStore::kPasswordEntry, password);
    }

    FakeClock clock;
    TempDir folder;
    KeyValueStore store;
    MemoryCredentialStore credentials;
    // Declared last because it is given pointers to the two stores: members are destroyed in
    // reverse order, so it goes first.
    RememberedSignInStore remembered{&store, &credentials};
};

TEST_F(RememberedSignInTest, RememberKeepsThePasswordOnlyInTheCredentialStorage)
{
    // The email loses its outer spaces but keeps its capitals, while the password is kept exactly,
    // spaces included.
    EXPECT_TRUE(finish(remembered.remember(QStringLiteral("  Ana@Example.com "), QStringLiteral(" Pa ss1! "))));
    EXPECT_EQ(store.readString(RememberedSignInStore::kEmailKey), QStringLiteral("Ana@Example.com"));
    EXPECT_EQ(credentials.secrets.value(RememberedSignInStore::kPasswordEntry), QStringLiteral(" Pa ss1! "));
    // The save time is local ISO-8601 with milliseconds and no zone.
    const QString saved = store.readString(RememberedSignInStore::kSaveTimeKey);
    EXPECT_EQ(saved, clock.now().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    EXPECT_FALSE(saved.endsWith(QLatin1Char('Z')));
    // Nothing of the password reaches the key-value file.
    ASSERT_TRUE(store.flush());
    QFile file(store.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The text searched for leaves out the outer spaces, so a trimmed copy of the password would
    // be found too. The flush above makes sure the file holds the latest writes.
    EXPECT_FALSE(file.readAll().contains("Pa ss1!"));
    EXPECT_FALSE(store.contains(RememberedSignInStore::kPasswordEntry));
}

struct AgeCase {
    qint64 ageMs;
    bool kept;
};

TEST_F(RememberedSignInTest, ExpiresAfterMoreThanThirtyWholeDays)
{
    // The limit lies between the third and fourth rows: 30 days and 23 hours are 743 hours, which
    // is 30 whole days and kept, while 744 hours make 31 and expire.
    const AgeCase cases[] = {
        {0, true},
        {30 * kDayMs, true},
        {30 * kDayMs + 23 * kHourMs, true}, // 30 whole days: a part of a day does not count
        {31 * kDayMs, false},
        {400 * kDayMs, false},
    };
    for (const AgeCase& c : cases) {
        // The trace shows the age in hours, for example 720 for the 30-day row.
        SCOPED_TRACE(c.ageMs / kHourMs);
        // Written anew for each row, since loading an expired record removes it.
        rememberedAgo(c.ageMs);
        const auto loaded = finish(remembered.load(true));
        // Must stop the test on a mismatch, because the kept branch reads through the optional.
        ASSERT_EQ(loaded.has_value(), c.kept);
        if (c.kept) {
            EXPECT_EQ(loaded->email, QStringLiteral("ana@example.com"));
            EXPECT_EQ(loaded->password, QStringLiteral("Secret1!"));
            EXPECT_TRUE(remembered.isPresent());
        } else {
            // Loading is itself what cleans up: an expired record leaves both storages without a
            // separate call to forget.
            EXPECT_FALSE(store.contains(RememberedSignInStore::kEmailKey));
            EXPECT_FALSE(store.contains(RememberedSignInStore::kSaveTimeKey));
            EXPECT_FALSE(credentials.secrets.contains(RememberedSignInStore::kPasswordEntry));
        }
    }
}

TEST_F(RememberedSignInTest, UnreadableSaveTimeIsRemovedLikeAnExpiredOne)
{
    // One value is text that is no date, the other is not text at all.
    for (const QJsonValue& value : {QJsonValue(QStringLiteral("yesterday")), QJsonValue(42)}) {
        // The record is otherwise complete and fresh, so only the replaced save time can make the
        // load fail.
        rememberedAgo(0);
        store.write(RememberedSignInStore::kSaveTimeKey, value);
        EXPECT_FALSE(finish(remembered.load(true)).has_value());
        EXPECT_FALSE(remembered.isPresent());
        EXPECT_FALSE(credentials.secrets.contains(RememberedSignInStore::kPasswordEntry));
    }
}

TEST_F(RememberedSignInTest, AbsentSaveTimeMeansNothingIsRemembered)
{
    // Set by hand because rememberedAgo would also write a save time.
    store.write(RememberedSignInStore::kEmailKey, QStringLiteral("ana@example.com"));
    credentials.secrets.insert(RememberedSignInStore::kPasswordEntry, QStringLiteral("Secret1!"));
    EXPECT_FALSE(finish(remembered.load(true)).has_value());
    // The load gives up before it asks the credential storage for anything.
    EXPECT_EQ(credentials.reads, 0);
    // Nothing is removed either: only an expired record is.
    EXPECT_TRUE(store.contains(RememberedSignInStore::kEmailKey));
}

TEST_F(RememberedSignInTest, LoadWithoutPasswordNeverReadsTheCredential)
{
    // A password is stored here, so the empty one below comes from the false argument and not from
    // a missing entry.
    rememberedAgo(kDayMs);
    const auto loaded = finish(remembered.load(false));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->email, QStringLiteral("ana@example.com"));
    EXPECT_TRUE(loaded->password.isEmpty());
    EXPECT_EQ(credentials.reads, 0);
}

TEST_F(RememberedSignInTest, StorageFailureGivesAnEmptyPasswordAndKeepsTheEmail)
{
    rememberedAgo(kDayMs);
    credentials.failWith = QStringLiteral("The collection is locked");
    const auto loaded = finish(remembered.load(true));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->email, QStringLiteral("ana@example.com"));
    EXPECT_TRUE(loaded->password.isEmpty());
    // The false result reports that the password could not be stored, yet the new email has
    // already replaced the old one.
    EXPECT_FALSE(finish(remembered.remember(QStringLiteral("bo@example.com"), QStringLiteral("New1!pass"))));
    EXPECT_EQ(store.readString(RememberedSignInStore::kEmailKey), QStringLiteral("bo@example.com"));
}

TEST_F(RememberedSignInTest, PasswordUpdateOnlyForTheRememberedEmail)
{
    struct Case {
        QString email;
        bool updated;
    };
    // The given email is trimmed before it is compared, but the comparison minds upper and lower
    // case.
    const Case cases[] = {
        {QStringLiteral(" ana@example.com "), true},
        {QStringLiteral("other@example.com"), false},
        {QStringLiteral("ANA@example.com"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email.toStdString());
        // The age must not be zero: with the clock standing still, a renewed save time would then
        // equal the old one and the check below could not tell them apart.
        rememberedAgo(10 * kDayMs);
        const QString before = store.readString(RememberedSignInStore::kSaveTimeKey);
        EXPECT_EQ(finish(remembered.updatePasswordFor(c.email, QStringLiteral("Changed9#"))), c.updated);
        EXPECT_EQ(credentials.secrets.value(RememberedSignInStore::kPasswordEntry),
                  c.updated ? QStringLiteral("Changed9#") : QStringLiteral("Secret1!"));
        // By default a successful update also renews the save time, and a refused one leaves it
        // alone.
        EXPECT_EQ(store.readString(RememberedSignInStore::kSaveTimeKey) != before, c.updated);
    }
    // A password change replaces the password and keeps the save time.
    rememberedAgo(10 * kDayMs);
    const QString before = store.readString(RememberedSignInStore::kSaveTimeKey);
    EXPECT_TRUE(finish(remembered.updatePasswordFor(QStringLiteral("ana@example.com"), QStringLiteral("Changed9#"),
                                                    RememberedSignInStore::SaveTime::Keep)));
    EXPECT_EQ(credentials.secrets.value(RememberedSignInStore::kPasswordEntry), QStringLiteral("Changed9#"));
    EXPECT_EQ(store.readString(RememberedSignInStore::kSaveTimeKey), before);
    // Nothing remembered: nothing is written.
    finishVoid(remembered.forget());
    // Counted after forget, so a difference can only come from the update that follows.
    const int writes = credentials.writes;
    EXPECT_FALSE(finish(remembered.updatePasswordFor(QStringLiteral("ana@example.com"), QStringLiteral("x"))));
    EXPECT_EQ(credentials.writes, writes);
}

TEST_F(RememberedSignInTest, DefaultCredentialStorageServesStoresWithoutTheirOwn)
{
    MemoryCredentialStore shared;
    RememberedSignInStore::setDefaultCredentialStore(&shared);
    RememberedSignInStore plain(&store);
    EXPECT_TRUE(finish(plain.remember(QStringLiteral("ana@example.com"), QStringLiteral("Secret1!"))));
    // The default is a shared pointer to a local object, so it is cleared before that object goes
    // out of scope. The check above does not end the test on failure, so this line is still
    // reached.
    RememberedSignInStore::setDefaultCredentialStore(nullptr);
    EXPECT_EQ(shared.secrets.value(RememberedSignInStore::kPasswordEntry), QStringLiteral("Secret1!"));
}

TEST(SignInPlatform, LinuxUserVerificationAnswersUnsupportedLater)
{
    platform::linux_impl::LinuxUserVerification verification;
    EXPECT_FALSE(verification.isDeviceSupported());
    bool answered = false;
    platform::VerificationResult result;
    verification.authenticate(QStringLiteral("Please authenticate to show password"),
                              [&](platform::VerificationResult r) {
                                  result = r;
                                  answered = true;
                              });
    // The callback has to wait for the event loop, which first runs in waitUntil, so callers can
    // rely on authenticate returning before the answer arrives.
    EXPECT_FALSE(answered) << "answered inside the call";
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_FALSE(result.verified());
    EXPECT_EQ(result.error, QStringLiteral("unsupported"));
}

} // namespace
