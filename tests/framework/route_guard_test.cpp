#include "core/navigator.h"
#include "core/service_container.h"
#include "core/shell_services.h"
#include "routes/z_app_route.h"
#include "routes/z_route_middleware.h"
#include "routes/z_route_observers.h"
#include "tests/editor/process_stores.h"
#include "tests/framework/framework_support.h"
#include "tests/support/temp_dir.h"
#include "utils/constants/z_routes.h"
#include "utils/storage/key_value_store.h"

#include <QJsonObject>
#include <QLabel>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {

enum class Stored { Absent, True, False };

struct GuardCase {
    const char* label;
    bool signingOut;
    bool signedIn;
    Stored languageChosen; // "has_selected_language"
    bool localeStored; // "APP_LOCALE"
    const char* requested;
    const char* expected; // nullptr: opens as requested
};

const GuardCase kGuardCases[] = {
    {"SigningOutLetsEverythingThrough", true, false, Stored::Absent, false, "/addons", nullptr},
    {"SigningOutEvenForTheDashboard", true, true, Stored::True, true, "/dashboard", nullptr},
    {"ChosenLanguageGoesToLogin", false, false, Stored::True, false, "/addons", "/login"},
    {"ChoiceFalseGoesToLanguage", false, false, Stored::False, true, "/profile", "/selectLanguage"},
    {"StoredLocaleGoesToLogin", false, false, Stored::Absent, true, "/renderPhoto", "/login"},
    {"FreshInstallGoesToLanguage", false, false, Stored::Absent, false, "/addons", "/selectLanguage"},
    {"SignedInDashboardToCatalogue", false, true, Stored::Absent, false, "/dashboard", "/addons"},
    {"SignedInCollectionToCatalogue", false, true, Stored::Absent, false, "/collection", "/addons"},
    {"SignedInRootToCatalogue", false, true, Stored::Absent, false, "/", "/addons"},
    {"SignedInEditorIsNotRedirected", false, true, Stored::Absent, false, "/editImage", nullptr},
    {"SignedInOtherOpensAsRequested", false, true, Stored::Absent, false, "/renderPhotoDetail", nullptr},
};

class GuardTable : public ::testing::TestWithParam<GuardCase> {
protected:
    test::TempDir dir;
    KeyValueStore store;
    ServiceContainer container;
};

} // namespace

TEST_P(GuardTable, Redirect)
{
    const GuardCase& c = GetParam();
    ASSERT_TRUE(store.open(dir.path()));
    if (c.signedIn)
        store.write(QStringLiteral("currentUser"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u1")}});
    if (c.languageChosen != Stored::Absent)
        store.write(QStringLiteral("has_selected_language"), c.languageChosen == Stored::True);
    if (c.localeStored)
        store.write(QStringLiteral("APP_LOCALE"), QStringLiteral("vi"));
    test::TestSession session(store);
    session.signingOut = c.signingOut;
    container.lazyPutShared<SessionState>([&session] { return &session; });
    ZRouteMiddleware guard(container);
    const std::optional<QString> result = guard.redirect(QString::fromLatin1(c.requested));
    if (c.expected)
        EXPECT_EQ(result.value_or(QStringLiteral("<none>")), QString::fromLatin1(c.expected));
    else
        EXPECT_FALSE(result.has_value()) << result.value_or(QString()).toStdString();
    container.clear(); // the session lives on the stack
}

INSTANTIATE_TEST_SUITE_P(SignIn, GuardTable, ::testing::ValuesIn(kGuardCases),
                         [](const auto& info) { return std::string(info.param.label); });

namespace {

// The real route table in the application's container, as the root uses it.
class RouteTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.open(dir.path()));
        session = std::make_unique<test::TestSession>(store);
        auto* s = session.get();
        container().lazyPutShared<SessionState>([s] { return s; });
        container().lazyPutShared<PageHeader>([this] { return &header; });
        container().lazyPutShared<SidebarSelection>([this] { return &sidebar; });
        // The pages find the application's local stores, as in the program.
        test::registerProcessStores(container());
        navigator = std::make_unique<Navigator>(container());
        navigator->setRoutes(ZAppRoute::pages());
        navigator->setUnknownRoute(ZAppRoute::unknownRoute());
        navigator->setHomePage([] { return new QLabel(QStringLiteral("home")); });
        navigator->addObserver(&observers);
    }
    void TearDown() override
    {
        navigator.reset();
        // The interfaces above live in the fixture: forget them without deleting.
        container().clear();
    }
    static ServiceContainer& container() { return ServiceContainer::instance(); }
    void signIn()
    {
        store.write(QStringLiteral("currentUser"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u1")}});
    }
    QStringList names() const
    {
        QStringList result;
        for (const RouteInfo& r : navigator->routes())
            result << r.name;
        return result;
    }

    test::TempDir dir;
    KeyValueStore store;
    std::unique_ptr<test::TestSession> session;
    test::TestHeader header;
    test::TestSidebar sidebar;
    ZRouteObservers observers{ServiceContainer::instance()};
    std::unique_ptr<Navigator> navigator;
};

} // namespace

TEST_F(RouteTable, ListsEveryRouteWithItsGuard)
{
    const QStringList expected{"/selectLanguage",
                               "/welcome",
                               "/addons",
                               "/addonDetail",
                               "/renderPhoto",
                               "/renderPhotoDetail",
                               "/addonFavorite",
                               "/userPrompts",
                               "/on-boarding",
                               "/login",
                               "/register",
                               "/forgetPassword",
                               "/resetPassword",
                               "/newPasswordSuccessfully",
                               "/emailVerification",
                               "/registerSuccessfully",
                               "/dashboard",
                               "/collection",
                               "/editImage",
                               "/profile",
                               "/previewSetting",
                               "/savedImages",
                               "/changePassword"};
    QStringList table;
    QStringList guarded;
    for (const RouteDefinition& route : ZAppRoute::pages()) {
        table << route.name;
        if (route.middleware)
            guarded << route.name;
    }
    EXPECT_EQ(table, expected);
    // The gallery routes are behind the guard like every other signed-in page.
    EXPECT_EQ(guarded, (QStringList{"/addons", "/addonDetail", "/renderPhoto", "/renderPhotoDetail", "/addonFavorite",
                                    "/userPrompts", "/dashboard", "/collection", "/editImage", "/profile",
                                    "/previewSetting", "/savedImages", "/changePassword"}));
    const RouteDefinition* edit = nullptr;
    for (const RouteDefinition& route : ZAppRoute::pages())
        if (route.name == ZRoutes::editImage)
            edit = &route;
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->bindings.size(), 2);
    EXPECT_EQ(ZRoutes::sideMenuItems().size(), 11);
}

