/*
 * Tests the compact sign-in window, the language selection page and the introduction pages without
 * a real screen, window or clock. The first fixture hands AuthWindowHelper a fake display and a
 * recording window, then compares what the window was told with the expected size, position and
 * lock state. The second fixture installs a fake clock and opens a key-value store in a temporary
 * folder, which the pages reach through a container or a direct pointer. The helper, the clock,
 * the locale and the network hooks are process-wide, so the fixtures put them back in TearDown.
 */
#include "common/widgets/button_primary.h"
#include "core/clock.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "core/shell_services.h"
#include "features/account/language/language_selection_screen.h"
#include "features/account/onboarding/on_boarding_controller.h"
#include "features/account/onboarding/on_boarding_screen.h"
#include "localization/locale_settings.h"
#include "platform/screen_info.h"
#include "platform/window_manager.h"
#include "routes/z_route_middleware.h"
#include "tests/signin/signin_support.h"
#include "tests/support/temp_dir.h"
#include "utils/constants/z_routes.h"
#include "utils/device/auth_window_helper.h"
#include "utils/network/network_hooks.h"
#include "utils/storage/key_value_store.h"

#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// ---- window

class Screens final : public platform::ScreenInfo {
public:
    int dpiNearest(QPoint) const override { return 96; }
    qreal devicePixelRatioNearest(QPoint) const override { return 1; }
    platform::Display primaryDisplay() const override
    {
        if (fail)
            throw platform::ScreenInfoError("no display");
        platform::Display d;
        d.id = QStringLiteral("screen-1");
        // The full size is 40 taller than the work area, so a helper that measured the wrong one
        // would show up: centring 800 in 1080 gives y = 140, in 1040 it gives 120.
        d.size = QSizeF(work.width(), work.height() + 40);
        d.visibleSize = work;
        d.visiblePosition = QPointF(0, 0);
        return d;
    }
    QList<platform::Display> allDisplays() const override
    {
        if (fail)
            throw platform::ScreenInfoError("no display");
        return {primaryDisplay()};
    }
    QSizeF work{1920, 1040};
    bool fail = false;
};

// A window that records what it was asked.
class RecordingWindow final : public platform::WindowManager {
public:
    void ensureInitialized() override {}
    void waitUntilReadyToShow(const platform::WindowOptions&, std::function<void()> ready) override { ready(); }
    void setMinimumSize(QSizeF size) override { minimum = size; }
    QSizeF minimumSize() const override { return minimum; }
    void setSize(QSizeF size) override
    {
        check();
        current = size;
        sizes.append(size);
    }
    QSizeF size() const override { return current; }
    // Both this and center() count as a move, but only this one changes position_, so a test that
    // expects coordinates also proves that the window was placed by an explicit position.
    void setPosition(QPointF p) override { position_ = p, ++moves; }
    QPointF position() const override { return position_; }
    void center() override { ++moves; }
    bool isMaximized() const override { return maximized; }
    void maximize() override { maximized = true; }
    void unmaximize() override { maximized = false; }
    void setResizable(bool r) override
    {
        check();
        resizable = r;
    }
    bool isResizable() const override { return resizable; }
    bool isMinimized() const override { return false; }
    void restore() override {}
    void show() override {}
    bool isVisible() const override { return true; }
    void focus() override {}
    bool isFocused() const override { return true; }
    void close() override {}
    void setPreventClose(bool) override {}
    bool isPreventClose() const override { return false; }
    void destroy() override {}

    // Only setSize and setResizable call this, so with failing set the other operations still
    // succeed.
    void check() const
    {
        if (failing)
            throw platform::WindowManagerError("window is gone");
    }
    QSizeF current{1400, 900};
    QSizeF minimum;
    QPointF position_;
    QList<QSizeF> sizes;
    int moves = 0;
    bool maximized = false;
    bool resizable = true;
    bool failing = false;
};

class AuthWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AuthWindowHelper::setPlatformForTesting(&window, &screens);
        NetworkHooks hooks;
        hooks.debugLog = [this](const QString& line) { lines.append(line); };
        Network::install(hooks);
    }
    void TearDown() override
    {
        AuthWindowHelper::setPlatformForTesting(nullptr, nullptr);
        Network::reset();
    }
    void lock(bool reposition) { finishVoid(AuthWindowHelper::lockCompact(reposition)); }

    Screens screens;
    RecordingWindow window;
    QStringList lines;
};

