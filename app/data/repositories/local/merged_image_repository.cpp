#include "data/repositories/local/merged_image_repository.h"

#include "core/clock.h"
#include "data/local/local_database_service.h"
#include "data/local/merged_image_folder.h"

namespace zarvi {

MergedImageRepository& MergedImageRepository::instance()
{
    static MergedImageRepository* repository = new MergedImageRepository(LocalDatabaseService::instance());
    return *repository;
}

MergedImageRepository::MergedImageRepository(LocalDatabaseService& service) : m_service(service) {}

QCoro::Task<qint64> MergedImageRepository::create(QString baseSource, QString filePath, qint64 size)
{
    auto database = m_service.database();
    const QDateTime now = Clock::instance().now().toLocalTime();
    auto pending1 = database->write([=](db::Session& s) {
        MergedImageEntity record;
        record.filePath = filePath;
        record.size = size;
        record.overlayOpacity = 1.0;
        record.baseSource = baseSource;
        record.createdAt = now;
        record.lastAccessedAt = now;
        return s.put(record);
    });
    auto awaited = co_await pending1;
    co_return awaited;
}

QCoro::Task<std::optional<MergedImageEntity>> MergedImageRepository::getById(qint64 id)
{
    auto database = m_service.database();
    auto pending2 = database->read([id](db::Session& s) { return s.get<MergedImageEntity>(id); });
    auto awaited = co_await pending2;
    co_return awaited;
}

void MergedImageRepository::deleteByIdWithFileInTxn(db::Session& session, qint64 id)
{
    const auto record = session.get<MergedImageEntity>(id);
    if (!record)
        return;
    session.remove<MergedImageEntity>(id);
    // The file goes only when the removal is final: a rolled-back
    // transaction keeps both the record and the picture it names.
    if (record->filePath && !record->filePath->isEmpty()) {
        const QString path = *record->filePath;
        session.afterCommit([path] { merged_images::deleteRecordFile(path); });
    }
}

} // namespace zarvi
