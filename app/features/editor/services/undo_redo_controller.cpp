/*
 * Splits the steps of the watched image into active and undone lists and writes each move between
 * them back to the store. Data comes in through subscribe and applyDelivery, which replaces both
 * lists and then restores the tool panels from the active one. undo and resetAllUndo change the
 * lists first and write afterwards, while the two select methods write first and change the lists
 * on success. m_generation ties deliveries and failure handling to the subscription they belong
 * to.
 */
#include "features/editor/services/undo_redo_controller.h"

#include "core/exception_text.h"
#include "core/service_container.h"
#include "data/repositories/local/undo_repository.h"
#include "features/services/tool_state/tool_state_snapshot_service.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>
#include <exception>

namespace zarvi {

Q_LOGGING_CATEGORY(lcUndoRedo, "zarvi.editor.undo")

namespace {

// "[5, 4]"
QString idList(const QList<UndoEntity>& steps)
{
    QStringList ids;
    for (const UndoEntity& step : steps)
        ids.append(QString::number(step.id));
    return QLatin1Char('[') + ids.join(QStringLiteral(", ")) + QLatin1Char(']');
}

qsizetype indexOfStep(const QList<UndoEntity>& steps, qint64 id)
{
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (steps.at(i).id == id)
            return i;
    }
    return -1;
}

} // namespace

UndoRedoController::UndoRedoController(ServiceContainer& holders, UndoRepository* store)
    : m_holders(holders), m_givenStore(store)
{
}

UndoRepository& UndoRedoController::store() const
{
    return m_givenStore ? *m_givenStore : m_holders.find<UndoRepository>();
}

UndoRedoController::~UndoRedoController()
{
    m_steps.cancel();
}

void UndoRedoController::onClose()
{
    m_steps.cancel();
    ++m_generation;
}

void UndoRedoController::watchUndoForImage(qint64 imageId)
{
    m_imageId = imageId;
    subscribe();
}

void UndoRedoController::subscribe()
{
    // The old subscription ends even when no new one follows. Raising the generation makes the
    // callback ignore a delivery that still belongs to an earlier subscription.
    m_steps.cancel();
    if (!m_imageId || isClosed())
        return;
    const quint64 generation = ++m_generation;
    // m_steps goes with this controller and drops what it has not delivered.
    m_steps = store().watchUndoListByImage(*m_imageId).subscribe([this, generation](const QList<UndoEntity>& steps) {
        if (m_generation == generation)
            applyDelivery(steps);
    });
}

void UndoRedoController::applyDelivery(const QList<UndoEntity>& steps)
{
    // Splitting keeps the delivered order, so both lists stay newest first. Both are assigned
    // before the tools are restored, because the restore reads undoList, and the count is raised
    // before the signal, so a listener already sees the new number.
    QList<UndoEntity> active;
    QList<UndoEntity> undone;
    for (const UndoEntity& step : steps)
        (step.isActive ? active : undone).append(step);
    undoList.assign(active);
    redoList.assign(undone);
    restoreAllToolsFromActiveUndos();
    ++m_deliveries;
    emit stepsDelivered();
}

void UndoRedoController::restoreAllToolsFromActiveUndos()
{
    const ToolStateSnapshotService& snapshots = ToolStateSnapshotService::instance();
    for (FunctionTool tool : snapshots.tools()) {
        const QString name = enumName(tool);
        // The list is newest first, so the first match is the newest step of that tool. If that
        // step carries no saved state, the tool goes to its defaults; an older step's state is not
        // used instead.
        const UndoEntity* newest = nullptr;
        for (const UndoEntity& step : undoList) {
            if (step.functionTool == name) {
                newest = &step;
                break;
            }
        }
        if (newest && newest->toolStateJson && !newest->toolStateJson->isEmpty())
            snapshots.restore(m_holders, tool, ToolStateSnapshotService::fromJsonString(newest->toolStateJson));
        else
            snapshots.resetToDefaults(m_holders, tool);
    }
}

void UndoRedoController::restoreToolUiFromActiveUndo(const std::optional<QString>& toolName)
{
    if (!toolName || toolName->isEmpty())
        return;
    const std::optional<FunctionTool> tool = enumFromName<FunctionTool>(*toolName);
    if (!tool)
        return;
    const ToolStateSnapshotService& snapshots = ToolStateSnapshotService::instance();
    for (const UndoEntity& step : undoList) {
        if (step.functionTool == *toolName) {
            if (step.toolStateJson && !step.toolStateJson->isEmpty()) {
                snapshots.restore(m_holders, *tool, ToolStateSnapshotService::fromJsonString(step.toolStateJson));
                return;
            }
            break;
        }
    }
    // Reached when no active step uses the tool, or when its newest one has no saved state.
    snapshots.resetToDefaults(m_holders, *tool);
}

