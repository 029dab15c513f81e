/*
 * Works through images waiting for an add-on job. Enqueueing stores one payload per batch and one
 * item per image; the pump then looks up the head item's batch and workspace image, prepares the
 * image, submits it and lets settle() decide whether the item leaves, stays or pauses the queue.
 * The user, two retry timers and the tracker's terminal callback can all start the pump, and
 * m_pumping lets one run go at a time. A batch lives while an item names its id, so removing items
 * is followed by a prune. m_cancelEpoch ties a submission to the moment it began, so a late answer
 * can be recognised as cancelled.
 */
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"

#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_mask_paint_rules.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "features/workspace/job_tracking/task_manager_header_badge_controller.h"
#include "features/workspace/server_prep/addon_server_prep_controller.h"
#include "localization/locale_settings.h"
#include "localization/translated_string.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/network/service_error_rules.h"
#include "utils/popups/z_loaders.h"

#include <QDebug>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QUuid>

namespace zarvi {

Q_LOGGING_CATEGORY(lcApplyQueue, "zarvi.apply_queue")

namespace {

using Kind = AddonSettingsHolderKind;

// Answers an instance that already exists and null otherwise, so that merely asking for a service
// does not bring it into being.
template <class T>
T* createdService(ServiceContainer& container)
{
    if (!container.isRegistered<T>() || !container.hasInstance<T>())
        return nullptr;
    return container.findOrNull<T>();
}

// A missing translation and an empty one are treated alike: both give the fallback, so a message
// never appears blank because of its key.
QString textOr(const QString& key, const QString& fallback, const QVariantMap& data = {})
{
    const std::optional<QString> text = getTranslatedString(key, data);
    return text && !text->isEmpty() ? *text : fallback;
}

QString titleText()
{
    return textOr(QStringLiteral("addons.title"), QStringLiteral("AI Tools"));
}

// Slugs arrive with hyphens or underscores, so both spellings of the two retouch tools are
// accepted.
bool isFaceRetouchFamily(const QString& key)
{
    return key == QLatin1String("makeup-retouch") || key == QLatin1String("makeup_retouch") ||
           key == QLatin1String("face-retouch") || key == QLatin1String("face_retouch");
}

// The path of the original wins over fullPath; a blank or whitespace-only original counts as none.
// Empty when both are blank, which the pump treats like a missing file.
QString sourcePathOf(const ImageModel& image)
{
    const QString original = image.originalFullPath.value_or(QString()).trimmed();
    return original.isEmpty() ? image.fullPath.trimmed() : original;
}

} // namespace

// The tracker's terminal slot holds this, so that the queue can tell its own
// handler from another's when it closes.
struct AddonLocalApplyQueueController::TerminalHandler {
    // Becomes null when the queue is destroyed, so a terminal call that comes later does nothing.
    QPointer<AddonLocalApplyQueueController> queue;
    void operator()(const QString& processId) const
    {
        if (queue)
            queue->_onLocalQueueProcessTerminal(processId);
    }
};

AddonLocalApplyQueueController::AddonLocalApplyQueueController(ServiceContainer& container, QObject* parent)
    : AddonLocalApplyQueueController(container, Options{}, parent)
{
}

// The submitter is built from m_options, not from the moved-from parameter. This relies on
// m_options being declared before m_submitter in the class, since members are initialised in
// declaration order.
AddonLocalApplyQueueController::AddonLocalApplyQueueController(ServiceContainer& container, Options options,
                                                               QObject* parent)
    : Service(parent),
      m_container(container),
      m_options(std::move(options)),
      m_submitter(std::make_shared<AddonLocalQueueSubmitService>(container, m_options.submit))
{
    // A log given for the queue alone also serves the submitter, which is rebuilt with it. A log
    // set in the submit options takes precedence.
    if (!m_options.submit.log && m_options.log) {
        AddonLocalQueueSubmitService::Options submit = m_options.submit;
        submit.log = m_options.log;
        m_submitter = std::make_shared<AddonLocalQueueSubmitService>(container, submit);
    }
}

AddonLocalApplyQueueController::~AddonLocalApplyQueueController() = default;

AddonLocalApplyQueueController* AddonLocalApplyQueueController::existingIn(ServiceContainer& container)
{
    return createdService<AddonLocalApplyQueueController>(container);
}

// ---- lifecycle

void AddonLocalApplyQueueController::onInit()
{
    // Queued images count on the header's task badge.
    connect(&queue, &ObservableBase::changed, this, [this] { recomputeTaskManagerHeaderBadge(m_container); });
    // Posted to the event loop, so the tracker is looked up after init has returned. If there is
    // still no tracker by then, the start of each pump run tries again.
    QMetaObject::invokeMethod(
        this, [this] { installTerminalHandler(); }, Qt::QueuedConnection);
}

void AddonLocalApplyQueueController::onClose()
{
    m_slotRetryTimer.reset();
    if (AddonProcessManagementController* processes = tracker()) {
        // The slot holds a std::function; target() gives the stored handler only when its type is
        // TerminalHandler. Comparing its queue as well keeps this close from removing a handler
        // that another queue installed.
        const TerminalHandler* installed = processes->onApplyQueueProcessTerminal.target<TerminalHandler>();
        if (installed && installed->queue == this)
            processes->onApplyQueueProcessTerminal = nullptr;
    }
    startedProcessIds.clear();
    clearAll();
}

// Can be called repeatedly: with no tracker, or with this queue's handler already in place,
// nothing changes. Any other handler in the slot is replaced.
void AddonLocalApplyQueueController::installTerminalHandler()
{
    AddonProcessManagementController* processes = tracker();
    if (!processes)
        return;
    const TerminalHandler* installed = processes->onApplyQueueProcessTerminal.target<TerminalHandler>();
    if (installed && installed->queue == this)
        return;
    processes->onApplyQueueProcessTerminal = TerminalHandler{QPointer<AddonLocalApplyQueueController>(this)};
}

// ---- lookups

AddonDetailController* AddonLocalApplyQueueController::workspace() const
{
    return m_options.workspace ? m_options.workspace() : AddonDetailController::existingIn(m_container);
}

AddonProcessManagementController* AddonLocalApplyQueueController::tracker() const
{
    return m_options.tracker ? m_options.tracker() : AddonProcessManagementController::existingIn(m_container);
}

// The limit comes from the option, else the session, else the default constant. With a limit of 3
// and 2 jobs in flight the answer is 1 and the pump may go on; with 3 in flight it is 0 and the
// pump stops. The result is negative when more jobs run than the limit allows, so callers compare
// with >= 1. Without a tracker no job counts as in flight.
int AddonLocalApplyQueueController::freeSlots() const
{
    int limit = AuthenticationRepository::kDefaultAddonMaxConcurrent;
    if (m_options.maxConcurrent)
        limit = m_options.maxConcurrent();
    else if (AuthenticationRepository* session = m_container.findOrNull<AuthenticationRepository>())
        limit = session->addonMaxConcurrent();
    const AddonProcessManagementController* processes = tracker();
    return limit - (processes ? processes->countAddonJobsInFlight() : 0);
}

// Scans the workspace afresh on each call, so an image removed while it was queued gives null and
// the pump drops its item.
ImageModelPtr AddonLocalApplyQueueController::_imageModelForUuid(const QString& uuid) const
{
    AddonDetailController* holder = workspace();
    if (!holder)
        return {};
    for (const ImageModelPtr& image : holder->workspaceImages.values())
        if (image && image->uuid == uuid)
            return image;
    return {};
}

std::optional<LocalApplyBatch> AddonLocalApplyQueueController::batchFor(const QString& batchId) const
{
    const auto found = m_batches.constFind(batchId);
    if (found == m_batches.cend())
        return std::nullopt;
    return *found;
}

// Answers at most `count` items in queue order: fewer when the queue is shorter, none when count
// is zero or negative.
QList<ApplyQueueFileWatch::QueuedImage> AddonLocalApplyQueueController::queueHead(int count) const
{
    QList<QueuedImage> head;
    for (const LocalApplyQueueItem& item : queue.values()) {
        if (head.size() >= count)
            break;
        head.append(QueuedImage{item.imageUuid, item.displayName});
    }
    return head;
}

// An image is busy while it waits here or while the tracker has work in flight for it. A blank
// uuid is never busy, which enqueueBatch() has to allow for.
bool AddonLocalApplyQueueController::isImageBusyForNewApply(const QString& uuid) const
{
    const QString wanted = uuid.trimmed();
    if (wanted.isEmpty())
        return false;
    for (const LocalApplyQueueItem& item : queue.values())
        if (item.imageUuid == wanted)
            return true;
    const AddonProcessManagementController* processes = tracker();
    return processes && processes->hasInFlightAddonWorkForUuid(wanted);
}

// Both uuid and batch must match. If image A is removed from one batch during a wait and applied
// again in another, the old item counts as gone, and the pump takes up the new one with its own
// payload.
bool AddonLocalApplyQueueController::itemStillQueued(const LocalApplyQueueItem& item) const
{
    for (const LocalApplyQueueItem& queued : queue.values())
        if (queued.imageUuid == item.imageUuid && queued.batchId == item.batchId)
            return true;
    return false;
}

// ---- controls

int AddonLocalApplyQueueController::enqueueBatch(const QString& addonKey, const QJsonObject& payload,
                                                 const QList<ImageModelPtr>& images)
{
    QList<ImageModelPtr> kept;
    for (const ImageModelPtr& image : images) {
        if (!image)
            continue;
        const QString uuid = image->uuid.trimmed();
        // Blank uuids pass this test and are skipped further down. Given one busy image and one
        // with a blank uuid, `kept` holds the blank one, no busy warning appears and the answer is
        // 0.
        if (uuid.isEmpty() || !isImageBusyForNewApply(uuid))
            kept.append(image);
    }
    if (kept.isEmpty()) {
        warn(textOr(QStringLiteral("general.taskManagerImageBusy"),
                    QStringLiteral("This image is processing or already queued")));
        return 0;
    }
    const QString batchId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Stored before the first append, because each append can notify observers of the queue, and
    // an item's batch must be found by then.
    m_batches.insert(batchId, LocalApplyBatch{addonKey, payload});
    int count = 0;
    for (const ImageModelPtr& image : kept) {
        const QString uuid = image->uuid.trimmed();
        if (uuid.isEmpty())
            continue;
        const QString name = image->fileName.value_or(QString()).trimmed();
        queue.append(LocalApplyQueueItem{batchId, uuid, name.isEmpty() ? uuid : name, false});
        ++count;
    }
    // Only blank uuids were given: the batch has nothing to hold.
    _pruneEmptyBatches();
    return count;
}

QCoro::Task<> AddonLocalApplyQueueController::startQueueProcessing()
{
    if (queue.isEmpty()) {
        warn(t().addons().queueEmpty());
        co_return;
    }
    // Unpaused before the pump is called, since its loop does not run while paused. Forgetting the
    // earlier silence gives the head item a full new waiting period.
    paused = false;
    forgetProbeRetry();
    auto pumping = _pump();
    co_await pumping;
}

// Pausing does not interrupt the item being handled; the pump reads the flag again after its
// waits. Resuming posts a new run, which returns at once if the earlier one is still going.
void AddonLocalApplyQueueController::togglePause()
{
    paused = !paused.value();
    if (!paused.value()) {
        forgetProbeRetry(); // the user's resume is a fresh try
        schedulePump();
    }
}

// Leaves `paused` and the cancel epoch alone, so a submission already under way is still settled
// normally. pauseAndClear() is the one that also disowns it.
void AddonLocalApplyQueueController::clearAll()
{
    m_slotRetryTimer.reset();
    forgetProbeRetry();
    m_batches.clear();
    queue.clear();
}

void AddonLocalApplyQueueController::pauseAndClear()
{
    paused = true;
    // Makes a submission that is waiting for its answer see a different epoch, so it cancels the
    // processes it started instead of settling.
    ++m_cancelEpoch;
    startedProcessIds.clear();
    clearAll();
}

QCoro::Task<> AddonLocalApplyQueueController::cancelQueueAndActiveProcesses()
{
    // Comes before the wait below, so that no further image is submitted while the tracker
    // cancels, and a submission that answers in the meantime cancels its own processes.
    pauseAndClear();
    AddonProcessManagementController* processes = tracker();
    if (!processes)
        co_return;
    auto cancelling = processes->cancelAllActiveProcesses();
    co_await cancelling;
}

void AddonLocalApplyQueueController::removeQueuedItemByUuid(const QString& uuid)
{
    const QString wanted = uuid.trimmed();
    if (wanted.isEmpty())
        return;
    if (queue.removeIf([&](const LocalApplyQueueItem& item) { return item.imageUuid == wanted; }) > 0)
        _pruneEmptyBatches();
}

void AddonLocalApplyQueueController::dropImage(const QString& imageUuid)
{
    removeQueuedItemByUuid(imageUuid);
}

// Collects the batch ids still named by items and erases the other batches. The pump works on its
// own copy of a batch, so erasing one during a wait does not pull the payload from under it.
void AddonLocalApplyQueueController::_pruneEmptyBatches()
{
    QSet<QString> referenced;
    for (const LocalApplyQueueItem& item : queue.values())
        referenced.insert(item.batchId);
    m_batches.removeIf([&](const auto& entry) { return !referenced.contains(entry.key()); });
}

// ---- waiting for a slot

void AddonLocalApplyQueueController::_markItemWaitingSlot(const QString& imageUuid, bool waiting)
{
    // `items` refers to the live list, so the method returns right after the replacement instead
    // of walking on through a list that has changed. An item whose flag already has the wanted
    // value is left untouched.
    const QList<LocalApplyQueueItem>& items = queue.values();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).imageUuid != imageUuid)
            continue;
        if (items.at(i).waitingForSlot != waiting)
            queue.replace(i, items.at(i).copyWith(waiting));
        return;
    }
}

