// The catalogue's state holder: loading and its guards, the list test,
// search, favourites per user, sign-out and the first-sign-in notice.
#include "bindings/catalogue_seams.h"
#include "bindings/route_bindings.h"
#include "common/widgets/button_primary.h"
#include "core/service_container.h"
#include "features/catalogue/addons_grid.h"
#include "data/repositories/authentication/session_hooks.h"
#include "localization/locale_settings.h"
#include "tests/catalogue/catalogue_support.h"
#include "tests/framework/framework_support.h"
#include "tests/support/other_service_repositories.h"
#include "tools/local_service/service_state.h"
#include "utils/constants/z_routes.h"
#include "utils/popups/z_loaders.h"
#include "utils/storage/key_value_store.h"

#include <QLabel>
#include <QTemporaryDir>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// The tests drive one catalogue holder against a local service and a clock that moves only when
// told to. A load can thus be throttled, held or failed on purpose, and the request count shows
// whether it reached the service.
class AddonControllerTest : public CatalogueTest {
protected:
    // Starts the holder and waits for its first load.
    void startLoaded()
    {
        // The navigator comes first because the holder's ready hook may open a notice on it.
        startNavigator();
        startController();
        ASSERT_TRUE(waitUntil([&] { return !controller->loadInFlight; }));
        // The flag is also false before a load has begun, so the size is what shows that the first
        // load really brought the catalogue.
        ASSERT_EQ(controller->addons.size(), local_service::ServiceState::kBuiltCatalogueSize);
    }
};

// The throttle counts from the start of the last load that ran, forced or not. With the first load
// at 0 ms, the unforced one at 1000 is skipped and the forced one runs. That moves the mark to
// 1000, so an unforced load is refused at 2499 and accepted at 2500.
TEST_F(AddonControllerTest, AnUnforcedLoadWithinThrottleIsSkippedAForcedOneRuns)
{
    startLoaded();
    ASSERT_EQ(listRequests(), 1);

    clock.advance(1000);
    load(false);
    EXPECT_EQ(listRequests(), 1) << "an unforced load 1 s after the last start is skipped";

    load(true);
    EXPECT_EQ(listRequests(), 2) << "a forced load 1 s later runs";

    clock.advance(1499);
    load(false);
    EXPECT_EQ(listRequests(), 2) << "1.499 s after the forced start is still throttled";
    // This brings the distance to exactly 1500 ms, and the limit itself already lets a load
    // through.
    clock.advance(1);
    load(false);
    EXPECT_EQ(listRequests(), 3) << "1.5 s after the last start an unforced load runs";
}

TEST_F(AddonControllerTest, ALoadInFlightMakesEveryOtherLoadReturnAtOnce)
{
    startLoaded();
    // Five seconds is well past the throttle, so the unforced load below really starts and the
    // later ones can be stopped only by the load in flight.
    clock.advance(5000);
    // The service now holds list requests without answering, which keeps the load running while
    // the others are tried.
    service().setStalled(kListPath);
    // Here begin leaves the load pending, and the wait that follows makes sure its request has
    // reached the service before the guard is tested.
    auto first = begin(controller->refreshAddons(false));
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    EXPECT_TRUE(controller->loadInFlight);

    // Forcing skips the throttle but not this guard; otherwise two answers could compete for the
    // same lists.
    auto forced = run(controller->refreshAddons(true));
    EXPECT_TRUE(forced->done) << "the forced load did not wait for the first";
    auto retry = run(controller->refresh());
    EXPECT_TRUE(retry->done);
    // One request came from the start and one from the held load, so neither the forced load nor
    // the retry sent anything.
    EXPECT_EQ(listRequests(), 2);
    EXPECT_FALSE(first->done);

    // Holding is switched off before the release, so that no later list request gets stuck. The
    // held one is then answered with a failure.
    service().setStalled(kListPath, false);
    service().releaseStalled(504);
    ASSERT_TRUE(waitUntil([&] { return first->done; }));
    EXPECT_FALSE(controller->loadInFlight);
    EXPECT_FALSE(controller->isRefreshing.value()) << "the retry's busy state ends with the running load";
    EXPECT_EQ(controller->addons.size(), 26) << "a failed load keeps the lists";
    EXPECT_TRUE(controller->errorText.hasValue());
}

