#pragma once
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class KeyValueStore;
class LocalDatabaseAccess;
namespace platform {
class PackageInfo;
} // namespace platform

// Empties the local database when the installed version (with its build
// number) differs from the one recorded under "LAST_APP_VERSION", also on
// the first run. The new version is recorded only after the wipe succeeded,
// so a failed wipe is tried again at the next start.
class VersionCheckService {
public:
    static constexpr const char* kLastAppVersionKey = "LAST_APP_VERSION";

    // `package` null: the registered package information.
    VersionCheckService(KeyValueStore& store, const platform::PackageInfo* package, LocalDatabaseAccess* database);

    // Never throws.
    QCoro::Task<> checkAndHandleVersionChange();

    // version + "+" + build number.
    static QString versionWithBuild(const platform::PackageInfo& package);

private:
    // True when the database was emptied.
    QCoro::Task<bool> cleanDatabase();

    KeyValueStore& m_store;
    const platform::PackageInfo* m_package;
    LocalDatabaseAccess* m_database;
};

} // namespace zarvi
