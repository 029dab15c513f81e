/*
 * Forwards start-up's database calls unchanged to the wrapped service, whose exceptions pass
 * straight through to the caller.
 */
#include "features/services/version_check/local_database_access_adapter.h"

#include "data/local/local_database_service.h"

namespace zarvi {

QCoro::Task<> LocalDatabaseServiceAccess::init()
{
    co_await m_service.init();
}

bool LocalDatabaseServiceAccess::isOpen() const
{
    return m_service.isOpen();
}

QCoro::Task<> LocalDatabaseServiceAccess::clearAll()
{
    co_await m_service.clearAll();
}

} // namespace zarvi