TEST_F(AddonControllerTest, ALoadOfAClosedHolderEndsWithItsRequest)
{
    startLoaded();
    clock.advance(5000);
    service().setStalled(kListPath);
    auto pending = begin(controller->refreshAddons(true));
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    // Closing happens while the request is still held, so the load can end only by being
    // cancelled, not by an answer.
    controller->close();
    ASSERT_TRUE(waitUntil([&] { return pending->done; })) << "the load ends without its answer";
    // The waiting code is left through a CancelledError, so the steps that would handle an answer
    // or show a failure are not reached.
    EXPECT_TRUE(pending->errorAs<CancelledError>()) << "ended where it waited";
    service().setStalled(kListPath, false);
    service().releaseStalled(504);
    EXPECT_FALSE(controller->errorText.hasValue()) << "the closed holder shows no failure";
}

TEST_F(AddonControllerTest, AHolderFollowsTheSessionOfTheContainerItIsBuiltWith)
{
    // The program's container must hold no session, or the holder could pass this test by looking
    // in the wrong container.
    ASSERT_FALSE(ServiceContainer::instance().isRegistered<SessionState>()) << "the test's own container only";
    TestSession session(store);
    session.signingOut = true;
    ServiceContainer local;
    local.lazyPutShared<SessionState>([&session] { return &session; });
    // The sign-out option is left unset on purpose, so the holder has to take that state from the
    // session in its own container.
    AddonController::Options options;
    // In the fixture, addons is the repository; the list of the same name belongs to the holder.
    options.repository = addons.get();
    options.connectedFlag = &online;
    options.store = &store;
    options.currentUserId = [this] { return userId; };
    AddonController* holder = local.put(new AddonController(local, options), true);
    // The request count is part of the wait because the flag alone also reads false before the
    // load begins.
    ASSERT_TRUE(waitUntil([&] { return listRequests() == 1 && !holder->loadInFlight; }));
    EXPECT_TRUE(holder->addons.isEmpty()) << "the answer that came during its session's sign-out is dropped";
    // The holder is removed while the session, store and repository it points to still exist.
    local.clear();
}

// Without a repository in its options it loads through the one of the
// container it is built with; the program's (a service that is not there)
// is never asked.
TEST_F(AddonControllerTest, AHolderLoadsThroughTheRepositoryOfItsContainer)
{
    // These repositories lead to a service that does not answer. A load that went through them
    // would leave an error text and an empty list.
    OtherServiceRepositories elsewhere;
    elsewhere.registerIn(ServiceContainer::instance());
    ServiceContainer local;
    local.lazyPutShared<AddonRepository>([this] { return addons.get(); });
    // No repository is set here, which is the condition under test; the other options are filled
    // in so that only this lookup is left to the container.
    AddonController::Options options;
    options.connectedFlag = &online;
    options.store = &store;
    options.isSigningOut = [] { return false; };
    options.currentUserId = [this] { return userId; };
    AddonController* holder = local.put(new AddonController(local, options), true);
    ASSERT_TRUE(waitUntil([&] { return !holder->loadInFlight && listRequests() == 1; }));
    // The addresses are compared, so an equal but separate repository would not do.
    EXPECT_EQ(&holder->catalogueRepository(), addons.get());
    EXPECT_EQ(holder->addons.size(), local_service::ServiceState::kBuiltCatalogueSize);
    EXPECT_FALSE(holder->errorText.hasValue());
    local.clear();
}

// The grid reads the installed version from the store of its catalogue's
// container, not from the program's default store.
TEST_F(AddonControllerTest, TheGridReadsTheVersionFromTheStoreOfItsContainer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    KeyValueStore own;
    ASSERT_TRUE(own.open(dir.path()));
    // The version is stored with blanks at both ends, and the grid must return it trimmed.
    own.write(QStringLiteral("appVersion"), QStringLiteral(" 7.7.7 "));
    ServiceContainer local;
    local.lazyPutShared<KeyValueStore>([&own] { return &own; });
    local.lazyPutShared<AddonRepository>([this] { return addons.get(); });
    AddonController::Options options;
    options.connectedFlag = &online;
    // The holder's own store option points to the fixture's store, not to the one in the
    // container. The value 7.7.7 was written only to the latter, so it shows which of the two the
    // grid reads.
    options.store = &store;
    options.isSigningOut = [] { return false; };
    options.currentUserId = [this] { return userId; };
    AddonController* holder = local.put(new AddonController(local, options), true);
    {
        // The grid was given a bare pointer to the holder. Its block ends before the container is
        // cleared, so it never outlives what it points to.
        AddonsGrid grid(holder, false);
        EXPECT_EQ(grid._getInstalledAppVersion(), QStringLiteral("7.7.7"));
    }
    // The first load is allowed to finish, so the holder is not removed in the middle of its
    // request.
    ASSERT_TRUE(waitUntil([&] { return !holder->loadInFlight; }));
    local.clear();
}

