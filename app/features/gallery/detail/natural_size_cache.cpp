/*
 * Answers how large a result picture is, from a map of known sizes or else by reading the size of
 * its thumbnail. A probe is registered under its trimmed address before it waits, so later callers
 * join it, and its end stores the size before the joined callers are answered.
 */
#include "features/gallery/detail/natural_size_cache.h"

#include "common/widgets/images/network_image_source.h"
#include "core/exception_text.h"
#include "utils/image/render_photo_thumbnail_url.h"

#include <cmath>

namespace zarvi {

NaturalSizeCache& NaturalSizeCache::instance()
{
    static NaturalSizeCache cache;
    return cache;
}

std::optional<QSizeF> NaturalSizeCache::get(const QString& url) const
{
    const QString key = url.trimmed();
    if (key.isEmpty())
        return std::nullopt;
    const auto it = m_sizes.constFind(key);
    if (it == m_sizes.cend())
        return std::nullopt;
    return *it;
}

bool NaturalSizeCache::contains(const QString& url) const
{
    const QString key = url.trimmed();
    return !key.isEmpty() && m_sizes.contains(key);
}

void NaturalSizeCache::set(const QString& url, QSizeF size)
{
    const QString key = url.trimmed();
    const qreal w = size.width();
    const qreal h = size.height();
    // The comparisons are negated so that every side not above 0 is refused, which keeps later
    // divisions by a stored side valid.
    if (key.isEmpty() || std::isnan(w) || std::isnan(h) || !(w > 0) || !(h > 0))
        return;
    m_sizes.insert(key, size);
}

void NaturalSizeCache::resetForTests()
{
    m_sizes.clear();
    m_probes.clear();
}

QCoro::Task<std::optional<QSizeF>> NaturalSizeCache::resolve(QString url)
{
    const QString key = url.trimmed();
    if (key.isEmpty())
        co_return std::nullopt;
    if (const std::optional<QSizeF> stored = get(key))
        co_return stored;
    if (m_probes.contains(key)) {
        // A joined caller gets whatever the running probe ends with, including no size, and starts
        // no second one.
        auto waiting = m_probes.value(key).future();
        const std::optional<QSizeF> shared = co_await waiting;
        co_return shared;
    }
    Completer<std::optional<QSizeF>> probe;
    // Registered before the first wait below; otherwise a second call for this address could slip
    // in and probe again.
    m_probes.insert(key, probe);
    RenderPhotoThumbnailSize probeSize;
    probeSize.width = kProbeEdge;
    probeSize.height = kProbeEdge;
    const QString address = buildRenderPhotoThumbnailUrl(key, probeSize);
    std::optional<QSizeF> result;
    try {
        auto reading = NetworkImageSource::current().pixelSize(address);
        const std::optional<QSize> pixels = co_await reading;
        if (pixels && pixels->width() > 0 && pixels->height() > 0)
            result = QSizeF(*pixels);
    } catch (const std::exception&) {
        // The image source answers no picture rather than fail: a fault of ours.
        logUnexpected(QStringLiteral("the rendered photo size probe"), std::current_exception());
    }
    // A reset meanwhile forgot this probe: store nothing for it.
    const auto it = m_probes.constFind(key);
    const bool current = it != m_probes.cend();
    // Removed and stored before the completion, so a resumed caller that asks again finds the
    // size, not a finished probe.
    if (current)
        m_probes.remove(key);
    // A failed probe leaves no entry, so the next call for the address tries again.
    if (result && current)
        set(key, *result);
    probe.complete(result);
    co_return result;
}

} // namespace zarvi