void AddonLocalApplyQueueController::_clearAllWaitingSlotFlags()
{
    // Looks first, so the list is not updated when no flag is set. When one is, a single update
    // clears them all instead of one replacement per item.
    bool any = false;
    for (const LocalApplyQueueItem& item : queue.values())
        any = any || item.waitingForSlot;
    if (!any)
        return;
    queue.update([](QList<LocalApplyQueueItem>& items) {
        for (LocalApplyQueueItem& item : items)
            item.waitingForSlot = false;
    });
}

void AddonLocalApplyQueueController::_scheduleSlotRetry()
{
    // Assigning the new timer destroys the previous one, so at most one slot retry is pending. The
    // conditions are read when it fires, because the queue may have been paused, emptied or picked
    // up by another run by then.
    m_slotRetryTimer = Clock::instance().start(kSlotRetryMs, this, [this] {
        if (!paused.value() && !queue.isEmpty() && !m_pumping)
            launch(_pump());
    });
}

// ---- waiting for a reply to the check of the cached upload

qint64 AddonLocalApplyQueueController::probeRetryDelayMs(int retry)
{
    // Retry 1 gives 1000 ms, retry 2 gives 2000 and retry 5 gives 16000. Retry 6 doubles to 32000,
    // which ends the loop and is cut to 30000; later retries stop at the same point, so the value
    // cannot overflow.
    qint64 delay = kProbeRetryFirstMs;
    for (int i = 1; i < retry && delay < kProbeRetryMaxMs; ++i)
        delay *= 2;
    return qMin(delay, kProbeRetryMaxMs);
}

