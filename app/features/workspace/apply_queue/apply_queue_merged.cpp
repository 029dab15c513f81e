/*
 * Turns the tracker's process states, the local apply queue and the workspace images into task
 * list rows. For a server process, a state test picks the tab, the tracker's uuids lead to a
 * workspace image, and _serverRow builds the row; a process without such an image gets no row. The
 * three state tests exclude one another, so a process lands in at most one tab. Local queue items
 * join the processing tab after the server rows. The flat list calls the three tab builders, so it
 * follows the same rules. Nothing is cached, so the builders can be called in any order.
 */
#include "features/workspace/apply_queue/apply_queue_merged.h"

#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "localization/locale_settings.h"

#include <algorithm>

namespace zarvi {

namespace {

// Sort keys for rows without a workspace position. Both must stay above any real list index, and
// in this order: a row at index 5 comes before one whose image has left the workspace, which comes
// before one with no uuid.
constexpr qint64 kNotInListKey = 1000000000;
constexpr qint64 kNoUuidKey = 2000000000;

// Returns the trimmed text, or none when it is missing or only whitespace. The thumbnail and title
// fallbacks below depend on this, since a blank value must count as absent for the next candidate
// to be tried.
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

// Both sides are trimmed before comparing, so padding around an id does not break the match. The
// first match wins, and a null workspace or blank uuid gives a null image, which callers must
// handle.
ImageModelPtr imageByUuid(const AddonDetailController* workspace, const QString& uuid)
{
    if (!workspace || uuid.trimmed().isEmpty())
        return {};
    const QString wanted = uuid.trimmed();
    for (const ImageModelPtr& image : workspace->workspaceImages)
        if (image && image->uuid.trimmed() == wanted)
            return image;
    return {};
}

// A terminal status outranks the error flag: "success" with isError still set is not a failure.
// With no terminal status, or an unrecognised one, the error flag alone decides.
bool isFailed(const ProcessState& state)
{
    const std::optional<QString> terminal = state.terminalStatus.value();
    if (terminal == QStringLiteral("failed") || terminal == QStringLiteral("cancelled"))
        return true;
    return terminal != QStringLiteral("success") && state.isError.value();
}

// An error or any terminal status ends the running state, whatever the progress says. Otherwise a
// progress strictly between 0 and 100 is enough: 40 counts as running even with isProcessing
// unset, while 0 or 100 needs that flag.
bool isRunning(const ProcessState& state)
{
    if (state.isError.value() || state.terminalStatus.hasValue())
        return false;
    const double progress = state.progress.value();
    return state.isProcessing.value() || (progress > 0 && progress < 100);
}

// Newest first; a row with a time before one without; then by id.
struct TimedRow {
    ApplyQueueRowUi row;
    std::optional<QDateTime> key;
};

// The id comparison settles equal or missing times. Without it such rows would keep the order in
// which the process keys were listed, which need not be a meaningful one.
void sortByTime(QList<TimedRow>& rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const TimedRow& a, const TimedRow& b) {
        if (a.key && b.key && *a.key != *b.key)
            return *a.key > *b.key;
        if (a.key.has_value() != b.key.has_value())
            return a.key.has_value();
        return a.row.id < b.row.id;
    });
}

// The best time known for a finished process: its completion, else its processing start, else the
// start of its queue wait. With none of these the row sorts after the timed ones.
std::optional<QDateTime> timeKey(const ProcessState& state)
{
    if (const auto completed = state.completedAt.value())
        return completed;
    if (const auto estimate = state.processingStartedAt.value())
        return estimate;
    return state.queueWaitStartAt.value();
}

QList<ApplyQueueRowUi> unwrap(const QList<TimedRow>& rows)
{
    QList<ApplyQueueRowUi> out;
    out.reserve(rows.size());
    for (const TimedRow& row : rows)
        out.append(row.row);
    return out;
}

} // namespace

