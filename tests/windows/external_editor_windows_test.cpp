// The external editor on Windows through the program's own path: the
// Windows plugins find the newest install in the Program Files folders, the
// launcher remembers its folder and starts it with the script. The editor
// is a stand-in, a copy of the host layer's test program named
// Photoshop.exe, which writes the arguments it was given beside itself.
#include "engine/engine.h"
#include "engine/engine_project.h"
#include "features/services/external_editor/photoshop_launcher.h"
#include "platform/win/register_windows_plugins.h"
#include "tests/support/await_task.h"
#include "tests/support/wait.h"
#include "utils/storage/key_value_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <windows.h>

using namespace zarvi;

namespace {

// Points an environment variable of the process elsewhere for the test.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const QString& value) : m_name(name)
    {
        wchar_t buffer[4096];
        const DWORD length = ::GetEnvironmentVariableW(name, buffer, 4096);
        m_had = length > 0 && length < 4096;
        if (m_had)
            m_old.assign(buffer, length);
        ::SetEnvironmentVariableW(name, QDir::toNativeSeparators(value).toStdWString().c_str());
    }
    ~ScopedVariable() { ::SetEnvironmentVariableW(m_name.c_str(), m_had ? m_old.c_str() : nullptr); }

private:
    std::wstring m_name;
    std::wstring m_old;
    bool m_had = false;
};

// The arguments the stand-in recorded: UTF-8 texts, each followed by a NUL.
QStringList recordedArguments(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<unreadable>")};
    QStringList arguments;
    for (const QByteArray& argument : file.readAll().split('\0'))
        arguments << QString::fromUtf8(argument);
    arguments.removeLast(); // after the last NUL
    return arguments;
}

TEST(WindowsExternalEditor, TheNewestInstallIsFoundRememberedAndStartedWithTheScript)
{
    engine::Engine engine(engine::EngineProject(QStringLiteral("Z:/nonexistent")));
    platform::win_impl::registerWindowsPlugins(engine.registrar(), [] { return HWND(nullptr); });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    auto install = [&](const QString& folder, bool standIn) {
        EXPECT_TRUE(root.mkpath(folder));
        const QString exe = root.filePath(folder + QStringLiteral("/Photoshop.exe"));
        if (standIn)
            EXPECT_TRUE(QFile::copy(QStringLiteral(ZARVI_WIN_HOST_TESTS), exe));
        else
            EXPECT_TRUE(QFile(exe).open(QIODevice::WriteOnly));
        return exe;
    };
    install(QStringLiteral("Program Files/Adobe/Adobe Photoshop 2024"), true);
    const QString newest = install(QStringLiteral("Program Files/Adobe/Adobe Photoshop 2025"), true);
    install(QStringLiteral("Program Files (x86)/Adobe/Adobe Photoshop CS6"), false);
    ScopedVariable programFiles(L"ProgramFiles", root.filePath(QStringLiteral("Program Files")));
    ScopedVariable x86(L"ProgramFiles(x86)", root.filePath(QStringLiteral("Program Files (x86)")));

    KeyValueStore store;
    ASSERT_TRUE(store.open(root.filePath(QStringLiteral("store"))));
    const std::optional<PhotoshopInstall> found =
        test::awaitResult<std::optional<PhotoshopInstall>>(PhotoshopLauncher::findInstall(store));
    ASSERT_TRUE(found);
    EXPECT_EQ(QFileInfo(found->exePath).canonicalFilePath(), QFileInfo(newest).canonicalFilePath());
    EXPECT_EQ(QFileInfo(PhotoshopLauncher::getSavedInstallDir(store).value_or(QString())).canonicalFilePath(),
              QFileInfo(newest).canonicalPath());

    // A work script where the user's temporary folder is: blanks, letters
    // beyond ASCII.
    const QString work = root.filePath(QStringLiteral("Th\u1ea3o Nguy\u1ec5n/AppData/Local/Temp/photoshop"));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString script = QDir::toNativeSeparators(QDir(work).filePath(QStringLiteral("zarvi_ps_1a2b3c4d5e6f.jsx")));
    ASSERT_TRUE(QFile(script).open(QIODevice::WriteOnly));
    test::awaitResult<void>(PhotoshopLauncher::runJsx(store, script));
    const QString recorded = QFileInfo(newest).dir().filePath(QStringLiteral("arguments.txt"));
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(recorded); })) << "the editor was not started";
    EXPECT_EQ(recordedArguments(recorded), QStringList{script});
}

} // namespace
