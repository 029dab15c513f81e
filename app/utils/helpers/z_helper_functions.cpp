#include "utils/helpers/z_helper_functions.h"

#include "core/clock.h"
#include "utils/helpers/background_task.h"
#include "utils/storage/key_value_store.h"
#include "utils/storage/private_files.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cmath>
#include <stdexcept>

namespace zarvi {

namespace {
Q_LOGGING_CATEGORY(lcStorage, "zarvi.storage")
} // namespace

namespace {

const QString kLogTag = QStringLiteral("[ZHelperFunctions] ");

void logMigrationError(const QString& what, const QString& error)
{
    qCDebug(lcStorage).noquote() << kLogTag + QStringLiteral("Error migrating ") + what + QStringLiteral(": ") + error;
}

// Moves one file when it exists at `from` and nothing of that name exists at
// `to`. A rename when both are on one volume; otherwise a copy under a
// temporary name, a rename into place and the removal of the source, so a
// crash never leaves a half-copied file under the real name.
bool moveFileIfAbsent(const QString& from, const QString& to, QString* error)
{
    if (!QFileInfo(from).isFile() || QFileInfo::exists(to))
        return true;
    if (QFile::rename(from, to))
        return true;
    const QString partial = to + QStringLiteral(".migrating");
    QFile::remove(partial);
    QFile source(from);
    if (!source.copy(partial)) {
        *error = source.errorString();
        QFile::remove(partial);
        return false;
    }
    QFile copied(partial);
    if (!copied.rename(to)) {
        *error = copied.errorString();
        QFile::remove(partial);
        return false;
    }
    QFile original(from);
    if (!original.remove()) {
        *error = original.errorString();
        return false;
    }
    return true;
}

// Copies the tree under `from` into the new folder `to` (sub-folders
// included). False, with the reason, at the first failure.
bool copyTree(const QString& from, const QString& to, QString* error)
{
    if (!QDir().mkpath(to)) {
        *error = QStringLiteral("cannot create ") + to;
        return false;
    }
    const QDir source(from);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString target = QDir(to).filePath(source.relativeFilePath(path));
        if (info.isDir() && !info.isSymLink()) {
            if (!QDir().mkpath(target)) {
                *error = QStringLiteral("cannot create ") + target;
                return false;
            }
            continue;
        }
        QFile file(path);
        if (!file.copy(target)) {
            *error = file.errorString() + QStringLiteral(" (") + source.relativeFilePath(path) + QLatin1Char(')');
            return false;
        }
    }
    return true;
}

void migrateFolder(const QString& documentsRoot, const QString& appFolder, const QString& name)
{
    const QString legacy = QDir(documentsRoot).filePath(name);
    const QString target = QDir(appFolder).filePath(name);
    if (!QFileInfo(legacy).isDir() || QFileInfo::exists(target))
        return;
    if (QDir().rename(legacy, target))
        return;
    // Another volume: copy everything first, and delete the legacy folder
    // only once the whole copy is in place.
    QString error;
    if (!copyTree(legacy, target, &error)) {
        QDir(target).removeRecursively(); // ours, and incomplete: a later run tries again
        logMigrationError(name, error);
        return;
    }
    if (!QDir(legacy).removeRecursively())
        logMigrationError(name, QStringLiteral("cannot remove the legacy folder ") + legacy);
}

// The database's files belong together: they move only when none of them is
// in the application folder already, and a failure puts back what moved.
void migrateDatabaseFiles(const QString& documentsRoot, const QString& appFolder)
{
    const QString base = QString::fromLatin1(ZHelperFunctions::kDatabaseBaseName);
    const QStringList extensions = ZHelperFunctions::databaseFileExtensions();
    for (const QString& extension : extensions) {
        if (QFileInfo::exists(QDir(appFolder).filePath(base + extension)))
            return;
    }
    QStringList moved;
    for (const QString& extension : extensions) {
        const QString name = base + extension;
        const QString from = QDir(documentsRoot).filePath(name);
        const QString to = QDir(appFolder).filePath(name);
        if (!QFileInfo(from).isFile())
            continue;
        QString error;
        if (!moveFileIfAbsent(from, to, &error)) {
            logMigrationError(name, error);
            for (const QString& done : moved) {
                QString ignored;
                moveFileIfAbsent(QDir(appFolder).filePath(done), QDir(documentsRoot).filePath(done), &ignored);
            }
            return;
        }
        moved << name;
    }
}

std::optional<double> progressFromNumber(double v)
{
    if (!std::isfinite(v))
        return std::nullopt;
    if (v < 0)
        return 0.0;
    if (v > 0 && v <= 1)
        return v * 100.0;
    return std::clamp(v, 0.0, 100.0);
}

bool isNumberType(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool isNone(const QVariant& value)
{
    return !value.isValid() || value.isNull() || value.metaType().id() == QMetaType::Nullptr;
}

std::optional<QDateTime> estimatedTimeFromNumber(double number)
{
    if (!std::isfinite(number))
        return std::nullopt;
    const double truncated = std::trunc(number);
    if (truncated <= 0)
        return std::nullopt;
    // Beyond any date the callers could use (and beyond what 64 bits of
    // milliseconds hold): none.
    constexpr double kLargest = 8.64e15; // 100 million days in milliseconds
    if (truncated > kLargest)
        return std::nullopt;
    const qint64 n = qint64(truncated);
    QDateTime result;
    if (n <= 100'000'000)
        result = Clock::instance().now().addSecs(n);
    else if (n <= 1'000'000'000'000LL)
        result = QDateTime::fromSecsSinceEpoch(n, Qt::UTC);
    else
        result = QDateTime::fromMSecsSinceEpoch(n, Qt::UTC);
    if (!result.isValid())
        return std::nullopt;
    return result.toLocalTime();
}

// The folder work, on the thread pool. (The awaiters are named locals of the
// coroutines: g++ 12 mishandles lambda temporaries inside co_await.)
// The private folder that stands in for "zarvi_temp" of a root where that
// one was refused, made once per root and run.
QString uniqueTemporaryFolder(const QString& temporaryRoot)
{
    static QMutex mutex;
    static QHash<QString, QString> made;
    QMutexLocker lock(&mutex);
    const QString key = QDir::cleanPath(QFileInfo(temporaryRoot).absoluteFilePath());
    const QString known = made.value(key);
    if (!known.isEmpty() && private_files::claimFolder(known))
        return known;
    const QString folder = private_files::makeUniqueFolder(
        temporaryRoot, QString::fromLatin1(ZHelperFunctions::kAppTemporaryFolderName) + QLatin1Char('-'));
    if (!folder.isEmpty())
        made.insert(key, folder);
    return folder;
}

BackgroundAwaiter<bool> prepareDocumentsFolder(const QString& documentsRoot, const QString& folder)
{
    return inBackground([documentsRoot, folder] {
        // The application's own folder holds the session's store: owner-only.
        private_files::makeFolder(folder);
        private_files::restrictFolder(folder);
        ZHelperFunctions::migrateLegacyWindowsDocuments(documentsRoot, folder);
        return QFileInfo(folder).isDir();
    });
}

} // namespace

QStringList ZHelperFunctions::databaseFileExtensions()
{
    // SQLite in WAL mode: the database, its shared-memory lock and its log.
    return {QStringLiteral(".sqlite"), QStringLiteral(".sqlite-shm"), QStringLiteral(".sqlite-wal")};
}

QCoro::Task<QString> ZHelperFunctions::getAppDocumentsDirectory()
{
    const QString documentsRoot = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documentsRoot.isEmpty())
        throw std::runtime_error("The user's documents folder is unknown");
    co_return co_await getAppDocumentsDirectory(documentsRoot);
}

