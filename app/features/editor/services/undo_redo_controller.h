#pragma once
// The selected image's edit steps in the single-image editor, split into
// the active ones (`undoList`) and the undone ones (`redoList`), both newest
// first as the store delivers them, kept current from the store's live
// query; every delivery puts the tool panels back in line with the active
// steps. Back undoes the newest active step, "Reset all changes" undoes all
// of them, and the history panel moves the boundary between active and
// undone steps.
//
// The in-memory lists change at once so that the views react before the
// store answers; every delivery then replaces both lists, so the store has
// the final word. A failed write of undo or reset-all wakes no live query,
// so the steps are read again and the lists show what is stored.
#include "core/controller.h"
#include "core/observable.h"
#include "data/local/database.h"
#include "data/local/stored_records.h"

#include <QString>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ServiceContainer;
class UndoRepository;

class UndoRedoController : public Controller {
    Q_OBJECT
public:
    // `holders` is the container it is registered in (the editor's): the
    // tools it restores are the holders there. `store` null: that
    // container's undo store.
    explicit UndoRedoController(ServiceContainer& holders, UndoRepository* store = nullptr);
    ~UndoRedoController() override;

    ObservableList<UndoEntity> undoList;
    ObservableList<UndoEntity> redoList;

    // Follows that image's steps (one subscription at a time): called by
    // the editor's state holder on every new selection.
    void watchUndoForImage(qint64 imageId);
    std::optional<qint64> watchedImageId() const { return m_imageId; }
    // Deliveries of the live query applied so far (for views and tests).
    int deliveries() const { return m_deliveries; }

    // Every tool of the snapshot table from the newest active step of that
    // tool, or its defaults when there is none.
    void restoreAllToolsFromActiveUndos();
    // One tool, by its FunctionTool member name; unknown names and tools
    // without a snapshot mapper are left alone.
    void restoreToolUiFromActiveUndo(const std::optional<QString>& toolName);

    // Undoes the newest active step; the write is not awaited.
    void undo();
    // Undoes every active step; the writes are not awaited.
    void resetAllUndo();

#ifndef Q_MOC_RUN
    // A tap on an active row: the newer active steps are undone in one
    // write, so the tapped one becomes the newest active step. False when
    // nothing changed (the newest was tapped, the write failed, or the
    // controller closed meanwhile).
    QCoro::Task<bool> selectActiveStep(qint64 stepId);
    // A tap on an undone row: it and every older undone step become active
    // in one write.
    QCoro::Task<bool> selectUndoneStep(qint64 stepId);
#endif
    // What a history row's tap does with its step.
    void tapStep(qint64 stepId);

signals:
    // After each delivery of the store was applied.
    void stepsDelivered();

protected:
    void onClose() override;

private:
    void subscribe();
    void applyDelivery(const QList<UndoEntity>& steps);
#ifndef Q_MOC_RUN
    QCoro::Task<> storeInactive(qint64 stepId);
#endif

    UndoRepository& store() const;

    ServiceContainer& m_holders;
    UndoRepository* m_givenStore;
    std::optional<qint64> m_imageId;
    db::Subscription m_steps;
    quint64 m_generation = 0;
    int m_deliveries = 0;
};

} // namespace zarvi
