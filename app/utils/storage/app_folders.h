#pragma once
// The application's own folders and the one policy on which of their files
// are cache that may be measured and deleted. The cache accounting, its
// clean-up and retention passes and the saved-images deletion all go
// through here, so a file the application does not own is never removed.
#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <functional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

// Canonical paths (links resolved, no trailing separator); empty when the
// folder is unknown or does not exist.
struct AppFolders {
    // "zarvi" in the user's documents folder; empty when only the bare
    // documents folder could be had (that one is the user's, not ours).
    QString documents;
    // The documents folder the local database and the key-value store use:
    // `documents`, or the bare documents folder it fell back to.
    QString storesFolder;
    // The platform's application cache folder.
    QString cache;
    // The application's private temporary folder ("zarvi_temp" in the
    // system temporary folder, or what stands in for it; never the root).
    QString temporary;
    // The platform's application support folder.
    QString support;
    // "photoshop" inside `temporary`, the external editor's work files;
    // empty when a link or another user's entry has that name.
    QString workFolder;

    // Looks the folders up (creating "zarvi" and "zarvi_temp" as the rest of
    // the application does); the file system is read off the UI thread.
    static QCoro::Task<AppFolders> resolve();
    // The same, synchronously (background threads).
    static AppFolders resolveNow();
};

// Which entries of the application's folders count as cache.
struct CacheFilePolicy {
    CacheFilePolicy() = delete;

    // Folders skipped at any depth of every pass: the segmentation models,
    // the saved-prompt thumbnails and the cloud SDK's records.
    static const QStringList& excludedFolderNames();
    // Folders of the support folder that hold user data, not cache: merged
    // face images (the undo steps' results), the mask tools' working images
    // and masks. Skipped at any depth, like the names above.
    static const QStringList& userDataFolderNames();
    // Both lists, for the support folder's passes.
    static QStringList supportExcludedFolderNames();
    // Extensions of our stores and of configuration files, never counted or
    // deleted where the list applies: the SQLite database with its -wal and
    // -shm, the key-value file (".json") and its backup (".bak"), and the
    // like.
    static const QStringList& excludedExtensions();

    // The part of a file name from its last dot, lower-cased; empty when the
    // only dot is the first character, or there is none.
    static QString extensionOf(const QString& fileName);

    // True when `path` lies strictly inside `folder`, both canonical,
    // compared on a separator boundary (".../zarvi_temp2" is not inside
    // ".../zarvi_temp").
    static bool isInside(const QString& path, const QString& folder);

    // True when the entry may be deleted while `canonicalFolder` is being
    // cleaned: a regular file, not a link, whose canonical path still lies
    // inside that folder.
    static bool mayDelete(const QFileInfo& entry, const QString& canonicalFolder);

    // True for a file the clean-ups never touch: our stores' files and
    // anything in a user-data or excluded folder of the support or
    // documents folder. `canonicalPath` must be canonical.
    static bool isProtected(const QString& canonicalPath, const AppFolders& folders);
};

// ---- passes over one folder (synchronous: run them on the thread pool)

struct CacheWalkOptions {
    bool recursive = true;
    QStringList includeExtensions; // empty: every extension
    QStringList excludedFolderNames;
    QStringList excludedExtensions;
};

struct CacheDeletion {
    qint64 files = 0;
    qint64 bytes = 0;
    // One (name, size) per deleted file, in the order they went.
    QList<QPair<QString, qint64>> deleted;

    CacheDeletion& operator+=(const CacheDeletion& other)
    {
        files += other.files;
        bytes += other.bytes;
        deleted += other.deleted;
        return *this;
    }
};

// The bytes of the folder's files that the options let count; links are
// not followed, unreadable entries count 0.
qint64 measureCacheFolder(const QString& folder, const CacheWalkOptions& options);

// Deletes the folder's files that the options let go (those modified before
// `cutoff` when it is valid) and then the subfolders left empty; the folder
// itself stays. Every deletion checks that the entry still lies inside the
// folder and belongs to the running user; links are neither followed nor
// deleted, and a link given as the folder is not walked at all. `stop`
// (optional) is asked between entries.
CacheDeletion deleteCacheFiles(const QString& folder, const CacheWalkOptions& options,
                               const QDateTime& cutoff = QDateTime(), const std::function<bool()>& stop = {});

// One file of the cache report.
struct CacheReportFile {
    QString path;
    qint64 size = 0;
    QDateTime modified;
};
// Every file of the folder at any depth (links not followed), in listing
// order, those whose path ends with one of `endings` when that is not empty.
QList<CacheReportFile> listCacheFiles(const QString& folder, const QStringList& endings = {});

} // namespace zarvi