QCoro::Task<QString> ZHelperFunctions::getAppDocumentsDirectory(QString documentsRoot)
{
    const QString folder = QDir(documentsRoot).filePath(QString::fromLatin1(kAppDocumentsFolderName));
    auto pending = prepareDocumentsFolder(documentsRoot, folder);
    const bool exists = co_await pending;
    // (g++ 12 mishandles a conditional over locals in co_return: name it.)
    QString result = exists ? folder : documentsRoot;
    co_return result;
}

QCoro::Task<QString> ZHelperFunctions::getAppTemporaryDirectory()
{
    co_return co_await getAppTemporaryDirectory(QDir::tempPath());
}

QCoro::Task<QString> ZHelperFunctions::getAppTemporaryDirectory(QString temporaryRoot)
{
    auto pending = inBackground([temporaryRoot] { return appTemporaryDirectoryNow(temporaryRoot); });
    co_return co_await pending;
}

QString ZHelperFunctions::appTemporaryDirectoryNow(const QString& temporaryRoot)
{
    // The system temporary folder is shared by every user of the machine:
    // "zarvi_temp" is taken only when it is this user's own private folder.
    // Another user could have made it first, with links inside that the
    // cache clean-up would otherwise walk into.
    const QString folder = QDir(temporaryRoot).filePath(QString::fromLatin1(kAppTemporaryFolderName));
    if (private_files::claimFolder(folder))
        return folder;
    const QString replacement = uniqueTemporaryFolder(temporaryRoot);
    qCDebug(lcStorage).noquote() << kLogTag + QStringLiteral("Refused temporary folder (not private): ") + folder +
                                        QStringLiteral(", using: ") +
                                        (replacement.isEmpty() ? temporaryRoot : replacement);
    return replacement.isEmpty() ? temporaryRoot : replacement;
}

