/*
 * Builds the world the workspace tests run in and takes it down again: a clock set by hand, a
 * temporary database, an engine with its view and a workspace controller in the global container.
 * openWorkspace then shows a window whose navigator leads to the detail screen, and the accessors
 * near the end walk from that window down to the strip's list. The tracker and the apply queue are
 * optional: registerProcess needs startTracker first, and holdInQueue needs installQueue. Input
 * helpers send their events and then run the event loop, while animation time moves through the
 * clock in advance and click.
 */
#include "tests/workspace_screen/screen_support.h"

#include "common/widgets/header/z_header_controller.h"
#include "common/widgets/layout/z_frame_services.h"
#include "common/widgets/sidebar/sidebar_controller.h"
#include "core/service_container.h"
#include "features/catalogue/addon_controller.h"
#include "features/workspace/screen/strip_thumbnail_loader.h"
#include "platform/linux/file_drop_linux.h"
#include "platform/plugins.h"
#include "utils/constants/z_routes.h"
#include "utils/helpers/background_task.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QJsonObject>
#include <QKeyEvent>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace zarvi::test {

void WorkspaceScreenTest::SetUp()
{
    // Installed first, so that what is created below reads the test's time from the start.
    Clock::setInstance(&clock);
    ZAppTheme::apply(*qApp);
    // The tests compare English texts, so the language must not depend on the machine or on an
    // earlier test.
    LocaleSettings::instance().setLocale(AppLocale::en);
    ZLoaders::resetForTests();
    ZFullScreenLoader::resetForTests();
    ASSERT_TRUE(store.open(temp.path()));

    FrameHooks hooks;
    hooks.isSigningOut = [] { return false; };
    // Reads the fixture's flag at the time of the question, so a test can change the answer after
    // the hooks are installed.
    hooks.shouldWarnBeforeLeave = [this](bool) { return warnBeforeLeave; };
    // Keeps the continuation instead of running it, so a test can check that the question was
    // asked and then decide whether to leave.
    hooks.confirmLeaveAiProcessing = [this](std::function<void()> onLeave, bool, std::optional<QString>) {
        ++leaveAsked;
        pendingLeave = std::move(onLeave);
    };
    FrameServices::install(hooks);

    bool opened = false;
    // The lambda captures nothing, because its closure ends with this statement while the
    // coroutine may still be suspended. Parameters live in the coroutine's frame, and the two
    // references stay valid as the function waits below.
    auto opening = [](LocalDatabaseService& db, QString path, bool& done) -> QCoro::Task<> {
        co_await db.init(path);
        done = true;
    }(database, databaseFolder.path(), opened);
    ASSERT_TRUE(waitUntil([&] { return opened; }));
    processes = std::make_unique<ProcessRepository>(database);

    QDir().mkpath(temp.filePath(QStringLiteral("data/assets")));
    engine = std::make_unique<engine::Engine>(engine::EngineProject(temp.filePath(QStringLiteral("data"))));
    platform::registerPlugin<platform::FileDrop>(engine->registrar(), new platform::linux_impl::LinuxFileDrop);
    view = new engine::View;
    view->setContent(new QWidget);
    engine->setView(view);

    AddonDetailController::Options options;
    options.connectedFlag = &connected;
    options.devicePixelRatio = [] { return 1.0; };
    // The controller gets a pointer to the fixture's connection flag, so a test can switch the
    // connection while the workspace is open.
    m_workspace = ServiceContainer::instance().put(
        new AddonDetailController(ServiceContainer::instance(), std::move(options)), true);
}