QCoro::Task<> UndoRedoController::storeInactive(qint64 stepId)
{
    // Remembered before the wait, so that a failure reported after a switch to another image does
    // not subscribe again.
    const quint64 generation = m_generation;
    std::exception_ptr failure;
    try {
        co_await whileOpen(store().deactivateUndo(stepId));
    } catch (const std::exception&) {
        // The store's write failed (a database error, or the database closed).
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    qCWarning(lcUndoRedo).noquote() << "[UndoRedoController] could not undo step" << stepId << ":"
                                    << exceptionText(failure);
    // Nothing wakes the live query after a failed write: read the stored
    // steps again, unless another image was chosen meanwhile (its new
    // subscription delivers anyway).
    if (m_generation == generation)
        subscribe();
}

void UndoRedoController::undo()
{
    if (undoList.isEmpty())
        return;
    // A copy, since the entry is removed from the list on the next line and its id and tool are
    // still needed afterwards. The removal must also come before the restore, which would
    // otherwise find the undone step again.
    const UndoEntity step = undoList.at(0);
    undoList.removeAt(0);
    redoList.insert(0, step);
    launch(storeInactive(step.id));
    restoreToolUiFromActiveUndo(step.functionTool);
}

void UndoRedoController::resetAllUndo()
{
    if (undoList.isEmpty())
        return;
    // Taken as a copy because undoList is emptied before the tools are restored. With no active
    // step left, each restore below finds nothing and puts its tool back to the defaults. Each
    // step gets a write of its own.
    const QList<UndoEntity> moved = undoList.values();
    QList<UndoEntity> undone = redoList.values();
    for (const UndoEntity& step : moved) {
        undone.prepend(step);
        launch(storeInactive(step.id));
    }
    redoList.assign(undone);
    undoList.clear();
    for (const UndoEntity& step : moved)
        restoreToolUiFromActiveUndo(step.functionTool);
}

QCoro::Task<bool> UndoRedoController::selectActiveStep(qint64 stepId)
{
    const QList<UndoEntity> active = undoList.values();
    const qsizetype index = indexOfStep(active, stepId);
    if (index < 0)
        co_return false;
    // The steps before the tapped one are the newer ones. With active steps [5, 4, 3], a tap on 3
    // undoes [5, 4]; a tap on 5 leaves nothing to undo and gives false.
    const QList<UndoEntity> newer = active.mid(0, index);
    qCDebug(lcUndoRedo).noquote() << QStringLiteral("selectedSteps: ") + idList(newer) + QLatin1Char('.');
    if (newer.isEmpty())
        co_return false;
    try {
        co_await whileOpen(store().deactivateGroupByGroup(newer));
    } catch (const std::exception&) {
        // As above: the lists stay as they were.
        qCWarning(lcUndoRedo).noquote() << "[UndoRedoController] could not undo the newer steps:"
                                        << exceptionText(std::current_exception());
        co_return false;
    }
    // The store's delivery of this write may have come first: move only
    // what is still to be moved.
    QList<qint64> ids;
    for (const UndoEntity& step : newer)
        ids.append(step.id);
    // Removal goes by id because the positions found before the wait may no longer hold. The
    // panels are not touched here; they follow with the next delivery.
    undoList.removeIf([&ids](const UndoEntity& step) { return ids.contains(step.id); });
    QList<UndoEntity> undone = redoList.values();
    for (UndoEntity step : newer) {
        if (indexOfStep(undone, step.id) >= 0)
            continue;
        step.isActive = false;
        undone.append(step);
    }
    redoList.assign(undone);
    co_return true;
}

QCoro::Task<bool> UndoRedoController::selectUndoneStep(qint64 stepId)
{
    const QList<UndoEntity> undone = redoList.values();
    const qsizetype index = indexOfStep(undone, stepId);
    if (index < 0)
        co_return false;
    // The tapped step and those behind it are the older ones: with undone steps [7, 6, 5], a tap
    // on 6 makes [6, 5] active and leaves 7 undone. Only these copies are marked active, so a
    // failed write leaves redoList untouched.
    QList<UndoEntity> older = undone.mid(index);
    for (UndoEntity& step : older)
        step.isActive = true;
    try {
        co_await whileOpen(store().activateGroupByGroup(older));
    } catch (const std::exception&) {
        // As above: the lists stay as they were.
        qCWarning(lcUndoRedo).noquote() << "[UndoRedoController] could not redo the steps:"
                                        << exceptionText(std::current_exception());
        co_return false;
    }
    QList<qint64> ids;
    for (const UndoEntity& step : older)
        ids.append(step.id);
    QList<UndoEntity> active = undoList.values();
    for (const UndoEntity& step : older) {
        // A delivery that came in during the write may have listed the step already; adding it
        // again would show it twice.
        if (indexOfStep(active, step.id) < 0)
            active.append(step);
    }
    undoList.assign(active);
    redoList.removeIf([&ids](const UndoEntity& step) { return ids.contains(step.id); });
    co_return true;
}

void UndoRedoController::tapStep(qint64 stepId)
{
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine's frame. Captures would live in the lambda object, which is gone once tapStep
    // returns, while the coroutine may still be waiting.
    auto tapped = [](UndoRedoController* self, qint64 id, bool active) -> QCoro::Task<> {
        if (active)
            co_await self->selectActiveStep(id);
        else
            co_await self->selectUndoneStep(id);
    };
    // The list the step is in at the moment of the tap decides the direction; an id in neither
    // list is ignored.
    const bool active = indexOfStep(undoList.values(), stepId) >= 0;
    if (!active && indexOfStep(redoList.values(), stepId) < 0)
        return;
    launch(tapped(this, stepId, active));
}

} // namespace zarvi
