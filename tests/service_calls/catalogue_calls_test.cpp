// The catalogue, one add-on's details, the favourites and the quota.
#include "data/local/database.h"
#include "data/local/stored_records.h"
#include "tests/service_calls/service_calls_fixture.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/network/service_error_rules.h"

#include <QJsonArray>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Checks the catalogue, one add-on's details, the favourites and the quota, using the local
// service for replies and a real database file for the favourites. The repository reaches that
// database through a function, and the userId set by a test decides whose favourites count.
// Toggling writes or removes a record, and a later catalogue call joins those records to the
// service's list. Several tests change the user, the token or the scripted reply between calls, so
// the order of their steps is part of what they check.
class CatalogueCalls : public ServiceCallsTest {
protected:
    // Runs a database awaitable to its end.
    template <typename Awaitable>
    auto runAwait(Awaitable awaitable)
    {
        using R = decltype(awaitable.await_resume());
        // run() wants a task, so the awaitable is wrapped in one, with or without a result. It is
        // passed as a parameter and not captured: parameters live in the coroutine's frame, while
        // captures would vanish with the temporary lambda at the first suspension.
        if constexpr (std::is_void_v<R>) {
            return run([](Awaitable a) -> QCoro::Task<> { co_await a; }(std::move(awaitable)));
        } else {
            return run([](Awaitable a) -> QCoro::Task<R> { co_return co_await a; }(std::move(awaitable)));
        }
    }

    void SetUp() override
    {
        ServiceCallsTest::SetUp();
        auto opened =
            runAwait(db::Database::open(folder.filePath(QStringLiteral("favourites.sqlite")), storedRecordSchemas()));
        // The outer optional tells whether opening succeeded; the shared pointer is inside it,
        // hence the dereference on the next line.
        ASSERT_TRUE(opened->value.has_value()) << "the local database did not open";
        database = *opened->value;
        // The function reads the member on each call, so the repository holds no copy of its own
        // from here.
        addons->setDatabase([this] { return database; });
    }
    void TearDown() override
    {
        // TearDown runs even when an assertion in SetUp failed, and then there is no database to
        // close.
        if (database)
            runAwait(database->close());
        // Closed and released before the base class takes down the rest of the fixture.
        database.reset();
        ServiceCallsTest::TearDown();
    }

    QList<FavoriteAddonEntity> favourites()
    {
        // Reads the records of all users, so the counts in the tests also notice one stored for
        // the wrong user. A read without a value gives an empty list.
        auto all = runAwait(database->read([](db::Session& s) { return s.findAll(favoriteAddonEntitys()); }));
        return all->value.value_or(QList<FavoriteAddonEntity>{});
    }
    // Returns a copy, so toggling it changes the copy's flag and leaves the fetched list as it
    // was.
    std::optional<AddonModel> catalogueEntry(const QList<AddonModel>& list, const QString& key)
    {
        for (const AddonModel& addon : list)
            if (addon.key == key)
                return addon;
        return std::nullopt;
    }

    std::shared_ptr<db::Database> database;
};

TEST_F(CatalogueCalls, ListsTheCatalogueInOrderAndMarksOnlyTheUsersFavourites)
{
    userId = QStringLiteral("user-a");
    auto first = run(addons->getAllAddons());
    ASSERT_TRUE(first->value) << first->serviceError().toStdString();
    ASSERT_EQ(first->value->size(), 26);
    EXPECT_EQ(first->value->first().key, QStringLiteral("upscale"));
    EXPECT_EQ(first->value->last().key, QStringLiteral("bodyshape"));
    for (const AddonModel& addon : *first->value)
        EXPECT_FALSE(addon.isFavoriteAddon);

    AddonModel upscale = *catalogueEntry(*first->value, QStringLiteral("upscale"));
    AddonModel portrait = *catalogueEntry(*first->value, QStringLiteral("portrait"));
    ASSERT_TRUE(run(addons->toggleFavorite(upscale))->value);
    EXPECT_TRUE(upscale.isFavoriteAddon);
    // A second user marks another add-on in the same database. Portrait must stay unmarked when
    // user-a lists the catalogue again.
    userId = QStringLiteral("user-b");
    ASSERT_TRUE(run(addons->toggleFavorite(portrait))->value);

    // A favourite whose add-on left the catalogue changes nothing.
    ASSERT_TRUE(runAwait(database->write([](db::Session& s) {
                    FavoriteAddonEntity gone;
                    gone.userId = QStringLiteral("user-a");
                    gone.addonId = QStringLiteral("addon-retired");
                    gone.name = QStringLiteral("Retired");
                    gone.function = QStringLiteral("retired");
                    s.put(gone);
                }))->value);

    userId = QStringLiteral("user-a");
    auto second = run(addons->getAllAddons());
    ASSERT_TRUE(second->value);
    ASSERT_EQ(second->value->size(), 26);
    // Upscale alone is expected to be marked: portrait belongs to user-b, and the retired record
    // matches no entry, so the size stays 26.
    for (const AddonModel& addon : *second->value)
        EXPECT_EQ(addon.isFavoriteAddon, addon.key == QLatin1String("upscale")) << addon.key.toStdString();

    // Signed out with a token still stored: nothing is marked.
    userId.reset();
    // Favourites depend on the current user and not on the token; the catalogue itself still
    // loads.
    auto signedOut = run(addons->getAllAddons());
    ASSERT_TRUE(signedOut->value);
    for (const AddonModel& addon : *signedOut->value)
        EXPECT_FALSE(addon.isFavoriteAddon);
}

