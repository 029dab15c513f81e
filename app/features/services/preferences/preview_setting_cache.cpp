// The preferences holder's cache accounting: measuring, the near-full
// warning, the full clean-up, the retention passes, opening the folders and
// the cache report. Every walk and deletion runs on the thread pool; the
// file policy of utils/storage/app_folders.h says what may go.
#include "core/clock.h"
#include "core/navigator.h"
#include "features/services/preferences/controller_support.h"
#include "features/services/preferences/preview_setting_controller.h"
#include "localization/locale_settings.h"
#include "platform/folder_opener.h"
#include "platform/plugins.h"
#include "utils/cache/zarvi_cache_manager.h"
#include "utils/constants/z_routes.h"
#include "utils/helpers/background_task.h"
#include "utils/helpers/z_helper_functions.h"
#include "utils/network/network_hooks.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/storage/app_folders.h"
#include "utils/storage/key_value_store.h"

#include <QDir>
#include <QPixmapCache>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

namespace zarvi {
namespace {

using personalization::currentRoute;
using personalization::debugLine;
using personalization::failureText;

// Sizes are counted in powers of 1024, both when they are printed and when the limit text is
// parsed, so a limit and a measured total compare on the same scale.
constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;
constexpr qint64 kGiB = 1024 * kMiB;

// For passes that must leave files of the policy's excluded extensions alone; the other options
// keep their defaults.
CacheWalkOptions withExclusions()
{
    CacheWalkOptions options;
    options.excludedExtensions = CacheFilePolicy::excludedExtensions();
    return options;
}

// Used for measuring the support folder as well as for deleting in it, so what counts there is
// chosen by the same rules as what may go.
CacheWalkOptions supportOptions()
{
    CacheWalkOptions options = withExclusions();
    options.excludedFolderNames = CacheFilePolicy::supportExcludedFolderNames();
    return options;
}

// The per-file lines of a pass, written on the UI thread.
void logDeleted(const CacheDeletion& pass, const QString& verb)
{
    // All three texts are filled in by one arg() call: chained calls would replace a "%1" that
    // happens to stand in a file name.
    for (const auto& [name, size] : pass.deleted)
        debugLine(QStringLiteral("🗑️  %1: %2 [%3]").arg(verb, name, PreviewSettingController::formatBytes(size)));
}

QString totalsText(const CacheDeletion& pass)
{
    return QStringLiteral("%1 file – %2").arg(pass.files).arg(PreviewSettingController::formatBytes(pass.bytes));
}

// The report's lines (all on the UI thread once the walk has ended).
const QString kCacheTag = QStringLiteral("[CACHE_LOG] ");

// The tag stands on every line so that the report can be filtered out of the rest of the log.
QString reportLine(const QString& text)
{
    return kCacheTag + text;
}

// One block of the report. The first four fields are set in this order by the list in
// _logCacheInfo, so a new field must not go between them; exists and files are filled later, on
// the thread pool.
struct ReportSection {
    QString folder{};
    QString title{};
    QString description{};
    QStringList endings{};
    bool exists = false;
    QList<CacheReportFile> files{};
};

// Counts full spans of 24 hours, not calendar days: 36 hours are 129600 s, which gives 1. A time
// in the future, as after a clock change, counts as 0 rather than as a negative age.
qint64 wholeDaysSince(const QDateTime& then, const QDateTime& now)
{
    return std::max<qint64>(0, then.secsTo(now) / 86400);
}

// The words follow the elapsed days of wholeDaysSince: a file written at 23:00 and listed at 08:00
// the next morning is 32400 s old, so 0 days, and still reads as today's.
QString ageText(qint64 days)
{
    if (days == 0)
        return QStringLiteral("hôm nay");
    if (days == 1)
        return QStringLiteral("hôm qua");
    return QStringLiteral("%1 ngày trước").arg(days);
}

// Writes one section from data already gathered; it does not touch the disk. A missing folder ends
// after its warning line, while an existing but empty one still gets its total of 0 files.
void writeSection(const ReportSection& section, const QDateTime& now)
{
    debugLine(kCacheTag);
    debugLine(reportLine(QStringLiteral("┌─ ") + section.title));
    if (!section.description.isEmpty())
        debugLine(reportLine(QStringLiteral("│  ℹ️  ") + section.description));
    debugLine(reportLine(QStringLiteral("│  📂 Đường dẫn: ") + section.folder));
    if (!section.exists) {
        debugLine(reportLine(QStringLiteral("│  ⚠️  Thư mục không tồn tại")));
    } else {
        qint64 total = 0;
        if (section.files.isEmpty()) {
            debugLine(reportLine(QStringLiteral("│  ∅  Chưa có file cache nào")));
        } else {
            debugLine(reportLine(QStringLiteral("│  📄 Danh sách file:")));
            for (const CacheReportFile& file : section.files) {
                // The file's own name is enough, since the folder was printed above; a path
                // without a slash is printed whole.
                const int slash = file.path.lastIndexOf(QLatin1Char('/'));
                const QString name = slash < 0 ? file.path : file.path.mid(slash + 1);
                // The padding lines the columns up but cuts nothing: a name longer than 30
                // characters pushes the rest of its line to the right.
                debugLine(reportLine(QStringLiteral("│    • %1 %2  │  %3 (%4)")
                                         .arg(name.leftJustified(30, QLatin1Char(' ')),
                                              PreviewSettingController::formatBytes(file.size).rightJustified(10),
                                              PreviewSettingController::_formatDate(file.modified.toLocalTime()),
                                              ageText(wholeDaysSince(file.modified, now)))));
                total += file.size;
            }
        }
        debugLine(reportLine(QStringLiteral("│")));
        debugLine(reportLine(QStringLiteral("│  📊 Tổng cộng : %1 file – %2")
                                 .arg(section.files.size())
                                 .arg(PreviewSettingController::formatBytes(total))));
        // The guard is needed because minmax_element returns the end iterator for an empty list,
        // and that must not be dereferenced. With one file, oldest and newest are the same entry.
        if (!section.files.isEmpty()) {
            const auto [oldest, newest] = std::minmax_element(
                section.files.begin(), section.files.end(),
                [](const CacheReportFile& a, const CacheReportFile& b) { return a.modified < b.modified; });
            debugLine(reportLine(QStringLiteral("│  🕰️  File cũ nhất: %1 (%2 ngày trước)")
                                     .arg(PreviewSettingController::_formatDate(oldest->modified.toLocalTime()))
                                     .arg(wholeDaysSince(oldest->modified, now))));
            debugLine(reportLine(QStringLiteral("│  🆕 File mới nhất: %1 (%2 ngày trước)")
                                     .arg(PreviewSettingController::_formatDate(newest->modified.toLocalTime()))
                                     .arg(wholeDaysSince(newest->modified, now))));
        }
    }
    debugLine(reportLine(QStringLiteral("└") + QString(46, QChar(0x2500))));
}

} // namespace

void fLog(const QString& message)
{
    debugLine(message);
}

// ---- sizes

QString PreviewSettingController::formatBytes(qint64 bytes)
{
    // The unit is chosen before rounding: 1536 gives "1.5 KB", while 1048575 is one byte short of
    // a megabyte and prints as "1024.0 KB".
    if (bytes < kKiB)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < kMiB)
        return QString::number(double(bytes) / kKiB, 'f', 1) + QStringLiteral(" KB");
    if (bytes < kGiB)
        return QString::number(double(bytes) / kMiB, 'f', 2) + QStringLiteral(" MB");
    return QString::number(double(bytes) / kGiB, 'f', 2) + QStringLiteral(" GB");
}