// Without a store in its options and no session in its container, the
// first-sign-in notice is read from (and cleared in) its container's store;
// the program's store is not touched.
TEST_F(AddonControllerTest, AHolderReadsTheStoreOfItsContainer)
{
    startNavigator();
    // The same flag is set in both stores. Which of them has lost it at the end tells where the
    // holder read it.
    KeyValueStore::instance().write(AddonController::kFirstLoginWarningKey, true);
    store.write(AddonController::kFirstLoginWarningKey, true);
    ServiceContainer local;
    local.lazyPutShared<KeyValueStore>([this] { return &store; });
    AddonController::Options options;
    options.repository = addons.get();
    options.connectedFlag = &online;
    options.isSigningOut = [] { return false; };
    options.currentUserId = [this] { return userId; };
    AddonController* holder = local.put(new AddonController(local, options), true);
    // Both conditions are needed: the notice belongs to the ready hook and the load runs beside
    // it, so neither one proves that the other is finished.
    ASSERT_TRUE(waitUntil([&] { return holder->isReady() && !holder->loadInFlight; }));
    settle();
    EXPECT_FALSE(store.contains(AddonController::kFirstLoginWarningKey));
    EXPECT_EQ(KeyValueStore::instance().read(AddonController::kFirstLoginWarningKey), QJsonValue(true));
    // The program's store lasts beyond this test, so the flag is taken out again to keep the
    // notice from opening in later ones.
    KeyValueStore::instance().remove(AddonController::kFirstLoginWarningKey);
    local.clear();
}

TEST_F(AddonControllerTest, OfflineStartToastsAndLoadsWhenTheConnectionReturns)
{
    startNavigator();
    // The connection is cut before the holder is built, so its very first load meets the offline
    // check.
    online.set(false);
    startController();
    // No request is sent offline, so there is no answer to wait for; the pending events just have
    // to run.
    settle();
    EXPECT_EQ(listRequests(), 0);
    EXPECT_EQ(controller->errorText.value(), t().general().noInternetConnection());
    EXPECT_FALSE(controller->isLoading.value());
    EXPECT_TRUE(controller->hasLoadError());
    EXPECT_EQ(notificationTexts(), QStringList{t().general().noInternetConnection()});
    EXPECT_FALSE(controller->lastLoadStart.has_value()) << "an offline attempt does not throttle the next";

    // Nothing calls load here. The change of the connection flag alone starts it, and the clock
    // has not moved since the failed attempt.
    online.set(true);
    ASSERT_TRUE(waitUntil([&] { return controller->addons.size() == 26 && !controller->loadInFlight; }));
    EXPECT_FALSE(controller->errorText.hasValue());
    // The return of the connection must lead to one load, not to several.
    EXPECT_EQ(listRequests(), 1);
}

TEST_F(AddonControllerTest, AFailedLoadShowsItsTextOrTheConnectionText)
{
    // The holder keeps the failure's own text in each case. Only the toast differs: a connection
    // failure shows the general connection text there instead.
    struct Case {
        const char* name;
        int status;
        QString message;
        bool connectionText;
    };
    // Status 0: no request, the stored token is missing.
    const Case cases[] = {
        {"service refusal", 500, QStringLiteral("Catalogue is resting"), false},
        {"connection failure", 502, QStringLiteral("Connection refused"), true},
        {"missing token", 0, QStringLiteral("Authentication token not found. Please login again."), false},
    };
    startNavigator();
    startController();
    ASSERT_TRUE(waitUntil([&] { return !controller->loadInFlight; }));
    // The first load filled the lists; they are emptied so that each failure meets an empty
    // catalogue.
    controller->clearData();
    // The token is remembered because one case removes it, and the assertion makes sure that there
    // was one to remove.
    const QString token = store.readString(QStringLiteral("token"));
    ASSERT_FALSE(token.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier toasts are dropped, so the count of one below belongs to this case alone.
        ZLoaders::resetForTests();
        const int requestsBefore = listRequests();
        // A status makes the next list request fail once. Without one, the token is removed and
        // the load has to fail before anything is sent.
        if (c.status)
            service().failNext(kListPath, c.status, c.status, c.message);
        else
            store.remove(QStringLiteral("token"));
        // The load is forced because the clock stands still between the cases and the throttle
        // would swallow it.
        load(true);
        // The token is put back before the checks, so a failing check cannot leave the store
        // without it.
        store.write(QStringLiteral("token"), token);
        EXPECT_EQ(listRequests(), requestsBefore + (c.status ? 1 : 0));
        ASSERT_TRUE(controller->errorText.hasValue());
        EXPECT_TRUE(controller->errorText.value()->contains(c.message)) << controller->errorText.value()->toStdString();
        EXPECT_TRUE(controller->hasLoadError());
        const QStringList shownTexts = notificationTexts();
        ASSERT_EQ(shownTexts.size(), 1);
        if (c.connectionText)
            EXPECT_EQ(shownTexts.first(), t().general().connectionError());
        else
            EXPECT_TRUE(shownTexts.first().contains(c.message));
        EXPECT_FALSE(controller->isLoading.value());
    }
}

