#pragma once
// Windows: the EXIF property items of System.Drawing, read by PowerShell.
// Qt-based like the credential store: built by the Windows Qt build, not
// by the Linux tree or the Win32 host layer.
#include "platform/process_launcher.h"
#include "platform/system_exif.h"

namespace zarvi::platform::win_impl {

class WindowsSystemExif final : public SystemExif {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 10000;
    // The environment variable the script reads the path from: the path is
    // never written into the script's text.
    static constexpr const char* kPathVariable = "ZARVI_EXIF_PATH";

    explicit WindowsSystemExif(ProcessLauncher* launcher, QObject* parent = nullptr)
        : SystemExif(parent), m_launcher(launcher)
    {
    }
    QCoro::Task<std::optional<QByteArray>> readProperties(QString path) override;

    // The fixed script handed to "powershell -Command".
    static QString script();

private:
    ProcessLauncher* m_launcher;
};

} // namespace zarvi::platform::win_impl
