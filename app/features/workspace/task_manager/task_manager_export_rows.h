#pragma once
// The export tab's rows: the 4K exports, which are server processes the
// add-on tracker follows under the key "export-4k", and the local exports
// of the export queue, in one list sorted by tab and then by id.
#include "data/models/image_model.h"
#include "features/services/process_management/process_state.h"
#include "features/workspace/job_tracking/apply_queue_row_ui.h"

#include <QList>
#include <QString>
#include <optional>

namespace zarvi {

class AddonDetailController;
class AddonLocalExportQueueController;
class AddonProcessManagementController;
class ServiceContainer;

struct TaskManagerExportSources {
    const AddonDetailController* workspace = nullptr;
    const AddonProcessManagementController* tracker = nullptr;
    const AddonLocalExportQueueController* exports = nullptr;
    // The ones registered in `container` that exist (none is created).
    static TaskManagerExportSources registeredIn(ServiceContainer& container);
};

class TaskManagerExportRows {
public:
    TaskManagerExportRows() = delete;

    static constexpr int kMessageTitleChars = 40;
    static inline const QString k4kBadge = QStringLiteral("4K");

    static QList<ApplyQueueRowUi> build(const TaskManagerExportSources& sources);

    static QList<ApplyQueueRowUi> _rowsFromPm(const TaskManagerExportSources& sources);
    static ApplyQueueRowUi _buildExportRow(const TaskManagerExportSources& sources, const QString& processId,
                                           const ProcessState& state);
    // The saved file's name, the image's name, the message (40 characters
    // and "…" at most) or "export_" and the id's first 8 characters.
    static QString _resolveExportDisplayFileName(const std::optional<QString>& savedPath, const ImageModelPtr& image,
                                                 const QString& message, const QString& processId);
    static std::optional<QString> _thumbFilePath(const ImageModelPtr& image);
    static std::optional<QString> _thumbNetworkUrl(const ImageModelPtr& image);
    static void _sortExportRows(QList<ApplyQueueRowUi>& rows);
};

} // namespace zarvi
