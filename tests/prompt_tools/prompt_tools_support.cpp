/*
 * Sets up and takes down the surroundings the prompt-tool tests run in: a clock moved by the test,
 * a local service reached through a real client, pictures drawn in memory, and a navigator in a
 * shown window. SetUp installs process-wide hooks and registers the saved-prompt store in the
 * shared container, whose start fetches the list with the token written earlier. TearDown removes
 * these in an order that ends widgets and background work before the objects they were given go
 * away. In between, helpers put records on the service, fetch them, and pump events so that a test
 * looks at a settled state.
 */
#include "tests/prompt_tools/prompt_tools_support.h"

#include "core/service_container.h"
#include "features/workspace/addon_detail_controller.h"
#include "tests/support/pictures.h"
#include "utils/helpers/background_task.h"
#include "utils/network/network_hooks.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QVBoxLayout>

namespace zarvi::test {

QCoro::Task<QImage> RecordingImageSource::load(QString address, QSize pixels)
{
    // Recorded before the failure check, so an address that yields no picture is listed too.
    asked.append({address, pixels});
    if (address.contains(QLatin1String("fail")))
        co_return QImage();
    // The hue below is (x * 3 + y) % 360: pixel (100, 70) gives 370 and so hue 10. The modulo
    // keeps it in the 0 to 359 that fromHsv accepts.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A picture with some content, so it is told from the placeholder.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor::fromHsv((x * 3 + y) % 360, 160, 200));
    co_return image;
}

void PromptToolsTest::SetUp()
{
    LocalServiceFixture::SetUp();
    // Goes in before the client, navigator and repository are made, so time they read through
    // Clock is the test's from the start.
    Clock::setInstance(&clock);
    ZAppTheme::apply(*qApp);
    LocaleSettings::instance().setLocale(AppLocale::en);
    ZLoaders::resetForTests();
    ZFullScreenLoader::resetForTests();
    // A failed ASSERT returns from SetUp at once, leaving client, navigator and repository unset.
    ASSERT_TRUE(store.open(folder.path()));
    // Must be written before the repository is registered below, since its first fetch starts
    // there.
    store.write(QStringLiteral("token"), kToken);

    NetworkHooks network;
    // The hook captures this fixture, so TearDown has to reset Network before the fixture is
    // destroyed. The collected lines are what logged() searches.
    network.debugLog = [this](const QString& line) { debugLines.append(line); };
    Network::install(network);

    client = std::make_unique<HttpClient>();
    client->setBaseUrl(service().baseUrl());
    client->setStore(&store);
    client->setAppVersion(kVersion);

    TemplateImageSource::setCurrent(&images);

    window.resize(1280, 900);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(ServiceContainer::instance(), &window);
    navigator->setHomePage([] {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("home"));
        // A plain child widget does not paint its palette's Window colour unless auto-fill is on.
        page->setAutoFillBackground(true);
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, zPalette().scaffold);
        page->setPalette(palette);
        return page;
    });
    layout->addWidget(navigator);
    navigator->start(QString());
    window.show();
    QApplication::processEvents();

    UserPromptRepository::Options options;
    options.client = client.get();
    options.store = &store;
    options.thumbnailFolder = folder.filePath(QStringLiteral("documents/prompt_thumbnails"));
    repository = ServiceContainer::instance().put(new UserPromptRepository(options), true);
    // Its start fetches the (empty) list; the test begins once that fetch ended.
    EXPECT_TRUE(repository->isLoading.value());
    EXPECT_TRUE(waitUntil([this] { return !repository->isLoading.value(); }));
    // This first fetch counts in the service's record, so a test that counts requests to this path
    // starts from 1, not 0.
    EXPECT_EQ(service().requestsTo(QStringLiteral("user-prompts")).size(), 1);
    settle();
}

void PromptToolsTest::TearDown()
{
    ZLoaders::resetForTests();
    ZFullScreenLoader::resetForTests();
    // Deleted by hand while the container, client and picture source still exist. Deleting a child
    // also detaches it from the window, so the window does not delete it a second time.
    delete navigator;
    navigator = nullptr;
    settle();
    // Jobs still in the pool must end before the container and client they may use are gone.
    backgroundPool()->waitForDone();
    ServiceContainer::instance().clear();
    // Objects that clearing released with deleteLater are destroyed here, while the client and
    // picture source are still in place.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TemplateImageSource::setCurrent(nullptr);
    // After the container, because the repository registered there was given this raw pointer.
    client.reset();
    Network::reset();
    LocaleSettings::instance().setLocale(AppLocale::en);
    // The installed clock is a member of the fixture, so the global pointer is dropped before that
    // member dies.
    Clock::setInstance(nullptr);
    LocalServiceFixture::TearDown();
}

void PromptToolsTest::settle()
{
    // Handling one event can post another, so a single pass is not enough. Deferred deletes are
    // sent explicitly because processEvents does not deliver them. Work that waits for I/O needs
    // waitUntil instead.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QList<ZNotificationModel> PromptToolsTest::shown()
{
    // Moves the fake clock for good: two calls advance it by twice the delay.
    clock.advance(ZLoaders::kShowDelayMs);
    settle();
    return ZLoaders::notifications().values();
}

QString PromptToolsTest::sparse(const QString& name, qint64 size)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Sets the length without writing data, so even a file above the size limit is cheap. Its
    // content is no picture, so it suits checks of name and size, not decoding.
    EXPECT_TRUE(file.resize(size));
    return path;
}

