/*
 * Keeps decoded images in a list ordered by last use, with a hash from key to list node for
 * lookup. insert() and find() put an entry at the front, and trim() drops from the back until both
 * limits hold. List, hash and m_bytes must change together.
 */
#include "core/image_memory_cache.h"

#include <QPixmapCache>
#include <limits>

namespace zarvi {

ImageMemoryCache& ImageMemoryCache::instance()
{
    static ImageMemoryCache cache;
    return cache;
}

void ImageMemoryCache::setMaximumSizeBytes(qint64 bytes)
{
    m_maxBytes = qMax<qint64>(0, bytes);
    // Qt counts this limit in KB: 104857600 bytes become 102400.
    QPixmapCache::setCacheLimit(int(qMin<qint64>(m_maxBytes / 1024, std::numeric_limits<int>::max())));
    trim();
}

void ImageMemoryCache::setMaximumSize(int images)
{
    m_maxImages = qMax(0, images);
    trim();
}

void ImageMemoryCache::insert(const QString& key, const QImage& image)
{
    // An old image under this key goes first, even when the new one is then refused.
    remove(key);
    const qint64 bytes = image.sizeInBytes();
    if (bytes > m_maxBytes || m_maxImages == 0)
        return; // would push everything else out and still not fit
    m_order.push_front(Entry{key, image, bytes});
    m_entries.insert(key, m_order.begin());
    m_bytes += bytes;
    trim();
}

std::optional<QImage> ImageMemoryCache::find(const QString& key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return std::nullopt;
    // Relinking keeps the iterator stored in the hash valid.
    m_order.splice(m_order.begin(), m_order, it.value()); // now the most recent
    return m_order.front().image;
}

bool ImageMemoryCache::remove(const QString& key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return false;
    m_bytes -= it.value()->bytes;
    m_order.erase(it.value());
    m_entries.erase(it);
    return true;
}

void ImageMemoryCache::clear()
{
    m_order.clear();
    m_entries.clear();
    m_bytes = 0;
}

void ImageMemoryCache::trim()
{
    while (!m_order.empty() && (m_bytes > m_maxBytes || int(m_order.size()) > m_maxImages)) {
        const Entry& last = m_order.back();
        m_bytes -= last.bytes;
        m_entries.remove(last.key);
        m_order.pop_back();
    }
}

} // namespace zarvi
