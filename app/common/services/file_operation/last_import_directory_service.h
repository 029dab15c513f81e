#pragma once
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvi {

class KeyValueStore;

// Remembers the folder the user last imported images from, so the next file
// dialog opens there.
class LastImportDirectoryService {
public:
    static constexpr const char* kKey = "last_import_directory";
    static constexpr const char* kUpperKey = "LAST_IMPORT_DIRECTORY";
    static constexpr const char* kLegacyKey = "last_import_path";

    // Remembers the folder of `path` (its parent when it names a file) when
    // that folder exists; a blank path does nothing. Never fails.
    static QCoro::Task<void> saveLastImportDirectory(QString path);
    // The same, done at once on the calling thread.
    static void rememberDirectory(const QString& path);
    // The remembered folder when it still exists. The first key present
    // decides, even when its value is blank.
    static std::optional<QString> getLastImportDirectory();

    // The store used (the default store unless set; tests).
    static void setStore(KeyValueStore* store);
};

} // namespace zarvi
