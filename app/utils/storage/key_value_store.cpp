#include "utils/storage/key_value_store.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTimer>

namespace zarvi {

KeyValueStore::KeyValueStore(QObject* parent) : QObject(parent) {}

KeyValueStore::~KeyValueStore()
{
    if (m_dirty)
        flush();
}

KeyValueStore& KeyValueStore::instance()
{
    static KeyValueStore* store = new KeyValueStore; // lives for the run
    return *store;
}

bool KeyValueStore::readObject(const QString& path, QJsonObject* out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *out = document.object();
    return true;
}

bool KeyValueStore::open(const QString& folder, const QString& fileName)
{
    QDir().mkpath(folder);
    m_path = QDir(folder).filePath(fileName);
    m_values = {};
    m_dirty = false;
    if (!QFile::exists(m_path) && !QFile::exists(backupPath()))
        return true;
    if (readObject(m_path, &m_values)) {
        // The file loaded: keep it as the backup for a later damaged file.
        QFile::remove(backupPath());
        QFile::copy(m_path, backupPath());
        return true;
    }
    if (readObject(backupPath(), &m_values)) {
        qWarning().noquote() << "[KeyValueStore] unreadable store, using its backup:" << m_path;
        return true;
    }
    qWarning().noquote() << "[KeyValueStore] unreadable store and backup, starting empty:" << m_path;
    m_values = {};
    return false;
}

QString KeyValueStore::readString(const QString& key, const QString& fallback) const
{
    const QJsonValue value = m_values.value(key);
    return value.isString() ? value.toString() : fallback;
}

bool KeyValueStore::readBool(const QString& key, bool fallback) const
{
    const QJsonValue value = m_values.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

void KeyValueStore::write(const QString& key, const QJsonValue& value)
{
    if (m_values.contains(key) && m_values.value(key) == value)
        return;
    m_values.insert(key, value);
    scheduleFlush();
    emit valueChanged(key);
}

void KeyValueStore::remove(const QString& key)
{
    if (!m_values.contains(key))
        return;
    m_values.remove(key);
    scheduleFlush();
    emit valueChanged(key);
}

void KeyValueStore::erase()
{
    const QStringList removed = m_values.keys();
    m_values = {};
    scheduleFlush();
    for (const QString& key : removed)
        emit valueChanged(key);
}

void KeyValueStore::scheduleFlush()
{
    m_dirty = true;
    if (m_flushScheduled || m_path.isEmpty())
        return;
    m_flushScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_flushScheduled = false;
        flush();
    });
}

bool KeyValueStore::flush()
{
    if (!m_dirty || m_path.isEmpty())
        return true;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "[KeyValueStore] cannot write" << m_path << file.errorString();
        return false;
    }
    file.write(QJsonDocument(m_values).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        qWarning().noquote() << "[KeyValueStore] cannot write" << m_path << file.errorString();
        return false;
    }
    m_dirty = false;
    return true;
}

} // namespace zarvi
