#include "tests/support/child_process.h"

#include "tests/support/wait.h"

#include <csignal>

namespace zarvi::test {

ChildProcess::ChildProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
    : m_process(std::make_unique<QProcess>())
{
    m_process->setProcessEnvironment(environment);
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    QObject::connect(m_process.get(), &QProcess::readyReadStandardError,
                     [this] { m_stderr += m_process->readAllStandardError(); });
    m_process->start();
    m_process->waitForStarted(kHangGuardMs);
}

ChildProcess::~ChildProcess()
{
    kill();
}

bool ChildProcess::started() const
{
    return m_process->state() != QProcess::NotRunning || m_process->exitStatus() == QProcess::NormalExit;
}

bool ChildProcess::waitForStderr(const QString& text, int timeoutMs)
{
    return waitUntil([&] { return stderrText().contains(text); }, timeoutMs);
}

int ChildProcess::waitForExit(int timeoutMs)
{
    const bool ended = waitUntil([&] { return m_process->state() == QProcess::NotRunning; }, timeoutMs);
    m_stderr += m_process->readAllStandardError();
    if (!ended || m_process->exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process->exitCode();
}

QString ChildProcess::stderrText()
{
    m_stderr += m_process->readAllStandardError();
    return QString::fromUtf8(m_stderr);
}

void ChildProcess::sendSignal(int number)
{
    if (m_process->state() != QProcess::NotRunning && m_process->processId() > 0)
        ::kill(pid_t(m_process->processId()), number);
}

void ChildProcess::kill()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QProcessEnvironment childEnvironment(const QString& runtimeFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    return environment;
}

QString binDir()
{
    return QStringLiteral(ZARVI_BIN_DIR);
}

} // namespace zarvi::test