ApplyQueueMerged::Sources ApplyQueueMerged::Sources::registered(ServiceContainer& container)
{
    // The values are positional and must follow the field order of Sources: workspace, tracker,
    // queue. The pointers are borrowed, and each may be null, which the row builders accept.
    return {AddonDetailController::existingIn(container), AddonProcessManagementController::existingIn(container),
            AddonLocalApplyQueueController::existingIn(container)};
}

QColor ApplyQueueMerged::_thumbForKey(const QString& key)
{
    // FNV-1a over the UTF-16 code units.
    quint32 hash = 2166136261u;
    for (const QChar c : key) {
        hash ^= c.unicode();
        hash *= 16777619u;
    }
    return QColor::fromRgb((hash >> 16) & 0xFF, (hash >> 8) & 0xFF, hash & 0xFF);
}

std::optional<QString> ApplyQueueMerged::_thumbNetworkUrl(const ImageModelPtr& image, bool preferEdited)
{
    if (!image)
        return std::nullopt;
    // The edited picture is only a preference: when its URL is blank the original is used, so
    // asking for it never costs the row its thumbnail.
    if (preferEdited)
        if (auto edited = nonBlank(image->imageEditedUrl))
            return edited;
    return nonBlank(image->imageUrl);
}

std::optional<QString> ApplyQueueMerged::_resolveThumbNetworkUrl(const std::optional<QString>& override_,
                                                                 const ImageModelPtr& image, bool preferEdited)
{
    if (auto given = nonBlank(override_))
        return given;
    return _thumbNetworkUrl(image, preferEdited);
}

// Tries the override, then the preview file, then the full-size file. An override is used even
// without an image. The paths are not checked for existence here.
std::optional<QString> ApplyQueueMerged::_resolveThumbFilePath(const std::optional<QString>& override_,
                                                               const ImageModelPtr& image)
{
    if (auto given = nonBlank(override_))
        return given;
    if (!image)
        return std::nullopt;
    if (auto preview = nonBlank(image->previewFullPath))
        return preview;
    return nonBlank(image->fullPath);
}

QString ApplyQueueMerged::_successSubtitle(const ProcessState& state)
{
    const std::optional<QDateTime> completed = state.completedAt.value();
    if (!completed)
        return t().addons().done();
    const QDateTime local = completed->toLocalTime();
    return t().addons().addonQueueFinishedAt(
        {.time = local.toString(QStringLiteral("HH:mm")), .date = local.toString(QStringLiteral("dd/MM/yyyy"))});
}

// An explicit terminal status decides first. Without a recognised one, success is inferred from
// progress of at least 100 with neither the processing nor the error flag set, so a process at 100
// that is still flagged as processing stays in the processing tab.
bool ApplyQueueMerged::_isAddonSuccess(const ProcessState& state)
{
    const std::optional<QString> terminal = state.terminalStatus.value();
    if (terminal == QStringLiteral("success"))
        return true;
    if (terminal == QStringLiteral("failed") || terminal == QStringLiteral("cancelled"))
        return false;
    return !state.isProcessing.value() && !state.isError.value() && state.progress.value() >= 100;
}

// Common builder for the rows of tracked processes in all three tabs. The row id is the process
// id, which isTaskManagerExportProcessRow later hands back to the tracker; the image is identified
// separately by imageUuid.
ApplyQueueRowUi ApplyQueueMerged::_serverRow(const ImageModelPtr& image, ApplyQueueRowPhase phase, bool preferEdited,
                                             const QString& processId, ApplyQueueTab tab, const ServerRowValues& values)
{
    const QString uuid = image ? image->uuid.trimmed() : QString();
    // A blank file name falls back to the uuid, so the row has a title whenever its image has an
    // id.
    QString title = image ? nonBlank(image->fileName).value_or(QString()) : QString();
    if (title.isEmpty())
        title = uuid;
    return ApplyQueueRowUi{
        .id = processId,
        .imageUuid = uuid.isEmpty() ? std::nullopt : std::optional<QString>(uuid),
        .title = title,
        .tab = tab,
        .phase = phase,
        .accentColor = _thumbForKey(uuid),
        .thumbFilePath = _resolveThumbFilePath(values.thumbFilePathOverride, image),
        .thumbNetworkUrl = _resolveThumbNetworkUrl(values.thumbNetworkUrlOverride, image, preferEdited),
        .progress = ApplyQueueRowUi::clampedProgress(values.progress),
        .statusLabel = values.successStatusLabel,
        .errorMessage = values.errorMessage,
        .estimatedEndAt = values.estimatedEndAt,
        .progressStartedAt = values.progressStartedAt,
        .titleBadgeText = values.titleBadgeText,
    };
}