TEST_F(CatalogueCalls, ToggleMakesAndRemovesOneRecordAndNeedsAUserAndAnId)
{
    AddonModel addon;
    addon.id = QStringLiteral("addon-01-upscale");
    addon.name = QStringLiteral("Upscale");
    addon.key = QStringLiteral("upscale");
    addon.imageUrl = QStringLiteral("http://example.test/upscale.png");

    // No user: neither the database nor the flag changes.
    ASSERT_TRUE(run(addons->toggleFavorite(addon))->value);
    // The call succeeds without a user, so success alone doesn't mean that the favourite changed;
    // the flag tells.
    EXPECT_FALSE(addon.isFavoriteAddon);
    EXPECT_TRUE(favourites().isEmpty());

    userId = QStringLiteral("user-a");
    ASSERT_TRUE(run(addons->toggleFavorite(addon))->value);
    EXPECT_TRUE(addon.isFavoriteAddon);
    const QList<FavoriteAddonEntity> stored = favourites();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].userId, QStringLiteral("user-a"));
    EXPECT_EQ(stored[0].addonId, QStringLiteral("addon-01-upscale"));
    // The record's function field takes the add-on's key, not its name.
    EXPECT_EQ(stored[0].function, QStringLiteral("upscale"));
    EXPECT_EQ(stored[0].imageUrl, QStringLiteral("http://example.test/upscale.png"));
    // The time comes from the fixture's clock, which is why an exact comparison works.
    EXPECT_EQ(stored[0].createdAt, clock.now());

    // The same object again: the record for this user and add-on now exists, so the toggle removes
    // it and clears the flag.
    ASSERT_TRUE(run(addons->toggleFavorite(addon))->value);
    EXPECT_FALSE(addon.isFavoriteAddon);
    EXPECT_TRUE(favourites().isEmpty());

    // The user is still set here, so the missing id alone is what keeps a record from being
    // stored.
    AddonModel withoutId;
    withoutId.key = QStringLiteral("upscale");
    ASSERT_TRUE(run(addons->toggleFavorite(withoutId))->value);
    EXPECT_TRUE(favourites().isEmpty());
    EXPECT_TRUE(service().requestLog().isEmpty()) << "favourites send no request";
}

TEST_F(CatalogueCalls, DetailsCarryTemplatesAndNeverTheFavouriteFlag)
{
    userId = QStringLiteral("user-a");
    AddonModel favoured;
    favoured.id = QStringLiteral("addon-03-background-replace");
    favoured.key = QStringLiteral("background-replace");
    // Stores a favourite first; otherwise the false flag below would prove nothing.
    ASSERT_TRUE(run(addons->toggleFavorite(favoured))->value);

    auto details = run(addons->getAddonDetails(QStringLiteral("addon-03-background-replace")));
    ASSERT_TRUE(details->value) << details->serviceError().toStdString();
    EXPECT_EQ(details->value->key, QStringLiteral("background-replace"));
    // The details leave the flag false even for a stored favourite. Code that needs it has to take
    // it from the catalogue list.
    EXPECT_FALSE(details->value->isFavoriteAddon);
    ASSERT_TRUE(details->value->templates);
    ASSERT_EQ(details->value->templates->size(), 4);
    // Positions in the list start at 0 and order starts at 1, so the second template has order 2.
    EXPECT_EQ(details->value->templates->at(1).order, 2);
    ASSERT_TRUE(details->value->templates->at(0).imageUrl);

    // The template pictures are served by the service itself.
    const HttpReply picture = get(QUrl(*details->value->templates->at(0).imageUrl).path().mid(1));
    // mid(1) above dropped the leading slash of the address's path, since get() is given paths
    // relative to the service.
    EXPECT_EQ(picture.status, 200);
    // These are the first four bytes of the PNG signature. The hex escape ends before "P", which
    // is no hex digit.
    EXPECT_TRUE(picture.raw.startsWith("\x89PNG"));
}

TEST_F(CatalogueCalls, AnIdStaysOneSegmentOfThePath)
{
    // Holds every character that could break out of the segment: "/" becomes %2F, "?" %3F and "#"
    // %23. Unencoded, the id would climb to another path, with "x" as its query and "y" as a
    // fragment that is never sent.
    auto details = run(addons->getAddonDetails(QStringLiteral("../quota?x#y")));
    EXPECT_TRUE(details->error);
    const auto requests = service().requestLog();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].rawPath, QStringLiteral("ai-addons/..%2Fquota%3Fx%23y"));
    EXPECT_TRUE(requests[0].query.isEmpty());
}

