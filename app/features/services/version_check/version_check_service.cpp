/*
 * Compares the running version with the stored one and empties the local database when they
 * differ. checkAndHandleVersionChange() writes the new version only after cleanDatabase() returns
 * true, so the stored value also records that the wipe for that version was done.
 */
#include "features/services/version_check/version_check_service.h"

#include "core/exception_text.h"
#include "features/services/version_check/local_database_access.h"
#include "platform/package_info.h"
#include "platform/plugins.h"
#include "utils/storage/key_value_store.h"

namespace zarvi {

VersionCheckService::VersionCheckService(KeyValueStore& store, const platform::PackageInfo* package,
                                         LocalDatabaseAccess* database)
    : m_store(store), m_package(package), m_database(database)
{
}

QString VersionCheckService::versionWithBuild(const platform::PackageInfo& package)
{
    // Version 1.4.0 with build 27 gives "1.4.0+27", so a new build of the same version counts as a
    // change.
    return package.version() + QLatin1Char('+') + package.buildNumber();
}

QCoro::Task<> VersionCheckService::checkAndHandleVersionChange()
{
    try {
        const platform::PackageInfo* package = m_package ? m_package : platform::plugin<platform::PackageInfo>();
        if (!package)
            co_return;
        const QString current = versionWithBuild(*package);
        const QString key = QString::fromLatin1(kLastAppVersionKey);
        const QJsonValue stored = m_store.read(key);
        // A missing or non-string value counts as a change, and so does going back to an older
        // version, since only equality is tested.
        if (stored.isString() && stored.toString() == current)
            co_return;
        const bool cleaned = co_await cleanDatabase();
        if (!cleaned)
            co_return; // recorded only once the old data is gone
        m_store.write(key, current);
        m_store.flush();
    } catch (...) {
        logUnexpected(QStringLiteral("the version check"), std::current_exception());
        // a failed check leaves everything as it was; the next start checks again
    }
}

QCoro::Task<bool> VersionCheckService::cleanDatabase()
{
    // With no database nothing was emptied, so the version is not recorded either.
    if (!m_database)
        co_return false;
    try {
        // The database may still be closed this early in start-up, so it is opened before it is
        // cleared.
        if (!m_database->isOpen())
            co_await m_database->init();
        co_await m_database->clearAll();
        co_return true;
    } catch (...) {
        logUnexpected(QStringLiteral("clearing the local database"), std::current_exception());
        co_return false;
    }
}

} // namespace zarvi
