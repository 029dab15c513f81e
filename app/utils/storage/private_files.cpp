#include "utils/storage/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zarvi::private_files {

bool makeFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return true;
#ifdef Q_OS_UNIX
    // The missing folders, outermost first.
    QStringList missing;
    for (QString at = absolute; !at.isEmpty() && !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString& folder : missing) {
        const QByteArray native = QFile::encodeName(folder);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(absolute).isDir();
#else
    return QDir().mkpath(absolute);
#endif
}

void restrictFolder(const QString& path)
{
#ifdef Q_OS_UNIX
    if (QFileInfo(path).isDir())
        ::chmod(QFile::encodeName(path).constData(), 0700);
#else
    Q_UNUSED(path);
#endif
}

void restrictFile(const QString& path)
{
#ifdef Q_OS_UNIX
    if (QFileInfo(path).isFile())
        ::chmod(QFile::encodeName(path).constData(), 0600);
#else
    Q_UNUSED(path);
#endif
}

bool createFile(const QString& path)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno != EEXIST)
        return false;
    restrictFile(path);
    return true;
#else
    if (QFileInfo::exists(path))
        return true;
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
#endif
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
#ifdef Q_OS_UNIX
    // The temporary file is restricted before anything is written into it.
    if (::fchmod(file.handle(), 0600) != 0) {
        file.cancelWriting();
        return false;
    }
#endif
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool claimFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            return false;
        const QString parent = QFileInfo(path).absolutePath();
        if (!makeFolder(parent))
            return false;
        // Made here with mode 0700, or somebody made it first: checked below.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::lstat(native.constData(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Group or others could have put entries (links among them) inside.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    return (st.st_mode & 0777) == 0700 || ::chmod(native.constData(), 0700) == 0;
#else
    const QFileInfo info(path);
    if (info.isSymLink() || info.isShortcut() || info.isJunction())
        return false;
    return info.isDir() || makeFolder(path);
#endif
}

QString makeUniqueFolder(const QString& parent, const QString& prefix)
{
    if (!makeFolder(parent))
        return {};
    // QTemporaryDir makes the folder with mkdtemp (mode 0700, a new name).
    QTemporaryDir folder(QDir(parent).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!folder.isValid())
        return {};
    folder.setAutoRemove(false);
    return folder.path();
}

bool ownedByUser(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid == ::geteuid();
#else
    Q_UNUSED(path);
    return true;
#endif
}

} // namespace zarvi::private_files
