#include "platform/linux/external_editor_linux.h"

namespace zarvi::platform::linux_impl {

QCoro::Task<QStringList> LinuxExternalEditor::installCandidates()
{
    co_return QStringList();
}

QCoro::Task<QString> LinuxExternalEditor::executableAt(QString)
{
    co_return QString();
}

} // namespace zarvi::platform::linux_impl