// A process may cover several images, but its row shows one. Images removed from the workspace are
// skipped, so the row disappears only when none of them is left.
ImageModelPtr ApplyQueueMerged::_imageForProcess(const Sources& sources, const QString& processId)
{
    if (!sources.tracker || !sources.workspace)
        return {};
    const std::optional<QStringList> uuids = sources.tracker->uuidsForAddonProcess(processId);
    if (!uuids)
        return {};
    for (const QString& uuid : *uuids)
        if (ImageModelPtr image = imageByUuid(sources.workspace, uuid))
            return image;
    return {};
}

// Holds the whole condition for a processing row. Both rowsForProcessingTab and
// runningAddonRowCount go through it, which keeps the badge count in step with the list; a change
// to the condition belongs here rather than in either caller.
ImageModelPtr ApplyQueueMerged::_runningRowImage(const Sources& sources, const QString& processId)
{
    if (!sources.tracker)
        return {};
    const ProcessStatePtr state = sources.tracker->processStates.value(processId);
    if (!state || !isRunning(*state))
        return {};
    return _imageForProcess(sources, processId);
}

int ApplyQueueMerged::runningAddonRowCount(const Sources& sources)
{
    if (!sources.tracker || !sources.workspace)
        return 0;
    int count = 0;
    // 4K exports are left out of the count only; the processing tab still lists them.
    for (const QString& processId : sources.tracker->processStates.keys())
        if (!sources.tracker->isExport4kProcess(processId) && _runningRowImage(sources, processId))
            ++count;
    return count;
}

QList<ApplyQueueRowUi> ApplyQueueMerged::rowsForProcessingTab(const Sources& sources)
{
    QList<ApplyQueueRowUi> server;
    if (sources.tracker && sources.workspace) {
        for (const QString& processId : sources.tracker->processStates.keys()) {
            const ImageModelPtr image = _runningRowImage(sources, processId);
            if (!image)
                continue;
            const ProcessStatePtr state = sources.tracker->processStates.value(processId);
            // The tracker keeps progress as a percentage while the row takes a fraction: 40
            // becomes 0.4.
            const double fraction = ApplyQueueRowUi::clampedProgress(state->progress.value() / 100.0);
            // A running process that has made no progress yet is shown as waiting on the server,
            // even when its isProcessing flag is set.
            const ApplyQueueRowPhase phase =
                state->progress.value() > 0 ? ApplyQueueRowPhase::processing : ApplyQueueRowPhase::queuedWaitingServer;
            server.append(_serverRow(image, phase, false, processId, ApplyQueueTab::processing,
                                     {.estimatedEndAt = state->serverEstimatedEndAt.value(),
                                      .progress = fraction,
                                      .progressStartedAt = state->processingStartedAt.value()}));
        }
        // Sorting happens before the local items are added, so here those keep their queue order
        // below the server rows. The flat list sorts again and puts them in workspace order
        // instead.
        _sortByPhaseRankThenListOrder(server, sources.workspace);
    }

    if (sources.queue) {
        const Translations& tr = t();
        for (const LocalApplyQueueItem& item : sources.queue->queue) {
            const ImageModelPtr image = imageByUuid(sources.workspace, item.imageUuid);
            QString status;
            // Waiting for a slot is tested first, so it wins even when the item's batch is known.
            // An item with neither is reported as not sent.
            if (item.waitingForSlot)
                status = tr.addons().queueWaitingSlot();
            else if (sources.queue->batchFor(item.batchId))
                status = tr.addons().queuePreparingPleaseWait();
            else
                status = t().addons().queueNotSent();
            // A local item has no process id yet, so its image uuid serves as the row id and
            // imageUuid stays unset. _rowUuidForListOrder relies on this. The image may be null,
            // in which case the row still appears, without a thumbnail.
            server.append(ApplyQueueRowUi{
                .id = item.imageUuid,
                .title = item.displayName,
                .tab = ApplyQueueTab::processing,
                .phase = ApplyQueueRowPhase::localQueued,
                .accentColor = _thumbForKey(item.imageUuid),
                .thumbFilePath = image ? _resolveThumbFilePath(std::nullopt, image) : std::nullopt,
                .thumbNetworkUrl = image ? nonBlank(image->imageUrl) : std::nullopt,
                .queueNote = status,
                .titleBadgeText =
                    item.waitingForSlot ? std::optional<QString>(tr.addons().queueWaitingSlot()) : std::nullopt,
            });
        }
    }
    return server;
}