TEST_F(RouteTable, FreshInstallStartsOnLanguageChoiceThenLogin)
{
    navigator->start(ZRoutes::addons);
    EXPECT_EQ(names(), (QStringList{"/", "/selectLanguage"}));
    store.write(QStringLiteral("has_selected_language"), true);
    navigator->offAllNamed(ZRoutes::renderPhoto);
    EXPECT_EQ(names(), QStringList{"/login"}) << "a signed-out user never sees the gallery";
    navigator->toNamed(ZRoutes::renderPhotoDetail);
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("/login"));
}

TEST_F(RouteTable, SignedInUserReachesPagesAndUnknownNamesShowNotFound)
{
    signIn();
    navigator->start(ZRoutes::addons);
    EXPECT_EQ(names(), (QStringList{"/", "/addons"}));
    navigator->toNamed(ZRoutes::collection);
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("/addons"));
    navigator->toNamed(ZRoutes::editImage);
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("/editImage"));
    navigator->toNamed(QStringLiteral("/no-such-page"));
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("/page-not-found"));
}

TEST_F(RouteTable, ObserverClearsHeaderAndMarksSidebarForPagesOnly)
{
    signIn();
    test::DebugLines lines;
    navigator->start(ZRoutes::addons);
    EXPECT_EQ(header.clears, 1) << "the home page is no page of the table";
    EXPECT_EQ(sidebar.active, QStringLiteral("/addons"));
    navigator->toNamed(ZRoutes::addonDetail);
    EXPECT_EQ(sidebar.active, QStringLiteral("/addonDetail"));
    navigator->back();
    EXPECT_EQ(header.clears, 3);
    EXPECT_EQ(sidebar.active, QStringLiteral("/addons"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Push to /addons")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Pop to /addons")));

    navigator->pushModal(new QLabel(QStringLiteral("dialog")));
    navigator->back();
    EXPECT_EQ(header.clears, 3) << "dialogs leave the header alone";
    EXPECT_EQ(sidebar.active, QStringLiteral("/addons"));

    navigator->toNamed(ZRoutes::renderPhotoDetail); // a page, but no sidebar entry
    EXPECT_EQ(header.clears, 4);
    EXPECT_EQ(sidebar.active, QStringLiteral("/addons"));
    navigator->offNamed(ZRoutes::profile);
    EXPECT_TRUE(lines.contains(QStringLiteral("Replace to /profile")));
    EXPECT_EQ(sidebar.active, QStringLiteral("/profile"));

    // While a sign-out runs, nothing is touched, and the guard lets "/login" open.
    session->signingOut = true;
    const int clears = header.clears;
    navigator->offAllNamed(ZRoutes::login);
    EXPECT_EQ(header.clears, clears);
    EXPECT_EQ(sidebar.active, QStringLiteral("/profile"));
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("/login"));
}
