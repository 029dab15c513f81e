/*
 * Feeds the photo detail tests with pictures from the local service and records what was asked
 * for. A request is logged under the address the caller used, then waits at a gate if loads are
 * held, and only then goes with a rewritten address to the real cache-backed source. The fixture
 * installs this source as the current one after the gallery is set up, and has to empty its gates
 * and uninstall it before destroying it.
 */
#include "tests/gallery/detail_support.h"

#include "core/service_container.h"
#include "features/gallery/detail/natural_size_cache.h"
#include "utils/image/render_photo_thumbnail_url.h"

namespace zarvi::test {

// m_inner gets the address of m_cache, so m_cache must stay declared before it: built first,
// destroyed last.
LocalPictureSource::LocalPictureSource(const QString& cacheFolder, const QString& serviceBase)
    : m_serviceBase(serviceBase), m_cache(cacheFolder), m_inner(&m_cache)
{
}

QString LocalPictureSource::served(const QString& url) const
{
    const QString thumbnails = QStringLiteral("https://") + kRenderPhotoThumbnailHost() + QLatin1Char('/');
    if (!kRenderPhotoThumbnailHost().isEmpty() && url.startsWith(thumbnails))
        return m_serviceBase + QLatin1Char('/') + url.mid(thumbnails.size());
    return url;
}

QCoro::Task<QImage> LocalPictureSource::load(QString url, QSize pixelSize, ImageFit fit)
{
    asked.append({QStringLiteral("load"), url, pixelSize});
    // Read once per load: clearing hold later does not free a load already waiting, only release()
    // does.
    if (hold) {
        Completer<bool> gate;
        m_held.append(gate);
        auto waiting = gate.future();
        (void)co_await waiting;
    }
    auto loading = m_inner.load(served(url), pixelSize, fit);
    QImage image = co_await loading;
    // Counted after the inner load has ended, so comparing it with the number of loads tells
    // whether some are still under way.
    ++finished;
    co_return image;
}

QCoro::Task<std::optional<QSize>> LocalPictureSource::pixelSize(QString url)
{
    asked.append({QStringLiteral("size"), url, QSize()});
    auto reading = m_inner.pixelSize(served(url));
    const std::optional<QSize> size = co_await reading;
    co_return size;
}

void LocalPictureSource::release()
{
    // The gates leave the member first, so a load that queues while these are being completed
    // joins a fresh list and waits for the next release().
    const QList<Completer<bool>> gates = std::move(m_held);
    m_held.clear();
    for (Completer<bool> gate : gates)
        gate.complete(true);
}

QStringList LocalPictureSource::loads() const
{
    QStringList urls;
    for (const Ask& ask : asked)
        if (ask.kind == QLatin1String("load"))
            urls.append(ask.url);
    return urls;
}

int LocalPictureSource::sizeProbes(const QString& url) const
{
    int n = 0;
    for (const Ask& ask : asked)
        n += ask.kind == QLatin1String("size") && ask.url == url ? 1 : 0;
    return n;
}

void DetailTest::SetUp()
{
    GalleryTest::SetUp();
    NaturalSizeCache::instance().resetForTests();
    QString base = service().baseUrl().toString();
    // served() adds its own slash, so a trailing one here would give a double slash.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    source = std::make_unique<LocalPictureSource>(cacheFolder.path(), base);
    NetworkImageSource::setCurrent(source.get());
}

void DetailTest::TearDown()
{
    if (source)
        source->release();
    ServiceContainer::instance().clear();
    NetworkImageSource::setCurrent(nullptr);
    // The source goes below: no fetch it holds may outlive it.
    EXPECT_TRUE(waitUntil([this] { return source->held() == 0; }));
    NaturalSizeCache::instance().resetForTests();
    GalleryTest::TearDown();
    source.reset();
}

RenderPhotoDetailController& DetailTest::openDetail(const RenderPhotoModel& photo)
{
    ServiceContainer& container = ServiceContainer::instance();
    container.setCurrentRoute(77);
    container.lazyPut<RenderPhotoDetailController>(std::function<RenderPhotoDetailController*()>(
        [photo, &container] { return new RenderPhotoDetailController(container, photo); }));
    // find() runs the factory; the controller belongs to the container and m_detail merely points
    // at it.
    m_detail = &container.find<RenderPhotoDetailController>();
    return *m_detail;
}

QStringList DetailTest::selectedUuids()
{
    return uuids(m_detail->selectedGalleryPhotos());
}

} // namespace zarvi::test
