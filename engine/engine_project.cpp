#include "engine/engine_project.h"

#include <QDir>
#include <QFileInfo>

namespace zarvi::engine {

EngineProject::EngineProject(QString dataFolder) : m_dataFolder(std::move(dataFolder)) {}

EngineProject EngineProject::besideExecutable(const QString& executableDir)
{
    return EngineProject(QDir(executableDir).filePath(QString::fromLatin1(kDataFolderName)));
}

QString EngineProject::assetsPath() const
{
    return QDir(m_dataFolder).filePath(QString::fromLatin1(kAssetsFolderName));
}

QString EngineProject::modulePath() const
{
    return QDir(m_dataFolder).filePath(QString::fromLatin1(kModuleFileName));
}

QStringList EngineProject::missingParts() const
{
    QStringList missing;
    if (!QFileInfo(m_dataFolder).isDir())
        return {m_dataFolder};
    if (!QFileInfo(assetsPath()).isDir())
        missing << assetsPath();
    if (!QFileInfo(modulePath()).isFile())
        missing << modulePath();
    return missing;
}

} // namespace zarvi::engine
