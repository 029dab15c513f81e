#pragma once
#include "tests/support/wait.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

namespace zarvi::test {

// A real child process whose output is collected while the test waits.
class ChildProcess {
public:
    ChildProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);
    ~ChildProcess();

    bool started() const;
    // Waits (spinning the event loop) until the standard error holds `text`.
    bool waitForStderr(const QString& text, int timeoutMs = kHangGuardMs);
    // Waits for the end; returns the exit code, or -1 on time-out or crash.
    int waitForExit(int timeoutMs = kHangGuardMs);
    QString stderrText();
    // Sends the signal (SIGTERM, SIGINT, …) to the running child.
    void sendSignal(int number);
    void kill();

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_stderr;
};

// The environment for a child under test: offscreen, its own runtime folder.
QProcessEnvironment childEnvironment(const QString& runtimeFolder);

// The folder of the built executables (bin/).
QString binDir();

} // namespace zarvi::test