// Without a server preparation instance the answer is false, and an image that is not ready is
// then dropped instead of held.
bool AddonLocalApplyQueueController::probeWentUnanswered(const QString& imageUuid) const
{
    const AddonServerPrepController* prep = createdService<AddonServerPrepController>(m_container);
    return prep && prep->probeWentUnanswered(imageUuid);
}

bool AddonLocalApplyQueueController::holdForProbeRetry(const LocalApplyQueueItem& item, const QString& name)
{
    const qint64 now = Clock::instance().monotonicMs();
    // The silence is counted per item: another image, or the same image in another batch, starts
    // again with no retries and the current time.
    if (!m_probeRetry || m_probeRetry->imageUuid != item.imageUuid || m_probeRetry->batchId != item.batchId)
        m_probeRetry = ProbeRetry{item.imageUuid, item.batchId, now, 0};
    // Measured on the monotonic clock from the first unanswered check, so the waits between tries
    // count too. That first check gives 0 here and goes on to a retry; at 600000 ms or more the
    // queue gives up.
    const qint64 silentMs = now - m_probeRetry->sinceMs;
    if (silentMs >= kProbeRetryGiveUpMs) {
        log(QStringLiteral("[Queue] No reply from the server for %1 (%2) in %3 ms: queue paused, the item stays")
                .arg(item.displayName, item.imageUuid)
                .arg(silentMs));
        // Forgotten before the pause, so that the next run starts a new ten-minute period instead
        // of giving up again at once.
        forgetProbeRetry();
        paused = true;
        showError(t().addons().queueServerUnreachable({.filename = name}));
        return false;
    }
    // After the first unanswered check this becomes 1: the wait is 1000 ms and the log announces
    // try 2, since the check just made was try 1.
    ++m_probeRetry->retries;
    const qint64 delay = probeRetryDelayMs(m_probeRetry->retries);
    log(QStringLiteral("[Queue] No reply to the check of %1 (%2): try %3 in %4 ms, the item stays at the head")
            .arg(item.displayName, item.imageUuid)
            .arg(m_probeRetry->retries + 1)
            .arg(delay));
    m_probeRetryTimer = Clock::instance().start(delay, this, [this] {
        if (!paused.value() && !queue.isEmpty() && !m_pumping)
            launch(_pump());
    });
    return false;
}