// The expected numbers fit 88 percent of the work area, capped at 1200 x 800: 1280 x 680 gives
// 1126.4 x 598.4, while 1920 x 1040 would give 1689.6 x 915.2 and is cut to the cap. At 700 x 500
// the share would be only 616 x 440, yet the whole work area is expected, so a lower bound applies
// that itself does not exceed the work area.
TEST_F(AuthWindowTest, CompactSizeFollowsTheWorkArea)
{
    struct Case {
        QSizeF work, compact;
    };
    const Case cases[] = {{{1920, 1040}, {1200, 800}}, {{1280, 680}, {1126.4, 598.4}}, {{700, 500}, {700, 500}}};
    for (const Case& c : cases) {
        screens.work = c.work;
        const QSizeF size = AuthWindowHelper::getOptimalCompactSize();
        EXPECT_NEAR(size.width(), c.compact.width(), 1e-9);
        EXPECT_NEAR(size.height(), c.compact.height(), 1e-9);
    }
    // No display at all: from 1440 x 900.
    screens.fail = true;
    // The same rule on the fallback size: 1440 x 0.88 = 1267.2 is capped to 1200, and 900 x 0.88 =
    // 792 stays below the cap.
    EXPECT_EQ(AuthWindowHelper::getOptimalCompactSize(), QSizeF(1200, 792));
}

TEST_F(AuthWindowTest, MaximisedWindowBecomesCompactFixedAndCentred)
{
    window.maximized = true;
    // False asks for no re-centring, yet a window that comes out of the maximised state is placed
    // anyway.
    lock(false);
    EXPECT_FALSE(window.maximized);
    EXPECT_FALSE(window.resizable);
    EXPECT_EQ(window.current, QSizeF(1200, 800));
    // Centred in the work area: (1920 - 1200) / 2 = 360 and (1040 - 800) / 2 = 120.
    EXPECT_EQ(window.position_, QPointF(360, 120));
    EXPECT_TRUE(AuthWindowHelper::isCompactLocked());
}

TEST_F(AuthWindowTest, SizeWithinTwoPixelsIsLeftAlone)
{
    struct Case {
        QSizeF start;
        bool resized;
    };
    // The limit of two is inclusive and holds for each side separately: 1202 x 802 is off by
    // exactly two and stays, 1203 x 800 is off by three in width alone and is resized.
    const Case cases[] = {{{1201, 799}, false}, {{1202, 802}, false}, {{1203, 800}, true}, {{1200, 797}, true}};
    for (const Case& c : cases) {
        // Installing the platform again has to clear the lock left by the previous case; a locked
        // helper would only restore constraints, and the third case would see no resize.
        AuthWindowHelper::setPlatformForTesting(&window, &screens);
        window.sizes.clear();
        window.current = c.start;
        window.moves = 0;
        lock(false);
        EXPECT_EQ(!window.sizes.isEmpty(), c.resized) << c.start.width() << "x" << c.start.height();
        EXPECT_EQ(window.moves, 0) << "no centring unless asked";
    }
    EXPECT_FALSE(AuthWindowHelper::_sizeNear({1, 1}, {qQNaN(), 1}));
}

TEST_F(AuthWindowTest, LockedWindowOnlyGetsItsConstraintsBack)
{
    lock(false);
    ASSERT_TRUE(AuthWindowHelper::isCompactLocked());
    window.sizes.clear();
    window.current = QSizeF(1500, 950); // the user made it larger somehow
    window.resizable = true;
    // An already locked window takes the short path: resizing is switched off again, but the
    // enlarged 1500 x 950 stays and no setSize is recorded.
    lock(false);
    EXPECT_TRUE(window.sizes.isEmpty());
    EXPECT_FALSE(window.resizable);
    EXPECT_EQ(window.current, QSizeF(1500, 950));
    // With re-centring the whole sequence runs again.
    lock(true);
    EXPECT_EQ(window.current, QSizeF(1200, 800));
    EXPECT_EQ(window.position_, QPointF(360, 120));
    // Expanding clears the lock: the next plain call resizes again.
    finishVoid(AuthWindowHelper::expandForApp());
    EXPECT_TRUE(window.maximized && window.resizable);
    EXPECT_FALSE(AuthWindowHelper::isCompactLocked());
}

TEST_F(AuthWindowTest, FailuresAreLoggedAndLeaveTheLockAsItWas)
{
    window.failing = true;
    lock(true);
    EXPECT_FALSE(AuthWindowHelper::isCompactLocked());
    EXPECT_FALSE(AuthWindowHelper::isLocking());
    EXPECT_TRUE(lines.contains(QStringLiteral("[AuthWindowHelper] lockCompact error: window is gone")));
    window.failing = false;
    // This call succeeds and sets the lock, so the next failure happens on the short path and is
    // logged under ensureConstraintsOnly instead of lockCompact.
    lock(false);
    window.failing = true;
    window.maximized = true;
    lock(false);
    EXPECT_TRUE(lines.contains(QStringLiteral("[AuthWindowHelper] ensureConstraintsOnly error: window is gone")));
}