TEST_F(AddonControllerTest, AReplyDifferingOnlyInDescriptionOrVersionsReplacesNothing)
{
    startLoaded();
    const AddonModelPtr before = shown(QStringLiteral("upscale"));
    // The text is copied because the record is shared: a change made in place would show through
    // the pointer too, and comparing it with itself would prove nothing.
    const QString oldDescription = before->description;
    // Counts how often the list announces a change. A reply that makes no difference must not
    // cause a redraw.
    int announcements = 0;
    QObject::connect(&controller->addons, &ObservableBase::changed, [&] { ++announcements; });

    // This edits the service's catalogue, so the next reply differs while the holder still has the
    // old record.
    auto* upscale = local_service::ServiceState::of(service()).editAddon(QStringLiteral("upscale"));
    upscale->descriptionEn = QStringLiteral("A newer description");
    upscale->supportedAppVersions = QJsonArray{QStringLiteral(">=2.0.0")};
    clock.advance(2000);
    load(false);
    EXPECT_EQ(listRequests(), 2);
    EXPECT_EQ(announcements, 0);
    // Pointers are compared here: the very same record must remain, not an equal copy.
    EXPECT_EQ(shown(QStringLiteral("upscale")), before) << "the record was replaced";
    EXPECT_EQ(before->description, oldDescription);

    // A changed name does count as a difference. The record is then replaced as a whole, so the
    // new description that was ignored before arrives with it.
    upscale->nameEn = QStringLiteral("Upscale Pro");
    clock.advance(2000);
    load(false);
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(shown(QStringLiteral("upscale"))->name, QStringLiteral("Upscale Pro"));
    EXPECT_EQ(shown(QStringLiteral("upscale"))->description, QStringLiteral("A newer description"));
}

TEST_F(AddonControllerTest, ANewAddonDuringASearchShowsTheWholeCatalogue)
{
    startLoaded();
    // Setting the field only changes its text; the filtering is done by the query call after it.
    controller->searchField.set(QStringLiteral("face"));
    controller->searchQuery(QStringLiteral("face"));
    EXPECT_EQ(shownKeys(), (QStringList{"swapface", "enhance-face", "beautify-surface", "face-retouch"}));

    // An unchanged reply keeps the search result.
    clock.advance(2000);
    load(false);
    EXPECT_EQ(controller->addons.size(), 4);

    // The new name, Sky Replace, does not contain the searched text, so it can appear only because
    // the filter was dropped. The list grows from the 4 results to 26 + 1 = 27.
    local_service::ServiceState::of(service()).addAddon(QStringLiteral("sky-replace"), QStringLiteral("Sky Replace"),
                                                        QString::fromUtf8("Thay bầu trời"));
    clock.advance(2000);
    load(false);
    EXPECT_EQ(controller->addons.size(), 27);
    EXPECT_EQ(controller->searchText.value(), QStringLiteral("face")) << "the field keeps its text";
}

TEST_F(AddonControllerTest, DisabledAddonsAreLeftOut)
{
    // The add-on is switched off before the holder starts, so it is missing from the very first
    // reply. The usual helper cannot be used here, as it expects the full catalogue; 26 less one
    // leaves 25.
    local_service::ServiceState::of(service()).editAddon(QStringLiteral("portrait"))->enabled = false;
    startNavigator();
    startController();
    ASSERT_TRUE(waitUntil([&] { return !controller->loadInFlight && !controller->addons.isEmpty(); }));
    EXPECT_EQ(controller->addons.size(), 25);
    EXPECT_FALSE(shown(QStringLiteral("portrait")));
}