void AddonLocalApplyQueueController::forgetProbeRetry()
{
    m_probeRetryTimer.reset();
    m_probeRetry.reset();
}

// Called for processes the queue did not start as well; removing an unknown id has no effect. The
// slot timer and the waiting flags go because a slot may now be free, and the posted run finds out
// by testing freeSlots().
void AddonLocalApplyQueueController::_onLocalQueueProcessTerminal(const QString& processId)
{
    startedProcessIds.remove(processId);
    m_slotRetryTimer.reset();
    _clearAllWaitingSlotFlags();
    if (!paused.value())
        schedulePump();
}

void AddonLocalApplyQueueController::schedulePump()
{
    // Queued, so the caller finishes its own changes before the pump reads the state. With `this`
    // as context, a call still pending when the controller is destroyed is discarded.
    QMetaObject::invokeMethod(
        this, [this] { launch(_pump()); }, Qt::QueuedConnection);
}

// ---- the pump

QCoro::Task<> AddonLocalApplyQueueController::_pump()
{
    // No wait lies between this test and setting the flag, and runs share the UI thread, so two
    // triggers cannot both get through. A trigger turned away loses nothing while the loop is
    // still going, since the loop tests the queue, the pause and the free slots again after each
    // item.
    if (m_pumping)
        co_return;
    m_pumping = true;
    installTerminalHandler();
    while (!paused.value() && !queue.isEmpty() && freeSlots() >= 1) {
        // A copy, because the list may change or be emptied while the item is processed.
        const LocalApplyQueueItem head = queue.at(0);
        bool goOn = true;
        std::exception_ptr failure;
        try {
            auto processing = whileOpen(_processOneQueueItem(head));
            // If this throws, goOn keeps its initial true, so after the failed image has been
            // dropped the loop goes on with the next one.
            goOn = co_await processing;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // One image's fault never halts the queue: that image leaves it.
            const QString text = ServiceErrors::failureText(failure);
            log(QStringLiteral("[Queue] Lỗi khi xử lý %1 (%2): %3").arg(head.displayName, head.imageUuid, text));
            dropImage(head.imageUuid);
            showError(text);
        }
        if (!goOn)
            break;
    }
    // Cleared before the signal, so a listener that starts a new run from it is not turned away.
    m_pumping = false;
    recomputeTaskManagerHeaderBadge(m_container);
    ++m_pumpRunsEnded;
    emit pumpRunEnded();
}

