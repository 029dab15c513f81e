/*
 * Keeps the list of the user's saved images, with its sorting, selection, deletion and storage
 * warning. A load collects paths on the UI thread from the prompt thumbnail folder and the store's
 * lists, has the thread pool check the files, then replaces the list if it differs and checks the
 * warning. Every load takes a new generation number, and an older load stops at its next check
 * once a newer one has begun. The storage meter waits on a completer that stays pending until the
 * newest load ends. Deletion removes files first, then the store entries, then the list items.
 */
#include "features/services/preferences/saved_images_controller.h"

#include "common/widgets/sidebar/sidebar_controller.h"
#include "core/exception_text.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/storage/saved_addon_images_store.h"
#include "features/services/preferences/controller_support.h"
#include "features/services/preferences/preview_setting_controller.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/helpers/background_task.h"
#include "utils/helpers/z_helper_functions.h"
#include "utils/network/network_hooks.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/storage/app_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <algorithm>

namespace zarvi {
namespace {

using personalization::currentRoute;
using personalization::debugLine;
using personalization::failureText;

// Sizes are counted in steps of 1024, although the texts built from them say KB, MB and GB.
constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;
constexpr qint64 kGiB = 1024 * kMiB;

std::optional<QString>& documentsOverride()
{
    // Unset means the platform is asked for the documents folder. A set value replaces that
    // lookup, and a set but empty one makes the load skip the thumbnail folder.
    static std::optional<QString> folder;
    return folder;
}

bool acceptedImage(const QString& fileName)
{
    // The suffix is what follows the last dot, in lower case, so "a.b.PNG" passes as "png" and a
    // name without a dot fails. Only files found in the folder go through this test; store entries
    // do not.
    static const QSet<QString> extensions{QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                          QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("tiff"),
                                          QStringLiteral("heic")};
    return extensions.contains(QFileInfo(fileName).suffix().toLower());
}

QString trimmedOr(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

// A store entry as the gathering reads it (copied off the UI thread).
struct ListedEntry {
    QString path;
    QString name; // empty: the path's last component
};

// An error concerns the thumbnail folder alone, so `items` can still hold the store's images
// beside it.
struct Gathered {
    QList<SavedImageItem> items;
    QString error;
};

// Runs on the thread pool: the prompt thumbnails, then the store entries,
// each path once.
Gathered gather(const QString& thumbnails, const QList<ListedEntry>& entries)
{
    Gathered result;
    QSet<QString> seen;
    if (!thumbnails.isEmpty() && QFileInfo(thumbnails).isDir()) {
        QDir folder(thumbnails);
        if (!folder.isReadable()) {
            result.error = QStringLiteral("Error scanning dir %1: the folder cannot be read").arg(thumbnails);
        } else {
            const QFileInfoList files =
                folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
            for (const QFileInfo& file : files) {
                const QString path = file.absoluteFilePath();
                // The two exclusions look at the whole path, so a matching folder name above the
                // file excludes it as well as a matching file name.
                if (!acceptedImage(path) || path.contains(QLatin1String("mobile_sam_models")) ||
                    path.contains(QLatin1String("addon_")) || seen.contains(path))
                    continue;
                // Marked before the size test, so an empty file met here is not looked at again
                // when a store list names the same path.
                seen.insert(path);
                if (file.size() <= 0)
                    continue;
                result.items.append(
                    {path, QStringLiteral("Prompt_") + file.fileName(), path, file.size(), file.lastModified()});
            }
        }
    }
    for (const ListedEntry& entry : entries) {
        // The first mention of a path wins: a thumbnail that a store list also names keeps its
        // "Prompt_" name, and an image held by several lists becomes one item.
        if (entry.path.isEmpty() || seen.contains(entry.path))
            continue;
        const QFileInfo file(entry.path);
        if (!file.exists())
            continue;
        seen.insert(entry.path);
        if (!file.isFile() || file.size() <= 0)
            continue;
        // Without a stored name, "/a/b/cat.png" is shown as "cat.png", and a path without a slash
        // is shown whole.
        const int slash = entry.path.lastIndexOf(QLatin1Char('/'));
        const QString name = !entry.name.isEmpty() ? entry.name : slash < 0 ? entry.path : entry.path.mid(slash + 1);
        result.items.append({entry.path, name, entry.path, file.size(), file.lastModified()});
    }
    return result;
}

// Runs on the thread pool: deletes the file when it is the application's
// own copy; true when it went.
bool deleteOwnCopy(const QString& path, const AppFolders& folders)
{
    const QFileInfo entry(path);
    if (entry.isSymLink() || !entry.isFile())
        return false; // a link is never followed nor removed
    // The canonical path has the links in its parent folders resolved, so a file reached through a
    // linked folder is judged by where it really lies. The checks and the removal all use this
    // same path.
    const QString canonical = entry.canonicalFilePath();
    const bool ours = CacheFilePolicy::isInside(canonical, folders.documents) ||
                      CacheFilePolicy::isInside(canonical, folders.support);
    // Both conditions must hold: the file lies in the documents or support folder, and the policy
    // does not protect it. With no folder resolved, the caller passes empty folder paths.
    if (!ours || CacheFilePolicy::isProtected(canonical, folders))
        return false;
    return QFile::remove(canonical);
}

// `list` in the order of `key`; as it was for an unknown key.
QList<SavedImageItem> sortedBy(QList<SavedImageItem> list, const QString& key)
{
    std::function<bool(const SavedImageItem&, const SavedImageItem&)> before;
    if (key == SavedImagesController::kNewest)
        before = [](const SavedImageItem& a, const SavedImageItem& b) { return a.modified > b.modified; };
    else if (key == SavedImagesController::kOldest)
        before = [](const SavedImageItem& a, const SavedImageItem& b) { return a.modified < b.modified; };
    else if (key == SavedImagesController::kLargest)
        before = [](const SavedImageItem& a, const SavedImageItem& b) { return a.sizeBytes > b.sizeBytes; };
    else if (key == SavedImagesController::kSmallest)
        before = [](const SavedImageItem& a, const SavedImageItem& b) { return a.sizeBytes < b.sizeBytes; };
    // An unknown key leaves `before` empty, and calling an empty std::function would throw. The
    // stable sort keeps items with equal dates or sizes in their former order, so sorting again
    // changes nothing.
    if (before)
        std::stable_sort(list.begin(), list.end(), before);
    return list;
}

} // namespace

QString SavedImageItem::formattedSize() const
{
    if (sizeBytes >= kGiB)
        return QString::number(double(sizeBytes) / kGiB, 'f', 1) + QStringLiteral(" GB");
    if (sizeBytes >= kMiB)
        return QString::number(double(sizeBytes) / kMiB, 'f', 1) + QStringLiteral(" MB");
    if (sizeBytes >= kKiB)
        return QString::number(double(sizeBytes) / kKiB, 'f', 1) + QStringLiteral(" KB");
    return QString::number(sizeBytes) + QStringLiteral(" B");
}

SavedImagesController::SavedImagesController(ServiceContainer& container, QObject* parent)
    : Controller(parent), m_container(container)
{
    // Nothing is loading yet, so a total asked for before the first load is answered at once
    // instead of waiting for a load that may not come.
    m_settled.complete(true);
}

SavedImagesController::~SavedImagesController() = default;

SavedImagesController& SavedImagesController::ensureRegistered(ServiceContainer& container)
{
    // An existing holder is returned as it is; the alias, which lets the storage meter's interface
    // lead to this object, is added only along with a new one.
    if (auto* registered = container.findOrNull<SavedImagesController>())
        return *registered;
    SavedImagesController* created = container.put(new SavedImagesController(container), true);
    container.alias<SavedImagesUsage, SavedImagesController>();
    return *created;
}

void SavedImagesController::setDocumentsFolder(std::optional<QString> folder)
{
    // Read at the start of each load, so a change shows at the next reload. Passing no value
    // brings back the platform lookup.
    documentsOverride() = std::move(folder);
}

void SavedImagesController::onInit()
{
    reload();
}

void SavedImagesController::reload()
{
    launch(loadSavedImages());
}

void SavedImagesController::reloadAndCheck(QWidget* context)
{
    QPointer<QWidget> page(context);
    // Remembered apart from the pointer, because a null `page` later could mean either that no
    // page was given or that it has been destroyed. Only the second case skips the check.
    const bool hadContext = context != nullptr;
    // The page is no owner of this flow: it is checked after the load.
    auto run = [](SavedImagesController* self, QPointer<QWidget> page, bool hadContext) -> QCoro::Task<> {
        co_await self->whileOpen(self->loadSavedImages());
        if (!hadContext || page)
            self->checkStorageWarning(page);
    };
    // The lambda captures nothing and takes its state as parameters, which are copied into the
    // coroutine frame. Captures would live in the lambda object, which is gone when this function
    // returns while the coroutine may still be suspended.
    launch(run(this, page, hadContext));
}

QCoro::Task<> SavedImagesController::loadSavedImages()
{
    // Raising the number makes loads already running stale: when load 2 starts during load 1, load
    // 1 returns at its next check and leaves the finishing to load 2.
    const quint64 generation = ++loadGeneration;
    // With items already on show, a refresh runs without the loading state.
    if (items.isEmpty())
        isLoading.set(true);
    // Overlapping loads share one completer, so whoever began waiting during the first is answered
    // when the last one ends. A new one is made only after the previous has been completed.
    if (!m_settledPending) {
        m_settled = Completer<bool>();
        m_settledPending = true;
    }
    auto running = runLoad(generation);
    co_await running;
}

QCoro::Task<> SavedImagesController::runLoad(quint64 generation)
{
    // Asked again after each wait, since a newer load may have started in between and this one
    // must then not touch the list.
    auto current = [&] { return generation == loadGeneration; };
    try {
        QString documents;
        if (documentsOverride()) {
            documents = *documentsOverride();
        } else {
            try {
                documents = co_await whileOpen(ZHelperFunctions::getAppDocumentsDirectory());
            } catch (...) {
                logUnexpected(QStringLiteral("finding the documents folder"), std::current_exception());
                // no documents folder: the folder source is skipped
            }
        }
        if (!current())
            co_return;
        const QString thumbnails =
            documents.isEmpty()
                ? QString()
                : QDir(documents).filePath(QString::fromLatin1(ZHelperFunctions::kPromptThumbnailsFolderName));
        const QStringList keys = SavedImagesMeter::listKeys();
        // The lists must be loaded before getRxSavedImages reads them below; a key that still has
        // no list is passed over.
        co_await whileOpen(SavedAddonImagesStore::loadSavedImages(keys));
        if (!current())
            co_return;
        QList<ListedEntry> entries;
        for (const QString& key : keys) {
            const std::shared_ptr<SavedImageList> list = SavedAddonImagesStore::getRxSavedImages(key);
            if (!list)
                continue;
            for (const ImageModelPtr& image : list->values()) {
                if (!image)
                    continue;
                // The working copy's path comes first and the original file's path stands in when
                // it is blank. _deleteSelectedItems relies on the same rule to tell the user's own
                // files apart.
                QString path = image->fullPath.trimmed();
                if (path.isEmpty())
                    path = trimmedOr(image->originalFullPath);
                QString name = trimmedOr(image->originalFileName);
                if (name.isEmpty())
                    name = trimmedOr(image->fileName);
                // Plain strings are handed to the pool, so the worker does not touch the image
                // models. An entry with neither path is added too, and gather drops it.
                entries.append({path, name});
            }
        }
        auto gathering = inBackground([thumbnails, entries] { return gather(thumbnails, entries); });
        auto gatheredWhileOpen = whileOpen(std::move(gathering)); // no awaiter temporary in the co_await
        const Gathered gathered = co_await gatheredWhileOpen;
        if (!current())
            co_return;
        if (!gathered.error.isEmpty())
            debugLine(gathered.error);

        // An unchanged list (same paths, same sizes) stays as it is.
        bool changed = gathered.items.size() != items.values().size();
        // With equal counts and each path gathered once, finding every new path with its old size
        // proves the lists match. A new name or date alone does not count as a change.
        if (!changed) {
            QHash<QString, qint64> sizes;
            for (const SavedImageItem& item : items.values())
                sizes.insert(item.path, item.sizeBytes);
            for (const SavedImageItem& item : gathered.items) {
                const auto it = sizes.constFind(item.path);
                if (it == sizes.constEnd() || *it != item.sizeBytes) {
                    changed = true;
                    break;
                }
            }
        }
        if (changed)
            items.assign(sortedBy(gathered.items, sortBy.value()));
        // Done even when the list stayed the same, and after the assignment, so the selection is
        // compared with the items now shown.
        pruneSelection();
        // After the next frame.
        QTimer::singleShot(0, this, [this] { checkStorageWarning(); });
    } catch (...) {
        // A failed load keeps the previous items and goes on to the block below, so waiting
        // callers are still released.
        debugLine(QStringLiteral("[SavedImages] load failed: ") + failureText(std::current_exception()));
    }
    // Only the newest load ends the loading state and completes the wait. The pending flag is
    // cleared first, so a load started by whoever is woken here gets its own completer.
    if (current()) {
        isLoading.set(false);
        m_settledPending = false;
        m_settled.complete(true);
    }
}

void SavedImagesController::pruneSelection()
{
    QSet<QString> present;
    for (const SavedImageItem& item : items.values())
        present.insert(item.id);
    QStringList kept;
    for (const QString& id : selectedIds.value())
        if (present.contains(id))
            kept.append(id);
    // The selection is written only when an id was dropped; the remaining ids keep the order in
    // which they were chosen.
    if (kept.size() != selectedIds.value().size())
        selectedIds.set(kept);
}

QCoro::Task<qint64> SavedImagesController::settledTotalUsedBytes()
{
    // Awaited by the storage meter, outside this controller: a controller
    // that went answers 0 instead of ending its caller, so it checks.
    QPointer<SavedImagesController> self(this);
    auto settled = m_settled.future();
    co_await settled;
    co_return self ? self->totalUsedBytes() : 0;
}

void SavedImagesController::applySort()
{
    const QList<SavedImageItem> sorted = sortedBy(items.values(), sortBy.value());
    // Writing only a changed order spares the list a needless update when it is already sorted.
    if (sorted != items.values())
        items.assign(sorted);
}

void SavedImagesController::setSort(const QString& key)
{
    sortBy.set(key);
    applySort();
}

void SavedImagesController::toggleSelect(const QString& id)
{
    QStringList ids = selectedIds.value();
    // removeOne reports whether the id was there, so one call both tests and deselects; an id not
    // found is added at the end.
    if (!ids.removeOne(id))
        ids.append(id);
    selectedIds.set(ids);
}

void SavedImagesController::toggleSelectAll()
{
    // Equal counts are taken as everything selected, which works because pruneSelection drops ids
    // whose items are gone. With an empty list, 0 equals 0 and the selection is just cleared.
    if (selectedIds.value().size() == items.values().size()) {
        selectedIds.set({});
        return;
    }
    QStringList ids;
    for (const SavedImageItem& item : items.values())
        ids.append(item.id);
    selectedIds.set(ids);
}

void SavedImagesController::deselectAll()
{
    selectedIds.set({});
}

void SavedImagesController::confirmDeleteSelected(QWidget* context)
{
    if (selectedIds.value().isEmpty())
        return;
    // The popup keeps this callback and may outlive the controller.
    QPointer<SavedImagesController> self(this);
    QPointer<QWidget> page(context);
    ZFullScreenLoader::confirmDeleteSavedImagesPopup(int(selectedIds.value().size()), [self, page] {
        // The selection is read again when the deletion starts, so ids changed while the popup was
        // open count as they stand then; the number in the popup is from when it opened.
        if (self)
            self->launch(self->_deleteSelectedItems(page));
    });
}

QCoro::Task<> SavedImagesController::_deleteSelectedItems(QPointer<QWidget> context)
{
    // Read before the first wait, while a null pointer still means that no page was given.
    const bool hadContext = !context.isNull();
    const QStringList ids = selectedIds.value();
    AppFolders folders;
    try {
        folders = co_await whileOpen(AppFolders::resolve());
    } catch (...) {
        logUnexpected(QStringLiteral("resolving the folders to clean"), std::current_exception());
        // no folder known: no file is deleted
    }
    // The application's own copies; an item known by the user's own file
    // (no working copy) keeps its file.
    QStringList paths;
    // Collected before any entry leaves the store, since the lists are the only place that tells a
    // working copy from the user's own file. An image with a blank fullPath and the original
    // "/home/u/a.png" leaves the list, but that file stays on disk.
    QSet<QString> userFiles;
    const QStringList keys = SavedImagesMeter::listKeys();
    for (const QString& key : keys) {
        if (const std::shared_ptr<SavedImageList> list = SavedAddonImagesStore::getRxSavedImages(key))
            for (const ImageModelPtr& image : list->values())
                if (image && image->fullPath.trimmed().isEmpty() && !trimmedOr(image->originalFullPath).isEmpty())
                    userFiles.insert(trimmedOr(image->originalFullPath));
    }
    QList<SavedImageItem> selected;
    for (const QString& id : ids) {
        const auto& all = items.values();
        const auto it = std::find_if(all.begin(), all.end(), [&](const SavedImageItem& item) { return item.id == id; });
        if (it == all.end() || it->path.isEmpty())
            continue;
        selected.append(*it);
        if (!userFiles.contains(it->path))
            paths.append(it->path);
    }
    auto deleting = inBackground([paths, folders] {
        for (const QString& path : paths)
            deleteOwnCopy(path, folders);
        return true;
    });
    // The deletion ends even when the controller closes meanwhile.
    auto deleted = whileOpen(std::move(deleting)); // no awaiter temporary in the co_await
    co_await deleted;
    for (const SavedImageItem& item : std::as_const(selected)) {
        // An item's path may have come from either field of the image, so the probe carries it in
        // both.
        auto probe = ImageModel::create(item.path);
        probe->fullPath = item.path;
        probe->originalFullPath = item.path;
        // Every list is asked, because gather merged entries with the same path into one item; an
        // entry left in another list would bring the image back at the next load if its file still
        // exists.
        for (const QString& key : keys)
            SavedAddonImagesStore::removeImage(key, probe);
    }
    const QSet<QString> gone(ids.begin(), ids.end());
    items.removeIf([&](const SavedImageItem& item) { return gone.contains(item.id); });
    selectedIds.set({});
    // The preferences holder is registered lazily, so it may be absent; then no new measurement is
    // started.
    if (auto* preferences = m_container.findOrNull<PreviewSettingController>())
        preferences->startMeasuringCache();
    if (hadContext && context.isNull())
        co_return; // the page went meanwhile
    ZLoaders::successSnackBar(t().success().title(),
                              t().previewSetting().deletedImagesSuccess({QString::number(ids.size())}));
}

qint64 SavedImagesController::totalUsedBytes() const
{
    qint64 total = 0;
    for (const SavedImageItem& item : items.values())
        total += item.sizeBytes;
    return total;
}

double SavedImagesController::usedPercentage() const
{
    // Capped at 1.0, so the ratio cannot show how far the limit is passed; checkStorageWarning
    // therefore tests the byte count for that first.
    return std::clamp(double(totalUsedBytes()) / double(SavedImagesAllowance::kLimitBytes), 0.0, 1.0);
}

QString SavedImagesController::formattedUsedStorage() const
{
    return SavedImagesAllowance::formatUsedStorage(totalUsedBytes());
}

void SavedImagesController::checkStorageWarning(QWidget* context)
{
    (void)context;
    if (currentRoute() == ZRoutes::savedImages)
        return;
    const qint64 used = totalUsedBytes();
    const QString limit = QString::fromLatin1(SavedImagesAllowance::kLimitText);
    // The dialog has no shown flag, so it is asked for at each check while the limit is exceeded,
    // and `storageWarningShown` stays as it was.
    if (SavedImagesAllowance::isExceeded(used)) {
        auto dialog = ZFullScreenLoader::showStorageExceededDialog(
            limit,
            [&container = m_container] {
                // Tested again on the click, as the user may have reached the page while the
                // dialog was open. The callback captures the container rather than this
                // controller, so it does not depend on the controller still being there.
                if (currentRoute() == ZRoutes::savedImages)
                    return;
                SidebarController::instance(container).changeActiveItem();
                if (Navigator* navigator = Navigator::current())
                    navigator->toNamed(ZRoutes::savedImages);
            },
            formattedUsedStorage());
        launch(std::move(dialog));
        return;
    }
    const double ratio = usedPercentage();
    if (ratio < kWarningRatio) {
        // Falling below the threshold re-arms the warning, so it can show once more when the usage
        // climbs again.
        storageWarningShown = false;
        return;
    }
    if (storageWarningShown)
        return;
    // Returning before the flag is set is what leaves the warning due for that later check.
    if (!ZLoaders::notifications().isEmpty())
        return; // a later check shows it
    storageWarningShown = true;
    ZLoaders::warningSnackBar(t().previewSetting().cacheWarningTitle(),
                              t().previewSetting().cacheWarningMessage(
                                  {formattedUsedStorage(), limit, QString::number(qRound64(ratio * 100))}));
}

QCoro::Task<> SavedImagesController::openAllSavedImagesFolders()
{
    AppFolders folders;
    try {
        folders = co_await whileOpen(AppFolders::resolve());
    } catch (...) {
        logUnexpected(QStringLiteral("resolving the saved-images folders"), std::current_exception());
    }
    QStringList candidates;
    if (!folders.documents.isEmpty())
        candidates.append(
            QDir(folders.documents).filePath(QString::fromLatin1(ZHelperFunctions::kPromptThumbnailsFolderName)));
    QStringList itemPaths;
    for (const SavedImageItem& item : items.values())
        itemPaths.append(item.path);
    auto listing = inBackground([candidates, itemPaths, folders] {
        QStringList result = candidates;
        // The list holds at most the thumbnail folder at this point; it is created so that there
        // is something to open before the first thumbnail exists.
        if (!result.isEmpty())
            QDir().mkpath(result.first());
        for (const QString& path : itemPaths) {
            const QFileInfo file(path);
            const QString parent = file.absolutePath();
            // The canonical path is empty for a folder that does not exist; the isDir test below
            // drops such a folder. Equality is tested beside isInside so that images lying
            // directly in the documents or support folder count too.
            const QString canonical = QFileInfo(parent).canonicalFilePath();
            const bool ours = canonical == folders.documents || canonical == folders.support ||
                              CacheFilePolicy::isInside(canonical, folders.documents) ||
                              CacheFilePolicy::isInside(canonical, folders.support);
            // Ten images in one folder add it once, and folders elsewhere, such as those of the
            // user's own files, are not opened.
            if (ours && QFileInfo(parent).isDir() && !result.contains(parent))
                result.append(parent);
        }
        return result;
    });
    auto listed = whileOpen(std::move(listing)); // no awaiter temporary in the co_await
    const QStringList paths = co_await listed;
    if (paths.isEmpty())
        co_return;
    int opened = 0;
    for (const QString& path : paths) {
        debugLine(QStringLiteral("[DEV_SAVED_IMAGES] Đang mở thư mục: ") + path);
        auto opening = PreviewSettingController::openFolderInOS(path);
        // Folders are opened one after another, and a failure is logged without stopping the rest:
        // with three folders and one failure, the message reports 2.
        const bool ok = co_await opening;
        if (ok)
            ++opened;
        else
            debugLine(QStringLiteral("❌ [DEV_SAVED_IMAGES] Không thể mở thư mục: ") + path);
    }
    ZLoaders::successSnackBar(QStringLiteral("Dev Mode"),
                              t().previewSetting().devSavedImagesFoldersOpened({.count = opened}));
}

} // namespace zarvi