// Goes from the outside in: first the widgets, then background work, then the controllers, and
// last the view, the engine and the database. Changing the order risks a widget or a late result
// reaching something already destroyed.
void WorkspaceScreenTest::TearDown()
{
    ZLoaders::resetForTests();
    ZFullScreenLoader::resetForTests();
    // The navigator and its pages are children of the window and go with it, so their pointer is
    // just cleared.
    delete window;
    window = nullptr;
    navigator = nullptr;
    spin();
    // Waits for the pool's threads, and the spin after it delivers what they posted while the
    // controllers are still there to receive it.
    backgroundPool()->waitForDone();
    spin();
    ServiceContainer::instance().clear();
    AddonSettingsHolders::clear();
    // Carries out pending deleteLater calls now, so that those objects are gone before the mask
    // holder, the view and the engine.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Freed after the registry was cleared, because the installed function hands out a raw pointer
    // to it.
    maskHolder.reset();
    delete view;
    engine.reset();
    FrameServices::reset();
    // The database closes on its own thread before it goes.
    bool closed = false;
    auto closing = [](LocalDatabaseService& db, bool& done) -> QCoro::Task<> {
        co_await db.close();
        done = true;
    }(database, closed);
    // Expected, not asserted, so that a failure here still lets the lines below run and take the
    // fixture's clock out of the global place.
    EXPECT_TRUE(waitUntil([&] { return closed; }));
    processes.reset();
    LocaleSettings::instance().setLocale(AppLocale::en);
    // The clock is a member of the fixture, so the global pointer must be dropped before the
    // fixture ends.
    Clock::setInstance(nullptr);
}

// Adds a tracker that works on the fixture's process repository but whose broker does not become
// ready, so jobs change state only as a test makes them.
void WorkspaceScreenTest::startTracker()
{
    ServiceContainer& container = ServiceContainer::instance();
    auto* created = new AddonProcessManagementController(container, processes.get());
    created->setMqReadiness([this]() -> QCoro::Task<> {
        auto waiting = neverReady.future();
        co_await waiting;
    });
    tracker = container.put<AddonProcessManagementController>(created, true);
    // Lets the same object be found under the type that offers just the image states.
    container.alias<AddonJobImageState, AddonProcessManagementController>();
}

// Registers a running job and waits until the tracker holds its state. Returns null if that does
// not happen in time, so callers should check the result.
ProcessStatePtr WorkspaceScreenTest::registerProcess(const QString& processId, const QStringList& uuids,
                                                     double progress, const QString& serviceName,
                                                     std::optional<int> estimatedSeconds, const QString& message)
{
    AddonProcessManagementController::NewProcess process;
    process.processId = processId;
    process.imageUuids = uuids;
    process.progress = progress;
    process.serviceName = serviceName;
    process.status = QStringLiteral("processing");
    process.statusText = message;
    process.estimatedSeconds = estimatedSeconds;
    process.polling = false;
    tracker->createProcess(process); // waits for the broker's readiness, which never comes
    // The watch of the active rows can make a bare state for the new row
    // before the registration puts its own in place (and maps the images to
    // it): the registration's state is the one that stays.
    const auto registered = [&] {
        const ProcessStatePtr state = tracker->processStates.value(processId);
        // With images given, the state must also be the one mapped to the first of them. Without
        // images there is no mapping to compare, and the state alone is enough.
        return state && (uuids.isEmpty() || tracker->processStatesByUuid.value(uuids.first()) == state);
    };
    if (!waitUntil(registered))
        return nullptr;
    spin();
    // Looked up again after the spin, so the caller gets the state the tracker holds now.
    return tracker->processStates.value(processId);
}

AddonLocalApplyQueueController& WorkspaceScreenTest::installQueue()
{
    ServiceContainer& container = ServiceContainer::instance();
    queue = container.put(new AddonLocalApplyQueueController(container), true);
    container.alias<ApplyQueueImageState, AddonLocalApplyQueueController>();
    return *queue;
}

