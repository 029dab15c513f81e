/*
 * Totals the disk space taken by saved images and formats byte counts for display. A request for
 * the current total goes to a SavedImagesUsage if the container has one, and otherwise starts a
 * measurement. Measuring settles the documents folder, awaits the saved lists, flattens them to
 * path strings and hands those to a pool thread that reads the sizes. The folder and store
 * overrides are process-wide and are read before that hand-over, not by the pool function.
 */
#include "common/widgets/upload/saved_images_usage.h"

#include "core/service_container.h"
#include "data/storage/saved_addon_images_store.h"
#include "utils/helpers/background_task.h"
#include "utils/helpers/z_helper_functions.h"
#include "utils/storage/key_value_store.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

namespace zarvi {

namespace {
Q_LOGGING_CATEGORY(lcUpload, "zarvi.upload")
} // namespace

namespace {

// No value means the application's folder is looked up; an empty string is still an override and
// leaves the thumbnail folder out.
std::optional<QString> g_documentsFolder;
// Borrowed, so the store must outlive its use here; null falls back to KeyValueStore::instance().
KeyValueStore* g_store = nullptr;

const QSet<QString>& acceptedExtensions()
{
    static const QSet<QString> extensions{QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                          QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("tiff"),
                                          QStringLiteral("heic")};
    return extensions;
}

QString entryPath(const ImageModelPtr& image)
{
    if (!image)
        return {};
    // A fullPath of only spaces counts as empty. The result may be empty too, which measureFiles
    // skips.
    QString path = image->fullPath.trimmed();
    if (path.isEmpty())
        path = image->originalFullPath.value_or(QString()).trimmed();
    return path;
}

// Runs on the thread pool.
qint64 measureFiles(const QString& thumbnailFolder, const QStringList& listed)
{
    // Shared by both loops, so a thumbnail that a list also names under the same path is added
    // once.
    QSet<QString> seen;
    qint64 total = 0;
    if (!thumbnailFolder.isEmpty() && QFileInfo(thumbnailFolder).isDir()) {
        const QFileInfoList entries =
            QDir(thumbnailFolder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& file : entries) {
            const QString path = file.absoluteFilePath();
            if (!acceptedExtensions().contains(file.suffix().toLower()))
                continue;
            // Skipped files are not put in `seen`, so one that a saved list names is still counted
            // by the second loop.
            if (path.contains(QLatin1String("mobile_sam_models")) || path.contains(QLatin1String("addon_")))
                continue;
            if (seen.contains(path))
                continue;
            seen.insert(path);
            if (file.size() > 0)
                total += file.size();
        }
    }
    for (const QString& path : listed) {
        if (path.isEmpty() || seen.contains(path))
            continue;
        // Listed files are taken whatever their extension; only missing paths and non-files drop
        // out.
        const QFileInfo file(path);
        if (!file.isFile())
            continue;
        seen.insert(path);
        if (file.size() > 0)
            total += file.size();
    }
    return total;
}

} // namespace

QString SavedImagesAllowance::formatUsedStorage(qint64 totalBytes)
{
    constexpr double kGiB = 1'073'741'824.0;
    constexpr double kMiB = 1'048'576.0;
    // 1,572,864 bytes gives "1.5 MB" and 5,368,709,120 gives "5.0 GB". Rounding happens after the
    // unit is chosen, so one byte under 1 GiB reads "1024.0 MB".
    if (totalBytes < qint64(kGiB))
        return QString::number(double(totalBytes) / kMiB, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(totalBytes) / kGiB, 'f', 1) + QStringLiteral(" GB");
}

void SavedImagesMeter::setDocumentsFolder(std::optional<QString> folder)
{
    g_documentsFolder = std::move(folder);
}

void SavedImagesMeter::setStore(KeyValueStore* store)
{
    g_store = store;
}

QStringList SavedImagesMeter::listKeys()
{
    QStringList keys{QString::fromLatin1(SavedAddonImagesStore::kGlobalKey)};
    auto add = [&keys](const QString& key) {
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    };
    for (const QString& key : SavedAddonImagesStore::knownAddonKeys())
        add(key);
    const QString prefix = QString::fromLatin1(SavedAddonImagesStore::kListKeyPrefix);
    // A stored key that is nothing but the prefix leaves an empty remainder, which `add` drops.
    for (const QString& storeKey : (g_store ? *g_store : KeyValueStore::instance()).keys())
        if (storeKey.startsWith(prefix))
            add(storeKey.mid(prefix.size()));
    return keys;
}

QStringList SavedImagesMeter::listedPaths()
{
    QStringList paths;
    for (const QString& key : listKeys()) {
        const std::shared_ptr<SavedImageList> list = SavedAddonImagesStore::getRxSavedImages(key);
        if (!list)
            continue;
        for (const ImageModelPtr& image : list->values())
            paths.append(entryPath(image));
    }
    return paths;
}

QCoro::Task<qint64> SavedImagesMeter::measure()
{
    QString documents;
    if (g_documentsFolder) {
        documents = *g_documentsFolder;
    } else {
        // A failed lookup leaves `documents` empty, and the measurement goes on with the saved
        // lists alone.
        try {
            documents = co_await ZHelperFunctions::getAppDocumentsDirectory();
        } catch (const std::exception& error) {
            qCDebug(lcUpload).noquote() << QStringLiteral("[SavedImagesMeter] no documents folder: ") +
                                               QString::fromUtf8(error.what());
        }
    }
    // The empty case is kept apart because QDir treats an empty path as the current directory.
    const QString thumbnails =
        documents.isEmpty()
            ? QString()
            : QDir(documents).filePath(QString::fromLatin1(ZHelperFunctions::kPromptThumbnailsFolderName));
    // The lists not in memory yet are read with their file checks off the
    // UI thread first.
    co_await SavedAddonImagesStore::loadSavedImages(listKeys());
    // Gathered after the await so that freshly loaded lists are included, and as strings so the
    // pool thread never touches the image models.
    const QStringList listed = listedPaths();
    auto pending = inBackground([thumbnails, listed] { return measureFiles(thumbnails, listed); });
    const qint64 total = co_await pending;
    co_return total;
}

QCoro::Task<qint64> SavedImagesMeter::currentTotalBytes(ServiceContainer& container)
{
    if (SavedImagesUsage* usage = container.findOrNull<SavedImagesUsage>()) {
        const qint64 total = co_await usage->settledTotalUsedBytes();
        co_return total;
    }
    const qint64 total = co_await measure();
    co_return total;
}

} // namespace zarvi
