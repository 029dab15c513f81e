/*
 * Keeps one running copy per folder: whoever holds an flock on the lock file is the owner, and a
 * local socket beside it carries activation requests. An owner calls acquire and then listen; a
 * copy told AlreadyRunning can call activateRunning, which sends one line and waits for the
 * answer. Both paths come from m_folder, and m_lockFd at zero or above means this object holds the
 * lock.
 */
#include "platform/linux/single_instance_guard_linux.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvi::platform::linux_impl {

namespace {
constexpr const char* kLockName = "zarvi-single-instance.lock";
constexpr const char* kSocketName = "zarvi-single-instance.sock";
constexpr const char* kActivateRequest = "activate\n";
constexpr const char* kActivateAnswer = "ok\n";
} // namespace

LinuxSingleInstanceGuard::LinuxSingleInstanceGuard(QString folder)
    : m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder))
{
}

LinuxSingleInstanceGuard::~LinuxSingleInstanceGuard()
{
    release();
}

QString LinuxSingleInstanceGuard::defaultFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QString::fromLocal8Bit(runtime);
    // User id 1000 gets /tmp/zarvi-1000. acquire makes a missing folder, but only its last level.
    return QStringLiteral("/tmp/zarvi-%1").arg(::getuid());
}

QString LinuxSingleInstanceGuard::lockPath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(kLockName));
}

QString LinuxSingleInstanceGuard::socketPath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(kSocketName));
}

SingleInstanceGuard::Result LinuxSingleInstanceGuard::acquire()
{
    // A second open and flock would conflict with the lock this process already holds and report
    // AlreadyRunning.
    if (m_lockFd >= 0)
        return Result::Owner;
    const QByteArray folder = QFile::encodeName(m_folder);
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        m_error = QStringLiteral("cannot create %1: %2").arg(m_folder, QString::fromLocal8Bit(std::strerror(errno)));
        return Result::Failed;
    }
    // mkdir also lets an existing entry pass, so check that it is a folder and belongs to this
    // user.
    struct stat info {};
    if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        m_error = QStringLiteral("%1 is not a folder of this user").arg(m_folder);
        return Result::Failed;
    }
    const QByteArray path = QFile::encodeName(lockPath());
    // O_CLOEXEC keeps the descriptor out of programs started from here; an inherited copy would
    // hold the lock after this process ends.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("cannot open %1: %2").arg(lockPath(), QString::fromLocal8Bit(std::strerror(errno)));
        return Result::Failed;
    }
    // The kernel drops the lock when the process dies, so a lock file left on disk blocks nobody.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Result::AlreadyRunning;
        m_error = QStringLiteral("cannot lock %1: %2").arg(lockPath(), QString::fromLocal8Bit(std::strerror(error)));
        return Result::Failed;
    }
    m_lockFd = fd;
    return Result::Owner;
}

bool LinuxSingleInstanceGuard::activateRunning(int attempts, int intervalMs)
{
    // Retries cover an owner that has the lock but does not listen yet. With 3 attempts and 100
    // ms, the waits add up to about 3 * (100 + 100 + 1000) + 2 * 100 = 3800 ms at most.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(ulong(intervalMs));
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (!socket.waitForConnected(intervalMs))
            continue;
        socket.write(kActivateRequest);
        if (!socket.waitForBytesWritten(intervalMs))
            continue;
        if (socket.waitForReadyRead(1000) && socket.readLine().startsWith("ok"))
            return true;
    }
    return false;
}

bool LinuxSingleInstanceGuard::listen(std::function<void()> onActivate)
{
    if (m_lockFd < 0)
        return false;
    // Only the lock owner gets here, so a socket left by a crashed run is stale.
    QLocalServer::removeServer(socketPath());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        m_error = m_server->errorString();
        m_server.reset();
        return false;
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(),
                     [server = m_server.get(), onActivate = std::move(onActivate)] {
                         while (QLocalSocket* socket = server->nextPendingConnection()) {
                             QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                             QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, onActivate] {
                                 // A request may arrive in pieces: after "acti" the socket stays
                                 // open until a later readyRead completes the line.
                                 if (!socket->canReadLine())
                                     return;
                                 const QByteArray request = socket->readLine();
                                 if (request == kActivateRequest) {
                                     // Answer before onActivate runs, since the caller waits only
                                     // a second for it.
                                     socket->write(kActivateAnswer);
                                     socket->flush();
                                     onActivate();
                                 }
                                 socket->disconnectFromServer();
                             });
                         }
                     });
    return true;
}

void LinuxSingleInstanceGuard::release()
{
    // Close the socket while the lock is still held: closing removes the socket file, which could
    // otherwise belong to the next owner by then.
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
    if (m_lockFd >= 0) {
        ::flock(m_lockFd, LOCK_UN);
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

} // namespace zarvi::platform::linux_impl