QList<ApplyQueueRowUi> ApplyQueueMerged::rowsForSuccessTab(const Sources& sources)
{
    QList<TimedRow> rows;
    if (!sources.tracker || !sources.workspace)
        return {};
    const AddonProcessManagementController& tracker = *sources.tracker;
    for (const QString& processId : tracker.processStates.keys()) {
        const ProcessStatePtr state = tracker.processStates.value(processId);
        if (!state || !_isAddonSuccess(*state))
            continue;
        const ImageModelPtr image = _imageForProcess(sources, processId);
        if (!image)
            continue;
        const QString subtitle = _successSubtitle(*state);
        ApplyQueueRowUi row;
        // Either sign marks an export: the recorded service slug or the tracker's own test. The
        // saved file then supplies both the thumbnail and a second subtitle line; with no saved
        // path the subtitle stays on one line and the image's own files are used.
        if (tracker.addonServiceSlugForProcess(processId) == AddonProcessManagementController::kExport4kKey ||
            tracker.isExport4kProcess(processId)) {
            const std::optional<QString> saved = nonBlank(tracker.export4kSavedPaths.value(processId));
            row = _serverRow(image, ApplyQueueRowPhase::success, false, processId, ApplyQueueTab::success,
                             {.successStatusLabel = saved ? subtitle + QLatin1Char('\n') + *saved : subtitle,
                              .thumbFilePathOverride = saved,
                              .titleBadgeText = kExportBadge});
        } else {
            // The result is looked up for the image shown in the row, since a process can have
            // several. When there is one it becomes the thumbnail; otherwise preferEdited is true
            // and the image's edited URL is tried before the original.
            const std::optional<QString> result = nonBlank(tracker.resultImageUrlForProcess(processId, image->uuid));
            row = _serverRow(image, ApplyQueueRowPhase::success, !result, processId, ApplyQueueTab::success,
                             {.successStatusLabel = subtitle, .thumbNetworkUrlOverride = result});
        }
        rows.append({row, timeKey(*state)});
    }
    sortByTime(rows);
    return unwrap(rows);
}

QList<ApplyQueueRowUi> ApplyQueueMerged::rowsForFailedTab(const Sources& sources)
{
    QList<TimedRow> rows;
    if (!sources.tracker || !sources.workspace)
        return {};
    for (const QString& processId : sources.tracker->processStates.keys()) {
        const ProcessStatePtr state = sources.tracker->processStates.value(processId);
        if (!state || !isFailed(*state))
            continue;
        const ImageModelPtr image = _imageForProcess(sources, processId);
        if (!image)
            continue;
        // A cancelled process shows the translated cancel text in place of any stored error
        // message. For other failures a blank message becomes none.
        const std::optional<QString> error = state->terminalStatus.value() == QStringLiteral("cancelled")
                                                 ? std::optional<QString>(t().general().cancelled())
                                                 : nonBlank(state->errorMessage.value());
        rows.append({_serverRow(image, ApplyQueueRowPhase::failed, false, processId, ApplyQueueTab::failed,
                                {.errorMessage = error}),
                     timeKey(*state)});
    }
    sortByTime(rows);
    return unwrap(rows);
}

