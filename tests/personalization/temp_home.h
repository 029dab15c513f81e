#pragma once
// A temporary HOME with its XDG folders and its own system temporary
// folder, so that the application's folders (documents "zarvi", the cache
// and support folders, "zarvi_temp") all lie inside the test's folder. The
// environment is restored when it goes.
#include "core/navigator.h"
#include "core/service_container.h"
#include "tests/support/temp_dir.h"
#include "utils/constants/z_routes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QStandardPaths>
#include <memory>
#include <optional>

namespace zarvi::test {

// Sets environment variables and puts the old values back.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    void set(const char* name, const QByteArray& value)
    {
        if (!m_saved.contains(name))
            m_saved.insert(name,
                           qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.begin(); it != m_saved.end(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }

private:
    QMap<QByteArray, std::optional<QByteArray>> m_saved;
};

struct TempHome {
    TempHome()
    {
        const QString home = root.filePath(QStringLiteral("home"));
        tmpRoot = root.filePath(QStringLiteral("tmp"));
        QDir().mkpath(home);
        QDir().mkpath(tmpRoot);
        env.set("HOME", home.toUtf8());
        env.set("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
        env.set("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
        env.set("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
        env.set("TMPDIR", tmpRoot.toUtf8());
        pictures = home + QStringLiteral("/Pictures");
        documents = home + QStringLiteral("/Documents/zarvi");
        cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        temporary = tmpRoot + QStringLiteral("/zarvi_temp");
        work = temporary + QStringLiteral("/photoshop");
        for (const QString& folder : {documents, cache, support, temporary, work, pictures})
            QDir().mkpath(folder);
    }

    TempDir root;
    ScopedEnvironment env;
    QString tmpRoot, documents, cache, support, temporary, work, pictures;
};

// A shown window whose navigator has the preferences and saved-images
// pages (notifications and dialogs need one).
struct PagesWindow {
    explicit PagesWindow(const QString& initial = ZRoutes::previewSetting)
    {
        window = std::make_unique<QWidget>();
        navigator = new Navigator(ServiceContainer::instance(), window.get());
        QList<RouteDefinition> routes;
        for (const QString& name : {ZRoutes::previewSetting, ZRoutes::savedImages}) {
            RouteDefinition route;
            route.name = name;
            route.page = [] { return new QLabel; };
            routes.append(route);
        }
        navigator->setRoutes(routes);
        navigator->setHomePage([] { return new QLabel; });
        window->resize(800, 600);
        window->show();
        navigator->start(initial);
    }
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
};

} // namespace zarvi::test
