#pragma once
// Shared pieces of the editor's tests: a service container with the editor's
// route current, the tool holders, and steps stored over a real database
// file.
#include "core/clock.h"
#include "core/service_container.h"
#include "data/repositories/local/undo_repository.h"
#include "features/editor/services/undo_redo_controller.h"
#include "features/services/tool_state/tool_settings_holders.h"
#include "features/services/tool_state/tool_state_snapshot_service.h"
#include "tests/local_database/local_db_fixture.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace zarvi::test {

// The route the editor's registrations are linked to in these tests.
inline constexpr quint64 kEditorRoute = 75;

// Registers all eight holders (as their panels do when built).
void registerAllHolders();

// The holder of type T in the program's container, registered there now
// when missing (as its panel does when built there).
template <class T>
T& editorHolder()
{
    return ensureEditorHolder<T>(ServiceContainer::instance());
}

// Waits until the controller's lists hold these ids (as the store delivers
// them); the failure names the lists it had.
::testing::AssertionResult waitForLists(UndoRedoController& controller, const QList<qint64>& active,
                                        const QList<qint64>& undone);

// Debug lines written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString& line) const { return lines().contains(line); }
};

// An undo store whose writes fail on demand.
class FlakyUndoRepository : public UndoRepository {
public:
    using UndoRepository::UndoRepository;
    bool failDeactivate = false;
    bool failGroups = false;
    int deactivateCalls = 0;

    QCoro::Task<> deactivateUndo(qint64 id) override;
    QCoro::Task<> deactivateGroupByGroup(QList<UndoEntity> steps) override;
    QCoro::Task<> activateGroupByGroup(QList<UndoEntity> steps) override;
};

// A real database file, the editor's route current, the holders registered
// and an undo controller over a store of that file.
class EditorUndoTest : public LocalDbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores a makeup step whose snapshot holds slider `slider` and template
    // `templateId`; the reply names `services` (a JSON value text).
    qint64 storeStep(const ImageEntity& image, double slider, const QString& templateId,
                     const QString& services = QStringLiteral(R"([{"name":"makeup","template_id":"2"}])"),
                     bool active = true);
    QList<qint64> ids(const ObservableList<UndoEntity>& list) const;
    // Processes events until the controller applied `count` deliveries.
    bool waitForDeliveries(int count);
    // Steps 1 to 5 of one image, all active, watched.
    void watchFiveSteps();

    FakeClock clock;
    std::unique_ptr<FlakyUndoRepository> store;
    UndoRedoController* controller = nullptr;
    ImageEntity image;
};

} // namespace zarvi::test