// True tells the pump to look at the head again, false to end the run. Paths that answer true
// without pausing have taken the item out or found it gone; otherwise the loop would meet the same
// head again without any delay.
QCoro::Task<bool> AddonLocalApplyQueueController::_processOneQueueItem(LocalApplyQueueItem item)
{
    if (paused.value())
        co_return false;
    const std::optional<LocalApplyBatch> batch = batchFor(item.batchId);
    if (!batch) {
        dropImage(item.imageUuid);
        co_return true;
    }
    const ImageModelPtr image = _imageModelForUuid(item.imageUuid);
    if (!image) {
        dropImage(item.imageUuid);
        co_return true;
    }
    const QString source = sourcePathOf(*image);
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        const QString name = image->fileName.value_or(QString()).trimmed();
        warn(textOr(QStringLiteral("addons.imageOriginalFileMovedOrDeletedWithName"),
                    QStringLiteral("The path for image '%1' has changed or the image is no longer available.")
                        .arg(name.isEmpty() ? item.displayName : name),
                    {{QStringLiteral("fileName"), name.isEmpty() ? item.displayName : name}}));
        dropImage(item.imageUuid);
        co_return true;
    }

    // ---- preparation
    const QString key = batch->addonKey;
    const bool waitForFaceDetect = AddonServerPrepController::addonNeedsFaceDetectOnUpload(key);
    bool ready = false;
    bool prepared = false; // through the server preparation (not a mask upload)
    std::exception_ptr prepFailure;
    try {
        // These two tools send a mask. Remove object cannot go on without one and drops the image,
        // whereas inpaint-white-mask without a mask takes the ordinary server preparation.
        if (key == QLatin1String("remove-object") || key == QLatin1String("inpaint-white-mask")) {
            AddonApplySettings* holder =
                applySettingsOf(key == QLatin1String("remove-object") ? Kind::RemoveObject : Kind::InpaintWhiteMask);
            if (!holder) {
                dropImage(item.imageUuid);
                co_return true;
            }
            const bool masked = holder->hasMask(item.imageUuid);
            if (key == QLatin1String("remove-object") && !masked) {
                warn(textOr(QStringLiteral("addons.removeObjectMaskNotReady"),
                            QString::fromUtf8("Mask not ready — skipped in queue.")));
                dropImage(item.imageUuid);
                co_return true;
            }
            if (masked) {
                auto uploading = whileOpen(holder->ensureMaskUploaded(image));
                ready = co_await uploading;
            } else {
                prepared = true;
                auto preparing = whileOpen(readyOnServer(image, waitForFaceDetect));
                ready = co_await preparing;
            }
        } else {
            prepared = true;
            auto preparing = whileOpen(readyOnServer(image, waitForFaceDetect));
            ready = co_await preparing;
        }
    } catch (...) {
        prepFailure = std::current_exception();
    }
    // An exception counts as "not ready". Because prepFailure stays set, it also rules out the
    // hold for an unanswered check, so the item is dropped with a message.
    if (prepFailure) {
        log(QStringLiteral("[Queue] Chuẩn bị ảnh %1 thất bại: %2")
                .arg(item.imageUuid, ServiceErrors::failureText(prepFailure)));
        ready = false;
    }
    // Tested before any message is built, so an image the user removed during the preparation
    // causes no warning and no retry.
    if (!itemStillQueued(item))
        co_return true; // removed meanwhile; the loop looks at the new head
    if (paused.value())
        co_return false; // the item stays for the next run
    if (!ready && prepared && !prepFailure && probeWentUnanswered(item.imageUuid)) {
        // No reply is no answer: the image is kept for a later try.
        const QString name = image->fileName.value_or(QString()).trimmed();
        co_return holdForProbeRetry(item, name.isEmpty() ? item.displayName : name);
    }
    // Reached when the image is ready or its preparation ended in a real failure. Either one ends
    // the run of silence, so a later unanswered check starts counting from zero.
    forgetProbeRetry();
    if (!ready) {
        // The most specific reason wins: the mask upload's error, then the image's own preparation
        // error, then the missing face for the retouch tools, and last the general text.
        QString message = maskUploadErrorFor(key, item.imageUuid).value_or(QString());
        if (message.isEmpty())
            message = image->prepError.value_or(QString()).trimmed();
        if (message.isEmpty() && isFaceRetouchFamily(key))
            message = textOr(QStringLiteral("addons.makeupRetouchNoFaceDetected"),
                             QStringLiteral("Could not detect a face in the image."));
        if (message.isEmpty())
            message =
                textOr(QStringLiteral("addons.queueItemNoFileId"),
                       QString::fromUtf8("Image «%1» has no file_id yet — skipped in queue.").arg(item.displayName),
                       {{QStringLiteral("filename"), item.displayName}});
        dropImage(item.imageUuid);
        warn(message);
        co_return true;
    }

    // ---- submission: one image at a time
    const quint64 epoch = m_cancelEpoch;
    // A local owner keeps the service alive until the submission has answered, whatever becomes of
    // the member.
    const std::shared_ptr<AddonLocalQueueSubmitService> submitter = m_submitter;
    auto submitting = whileOpen(submitter->submitSlice(key, QList<ImageModelPtr>{image}, batch->payload));
    const AddonLocalQueueSubmitSliceOutcome outcome = co_await submitting;
    if (epoch != m_cancelEpoch) {
        // Cancelled or signed out while it was on its way: what it started goes too.
        cancelStartedProcesses(outcome.processIds);
        co_return false;
    }
    // A pause during the submission still settles it, so the image is never
    // sent twice; the run then ends.
    const bool goOn = settle(item, outcome);
    // settle() may itself pause the queue and still answer true; reading the flag here ends the
    // run in that case too.
    co_return goOn && !paused.value();
}

