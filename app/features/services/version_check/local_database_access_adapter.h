#pragma once
// The local database service as start-up's version check sees it.
#include "features/services/version_check/local_database_access.h"

namespace zarvi {

class LocalDatabaseService;

class LocalDatabaseServiceAccess final : public LocalDatabaseAccess {
public:
    explicit LocalDatabaseServiceAccess(LocalDatabaseService& service) : m_service(service) {}
    QCoro::Task<> init() override;
    bool isOpen() const override;
    QCoro::Task<> clearAll() override;

private:
    LocalDatabaseService& m_service;
};

} // namespace zarvi