// ---- language selection

class PagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        ASSERT_TRUE(store.open(folder.path()));
        LocaleSettings::instance().setLocale(AppLocale::en);
    }
    void TearDown() override
    {
        LocaleSettings::instance().setLocale(AppLocale::en);
        Clock::setInstance(nullptr);
    }
    // A container of the page's own whose store is the test's, while the
    // program's container and its store are left alone.
    void registerStore(ServiceContainer& container)
    {
        // The factory returns the address of a fixture member, so the fixture keeps ownership; the
        // container has to be gone before the store.
        container.lazyPutShared<KeyValueStore>([this] { return &store; });
    }
    // The keys are not in the program's store: what was written went to the
    // page's container.
    static void expectNotInProgramStore(const QStringList& keys)
    {
        for (const QString& key : keys)
            EXPECT_FALSE(KeyValueStore::instance().contains(key)) << key.toStdString();
    }
    static void clearFromProgramStore(const QStringList& keys)
    {
        for (const QString& key : keys)
            KeyValueStore::instance().remove(key);
    }
    // Destruction runs upwards: the container goes first, then the store it hands out, then the
    // folder with the store's data.
    FakeClock clock;
    TempDir folder;
    KeyValueStore store;
    ServiceContainer own;
};

// The session state the guard reads, over the test's store.
class StoreSession final : public SessionState {
public:
    explicit StoreSession(KeyValueStore& store) : m_store(store) {}
    bool isSigningOut() const override { return false; }
    KeyValueStore& sessionStore() const override { return m_store; }
    QCoro::Task<> checkSession() override { co_return; }

private:
    KeyValueStore& m_store;
};

TEST_F(PagesTest, LanguageRowsPreviewAndContinueStoresTheChoice)
{
    ServiceContainer container;
    container.put<StoreSession>(new StoreSession(store), true);
    container.alias<SessionState, StoreSession>();
    registerStore(container);
    ZRouteMiddleware guard(container);
    // Nothing is stored yet, so the guard asks for a language first; the same request at the end
    // of the test leads to sign-in.
    EXPECT_EQ(guard.redirect(ZRoutes::addons), ZRoutes::selectLanguage);
    const QStringList written{QStringLiteral("APP_LOCALE"), QStringLiteral("has_selected_language"),
                              QStringLiteral("IS_FIRST_TIME")};
    clearFromProgramStore(written);

    // The store is the page's container's.
    LanguageSelectionScreen screen(container);
    QStringList names;
    for (LanguageRow* row : screen.languageRows())
        names.append(row->name());
    EXPECT_EQ(names, (QStringList{QStringLiteral("English"), QStringLiteral("Vietnamese"), QStringLiteral("Chinese")}));
    EXPECT_TRUE(screen.languageRows().at(0)->isSelected());

    // A tap is a preview: the program's locale changes at once, but the choice is written only by
    // Continue.
    screen._onSelectLocale(AppLocale::zhCn);
    EXPECT_EQ(LocaleSettings::instance().currentLocale(), AppLocale::zhCn);
    EXPECT_TRUE(screen.languageRows().at(2)->isSelected());
    EXPECT_FALSE(screen.languageRows().at(0)->isSelected());
    // The English row is now named in Chinese, since labels follow the previewed locale and not
    // the row's own language.
    EXPECT_EQ(screen.languageRows().at(0)->name(),
              LocaleSettings::instance().translations(AppLocale::zhCn).general().english());
    EXPECT_TRUE(store.keys().isEmpty()) << "a tap stores nothing";

    // A second tap replaces the first, so Continue has to store vi and not zhCn.
    screen._onSelectLocale(AppLocale::vi);
    screen._onContinue();
    EXPECT_EQ(store.readString(QStringLiteral("APP_LOCALE")), QStringLiteral("vi"));
    EXPECT_EQ(store.read(QStringLiteral("has_selected_language")), QJsonValue(true));
    EXPECT_EQ(store.read(QStringLiteral("IS_FIRST_TIME")), QJsonValue(false));
    EXPECT_EQ(LocaleSettings::instance().currentLocale(), AppLocale::vi);
    EXPECT_EQ(guard.redirect(ZRoutes::addons), ZRoutes::login);
    expectNotInProgramStore(written);
}

TEST_F(PagesTest, HoverFollowsThePointer)
{
    LanguageSelectionScreen screen(own, &store);
    LanguageRow* vietnamese = screen.languageRows().at(1);
    emit vietnamese->hoverChanged(AppLocale::vi, true);
    EXPECT_EQ(screen.hoveredLocale(), AppLocale::vi);
    emit vietnamese->hoverChanged(AppLocale::vi, false);
    EXPECT_FALSE(screen.hoveredLocale().has_value());
}