std::unique_ptr<QWidget> PromptToolsTest::settingsPanel(QWidget* content, int height)
{
    auto frame = std::make_unique<QWidget>();
    frame->setObjectName(QStringLiteral("panel"));
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(0x0F0F0F));
    frame->setPalette(palette);
    auto* column = new QVBoxLayout(frame.get());
    column->setContentsMargins(20, 20, 20, 20);
    // The layout makes the content a child of the frame, so it is deleted with the returned frame
    // and must not have another owner.
    column->addWidget(content);
    column->addStretch(1);
    // 440 less the two side margins of 20 leaves the content 400.
    frame->resize(440, height);
    frame->show();
    return frame;
}

QString PromptToolsTest::taggedName(const QString& name, AppLocale locale)
{
    // This reads up to the terminating null, so the language code has to be null-terminated.
    return name + QLatin1Char('_') + QLatin1String(appLocaleLanguageCode(locale).data());
}

void PromptToolsTest::checkPicture(QWidget* root, const QString& area, const QString& tagged)
{
    // Pictures in any state but Loading let the wait end, failed ones included. If it times out,
    // the ASSERT leaves this helper but the calling test goes on.
    ASSERT_TRUE(waitUntil([&] {
        for (TemplatePicture* picture : root->findChildren<TemplatePicture*>())
            if (picture->state() == TemplatePicture::State::Loading)
                return false;
        return true;
    }));
    settle();
    root->repaint();
    expectShowsWhole(root, tagged);
    writePicture(grabPicture(root), area, tagged);
}

void PromptToolsTest::seedPrompts(const QList<QJsonObject>& records)
{
    // The records go to the service first; the repository learns of them through the fetch that
    // follows.
    for (const QJsonObject& record : records)
        promptState().add(owner(), record);
    run(repository->fetchUserPrompts());
    settle();
}

std::unique_ptr<OtherUser> PromptToolsTest::otherUserIn(ServiceContainer& container, const QList<QJsonObject>& records)
{
    auto user = std::make_unique<OtherUser>();
    EXPECT_TRUE(user->store.open(user->folder.path()));
    user->store.write(QStringLiteral("token"), OtherUser::kToken);
    user->client = std::make_unique<HttpClient>();
    user->client->setBaseUrl(service().baseUrl());
    user->client->setStore(&user->store);
    user->client->setAppVersion(kVersion);
    // Seeded under the other token's owner before the repository exists, because the fetch at its
    // start is the one this helper waits for.
    for (const QJsonObject& record : records)
        promptState().add(promptState().ownerOf(OtherUser::kToken), record);
    UserPromptRepository::Options options;
    // The repository in the container points into the returned object, so the caller must keep
    // that object as long as the repository is in use.
    options.client = user->client.get();
    options.store = &user->store;
    options.thumbnailFolder = user->folder.filePath(QStringLiteral("documents/prompt_thumbnails"));
    user->prompts = container.put(new UserPromptRepository(options), true);
    // Its start fetches the list.
    EXPECT_TRUE(waitUntil([&] { return !user->prompts->isLoading.value(); }));
    settle();
    return user;
}

AddonModel PromptToolsTest::addon(const QString& key, const QString& nameEn, const QString& nameVi)
{
    // For the key "grid" the id becomes "addon-grid". Without a Vietnamese name, localized_name is
    // left out altogether, not sent with an empty entry.
    QJsonObject json{{QStringLiteral("id"), QStringLiteral("addon-") + key},
                     {QStringLiteral("key"), key},
                     {QStringLiteral("name"), nameEn}};
    if (!nameVi.isEmpty())
        json.insert(QStringLiteral("localized_name"),
                    QJsonObject{{QStringLiteral("en"), nameEn}, {QStringLiteral("vi"), nameVi}});
    return AddonModel::fromJson(json);
}

AddonDetailController& PromptToolsTest::workspaceWith(const AddonModel& model)
{
    AddonDetailController::Options options;
    // Points at the fixture's own flag, so a test can change the connection state after the
    // workspace is made.
    options.connectedFlag = &connected;
    // Fixed, so sizes worked out from it do not depend on the screen the test runs on.
    options.devicePixelRatio = [] { return 1.0; };
    auto* workspace = ServiceContainer::instance().put(
        new AddonDetailController(ServiceContainer::instance(), std::move(options)), true);
    workspace->currentAddon.set(model);
    settle();
    return *workspace;
}

bool PromptToolsTest::logged(const QString& fragment) const
{
    for (const QString& line : debugLines)
        if (line.contains(fragment))
            return true;
    return false;
}

QString PromptToolsTest::topRouteName() const
{
    const std::optional<RouteInfo> top = navigator->top();
    return top ? top->name : QString();
}

QWidget* PromptToolsTest::topWidget() const
{
    const std::optional<RouteInfo> top = navigator->top();
    return top ? navigator->widgetOf(top->id) : nullptr;
}

} // namespace zarvi::test
