#include "platform/linux/process_signals_linux.h"

#include <QApplication>
#include <QMetaMethod>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarvi::platform::linux_impl {

namespace {

// The write end for the handler; -1 while no instance holds the signals.
std::atomic<int> g_writeFd{-1};

void onSignal(int number)
{
    const int savedErrno = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

bool install(int number, struct sigaction* previous)
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(number, &action, previous) == 0;
}

QString nameOf(int number)
{
    switch (number) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    default:
        return QStringLiteral("signal %1").arg(number);
    }
}

} // namespace

LinuxProcessSignals::LinuxProcessSignals(QObject* parent) : ProcessSignals(parent)
{
    if (g_writeFd.load() >= 0)
        return; // another instance holds the signals
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0) {
        std::perror("[ProcessSignals] socketpair");
        return;
    }
    // The handler must never block on a full socket.
    ::fcntl(m_fds[0], F_SETFL, ::fcntl(m_fds[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(m_fds[1], F_SETFL, ::fcntl(m_fds[1], F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(m_fds[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &LinuxProcessSignals::readPending);
    g_writeFd.store(m_fds[0]);
    const bool term = install(SIGTERM, &m_previousTerm);
    const bool interrupt = install(SIGINT, &m_previousInt);
    m_active = term && interrupt;
    if (!m_active)
        std::perror("[ProcessSignals] sigaction");
}

LinuxProcessSignals::~LinuxProcessSignals()
{
    if (m_fds[0] < 0)
        return;
    if (g_writeFd.load() == m_fds[0]) {
        sigaction(SIGTERM, &m_previousTerm, nullptr);
        sigaction(SIGINT, &m_previousInt, nullptr);
        g_writeFd.store(-1);
    }
    m_notifier.reset();
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void LinuxProcessSignals::readPending()
{
    unsigned char bytes[16];
    const ssize_t count = ::read(m_fds[1], bytes, sizeof bytes);
    for (ssize_t i = 0; i < count; ++i) {
        const QString name = nameOf(bytes[i]);
        std::fprintf(stderr, "[ProcessSignals] %s received\n", qPrintable(name));
        std::fflush(stderr);
        if (isSignalConnected(QMetaMethod::fromSignal(&ProcessSignals::terminationRequested))) {
            emit terminationRequested(name);
            continue;
        }
        // Nobody to shut down yet: end as a closed window ends the run now.
        QApplication::closeAllWindows();
        QCoreApplication::exit(0);
    }
}

} // namespace zarvi::platform::linux_impl
