#pragma once
// The workspace canvas on an offscreen panel: a workspace state holder,
// fake job services, the fake clock, pictures in a folder of the test's own
// and results published by the local photo service (its content host and
// thumbnail routes; a full picture can be held back).
#include "core/clock.h"
#include "core/observable.h"
#include "core/service_container.h"
#include "data/local/local_database_service.h"
#include "data/repositories/local/process_repository.h"
#include "features/services/process_management/workspace_job_services.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"
#include "features/workspace/canvas/canvas_layers.h"
#include "features/workspace/canvas/image_addon_view.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "tests/support/local_service_fixture.h"
#include "utils/cache/zarvi_cache_manager.h"

#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <memory>

namespace zarvi::test {

class CanvasPrep final : public WorkspaceServerPrep {
public:
    void prefetchForView(const ImageModelPtr&) override {}
    void enqueueForBackgroundPrep(const QList<ImageModelPtr>&) override {}
    void cancelAllForAddonSwitch() override {}
    bool isPreppingForImage(const QString& uuid) const override { return prepping.contains(uuid); }
    void removeFromBackgroundQueue(const QString&) override {}
    QSet<QString> prepping;
};

// A mask-painting holder whose tool pans with Space.
class CanvasMaskHolder final : public AddonSettingsHolder, public MaskPaintInteraction {
public:
    MaskPaintInteraction* maskPaintInteraction() override { return this; }
    std::optional<MaskUploadState> stateFor(const QString&) const override { return std::nullopt; }
    const Observable<bool>* spacePanPressed() const override { return &space; }
    Observable<bool> space{false};
};

class CanvasTest : public LocalServiceFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    AddonDetailController& holder() { return *m_holder; }
    // The panel, shown at `size`, with the canvas's hosts on the service.
    ImageAddonView& showView(QSize size = QSize(1000, 640));
    ImageAddonView* view() const { return m_view.get(); }
    AddonImageCanvas* canvas() const { return m_view ? m_view->canvas() : nullptr; }

    // A picture of `size` written to the folder ("warm" tones the result).
    QString writeScene(const QString& name, QSize size, bool warm = false);
    // An image with original and preview files and known pixel size.
    ImageModelPtr addImage(const QString& uuid, QSize original = QSize(1600, 1200), QSize preview = QSize(800, 600));
    // A result picture published at "media/results/<name>.png"; its address.
    QString publishResult(const QString& name, QSize size);
    // Makes `image` the viewed image and puts the holder's add-on key.
    void view(const ImageModelPtr& image, const QString& addonKey = QStringLiteral("upscale"));

    // The real apply queue (paused, so nothing is submitted) and the real
    // process tracker over a database of the test's own.
    AddonLocalApplyQueueController& installQueue();
    AddonProcessManagementController& installTracker();
    void holdInQueue(const ImageModelPtr& image);
    CanvasPrep& installPrep();
    CanvasMaskHolder& installMaskHolder(AddonSettingsHolderKind kind);

    // Runs posted events and afterNextFrame callbacks for a few turns.
    void settle(int turns = 6);
    // Waits (real time: decodes on the pool, downloads) for `done`.
    bool waitFor(const std::function<bool()>& done);

    FakeClock clock;
    QTemporaryDir folder;
    std::unique_ptr<ZarviCacheManager> cache;

private:
    QTemporaryDir m_databaseFolder;
    LocalDatabaseService m_database;
    std::unique_ptr<ProcessRepository> m_processes;
    AddonDetailController* m_holder = nullptr;
    std::unique_ptr<ImageAddonView> m_view;
    std::unique_ptr<CanvasMaskHolder> m_maskHolder;
};

} // namespace zarvi::test