// The filter is a static function of list, text and language, so its rules are tested without a
// holder or a service.
TEST(AddonSearch, RulesOfTheNameSearch)
{
    // The plain name is the English one, and the names by language hold both. A key may differ
    // from the name, which lets a case tell whether the key is searched by mistake.
    auto addon = [](const QString& key, const QString& en, const QString& vi) {
        AddonModel model;
        model.id = key;
        model.key = key;
        model.name = en;
        model.namesByLanguage = QJsonObject{{QStringLiteral("en"), en}, {QStringLiteral("vi"), vi}};
        return std::make_shared<AddonModel>(model);
    };
    // Results keep the order of this list, so the expected keys below follow it.
    const QList<AddonModelPtr> base = {
        addon(QStringLiteral("upscale"), QStringLiteral("upscale"), QString::fromUtf8("Tăng độ phân giải")),
        addon(QStringLiteral("swap-face"), QStringLiteral("Face Swap"), QString::fromUtf8("Hoán đổi khuôn mặt")),
        addon(QStringLiteral("face-retouch"), QStringLiteral("Face Retouch"), QString::fromUtf8("Chỉnh sửa khuôn mặt")),
        addon(QStringLiteral("skin"), QStringLiteral("Skin Retouch"), QString::fromUtf8("Làm mịn da")),
    };
    struct Case {
        const char* name;
        QString text;
        QString language;
        QStringList expected;
    };
    // The text is used as typed, apart from capitals. With its leading blank, retouch is found
    // inside Face Retouch and Skin Retouch, while face in the same form is not, since it begins
    // both names that have it. The text skin finds nothing in Vietnamese, because there only the
    // key matches.
    const Case cases[] = {
        {"capitals find small letters", QStringLiteral("UPSCALE"), QStringLiteral("en"), {"upscale"}},
        {"a leading blank must be in the name", QStringLiteral(" face"), QStringLiteral("en"), {}},
        {"a blank inside the name", QStringLiteral(" retouch"), QStringLiteral("en"), {"face-retouch", "skin"}},
        {"not trimmed at the end", QStringLiteral("swap "), QStringLiteral("en"), {}},
        {"accents count", QStringLiteral("tang do"), QStringLiteral("vi"), {}},
        {"accented text in capitals", QString::fromUtf8("TĂNG ĐỘ"), QStringLiteral("vi"), {"upscale"}},
        {"Vietnamese names in vi", QString::fromUtf8("khuôn mặt"), QStringLiteral("vi"), {"swap-face", "face-retouch"}},
        {"Chinese searches the English names",
         QStringLiteral("face"),
         QStringLiteral("zh"),
         {"swap-face", "face-retouch"}},
        {"Chinese does not search the Vietnamese names", QString::fromUtf8("khuôn"), QStringLiteral("zh"), {}},
        {"only the name is searched", QStringLiteral("skin"), QStringLiteral("vi"), {}},
        {"empty shows all", QString(), QStringLiteral("en"), {"upscale", "swap-face", "face-retouch", "skin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList found;
        for (const AddonModelPtr& a : AddonController::filterByName(base, c.text, c.language))
            found.append(a->key);
        EXPECT_EQ(found, c.expected);
    }
}

TEST_F(AddonControllerTest, SearchUsesTheInterfaceLanguage)
{
    startLoaded();
    // Chinese has no names of its own in this search, so the English name is expected to match.
    LocaleSettings::instance().setLocale(AppLocale::zhCn);
    controller->searchQuery(QStringLiteral("upscale"));
    EXPECT_EQ(shownKeys(), QStringList{"upscale"});
    LocaleSettings::instance().setLocale(AppLocale::vi);
    // The same text is asked again after the switch and now finds nothing, so the language is read
    // at each query and not kept from the start.
    controller->searchQuery(QStringLiteral("upscale"));
    EXPECT_TRUE(shownKeys().isEmpty());
    controller->searchQuery(QString::fromUtf8("tăng"));
    EXPECT_EQ(shownKeys(), QStringList{"upscale"});
    // An empty query brings back the full list and not a filter of the previous result.
    controller->searchQuery(QString());
    EXPECT_EQ(controller->addons.size(), 26);
}

TEST_F(AddonControllerTest, ToggledFavouritesShowInBothListsAtOnceEvenWhenTheReloadIsThrottled)
{
    startLoaded();
    const AddonModelPtr upscale = shown(QStringLiteral("upscale"));
    const AddonModelPtr portrait = shown(QStringLiteral("portrait"));
    int favouriteAnnouncements = 0;
    int catalogueAnnouncements = 0;
    QObject::connect(&controller->favoriteAddons, &ObservableBase::changed, [&] { ++favouriteAnnouncements; });
    QObject::connect(&controller->addons, &ObservableBase::changed, [&] { ++catalogueAnnouncements; });

    // Portrait is marked first and upscale second, the reverse of their catalogue order. The order
    // checked below therefore cannot come from the order of the clicks.
    run(controller->toggleFavorite(portrait));
    run(controller->toggleFavorite(upscale));
    // The clock has not moved since the first load, so no new reply arrived. What the lists show
    // next was done by the toggles themselves.
    EXPECT_EQ(listRequests(), 1) << "both reloads fell within the throttle";
    EXPECT_TRUE(upscale->isFavoriteAddon);
    EXPECT_EQ(shownFavouriteKeys(), (QStringList{"upscale", "portrait"})) << "catalogue order";
    // The full favourites list is kept beside the shown one, and both must be updated.
    EXPECT_EQ(keys(controller->allFavoriteAddons), (QStringList{"upscale", "portrait"}));
    EXPECT_EQ(controller->favoriteAddons.at(0), upscale) << "the lists share the record";
    EXPECT_GE(catalogueAnnouncements, 2) << "every star redraws";

    run(controller->toggleFavorite(upscale));
    EXPECT_FALSE(upscale->isFavoriteAddon);
    EXPECT_EQ(shownFavouriteKeys(), QStringList{"portrait"}) << "an unmarked add-on leaves the favourites at once";
    // Two marks and one removal each change the favourites, hence at least three announcements.
    EXPECT_GE(favouriteAnnouncements, 3);

    // The next accepted load agrees with what the toggles left.
    clock.advance(2000);
    // Past the throttle a real reply comes in. It must neither bring upscale back nor lose the
    // mark on portrait.
    load(false);
    EXPECT_EQ(shownFavouriteKeys(), QStringList{"portrait"});
    EXPECT_TRUE(shown(QStringLiteral("portrait"))->isFavoriteAddon);
}

TEST_F(AddonControllerTest, TogglingAnOpenedAddonsFreshRecordMarksTheCataloguesRecordToo)
{
    startLoaded();
    const AddonModelPtr listed = shown(QStringLiteral("portrait"));
    // A separate record with the same key, as an opened add-on gets from its own request. From
    // here on two records describe one add-on.
    auto fresh = std::make_shared<AddonModel>(*listed);
    fresh->description = QStringLiteral("fetched when opened");
    controller->replaceShownAddon(fresh);
    ASSERT_EQ(shown(QStringLiteral("portrait")), fresh);
    run(controller->toggleFavorite(fresh));
    // The toggle was given the fresh record only, so the mark must reach the older one by key and
    // not through a shared pointer.
    EXPECT_TRUE(listed->isFavoriteAddon);
    EXPECT_EQ(shownFavouriteKeys(), QStringList{"portrait"}) << "within the throttle";
}

TEST_F(AddonControllerTest, AToggleDuringAFavouritesSearchKeepsTheSearch)
{
    startLoaded();
    run(controller->toggleFavorite(shown(QStringLiteral("upscale"))));
    run(controller->toggleFavorite(shown(QStringLiteral("portrait"))));
    // The search is set after two favourites exist, so the shown list is already shorter than the
    // full one when the third is added.
    controller->favoriteSearchField.set(QStringLiteral("port"));
    controller->searchFavoriteQuery(QStringLiteral("port"));
    EXPECT_EQ(shownFavouriteKeys(), QStringList{"portrait"});
    // The new favourite does not match the text. It joins the full list, which then has 3 entries,
    // but the shown list stays at one.
    run(controller->toggleFavorite(shown(QStringLiteral("face-retouch"))));
    EXPECT_EQ(shownFavouriteKeys(), QStringList{"portrait"});
    EXPECT_EQ(controller->allFavoriteAddons.size(), 3);
}

TEST_F(AddonControllerTest, FavouritesBelongToTheirUser)
{
    startLoaded();
    run(controller->toggleFavorite(shown(QStringLiteral("upscale"))));
    EXPECT_EQ(shownFavouriteKeys(), QStringList{"upscale"});

    // Only the user id changes and nothing is cleared by hand. The next load has to work out the
    // marks again for the new user.
    userId = QStringLiteral("user-b");
    clock.advance(2000);
    load(false);
    EXPECT_TRUE(shownFavouriteKeys().isEmpty());
    EXPECT_FALSE(shown(QStringLiteral("upscale"))->isFavoriteAddon);

    // Going back brings the mark back, so the other user's load did not erase it.
    userId = QStringLiteral("user-a");
    clock.advance(2000);
    load(false);
    EXPECT_EQ(shownFavouriteKeys(), QStringList{"upscale"});
}

TEST_F(AddonControllerTest, AnAnswerForAnotherUserOrDuringSignOutIsDropped)
{
    startLoaded();
    run(controller->toggleFavorite(shown(QStringLiteral("upscale"))));
    struct Case {
        const char* name;
        // Runs while the request is held, so the state changes between the question and its
        // answer.
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        {"the user changed", [this] { userId = QStringLiteral("user-b"); }},
        {"a sign-out runs", [this] { signingOutFlag = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lists are emptied first, so the load counts as an initial one and anything found in
        // them afterwards must have come from the answer that should be dropped.
        controller->clearData();
        // Both values are reset, because the case before may have changed either of them.
        userId = QStringLiteral("user-a");
        signingOutFlag = false;
        clock.advance(2000);
        service().setStalled(kListPath);
        auto loading = begin(controller->refreshAddons(false));
        ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
        EXPECT_TRUE(controller->isInitialLoading());
        c.meanwhile();
        service().setStalled(kListPath, false);
        // The held request is answered by the route itself once released.
        service().releaseStalled(200);
        ASSERT_TRUE(waitUntil([&] { return loading->done; }));
        // The answer itself was a success, so the lists stay empty because of the check made when
        // it arrived. The busy flags must still be released.
        EXPECT_TRUE(controller->addons.isEmpty());
        EXPECT_TRUE(controller->favoriteAddons.isEmpty());
        EXPECT_FALSE(controller->isLoading.value());
        EXPECT_FALSE(controller->loadInFlight);
        EXPECT_FALSE(controller->errorText.hasValue()) << "dropped without a message";
    }
}

TEST_F(AddonControllerTest, ClearDataEmptiesTheListsAndKeepsTheFlags)
{
    startLoaded();
    run(controller->toggleFavorite(shown(QStringLiteral("upscale"))));
    // Set by hand to show that clearing touches the lists only and leaves the last failure's text
    // alone.
    controller->errorText.set(QStringLiteral("old failure"));
    controller->clearData();
    EXPECT_TRUE(controller->addons.isEmpty());
    EXPECT_TRUE(controller->favoriteAddons.isEmpty());
    // The full lists must go as well as the shown ones, or the next search would bring the old
    // entries back.
    EXPECT_TRUE(controller->allAddons.isEmpty());
    EXPECT_TRUE(controller->allFavoriteAddons.isEmpty());
    EXPECT_EQ(controller->errorText.value(), QStringLiteral("old failure"));
}

TEST_F(AddonControllerTest, TheSearchFieldsAreMirrored)
{
    startLoaded();
    // No query is run here: the text alone has to pass from each field to its own observable,
    // without mixing the two.
    controller->searchField.set(QStringLiteral("abc"));
    controller->favoriteSearchField.set(QStringLiteral("xyz"));
    EXPECT_EQ(controller->searchText.value(), QStringLiteral("abc"));
    EXPECT_EQ(controller->favoriteSearchText.value(), QStringLiteral("xyz"));
}

TEST_F(AddonControllerTest, TheFirstSignInNoticeShowsOnceAndOnlyForTrue)
{
    struct Case {
        const char* name;
        // An empty optional means that the key is not written at all, which is different from a
        // stored false.
        std::optional<QJsonValue> stored;
        bool opens;
        bool keyStays;
    };
    const Case cases[] = {
        {"true opens once", QJsonValue(true), true, false},
        {"false stays and shows nothing", QJsonValue(false), false, true},
        {"text true is not true", QJsonValue(QStringLiteral("true")), false, true},
        {"absent", std::nullopt, false, false},
    };
    startNavigator();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The holder of the previous case goes first, so that it cannot read the flag prepared for
        // this one.
        ServiceContainer::instance().clear();
        store.remove(AddonController::kFirstLoginWarningKey);
        if (c.stored)
            store.write(AddonController::kFirstLoginWarningKey, *c.stored);
        // Routes are counted against this number, as the navigator is shared by all the cases and
        // may already have some open.
        const qsizetype routesBefore = navigator->routes().size();
        startController(); // the ready hook runs after the next frame
        ASSERT_TRUE(waitUntil([&] { return controller->isReady(); }));
        // Being ready is not the end of it: the notice is opened by events that still have to run.
        settle();
        EXPECT_EQ(navigator->routes().size() > routesBefore, c.opens);
        EXPECT_EQ(store.contains(AddonController::kFirstLoginWarningKey), c.keyStays);
        if (c.opens) {
            // The notice is the topmost route, so its widget is looked up by that route's id.
            auto* dialog = navigator->widgetOf(navigator->top()->id);
            ASSERT_NE(dialog, nullptr);
            bool titled = false;
            // The title is recognised by its translated text among the dialog's labels, so the
            // check does not depend on the language or the layout.
            for (QLabel* label : dialog->findChildren<QLabel*>())
                titled = titled || label->text() == t().previewSetting().initialCacheWarningTitle();
            EXPECT_TRUE(titled);
            // "Go to Preferences" closes the notice and opens the preferences.
            auto* primary = dialog->findChild<ButtonPrimary*>();
            ASSERT_NE(primary, nullptr);
            primary->click();
            settle();
            EXPECT_EQ(navigator->currentRouteName(), ZRoutes::previewSetting);
            // The count is back to what it was before the notice, so the notice is gone and the
            // preferences have not been added on top.
            EXPECT_EQ(navigator->routes().size(), routesBefore);
        }
        // A new holder after a restart does not show it again.
        ServiceContainer::instance().clear();
        const qsizetype routesAgain = navigator->routes().size();
        // For true the key is gone by now. For false and for the text it is still there, and a
        // second start must read it again without opening anything.
        startController();
        ASSERT_TRUE(waitUntil([&] { return controller->isReady(); }));
        settle();
        EXPECT_EQ(navigator->routes().size(), routesAgain);
        // The load must end before the next case clears the container, or it would be cut off
        // halfway.
        ASSERT_TRUE(waitUntil([&] { return !controller->loadInFlight; }));
    }
}

TEST_F(AddonControllerTest, BindingsRegisterOneHolderFoundAsTheSidebarsRefresh)
{
    ServiceContainer& container = ServiceContainer::instance();
    AddonDetailBinding detail;
    detail.dependencies();
    EXPECT_TRUE(container.isRegistered<AddonController>());
    EXPECT_FALSE(container.hasInstance<AddonController>()) << "the workspace's registration is lazy";
    // Asking for an existing holder must not build the lazy one, otherwise a mere question would
    // start a load.
    EXPECT_EQ(CatalogueSeams::existing(ServiceContainer::instance()), nullptr);

    // The container is emptied so that the second binding starts without the lazy registration.
    container.clear();
    AddonBinding catalogue;
    catalogue.dependencies();
    ASSERT_TRUE(container.hasInstance<AddonController>()) << "the catalogue's registration is made now";
    AddonController* made = container.findOrNull<AddonController>();
    // The holder is also found under the interface that the sidebar uses. The cast back to the
    // holder's type makes the pointers comparable, since the address of a base part can differ
    // from that of the whole object.
    EXPECT_EQ(dynamic_cast<AddonController*>(container.findOrNull<CatalogueRefresh>()), made);
    // The other two bindings run after the holder exists. Replacing it would lose the loaded lists
    // and break pointers that screens already hold.
    AddonFavoriteBinding favourites;
    favourites.dependencies();
    detail.dependencies();
    EXPECT_EQ(container.findOrNull<AddonController>(), made) << "a registered holder is kept";
    container.clear();
    settle();
}

TEST_F(AddonControllerTest, TheSessionHooksClearAndLoadAnExistingHolder)
{
    // The hooks belong to the whole program, so the earlier ones are copied here and installed
    // again at the end.
    SessionHooks saved = Session::hooks();
    CatalogueSeams::installSessionHooks();
    // No holder: nothing is created.
    Session::hooks().clearCatalogue();
    // Signing in or out can happen with no catalogue open. The hooks must then do nothing, not
    // even register a holder.
    Session::hooks().refreshCatalogue();
    EXPECT_FALSE(ServiceContainer::instance().isRegistered<AddonController>());

    startLoaded();
    Session::hooks().clearCatalogue();
    EXPECT_TRUE(controller->addons.isEmpty());
    // Moves past the throttle, so the start of the first load cannot stop the refresh.
    clock.advance(2000);
    Session::hooks().refreshCatalogue();
    // The hook returns without waiting for the reply, so the test waits for the lists to be filled
    // again after the clearing.
    ASSERT_TRUE(waitUntil([&] { return controller->addons.size() == 26 && !controller->loadInFlight; }));
    Session::install(saved);
}

} // namespace
