/*
 * Turns the tracked 4K processes into display rows and joins them with the rows the export queue
 * builds itself. From build, _rowsFromPm selects the processes, _buildExportRow derives tab,
 * label, progress and picture from one process's state, and _sortExportRows fixes the order. All
 * input comes through the source pointers, and a null one just means fewer rows or no image.
 * Nothing is kept between calls, so each build reflects the state at that moment.
 */
#include "features/workspace/task_manager/task_manager_export_rows.h"

#include "core/service_container.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/export_queue/addon_local_export_queue_controller.h"
#include "features/workspace/export_queue/export_folder.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "localization/locale_settings.h"

#include <QFileInfo>
#include <algorithm>

namespace zarvi {

namespace {

// Blank text counts as absent and other text comes back trimmed. The fallback chains in this file
// rely on this to move on to their next choice.
std::optional<QString> nonBlank(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

std::optional<QString> nonBlank(const QString& text)
{
    return nonBlank(std::optional<QString>(text));
}

// A process's message as the row shows it: the 4K export's own marker
// (kept as the process records it) in the user's language.
std::optional<QString> shownProcessMessage(const QString& message)
{
    // Compared untrimmed, so only the exact marker is translated. A blank message gives no value,
    // and the caller puts its own label there.
    if (message == AddonProcessManagementController::kExport4kMessage)
        return t().export_().fourKExporting();
    return nonBlank(message);
}

ImageModelPtr imageForProcess(const TaskManagerExportSources& sources, const QString& processId)
{
    if (!sources.workspace || !sources.tracker)
        return {};
    const std::optional<QStringList> uuids = sources.tracker->uuidsForAddonProcess(processId);
    if (!uuids)
        return {};
    // The tracker's order of uuids decides, not the order of the images. With uuids A and B and
    // only B in the workspace, B's image is returned.
    for (const QString& uuid : *uuids) {
        const QString wanted = uuid.trimmed();
        // A blank uuid has to be skipped, or it would match any image whose own uuid is blank.
        if (wanted.isEmpty())
            continue;
        for (const ImageModelPtr& image : sources.workspace->workspaceImages)
            if (image && image->uuid.trimmed() == wanted)
                return image;
    }
    return {};
}

} // namespace

TaskManagerExportSources TaskManagerExportSources::registeredIn(ServiceContainer& container)
{
    const bool exports = container.isRegistered<AddonLocalExportQueueController>() &&
                         container.hasInstance<AddonLocalExportQueueController>();
    return {AddonDetailController::existingIn(container), AddonProcessManagementController::existingIn(container),
            exports ? container.findOrNull<AddonLocalExportQueueController>() : nullptr};
}

// The preview is preferred to the full picture; a blank path counts as missing. No check is made
// that the file exists.
std::optional<QString> TaskManagerExportRows::_thumbFilePath(const ImageModelPtr& image)
{
    if (!image)
        return std::nullopt;
    if (auto preview = nonBlank(image->previewFullPath))
        return preview;
    return nonBlank(image->fullPath);
}

std::optional<QString> TaskManagerExportRows::_thumbNetworkUrl(const ImageModelPtr& image)
{
    if (!image)
        return std::nullopt;
    if (auto edited = nonBlank(image->imageEditedUrl))
        return edited;
    return nonBlank(image->imageUrl);
}

QString TaskManagerExportRows::_resolveExportDisplayFileName(const std::optional<QString>& savedPath,
                                                             const ImageModelPtr& image, const QString& message,
                                                             const QString& processId)
{
    if (const auto saved = nonBlank(savedPath)) {
        // A path ending in a slash has an empty file name, in which case the next source is tried.
        const QString name = QFileInfo(*saved).fileName();
        if (!name.isEmpty())
            return name;
    }
    if (image)
        if (const auto name = nonBlank(image->fileName))
            return *name;
    // A message of 40 characters stays whole; one of 41 becomes its first 40 plus the ellipsis.
    if (const auto text = nonBlank(message))
        return text->size() <= kMessageTitleChars ? *text : text->left(kMessageTitleChars) + QString::fromUtf8("…");
    // The id "a1b2c3d4e5" gives "export_a1b2c3d4"; an id of eight characters or fewer is used
    // whole.
    return QStringLiteral("export_") + (processId.size() > 8 ? processId.left(8) : processId);
}

// sources.tracker must not be null, as it is dereferenced unchecked; _rowsFromPm makes sure of
// that. The workspace may be null, and the row then has no image.
ApplyQueueRowUi TaskManagerExportRows::_buildExportRow(const TaskManagerExportSources& sources,
                                                       const QString& processId, const ProcessState& state)
{
    const AddonProcessManagementController& tracker = *sources.tracker;
    const ImageModelPtr image = imageForProcess(sources, processId);

    std::optional<QString> imageUuid = image ? nonBlank(image->uuid) : std::nullopt;
    // The row still gets a uuid when its image isn't in the workspace: the first one the tracker
    // holds for the process.
    if (!imageUuid)
        if (const auto uuids = tracker.uuidsForAddonProcess(processId); uuids && !uuids->isEmpty())
            imageUuid = nonBlank(uuids->first());

    const std::optional<QString> saved = nonBlank(tracker.export4kSavedPaths.value(processId));
    const QString title = _resolveExportDisplayFileName(saved, image, state.message.value(), processId);

    const std::optional<QString> terminal = state.terminalStatus.value();
    // An error flag outweighs the terminal status: "success" together with isError gives a failed
    // row, because the success branch also requires that failed is false.
    const bool failed =
        terminal == QStringLiteral("failed") || terminal == QStringLiteral("cancelled") || state.isError.value();
    const bool succeeded = terminal == QStringLiteral("success");
    const bool started = state.isProcessing.value() || state.progress.value() > 0;
    // Progress is kept in percent and the row wants a fraction: 45 becomes 0.45 before clamping.
    const double fraction = ApplyQueueRowUi::clampedProgress(state.progress.value() / 100.0);

    // Picture address for rows that haven't succeeded: the tracker's source entry, then the
    // image's edited address, then its plain one.
    std::optional<QString> inFlightThumb = nonBlank(tracker.export4kSourceNames.value(processId));
    if (!inFlightThumb && image)
        inFlightThumb = nonBlank(image->imageEditedUrl);
    if (!inFlightThumb && image)
        inFlightThumb = nonBlank(image->imageUrl);

    ApplyQueueRowUi row{
        .id = processId,
        .imageUuid = imageUuid,
        .title = title,
        .accentColor = QColor::fromRgba(ApplyQueueRowUi::kExportAccent),
        .titleBadgeText = k4kBadge,
        .exportKind = ExportJobKind::server4k,
    };
    std::optional<QString> file;
    std::optional<QString> address;
    if (succeeded && !failed) {
        row.tab = ApplyQueueTab::success;
        row.phase = ApplyQueueRowPhase::success;
        row.statusLabel = exportSuccessFolderStatusLabel(saved.value_or(QString()));
        row.progress = 1.0;
        file = saved;
        // A result address matters only without a saved file; otherwise the saved file itself
        // serves as the picture.
        if (!saved) {
            address = nonBlank(tracker.export4kResultUrls.value(processId));
            if (!address)
                address = nonBlank(tracker.export4kSourceNames.value(processId));
        }
        if (saved)
            row.exportFolderPathOverride = resolveExportFolderPath(*saved);
    } else if (failed) {
        const QString text = nonBlank(state.errorMessage.value()).value_or(t().processingComplete().export4kFailed());
        row.tab = ApplyQueueTab::failed;
        row.phase = ApplyQueueRowPhase::failed;
        row.statusLabel = text;
        row.errorMessage = text;
        row.progress = fraction;
        address = inFlightThumb;
    } else {
        row.tab = ApplyQueueTab::processing;
        // Both conditions are needed: a process that is running at progress 0 keeps the waiting
        // phase, although its label already shows the process message.
        row.phase = started && fraction > 0 ? ApplyQueueRowPhase::processing : ApplyQueueRowPhase::queuedWaitingServer;
        row.statusLabel = started
                              ? shownProcessMessage(state.message.value()).value_or(t().export_().processingOnServer())
                              : t().export_().waitingForServer();
        row.progress = fraction;
        row.estimatedEndAt = state.addonUiEstimatedEndAt();
        row.progressStartedAt = state.processingStartedAt.value();
        address = inFlightThumb;
    }
    // A chosen address leaves the local path empty, so the image's own file doesn't stand beside
    // it. With a saved file the path is that file, and the address falls back to the image's. With
    // neither, both come from the image.
    row.thumbFilePath = file ? file : (address ? std::nullopt : _thumbFilePath(image));
    row.thumbNetworkUrl = address ? address : _thumbNetworkUrl(image);
    return row;
}

QList<ApplyQueueRowUi> TaskManagerExportRows::_rowsFromPm(const TaskManagerExportSources& sources)
{
    QList<ApplyQueueRowUi> rows;
    if (!sources.tracker)
        return rows;
    const AddonProcessManagementController& tracker = *sources.tracker;
    for (const QString& processId : tracker.processStates.keys()) {
        // Either sign is enough: the 4K service key or the tracker's own mark. Processes with
        // neither are left out.
        if (tracker.addonServiceSlugForProcess(processId) != AddonProcessManagementController::kExport4kKey &&
            !tracker.isExport4kProcess(processId))
            continue;
        if (const ProcessStatePtr state = tracker.processStates.value(processId))
            rows.append(_buildExportRow(sources, processId, *state));
    }
    return rows;
}

void TaskManagerExportRows::_sortExportRows(QList<ApplyQueueRowUi>& rows)
{
    // Tabs follow the numeric order of their enum, then ids are compared as text. Rows equal in
    // both keep their build order, tracker rows before queue rows.
    std::stable_sort(rows.begin(), rows.end(), [](const ApplyQueueRowUi& a, const ApplyQueueRowUi& b) {
        if (a.tab != b.tab)
            return int(a.tab) < int(b.tab);
        return a.id < b.id;
    });
}

QList<ApplyQueueRowUi> TaskManagerExportRows::build(const TaskManagerExportSources& sources)
{
    QList<ApplyQueueRowUi> rows = _rowsFromPm(sources);
    if (sources.exports)
        rows += sources.exports->buildTaskManagerRows();
    _sortExportRows(rows);
    return rows;
}

} // namespace zarvi
