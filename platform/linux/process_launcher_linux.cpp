#include "platform/linux/process_launcher_linux.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace zarvi::platform::linux_impl {

ProcessLauncher::Started LinuxProcessLauncher::startDetached(const QString& program, const QStringList& arguments)
{
    const QFileInfo file(program);
    if (program.isEmpty() || !QDir::isAbsolutePath(program))
        return {false, QStringLiteral("the program is not an absolute path")};
    if (!file.isFile() || !file.isExecutable())
        return {false, QStringLiteral("the program is not an executable file")};
    QProcess process;
    process.setProgram(file.absoluteFilePath());
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return {false, process.errorString()};
    return {true, {}};
}

} // namespace zarvi::platform::linux_impl
