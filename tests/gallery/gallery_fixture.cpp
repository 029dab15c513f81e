/*
 * Builds the surroundings the gallery's state holder needs and takes them down again. Set-up
 * installs process-wide hooks and the shared container's entries, then creates the HTTP client and
 * the repository that refers to it; the gallery itself is registered later by each test. Tests
 * then steer it through link reports, scripted replies and the clock, and wait on its three
 * activity flags. Tear-down runs the other way, because controllers reach the repository, the
 * client and the link reports through references.
 */
#include "tests/gallery/gallery_fixture.h"

#include "core/service_container.h"
#include "data/repositories/repository_hooks.h"
#include "features/services/connectivity/network_manager.h"
#include "localization/locale_settings.h"
#include "tests/support/network_catch_up.h"
#include "utils/network/network_hooks.h"

#include <QCoreApplication>
#include <QEvent>

#include <stdexcept>

namespace zarvi::test {

// The base set-up comes first because the client below needs the running service's address.
void GalleryTest::SetUp()
{
    LocalServiceFixture::SetUp();
    Clock::setInstance(&clock);
    // The gallery's notices go to its container's prompts (`prompts`, in the
    // container the tests register it in), never to the process-wide ones.
    LifecyclePrompts::install(&processPrompts);
    // Tests compare notices with their English text, so the language is fixed here.
    LocaleSettings::instance().setLocale(AppLocale::en);
    ASSERT_TRUE(store.open(folder.path()));
    store.write(QStringLiteral("token"), QStringLiteral("tok-gallery-secret"));

    NetworkHooks network;
    network.isMaintenanceActive = [] { return false; };
    network.handleAccountNotFound = []() -> QCoro::Task<> { co_return; };
    Network::install(network);

    // No link reported means no connection: the name lookup fails at once.
    NetworkManager::setHostResolver([](QString, qint64) -> QCoro::Task<QList<QHostAddress>> {
        // The co_return that is never reached makes this lambda a coroutine, so the error arrives
        // where the lookup is awaited and not at the call itself.
        throw std::runtime_error("no name lookups in the gallery tests");
        co_return {};
    });
    ServiceContainer& container = ServiceContainer::instance();
    container.clear();
    container.lazyPutShared<LifecyclePrompts>([this] { return &prompts; });
    // Built on the first find(), which may be the isNetworkConnected hook below; from then on it
    // reads the link reports of this fixture.
    container.lazyPut<NetworkManager>([this, &container] { return new NetworkManager(container, &links); }, true);
    RepositoryHooks repositories;
    repositories.isNetworkConnected = [] {
        return ServiceContainer::instance().find<NetworkManager>().connected().value();
    };
    Repositories::install(repositories);

    client = std::make_unique<HttpClient>();
    client->setBaseUrl(service().baseUrl());
    client->setStore(&store);
    client->setDevelopment(true);
    addons = std::make_unique<AddonRepository>(*client);
}

void GalleryTest::TearDown()
{
    // Clearing may leave controllers queued for deferred deletion; they have to be gone before the
    // repository and the client they use are reset.
    ServiceContainer::instance().clear();
    deleteRemoved();
    addons.reset();
    client.reset();
    Repositories::reset();
    Network::reset();
    NetworkManager::setHostResolver({});
    LifecyclePrompts::install(nullptr);
    // Checked after the container is cleared, so a notice raised while the controllers are
    // disposed counts too.
    EXPECT_TRUE(processPrompts.notes.isEmpty()) << "a notice reached the process-wide prompts";
    Clock::setInstance(nullptr);
    LocalServiceFixture::TearDown();
}

AddonRenderPhotoController& GalleryTest::registerGallery()
{
    AddonRenderPhotoController::Options options;
    // Looked up at each call, so the controller holds no reference to the repository between
    // calls.
    options.repository = [this]() -> AddonRepository& { return *addons; };
    ServiceContainer& container = ServiceContainer::instance();
    container.alias<RenderPhotoRefresh, AddonRenderPhotoController>();
    m_gallery = new AddonRenderPhotoController(container, std::move(options));
    // Connected before put(), which starts the first load, so changes made by that load are
    // counted as well.
    QObject::connect(&m_gallery->photos, &ObservableBase::changed, m_gallery, [this] { ++photoChanges; });
    return *container.put(m_gallery, true);
}

AddonRenderPhotoController& GalleryTest::open()
{
    AddonRenderPhotoController& opened = registerGallery();
    EXPECT_TRUE(settle()) << "the first load never ended";
    return opened;
}

void GalleryTest::deleteRemoved()
{
    // A null receiver covers every object of this thread. Without this, objects given to
    // deleteLater() would live on until an event loop ran.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool GalleryTest::catchUpWithTheService()
{
    return catchUpWithTheNetwork(*client);
}

bool GalleryTest::idle() const
{
    // False before registerGallery(). Work that raises none of these three flags is not waited for
    // by settle().
    return m_gallery && !m_gallery->isLoading.value() && !m_gallery->isAutoRefreshing.value() &&
           !m_gallery->isRefreshing.value();
}

bool GalleryTest::settle()
{
    return waitUntil([this] { return idle(); });
}

void GalleryTest::goOffline()
{
    // The stored kinds change before the signal, so a slot that calls checkConnectivity() reads
    // the same answer as the signal carries.
    links.kinds = {platform::ConnectivityKind::none};
    emit links.connectivityChanged(links.kinds);
    ASSERT_TRUE(waitUntil([] { return !ServiceContainer::instance().find<NetworkManager>().connected().value(); }));
}

void GalleryTest::goOnline()
{
    links.kinds = {platform::ConnectivityKind::wifi};
    emit links.connectivityChanged(links.kinds);
    // SetUp's resolver answers no lookup, so the flag has to turn true from the link report
    // itself.
    ASSERT_TRUE(waitUntil([] { return ServiceContainer::instance().find<NetworkManager>().connected().value(); }));
}

int GalleryTest::listRequests() const
{
    // Counts from the start of the test, the first load included. The cast is needed because
    // service() is not const.
    return int(const_cast<GalleryTest*>(this)->service().requestsTo(kListPath).size());
}

QList<int> GalleryTest::requestedPages() const
{
    QList<int> pages;
    for (const auto& request : const_cast<GalleryTest*>(this)->service().requestsTo(kListPath))
        pages.append(request.jsonBody().value(QStringLiteral("page")).toInt());
    return pages;
}

QJsonObject GalleryTest::item(const QString& id, const QString& imageUrl, const QString& status)
{
    // The process id derives from the id ("a" gives "p-a"), and all items share one updated_at, so
    // that field cannot tell them apart.
    return QJsonObject{{"id", id},
                       {"image_process_id", QStringLiteral("p-") + id},
                       {"photo_data", QJsonObject{{"image_url", imageUrl}}},
                       {"status", status},
                       {"user_id", "u-1"},
                       {"service_name", "face-retouch"},
                       {"updated_at", "2026-01-01T09:00:00.000Z"}};
}

void GalleryTest::scriptPage(const QJsonArray& items, int times)
{
    service().script(kListPath, 200, QJsonObject{{"success", true}, {"data", items}}, times);
}

QStringList GalleryTest::uuids(const QList<RenderPhotoModel>& photos)
{
    QStringList ids;
    for (const RenderPhotoModel& photo : photos)
        ids.append(photo.uuid);
    return ids;
}

QStringList GalleryTest::seededUuids(int from, int to)
{
    QStringList ids;
    // Position 1 is 46 - 1 = 45, padded to "seed-photo-045", and position 20 is "seed-photo-026".
    // The list is empty when from is above to.
    for (int position = from; position <= to; ++position)
        ids.append(QStringLiteral("seed-photo-%1").arg(46 - position, 3, 10, QLatin1Char('0')));
    return ids;
}

} // namespace zarvi::test
