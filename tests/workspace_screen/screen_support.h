#pragma once
// The workspace screen on its route in a window: the real workspace state
// holder, the real process tracker over a database in a temporary folder,
// the real Linux file-drop service behind an engine that renders frames,
// the real apply queue (paused, so nothing it holds is submitted) and a
// fake clock.
#include "../support/file_drag.h"
#include "core/clock.h"
#include "core/completer.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/local/local_database_service.h"
#include "data/models/image_model.h"
#include "data/repositories/local/process_repository.h"
#include "engine/engine.h"
#include "engine/view.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "features/workspace/screen/addon_detail_screen.h"
#include "features/workspace/screen/bottom_image_addon_view.h"
#include "localization/locale_settings.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "utils/storage/key_value_store.h"

#include <QMimeData>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace zarvi::test {

// The mask-painting holder's side the screen reads.
class StandInMaskHolder final : public AddonSettingsHolder, public MaskPaintInteraction {
public:
    MaskPaintInteraction* maskPaintInteraction() override { return this; }
    std::optional<MaskUploadState> stateFor(const QString& uuid) const override
    {
        if (!masked.contains(uuid))
            return std::nullopt;
        return MaskUploadState{};
    }
    const Observable<bool>* spacePanPressed() const override { return &pan; }
    void handleSpacePanKeyEvent(const QKeyEvent& event) override
    {
        spaceEvents.append(event.type());
        if (event.type() == QEvent::KeyPress)
            pan.set(true);
        else if (event.type() == QEvent::KeyRelease && !event.isAutoRepeat())
            pan.set(false);
    }
    const ObservableBase* maskRevision() const override { return &revision; }
    Observable<bool> pan{false};
    QList<QEvent::Type> spaceEvents;
    QSet<QString> masked;
    ObservableBase revision;
};

class WorkspaceScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens "/addonDetail" for an add-on of `addonKey` in a window of `size`.
    void openWorkspace(const QString& addonKey = QStringLiteral("upscale"), QSize size = QSize(1440, 960));
    // n images with real files ("u0".."u<n-1>", "photo-<i>.png").
    QList<ImageModelPtr> addImages(int n);
    ImageModelPtr makeImage(const QString& uuid, const QColor& colour = QColor(0x3A, 0x7B, 0xD5));
    QString writePng(const QString& name, const QColor& colour, QSize size = QSize(160, 120));

    // The real tracker; its broker side never becomes ready (no broker runs
    // here), so processes stay as registered until a test changes them.
    void startTracker();
    // Registers a process of the images with the tracker and waits for its
    // state.
    ProcessStatePtr registerProcess(const QString& processId, const QStringList& uuids, double progress = 0,
                                    const QString& serviceName = QStringLiteral("upscale"),
                                    std::optional<int> estimatedSeconds = std::nullopt, const QString& message = {});
    AddonLocalApplyQueueController& installQueue();
    // Puts the workspace image of that uuid into the (paused) apply queue.
    void holdInQueue(const QString& uuid);
    StandInMaskHolder& installMaskHolder();

    // A key press (and release) delivered to the focused widget.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false);
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false);
    void release(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false);
    void click(QWidget* widget, QPoint at = {}, Qt::MouseButton button = Qt::LeftButton);
    // Drags of files over and onto the window at a window position, as the
    // system delivers them.
    bool dragEnter(const QPoint& windowPos, const QStringList& files);
    void dragLeave();
    bool drop(const QPoint& windowPos, const QStringList& files);
    QPoint centreOf(QWidget* widget) const;

    static void spin(int rounds = 6);
    // Advances the fake clock in frames of 16 ms.
    void advance(qint64 ms);
    // Lets decodes on the thread pool finish.
    bool settleThumbnails();

    AddonDetailController& workspace() { return *AddonDetailController::existingIn(ServiceContainer::instance()); }
    AddonDetailScreen* screen() const;
    AddonDetailDesktopScreen* page() const;
    BottomImageAddonView* strip() const;
    AddonImageStripList* list() const;
    QStringList routeNames() const;

    TempDir temp;
    TempDir databaseFolder;
    FakeClock clock;
    KeyValueStore store;
    Observable<bool> connected{true};
    LocalDatabaseService database;
    std::unique_ptr<ProcessRepository> processes;
    std::unique_ptr<engine::Engine> engine;
    engine::View* view = nullptr;
    QWidget* window = nullptr;
    Navigator* navigator = nullptr;
    AddonProcessManagementController* tracker = nullptr;
    AddonLocalApplyQueueController* queue = nullptr;
    std::unique_ptr<StandInMaskHolder> maskHolder;
    FileDrag drag;
    Completer<bool> neverReady;
    // What the leave confirmation was asked, and its leave action.
    int leaveAsked = 0;
    std::function<void()> pendingLeave;
    bool warnBeforeLeave = false;

private:
    AddonDetailController* m_workspace = nullptr;
    int m_images = 0;
};

} // namespace zarvi::test
