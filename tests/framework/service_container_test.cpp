/*
 * Checks when the service container creates its instances, runs their hooks, links them to routes
 * and lets them go. Probe types write their hooks into one shared event list, so a test reads
 * behaviour as a sequence of strings. The fixture starts a navigator on "/a", whose binding
 * registers a permanent, a re-created and a one-shot type; its tests then change routes and look
 * at what is left. Deletion is deferred, so events are flushed before a guarded pointer is
 * expected to be null.
 */
#include "core/navigator.h"
#include "core/service_container.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QPointer>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {

// Shared by all Probe types and all tests in the process, so a test that compares its exact
// content or size clears it first.
QStringList g_events;

// A controller that writes its hooks into g_events.
template <int N>
class Probe : public Controller {
public:
    Probe() { g_events << QStringLiteral("new:%1").arg(N); }
    // Recreated::tag("close") gives "close:2". Static, because tests need the string after the
    // instance is gone.
    static QString tag(const char* hook) { return QStringLiteral("%1:%2").arg(QLatin1String(hook)).arg(N); }

protected:
    void onInit() override { g_events << tag("init"); }
    void onReady() override { g_events << tag("ready"); }
    void onClose() override { g_events << tag("close"); }
};

using Kept = Probe<1>; // permanent
using Recreated = Probe<2>; // lazy, re-created
using OneShot = Probe<3>; // lazy, one-shot

class BackgroundService : public Service {};

class Greeter {
public:
    virtual ~Greeter() = default;
    virtual QString hello() const = 0;
};
// Greeter is the second base, so its part of the object lies at another address than the
// controller. An alias lookup therefore has to convert the pointer, not just reuse it.
class GreeterController : public Controller, public Greeter {
public:
    QString hello() const override { return QStringLiteral("hello"); }
};

// A binding that runs a function.
class FnBinding : public Binding {
public:
    explicit FnBinding(std::function<void()> fn) : m_fn(std::move(fn)) {}
    void dependencies() override { m_fn(); }

private:
    std::function<void()> m_fn;
};

class ContainerWithRoutes : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        RouteDefinition a;
        a.name = QStringLiteral("/a");
        a.bindings = {std::make_shared<FnBinding>([this] {
            // Entering "/a" again makes a second Kept here; put refuses it, since the permanent
            // registration is still in place.
            container.put<Kept>(new Kept, /*permanent*/ true);
            container.lazyPut<Recreated>(/*recreate*/ true);
            container.lazyPut<OneShot>();
        })};
        RouteDefinition b;
        b.name = QStringLiteral("/b");
        navigator = std::make_unique<Navigator>(container);
        navigator->setRoutes({a, b});
        navigator->start(QStringLiteral("/a"));
    }
    // Runs pending work, then delivers deferred deletes explicitly, because processEvents can
    // leave them queued when no event loop is running. Without the second call a QPointer could
    // still be set after disposal.
    static void flush()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ServiceContainer container;
    std::unique_ptr<Navigator> navigator;
};

} // namespace

TEST_F(ContainerWithRoutes, LeavingRouteDisposesByKind)
{
    // These lookups create the two lazy instances while "/a" is on top, which links them to that
    // route.
    QPointer<Kept> kept = &container.find<Kept>();
    QPointer<Recreated> recreated = &container.find<Recreated>();
    QPointer<OneShot> oneShot = &container.find<OneShot>();
    const quint64 routeA = navigator->top()->id;
    EXPECT_EQ(container.linkedRoute<Recreated>(), routeA);
    EXPECT_EQ(container.linkedRoute<Kept>(), 0u); // permanent: never linked

    // Covering the route and coming back disposes nothing.
    navigator->toNamed(QStringLiteral("/b"));
    // Only "/b" leaves the stack here. What counts for disposal is whether a route is still in the
    // stack, not whether it is on top.
    navigator->back();
    flush();
    EXPECT_TRUE(kept && recreated && oneShot);
    EXPECT_FALSE(g_events.contains(Recreated::tag("close")));

    // "/a" leaves the stack.
    navigator->offNamed(QStringLiteral("/b"));
    flush();
    EXPECT_TRUE(kept);
    EXPECT_EQ(&container.find<Kept>(), kept.data());
    EXPECT_FALSE(recreated) << "re-created instance disposed with its route";
    EXPECT_FALSE(oneShot) << "one-shot instance disposed with its route";
    EXPECT_TRUE(g_events.contains(Recreated::tag("close")));
    EXPECT_TRUE(g_events.contains(OneShot::tag("close")));
    EXPECT_FALSE(g_events.contains(Kept::tag("close")));

    EXPECT_TRUE(container.isRegistered<Recreated>()) << "the factory stays";
    g_events.clear();
    Recreated& fresh = container.find<Recreated>();
    // No ready entry is expected yet: that hook waits for the next frame.
    EXPECT_EQ(g_events, (QStringList{QStringLiteral("new:2"), Recreated::tag("init")}));
    EXPECT_EQ(container.linkedRoute<Recreated>(), navigator->top()->id) << "linked to the route current now";
    Q_UNUSED(fresh);

    EXPECT_FALSE(container.isRegistered<OneShot>());
    EXPECT_THROW(container.find<OneShot>(), ServiceNotFound);
}

