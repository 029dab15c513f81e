#include "data/repositories/local/undo_repository.h"

#include "data/local/local_database_service.h"

namespace zarvi {

UndoRepository& UndoRepository::instance()
{
    static UndoRepository* repository = new UndoRepository(LocalDatabaseService::instance().database());
    return *repository;
}

UndoRepository::UndoRepository(std::shared_ptr<db::Database> database) : m_database(std::move(database)) {}

QCoro::Task<qint64> UndoRepository::createUndo(QString editPhotoResponse, ImageEntity image,
                                               std::optional<MergedImageEntity> mergedImage, QString toolStateJson,
                                               QString functionTool)
{
    auto pending1 = m_database->write([=](db::Session& s) {
        UndoEntity step;
        step.functionTool = functionTool;
        step.opacity = 1.0;
        step.isActive = true;
        step.editPhotoResponse = editPhotoResponse;
        step.toolStateJson = toolStateJson;
        step.image.set(image);
        if (mergedImage)
            step.mergedImage.set(*mergedImage);
        return s.put(step);
    });
    auto awaited = co_await pending1;
    co_return awaited;
}

QCoro::Task<> UndoRepository::deactivateUndo(qint64 id)
{
    auto pending2 = m_database->write([id](db::Session& s) {
        auto step = s.get<UndoEntity>(id);
        if (!step)
            return;
        step->isActive = false;
        s.put(*step);
    });
    co_await pending2;
}

QCoro::Task<> UndoRepository::deactivateByImageAndTool(qint64 imageId, QString tool)
{
    auto pending3 = m_database->write([imageId, tool](db::Session& s) {
        auto steps =
            s.findAll(undoEntitys().where(UndoEntity::image_(ImageEntity::idEqualTo(imageId)) &&
                                          UndoEntity::functionToolEqualTo(tool) && UndoEntity::isActiveEqualTo(true)));
        if (steps.isEmpty())
            return;
        for (auto& step : steps)
            step.isActive = false;
        s.putAll(steps);
    });
    co_await pending3;
}

QCoro::Task<> UndoRepository::setActive(QList<UndoEntity> steps, bool active)
{
    QList<qint64> ids;
    for (const auto& step : steps)
        ids.append(step.id);
    auto pending4 = m_database->write([ids, active](db::Session& s) {
        auto stored = s.findAll(
            undoEntitys().where(db::anyOf<UndoEntity>(ids, [](qint64 id) { return UndoEntity::idEqualTo(id); })));
        if (stored.isEmpty())
            return;
        for (auto& step : stored)
            step.isActive = active;
        s.putAll(stored);
    });
    co_await pending4;
}

QCoro::Task<> UndoRepository::deactivateGroupByGroup(QList<UndoEntity> steps)
{
    co_await setActive(std::move(steps), false);
}

QCoro::Task<> UndoRepository::activateGroupByGroup(QList<UndoEntity> steps)
{
    co_await setActive(std::move(steps), true);
}

QCoro::Task<QList<UndoEntity>> UndoRepository::getUndoListByImage(qint64 imageId, std::optional<int> limit)
{
    auto pending7 = m_database->read([imageId, limit](db::Session& s) {
        auto query = undoEntitys().where(UndoEntity::image_(ImageEntity::idEqualTo(imageId)) &&
                                         UndoEntity::isActiveEqualTo(true));
        query.sortBy("id", true);
        auto steps = s.findAll(query);
        if (limit && *limit > 0 && *limit < steps.size())
            steps = steps.mid(0, *limit);
        s.load(steps, &UndoEntity::image);
        s.load(steps, &UndoEntity::mergedImage);
        return steps;
    });
    auto awaited = co_await pending7;
    co_return awaited;
}

db::LiveQuery<QList<UndoEntity>> UndoRepository::watchUndoListByImage(qint64 imageId)
{
    return m_database->live<QList<UndoEntity>>([imageId](db::Session& s) {
        auto query = undoEntitys().where(UndoEntity::image_(ImageEntity::idEqualTo(imageId)));
        query.sortBy("id", true);
        auto steps = s.findAll(query);
        s.load(steps, &UndoEntity::image);
        s.load(steps, &UndoEntity::mergedImage);
        return steps;
    });
}

} // namespace zarvi
