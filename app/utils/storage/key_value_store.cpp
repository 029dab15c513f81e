#include "utils/storage/key_value_store.h"

#include "utils/helpers/background_task.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QCoreApplication>
#include <QTimer>


namespace zarvi {

KeyValueStore::KeyValueStore(QObject* parent) : QObject(parent) {}

KeyValueStore::~KeyValueStore()
{
    if (m_dirty)
        flush();
}

namespace {
std::function<void()>& beforeCommitHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void KeyValueStore::setBeforeCommitHook(std::function<void()> hook)
{
    beforeCommitHook() = std::move(hook);
}

KeyValueStore& KeyValueStore::instance()
{
    static KeyValueStore* store = [] {
        auto* created = new KeyValueStore; // lives for the run
        // Writes still waiting for the next turn of the event loop reach the
        // disk when the application quits.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, created, [created] { created->flush(); });
        return created;
    }();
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

KeyValueStore::Loaded KeyValueStore::load(const QString& path, const QString& backupPath)
{
    Loaded loaded;
    if (!QFile::exists(path) && !QFile::exists(backupPath))
        return loaded;
    if (readObject(path, &loaded.values)) {
        // The file loaded: keep it as the backup for a later damaged file.
        // The copy goes beside the backup first so that a crash here never
        // leaves a half-written backup.
        QFile::remove(backupPath + QStringLiteral(".new"));
        if (QFile::copy(path, backupPath + QStringLiteral(".new"))) {
            QFile::remove(backupPath);
            QFile::rename(backupPath + QStringLiteral(".new"), backupPath);
        }
        return loaded;
    }
    if (readObject(backupPath, &loaded.values)) {
        qWarning().noquote() << "[KeyValueStore] unreadable store, using its backup:" << path;
        return loaded;
    }
    qWarning().noquote() << "[KeyValueStore] unreadable store and backup, starting empty:" << path;
    loaded.values = {};
    loaded.ok = false;
    return loaded;
}

void KeyValueStore::adopt(const QString& path, Loaded loaded)
{
    m_path = path;
    m_values = std::move(loaded.values);
    m_dirty = false;
}

BackgroundAwaiter<KeyValueStore::Loaded> KeyValueStore::loadInBackground(const QString& folder, const QString& path,
                                                                       const QString& backup)
{
    return inBackground([folder, path, backup] {
        QDir().mkpath(folder);
        return load(path, backup);
    });
}

bool KeyValueStore::open(const QString& folder, const QString& fileName)
{
    if (m_dirty)
        flush(); // the previous file keeps what was written to it
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(fileName);
    Loaded loaded = load(path, path + QString::fromLatin1(kBackupSuffix));
    const bool ok = loaded.ok;
    adopt(path, std::move(loaded));
    return ok;
}

QCoro::Task<bool> KeyValueStore::openAsync(QString folder, QString fileName)
{
    if (m_dirty)
        flush();
    const QString path = QDir(folder).filePath(fileName);
    const QString backup = path + QString::fromLatin1(kBackupSuffix);
    auto pending = loadInBackground(folder, path, backup); // a named awaiter: see background_task.h
    Loaded loaded = co_await pending;
    const bool ok = loaded.ok;
    adopt(path, std::move(loaded));
    co_return ok;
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
    const QByteArray content = QJsonDocument(m_values).toJson(QJsonDocument::Compact);
    if (file.write(content) != content.size()) {
        qWarning().noquote() << "[KeyValueStore] cannot write" << m_path << file.errorString();
        file.cancelWriting();
        return false;
    }
    if (beforeCommitHook())
        beforeCommitHook()();
    if (!file.commit()) {
        qWarning().noquote() << "[KeyValueStore] cannot write" << m_path << file.errorString();
        return false;
    }
    m_dirty = false;
    return true;
}

} // namespace zarvi
