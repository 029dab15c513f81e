#pragma once
#include "engine/engine_export.h"

#include <QString>
#include <QStringList>

namespace zarvi::engine {

// What the engine is started from: the folder "data" beside the executable
// (assets and the application module; Qt brings its own ICU) plus the arguments handed to the
// application's entry point.
class ZARVI_ENGINE_EXPORT EngineProject {
public:
    static constexpr const char* kDataFolderName = "data";
    static constexpr const char* kAssetsFolderName = "assets";
#if defined(Q_OS_WIN)
    static constexpr const char* kModuleFileName = "app.dll";
#else
    static constexpr const char* kModuleFileName = "app.so";
#endif

    explicit EngineProject(QString dataFolder);

    // The folder "data" beside the running executable.
    static EngineProject besideExecutable(const QString& executableDir);

    const QString& dataFolder() const { return m_dataFolder; }
    QString assetsPath() const;
    QString modulePath() const;

    void setEntrypointArguments(QStringList arguments) { m_arguments = std::move(arguments); }
    const QStringList& entrypointArguments() const { return m_arguments; }

    // Names of the project's parts that are missing on disk; empty when the
    // project is complete.
    QStringList missingParts() const;

private:
    QString m_dataFolder;
    QStringList m_arguments;
};

} // namespace zarvi::engine
