#pragma once
// The owner of the application's one local database: opens it at start-up,
// hands the open database to the stores, empties it when the installed
// version changes and closes it at shutdown. It knows nothing of the records'
// meaning.
#include "data/local/database.h"

#include <QString>
#include <memory>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace zarvi {

// Use of the database before init or after close.
class DatabaseStateError : public std::logic_error {
public:
    DatabaseStateError();
};

class LocalDatabaseService {
public:
    static constexpr const char* kFileName = "default.sqlite";

    // The application's service, created on first use.
    static LocalDatabaseService& instance();

    LocalDatabaseService() = default;
    ~LocalDatabaseService();
    LocalDatabaseService(const LocalDatabaseService&) = delete;
    LocalDatabaseService& operator=(const LocalDatabaseService&) = delete;

    // Opens the database in `folder` (empty: the application's documents
    // folder) unless it is open already. An engine failure reaches the
    // caller and leaves the service as it was.
    QCoro::Task<> init(QString folder = {});
    // The open database; throws DatabaseStateError when it is not open.
    std::shared_ptr<db::Database> database() const;
    bool isOpen() const;
    // Closes the database when open (the files stay) and forgets it.
    QCoro::Task<> close();
    // Removes every record of the seven collections in one write transaction,
    // all or nothing: on failure the error reaches the caller and the
    // database is unchanged and stays usable. Once committed, the files of
    // the merged-images folder go too.
    QCoro::Task<> clearAll();

    // The documents folder the database lives in when init is given none.
    static QString defaultFolder();

private:
    std::shared_ptr<db::Database> m_database;
};

} // namespace zarvi