QCoro::Task<bool> ZHelperFunctions::initAppStorage()
{
    const QString folder = co_await getAppDocumentsDirectory();
    co_return co_await KeyValueStore::instance().openAsync(folder);
}

QCoro::Task<bool> ZHelperFunctions::initAppStorage(KeyValueStore& store, QString documentsRoot)
{
    const QString folder = co_await getAppDocumentsDirectory(documentsRoot);
    co_return co_await store.openAsync(folder);
}

void ZHelperFunctions::migrateLegacyWindowsDocuments(const QString& documentsRoot, const QString& appFolder)
{
    try {
        if (QDir::cleanPath(documentsRoot) == QDir::cleanPath(appFolder))
            return;
        const QString storeFile = QString::fromLatin1(KeyValueStore::kDefaultFileName);
        for (const QString& name : {storeFile, storeFile + QString::fromLatin1(KeyValueStore::kBackupSuffix)}) {
            QString error;
            if (!moveFileIfAbsent(QDir(documentsRoot).filePath(name), QDir(appFolder).filePath(name), &error))
                logMigrationError(name, error);
        }
        migrateDatabaseFiles(documentsRoot, appFolder);
        migrateFolder(documentsRoot, appFolder, QString::fromLatin1(kPromptThumbnailsFolderName));
    } catch (const std::exception& e) {
        qCDebug(lcStorage).noquote() << kLogTag + QStringLiteral("Error during legacy Windows documents migration: ") +
                                            QString::fromUtf8(e.what());
    }
}

std::optional<double> ZHelperFunctions::parseProgress(const QVariant& value)
{
    if (isNone(value))
        return std::nullopt;
    if (isNumberType(value))
        return progressFromNumber(value.toDouble());
    if (value.metaType().id() == QMetaType::QString) {
        QString text = value.toString();
        text.remove(QLatin1Char('%'));
        bool ok = false;
        const double number = text.trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
        return progressFromNumber(number);
    }
    return std::nullopt;
}

std::optional<double> ZHelperFunctions::parseProgress(const QJsonValue& value)
{
    if (value.isDouble())
        return progressFromNumber(value.toDouble());
    if (value.isString())
        return parseProgress(QVariant(value.toString()));
    return std::nullopt;
}

std::optional<QDateTime> ZHelperFunctions::parseEstimatedTime(const QVariant& value)
{
    if (isNone(value))
        return std::nullopt;
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dateTime = value.toDateTime();
        return dateTime.isValid() ? std::optional<QDateTime>(dateTime) : std::nullopt;
    }
    if (isNumberType(value))
        return estimatedTimeFromNumber(value.toDouble());
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok)
            return estimatedTimeFromNumber(number);
        return ZHelperFunctions::parseIsoDateTime(text);
    }
    return std::nullopt;
}

std::optional<QDateTime> ZHelperFunctions::parseEstimatedTime(const QJsonValue& value)
{
    if (value.isDouble())
        return estimatedTimeFromNumber(value.toDouble());
    if (value.isString())
        return parseEstimatedTime(QVariant(value.toString()));
    return std::nullopt;
}

std::optional<QDateTime> ZHelperFunctions::parseIsoDateTime(const QString& text)
{
    for (const QString& candidate : {text, QString(text).replace(QLatin1Char(' '), QLatin1Char('T'))}) {
        QDateTime parsed = QDateTime::fromString(candidate, Qt::ISODateWithMs);
        if (!parsed.isValid())
            parsed = QDateTime::fromString(candidate, Qt::ISODate);
        if (parsed.isValid())
            return parsed.toLocalTime();
    }
    return std::nullopt;
}

bool ZHelperFunctions::isUuidString(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    const qsizetype slash = std::max(trimmed.lastIndexOf(QLatin1Char('/')), trimmed.lastIndexOf(QLatin1Char('\\')));
    QString name = trimmed.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    static const QRegularExpression uuid(
        QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"));
    return uuid.match(name).hasMatch();
}

QString ZHelperFunctions::getFormattedDate(const QDateTime& dateTime, const QString& pattern)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(dateTime, pattern);
}

bool ZHelperFunctions::isDarkMode(const QWidget* /*context*/)
{
    return true;
}

} // namespace zarvi
