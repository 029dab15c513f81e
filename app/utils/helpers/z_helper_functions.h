#pragma once
// Small operations many parts of the application share: its folders, the
// one-time move of files earlier versions left in the documents root, the
// opening of the key-value store, the tolerant readers of progress and
// estimated-end values, the UUID file-name test and date formatting.
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

namespace zarvi {

class KeyValueStore;

class ZHelperFunctions {
public:
    static constexpr const char* kAppDocumentsFolderName = "zarvi";
    static constexpr const char* kAppTemporaryFolderName = "zarvi_temp";
    static constexpr const char* kPromptThumbnailsFolderName = "prompt_thumbnails";
    // The local database's default instance: "default" + the extension of
    // each of its files (database, lock, write-ahead log).
    static constexpr const char* kDatabaseBaseName = "default";
    static QStringList databaseFileExtensions();
    static QString databaseFileName()
    {
        return QString::fromLatin1(kDatabaseBaseName) + databaseFileExtensions().first();
    }

    // "zarvi" in the user's documents folder, created when missing; the
    // legacy files of the documents root are moved into it first (off the
    // UI thread). The documents root itself when the folder cannot be made.
    static QCoro::Task<QString> getAppDocumentsDirectory();
    static QCoro::Task<QString> getAppDocumentsDirectory(QString documentsRoot);

    // "zarvi_temp" in the system temporary folder, created owner-only when
    // missing. It is used only while it is the user's own private folder (a
    // real folder, not a link, that no one else may write into); otherwise a
    // new private folder "zarvi_temp-XXXXXX" of the same root stands in for
    // it for the rest of the run. The temporary folder itself only when not
    // even that can be made. The file system is read off the calling thread.
    static QCoro::Task<QString> getAppTemporaryDirectory();
    static QCoro::Task<QString> getAppTemporaryDirectory(QString temporaryRoot);
    // The same, synchronously (background threads).
    static QString appTemporaryDirectoryNow(const QString& temporaryRoot);

    // Opens the application's default key-value store in the application
    // documents folder (after the legacy move). False when the store's file
    // and its backup were both unreadable (the store then starts empty).
    static QCoro::Task<bool> initAppStorage();
    static QCoro::Task<bool> initAppStorage(KeyValueStore& store, QString documentsRoot);

    // Moves, from `documentsRoot` into `appFolder`, what earlier versions
    // kept in the documents root: the key-value store's file and its backup,
    // the database's files (together, only when none of them exists in
    // `appFolder`) and the folder "prompt_thumbnails". Nothing at the target
    // is ever overwritten; errors go to the debug log only. Synchronous file
    // work: run it off the UI thread.
    static void migrateLegacyWindowsDocuments(const QString& documentsRoot, const QString& appFolder);

    // A percentage 0..100 from a number (a value in (0, 1] is a fraction)
    // or a text ("45%", " 0.3 "); none for anything else.
    static std::optional<double> parseProgress(const QVariant& value);
    static std::optional<double> parseProgress(const QJsonValue& value);

    // When a job is expected to end, in local time: a duration in seconds
    // (up to 100,000,000), seconds or milliseconds since the epoch, or an
    // ISO 8601 text; none for anything else.
    static std::optional<QDateTime> parseEstimatedTime(const QVariant& value);
    static std::optional<QDateTime> parseEstimatedTime(const QJsonValue& value);

    // An ISO 8601 date-time (date, optional time after "T" or a space,
    // optional fraction, optional "Z" or offset), in local time.
    static std::optional<QDateTime> parseIsoDateTime(const QString& text);

    // True when the file name (last path segment, without its last
    // extension) contains a UUID anywhere.
    static bool isUuidString(const QString& text);

    // `dateTime` in `pattern` ("HH:mm dd/MM/yyyy").
    static QString getFormattedDate(const QDateTime& dateTime, const QString& pattern);

    // The application has one theme, and it is dark.
    static bool isDarkMode(const QWidget* context = nullptr);
};

} // namespace zarvi
