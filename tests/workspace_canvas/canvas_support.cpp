/*
 * Sets up and takes down the surroundings in which the canvas tests run, and paints, stores and
 * publishes their pictures. SetUp empties the process-wide container, holder registry and image
 * cache, then points the clock and the picture loader at the fixture's own objects; TearDown takes
 * these back after waiting for running loads. In between, a test installs the services it needs,
 * shows the panel, adds images and makes one of them the viewed image. A test body runs outside an
 * event loop, so settle and waitFor deliver the posted events on which the canvas depends.
 */
#include "canvas_support.h"

#include "core/image_memory_cache.h"
#include "features/workspace/canvas/canvas_picture_loader.h"
#include "tests/support/wait.h"
#include "tools/local_service/media_files.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>

namespace zarvi::test {

void CanvasTest::SetUp()
{
    LocalServiceFixture::SetUp();
    ServiceContainer::instance().clear();
    AddonSettingsHolders::clear();
    ImageMemoryCache::instance().clear();
    // The clock, and the cache further down, are handed over as plain pointers to the fixture's
    // members, so TearDown has to withdraw both before the fixture goes.
    Clock::setInstance(&clock);
    ASSERT_TRUE(folder.isValid());
    cache = std::make_unique<ZarviCacheManager>(folder.filePath(QStringLiteral("network")));
    CanvasPictureLoader::setNetworkCache(cache.get());
    m_holder = ServiceContainer::instance().put(new AddonDetailController(ServiceContainer::instance()), true);
}

void CanvasTest::TearDown()
{
    // The panel goes first because it was built on the container, which is cleared further down.
    m_view.reset();
    settle();
    // Held pictures are sent, and downloads and decodes still running end
    // before their cache goes.
    local_service::MediaFiles::of(service()).releaseHeld();
    waitUntil([this] {
        return CanvasPictureLoader::decodesInFlight() == 0 && CanvasPictureLoader::loadsInFlight() == 0 &&
               cache->activeDownloads() == 0 && cache->queuedDownloads() == 0;
    });
    settle();
    ServiceContainer::instance().clear();
    AddonSettingsHolders::clear();
    // Outside an event loop, ordinary event processing leaves objects waiting on deleteLater
    // alone. They are deleted here, while the mask holder and the process repository still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_maskHolder.reset();
    m_processes.reset();
    // The loader has to let go of the cache before it is destroyed, or it would keep a dangling
    // pointer.
    CanvasPictureLoader::setNetworkCache(nullptr);
    cache.reset();
    ImageMemoryCache::instance().clear();
    Clock::setInstance(nullptr);
    LocalServiceFixture::TearDown();
}

ImageAddonView& CanvasTest::showView(QSize size)
{
    AddonCanvasOptions options;
    options.resultHosts =
        RenderPhotoHosts{QStringLiteral("127.0.0.1"), QStringLiteral("http://127.0.0.1:%1").arg(service().port())};
    // On a second call the new panel is built before the old one is destroyed, since the
    // assignment comes after make_unique returns.
    m_view = std::make_unique<ImageAddonView>(
        ServiceContainer::instance(), [](bool) {}, [] {}, options);
    m_view->resize(size);
    m_view->show();
    settle();
    return *m_view;
}

namespace {

// A small landscape: sky, hills and a sun, so before and after read apart.
QImage scene(QSize size, bool warm)
{
    // A new QImage has undefined pixels; the gradient filled over the whole rectangle below is
    // what gives each of them a value.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, warm ? QColor(0xF4, 0xA2, 0x61) : QColor(0x4A, 0x7B, 0xB7));
    sky.setColorAt(1, warm ? QColor(0xE7, 0x6F, 0x51) : QColor(0xBF, 0xD7, 0xEA));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(warm ? QColor(0xFF, 0xE0, 0x66) : QColor(0xFF, 0xFF, 0xFF));
    // Both radii come from the height, which keeps the sun round: at 1200×900 it lies at (900,
    // 252) with radius 90.
    p.drawEllipse(QPointF(size.width() * 0.75, size.height() * 0.28), size.height() * 0.1, size.height() * 0.1);
    p.setBrush(warm ? QColor(0x6A, 0x4C, 0x2A) : QColor(0x2E, 0x6B, 0x3A));
    QPolygonF hills;
    hills << QPointF(0, size.height()) << QPointF(0, size.height() * 0.7)
          << QPointF(size.width() * 0.3, size.height() * 0.5) << QPointF(size.width() * 0.6, size.height() * 0.72)
          << QPointF(size.width() * 0.85, size.height() * 0.55) << QPointF(size.width(), size.height() * 0.65)
          << QPointF(size.width(), size.height());
    p.drawPolygon(hills);
    return image;
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to tell the format from, so the format is named.
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

QString CanvasTest::writeScene(const QString& name, QSize size, bool warm)
{
    const QString path = folder.filePath(name);
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    EXPECT_TRUE(scene(size, warm).save(path, "PNG"));
    return path;
}

ImageModelPtr CanvasTest::addImage(const QString& uuid, QSize original, QSize preview)
{
    auto image = ImageModel::create(uuid);
    image->originalFullPath = writeScene(uuid + QStringLiteral("_original.png"), original);
    image->previewFullPath = writeScene(uuid + QStringLiteral("_preview.png"), preview);
    image->imageWidth = original.width();
    image->imageHeight = original.height();
    // The list is copied, extended and assigned back as a whole, so the new image comes last and
    // the change goes through the holder's own list.
    QList<ImageModelPtr> images = holder().workspaceImages.values();
    images.append(image);
    holder().workspaceImages.assign(images);
    return image;
}

QString CanvasTest::publishResult(const QString& name, QSize size)
{
    return local_service::MediaFiles::of(service())
        .publish(QStringLiteral("results/") + name + QStringLiteral(".png"), png(scene(size, true)))
        .toString();
}

void CanvasTest::view(const ImageModelPtr& image, const QString& addonKey)
{
    // The key is set before the image, so the new image already meets the add-on it is to be
    // viewed with.
    holder().currentAddonKey.set(addonKey);
    holder().viewingImage.set(image);
    settle();
}

namespace {
// Registers the fake under its interface but returns the concrete type, so that a test can reach
// the fake's own fields, such as CanvasPrep's prepping.
template <class Interface, class Fake>
Fake& installFake()
{
    auto* fake = new Fake;
    ServiceContainer::instance().put<Interface>(fake, true);
    return *fake;
}
} // namespace

AddonLocalApplyQueueController& CanvasTest::installQueue()
{
    ServiceContainer& container = ServiceContainer::instance();
    auto* queue = container.put(new AddonLocalApplyQueueController(container), true);
    // The alias makes the same queue object available under ApplyQueueImageState too.
    container.alias<ApplyQueueImageState, AddonLocalApplyQueueController>();
    return *queue;
}

AddonProcessManagementController& CanvasTest::installTracker()
{
    bool opened = false;
    // The coroutine gets what it needs as parameters, because captures would live in the lambda
    // object, which is gone at the end of this statement. db and done are references, so the
    // function waits below before it leaves the scope of opened.
    auto opening = [](LocalDatabaseService& db, QString path, bool& done) -> QCoro::Task<> {
        co_await db.init(path);
        done = true;
    }(m_database, m_databaseFolder.path(), opened);
    EXPECT_TRUE(waitUntil([&] { return opened; }));
    m_processes = std::make_unique<ProcessRepository>(m_database);
    ServiceContainer& container = ServiceContainer::instance();
    auto* tracker = container.put<AddonProcessManagementController>(
        new AddonProcessManagementController(container, m_processes.get()), true);
    container.alias<AddonJobImageState, AddonProcessManagementController>();
    return *tracker;
}

void CanvasTest::holdInQueue(const ImageModelPtr& image)
{
    // installQueue must have run before. The count of 1 below confirms that the queue accepted the
    // image.
    AddonLocalApplyQueueController* queue = AddonLocalApplyQueueController::existingIn(ServiceContainer::instance());
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(queue->enqueueBatch(QStringLiteral("upscale"), QJsonObject{}, {image}), 1);
    settle();
}

CanvasPrep& CanvasTest::installPrep()
{
    return installFake<WorkspaceServerPrep, CanvasPrep>();
}

CanvasMaskHolder& CanvasTest::installMaskHolder(AddonSettingsHolderKind kind)
{
    m_maskHolder = std::make_unique<CanvasMaskHolder>();
    CanvasMaskHolder* raw = m_maskHolder.get();
    // The registry's function hands out a plain pointer and m_maskHolder stays the owner, which is
    // why TearDown clears the registry before it resets the member.
    AddonSettingsHolders::install(kind, [raw]() -> AddonSettingsHolder* { return raw; });
    return *raw;
}

void CanvasTest::settle(int turns)
{
    // Handling one event can post another, so a single turn would not be enough for a chain of
    // updates.
    for (int i = 0; i < turns; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

bool CanvasTest::waitFor(const std::function<bool()>& done)
{
    return waitUntil([&] {
        QCoreApplication::sendPostedEvents();
        return done();
    });
}

} // namespace zarvi::test