std::optional<qint64> PreviewSettingController::_parseSizeToBytes(const QString& text)
{
    // Returns nothing for text without a number and unit, or for a number too large, so each
    // caller decides on its own fallback. "2 GB" gives 2 * 1073741824 = 2147483648.
    if (text.isEmpty())
        return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("(\\d+)\\s*(GB|MB|KB|B)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The digits can be more than a qint64 holds, and the pattern does not limit them; the
    // conversion reports that.
    bool ok = false;
    const qint64 number = match.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // The pattern accepts any letter case, so the unit is brought to upper case before it is
    // compared. What is left after the three comparisons is plain bytes, with factor 1.
    const QString unit = match.captured(2).toUpper();
    const qint64 factor = unit == QLatin1String("GB")   ? kGiB
                          : unit == QLatin1String("MB") ? kMiB
                          : unit == QLatin1String("KB") ? kKiB
                                                        : 1;
    // Dividing the maximum tests for overflow without causing it: for GB the largest number let
    // through is 8589934591.
    if (number > std::numeric_limits<qint64>::max() / factor)
        return std::nullopt;
    return number * factor;
}

qint64 PreviewSettingController::cacheMaxBytes() const
{
    // Reads the field and not its saved copy, so a choice not yet saved already counts. Text that
    // cannot be parsed gives the default limit; "0 GB" does parse, and checkCacheWarning takes 0
    // as no limit at all.
    return _parseSizeToBytes(autoClearCacheText.value()).value_or(kDefaultCacheMaxBytes);
}

QString PreviewSettingController::formattedTotalCacheStorage() const
{
    // Text in the field is shown as it stands, trimmed but not parsed; the default limit is
    // formatted when the field is blank.
    const QString text = autoClearCacheText.value().trimmed();
    if (!text.isEmpty())
        return text;
    const double gib = double(kDefaultCacheMaxBytes) / kGiB;
    // A whole number of gigabytes loses its decimals: 2.0 becomes "2 GB", whereas 1.5 goes on to
    // the line below and becomes "1.5 GB".
    if (gib == double(qint64(gib)))
        return QString::number(qint64(gib)) + QStringLiteral(" GB");
    return QString::number(gib, 'f', 1) + QStringLiteral(" GB");
}

// ---- measuring and the warning

QCoro::Task<> PreviewSettingController::fillCacheSpace()
{
    // A caller that awaits this finds the total, its text and the warning up to date, unless a
    // newer measurement has taken over.
    auto measuring = _fillCacheSpace();
    co_await measuring;
}

QCoro::Task<> PreviewSettingController::_fillCacheSpace()
{
    // Each run takes a number and compares it at the end. If run 1 is still walking when run 2
    // starts, run 1 finds 2 in the member and leaves the result to run 2.
    const quint64 generation = ++m_measureGeneration;
    // Stays 0 when the folders cannot be found or the walk fails as a whole, and that 0 is what
    // gets published below.
    qint64 total = 0;
    try {
        const AppFolders folders = co_await whileOpen(AppFolders::resolve());
        // The folders are copied into the lambda, which runs on a pool thread and must not reach
        // into this object or the coroutine's locals.
        auto measuring = inBackground([folders] {
            // Each part on its own: one that fails counts 0.
            qint64 sum = 0;
            CacheWalkOptions databaseFiles;
            // Just the database files lying directly in the stores folder are counted; its
            // subfolders and files of other kinds are not.
            databaseFiles.recursive = false;
            databaseFiles.includeExtensions = ZHelperFunctions::databaseFileExtensions();
            sum += measureCacheFolder(folders.storesFolder, databaseFiles);
            // Measured without exclusions, while the clean-up spares the excluded extensions in
            // the cache and temporary folders. The total can therefore stay above zero right after
            // a full clean-up.
            sum += measureCacheFolder(folders.cache, {});
            // The editor's work folder lies inside and counts once, here.
            sum += measureCacheFolder(folders.temporary, {});
            sum += measureCacheFolder(folders.support, supportOptions());
            return sum;
        });
        auto measured = whileOpen(std::move(measuring)); // no awaiter temporary in the co_await
        total = co_await measured;
    } catch (...) {
        debugLine(QStringLiteral("❌ Lỗi khi đo cache: ") + failureText(std::current_exception()));
    }
    // An older measurement that ends after a newer one started sets nothing.
    if (generation != m_measureGeneration)
        co_return;
    // Must come before checkCacheWarning, which reads the used size from this value.
    cacheUsedBytes.set(total);
    const QString text = formatBytes(total);
    setMeasuredCacheSize(text);
    debugLine(QStringLiteral("✅ Tổng dung lượng cache đã nạp (quét toàn bộ thư mục con): ") + text);
    checkCacheWarning();
}

// Has three outcomes by the used share of the limit: from 100 % the storage dialog, from 80 % a
// single warning, and below that the warning is armed again. With 1.7 GB used of 2 GB the ratio is
// 0.85, so the warning appears and names 85 %.
void PreviewSettingController::checkCacheWarning()
{
    // On the saved images page nothing is shown and the flag is left alone, so the next check on
    // another page decides.
    if (currentRoute() == ZRoutes::savedImages)
        return;
    // A limit of 0 switches the check off, and it would otherwise be the divisor below.
    const qint64 limit = cacheMaxBytes();
    if (limit <= 0)
        return;
    const qint64 used = cacheUsedBytes.value();
    const double ratio = double(used) / double(limit);
    // This branch neither reads nor sets the flag, so each check at or above the limit asks again,
    // including the one that follows a clean-up.
    if (ratio >= 1.0) {
        // The dialog can outlive the controller, so its button holds a guarded pointer and does
        // nothing once the controller is gone.
        QPointer<PreviewSettingController> self(this);
        auto dialog = ZFullScreenLoader::showStorageExceededDialog(
            formatBytes(limit),
            [self] {
                if (self)
                    self->launch(self->clearAllCache());
            },
            formatBytes(used));
        // Started without waiting: a measurement that leads here ends while the dialog is still
        // open.
        launch(std::move(dialog));
        return;
    }
    // Arms the warning again, so use that falls to 70 % and later climbs back to 85 % is announced
    // a second time; going from 85 to 90 % is not.
    if (ratio < 0.8) {
        cacheWarningShown = false;
        return;
    }
    if (cacheWarningShown)
        return;
    // Another notification on screen: stay armed, a later check shows it.
    if (!ZLoaders::notifications().isEmpty())
        return;
    cacheWarningShown = true;
    ZLoaders::warningSnackBar(t().previewSetting().cacheWarningTitle(),
                              t().previewSetting().cacheWarningMessage(
                                  {formatBytes(used), formatBytes(limit), QString::number(qRound64(ratio * 100))}));
}

// ---- clean-up

QCoro::Task<> PreviewSettingController::clearAllCache()
{
    // The clean-up runs to its end even when the controller closes
    // meanwhile (the loader must stop), so it does not await through the
    // scope; only what follows it needs the controller, and checks it.
    QPointer<PreviewSettingController> self(this);
    debugLine(QString());
    debugLine(QStringLiteral("🧹 ════ BẮT ĐẦU XÓA CACHE TẠM ════"));
    // From here to stopLoading there must be no early return and no exception that escapes, or the
    // loader would stay on screen. That is why the folder lookup and each pass catch their own
    // failures.
    ZFullScreenLoader::popUpCircular();
    CacheDeletion total;

    // Qt's pixmaps in memory go as well, so images are not drawn from there after their files have
    // been deleted. This has to stay on the UI thread.
    QPixmapCache::clear();
    ZarviCacheManager::instance().emptyCache();

    // Keeps its default value when the lookup fails; the loop skips passes without a folder, and
    // the loader is stopped either way.
    AppFolders folders;
    try {
        auto resolving = AppFolders::resolve();
        folders = co_await resolving;
    } catch (...) {
        debugLine(QStringLiteral("❌ Lỗi khi tìm thư mục cache: ") + failureText(std::current_exception()));
    }

    // What one folder's pass needs: where to delete, what to spare and its log lines. An empty
    // scanLine leaves that line out.
    struct Pass {
        QString folder;
        CacheWalkOptions options;
        QString scanLine;
        QString doneLine;
        QString failLine;
    };
    // Only the application's own folders: nothing directly in the system
    // temporary folder, and the support folder's user data stays.
    const QList<Pass> passes = {
        {folders.cache, withExclusions(), QStringLiteral("📂 Scan App Cache: "),
         QStringLiteral("✅ App cache (ảnh mạng): xóa "), QStringLiteral("❌ Lỗi khi xóa app cache: ")},
        {folders.temporary, withExclusions(), QStringLiteral("📂 Scan Temp: "), QStringLiteral("✅ Temp cache: xóa "),
         QStringLiteral("❌ Lỗi khi xóa temp cache: ")},
        {folders.support, supportOptions(), QString(), QStringLiteral("✅ App Support cache: xóa "),
         QStringLiteral("❌ Lỗi khi xóa App Support cache: ")},
        // Its own pass: its files of excluded extensions go too.
        {folders.workFolder,
         {},
         QString(),
         QStringLiteral("✅ Photoshop workdir cache: xóa "),
         QStringLiteral("❌ Lỗi khi xóa photoshop workdir cache: ")},
    };
    // The passes run one after the other, the work folder last. It lies inside the temporary
    // folder, so that pass has already taken what it may; a file gone by then is not there to be
    // counted twice.
    for (const Pass& pass : passes) {
        if (pass.folder.isEmpty())
            continue;
        // The try block sits inside the loop so that a folder that fails does not keep the
        // remaining ones from being cleaned.
        try {
            if (!pass.scanLine.isEmpty())
                debugLine(pass.scanLine + pass.folder);
            // Folder and options are copied, so the work on the pool does not depend on this
            // coroutine's locals.
            auto deleting = inBackground(
                [folder = pass.folder, options = pass.options] { return deleteCacheFiles(folder, options); });
            const CacheDeletion done = co_await deleting;
            logDeleted(done, QStringLiteral("Đã xóa"));
            debugLine(pass.doneLine + totalsText(done));
            total += done;
        } catch (...) {
            debugLine(pass.failLine + failureText(std::current_exception()));
        }
    }
    debugLine(QStringLiteral("🗑️ Tổng: xóa %1 file – giải phóng %2")
                  .arg(total.files)
                  .arg(formatBytes(total.bytes)));
    debugLine(QStringLiteral("🧹 ════ XÓA CACHE HOÀN TẤT ════"));
    debugLine(QString());
    ZFullScreenLoader::stopLoading();
    // The last point reached without a controller; everything below uses its members or reports to
    // the user.
    if (!self)
        co_return;
    // Measures again, so that the shown size and the warning state follow from what is left on
    // disk.
    co_await self->whileOpen(_fillCacheSpace());
    if (hooks().reloadSavedImages)
        hooks().reloadSavedImages();
    // The freed size is the sum of what the passes deleted, not the difference of two
    // measurements, so files written meanwhile do not distort it.
    ZLoaders::successSnackBar(
        t().previewSetting().clearCacheSuccess(),
        t().previewSetting().freedSpace({formatBytes(total.bytes), QString::number(total.files)}));
}

// Goes through the same four folders with the same exclusions as clearAllCache, but hands the
// cutoff to each deletion and shows neither loader nor message. A folder added to one list most
// likely belongs in the other too.
QCoro::Task<> PreviewSettingController::_deleteCacheOlderThan(QDateTime cutoff)
{
    // As clearAllCache: the deletions end even when the controller went.
    QPointer<PreviewSettingController> self(this);
    AppFolders folders;
    try {
        auto resolving = AppFolders::resolve();
        folders = co_await resolving;
    } catch (...) {
        debugLine(QStringLiteral("❌ Lỗi khi tìm thư mục cache: ") + failureText(std::current_exception()));
    }
    const QList<QPair<QString, CacheWalkOptions>> passes = {
        {folders.cache, withExclusions()},
        {folders.temporary, withExclusions()},
        {folders.support, supportOptions()},
        {folders.workFolder, {}},
    };
    CacheDeletion total;
    // As in the full clean-up, an unresolved folder is skipped and a failing one is logged without
    // stopping the rest.
    for (const auto& [folder, options] : passes) {
        if (folder.isEmpty())
            continue;
        try {
            auto deleting =
                inBackground([folder, options, cutoff] { return deleteCacheFiles(folder, options, cutoff); });
            const CacheDeletion done = co_await deleting;
            logDeleted(done, QStringLiteral("Đang xóa"));
            total += done;
        } catch (...) {
            debugLine(QStringLiteral("❌ Lỗi khi xóa cache cũ trong %1: %2")
                          .arg(folder, failureText(std::current_exception())));
        }
    }
    debugLine(QStringLiteral("🗑️ Đã xóa ") + totalsText(total));
    if (!self)
        co_return;
    // The new measurement also runs the warning check, so a pass that frees enough space arms the
    // warning again.
    auto measuring = _fillCacheSpace();
    co_await measuring;
}

// ---- folders

QCoro::Task<bool> PreviewSettingController::openFolderInOS(QString path)
{
    const auto failed = [&path](const QString& reason) {
        debugLine(QStringLiteral("❌ Lỗi mở thư mục %1: %2").arg(path, reason));
    };
    try {
        // mkpath also succeeds for a folder that already exists, so a folder the application has
        // not used yet is created and opened empty. It touches the disk and therefore runs on the
        // pool.
        auto making = inBackground([path] { return QDir().mkpath(path); });
        const bool made = co_await making;
        if (!made) {
            failed(QStringLiteral("the folder cannot be created"));
            co_return false;
        }
        platform::FolderOpener* opener = platform::plugin<platform::FolderOpener>();
        if (!opener) {
            failed(QStringLiteral("no file manager"));
            co_return false;
        }
        auto opening = opener->openFolder(path);
        const bool opened = co_await opening;
        co_return opened;
    } catch (...) {
        // An opener tells a folder it cannot open by its answer: a throw is
        // unexpected, and still only a folder that did not open.
        failed(failureText(std::current_exception()));
    }
    co_return false;
}

// Opens the folders that exist and creates none, unlike openFolderInOS.
QCoro::Task<> PreviewSettingController::openAllCacheFolders()
{
    try {
        auto resolving = AppFolders::resolve();
        const AppFolders folders = co_await resolving;
        QStringList paths;
        // Keeps the order of the calls and drops empty, missing and repeated paths. Some of the
        // folders can be the same, such as the stores folder standing in for the documents folder,
        // and one window for it is enough.
        auto add = [&paths](const QString& path) {
            if (!path.isEmpty() && QFileInfo(path).isDir() && !paths.contains(path))
                paths.append(path);
        };
        add(folders.cache);
        add(folders.temporary);
        if (!folders.support.isEmpty()) {
            add(QDir(folders.support).filePath(QStringLiteral("merged_images")));
            add(QDir(folders.support).filePath(QStringLiteral("remove_object_working")));
            add(folders.support);
        }
        add(folders.documents.isEmpty() ? folders.storesFolder : folders.documents);
        add(folders.workFolder);
        if (paths.isEmpty())
            co_return;
        platform::FolderOpener* opener = platform::plugin<platform::FolderOpener>();
        if (!opener) {
            debugLine(QStringLiteral("❌ Lỗi khi mở thư mục cache: no file manager"));
            co_return;
        }
        // The folders are opened in turn, and the answer of one does not affect the next; the
        // message afterwards counts the folders asked for.
        for (const QString& path : std::as_const(paths)) {
            auto opening = opener->openFolder(path);
            co_await opening;
        }
        ZLoaders::successSnackBar(QStringLiteral("Dev Mode"),
                                  QStringLiteral("Đã mở %1 thư mục cache trong File Manager").arg(paths.size()));
    } catch (...) {
        // The folders not found or an opener that throws: unexpected, and
        // this developer's tool only logs it.
        debugLine(QStringLiteral("❌ Lỗi khi mở thư mục cache: ") + failureText(std::current_exception()));
    }
}

QCoro::Task<> PreviewSettingController::openCacheFolderByType(QString type)
{
    // "all" is handled before anything is looked up, because openAllCacheFolders finds the folders
    // itself.
    if (type == QLatin1String("all")) {
        auto opening = openAllCacheFolders();
        co_await opening;
        co_return;
    }
    AppFolders folders;
    try {
        auto resolving = AppFolders::resolve();
        folders = co_await resolving;
    } catch (const std::exception& error) {
        debugLine(QStringLiteral("❌ Lỗi khi tìm thư mục cache: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    // Without a resolved support folder the platform's data location stands in, so the folders
    // below it still get an absolute path.
    const QString support =
        folders.support.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : folders.support;
    QString path;
    if (type == QLatin1String("app_cache"))
        path = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    else if (type == QLatin1String("temp"))
        path = folders.temporary;
    else if (type == QLatin1String("merged_images"))
        path = QDir(support).filePath(QStringLiteral("merged_images"));
    else if (type == QLatin1String("addon_working"))
        path = QDir(support).filePath(QStringLiteral("remove_object_working"));
    else if (type == QLatin1String("masks"))
        path = support;
    else if (type == QLatin1String("documents"))
        path = folders.documents.isEmpty() ? folders.storesFolder : folders.documents;
    else if (type == QLatin1String("photoshop"))
        path = folders.temporary.isEmpty() ? QString() : QDir(folders.temporary).filePath(QStringLiteral("photoshop"));
    // An unknown type matches no branch and ends here quietly, as does a type whose base folder is
    // not known.
    if (path.isEmpty())
        co_return;
    // Goes through openFolderInOS, so a folder that does not exist yet is created rather than
    // reported.
    auto opening = openFolderInOS(path);
    co_await opening;
}

// ---- the cache report

QString PreviewSettingController::_formatDate(const QDateTime& local)
{
    // Prints the fields of the time it is given without converting it, so callers pass local time.
    // 7 March 2024 at 9:05 gives "2024-03-07 09:05".
    const QDate date = local.date();
    const QTime time = local.time();
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

void PreviewSettingController::logCacheInfo()
{
    // The report walks every listed folder, which is worth doing only while the debug log is on to
    // receive it.
    if (!showDebugLog().value())
        return;
    launch(_logCacheInfo());
}

QCoro::Task<> PreviewSettingController::_logCacheInfo()
{
    AppFolders folders;
    try {
        auto resolving = AppFolders::resolve();
        folders = co_await resolving;
    } catch (const std::exception& error) {
        debugLine(QStringLiteral("❌ Lỗi khi tìm thư mục cache: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    const QString storeName = QString::fromLatin1(KeyValueStore::kDefaultFileName);
    const QString support = folders.support;
    // Returns an empty path when there is no support folder: QDir takes an empty path as the
    // working directory, and the report would then list a folder there.
    auto inSupport = [&support](const char* name) {
        return support.isEmpty() ? QString() : QDir(support).filePath(QString::fromLatin1(name));
    };
    // The order here is the order of the report, and the removal below depends on it. The stores
    // folder appears twice, once for the database files and once for the settings, told apart by
    // their endings.
    QList<ReportSection> sections = {
        {folders.storesFolder, QStringLiteral("📦 Cơ sở cục bộ (SQLite: %1)").arg(ZHelperFunctions::databaseFileName()),
         QStringLiteral("Lưu dữ liệu albums, ảnh, tiến trình xử lý"), ZHelperFunctions::databaseFileExtensions()},
        {folders.cache, QStringLiteral("🌐 Cache ảnh mạng (Application Cache)"),
         QStringLiteral("Thư mục cache của hệ thống cho ứng dụng; ảnh tải từ internet được lưu trong thư mục tạm (%1)")
             .arg(QString::fromLatin1(ZarviCacheManager::kFolderName))},
        {folders.temporary, QStringLiteral("🖼️ File tạm & Preview Addon (Temp)"),
         QStringLiteral("Lưu ảnh preview addon, file tạm của app")},
        {inSupport("remove_object_masks"), QStringLiteral("🖌️ Addon Mask Cache (Remove Object)"),
         QStringLiteral("Lưu mask vẽ xóa vật thể")},
        {inSupport("inpaint_white_mask_masks"), QStringLiteral("🖌️ Addon Mask Cache (Inpaint Mask)"),
         QStringLiteral("Lưu mask vẽ inpaint")},
        {inSupport("merged_images"), QStringLiteral("👥 Ảnh ghép mặt (Merged Images)"),
         QStringLiteral("Lưu ảnh kết quả ghép mặt (merged_images)")},
        {folders.workFolder.isEmpty() && !folders.temporary.isEmpty()
             ? QDir(folders.temporary).filePath(QStringLiteral("photoshop"))
             : folders.workFolder,
         QStringLiteral("🎨 Photoshop Workdir Cache"), QStringLiteral("Lưu tệp tạm và ảnh mở trong Photoshop")},
        {folders.storesFolder,
         QStringLiteral("💾 Lưu trữ cài đặt (%1)").arg(storeName),
         QStringLiteral("Lưu ngôn ngữ, cấu hình ứng dụng"),
         {QStringLiteral(".json")}},
    };
    // Index 1 is the application cache section, so a section inserted before it must move this
    // index too. Other sections without a folder stay and are reported as not existing.
    if (folders.cache.isEmpty())
        sections.removeAt(1);
    // The pool works on its own copy of the list and returns it, so the two threads share no
    // section while the files are being listed.
    auto listing = inBackground([sections]() mutable {
        for (ReportSection& section : sections) {
            section.exists = !section.folder.isEmpty() && QFileInfo(section.folder).isDir();
            if (section.exists)
                section.files = listCacheFiles(section.folder, section.endings);
        }
        return sections;
    });
    // Nothing after this await uses the controller's state: the rest works on locals, static
    // functions and free functions. Code added below that needs a member has to check first that
    // the controller still exists.
    const QList<ReportSection> listed = co_await listing;
    // One time for the whole report, so that the ages in different sections agree with each other.
    const QDateTime now = Clock::instance().now().toLocalTime();
    const QString separator = reportLine(QStringLiteral("╬") + QString(46, QChar(0x2550)) + QStringLiteral("╬"));
    debugLine(kCacheTag);
    debugLine(separator);
    debugLine(reportLine(QStringLiteral("🗂️  BÁO CÁO CACHE – ") + _formatDate(now)));
    debugLine(separator);
    for (const ReportSection& section : listed)
        writeSection(section, now);
    debugLine(separator);
    debugLine(kCacheTag);
}

} // namespace zarvi
