#pragma once
// The index records of the merged face images kept as files.
#include "data/local/database.h"
#include "data/local/stored_records.h"

#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvi {

class LocalDatabaseService;

class MergedImageRepository {
public:
    static MergedImageRepository& instance();
    // Reads the service's database at every operation.
    explicit MergedImageRepository(LocalDatabaseService& service);

    // Stores a record (opacity 1.0, both time stamps now) and returns its id.
    QCoro::Task<qint64> create(QString baseSource, QString filePath, qint64 size);
    QCoro::Task<std::optional<MergedImageEntity>> getById(qint64 id);

    // Inside the caller's write transaction: removes the record and, once
    // that transaction has committed, its file (only when the file lies in
    // the merged-images folder). Nothing when there is no such record.
    static void deleteByIdWithFileInTxn(db::Session& session, qint64 id);

private:
    LocalDatabaseService& m_service;
};

} // namespace zarvi