// Needs the queue installed and the image in the workspace. The asserts end this helper but not
// the calling test, which goes on with the failure recorded.
void WorkspaceScreenTest::holdInQueue(const QString& uuid)
{
    const ImageModelPtr image = workspace().resolveWorkspaceImageByUuid(uuid);
    ASSERT_TRUE(image) << uuid.toStdString();
    // Falls back to "upscale" when no addon is current. The result must be 1, meaning that the
    // image was taken.
    ASSERT_EQ(queue->enqueueBatch(workspace().currentAddonKey.value().value_or(QStringLiteral("upscale")),
                                  QJsonObject{}, {image}),
              1);
    spin();
}

StandInMaskHolder& WorkspaceScreenTest::installMaskHolder()
{
    maskHolder = std::make_unique<StandInMaskHolder>();
    StandInMaskHolder* holder = maskHolder.get();
    // The fixture keeps ownership, and the registry gets a function that returns the raw pointer.
    AddonSettingsHolders::install(AddonSettingsHolderKind::RemoveObject, [holder] { return holder; });
    return *holder;
}

// Shows the window on the catalogue route and then moves to the detail screen, returning once that
// has entered. Services a test wants found while the screen is built must be in the container
// before this call.
void WorkspaceScreenTest::openWorkspace(const QString& addonKey, QSize size)
{
    SidebarController::instance(ServiceContainer::instance());
    ZHeaderController::instance(ServiceContainer::instance());
    window = new QWidget;
    window->setObjectName(QStringLiteral("workspaceWindow"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(ServiceContainer::instance(), window);
    RouteDefinition catalogue;
    catalogue.name = ZRoutes::addons;
    // An empty widget is enough here, as the catalogue serves only as the place the navigation
    // comes from.
    catalogue.page = [] { return new QWidget; };
    RouteDefinition detail;
    detail.name = ZRoutes::addonDetail;
    detail.page = [] { return new AddonDetailScreen(ServiceContainer::instance()); };
    navigator->setRoutes({catalogue, detail});
    navigator->setHomePage([] { return new QWidget; });
    layout->addWidget(navigator);
    navigator->start(ZRoutes::addons);
    window->resize(size);
    window->show();
    spin();
    auto addon = std::make_shared<AddonModel>();
    addon->key = addonKey;
    addon->name = QStringLiteral("Upscale Pro");
    QVariantMap arguments;
    // A QVariant remembers the exact type it was given, so the pointer is converted to
    // AddonModelPtr for a reader that asks for that type.
    arguments.insert(QStringLiteral("addon"), QVariant::fromValue(AddonModelPtr(addon)));
    arguments.insert(QStringLiteral("currentRoute"), ZRoutes::addons);
    navigator->offNamed(ZRoutes::addonDetail, arguments);
    spin();
    // screen() can be null until the navigator has built the page, so it is tested before it is
    // asked whether it has entered.
    ASSERT_TRUE(waitUntil([&] { return screen() && screen()->hasEntered(); }));
    spin();
}

QString WorkspaceScreenTest::writePng(const QString& name, const QColor& colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = temp.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
}

// Writes a real file for the image. Its number comes from a counter of the images made, not from
// the uuid, so two images with the same uuid still get separate files.
ImageModelPtr WorkspaceScreenTest::makeImage(const QString& uuid, const QColor& colour)
{
    auto image = ImageModel::create(uuid);
    const QString name = QStringLiteral("photo-%1.png").arg(m_images++);
    image->fullPath = writePng(name, colour);
    image->originalFullPath = image->fullPath;
    image->fileName = name;
    return image;
}

// Numbers its images from u0 on each call, so a second call in one test repeats uuids. The images
// are appended in one assignment, and the hue moves by 37 degrees: image 10 gets 370 % 360 = 10.
QList<ImageModelPtr> WorkspaceScreenTest::addImages(int n)
{
    QList<ImageModelPtr> images;
    for (int i = 0; i < n; ++i)
        images.append(makeImage(QStringLiteral("u%1").arg(i), QColor::fromHsv((i * 37) % 360, 160, 200)));
    workspace().workspaceImages.assign(workspace().workspaceImages.values() + images);
    spin();
    return images;
}

void WorkspaceScreenTest::press(Qt::Key k, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QKeyEvent event(QEvent::KeyPress, k, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(target, &event);
    spin(1);
}

void WorkspaceScreenTest::release(Qt::Key k, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    // Looked up anew, because the press may have moved the focus and the release then belongs to
    // another widget.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QKeyEvent event(QEvent::KeyRelease, k, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(target, &event);
    spin(1);
}

void WorkspaceScreenTest::key(Qt::Key k, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    press(k, modifiers, autoRepeat);
    release(k, modifiers, autoRepeat);
}

// Sends the mouse events straight to the widget, without asking what lies on top of it. A null
// point stands for the centre, so (0, 0) itself cannot be clicked.
void WorkspaceScreenTest::click(QWidget* widget, QPoint at, Qt::MouseButton button)
{
    const QPoint point = at.isNull() ? widget->rect().center() : at;
    QTest::mousePress(widget, button, Qt::NoModifier, point);
    // Gives the press a length of 40 ms on the test's clock, without running the event loop in
    // between.
    clock.advance(40);
    QTest::mouseRelease(widget, button, Qt::NoModifier, point);
    spin();
}

bool WorkspaceScreenTest::dragEnter(const QPoint& windowPos, const QStringList& files)
{
    const bool accepted = drag.enter(window, windowPos, files);
    spin();
    return accepted;
}

void WorkspaceScreenTest::dragLeave()
{
    drag.leave(window);
    spin();
}

bool WorkspaceScreenTest::drop(const QPoint& windowPos, const QStringList& files)
{
    const bool accepted = drag.drop(window, windowPos, files);
    spin();
    return accepted;
}

// Gives the point in window coordinates, the form dragEnter and drop take.
QPoint WorkspaceScreenTest::centreOf(QWidget* widget) const
{
    return widget->mapTo(window, widget->rect().center());
}

// Handling one event often posts the next, so several rounds let such chains run out.
void WorkspaceScreenTest::spin(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents();
    }
}

// Moves the clock in frames of at most 16 ms and runs the event loop after each, so animations see
// the steps between. 40 ms becomes 16, 16 and 8; zero does nothing.
void WorkspaceScreenTest::advance(qint64 ms)
{
    for (qint64 done = 0; done < ms; done += 16) {
        clock.advance(std::min<qint64>(16, ms - done));
        spin(1);
    }
}

// Checks both the loader and the tiles, as having no decode in flight does not show that each
// built tile has its picture. Without a list, only the decodes count. Returns false if the wait
// runs out.
bool WorkspaceScreenTest::settleThumbnails()
{
    return waitUntil([&] {
        if (StripThumbnailLoader::decodesInFlight() > 0)
            return false;
        if (!list())
            return true;
        for (ImageAddonItem* tile : list()->builtTiles())
            if (!tile->isPictureSettled())
                return false;
        return true;
    });
}

// Null until openWorkspace has built the page. The three accessors below pass that null on, so
// settleThumbnails and waiting conditions can test the result at any time.
AddonDetailScreen* WorkspaceScreenTest::screen() const
{
    return window ? window->findChild<AddonDetailScreen*>() : nullptr;
}

AddonDetailDesktopScreen* WorkspaceScreenTest::page() const
{
    return screen() ? screen()->content() : nullptr;
}

BottomImageAddonView* WorkspaceScreenTest::strip() const
{
    return page() ? page()->strip() : nullptr;
}

AddonImageStripList* WorkspaceScreenTest::list() const
{
    return strip() ? strip()->list() : nullptr;
}

QStringList WorkspaceScreenTest::routeNames() const
{
    QStringList names;
    if (navigator)
        for (const RouteInfo& route : navigator->routes())
            names.append(route.name);
    return names;
}

} // namespace zarvi::test
