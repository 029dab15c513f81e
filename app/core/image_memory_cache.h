#pragma once
#include <QHash>
#include <QImage>
#include <QString>
#include <list>
#include <optional>

namespace zarvi {

// The in-memory cache of decoded images (network pictures, thumbnails):
// bounded by bytes and by number of images, least recently used out first.
// UI thread only.
class ImageMemoryCache {
public:
    static ImageMemoryCache& instance();

    // Also bounds Qt's own pixmap cache to the same number of bytes.
    void setMaximumSizeBytes(qint64 bytes);
    void setMaximumSize(int images);
    qint64 maximumSizeBytes() const { return m_maxBytes; }
    int maximumSize() const { return m_maxImages; }

    void insert(const QString& key, const QImage& image);
    std::optional<QImage> find(const QString& key);
    bool remove(const QString& key);
    void clear();

    qint64 currentSizeBytes() const { return m_bytes; }
    int count() const { return int(m_entries.size()); }

private:
    struct Entry {
        QString key;
        QImage image;
        qint64 bytes;
    };
    void trim();

    std::list<Entry> m_order; // most recent first
    QHash<QString, std::list<Entry>::iterator> m_entries;
    qint64 m_bytes = 0;
    qint64 m_maxBytes = 100LL * 1024 * 1024;
    int m_maxImages = 1000;
};

} // namespace zarvi
