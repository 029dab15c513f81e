#pragma once
// The rows of the workspace's task list: one per image still waiting in the
// local apply queue and one per tracked server process tied to a workspace
// image, split into the processing, success and failed tabs, and one flat
// list of all three for the task manager. Nothing is kept: every call reads
// the queue, the process states and the workspace images as they are now.
//
// Rows of equal rank keep one fixed order (workspace index, then id), so a
// rebuild never shuffles them.
#include "data/models/image_model.h"
#include "features/services/process_management/process_state.h"
#include "features/workspace/job_tracking/apply_queue_row_ui.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace zarvi {

class AddonDetailController;
class AddonLocalApplyQueueController;
class AddonProcessManagementController;
class ServiceContainer;

class ApplyQueueMerged {
public:
    ApplyQueueMerged() = delete;

    static inline const QString kExportBadge = QStringLiteral("Export");

    // What the rows are built from; each missing one gives no rows of its kind.
    struct Sources {
        const AddonDetailController* workspace = nullptr;
        const AddonProcessManagementController* tracker = nullptr;
        const AddonLocalApplyQueueController* queue = nullptr;
        // The ones registered in `container` that exist (none is created).
        static Sources registered(ServiceContainer& container);
        bool complete() const { return workspace && tracker && queue; }
    };

    static QList<ApplyQueueRowUi> rowsForTaskManagerFlat(const Sources& sources);
    // The add-on processes (4K exports aside) that have a row in the
    // processing tab: running, with an image in the workspace. The header's
    // task badge counts these, so it never counts a job the list leaves out.
    static int runningAddonRowCount(const Sources& sources);
    static QList<ApplyQueueRowUi> rowsForProcessingTab(const Sources& sources);
    static QList<ApplyQueueRowUi> rowsForSuccessTab(const Sources& sources);
    static QList<ApplyQueueRowUi> rowsForFailedTab(const Sources& sources);
    // A 4K export's row, which the task manager lists among the exports.
    static bool isTaskManagerExportProcessRow(const ApplyQueueRowUi& row,
                                              const AddonProcessManagementController* tracker);

    // ---- the pieces
    struct ServerRowValues {
        std::optional<QDateTime> estimatedEndAt{};
        double progress = 0;
        std::optional<QDateTime> progressStartedAt{};
        std::optional<QString> successStatusLabel{};
        std::optional<QString> errorMessage{};
        std::optional<QString> thumbFilePathOverride{};
        std::optional<QString> thumbNetworkUrlOverride{};
        std::optional<QString> titleBadgeText{};
    };
    static ApplyQueueRowUi _serverRow(const ImageModelPtr& image, ApplyQueueRowPhase phase, bool preferEdited,
                                      const QString& processId, ApplyQueueTab tab, const ServerRowValues& values);
    // The same key always gives the same opaque colour (a hash that is not
    // seeded per run).
    static QColor _thumbForKey(const QString& key);
    static std::optional<QString> _thumbNetworkUrl(const ImageModelPtr& image, bool preferEdited);
    static std::optional<QString> _resolveThumbNetworkUrl(const std::optional<QString>& override_,
                                                          const ImageModelPtr& image, bool preferEdited);
    static std::optional<QString> _resolveThumbFilePath(const std::optional<QString>& override_,
                                                        const ImageModelPtr& image);
    // "Done", or "Finished at HH:mm · dd/MM/yyyy" in local time.
    static QString _successSubtitle(const ProcessState& state);
    static bool _isAddonSuccess(const ProcessState& state);
    static int _processingRankForTieBreak(const ApplyQueueRowUi& row);
    static std::optional<QString> _rowUuidForListOrder(const ApplyQueueRowUi& row);
    static qint64 _listImageOrderKey(const ApplyQueueRowUi& row, const AddonDetailController* workspace);
    static void _sortByPhaseRankThenListOrder(QList<ApplyQueueRowUi>& rows, const AddonDetailController* workspace);
    // The first of the process's images still in the workspace; none without.
    static ImageModelPtr _imageForProcess(const Sources& sources, const QString& processId);
    // The image of the process's processing row; none when it has no such row.
    static ImageModelPtr _runningRowImage(const Sources& sources, const QString& processId);
};

} // namespace zarvi