TEST_F(ContainerWithRoutes, RegistrationWhileLeavingTakesOverFromTheOldOne)
{
    QPointer<OneShot> old = &container.find<OneShot>();
    QPointer<Recreated> oldRecreated = &container.find<Recreated>();
    // "/a" replaced by a new "/a": its binding registers the one-shot type
    // again while the old registration is leaving.
    navigator->offNamed(QStringLiteral("/a"));
    flush();
    EXPECT_FALSE(old) << "the old instance is disposed";
    // Removal has to match the registration it began with, not just the type. Dropping whatever is
    // registered for OneShot by then would also take the entry made by the new "/a".
    ASSERT_TRUE(container.isRegistered<OneShot>()) << "the new registration survives the old route's removal";
    OneShot& fresh = container.find<OneShot>();
    EXPECT_NE(&fresh, old.data());
    EXPECT_EQ(container.linkedRoute<OneShot>(), navigator->top()->id);
    EXPECT_FALSE(oldRecreated);
    EXPECT_TRUE(container.isRegistered<Recreated>());
}

TEST_F(ContainerWithRoutes, DuplicateRegistrationChangesNothing)
{
    Kept& first = container.find<Kept>();
    auto* second = new Kept;
    QPointer<Kept> secondGuard = second;
    // put takes ownership even when it refuses: it returns the registered instance and deletes the
    // new one later, so callers must go on with the returned pointer.
    EXPECT_EQ(container.put<Kept>(second, true), &first);
    flush();
    EXPECT_FALSE(secondGuard) << "the refused instance is deleted";

    OneShot& shot = container.find<OneShot>();
    container.lazyPut<OneShot>(/*recreate*/ true); // ignored: kind stays one-shot
    // Leaving "/a" shows which kind counted: as a re-created type, OneShot would still have its
    // factory registered here.
    navigator->offNamed(QStringLiteral("/b"));
    EXPECT_FALSE(container.isRegistered<OneShot>());
    Q_UNUSED(shot);
}

TEST(ServiceContainer, HooksRunAtRegistrationLookupNextFrameAndDisposal)
{
    g_events.clear();
    ServiceContainer container;
    container.put<Kept>(new Kept, true);
    EXPECT_EQ(g_events, (QStringList{QStringLiteral("new:1"), Kept::tag("init")}));
    container.lazyPut<Recreated>(true);
    EXPECT_EQ(g_events.size(), 2) << "lazy: nothing created before the first lookup";
    container.find<Recreated>();
    EXPECT_EQ(g_events.last(), Recreated::tag("init"));
    EXPECT_FALSE(g_events.contains(Kept::tag("ready")));
    ASSERT_TRUE(test::waitForNextFrame());
    EXPECT_TRUE(g_events.contains(Kept::tag("ready")));
    EXPECT_TRUE(g_events.contains(Recreated::tag("ready")));

    QPointer<Kept> kept = &container.find<Kept>();
    EXPECT_TRUE(container.remove<Kept>());
    // The close hook has run by the time remove returns; the deletion is expected only after the
    // deferred deletes are delivered below.
    EXPECT_EQ(g_events.last(), Kept::tag("close"));
    EXPECT_FALSE(container.isRegistered<Kept>()) << "a forced removal takes a permanent registration away";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(kept);

    EXPECT_TRUE(container.remove<Recreated>());
    EXPECT_TRUE(container.isRegistered<Recreated>()) << "a re-created registration keeps its factory";
    EXPECT_FALSE(container.hasInstance<Recreated>());
    EXPECT_FALSE(container.remove<OneShot>());
}

TEST(ServiceContainer, InstancesStartedWithoutRouteAndServicesStayWhenRoutesLeave)
{
    ServiceContainer container;
    RouteDefinition a;
    a.name = QStringLiteral("/a");
    a.bindings = {std::make_shared<FnBinding>([&] { container.put<BackgroundService>(new BackgroundService); })};
    RouteDefinition b;
    b.name = QStringLiteral("/b");
    // With no current route there is nothing to link to, so later route changes leave this
    // instance alone although it was not registered as permanent.
    container.put<OneShot>(new OneShot); // no route exists yet
    Navigator navigator(container);
    navigator.setRoutes({a, b});
    navigator.start(QStringLiteral("/a"));
    navigator.offAllNamed(QStringLiteral("/b"));
    EXPECT_TRUE(container.hasInstance<OneShot>());
    EXPECT_TRUE(container.hasInstance<BackgroundService>()) << "a service is never disposed with a route";
}

TEST(ServiceContainer, MissingTypeAndInterfaceLookup)
{
    ServiceContainer container;
    EXPECT_THROW(container.find<OneShot>(), ServiceNotFound);
    EXPECT_EQ(container.findOrNull<Greeter>(), nullptr);
    container.lazyPut<GreeterController>(true);
    container.alias<Greeter, GreeterController>();
    ASSERT_TRUE(container.isRegistered<Greeter>());
    EXPECT_EQ(container.find<Greeter>().hello(), QStringLiteral("hello"));
    // The cast moves the controller's address to its Greeter part, so equal results prove that
    // both lookups reach one object.
    EXPECT_EQ(static_cast<Greeter*>(&container.find<GreeterController>()), &container.find<Greeter>());
    container.remove<GreeterController>();
    EXPECT_FALSE(container.hasInstance<Greeter>());
}

TEST(ServiceContainer, SharedInstanceSurvivesDisposal)
{
    static int singleton = 42;
    ServiceContainer container;
    // The container does not own what this function returns. The int never came from new, so
    // removal may only forget it, not delete it.
    container.lazyPutShared<int>([] { return &singleton; });
    int* first = &container.find<int>();
    container.remove<int>();
    EXPECT_EQ(&container.find<int>(), first);
    EXPECT_EQ(singleton, 42);
}