// Not a coroutine itself: it hands on the task of the injected function or of the registered
// preparation. The registration has to come before instance() is asked for.
QCoro::Task<bool> AddonLocalApplyQueueController::readyOnServer(ImageModelPtr image, bool waitForFaceDetect)
{
    if (m_options.ensureServerReady)
        return m_options.ensureServerReady(std::move(image), waitForFaceDetect);
    AddonServerPrepController::ensureRegistered(m_container);
    return AddonServerPrepController::instance(m_container).ensureServerReady(std::move(image), waitForFaceDetect);
}

// Sorts the answer into three cases. With no free slot the item stays and the run ends; when jobs
// were started the accepted images leave; anything else drops the image. The slot case is tested
// first so that it is not taken for a failure that would lose the image.
bool AddonLocalApplyQueueController::settle(const LocalApplyQueueItem& item,
                                            const AddonLocalQueueSubmitSliceOutcome& outcome)
{
    if (outcome.concurrentLimitReached) {
        log(QString::fromUtf8("[Queue] Server đầy slot (2210) cho item %1 (%2), giữ nguyên hàng đợi và chờ slot.")
                .arg(item.displayName, item.imageUuid));
        _markItemWaitingSlot(item.imageUuid, true);
        _scheduleSlotRetry();
        return false;
    }
    // Both conditions are needed: an answer that is not marked failed but names no image is
    // handled as a failure below.
    if (!outcome.failed && !outcome.uuids.isEmpty()) {
        startedProcessIds.unite(outcome.processIds);
        // Matching the batch as well as the uuid keeps an item that was queued again under another
        // batch during the submission.
        if (queue.removeIf([&](const LocalApplyQueueItem& queued) {
                return queued.batchId == item.batchId && outcome.uuids.contains(queued.imageUuid);
            }) > 0)
            _pruneEmptyBatches();
        return true;
    }
    dropImage(item.imageUuid);
    const QString message = outcome.message.value_or(QString()).trimmed();
    if (!message.isEmpty()) {
        showError(message);
    } else {
        // Without a reason from the service the queue stops, so that the remaining images are not
        // sent into the same unexplained result. With a message, only this image is lost and the
        // queue goes on.
        paused = true;
        warn(textOr(QStringLiteral("addons.noProcessIdForSlice"),
                    QString::fromUtf8("No valid processId received for the just-sent slice — queue paused.")));
    }
    return true;
}