TEST_F(CatalogueCalls, QuotaIsTheCountersNotAnAddonOfThatId)
{
    // "ai-addons/quota" has the same form as the address of an add-on's details, so the counters
    // prove that the right reply was read.
    auto quota = run(addons->getQuota());
    ASSERT_TRUE(quota->value) << quota->serviceError().toStdString();
    // Two levels of optional: the outer says that the call succeeded, the inner that the reply
    // carried counters.
    ASSERT_TRUE(quota->value->has_value());
    const QuotaData& data = **quota->value;
    ASSERT_TRUE(data.daily && data.concurrent && data.exportQuota);
    EXPECT_EQ(data.daily->limit, 200);
    EXPECT_EQ(data.concurrent->available, 4);

    service().script(QStringLiteral("ai-addons/quota"), 200, QJsonObject{{"success", true}});
    auto empty = run(addons->getQuota());
    ASSERT_TRUE(empty->value);
    // A success without "data" is therefore no error, but an empty inner value that callers must
    // check.
    EXPECT_FALSE(empty->value->has_value());
}

// One scripted reply of the catalogue; expected is only the start of the error text.
struct ReplyCase {
    const char* name;
    int status;
    QJsonObject body;
    QString expected;
    int signOuts;
};

TEST_F(CatalogueCalls, FailuresBecomeTheTextToShow)
{
    const QJsonObject invalidToken{{"success", false},
                                   {"error", QJsonObject{{"code", 401},
                                                         {"message", QString::fromUtf8("Token không hợp lệ")},
                                                         {"i18nKey", "error.auth.unknown_key"}}}};
    // The first two rows differ only in the message: without one the text ends in "Unknown error",
    // with one in the service's words. For the map, only the prefix is fixed. The last row shows
    // the service's text and doesn't sign out.
    const ReplyCase cases[] = {
        {"success false without message", 200, QJsonObject{{"success", false}},
         "Unexpected error occurred: Failed to fetch addons: Unknown error", 0},
        {"success false with message", 200, QJsonObject{{"success", false}, {"message", "catalogue offline"}},
         "Unexpected error occurred: Failed to fetch addons: catalogue offline", 0},
        {"data is a map", 200, QJsonObject{{"success", true}, {"data", QJsonObject{{"a", 1}}}},
         "Unexpected error occurred: ", 0},
        {"account text only, catalogue", 401, invalidToken, QString::fromUtf8("Token không hợp lệ"), 0},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        signOuts = 0;
        // The reply is scripted for one request, so each row gets its own.
        service().script(QStringLiteral("ai-addons/list-addons"), c.status, c.body, 1);
        auto outcome = run(addons->getAllAddons());
        EXPECT_TRUE(outcome->serviceError().startsWith(c.expected)) << outcome->serviceError().toStdString();
        EXPECT_EQ(signOuts, c.signOuts);
    }

    // A successful reply without "data" is an empty catalogue.
    service().script(QStringLiteral("ai-addons/list-addons"), 200, QJsonObject{{"success", true}}, 1);
    auto empty = run(addons->getAllAddons());
    ASSERT_TRUE(empty->value);
    EXPECT_TRUE(empty->value->isEmpty());

    // The quota also signs out on the service's own text.
    signOuts = 0;
    // The same body that left the catalogue's user signed in; here the count must become 1, so the
    // two calls treat it differently.
    service().script(QStringLiteral("ai-addons/quota"), 401, invalidToken, 1);
    auto quota = run(addons->getQuota());
    EXPECT_EQ(quota->serviceError(), QString::fromUtf8("Token không hợp lệ"));
    EXPECT_EQ(signOuts, 1);
}

TEST_F(CatalogueCalls, WithoutATokenTheQuotaFailsWithTheMissingTokenError)
{
    store.remove(QStringLiteral("token"));
    auto quota = run(addons->getQuota());
    const auto error = quota->errorAs<ZExceptions>();
    ASSERT_TRUE(error);
    // The same code as for a batch submit without a token, and the empty request log shows that
    // the call stops before sending.
    EXPECT_EQ(error->code, QStringLiteral("login-token-notfound"));
    EXPECT_TRUE(service().requestLog().isEmpty());
}

TEST_F(CatalogueCalls, MaintenanceStopsTheCatalogueWithTheGeneralText)
{
    maintenanceActive = true;
    auto outcome = run(addons->getAllAddons());
    // The catalogue answers maintenance with this general text, where the batch submits give the
    // connection text.
    EXPECT_EQ(outcome->serviceError(), QStringLiteral("Something went wrong."));
    EXPECT_TRUE(service().requestLog().isEmpty());
}

} // namespace
