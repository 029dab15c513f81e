#include "core/navigator.h"
#include "core/route_observer.h"
#include "core/service_container.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {

QStringList g_order;

class Recording : public Binding {
public:
    explicit Recording(QString tag) : m_tag(std::move(tag)) {}
    void dependencies() override { g_order << QStringLiteral("binding:") + m_tag; }

private:
    QString m_tag;
};

class ToLogin : public RouteMiddleware {
public:
    std::optional<QString> redirect(const std::optional<QString>& route) override
    {
        g_order << QStringLiteral("guard:") + route.value_or(QString());
        return QStringLiteral("/login");
    }
};

class Throwing : public Binding {
public:
    void dependencies() override { throw ServiceNotFound(QStringLiteral("Missing")); }
};

struct Events : NavigatorObserver {
    QStringList log;
    static QString n(const RouteInfo* r)
    {
        return r ? (r->name.isEmpty() ? QStringLiteral("<modal>") : r->name) : QStringLiteral("-");
    }
    void didPush(const RouteInfo& r, const RouteInfo* p) override
    {
        log << QStringLiteral("push %1 over %2").arg(n(&r), n(p));
    }
    void didPop(const RouteInfo& r, const RouteInfo* p) override
    {
        log << QStringLiteral("pop %1 to %2").arg(n(&r), n(p));
    }
    void didReplace(const RouteInfo* r, const RouteInfo* o) override
    {
        log << QStringLiteral("replace %1 by %2").arg(n(o), n(r));
    }
    void didRemove(const RouteInfo& r, const RouteInfo*) override { log << QStringLiteral("remove %1").arg(n(&r)); }
};

RouteDefinition page(const QString& name, QList<std::shared_ptr<Binding>> bindings = {},
                     std::shared_ptr<RouteMiddleware> guard = {})
{
    RouteDefinition d;
    d.name = name;
    d.bindings = std::move(bindings);
    d.middleware = std::move(guard);
    d.page = [name] {
        g_order << QStringLiteral("page:") + name;
        return new QLabel(name);
    };
    return d;
}

class NavigatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_order.clear();
        RouteDefinition unknown = page(QStringLiteral("/page-not-found"));
        navigator.setRoutes({page(QStringLiteral("/login"), {std::make_shared<Recording>(QStringLiteral("login"))}),
                             page(QStringLiteral("/secret"), {std::make_shared<Recording>(QStringLiteral("secret"))},
                                  std::make_shared<ToLogin>()),
                             page(QStringLiteral("/a"), {std::make_shared<Recording>(QStringLiteral("a1")),
                                                         std::make_shared<Recording>(QStringLiteral("a2"))}),
                             page(QStringLiteral("/b")),
                             page(QStringLiteral("/broken"), {std::make_shared<Throwing>()})});
        navigator.setUnknownRoute(unknown);
        navigator.addObserver(&events);
        navigator.resize(800, 600);
        navigator.start(QString());
    }
    QStringList names() const
    {
        QStringList result;
        for (const RouteInfo& r : navigator.routes())
            result << (r.name.isEmpty() ? QStringLiteral("<modal>") : r.name);
        return result;
    }

    ServiceContainer container;
    Navigator navigator{container};
    Events events;
};

} // namespace

TEST_F(NavigatorTest, GuardRunsFirstThenBindingsInOrderThenThePage)
{
    navigator.toNamed(QStringLiteral("/secret"));
    EXPECT_EQ(g_order, (QStringList{QStringLiteral("guard:/secret"), QStringLiteral("binding:login"),
                                    QStringLiteral("page:/login")}));
    g_order.clear();
    navigator.toNamed(QStringLiteral("/a"));
    EXPECT_EQ(g_order,
              (QStringList{QStringLiteral("binding:a1"), QStringLiteral("binding:a2"), QStringLiteral("page:/a")}));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("/"), QStringLiteral("/login"), QStringLiteral("/a")}));
    EXPECT_EQ(navigator.currentRouteName(), QStringLiteral("/a"));
}

TEST_F(NavigatorTest, UnknownNamesOpenTheNotFoundPageAndFailedBindingsOpenNothing)
{
    navigator.toNamed(QStringLiteral("/nowhere"));
    EXPECT_EQ(navigator.currentRouteName(), QStringLiteral("/page-not-found"));
    EXPECT_TRUE(navigator.top()->isPage());
    EXPECT_EQ(navigator.toNamed(QStringLiteral("/broken")), 0u);
    EXPECT_EQ(navigator.currentRouteName(), QStringLiteral("/page-not-found"));
    EXPECT_EQ(container.currentRoute(), navigator.top()->id);
}