void AddonLocalApplyQueueController::cancelStartedProcesses(const QSet<QString>& processIds)
{
    AddonProcessManagementController* processes = tracker();
    if (!processes)
        return;
    for (const QString& id : processIds) {
        log(QStringLiteral("[Queue] Huỷ tiến trình %1 bắt đầu sau khi hàng đợi bị huỷ").arg(id));
        // Each cancellation runs as a task of its own, so the ending pump run does not wait for
        // them.
        launch(processes->cancelAddonProcess(id));
    }
}

// ---- messages

void AddonLocalApplyQueueController::warn(const QString& message) const
{
    ZLoaders::warningSnackBar(titleText(), message);
}

void AddonLocalApplyQueueController::showError(const QString& message) const
{
    ZLoaders::errorSnackBar(titleText(), message);
}

void AddonLocalApplyQueueController::log(const QString& line) const
{
    if (m_options.log)
        m_options.log(line);
    else
        qCDebug(lcApplyQueue).noquote() << line;
}

// ---- workspace overlay tests

bool addonImageInLocalApplyQueue(const AddonLocalApplyQueueController* queue, const std::optional<QString>& uuid)
{
    const QString wanted = uuid.value_or(QString()).trimmed();
    if (wanted.isEmpty() || !queue)
        return false;
    for (const LocalApplyQueueItem& item : queue->queue.values())
        if (item.imageUuid == wanted)
            return true;
    return false;
}

// Waiting means queued here, or in flight at the tracker without being shown as working yet. An
// image already shown as working is not waiting unless it is also queued, because the queue is
// asked first.
bool addonImageWaitingForApply(const AddonLocalApplyQueueController* queue, const std::optional<QString>& uuid,
                               const AddonProcessManagementController* tracker)
{
    if (addonImageInLocalApplyQueue(queue, uuid))
        return true;
    if (!tracker)
        return false;
    const QString id = uuid.value_or(QString()).trimmed();
    if (tracker->isAddonUiWorkingForImage(id))
        return false;
    return tracker->hasInFlightAddonWorkForUuid(id);
}

// Covers both stages, working and waiting. Without a tracker, the queue alone decides.
bool addonShowQueueOverlayForImage(const AddonLocalApplyQueueController* queue, const std::optional<QString>& uuid,
                                   const AddonProcessManagementController* tracker)
{
    if (tracker && tracker->isAddonUiWorkingForImage(uuid.value_or(QString()).trimmed()))
        return true;
    return addonImageWaitingForApply(queue, uuid, tracker);
}

} // namespace zarvi
