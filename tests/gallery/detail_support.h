#pragma once
// The photo detail page's tests: pictures from the local service through the
// real cache-backed source (in a cache folder of the test's), every load and
// size probe recorded in order, and loads that can be held until released.
#include "common/widgets/images/network_image_source.h"
#include "core/completer.h"
#include "features/gallery/detail/render_photo_detail_controller.h"
#include "tests/gallery/gallery_fixture.h"
#include "utils/cache/zarvi_cache_manager.h"

#include <QList>
#include <QSize>
#include <QString>
#include <memory>

namespace zarvi::test {

class LocalPictureSource final : public NetworkImageSource {
public:
    struct Ask {
        QString kind; // "load" or "size"
        QString url;
        QSize size;
    };
    // Thumbnail addresses (the thumbnail host of the build's settings) are
    // served by the local service at `serviceBase`, which has the same
    // "<w>x<h>/<path>" routes.
    LocalPictureSource(const QString& cacheFolder, const QString& serviceBase);
    QCoro::Task<QImage> load(QString url, QSize pixelSize, ImageFit fit) override;
    QCoro::Task<std::optional<QSize>> pixelSize(QString url) override;

    QList<Ask> asked;
    int finished = 0;
    // While set, each load waits for release() before it loads.
    bool hold = false;
    void release();
    int held() const { return int(m_held.size()); }
    QStringList loads() const; // urls of the loads, in order
    int sizeProbes(const QString& url) const;

private:
    QString served(const QString& url) const;
    QString m_serviceBase;
    ZarviCacheManager m_cache;
    CachedNetworkImageSource m_inner;
    QList<Completer<bool>> m_held;
};

class DetailTest : public GalleryTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A detail state for `photo`, registered for a route of its own, as the
    // binding does.
    RenderPhotoDetailController& openDetail(const RenderPhotoModel& photo);
    RenderPhotoDetailController& detail() { return *m_detail; }
    QStringList selectedUuids();
    // Photos of the service's list, newest first, at the gallery's positions.
    RenderPhotoModel listed(int index) { return gallery().photos.values().at(index); }

    TempDir cacheFolder;
    std::unique_ptr<LocalPictureSource> source;

private:
    RenderPhotoDetailController* m_detail = nullptr;
};

} // namespace zarvi::test
