#pragma once
// A recording xdg-open first on the PATH of a test's home, and a real
// engine's folder opener over it: each folder the application opens is
// written down, and the script exits with $FAKE_OPEN_EXIT (0 when unset).
#include "engine/engine.h"
#include "platform/folder_opener.h"
#include "platform/linux/folder_opener_linux.h"
#include "platform/plugins.h"
#include "tests/personalization/temp_home.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace zarvi::test {

class RecordingFolderOpener {
public:
    explicit RecordingFolderOpener(TempHome& home)
    {
        {
            QFile script(m_bin.filePath(QStringLiteral("xdg-open")));
            if (!script.open(QIODevice::WriteOnly))
                ADD_FAILURE() << "the recording xdg-open could not be written";
            script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\nexit \"${FAKE_OPEN_EXIT:-0}\"\n")
                             .arg(m_recorded)
                             .toUtf8());
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        home.env.set("PATH", m_bin.path().toUtf8() + ":" + qgetenv("PATH"));
        QDir().mkpath(m_data.filePath(QStringLiteral("assets")));
        m_engine = std::make_unique<engine::Engine>(engine::EngineProject(m_data.path()));
        platform::registerPlugin<platform::FolderOpener>(m_engine->registrar(),
                                                         new platform::linux_impl::LinuxFolderOpener);
    }

    // The local paths opened since the last call, in order.
    QStringList takeOpened()
    {
        QFile f(m_recorded);
        QStringList paths;
        if (f.open(QIODevice::ReadOnly))
            for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                paths.append(QUrl(line).toLocalFile());
        QFile::remove(m_recorded);
        return paths;
    }

private:
    TempDir m_bin;
    const QString m_recorded = m_bin.filePath(QStringLiteral("opened"));
    TempDir m_data;
    std::unique_ptr<engine::Engine> m_engine;
};

} // namespace zarvi::test
