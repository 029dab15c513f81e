#include "common/services/file_operation/last_import_directory_service.h"

#include "utils/storage/key_value_store.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <exception>

namespace zarvi {

namespace {

Q_LOGGING_CATEGORY(lcLastImport, "zarvi.file_operation")

KeyValueStore*& chosenStore()
{
    static KeyValueStore* store = nullptr;
    return store;
}

KeyValueStore& store()
{
    return chosenStore() ? *chosenStore() : KeyValueStore::instance();
}

} // namespace

void LastImportDirectoryService::setStore(KeyValueStore* kv)
{
    chosenStore() = kv;
}

void LastImportDirectoryService::rememberDirectory(const QString& rawPath)
{
    try {
        const QString path = rawPath.trimmed();
        if (path.isEmpty())
            return;
        const QFileInfo info(path);
        const QString folder = info.isFile() ? info.absolutePath() : path;
        const QFileInfo folderInfo(folder);
        if (!folderInfo.isDir())
            return;
        const QString absolute = QDir::cleanPath(folderInfo.absoluteFilePath());
        store().write(QString::fromLatin1(kKey), absolute);
        store().write(QString::fromLatin1(kUpperKey), absolute);
    } catch (const std::exception& error) {
        qCDebug(lcLastImport).noquote() << "saveLastImportDirectory error: " << error.what();
    }
}

QCoro::Task<void> LastImportDirectoryService::saveLastImportDirectory(QString path)
{
    rememberDirectory(path);
    co_return;
}

std::optional<QString> LastImportDirectoryService::getLastImportDirectory()
{
    try {
        KeyValueStore& kv = store();
        QString value;
        bool found = false;
        for (const char* key : {kKey, kUpperKey, kLegacyKey}) {
            const QString name = QString::fromLatin1(key);
            if (kv.contains(name)) {
                value = kv.read(name).toString().trimmed();
                found = true;
                break;
            }
        }
        if (!found || value.isEmpty() || !QFileInfo(value).isDir())
            return std::nullopt;
        return value;
    } catch (const std::exception& error) {
        qCDebug(lcLastImport).noquote() << "getLastImportDirectory error: " << error.what();
        return std::nullopt;
    }
}

} // namespace zarvi