TEST_F(NavigatorTest, StackOperationsTellTheObservers)
{
    navigator.toNamed(QStringLiteral("/a"));
    navigator.toNamed(QStringLiteral("/b"));
    navigator.back();
    navigator.offNamed(QStringLiteral("/b"));
    navigator.offAllNamed(QStringLiteral("/login"));
    EXPECT_EQ(events.log, (QStringList{QStringLiteral("push / over -"), QStringLiteral("push /a over /"),
                                       QStringLiteral("push /b over /a"), QStringLiteral("pop /b to /a"),
                                       QStringLiteral("replace /a by /b"), QStringLiteral("push /login over /b"),
                                       QStringLiteral("remove /b"), QStringLiteral("remove /")}));
    EXPECT_EQ(names(), QStringList{QStringLiteral("/login")});
    EXPECT_FALSE(navigator.back()) << "the last route stays";
}

TEST_F(NavigatorTest, ModalsAreRoutesOnTheSameStack)
{
    navigator.toNamed(QStringLiteral("/a"));
    const quint64 pageContainerRoute = container.currentRoute();
    QVariant result;
    bool done = false;
    auto* content = new QLabel(QStringLiteral("dialog"));
    content->setFixedSize(200, 100);
    // The lambda outlives the coroutine: its captures are read after the await.
    auto body = [&]() -> QCoro::Task<> {
        result = co_await navigator.showModal(content);
        done = true;
    };
    auto waiting = body();
    EXPECT_TRUE(navigator.isModalOpen());
    EXPECT_EQ(navigator.top()->kind, RouteKind::Dialog);
    EXPECT_EQ(navigator.currentRouteName(), QStringLiteral("/a")) << "a dialog is not a page";
    EXPECT_EQ(container.currentRoute(), pageContainerRoute) << "instances keep linking to the page";
    EXPECT_EQ(navigator.routeOf(content), navigator.top()->id);

    navigator.back(QStringLiteral("ok"));
    EXPECT_TRUE(done);
    EXPECT_EQ(result.toString(), QStringLiteral("ok"));
    EXPECT_EQ(events.log.last(), QStringLiteral("pop <modal> to /a"));

    // A tap on the barrier closes a dismissible dialog, not a locked one.
    ModalOptions locked;
    locked.barrierDismissible = false;
    const quint64 loader = navigator.pushModal(new QLabel(QStringLiteral("loading")), locked);
    QWidget* layer = navigator.widgetOf(loader);
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(navigator.route(loader).has_value());
    const quint64 dialog = navigator.pushModal(new QLabel(QStringLiteral("question")));
    QTest::mouseClick(navigator.widgetOf(dialog), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(navigator.route(dialog).has_value());
    // The loader can be taken away from below a dialog.
    navigator.pushModal(new QLabel(QStringLiteral("another")));
    EXPECT_TRUE(navigator.removeRoute(loader));
    EXPECT_EQ(events.log.last(), QStringLiteral("remove <modal>"));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("/"), QStringLiteral("/a"), QStringLiteral("<modal>")}));
}

TEST_F(NavigatorTest, RouteAwarePartsLearnWhenCoveredAndShownAgain)
{
    struct Part : RouteAware {
        QStringList seen;
        void didPush() override { seen << QStringLiteral("push"); }
        void didPushNext() override { seen << QStringLiteral("covered"); }
        void didPopNext() override { seen << QStringLiteral("shown"); }
        void didPop() override { seen << QStringLiteral("pop"); }
    };
    RouteObserver observer;
    navigator.addObserver(&observer);
    navigator.toNamed(QStringLiteral("/a"));
    Part part;
    observer.subscribe(&part, navigator.top()->id);
    navigator.toNamed(QStringLiteral("/b"));
    navigator.back();
    navigator.back();
    EXPECT_EQ(part.seen, (QStringList{QStringLiteral("push"), QStringLiteral("covered"), QStringLiteral("shown"),
                                      QStringLiteral("pop")}));
    observer.unsubscribe(&part);
    navigator.removeObserver(&observer);
}
