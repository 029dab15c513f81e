#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include <qcoro/qcorotask.h>

namespace zarvi {

template <typename R>
class BackgroundAwaiter;

// The application's JSON key-value store, persisted to one file. Values are
// JSON values; writes update memory at once and reach the disk on the next
// turn of the event loop (or at flush()), atomically: the file is written
// beside the old one and renamed over it, so a crash mid-write leaves the old
// file whole. When the file cannot be read, its backup (the last file that
// loaded) is used. A removal reaches the backup too at the next write, so a
// value removed (the session's tokens at sign-out) survives in neither file.
// Both files are owner-only (0600 on Linux), their folder too when the store
// makes it.
class KeyValueStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDefaultFileName = "zarvi_storage.json";
    static constexpr const char* kBackupSuffix = ".bak";

    explicit KeyValueStore(QObject* parent = nullptr);
    ~KeyValueStore() override;

    // The application's default store (opened by ZHelperFunctions::initAppStorage).
    static KeyValueStore& instance();

    // Loads `folder`/`fileName`; a missing file is an empty store. False when
    // neither the file nor its backup could be read as a JSON object (the
    // store then starts empty and does not overwrite the unreadable file
    // until the first write).
    bool open(const QString& folder, const QString& fileName = QString::fromLatin1(kDefaultFileName));
    // The same, reading and parsing the file off the calling thread; the
    // store changes only once the load is done, on the calling thread.
    QCoro::Task<bool> openAsync(QString folder, QString fileName = QString::fromLatin1(kDefaultFileName));
    bool isOpen() const { return !m_path.isEmpty(); }
    QString filePath() const { return m_path; }
    QString backupPath() const { return m_path + QString::fromLatin1(kBackupSuffix); }

    bool contains(const QString& key) const { return m_values.contains(key); }
    QJsonValue read(const QString& key) const { return m_values.value(key); }
    QString readString(const QString& key, const QString& fallback = {}) const;
    bool readBool(const QString& key, bool fallback = false) const;
    QStringList keys() const { return m_values.keys(); }

    void write(const QString& key, const QJsonValue& value);
    void remove(const QString& key);
    void erase();

    // Writes pending changes now; false when the file could not be written.
    bool flush();

    // Fault injection for tests: runs after the new content is written to
    // the temporary file and before it replaces the store's file.
    static void setBeforeCommitHook(std::function<void()> hook);

signals:
    void valueChanged(const QString& key);

private:
    void scheduleFlush();
    static bool readObject(const QString& path, QJsonObject* out, QByteArray* bytes = nullptr);
    // Atomically and owner-only; the commit hook runs only for the store's own file.
    static bool writePrivately(const QString& path, const QByteArray& content, bool storeFile);
    struct Loaded {
        QJsonObject values;
        bool ok = true;
    };
    // Reads the file (or its backup) and refreshes the backup; thread-safe.
    static Loaded load(const QString& path, const QString& backupPath);
    void adopt(const QString& path, Loaded loaded);
    static BackgroundAwaiter<Loaded> loadInBackground(const QString& folder, const QString& path,
                                                      const QString& backup);

    QString m_path;
    QJsonObject m_values;
    bool m_dirty = false;
    bool m_flushScheduled = false;
    // A value was removed since the backup was last written.
    bool m_backupStale = false;
};

} // namespace zarvi