QList<ApplyQueueRowUi> ApplyQueueMerged::rowsForTaskManagerFlat(const Sources& sources)
{
    QList<ApplyQueueRowUi> rows = rowsForProcessingTab(sources);
    // This must run before the finished rows are added: they are ordered by time, and sorting them
    // here would replace that with rank and workspace order.
    _sortByPhaseRankThenListOrder(rows, sources.workspace);
    rows += rowsForSuccessTab(sources);
    rows += rowsForFailedTab(sources);
    return rows;
}

bool ApplyQueueMerged::isTaskManagerExportProcessRow(const ApplyQueueRowUi& row,
                                                     const AddonProcessManagementController* tracker)
{
    if (!tracker)
        return false;
    // The badge is a second sign because rowsForSuccessTab also sets it for processes recognised
    // by their slug alone. Processing and failed exports carry no badge and are found through the
    // tracker by row id.
    return tracker->isExport4kProcess(row.id) || row.titleBadgeText == kExportBadge;
}

// Lower ranks come first: work with visible progress, work at zero, jobs waiting on the server,
// then local items. Rank outweighs workspace position, so a job at 30% on image 8 precedes a
// waiting one on image 1.
int ApplyQueueMerged::_processingRankForTieBreak(const ApplyQueueRowUi& row)
{
    switch (row.phase) {
    case ApplyQueueRowPhase::processing:
        return row.progress > 0 ? 0 : 1;
    case ApplyQueueRowPhase::queuedWaitingServer:
        return 2;
    case ApplyQueueRowPhase::localQueued:
        return 3;
    default:
        return 4;
    }
}

std::optional<QString> ApplyQueueMerged::_rowUuidForListOrder(const ApplyQueueRowUi& row)
{
    if (row.phase == ApplyQueueRowPhase::localQueued)
        return nonBlank(row.id);
    return nonBlank(row.imageUuid);
}

// The key is the zero-based position of the image in the workspace. The uuid arrives already
// trimmed from nonBlank, so only the image's side is trimmed here.
qint64 ApplyQueueMerged::_listImageOrderKey(const ApplyQueueRowUi& row, const AddonDetailController* workspace)
{
    const std::optional<QString> uuid = _rowUuidForListOrder(row);
    if (!uuid)
        return kNoUuidKey;
    if (workspace) {
        const QList<ImageModelPtr>& images = workspace->workspaceImages.values();
        for (qsizetype i = 0; i < images.size(); ++i)
            if (images[i] && images[i]->uuid.trimmed() == *uuid)
                return i;
    }
    return kNotInListKey;
}

void ApplyQueueMerged::_sortByPhaseRankThenListOrder(QList<ApplyQueueRowUi>& rows,
                                                     const AddonDetailController* workspace)
{
    // The keys are worked out once per row and stored, because finding a position scans the
    // workspace list and would otherwise be repeated at every comparison.
    struct Keyed {
        int rank;
        qint64 order;
        ApplyQueueRowUi row;
    };
    QList<Keyed> keyed;
    keyed.reserve(rows.size());
    for (ApplyQueueRowUi& row : rows)
        keyed.append({_processingRankForTieBreak(row), _listImageOrderKey(row, workspace), std::move(row)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.order != b.order)
            return a.order < b.order;
        return a.row.id < b.row.id;
    });
    rows.clear();
    for (Keyed& entry : keyed)
        rows.append(std::move(entry.row));
}

} // namespace zarvi
