/*
 * Runs the "apply changes" jobs of edited images from creation to a stored undo step, a failure or
 * a cancel. createProcess writes the job's row and starts its polling; broker messages pass
 * through handleApplyChangesResult and meet polled answers in handleProcessResult, where the row
 * decides whether a report still counts. A success is merged into a picture and an undo step
 * before the row is ended. The rows are the lasting record: processStates, keyed by image id, is
 * refreshed from them by the watch on active rows, which also restarts polling. m_settling holds a
 * mark per success being stored, so the two channels cannot both store it.
 */
#include "features/services/process_management/process_management_controller.h"

#include "core/service_container.h"
#include "data/local/merged_image_store.h"
#include "data/repositories/ai_repository.h"
#include "data/repositories/local/image_repository.h"
#include "data/repositories/local/process_repository.h"
#include "data/repositories/local/undo_repository.h"
#include "features/services/process_management/process_polling_service.h"
#include "features/services/tool_state/tool_state_snapshot_service.h"
#include "localization/locale_settings.h"
#include "utils/amqp/rabbit_mq_handler_service.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/network/service_error_rules.h"
#include "utils/popups/z_loaders.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>
#include <map>

namespace zarvi {

namespace {

// Used when no log sink is set; Qt's logging rules can filter it under this name.
Q_LOGGING_CATEGORY(lcEditorJobs, "zarvi.editor.jobs")

QString lowered(const std::optional<QString>& text)
{
    // An absent status becomes "", so callers need no separate null test; " Failed " becomes
    // "failed".
    return text.value_or(QString()).trimmed().toLower();
}

// Case and outer blanks do not matter, but the spelling does: " ApplyChanges" and "apply_changes"
// match, "apply-changes" does not.
bool isEditorServiceName(const QString& name)
{
    const QString lower = name.trimmed().toLower();
    return lower == QLatin1String("applychanges") || lower == QLatin1String("apply_changes");
}

// An absent list and an empty one count alike, which sends a "success" without pictures to the
// failure branch of handleProcessResult.
bool hasPhotos(const ApplyChangeResponse& response)
{
    return response.photo && !response.photo->isEmpty();
}

// For errors that carry no server code: failJob then leaves the row's error code unset and
// showError prints "unknown".
MqError failure(const QString& message)
{
    return MqError{MqError::kUnknownCode, message, std::nullopt};
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

ProcessManagementController::ProcessManagementController(ServiceContainer& container)
    : ProcessManagementController(container, Stores{})
{
}

// A store left null here is looked up in the container when it is used, so it need not be
// registered yet at construction.
ProcessManagementController::ProcessManagementController(ServiceContainer& container, Stores stores, QObject* parent)
    : Service(parent),
      m_container(container),
      m_processes(stores.processes),
      m_images(stores.images),
      m_undo(stores.undo),
      m_merged(stores.merged),
      m_ai(stores.ai)
{
}

ProcessManagementController::~ProcessManagementController()
{
    activeProcessSubscription.cancel();
    // Reports waiting for a settlement resume and find the tracker gone.
    const auto settling = m_settling;
    // The marks are copied out and the map emptied before one is completed, so a coroutine resumed
    // by complete() cannot alter the container being iterated.
    m_settling.clear();
    for (Completer<bool> mark : settling)
        mark.complete(false);
}

// Registration is lazy: the tracker is built at the first find, not here. An existing registration
// is kept.
void ProcessManagementController::ensureRegistered(ServiceContainer& container)
{
    if (!container.isRegistered<ProcessManagementController>())
        container.lazyPut<ProcessManagementController>(
            [&container] { return new ProcessManagementController(container); }, true);
    // The aliases let pollers and activity checks find the tracker by interface. They are set on
    // each call, also when the tracker was registered elsewhere.
    container.alias<EditorJobPollingTarget, ProcessManagementController>();
    container.alias<EditorJobActivity, ProcessManagementController>();
}

ProcessManagementController& ProcessManagementController::registeredIn(ServiceContainer& container)
{
    ensureRegistered(container);
    return container.find<ProcessManagementController>();
}

// Unlike registeredIn, this creates nothing: a lazy registration not yet built gives null, because
// find is reached only after hasInstance has confirmed an object.
ProcessManagementController* ProcessManagementController::existing(ServiceContainer& container)
{
    if (!container.isRegistered<ProcessManagementController>() || !container.hasInstance<ProcessManagementController>())
        return nullptr;
    return &container.find<ProcessManagementController>();
}

// ---------------------------------------------------------------- start and close

void ProcessManagementController::onInit()
{
    // May be null when the polling service does not exist yet; pollingService() then repeats the
    // lookup at each use.
    _pollingService = ProcessPollingService::existing(m_container);
    // Does not depend on the broker: with m_listensToBroker off, jobs are still followed through
    // their rows and polling.
    watchAllActiveProcesses();
    if (m_listensToBroker)
        launch(listenToBroker());
}

void ProcessManagementController::onClose()
{
    activeProcessSubscription.cancel();
}

QCoro::Task<> ProcessManagementController::listenToBroker()
{
    ServiceContainer& container = m_container;
    if (!container.isRegistered<RabbitMQHandlerService>())
        container.put<RabbitMQHandlerService>(new RabbitMQHandlerService, true);
    RabbitMQHandlerService& handler = container.find<RabbitMQHandlerService>();
    // The broker handler keeps this callback and may outlive the tracker:
    // no scope or Qt context reaches a function held elsewhere.
    QPointer<ProcessManagementController> self(this);
    // The task is launched from onInit with nobody awaiting it, so a failed broker set-up ends as
    // a log line and polling carries on alone.
    try {
        auto listening = handler.setupListenerForApplyChanges([self](QJsonValue message) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto handling = self->handleApplyChangesResult(std::move(message));
            co_await handling;
        });
        co_await whileOpen(std::move(listening));
    } catch (...) {
        log(QStringLiteral("Error listening for applyChanges results: ") +
            ServiceErrors::failureText(std::current_exception()));
    }
}

// Can return null, so each caller tests the result; jobs then rely on the broker.
ProcessPollingService* ProcessManagementController::pollingService() const
{
    return _pollingService ? _pollingService : ProcessPollingService::existing(m_container);
}

// A store handed to the constructor wins over the container's. The four accessors below follow the
// same rule, and none of them caches what it finds.
AiRepository& ProcessManagementController::ai() const
{
    return m_ai ? *m_ai : m_container.find<AiRepository>();
}

ProcessRepository& ProcessManagementController::processRepository() const
{
    return m_processes ? *m_processes : m_container.find<ProcessRepository>();
}

ImageRepository& ProcessManagementController::images() const
{
    return m_images ? *m_images : m_container.find<ImageRepository>();
}

UndoRepository& ProcessManagementController::undo() const
{
    return m_undo ? *m_undo : m_container.find<UndoRepository>();
}

MergedImageStore& ProcessManagementController::merged() const
{
    return m_merged ? *m_merged : m_container.find<MergedImageStore>();
}

void ProcessManagementController::log(const QString& line) const
{
    if (m_log)
        m_log(line);
    else
        qCDebug(lcEditorJobs).noquote() << line;
}

// ---------------------------------------------------------------- queries

ProcessStatePtr ProcessManagementController::getProcessState(qint64 imageId) const
{
    // Null for an image without an entry, which is also the case once onActiveRows has seen its
    // last active job go.
    return processStates.value(imageId);
}

// Counts images, not jobs: an image with three running jobs adds 1.
int ProcessManagementController::countEditJobsInFlight() const
{
    int count = 0;
    for (const qint64 id : processStates.keys()) {
        const ProcessStatePtr state = processStates.value(id);
        if (state && state->isProcessing.value())
            ++count;
    }
    return count;
}

// A target image is enough whatever the service name; the name is consulted only without one. Rows
// accepted by name alone have no image id, which handleProcessResult and onActiveRows must allow
// for.
bool ProcessManagementController::isEditApplyChangesProcess(const ProcessEntity& row)
{
    if (row.image.targetId)
        return true;
    return isEditorServiceName(row.serviceName.value_or(QString()));
}

// Decides from the message alone, before a row is read. A message without a service name is
// accepted unless its photo list has the shape of another service's result.
bool ProcessManagementController::isEditApplyChangesMqPayload(const QJsonObject& message)
{
    QJsonValue name = message.value(QStringLiteral("service_name"));
    if (name.isUndefined() || name.isNull())
        name = message.value(QStringLiteral("serviceName"));
    // A number or boolean is turned into text and then fails the name test, as 7 becomes "7". An
    // object or array leaves the text empty and counts as no name.
    QString text;
    if (name.isString())
        text = name.toString();
    else if (name.isDouble() || name.isBool())
        text = name.toVariant().toString();
    text = text.trimmed().toLower();
    if (!text.isEmpty() && !isEditorServiceName(text))
        return false;
    // This test also applies when the name matched: {"service_name": "applyChanges", "photo":
    // [{"image_url": "a"}]} is refused. Only the first element is examined.
    const QJsonValue photo = message.value(QStringLiteral("photo"));
    if (photo.isArray() && !photo.toArray().isEmpty() && photo.toArray().first().isObject()) {
        const QJsonObject first = photo.toArray().first().toObject();
        if (first.contains(QStringLiteral("image_url")) || first.contains(QStringLiteral("imageUrl")))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- creating a job

QCoro::Task<> ProcessManagementController::createProcess(ImageEntity image, QString processId)
{
    const qint64 imageId = image.id;
    ProcessRepository::NewProcess values;
    values.image = image;
    values.progress = 0.0;
    values.serviceName = kServiceName;
    values.status = QStringLiteral("pending");
    values.textProcess = t().edit().applyChangesSent();
    // The row must exist before the steps below: updateProcessState reads it back, and
    // handleProcessResult drops a report whose row it cannot find.
    co_await whileOpen(processRepository().createProcess(processId, values));
    // The watch on active rows may have added the entry during the wait above; that object is
    // kept, since others may already hold it.
    if (!processStates.contains(imageId)) {
        processStates.insert(imageId, std::make_shared<ProcessState>());
        emit processStateChanged(imageId);
    }
    co_await whileOpen(updateProcessState(processId, imageId));
    if (ProcessPollingService* polling = pollingService())
        polling->startPolling(processId, {});
}

// ---------------------------------------------------------------- results

QCoro::Task<> ProcessManagementController::handleApplyChangesResult(QJsonValue message)
{
    if (!message.isObject())
        co_return;
    QJsonObject map = message.toObject();
    // The wrapped form {"success": …, "data": {…}} carries the members inside.
    if (!map.contains(QStringLiteral("process_id")) && map.value(QStringLiteral("data")).isObject())
        map = map.value(QStringLiteral("data")).toObject();
    // Tested after unwrapping, so the name and photos are read from the inner map that holds them.
    if (!isEditApplyChangesMqPayload(map))
        co_return;
    // Parsing and handling errors end here as a log line and do not travel back into the broker
    // handler that awaits this callback.
    try {
        log(QStringLiteral("Received RabbitMQ applyChanges result: ") + compact(map));
        const ApplyChangeResponse response = ApplyChangeResponse::fromJson(map);
        co_await whileOpen(handleProcessResult(response.processId, response));
    } catch (...) {
        log(QStringLiteral("Error handling applyChanges result: ") +
            ServiceErrors::failureText(std::current_exception()));
    }
}

QCoro::Task<> ProcessManagementController::handleProcessResult(QString processId, ApplyChangeResponse response)
{
    const QString status = response.status.trimmed().toLower();
    // Both parts are needed: " Success " with one photo gives true, while "success" with no photo
    // gives false and is later treated as a failed job.
    const bool success = status == QLatin1String("success") && hasPhotos(response);

    // The mark is taken before the first wait: a second report of the same
    // success waits for the first to be stored and then finds the row final.
    if (success) {
        // The later report does nothing after its wait; neither the row nor the mark's value is
        // read, since the first report has dealt with the job by then.
        if (m_settling.contains(processId)) {
            auto waiting = m_settling.value(processId).future();
            co_await waiting;
            co_return;
        }
        m_settling.insert(processId, Completer<bool>());
    }
    // Has to run on each way out once the mark is inserted, early returns included; a mark left
    // behind would keep later success reports of this process waiting.
    const auto release = [this, processId, success] {
        if (!success)
            return;
        // Taken out of the map before it is completed, so whoever resumes finds no mark for this
        // process.
        Completer<bool> mark = m_settling.take(processId);
        mark.complete(true);
    };

    try {
        const std::optional<ProcessEntity> row = co_await whileOpen(processRepository().getByProcessId(processId));
        if (!row) {
            log(QStringLiteral("Process not found: ") + processId);
            release();
            co_return;
        }
        // The target id is required on top of the job test, because a row accepted by its service
        // name alone names no image to update.
        if (!isEditApplyChangesProcess(*row) || !row->image.targetId) {
            release();
            co_return;
        }
        const qint64 imageId = *row->image.targetId;
        // A job that has ended (by the other channel, a cancel or a failure)
        // is not settled again.
        if (!row->isActive && ProcessState::isTerminalStatus(lowered(row->status))) {
            release();
            co_return;
        }

        if (success) {
            // Polling is stopped after storing, not before: if settling throws, the poll has not
            // been stopped here and can report the result again.
            co_await whileOpen(settleSuccess(processId, *row, response));
            if (ProcessPollingService* polling = pollingService())
                polling->stopPolling(processId);
        } else if (ProcessState::isRunningStatus(status)) {
            ProcessRepository::ProcessUpdate update;
            update.status = status;
            update.textProcess = t().edit().applyChangesRunning();
            // The row read above may be out of date when this write runs, for instance after a
            // cancel, and a late running report must not revive an ended job.
            update.unlessTerminal = true;
            update.keepsProcessing = true;
            co_await whileOpen(processRepository().updateProcess(processId, update));
            co_await whileOpen(updateProcessState(processId, imageId));
        } else if (ProcessState::isTerminalStatus(status)) {
            // "failed", "cancelled" and a success without pictures.
            if (ProcessPollingService* polling = pollingService())
                polling->stopPolling(processId);
            // An absent error is allowed: the row then gets no error text and the user sees
            // "Unknown error".
            co_await whileOpen(failJob(processId, imageId, response.error));
        } else {
            // Row and polling stay as they are, so a later report with a known status can still
            // settle the job.
            log(QStringLiteral("Ignoring unknown applyChanges status \"%1\" of process %2")
                    .arg(response.status, processId));
        }
    } catch (...) {
        log(QStringLiteral("Error handling process result: ") + ServiceErrors::failureText(std::current_exception()));
    }
    release();
}

// Brings both ways of failing, a refusal returned by storeSuccess and an exception, to one failJob
// call. The caller must have checked that the row has a target id.
QCoro::Task<> ProcessManagementController::settleSuccess(QString processId, ProcessEntity row,
                                                         ApplyChangeResponse response)
{
    const qint64 imageId = *row.image.targetId;
    // Declared outside the try because C++ forbids co_await in a catch block; the handler records
    // the problem and failJob is awaited after it.
    std::optional<MqError> problem;
    try {
        const std::optional<ShownFailure> refused = co_await whileOpen(storeSuccess(processId, imageId, response));
        if (!refused)
            co_return;
        problem = failure(refused->text);
    } catch (...) {
        problem = failure(ServiceErrors::failureText(std::current_exception()));
    }
    log(QStringLiteral("Error storing the result of process %1: %2").arg(processId, problem->message));
    co_await whileOpen(failJob(processId, imageId, problem));
}

// Returns nothing when stored, else the reason for refusal. The row is ended last, so a failure in
// merging or in writing the undo step leaves it open for failJob and never shows a success without
// its step.
QCoro::Task<std::optional<ShownFailure>> ProcessManagementController::storeSuccess(QString processId, qint64 imageId,
                                                                                   ApplyChangeResponse response)
{
    const std::optional<ImageEntity> image = co_await whileOpen(images().getById(imageId));
    if (!image) {
        log(QStringLiteral("Image not found: ") + QString::number(imageId));
        co_return ShownFailure::plain(QStringLiteral("Image not found"));
    }
    // The base: the newest step's merged picture, else the original.
    const QList<UndoEntity> steps = co_await whileOpen(undo().getUndoListByImage(imageId));
    std::optional<QString> base;
    // Relies on the list being newest first. The original is used when there are no steps at all;
    // a newest step without a picture path leaves the base unset and is refused below.
    if (!steps.isEmpty()) {
        const UndoEntity& newest = steps.first();
        if (newest.mergedImage.value && newest.mergedImage.value->filePath)
            base = newest.mergedImage.value->filePath;
    } else if (!image->fullPath.isEmpty()) {
        base = image->fullPath;
    }
    if (!base || base->isEmpty() || !QFileInfo::exists(*base)) {
        log(QStringLiteral("Image path not found for image: ") + QString::number(imageId));
        co_return ShownFailure::plain(QStringLiteral("Image path not found"));
    }

    // Changes without a face image are skipped: three changes, one of them without, give two
    // faces.
    QList<MergedFace> faces;
    for (const Changes& change : response.photo.value_or(QList<Changes>()))
        if (change.faceImage)
            faces.append(MergedFace{change.faceImage->url, change.faceImage->xyxy});
    // With no faces there is nothing to merge, so no undo step is made, yet the job still ends as
    // a success.
    if (!faces.isEmpty()) {
        const std::optional<MergedImageEntity> picture =
            co_await whileOpen(merged().mergeFaceSaveAndIndex(faces, *base));
        if (!picture)
            co_return ShownFailure::plain(QStringLiteral("The merged image could not be stored"));
        // Captured after the merge has finished, so the step records the tools as they are when it
        // is stored, not when the job was sent.
        const QString snapshot = ToolStateSnapshotService::instance().capture(m_container).toJsonString();
        co_await whileOpen(undo().createUndo(compact(response.toJson()), *image, *picture, snapshot, kStepTool));
    }
    ProcessRepository::ProcessUpdate update;
    update.status = QStringLiteral("success");
    update.progress = 100.0;
    update.isActive = false;
    co_await whileOpen(processRepository().updateProcess(processId, update));
    co_await whileOpen(updateProcessState(processId, imageId));
    co_return std::nullopt;
}

QCoro::Task<> ProcessManagementController::failJob(QString processId, qint64 imageId, std::optional<MqError> error)
{
    ProcessRepository::ProcessUpdate update;
    update.status = QStringLiteral("failed");
    // The unknown code is a placeholder, so the row's error code stays unset instead of holding
    // it.
    if (error && error->code != MqError::kUnknownCode)
        update.errorCode = error->code;
    if (error && !error->message.isEmpty())
        update.errorMessage = error->message;
    update.isActive = false;
    co_await whileOpen(processRepository().updateProcess(processId, update));
    // Looked up after the row is written: a missing image skips the state change below, but the
    // job is already marked failed and the error is still shown.
    const std::optional<ImageEntity> image = co_await whileOpen(images().getById(imageId));
    if (!image) {
        log(QStringLiteral("Image not found: ") + QString::number(imageId));
    } else if (const ProcessStatePtr state = processStates.value(imageId)) {
        state->isProcessing.set(false);
        state->message.set(t().edit().applyChangesFailed());
        state->serverEstimatedEndAt.set(std::nullopt);
        state->isError.set(true);
        writeEntry(imageId, state);
    }
    showError(error);
}

void ProcessManagementController::showError(const std::optional<MqError>& error)
{
    const QString code =
        error && error->code != MqError::kUnknownCode ? QString::number(error->code) : QStringLiteral("unknown");
    const QString message = error && !error->message.isEmpty() ? error->message : QStringLiteral("Unknown error");
    // Code 12 with "No face" gives "(12) : No face"; no error gives "(unknown) : Unknown error".
    // The two-argument arg() fills both places in one pass, so a "%1" inside a server message
    // stays as it is.
    ZLoaders::errorSnackBar(t().edit().applyChangesFailed(), QVariant(QStringLiteral("(%1) : %2").arg(code, message)));
}

// Refreshes an existing entry and never adds one, which is why createProcess inserts it first.
// Without a row or an entry nothing changes.
QCoro::Task<> ProcessManagementController::updateProcessState(QString processId, qint64 imageId)
{
    const std::optional<ProcessEntity> row = co_await whileOpen(processRepository().getByProcessId(processId));
    if (!row)
        co_return;
    if (const ProcessStatePtr state = processStates.value(imageId)) {
        // Passes this one row, whereas onActiveRows passes all the image's active edit jobs.
        state->updateFromProcesses({*row});
        writeEntry(imageId, state);
    }
}

// Callers change the shared state in place, so the map often gets back the pointer it had; the
// signal is what tells listeners that the contents changed.
void ProcessManagementController::writeEntry(qint64 imageId, const ProcessStatePtr& state)
{
    if (!processStates.update(imageId, [&state](ProcessStatePtr& entry) { entry = state; }))
        processStates.insert(imageId, state);
    emit processStateChanged(imageId);
}

// ---------------------------------------------------------------- the active rows

void ProcessManagementController::watchAllActiveProcesses()
{
    // Keeps a single subscription if the watch is started again.
    activeProcessSubscription.cancel();
    // The subscription is this tracker's and ends with it.
    activeProcessSubscription =
        processRepository().watchAllActiveProcesses().subscribe([this](const QList<ProcessEntity>& rows) {
            if (!isClosed())
                onActiveRows(rows);
        });
}

// Treats each delivery as the complete list of active rows: images in it are refreshed, and known
// images missing from it lose their entry.
void ProcessManagementController::onActiveRows(const QList<ProcessEntity>& rows)
{
    // Edit jobs without a target image share the group 0.
    std::map<qint64, QList<ProcessEntity>> groups;
    for (const ProcessEntity& row : rows)
        if (isEditApplyChangesProcess(row))
            groups[row.image.targetId.value_or(0)].append(row);
    ProcessPollingService* polling = pollingService();
    for (auto& [imageId, group] : groups) {
        // Highest row id first: 3, 9, 5 become 9, 5, 3, so the state is computed with the latest
        // row in front.
        std::stable_sort(group.begin(), group.end(),
                         [](const ProcessEntity& a, const ProcessEntity& b) { return a.id > b.id; });
        // The existing object is reused, so whoever holds the pointer sees the new values.
        ProcessStatePtr state = processStates.value(imageId);
        if (!state)
            state = std::make_shared<ProcessState>();
        state->updateFromProcesses(group);
        writeEntry(imageId, state);
        // Every job not ended is polled again (after a restart too).
        for (const ProcessEntity& row : group)
            if (polling && ProcessState::isRunningStatus(lowered(row.status)) &&
                !polling->hasActiveTimer(row.processId))
                polling->startPolling(row.processId, {});
    }
    // A copy of the keys, as the loop removes entries. With 4 and 7 known and only 7 delivered, 4
    // is reset and removed.
    const QList<qint64> known = processStates.keys();
    for (const qint64 imageId : known) {
        if (groups.count(imageId))
            continue;
        // Others may still hold the shared state after its removal; the reset keeps them from
        // showing a job that is gone.
        if (const ProcessStatePtr state = processStates.value(imageId))
            state->reset();
        processStates.remove(imageId);
        emit processStateChanged(imageId);
    }
}

// ---------------------------------------------------------------- cancelling

QCoro::Task<> ProcessManagementController::cancelAllActiveProcesses()
{
    try {
        // Turns the subscription into a single read: the coroutine waits for the first delivery
        // and works on that list.
        Completer<QList<ProcessEntity>> first;
        db::Subscription once = processRepository().watchAllActiveProcesses().subscribe(
            [first](const QList<ProcessEntity>& rows) mutable { first.complete(rows); });
        const QList<ProcessEntity> rows = co_await whileOpen(first.future());
        // Ended before the loop below, whose row updates would otherwise bring further deliveries
        // here.
        once.cancel();
        QStringList ids;
        for (const ProcessEntity& row : rows)
            if (isEditApplyChangesProcess(row) && ProcessState::isRunningStatus(lowered(row.status)))
                ids.append(row.processId);
        if (ids.isEmpty()) {
            log(QStringLiteral("ProcessManagement: Không có tiến trình nào để hủy."));
            co_return;
        }
        log(QStringLiteral("ProcessManagement: Cancelling %1 processes: %2").arg(ids.size()).arg(ids.join(", ")));
        for (const QString& id : ids) {
            // Caught per job, so one failed cancel does not keep the rest from being cancelled.
            try {
                // The server is asked first: if it throws, the row is not marked cancelled and its
                // polling is not stopped, so the job's real outcome can still arrive.
                co_await whileOpen(ai().cancelProcess(id));
                if (ProcessPollingService* polling = pollingService())
                    polling->stopPolling(id);
                ProcessRepository::ProcessUpdate update;
                update.status = QStringLiteral("cancelled");
                update.isActive = false;
                co_await whileOpen(processRepository().updateProcess(id, update));
                // A delivery of the active rows read before the row was
                // written still shows the job running, and starts its poll
                // again; every later one shows it ended.
                if (ProcessPollingService* polling = pollingService())
                    polling->stopPolling(id);
            } catch (...) {
                log(QStringLiteral("Error cancelling process %1: %2")
                        .arg(id, ServiceErrors::failureText(std::current_exception())));
            }
        }
    } catch (...) {
        log(QStringLiteral("Error in ProcessManagement cancelAllActiveProcesses: ") +
            ServiceErrors::failureText(std::current_exception()));
    }
}

} // namespace zarvi