// ---- introduction

TEST_F(PagesTest, IntroductionTurnsWithinItsThreePages)
{
    OnBoardingController controller(own, &store);
    OnBoardingScreen screen(controller);
    screen.resize(1200, 800);
    auto settle = [&] { clock.advance(OnBoardingController::kAnimationMs + 50); };
    auto key = [&](Qt::Key k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        // sendEvent delivers before it returns and does not take ownership, so the event can live
        // on the stack.
        QCoreApplication::sendEvent(&screen, &press);
        settle();
    };
    // On the first page both ways of going back are ignored; the position stays at exactly 0
    // instead of running past the edge.
    key(Qt::Key_Up);
    screen.onVerticalDragEnd(120); // downward: previous
    settle();
    EXPECT_EQ(controller.currentPageIndex.value(), 0);
    EXPECT_EQ(controller.pageController.position(), 0);

    // A click on the third dot goes straight there in 500 ms.
    controller.dotNavigationClick(2);
    clock.advance(250);
    EXPECT_GT(controller.pageController.position(), 0);
    EXPECT_LT(controller.pageController.position(), 2);
    clock.advance(250 + ZPageController::kFrameMs); // the next frame after 500 ms
    EXPECT_EQ(controller.pageController.position(), 2);
    EXPECT_EQ(controller.currentPageIndex.value(), 2);

    // Already on the last page, so key and drag forward change nothing; a drag that ends with 0
    // has no direction and is ignored too.
    key(Qt::Key_Down);
    screen.onVerticalDragEnd(-300); // upward: next
    screen.onVerticalDragEnd(0);
    settle();
    EXPECT_EQ(controller.currentPageIndex.value(), 2);
    key(Qt::Key_Up);
    EXPECT_EQ(controller.currentPageIndex.value(), 1);
    screen.onVerticalDragEnd(80);
    settle();
    EXPECT_EQ(controller.currentPageIndex.value(), 0);
}

TEST_F(PagesTest, IndexFollowsThePagerNotTheStartOfAnAnimation)
{
    OnBoardingController controller(own, &store);
    controller.nextPage();
    // One short step after the request the pager has barely moved, so the index must still be 0;
    // it changes to 1 once the animation has carried the pager over.
    clock.advance(16);
    EXPECT_EQ(controller.currentPageIndex.value(), 0);
    clock.advance(600);
    EXPECT_EQ(controller.currentPageIndex.value(), 1);
    // The ease-in curve: slow at first.
    const QEasingCurve curve = OnBoardingController::easeInToLinear();
    // A linear curve would give exactly 0.5 here; ease-in lies below it.
    EXPECT_LT(curve.valueForProgress(0.5), 0.5);
    EXPECT_NEAR(curve.valueForProgress(1.0), 1.0, 1e-6);
}

TEST_F(PagesTest, GetStartedOnAnyPageOpensSignIn)
{
    Navigator navigator(ServiceContainer::instance());
    RouteDefinition onboarding;
    onboarding.name = ZRoutes::onBoarding;
    onboarding.page = [] { return new QWidget; };
    RouteDefinition login;
    login.name = ZRoutes::login;
    login.page = [] { return new QWidget; };
    navigator.setRoutes({onboarding, login});
    navigator.setHomePage([] { return new QWidget; });
    navigator.start(ZRoutes::onBoarding);
    // The store is the controller's container's.
    registerStore(own);
    clearFromProgramStore({QStringLiteral("IS_FIRST_TIME")});
    for (int page = 0; page < 3; ++page) {
        // The previous turn ended on the sign-in page, so the stack is rebuilt with the
        // introduction before each page is tried.
        navigator.offAllNamed(ZRoutes::onBoarding);
        // No store is passed, unlike in the tests above, so the controller has to find it through
        // its container.
        OnBoardingController controller(own);
        OnBoardingScreen screen(controller);
        controller.pageController.jumpToPage(page);
        // Removed on each turn, so that the value read after the click was written by this page's
        // button.
        store.remove(QStringLiteral("IS_FIRST_TIME"));
        screen.pageWidgets().at(page)->getStartedButton()->click();
        EXPECT_EQ(navigator.currentRouteName(), ZRoutes::login) << page;
        EXPECT_EQ(store.read(QStringLiteral("IS_FIRST_TIME")), QJsonValue(false));
        expectNotInProgramStore({QStringLiteral("IS_FIRST_TIME")});
        for (const RouteInfo& route : navigator.routes())
            EXPECT_NE(route.name, ZRoutes::onBoarding) << "the introduction is replaced, not covered";
    }
}

} // namespace
