/*
 * Puts the catalogue screens into a test window without a network. SetUp() opens a temporary
 * key-value store, installs the frame's hooks and replaces the preview loader by one that reads
 * from the local service's state. openScreen() then makes the frame's controllers, starts the
 * state holder if the test has not done so, and shows a route from the page table filled in
 * SetUp(). TearDown() undoes this in the opposite direction, the window first and the base fixture
 * last. Time in clicks comes from the test clock, while waitUntil() bounds the waits for the
 * service.
 */
#include "tests/catalogue/catalogue_screens_support.h"

#include "common/widgets/header/z_header_controller.h"
#include "common/widgets/layout/z_frame_services.h"
#include "common/widgets/sidebar/sidebar_controller.h"
#include "common/widgets/upload/addon_before_after_preview.h"
#include "core/service_container.h"
#include "tools/local_service/service_state.h"
#include "utils/constants/z_routes.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/storage/key_value_store.h"

#include <QApplication>
#include <QTest>
#include <QUrl>

namespace zarvi::test {

void CatalogueScreensTest::SetUp()
{
    CatalogueTest::SetUp();
    ZFullScreenLoader::resetForTests();
    ASSERT_TRUE(KeyValueStore::instance().open(appStoreDir.path()));
    // The store has to be open by now; the version gate reads this entry.
    KeyValueStore::instance().write(QStringLiteral("appVersion"), kInstalled);
    FrameHooks frame;
    frame.isSigningOut = [] { return false; };
    frame.installedVersion = [] { return kInstalled; };
    FrameServices::install(frame);
    // The loader keeps a pointer to this fixture, which is why TearDown() replaces it with an
    // empty one.
    AddonPreviewNetworkImages::setLoader([this](QString url, int maxHeight) -> QCoro::Task<QImage> {
        pictureRequests.append(url);
        const QString base = service().baseUrl().toString();
        QImage image;
        // An address outside the service yields a null picture. For one inside, the part after the
        // base address is looked up, such as assets/addons/upscale/before.png.
        if (url.startsWith(base)) {
            if (std::optional<QByteArray> bytes =
                    local_service::ServiceState::of(service()).picture(url.mid(base.size())))
                image.loadFromData(*bytes);
        }
        // Pictures are only made smaller, in proportion; a lower one keeps its size.
        if (!image.isNull() && image.height() > maxHeight)
            image = image.scaledToHeight(maxHeight);
        co_return image;
    });
    pages.insert(ZRoutes::addons, [] {
        return new AddonsScreen(ServiceContainer::instance(),
                                ServiceContainer::instance().findOrNull<AddonController>());
    });
    pages.insert(ZRoutes::addonFavorite, [] {
        return new AddonFavoriteScreen(ServiceContainer::instance(),
                                       ServiceContainer::instance().findOrNull<AddonController>());
    });
}

void CatalogueScreensTest::TearDown()
{
    window.reset();
    navigator = nullptr;
    settle();
    AddonPreviewNetworkImages::setLoader({});
    ZFullScreenLoader::resetForTests();
    FrameServices::reset();
    CatalogueTest::TearDown();
}

void CatalogueScreensTest::openScreen(const QString& route, bool loadFirst, int width, int height)
{
    SidebarController::instance(ServiceContainer::instance());
    ZHeaderController::instance(ServiceContainer::instance());
    // The program's store, as the general bindings register it.
    ServiceContainer::instance().lazyPutShared<KeyValueStore>([] { return &KeyValueStore::instance(); });
    // A holder started earlier is kept, so a test can arrange a failure or a stall for its first
    // load.
    if (!controller)
        startController();
    if (loadFirst) {
        // A failed load leaves the list empty and would time out here; such tests pass false for
        // loadFirst.
        ASSERT_TRUE(waitUntil([&] { return !controller->loadInFlight && !controller->addons.isEmpty(); }, 15000));
    }
    startNavigator(route, width, height);
    settle();
}

AddonsGrid* CatalogueScreensTest::grid() const
{
    QWidget* page = topPage();
    return page ? page->findChild<AddonsGrid*>() : nullptr;
}

AddonSearchField* CatalogueScreensTest::searchField() const
{
    // Looks through the whole window, while grid() looks in the top page alone.
    return window ? window->findChild<AddonSearchField*>() : nullptr;
}

QWidget* CatalogueScreensTest::topPage() const
{
    if (!navigator || !navigator->top())
        return nullptr;
    return navigator->widgetOf(navigator->top()->id);
}

void CatalogueScreensTest::click(QWidget* target, QPoint at, qint64 heldMs, QPoint travel, Qt::MouseButton button)
{
    // The hold takes no real time: the test clock is moved between press and release.
    QTest::mousePress(target, button, Qt::NoModifier, at);
    clock.advance(heldMs);
    QTest::mouseRelease(target, button, Qt::NoModifier, at + travel);
    QApplication::processEvents();
}

bool CatalogueScreensTest::waitForOpening()
{
    // This tests a state and not a change: a details page that is already open ends the wait at
    // once.
    return waitUntil(
        [&] {
            const QStringList names = routeNames();
            return names.contains(ZRoutes::addonDetail) ||
                   names.contains(QStringLiteral("ZAddonVersionUpdateDialog")) ||
                   (window && window->findChild<QWidget*>(QStringLiteral("ZAddonVersionUpdateDialog")));
        },
        15000);
}

} // namespace zarvi::test
