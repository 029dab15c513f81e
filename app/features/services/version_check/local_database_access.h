#pragma once
#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

// What start-up needs of the local database: open it, ask whether it is
// open, empty every collection in one write transaction. Failures are thrown.
class LocalDatabaseAccess {
public:
    virtual ~LocalDatabaseAccess() = default;
    virtual QCoro::Task<> init() = 0;
    virtual bool isOpen() const = 0;
    virtual QCoro::Task<> clearAll() = 0;
};

} // namespace zarvi
