/*
 * Builds a process-wide set of asset paths and uses it to tell which preview pictures of an add-on
 * exist. ensureLoaded chooses a folder, has readManifest list it in the background, and stores the
 * result in the globals that candidatesFor looks up. Both sources are brought to the same
 * "assets/…" form, because the lookup is an exact string match. Lookups made before the list is
 * read still answer, with unchecked paths.
 */
#include "common/widgets/upload/addon_preview_assets.h"

#include "engine/engine.h"
#include "utils/helpers/background_task.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLoggingCategory>
#include <stdexcept>

#include <qcoro/qcorofuture.h>

namespace zarvi {

namespace {
Q_LOGGING_CATEGORY(lcAddonAssets, "zarvi.addon.assets")
} // namespace

namespace {
QSet<QString> g_keys;
bool g_loaded = false;
std::optional<QString> g_folderOverride;

constexpr const char* kResourceRoot = ":/zarvi";
} // namespace

bool AddonPreviewAssets::isLoaded()
{
    return g_loaded;
}

void AddonPreviewAssets::reset()
{
    g_keys.clear();
    g_loaded = false;
}

// An empty string is not the same as no value: it still overrides the engine, and readManifest
// then lists the compiled-in pictures alone.
void AddonPreviewAssets::setAssetFolder(std::optional<QString> folder)
{
    g_folderOverride = std::move(folder);
    reset();
}

QStringList AddonPreviewAssets::readManifest(const QString& folder)
{
    QStringList paths;
    const QString assets = QStringLiteral("assets/");
    // Compiled-in pictures: ":/zarvi/images/x.svg" is "assets/images/x.svg".
    QDirIterator resources(QString::fromLatin1(kResourceRoot), QDir::Files, QDirIterator::Subdirectories);
    // The cut drops the root and its slash: ":/zarvi" has 7 characters, so mid(8) leaves
    // "images/x.svg".
    while (resources.hasNext())
        paths.append(assets + resources.next().mid(int(qstrlen(kResourceRoot)) + 1));
    // No folder is a normal case, while a named folder that cannot be read throws and the pictures
    // gathered so far are dropped with it.
    if (folder.isEmpty())
        return paths;
    const QFileInfo root(folder);
    if (!root.isDir() || !root.isReadable())
        throw std::runtime_error(QStringLiteral("the asset folder %1 cannot be read").arg(folder).toStdString());
    const QDir base(root.absoluteFilePath());
    QDirIterator files(base.absolutePath(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        paths.append(assets + base.relativeFilePath(files.next()));
    return paths;
}

QCoro::Task<> AddonPreviewAssets::ensureLoaded()
{
    if (g_loaded)
        co_return;
    QString folder;
    if (g_folderOverride)
        folder = *g_folderOverride;
    else if (auto* engine = engine::Engine::current())
        folder = engine->project().assetsPath();
    try {
        // The asset folder is walked off the UI thread.
        struct Listing {
            QStringList paths;
            QString error;
        };
        // The worker gets its own copy of the folder and leaves the globals alone. It returns a
        // failure as text, which is thrown again after the await so that one catch handles it.
        QFuture<Listing> listing = runInBackground([folder] {
            try {
                return Listing{readManifest(folder), QString()};
            } catch (const std::exception& error) {
                return Listing{{}, QString::fromUtf8(error.what())};
            }
        });
        const Listing result = co_await listing;
        if (!result.error.isEmpty())
            throw std::runtime_error(result.error.toStdString());
        const QStringList& paths = result.paths;
        g_keys = QSet<QString>(paths.cbegin(), paths.cend());
        g_loaded = true;
    } catch (const std::exception& error) {
        qCDebug(lcAddonAssets).noquote() << QStringLiteral("AddonPreviewAssets.ensureLoaded failed: ") +
                                                QString::fromUtf8(error.what()) + QLatin1Char('\n') +
                                                QStringLiteral("  at AddonPreviewAssets::ensureLoaded");
        g_keys.clear();
        g_loaded = false;
    }
}

QStringList AddonPreviewAssets::candidatesFor(const QString& addonKey, bool before)
{
    const QString key = addonKey.trimmed();
    if (key.isEmpty())
        return {};
    const QString stem = QString::fromLatin1(kBaseFolder) + QLatin1Char('/') + key + QLatin1Char('/') +
                         (before ? QStringLiteral("before") : QStringLiteral("after"));
    const QStringList candidates{stem + QStringLiteral(".jpg"), stem + QStringLiteral(".png")};
    // Until the list is read nothing can be ruled out, so both paths are returned and the caller
    // has to cope with a missing file.
    if (!g_loaded)
        return candidates;
    QStringList present;
    for (const QString& candidate : candidates)
        if (g_keys.contains(candidate))
            present.append(candidate);
    return present;
}

} // namespace zarvi
