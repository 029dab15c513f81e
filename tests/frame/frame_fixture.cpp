/*
 * Gives each frame test a fresh world and takes it apart again. SetUp empties the global service
 * container, opens the store in a temporary directory and installs hooks that write to `hooks`
 * instead of showing dialogs. A test may then set pages and flags; startNavigator builds a window
 * with a navigator and its observers and opens the first route. Effects that arrive through the
 * event loop are there only after settle, which the test calls before it reads the logs.
 */
#include "frame_fixture.h"

#include "common/widgets/header/z_header_controller.h"
#include "common/widgets/sidebar/sidebar_controller.h"
#include "utils/constants/z_routes.h"
#include "utils/storage/key_value_store.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace zarvi::test {

namespace {
// Holds just a reference to the fixture's log, so the log has to outlive the recorder. TearDown
// empties the global container while the fixture's members still exist.
struct CatalogueRecorder : CatalogueRefresh {
    explicit CatalogueRecorder(RefreshLog& log) : log(log) {}
    void refreshAddons() override { ++log.addons; }
    RefreshLog& log;
};
struct RenderPhotoRecorder : RenderPhotoRefresh {
    explicit RenderPhotoRecorder(RefreshLog& log) : log(log) {}
    // Keeps the flag of each call and not a mere count, so that a test can tell forced from
    // unforced refreshes and see their order.
    void autoRefreshOnEnter(bool force) override { log.renderPhoto.append(force); }
    RefreshLog& log;
};
struct ProfileRecorder : ProfileRefresh {
    explicit ProfileRecorder(RefreshLog& log) : log(log) {}
    void fetchLatestUserInfo() override { ++log.profile; }
    RefreshLog& log;
};
struct SelectionRecorder : WorkspaceSelection {
    explicit SelectionRecorder(RefreshLog& log) : log(log) {}
    void clearSelection() override { ++log.clearSelection; }
    RefreshLog& log;
};

QWidget* plainPage(const QString& name)
{
    auto* page = new QLabel(name);
    page->setObjectName(name);
    return page;
}
} // namespace

void FrameTest::SetUp()
{
    ZAppTheme::apply(*qApp);
    ServiceContainer::instance().clear();
    LocaleSettings::instance().setLocale(AppLocale::en);
    // A fatal failure in SetUp makes GoogleTest skip the test body, but TearDown still runs; it
    // must therefore cope with a window and observers that were never made.
    ASSERT_TRUE(KeyValueStore::instance().open(storeDir.path()));

    FrameHooks installed;
    // The flags are read at each call, so a test may change them after the page is open.
    installed.isSigningOut = [this] { return hooks.signingOut; };
    // With exportWork alone the answer is false for includeExport = false and true for
    // includeExport = true; aiWork gives true in both cases.
    installed.shouldWarnBeforeLeave = [this](bool includeExport) {
        return hooks.aiWork || (includeExport && hooks.exportWork);
    };
    // The leave action is stored, not run: a test plays the confirming user by calling
    // pendingLeave and the cancelling one by leaving it alone. A later dialog replaces the stored
    // action.
    installed.confirmLeaveAiProcessing = [this](std::function<void()> onLeave, bool cancelExportQueue,
                                                std::optional<QString> secondary) {
        hooks.dialogs.append(QStringLiteral("ai"));
        hooks.cancelExportQueue = cancelExportQueue;
        hooks.secondaryText = secondary;
        hooks.pendingLeave = std::move(onLeave);
    };
    installed.confirmLeaveExport = [this](std::function<void()> onLeave, std::optional<QString> secondary) {
        hooks.dialogs.append(QStringLiteral("export"));
        hooks.secondaryText = secondary;
        hooks.pendingLeave = std::move(onLeave);
    };
    installed.logoutPopup = [this](std::function<void()> onConfirm) {
        hooks.dialogs.append(QStringLiteral("logout"));
        hooks.pendingLeave = std::move(onConfirm);
    };
    installed.logout = [this] { ++hooks.logouts; };
    installed.userPhotoUrl = [this] { return hooks.photoUrl; };
    installed.openTaskManager = [this](QWidget*) { ++hooks.taskManagerOpened; };
    installed.checkForUpdatesManually = [] {};
    installed.installedVersion = [] { return QStringLiteral("1.21.1"); };
    FrameServices::install(std::move(installed));

    // What GeneralBindings registers at start.
    SidebarController::instance(ServiceContainer::instance());
    ZHeaderController::instance(ServiceContainer::instance());
}

void FrameTest::TearDown()
{
    // The window owns the navigator and its pages, so it goes first and the raw pointer is nulled
    // after it. The observers follow because the navigator was given plain pointers to them, and
    // settle finishes deferred deletions while the services are still registered.
    window.reset();
    navigator = nullptr;
    m_observers.reset();
    settle();
    ServiceContainer::instance().clear();
    FrameServices::reset();
    settle();
}

void FrameTest::registerRefreshRecorders(ServiceContainer& c)
{
    c.put<CatalogueRefresh>(new CatalogueRecorder(refreshes), true);
    c.put<RenderPhotoRefresh>(new RenderPhotoRecorder(refreshes), true);
    c.put<ProfileRefresh>(new ProfileRecorder(refreshes), true);
    c.put<WorkspaceSelection>(new SelectionRecorder(refreshes), true);
}

Navigator& FrameTest::startNavigator(const QString& initial, int width, int height)
{
    window = std::make_unique<QWidget>();
    window->resize(width, height);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(ServiceContainer::instance(), window.get());
    QList<RouteDefinition> routes;
    for (const QString& name :
         {ZRoutes::addons, ZRoutes::addonDetail, ZRoutes::renderPhoto, ZRoutes::addonFavorite, ZRoutes::userPrompts,
          ZRoutes::profile, ZRoutes::previewSetting, ZRoutes::savedImages}) {
        RouteDefinition route;
        route.name = name;
        // A route without setPage yields an empty std::function, which tests false and falls back
        // to the plain page.
        auto custom = m_pages.value(name);
        route.page = custom ? custom : std::function<QWidget*()>([name] { return plainPage(name); });
        routes.append(route);
    }
    navigator->setRoutes(routes);
    navigator->setHomePage([] { return plainPage(QStringLiteral("home")); });
    // Observers are attached before start, so that the first route is opened with them in place.
    m_observers = std::make_unique<ZRouteObservers>(ServiceContainer::instance());
    navigator->addObserver(m_observers.get());
    navigator->addObserver(&ZRouteObservers::routeObserver());
    layout->addWidget(navigator);
    window->show();
    navigator->start(initial);
    settle();
    return *navigator;
}

void FrameTest::settle()
{
    // processEvents alone may leave deferred deletions undone, so they are sent explicitly.
    // Several rounds are needed because handling one event can queue another; a timer that is not
    // yet due is not waited for.
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace zarvi::test
