#pragma once
// The undo steps of the single-image editor: one per successful edit job,
// switched off on undo and on again on redo, listed newest first. Steps are
// never deleted here.
#include "data/local/database.h"
#include "data/local/stored_records.h"

#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvi {

class UndoRepository {
public:
    // The tool name of a step when the caller gives none (the editor's
    // snapshot records the makeup tool).
    static constexpr const char* kDefaultTool = "makeup";

    // The application's store; it keeps the database it finds open when
    // first used.
    static UndoRepository& instance();
    explicit UndoRepository(std::shared_ptr<db::Database> database);
    virtual ~UndoRepository() = default;

    // Stores a new active step (opacity 1.0) linked to the image and, when
    // given, to the merged image; returns its id. `functionTool` is the name
    // of the editor tool that made the step.
    QCoro::Task<qint64> createUndo(QString editPhotoResponse, ImageEntity image,
                                   std::optional<MergedImageEntity> mergedImage, QString toolStateJson,
                                   QString functionTool = QString::fromLatin1(kDefaultTool));
    // The writes are virtual so that a test can make one fail.
    virtual QCoro::Task<> deactivateUndo(qint64 id);
    // Retires the active steps of one tool on one image. `tool` is the
    // editor tool's name (a FunctionTool member name such as "lip").
    QCoro::Task<> deactivateByImageAndTool(qint64 imageId, QString tool);
    virtual QCoro::Task<> deactivateGroupByGroup(QList<UndoEntity> steps);
    virtual QCoro::Task<> activateGroupByGroup(QList<UndoEntity> steps);
    // The image's active steps, newest first, both links loaded; cut to
    // `limit` when 0 < limit < the number found.
    QCoro::Task<QList<UndoEntity>> getUndoListByImage(qint64 imageId, std::optional<int> limit = std::nullopt);
    // Every step of the image, active or not, newest first, links loaded.
    db::LiveQuery<QList<UndoEntity>> watchUndoListByImage(qint64 imageId);

private:
    QCoro::Task<> setActive(QList<UndoEntity> steps, bool active);
    std::shared_ptr<db::Database> m_database;
};

} // namespace zarvi
