/*
 * Writes test files and locks a folder against new ones, judging the lock by trying to create a
 * file, since permission bits don't bind root.
 */
#include "tests/export/export_test_support.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zarvi::test {
namespace {

bool setImmutable(const QString& folder, bool on)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Changes one bit of the flags just read, because the set call replaces the whole word and
        // would drop the others.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

bool canCreateIn(const QString& folder)
{
    const QString probe = QDir(folder).filePath(".probe");
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    QFile::remove(probe);
    return true;
}

} // namespace

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure too.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

ReadOnlyFolder::ReadOnlyFolder(QString folder) : m_folder(std::move(folder))
{
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    if (canCreateIn(m_folder))
        m_immutable = setImmutable(m_folder, true);
    // Probes again because the flag may be refused, for example by the file system; m_readOnly
    // then stays false.
    m_readOnly = !canCreateIn(m_folder);
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    // The flag goes first: an immutable folder refuses mode changes, even from root.
    if (m_immutable)
        setImmutable(m_folder, false);
    // Sets 0700, whatever the mode was before.
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace zarvi::test
