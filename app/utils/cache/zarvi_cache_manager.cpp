#include "utils/cache/zarvi_cache_manager.h"

#include "core/clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QVector>
#include <algorithm>

namespace zarvi {

namespace {

qint64 nowMs()
{
    return Clock::instance().nowMsSinceEpoch();
}

bool isCacheFileName(const QString& name)
{
    // Only names the cache made itself: 40 hexadecimal digits.
    if (name.size() != 40)
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f'); });
}

} // namespace

ZarviCacheManager::ZarviCacheManager(QString folder)
{
    const QString clean = folder.trimmed();
    if (clean.isEmpty() || !QDir::isAbsolutePath(clean))
        return;
    m_folder = QDir::cleanPath(clean);
    // Never the root of the file system.
    if (QDir(m_folder).isRoot())
        return;
    m_usable = true;
    ensureFolder();
    loadIndex();
}

QString ZarviCacheManager::fileNameFor(const QString& url)
{
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex());
}

bool ZarviCacheManager::ensureFolder() const
{
    return m_usable && QDir().mkpath(m_folder);
}

QString ZarviCacheManager::pathFor(const QString& fileName) const
{
    return m_folder + QLatin1Char('/') + fileName;
}

void ZarviCacheManager::loadIndex()
{
    QFile file(pathFor(QString::fromLatin1(kCacheKey) + QStringLiteral(".json")));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject index = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = index.begin(); it != index.end(); ++it) {
        if (isCacheFileName(it.key()) && it.value().isDouble())
            m_lastUsed.insert(it.key(), qint64(it.value().toDouble()));
    }
}

void ZarviCacheManager::saveIndex() const
{
    if (!ensureFolder())
        return;
    QJsonObject index;
    for (auto it = m_lastUsed.begin(); it != m_lastUsed.end(); ++it)
        index.insert(it.key(), double(it.value()));
    QSaveFile file(pathFor(QString::fromLatin1(kCacheKey) + QStringLiteral(".json")));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(index).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

std::optional<QString> ZarviCacheManager::getFileFromCache(const QString& url)
{
    if (!m_usable)
        return std::nullopt;
    const QString name = fileNameFor(url);
    const QString path = pathFor(name);
    if (!m_lastUsed.contains(name) || !QFileInfo(path).isFile()) {
        if (m_lastUsed.remove(name) > 0)
            saveIndex();
        return std::nullopt;
    }
    m_lastUsed.insert(name, nowMs());
    saveIndex();
    return path;
}

bool ZarviCacheManager::putFile(const QString& url, const QByteArray& bytes)
{
    if (!ensureFolder())
        return false;
    const QString name = fileNameFor(url);
    QSaveFile file(pathFor(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return false;
    m_lastUsed.insert(name, nowMs());
    cleanUp();
    saveIndex();
    return true;
}

void ZarviCacheManager::removeFile(const QString& url)
{
    if (!m_usable)
        return;
    const QString name = fileNameFor(url);
    QFile::remove(pathFor(name));
    if (m_lastUsed.remove(name) > 0)
        saveIndex();
}

void ZarviCacheManager::emptyCache()
{
    if (!m_usable)
        return;
    // Only the cache's own files go; anything else in the folder stays.
    const QStringList files = QDir(m_folder).entryList(QDir::Files);
    for (const QString& name : files) {
        if (isCacheFileName(name))
            QFile::remove(pathFor(name));
    }
    m_lastUsed.clear();
    saveIndex();
}

void ZarviCacheManager::cleanUp()
{
    if (!m_usable)
        return;
    const qint64 cutoff = nowMs() - kStalePeriodMs;
    QVector<std::pair<qint64, QString>> entries;
    for (auto it = m_lastUsed.begin(); it != m_lastUsed.end(); ++it)
        entries.append({it.value(), it.key()});
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    bool changed = false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].first < cutoff || i >= kMaxEntries) {
            QFile::remove(pathFor(entries[i].second));
            m_lastUsed.remove(entries[i].second);
            changed = true;
        }
    }
    if (changed)
        saveIndex();
}

} // namespace zarvi
