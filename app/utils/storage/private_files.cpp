#include "utils/storage/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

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

} // namespace zarvi::private_files
