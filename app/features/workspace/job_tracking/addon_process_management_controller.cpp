/*
 * Follows add-on jobs that run on the server and carries their outcome to the stored row, the
 * in-memory state, the workspace images and the notifications. createProcess records a job, then
 * opens its broker queue and polling; onActiveRows does the like for running rows found in the
 * repository. Broker messages pass through onAddonMqMessage into handleProcessResult, where a lane
 * per process applies them one after another, since the steps suspend and share maps keyed by
 * process id. A 4K export ends once its file is saved. A cancel or the file watchdog can end a job
 * from this side.
 */
#include "features/workspace/job_tracking/addon_process_management_controller.h"

#include "core/completer.h"
#include "core/service_container.h"
#include "data/models/image_model.h"
#include "data/repositories/ai_repository.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "data/repositories/local/process_repository.h"
#include "data/storage/saved_addon_images_store.h"
#include "features/services/loading_messages/loading_message_service.h"
#include "features/services/notifications/desktop_notification_service.h"
#include "features/services/process_management/process_polling_service.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/job_tracking/apply_queue_file_watch.h"
#include "features/workspace/job_tracking/task_manager_header_badge_controller.h"
#include "features/workspace/output_history/addon_output_history_inferer.h"
#include "features/workspace/settings/mask/inpaint_white_mask_settings_controller.h"
#include "features/workspace/settings/mask/remove_object_settings_controller.h"
#include "localization/translated_string.h"
#include "utils/amqp/rabbit_mq_handler_service.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/helpers/background_task.h"
#include "utils/helpers/shell_services.h"
#include "utils/helpers/z_helper_functions.h"
#include "utils/image/z_image_utils.h"
#include "utils/network/service_error_rules.h"
#include "utils/popups/z_loaders.h"
#include "utils/response/json_reader.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <exception>
#include <limits>

#include <qcoro/qcorofuture.h>

namespace zarvi {

namespace {

Q_LOGGING_CATEGORY(lcAddonPm, "zarvi.addon.jobs")

QString lowered(const std::optional<QString>& text)
{
    // Absent and blank text both become "", so statuses and service names compare without a null
    // check: " Success " gives "success".
    return text.value_or(QString()).trimmed().toLower();
}

QString trimmedOr(const std::optional<QString>& text)
{
    return text.value_or(QString()).trimmed();
}

// The path the watchdog checks: the user's source file, else the working copy.
QString watchedPath(const ImageModel& image)
{
    const QString original = image.originalFullPath.value_or(QString());
    return original.isEmpty() ? image.fullPath : original;
}

QString translatedOr(const QString& key, const QString& fallback, const QVariantMap& data = {})
{
    const std::optional<QString> text = getTranslatedString(key, data);
    // An empty translation counts as missing, so a snack bar is not shown with a blank title.
    return text && !text->isEmpty() ? *text : fallback;
}

} // namespace

AddonProcessManagementController::AddonProcessManagementController(ServiceContainer& container,
                                                                   ProcessRepository* processes, AiRepository* ai,
                                                                   QObject* parent)
    : Service(parent),
      m_container(container),
      m_processes(processes),
      m_ai(ai)
{
}

AddonProcessManagementController::~AddonProcessManagementController() = default;

AddonProcessManagementController* AddonProcessManagementController::existingIn(ServiceContainer& container)
{
    // Both checks come before find, so asking for the tracker yields null while no instance
    // exists.
    if (!container.isRegistered<AddonProcessManagementController>() ||
        !container.hasInstance<AddonProcessManagementController>())
        return nullptr;
    return &container.find<AddonProcessManagementController>();
}

void AddonProcessManagementController::setMqReadiness(std::function<QCoro::Task<>()> readiness)
{
    // Awaited before a process queue is subscribed, in createProcess and in subscribeWhenReady. It
    // may stay unset; a throw from it is logged and the subscription goes ahead.
    m_mqReadiness = std::move(readiness);
}

// ---------------------------------------------------------------- start and close

void AddonProcessManagementController::onInit()
{
    // The poller is looked up before the stored rows are watched, because the first list of rows
    // may already start polling.
    m_pollingService = ProcessPollingService::existing(m_container);
    trackStoredActiveProcesses();
    startFileCheckTimer();
}

void AddonProcessManagementController::onClose()
{
    // The row subscription goes first, so no new row starts work while the timers are being
    // dropped. Clearing the delayed timers means their queues are not unsubscribed by them any
    // more.
    m_activeProcessSubscription.reset();
    m_fileCheckTimer.reset();
    m_delayedUnsubscribeTimers.clear();
}

ProcessPollingService* AddonProcessManagementController::pollingService() const
{
    // While none was found at the start, the container is asked again at each call, so a poller
    // registered later is still used.
    if (m_pollingService)
        return m_pollingService;
    return ProcessPollingService::existing(m_container);
}

ProcessRepository& AddonProcessManagementController::processRepository() const
{
    // A repository given to the constructor wins. Otherwise the container must hold one, as the
    // result is a reference and cannot say "none".
    return m_processes ? *m_processes : m_container.find<ProcessRepository>();
}

AiRepository& AddonProcessManagementController::ai() const
{
    return m_ai ? *m_ai : m_container.find<AiRepository>();
}

void AddonProcessManagementController::log(const QString& line) const
{
    // A sink set in m_log replaces the logging category; a line goes to one of the two, not to
    // both.
    if (m_log)
        m_log(line);
    else
        qCDebug(lcAddonPm).noquote() << line;
}

RabbitMQHandlerService& AddonProcessManagementController::rabbitMQHandler()
{
    // Created on first need. Code that merely wants to look at the broker uses findOrNull instead,
    // so that looking does not create it.
    if (!m_container.isRegistered<RabbitMQHandlerService>())
        m_container.put<RabbitMQHandlerService>(new RabbitMQHandlerService, true);
    return m_container.find<RabbitMQHandlerService>();
}

AddonDetailController* AddonProcessManagementController::workspace() const
{
    return AddonDetailController::existingIn(m_container);
}

std::shared_ptr<ImageModel> AddonProcessManagementController::workspaceImage(const QString& uuid) const
{
    AddonDetailController* holder = workspace();
    // No open workspace and a blank id both give null, which callers treat as "image gone". The id
    // is compared as given, so a caller with a padded id must trim it first.
    if (!holder || uuid.trimmed().isEmpty())
        return nullptr;
    for (const ImageModelPtr& image : holder->workspaceImages.values())
        if (image && image->uuid == uuid)
            return image;
    return nullptr;
}

bool AddonProcessManagementController::nameHoldsUuid(const QString& name)
{
    // The pattern is not anchored, so a name with a prefix or suffix around the id matches too.
    // Such a name was generated rather than chosen, and callers do not record it as an original
    // name. Compiled once, on first use.
    static const QRegularExpression uuid(
        QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"));
    return uuid.match(QFileInfo(name).completeBaseName()).hasMatch();
}

// ---------------------------------------------------------------- registration

QCoro::Task<> AddonProcessManagementController::createProcess(NewProcess process)
{
    const QString p = process.processId.trimmed();
    // The trimmed id is the key of the maps below; a blank one would make unrelated jobs share
    // their entries, so nothing is registered for it.
    if (p.isEmpty())
        co_return;
    // Stored before the first wait, so that a report or a query arriving during registration can
    // already tell a 4K export from other jobs.
    if (const std::optional<QString> key =
            process.serviceName ? normServiceName(QJsonValue(*process.serviceName)) : std::nullopt)
        m_serviceSlugs.insert(p, *key);
    if (process.outputHistory) {
        m_outputHistories.insert(p, process.outputHistory);
    } else {
        // None given (a 4K export, a job restarted): read from the open
        // add-on's settings, named in the user's language.
        const QString language = ShellServices::languageCode();
        AddonDetailController* holder = workspace();
        const std::optional<AddonModel>& addon = holder ? holder->currentAddon.value() : std::nullopt;
        QString name = addon ? addon->getLocalizedName(language) : QString();
        // The name is tried in three steps: localized, then the add-on's own name, then "Addon",
        // so the history has a name even with no add-on open.
        if (name.isEmpty() && addon)
            name = addon->name;
        if (name.isEmpty())
            name = QStringLiteral("Addon");
        m_outputHistories.insert(p, std::make_shared<const AddonOutputHistory>(
                                        AddonOutputHistoryInferer::inferFromActiveSettings(holder, name, language)));
    }
    // Marked before the row exists: the watch of the active rows must not
    // start polling a process registered without it.
    if (!process.polling)
        m_pollingDisabledProcessIds.insert(p);

    ProcessRepository::NewProcess row;
    row.estimationTime = process.estimationTime;
    row.progress = process.progress;
    row.serviceName = process.serviceName;
    row.status = process.status;
    row.textProcess = process.statusText;
    auto creating = whileOpen(processRepository().createProcess(p, row));
    co_await creating;

    // Without images the job has a row, a queue and polling, but no state is made here and no
    // image is tied to it.
    if (!process.imageUuids.isEmpty()) {
        m_processImageUuids.insert(p, process.imageUuids);
        // Monotonic time, so a change of the system clock during the job does not distort the
        // processing time computed from it later.
        m_startedAtMs.insert(p, Clock::instance().monotonicMs());
        auto state = std::make_shared<ProcessState>();
        const QDateTime now = Clock::instance().now();
        // A job given without a status counts as pending.
        state->isProcessing.set(ProcessState::isRunningStatus(process.status.value_or(QStringLiteral("pending"))));
        state->message.set(process.statusText.value_or(QString()));
        state->progress.set(process.progress.value_or(0.0));
        state->queueWaitStartAt.set(now);
        // A negative estimate is raised to 0, which puts the end of the wait at now rather than in
        // the past; 90 puts it a minute and a half ahead.
        if (process.estimatedSeconds)
            state->queueWaitEndAt.set(now.addSecs(qMax(0, *process.estimatedSeconds)));
        if (process.estimationTime)
            state->recordFirstServerEstimatedEndAt(*process.estimationTime);
        // May replace the bare state that onActiveRows made when the new row appeared. Both maps
        // must hold the same object: reports change it through the process id, and image queries
        // read it through the uuid. A later job on the same image takes over the uuid entry.
        processStates.insert(p, state);
        for (const QString& uuid : process.imageUuids)
            processStatesByUuid.insert(uuid, state);
        // A new job in flight counts on the header's badge at once.
        zarvi::recomputeTaskManagerHeaderBadge(m_container);
        for (const QString& uuid : process.imageUuids) {
            const ImageModelPtr image = workspaceImage(uuid);
            if (!image)
                continue;
            // The original file name is preferred to the working name. A blank or generated name
            // is not recorded, since it would say nothing to the user in the history.
            const QString name = trimmedOr(image->originalFileName ? image->originalFileName : image->fileName);
            if (name.isEmpty() || nameHoldsUuid(name))
                continue;
            SavedAddonImagesStore::recordProcessOriginalName(p, name, image->fileId, image->imageUrl);
        }
    }

    // A failed readiness step does not end the registration: the error is logged, and polling can
    // still bring the result.
    if (m_mqReadiness) {
        try {
            auto readying = whileOpen(m_mqReadiness());
            co_await readying;
        } catch (...) {
            log(QStringLiteral("[Addon PM] MQ readiness failed: ") +
                ServiceErrors::failureText(std::current_exception()));
        }
    }
    // A timer left from an earlier end of the same id would otherwise drop the queue in the middle
    // of the new run.
    m_delayedUnsubscribeTimers.remove(p);
    auto subscribing = whileOpen(subscribeAddonProcessMq(p));
    co_await subscribing;
    if (process.polling) {
        // Lifted before polling starts, as a leftover mark would make onActiveRows skip this
        // process.
        m_pollingDisabledProcessIds.remove(p);
        if (ProcessPollingService* polling = pollingService())
            polling->startPollingAddon(p, [](const AddonResponse&) {});
    } else {
        m_pollingDisabledProcessIds.insert(p);
    }
    // findOrNull, because these lines only gather facts for the log. A missing handler is reported
    // as "pending" and "false".
    RabbitMQHandlerService* handler = m_container.findOrNull<RabbitMQHandlerService>();
    const std::optional<QString> userQueue = handler ? handler->subscribedUserQueueName() : std::nullopt;
    const bool userConsumer = handler && userQueue && handler->client().hasConsumer(*userQueue);
    const bool processConsumer = handler && handler->client().hasConsumer(p);
    log(QStringLiteral(
            "[Addon PM] createProcess %1 service=%2 polling=%3 userQueue=%4 userConsumer=%5 processConsumer=%6")
            .arg(p, process.serviceName.value_or(QStringLiteral("null")),
                 process.polling ? QStringLiteral("true") : QStringLiteral("false"),
                 userQueue.value_or(QStringLiteral("pending")),
                 userConsumer ? QStringLiteral("true") : QStringLiteral("false"),
                 processConsumer ? QStringLiteral("true") : QStringLiteral("false")));
    // The number of images is passed on, not the number of jobs: one job over five images reports
    // 5.
    if (!process.imageUuids.isEmpty()) {
        if (DesktopNotificationService* notifications = m_container.findOrNull<DesktopNotificationService>())
            launch(notifications->trackJobsStarted(int(process.imageUuids.size())));
    }
}

// ---------------------------------------------------------------- broker intake

QCoro::Task<> AddonProcessManagementController::subscribeAddonProcessMq(QString processId)
{
    const QString p = processId.trimmed();
    // The id is entered in the set before the first wait, so a second call made during the
    // subscription returns here and the queue does not get two handlers.
    if (p.isEmpty() || m_subscribedProcessQueues.contains(p))
        co_return;
    m_subscribedProcessQueues.insert(p);
    // The broker service keeps this handler as a plain function, which no
    // scope or connection context of this tracker ends: it asks itself.
    QPointer<AddonProcessManagementController> self(this);
    auto subscribing = rabbitMQHandler().subscribeProcessQueue(p, [self, p](QJsonValue message) -> QCoro::Task<> {
        if (!self)
            co_return;
        self->log(QStringLiteral("[Addon MQ] message on process queue %1").arg(p));
        auto handling = self->onAddonMqMessage(message);
        co_await handling;
    });
    co_await subscribing;
}

void AddonProcessManagementController::unsubscribeAddonProcessMq(const QString& processId)
{
    const QString p = processId.trimmed();
    // remove reports whether the id was there, so a queue that was not subscribed, or already
    // dropped, causes no call to the broker.
    if (!m_subscribedProcessQueues.remove(p))
        return;
    if (RabbitMQHandlerService* handler = m_container.findOrNull<RabbitMQHandlerService>())
        handler->unsubscribeProcessQueue(p); // not awaited
}

void AddonProcessManagementController::scheduleDelayedMqUnsubscribe(const QString& processId)
{
    const QString p = processId.trimmed();
    // A process without a subscribed queue needs no timer, for example one followed by polling
    // alone.
    if (p.isEmpty() || !m_subscribedProcessQueues.contains(p))
        return;
    // A second end report replaces the running timer, so the three minutes count from the latest
    // one.
    m_delayedUnsubscribeTimers.remove(p);
    log(QStringLiteral("[Addon MQ] process queue %1 stays subscribed for 3 more minutes").arg(p));
    // The timer's context is this tracker: it never fires after it went.
    std::shared_ptr<ClockTimer> timer = Clock::instance().start(kDelayedUnsubscribeMs, this, [this, p] {
        // The map's entry is this timer: keep it alive while it runs.
        std::shared_ptr<ClockTimer> firing = m_delayedUnsubscribeTimers.take(p);
        unsubscribeAddonProcessMq(p);
    });
    m_delayedUnsubscribeTimers.insert(p, std::move(timer));
}

bool AddonProcessManagementController::hasDelayedUnsubscribe(const QString& processId) const
{
    // The id is looked up as given; an unknown id yields a null timer and so false.
    const std::shared_ptr<ClockTimer> timer = m_delayedUnsubscribeTimers.value(processId);
    return timer && timer->isActive();
}

QCoro::Task<> AddonProcessManagementController::onAddonMqMessage(QJsonValue message)
{
    log(QStringLiteral("Received RabbitMQ addon result: ") +
        (message.isString()
             ? message.toString()
             : QString::fromUtf8(QJsonDocument::fromVariant(message.toVariant()).toJson(QJsonDocument::Compact))));
    // A message may be a JSON object or a string that holds one: the text {"status":"failed"} is
    // parsed and treated like the object. Other kinds, such as arrays and numbers, are dropped.
    QJsonObject map;
    if (message.isObject()) {
        map = message.toObject();
    } else if (message.isString()) {
        const QJsonDocument document = QJsonDocument::fromJson(message.toString().toUtf8());
        if (!document.isObject())
            co_return;
        map = document.object();
    } else {
        co_return;
    }
    std::optional<AddonResponse> reply;
    // An unreadable message leaves reply empty instead of ending the handler, so the raw fallback
    // below still gets its chance.
    try {
        reply = AddonResponse::fromJson(map);
    } catch (const json::JsonTypeError& unreadable) {
        log(QStringLiteral("[AddonPM] status message is no report: ") + QString::fromUtf8(unreadable.what()));
    }
    if (!reply) {
        // Not readable as a report: only a failure naming its process counts.
        const QString status = json::textForm(map.value(QStringLiteral("status"))).toLower();
        const QString processId = json::textForm(map.value(QStringLiteral("process_id")));
        // Both the process id and the word "failed" are required. A success that cannot be read is
        // not acted on, because its results could not be applied.
        if (!processId.isEmpty() && status == QLatin1String("failed")) {
            auto failing = whileOpen(handleFailedRawPayload(processId, map));
            co_await failing;
        }
        co_return;
    }
    auto handling = whileOpen(handleProcessResult(reply->processId, *reply));
    co_await handling;
}

// ---------------------------------------------------------------- reports

QCoro::Task<> AddonProcessManagementController::handleProcessResult(QString processId, AddonResponse reply)
{
    const QString p = processId.trimmed();
    // Without an id there is no lane to put the report in.
    if (p.isEmpty())
        co_return;
    // The caller waits for its own report, not for the whole lane to run empty. If a running
    // report and a success arrive together, the success is queued and starts after the first is
    // finished, though each suspends on the repository. Other processes have lanes of their own
    // and are not held up.
    Completer<bool> done;
    ProcessLane& lane = m_lanes[p];
    lane.waiting.append(Report{std::move(reply), done});
    ++m_reportsInProgress;
    // At most one drain runs per lane. The flag is set before the call because drainLane runs at
    // once up to its first suspension, and it may remove the lane; the reference must not be used
    // after it.
    if (!lane.running) {
        lane.running = true;
        drainLane(p); // not awaited: the lane ends by itself
    }
    auto waiting = whileOpen(done.future());
    co_await waiting;
}

QCoro::Task<> AddonProcessManagementController::drainLane(QString processId)
{
    for (;;) {
        // Fetched anew in each round: the map can change while a report is being applied, and a
        // reference kept across the wait could dangle.
        ProcessLane& lane = m_lanes[processId];
        if (lane.waiting.isEmpty()) {
            // The lane is removed with its running flag, so the next report for this process makes
            // a fresh lane and starts a new drain.
            m_lanes.remove(processId);
            co_return;
        }
        Report report = lane.waiting.takeFirst();
        // An error in one report is caught here, so the reports queued behind it are still
        // applied.
        try {
            auto applying = whileOpen(applyReport(processId, report.reply));
            co_await applying;
        } catch (...) {
            log(QStringLiteral("Error handling addon process result: ") +
                ServiceErrors::failureText(std::current_exception()));
        }
        // Reached after a throw as well. Without it the count would stay raised and the waiting
        // caller would not resume.
        --m_reportsInProgress;
        report.done.complete(true);
        emit reportHandled(processId);
    }
}

QCoro::Task<> AddonProcessManagementController::applyReport(QString p, AddonResponse reply)
{
    const QString incoming = reply.status.trimmed().toLower();
    const bool incomingRunning = ProcessState::isRunningStatus(incoming);
    const bool incomingTerminal = ProcessState::isTerminalStatus(incoming);
    // A status that is neither running nor final is dropped before the repository is read, so a
    // new word from the server cannot end a job or bring it back.
    if (!incomingRunning && !incomingTerminal) {
        log(QStringLiteral("Ignoring unrecognised status \"%1\" for process %2").arg(reply.status, p));
        co_return;
    }
    // The wait comes before the checks below on purpose: they then see cancels and ends that
    // happened during the read.
    auto reading = whileOpen(processRepository().getByProcessId(p));
    const std::optional<ProcessEntity> row = co_await reading;
    const QString current = row ? lowered(row->status) : QString();

    // While a cancel is under way, progress would make the job look alive again. A final report is
    // let through, because the job may have ended before the cancel reached it.
    if (m_cancellingProcessIds.contains(p) && !incomingTerminal) {
        log(QStringLiteral("Skip non-terminal update while cancel in progress for process: ") + p);
        co_return;
    }
    // A 4K export whose result is known stays active (held at the end)
    // until its file is written; a running report from the other channel,
    // or a poll's answer sent before the end, must not take it back.
    if (incomingRunning && export4kResultUrls.contains(p)) {
        log(QStringLiteral("Skip \"%1\" for 4K export %2: its result is known").arg(incoming, p));
        co_return;
    }
    const ProcessStatePtr state = processStates.value(p);
    // Row and memory are both asked, since either may learn of the end first. One of them being
    // final is enough to refuse a running report.
    const bool stateEnded = state && state->terminalStatus.hasValue();
    if ((ProcessState::isTerminalStatus(current) || stateEnded) && !incomingTerminal) {
        log(QStringLiteral("Skip non-terminal update for terminal process %1 (current=%2 incoming=%3)")
                .arg(p, current, incoming));
        co_return;
    }
    // A success counts as complete only with at least one result; an empty list is treated like a
    // missing one.
    const bool hasResults = reply.photo && !reply.photo->isEmpty();
    const bool incomingSuccessWithResults = incoming == QLatin1String("success") && hasResults;
    // After a success with its results applied, a failure or cancellation
    // is recorded and shown like any final report (the results stay on
    // their images); a repeated success without results says nothing new.
    if (m_succeededWithResults.contains(p) && !incomingSuccessWithResults) {
        if (incoming != QLatin1String("failed") && incoming != QLatin1String("cancelled")) {
            log(QStringLiteral("Skip \"%1\" for process %2: it ended in success with its results applied")
                    .arg(incoming, p));
            co_return;
        }
        log(QStringLiteral("\"%1\" for process %2 after its success: recorded, its results stay").arg(incoming, p));
    }

    // The service name is taken from what is already known, then from the report, then from the
    // stored row. What is found is remembered, so later reports and queries need not search again.
    QString key = m_serviceSlugs.value(p);
    if (key.isEmpty()) {
        if (const std::optional<QString> parsed = parseServiceSlugFromResponse(reply.serviceName)) {
            key = *parsed;
            m_serviceSlugs.insert(p, key);
        }
    }
    QString exportKey = key;
    if (key.isEmpty() && row) {
        if (const std::optional<QString> stored = normServiceName(QJsonValue(row->serviceName.value_or(QString())))) {
            m_serviceSlugs.insert(p, *stored);
            exportKey = *stored;
        }
    }
    const bool isExport = exportKey == kExport4kKey;

    // The order of the branches matters. An export's success is taken first because it needs a
    // download before it is final. What reaches the last branch is a final report other than a
    // success with results, so an ordinary job's success without results is recorded as failed.
    if (incoming == QLatin1String("success") && isExport) {
        auto ending = whileOpen(applyExport4kSuccess(p, reply));
        co_await ending;
    } else if (incomingRunning) {
        auto running = whileOpen(applyRunning(p, reply));
        co_await running;
    } else if (incomingSuccessWithResults) {
        auto succeeding = whileOpen(applySuccess(p, reply, key));
        co_await succeeding;
    } else {
        auto failing = whileOpen(applyFailure(p, reply, isExport));
        co_await failing;
    }
}

QCoro::Task<> AddonProcessManagementController::applyRunning(QString p, AddonResponse reply)
{
    ProcessRepository::ProcessUpdate update;
    // The row gets one word, "pending", whichever running status came in; the in-memory state
    // below receives the reported one.
    update.status = QStringLiteral("pending");
    update.progress = reply.progress;
    update.unlessTerminal = true; // a cancel may have ended the row meanwhile
    auto updating = whileOpen(processRepository().updateProcess(p, update));
    co_await updating;
    // Asked again after the wait: a cancel may have begun or ended meanwhile, and updateLocalState
    // with a running status would clear the final status it set.
    const ProcessStatePtr state = processStates.value(p);
    if (m_cancellingProcessIds.contains(p) || (state && state->terminalStatus.hasValue()))
        co_return;
    updateLocalState(p, reply.status, std::nullopt, false, false, reply.progress);
    // An estimate that cannot be parsed is ignored and the earlier one stays.
    if (reply.estimatedTime) {
        if (const std::optional<QDateTime> endAt = ZHelperFunctions::parseEstimatedTime(*reply.estimatedTime)) {
            if (const ProcessStatePtr tracked = processStates.value(p)) {
                tracked->recordFirstServerEstimatedEndAt(*endAt);
                // The state was changed in place, which the maps do not notice by themselves; both
                // are refreshed so that watchers by process and by image follow.
                processStates.refresh();
                processStatesByUuid.refresh();
            }
        }
    }
}

QCoro::Task<> AddonProcessManagementController::applyFailure(QString p, AddonResponse reply, bool isExport)
{
    const std::optional<MqError>& error = reply.error;
    // Done first, so the image no longer claims an upload the server has lost by the time the
    // failure becomes visible.
    invalidateUploadCacheIfStale(p, error ? error->i18nKey : std::nullopt);
    ProcessRepository::ProcessUpdate update;
    update.status = QStringLiteral("failed");
    if (error) {
        // The row keeps the server's own code and message; the translated text goes to the state
        // and the snack bar.
        update.errorCode = error->code;
        update.errorMessage = error->message;
    }
    update.isActive = false;
    auto updating = whileOpen(processRepository().updateProcess(p, update));
    co_await updating;
    // The translation comes first, then the server's message. With neither, the text stays empty
    // and no snack bar appears.
    QString shown;
    if (error) {
        if (error->i18nKey)
            shown = getTranslatedString(*error->i18nKey).value_or(QString());
        if (shown.isEmpty())
            shown = error->message.trimmed();
    }
    // The code is put in front for the state only: code 404 with "File missing" gives "(404) File
    // missing", while the snack bar shows "File missing".
    const QString stateText =
        error && !shown.isEmpty() ? QStringLiteral("(%1) %2").arg(QString::number(error->code), shown) : shown;
    updateLocalState(p, QStringLiteral("failed"), stateText, true, isExport);
    finalizeAddonProcessTracking(p);
    // The same failure arrives once per channel: the user hears of it once.
    if (!m_failureShown.contains(p) || m_failureShown.value(p) != shown)
        showFailureSnackBar(shown);
    m_failureShown.insert(p, shown);
    // After the state update, so the listeners called from there can still read the export's
    // result address and source name.
    if (isExport)
        discardExport4kDiskSave(p);
}

void AddonProcessManagementController::showFailureSnackBar(const QString& shown)
{
    if (shown.isEmpty())
        return;
    ZLoaders::errorSnackBar(translatedOr(QStringLiteral("error.general.title"), QStringLiteral("Error")), shown);
}

QCoro::Task<> AddonProcessManagementController::applySuccess(QString p, AddonResponse reply, QString key)
{
    ProcessRepository::ProcessUpdate update;
    update.status = QStringLiteral("success");
    update.progress = 100.0;
    update.isActive = false;
    auto updating = whileOpen(processRepository().updateProcess(p, update));
    co_await updating;
    // Polling is stopped before the results are applied, so no further poll is started for a job
    // that is done.
    finalizeAddonProcessTracking(p);
    const QList<AddonResult> results = reply.photo.value_or(QList<AddonResult>());
    log(QStringLiteral("Addon process success: %1 results").arg(results.size()));
    // From here on applyReport refuses a repeated success without results for this process.
    m_succeededWithResults.insert(p);
    // Forgets an earlier failure text, so that the same failure coming after this success is shown
    // again.
    m_failureShown.remove(p);
    const auto uuids = m_processImageUuids.constFind(p);
    // A process restored from an earlier run has no image list. Its row and state still end in
    // success, but there is no image to put a result on.
    if (uuids != m_processImageUuids.constEnd()) {
        recordAddonResultImageUrls(p, *uuids, results);
        if (key == QLatin1String("enhance-face"))
            handleEnhanceFaceResult(reply, *uuids);
        else
            applyResultsToWorkspace(p, key, reply, *uuids);
    }
    // Last on purpose: this call runs the end callbacks, which then find the images and result
    // addresses in place.
    updateLocalState(p, QStringLiteral("success"), std::nullopt, false, false, 100.0);
    emitDesktopNotificationOnTerminal(false, p);
}

void AddonProcessManagementController::applyResultsToWorkspace(const QString& p, const QString& key,
                                                               const AddonResponse& reply, const QStringList& uuids)
{
    Q_UNUSED(key);
    const QList<AddonResult> results = reply.photo.value_or(QList<AddonResult>());
    AddonDetailController* holder = workspace();
    const AddonOutputHistoryPtr stored = m_outputHistories.value(p);
    // The measured time since registration; 5 s for a process of an earlier
    // run, whose start is not known.
    double processingSec = 5.0;
    // 12500 ms gives 12.5 s. An elapsed time of zero keeps the default, so the history does not
    // show an instant result.
    if (m_startedAtMs.contains(p)) {
        const qint64 elapsed = Clock::instance().monotonicMs() - m_startedAtMs.value(p);
        if (elapsed > 0)
            processingSec = double(elapsed) / 1000.0;
    }
    for (int i = 0; i < uuids.size(); ++i) {
        // Images and results are paired by position: the second address belongs to the second
        // uuid. With three images and two results, the third image is left as it was.
        if (i >= results.size())
            break;
        const QString url = trimmedOr(results.at(i).imageUrl);
        if (url.isEmpty())
            continue;
        // Found again for each result: an image removed meanwhile is skipped.
        const ImageModelPtr image = workspaceImage(uuids.at(i));
        if (!image || !holder)
            continue;
        image->imageEditedUrl = url;
        const std::optional<AddonModel>& addon = holder->currentAddon.value();
        // The open add-on's name is preferred to the stored one. This name also replaces the one
        // inside the history when it is copied below.
        QString addonName = addon && !addon->name.isEmpty() ? addon->name : QString();
        if (addonName.isEmpty())
            addonName = stored && stored->addonName ? *stored->addonName : QStringLiteral("Addon");
        // The settings recorded at the start are used when known, since the user may have changed
        // them while the job ran. Reading the current ones is the fallback.
        const AddonOutputHistoryPtr history =
            stored ? stored
                   : std::make_shared<const AddonOutputHistory>(
                         AddonOutputHistoryInferer::inferFromActiveSettings(holder, addonName));
        // The image's own size replaces the recorded resolution when both sides are known and
        // positive: 1920 and 1080 give "1920 × 1080".
        std::optional<QString> resolution = history->outputResolution;
        if (image->imageWidth && image->imageHeight && *image->imageWidth > 0 && *image->imageHeight > 0)
            resolution = QStringLiteral("%1 × %2").arg(*image->imageWidth).arg(*image->imageHeight);
        AddonOutputHistory::Completion completion;
        completion.processingTimeSec = processingSec;
        completion.createdAt = Clock::instance().now();
        // A job id already in the history is kept; otherwise the process id stands in for it.
        completion.jobId = history->jobId.value_or(p);
        image->outputHistory = history->copyWith(addonName, resolution, completion);
        const std::optional<ImageModelPtr>& viewed = holder->viewingImage.value();
        // Compared by uuid, because the viewed image may be another object for the same picture.
        // Setting it brings in the updated one, and the refresh announces a change made inside the
        // object.
        if (viewed && *viewed && (*viewed)->uuid == image->uuid) {
            holder->viewingImage.set(image);
            holder->viewingImage.refresh();
        }
        const QString name = trimmedOr(image->originalFileName ? image->originalFileName : image->fileName);
        // The result address is tied to the name the user knows, so a later view of the result can
        // find it. Generated names are left out, as in createProcess.
        if (!name.isEmpty() && !nameHoldsUuid(name)) {
            SavedAddonImagesStore::recordResultImageOriginalName(url, name);
            SavedAddonImagesStore::recordProcessOriginalName(p, name, image->fileId, image->imageUrl, url);
        }
    }
    // One refresh after the loop rather than one per image, as the images were changed in place.
    if (holder)
        holder->workspaceImages.refresh();
    resetMaskToolsAfterResult(key, uuids);
}

// A mask tool's result replaces the picture its mask was drawn on: the mask,
// the picture's cached segmentation and the chosen tool go, and the strip's
// selection follows the viewed image.
void AddonProcessManagementController::resetMaskToolsAfterResult(const QString& key, const QStringList& uuids)
{
    const bool removeObject = key == QLatin1String("remove-object");
    // Results of other tools leave masks and selection alone.
    if (!removeObject && key != QLatin1String("inpaint-white-mask"))
        return;
    AddonDetailController* holder = workspace();
    // hasInstance is asked first, so a settings controller that was not opened is not looked up
    // just to be reset.
    if (removeObject && m_container.hasInstance<RemoveObjectSettingsController>()) {
        if (RemoveObjectSettingsController* tool = m_container.findOrNull<RemoveObjectSettingsController>()) {
            for (const QString& raw : uuids) {
                const QString uuid = raw.trimmed();
                // A blank id names no picture, so there is no mask to clear for it.
                if (uuid.isEmpty())
                    continue;
                tool->clearMask(uuid);
                tool->forgetEmbedding(uuid);
                tool->toolMode.set(RemoveObjectToolMode::navigate);
                if (holder)
                    holder->syncSelectionWithViewingImage(uuid);
            }
        }
    }
    // This tool does its own cleaning up in onApplyCompleted, called once per image of the job.
    if (!removeObject && m_container.hasInstance<InpaintWhiteMaskSettingsController>())
        if (InpaintWhiteMaskSettingsController* tool = m_container.findOrNull<InpaintWhiteMaskSettingsController>())
            for (const QString& uuid : uuids)
                tool->onApplyCompleted(uuid);
    if (holder) {
        const QString first = uuids.isEmpty() ? QString() : uuids.first().trimmed();
        // Ends on the first image of the job. Without a usable id, nullopt leaves the choice to
        // the workspace.
        holder->syncSelectionWithViewingImage(first.isEmpty() ? std::nullopt : std::optional<QString>(first));
    }
}

void AddonProcessManagementController::handleEnhanceFaceResult(const AddonResponse& reply, const QStringList& uuids)
{
    const QList<AddonResult> results = reply.photo.value_or(QList<AddonResult>());
    AddonDetailController* holder = workspace();
    // Without results or an open workspace there is nothing to change. The addresses were already
    // recorded by applySuccess, so resultImageUrlForProcess still finds them.
    if (results.isEmpty() || !holder)
        return;
    // The same pairing by position as in applyResultsToWorkspace, stopping at the shorter list. No
    // output history is written on this path, just the result address and the name.
    for (int i = 0; i < uuids.size() && i < results.size(); ++i) {
        const QString url = trimmedOr(results.at(i).imageUrl);
        const ImageModelPtr image = workspaceImage(uuids.at(i));
        if (url.isEmpty() || !image)
            continue;
        image->imageEditedUrl = url;
        const std::optional<ImageModelPtr>& viewed = holder->viewingImage.value();
        if (viewed && *viewed && (*viewed)->uuid == image->uuid) {
            holder->viewingImage.set(image);
            holder->viewingImage.refresh();
        }
        const QString name = trimmedOr(image->originalFileName ? image->originalFileName : image->fileName);
        if (!name.isEmpty() && !nameHoldsUuid(name))
            SavedAddonImagesStore::recordResultImageOriginalName(url, name);
    }
    holder->workspaceImages.refresh();
}

QCoro::Task<> AddonProcessManagementController::applyExport4kSuccess(QString p, AddonResponse reply)
{
    const QList<AddonResult> results = reply.photo.value_or(QList<AddonResult>());
    const QString url = results.isEmpty() ? QString() : trimmedOr(results.first().imageUrl);
    // Leaves row, state and polling untouched, so the job stays in flight and a later report can
    // bring the address.
    if (url.isEmpty()) {
        log(QStringLiteral("[Export 4K] success without a result address yet for process ") + p);
        co_return;
    }
    finalizeAddonProcessTracking(p);
    // From this entry on, applyReport skips running reports for the export. It is set before the
    // first wait, so a report handled later cannot slip in between.
    export4kResultUrls.insert(p, url);
    const auto uuids = m_processImageUuids.constFind(p);
    if (uuids != m_processImageUuids.constEnd())
        recordAddonResultImageUrls(p, *uuids, results);
    // Both channels report the end: the file is written once, and an
    // export whose save ended (written or failed) stays as it ended.
    if (export4kSavedPaths.contains(p) || m_export4kSaving.contains(p) || m_export4kEnded.contains(p))
        co_return;
    if (!m_export4kTargets.contains(p)) {
        // The export queue names the folder a moment later. The result is
        // known: the row stays active, but nothing polls it again.
        m_export4kPendingUrls.insert(p, url);
        // Must come after finalizeAddonProcessTracking, which removes this mark, and before the
        // row is written: the row stays active, and onActiveRows would otherwise start polling it
        // again.
        m_pollingDisabledProcessIds.insert(p);
        ProcessRepository::ProcessUpdate update;
        update.status = QStringLiteral("processing");
        update.progress = 95.0;
        update.isActive = true;
        auto updating = whileOpen(processRepository().updateProcess(p, update));
        co_await updating;
        // 95 and not 100, because the file is still to be written. registerExport4kDiskSave picks
        // up the pending address and starts the save.
        updateLocalState(p, QStringLiteral("processing"), std::nullopt, false, false, 95.0);
        co_return;
    }
    auto saving = whileOpen(saveExport4k(p, url));
    co_await saving;
}

QCoro::Task<> AddonProcessManagementController::saveExport4k(QString p, QString url)
{
    // Two paths lead here, the success report and the late registration of the folder. Whichever
    // comes second finds the save running or done and leaves.
    if (m_export4kSaving.contains(p) || export4kSavedPaths.contains(p) || !m_export4kTargets.contains(p))
        co_return;
    // Set before the first wait; this is what makes the check above hold for a call that comes
    // during the download.
    m_export4kSaving.insert(p);
    m_export4kPendingUrls.remove(p);
    m_pollingDisabledProcessIds.remove(p);
    // A copy, since a cancel can remove the map's entry while the download is under way.
    const Export4kDiskSaveTarget target = m_export4kTargets.value(p);
    // The written path, or why the result was not written: bytes that are
    // no picture, or a failed download or write.
    Result<QString> written = ShownFailure::plain(QString());
    // A throw from the download or the write becomes a failed result, so the bookkeeping below
    // runs on both outcomes.
    try {
        auto downloading = whileOpen(ZImageUtils::downloadBytes(QUrl(url)));
        const QByteArray bytes = co_await downloading;
        auto writing = whileOpen(UnifiedExportService::saveExport4kResult(target, p, bytes));
        written = co_await writing;
    } catch (...) {
        // A failed download or write ends the export failed, with its text.
        written = ShownFailure::plain(ServiceErrors::failureText(std::current_exception()));
    }
    // The export moves from "saving" to "ended" with no wait in between, so a repeated success
    // report finds one of the two marks and does not start a second write.
    m_export4kSaving.remove(p);
    m_export4kTargets.remove(p);
    m_export4kEnded.insert(p);
    ProcessRepository::ProcessUpdate update;
    update.isActive = false;
    if (written.hasValue()) {
        // Entered before the row and the state are updated, so whoever is told of the end can
        // already ask for the path.
        export4kSavedPaths.insert(p, written.value());
        update.status = QStringLiteral("success");
        update.progress = 100.0;
    } else {
        log(QStringLiteral("[Export 4K] saving process %1 failed: %2").arg(p, written.failureText()));
        update.status = QStringLiteral("failed");
        update.errorMessage = written.failureText();
    }
    auto updating = whileOpen(processRepository().updateProcess(p, update));
    co_await updating;
    if (written.hasValue()) {
        // The flag for exports is passed as true, so the export callback runs even if the service
        // name of this process is not known.
        updateLocalState(p, QStringLiteral("success"), std::nullopt, false, true, 100.0);
        emitDesktopNotificationOnTerminal(true, p);
        co_return;
    }
    // The export row in the task manager tells; no snack bar.
    const QString text =
        translatedOr(QStringLiteral("processingComplete.export4kFailed"), QStringLiteral("4K Export failed"));
    updateLocalState(p, QStringLiteral("failed"), text, true, true);
    // After the state update, for the callbacks' sake. The "ended" mark stays, so a repeated
    // report does not try the save again.
    discardExport4kDiskSave(p);
}

QCoro::Task<> AddonProcessManagementController::createProcess(std::optional<qint64> estimatedSeconds, QString processId,
                                                              double progress, QString addonKey, QString status,
                                                              QString message, QStringList imageUuids, bool polling)
{
    NewProcess process;
    // Clamped before narrowing: -5 becomes 0, and a value above the range of int becomes its
    // maximum instead of wrapping to some other number.
    if (estimatedSeconds)
        process.estimatedSeconds = int(std::clamp<qint64>(*estimatedSeconds, 0, std::numeric_limits<int>::max()));
    process.processId = processId;
    process.progress = progress;
    process.serviceName = addonKey;
    process.status = status;
    process.statusText = message;
    process.imageUuids = imageUuids;
    process.polling = polling;
    // Passes the fields on to the overload that takes a NewProcess, so both share one order of
    // steps. No output history is given, which makes that overload infer it from the open
    // settings.
    auto creating = createProcess(process);
    co_await creating;
}

void AddonProcessManagementController::registerExport4kDiskSave(QString fileName, QString prefix, QString format,
                                                                QString processId, std::optional<QString> sourceUrl,
                                                                QString folder)
{
    const QString p = processId.trimmed();
    if (p.isEmpty())
        return;
    // Registered again for the same process, the newer target replaces the older one, as long as
    // the save has not copied it yet.
    m_export4kTargets.insert(p, UnifiedExportService::makeExport4kTarget(fileName, prefix, format, folder));
    if (sourceUrl && !sourceUrl->trimmed().isEmpty())
        export4kSourceNames.insert(p, sourceUrl->trimmed());
    // The folder and the result address can come in either order. If the address was first, it
    // waits in the pending map and the save starts here; if not, applyExport4kSuccess finds the
    // target and starts it.
    if (m_export4kPendingUrls.contains(p))
        saveExport4k(p, m_export4kPendingUrls.value(p)); // not awaited
}

QCoro::Task<> AddonProcessManagementController::handleFailedRawPayload(QString processId, QJsonObject map)
{
    QJsonValue error = map.value(QStringLiteral("error"));
    // Unwraps one level: {"error": {"code": 5, "message": "x"}} held under the outer "error" gives
    // the inner object with code 5.
    if (error.isObject() && error.toObject().contains(QStringLiteral("error")))
        error = error.toObject().value(QStringLiteral("error"));
    std::optional<qint64> code;
    QString message;
    std::optional<QString> key;
    if (error.isObject()) {
        const QJsonObject object = error.toObject();
        // The code is read leniently, and a missing one becomes kUnknownCode further down, so a
        // badly typed field does not cost the user the message.
        code = json::lenientInt(object.value(QStringLiteral("code")));
        message = json::textForm(object.value(QStringLiteral("message")));
        if (object.contains(QStringLiteral("i18nKey")))
            key = json::textForm(object.value(QStringLiteral("i18nKey")));
    } else if (error.isString()) {
        // A plain string is taken as the message, with neither code nor translation key.
        message = error.toString();
    }
    AddonResponse reply;
    reply.processId = processId;
    reply.status = QStringLiteral("failed");
    // Without a usable error the report still fails the process, but carries no text and so raises
    // no snack bar.
    if (!error.isNull() && !error.isUndefined() && (error.isObject() || error.isString()))
        reply.error = MqError{code.value_or(MqError::kUnknownCode), message, key};
    // Goes through the lane like a readable report, so the order, the cancel check and the single
    // snack bar apply here too.
    auto handling = handleProcessResult(processId, reply);
    co_await handling;
}

void AddonProcessManagementController::updateLocalState(const QString& p, const QString& status,
                                                        std::optional<QString> errorMessage, bool isError,
                                                        bool notifyExport4kTerminal, std::optional<double> progress)
{
    // The one place that writes an outcome into the in-memory state. A running status updates the
    // state and stops at the check for final ones; a final status also tells tickers, callbacks
    // and notifications. That second part runs without a state as well, so a process that has none
    // is still reported as ended.
    const QString lower = status.trimmed().toLower();
    const bool running = ProcessState::isRunningStatus(lower);
    // Whatever changed, the header's number follows.
    const auto recount = qScopeGuard([this] { zarvi::recomputeTaskManagerHeaderBadge(m_container); });
    if (const ProcessStatePtr state = processStates.value(p)) {
        state->isProcessing.set(running);
        // No progress given means "leave it": a failed job keeps the progress it had reached.
        if (progress)
            state->progress.set(*progress);
        state->isError.set(isError);
        if (running) {
            // A running status takes back an earlier end. Callers must therefore rule out finished
            // jobs first, as applyReport and applyRunning do.
            state->terminalStatus.clear();
            state->errorMessage.clear();
        } else {
            state->terminalStatus.set(lower);
            // An ended job waits for nothing, so its countdown is removed whatever the outcome.
            state->queueWaitEndAt.clear();
            // A completion time is kept for successes alone; a failure or cancellation clears one
            // left from before.
            if (lower == QLatin1String("success"))
                state->completedAt.set(Clock::instance().now());
            else
                state->completedAt.clear();
            if (isError)
                state->errorMessage.set(errorMessage.value_or(QString()).trimmed());
            else
                state->errorMessage.clear();
        }
        processStates.refresh();
        processStatesByUuid.refresh();
    }
    if (!ProcessState::isTerminalStatus(lower))
        return;
    // Blank ids are left out, and the tickers are removed by image, since that is how they are
    // keyed.
    QStringList keys;
    for (const QString& uuid : m_processImageUuids.value(p))
        if (!uuid.trimmed().isEmpty())
            keys.append(uuid.trimmed());
    // The service is the one static instance (not in the container).
    if (!keys.isEmpty())
        LoadingMessageService::instance().removeTickers(keys);
    // A cancelled export drops its target and any pending address, so registering the folder later
    // finds nothing to save.
    if (lower == QLatin1String("cancelled"))
        discardExport4kDiskSave(p);
    if (onApplyQueueProcessTerminal)
        onApplyQueueProcessTerminal(p);
    // Either sign is enough: the caller knows it is an export, or the service name says so.
    // Ordinary jobs do not reach this callback.
    if ((notifyExport4kTerminal || serviceSlugForProcess(p) == kExport4kKey) && onExport4kProcessTerminal)
        onExport4kProcessTerminal(p);
    // The batch's last job ended without a result: its progress
    // notification would stand on screen with nothing left to count.
    if (lower != QLatin1String("success") && countAddonJobsInFlight() == 0) {
        if (DesktopNotificationService* notifications = m_container.findOrNull<DesktopNotificationService>())
            launch(notifications->closeProgress());
    }
}

void AddonProcessManagementController::recomputeTaskManagerHeaderBadge()
{
    zarvi::recomputeTaskManagerHeaderBadge(m_container);
}

std::optional<QString> AddonProcessManagementController::imageDisplayNameForUuid(const QString& uuid) const
{
    const ImageModelPtr image = workspaceImage(uuid.trimmed());
    if (!image)
        return std::nullopt;
    // The file name comes first, then the last part of the path: "/home/me/pic.png" gives
    // "pic.png". With neither, the caller gets no name rather than an empty one.
    const QString name = image->fileName.value_or(QString()).trimmed();
    if (!name.isEmpty())
        return name;
    const QString base = QFileInfo(image->fullPath.trimmed()).fileName();
    if (!image->fullPath.trimmed().isEmpty() && !base.isEmpty())
        return base;
    return std::nullopt;
}

void AddonProcessManagementController::emitDesktopNotificationOnTerminal(bool isExport, const QString& p)
{
    DesktopNotificationService* notifications = m_container.findOrNull<DesktopNotificationService>();
    if (!notifications)
        return;
    const QStringList uuids = m_processImageUuids.value(p);
    // A job without known images still counts as one, so the notification does not speak of zero
    // results.
    const int count = uuids.isEmpty() ? 1 : int(uuids.size());
    const std::optional<QString> name = uuids.isEmpty() ? std::nullopt : imageDisplayNameForUuid(uuids.first());
    // The lambda captures nothing and takes what it needs as parameters, because they are copied
    // into the coroutine. Captures would live in the temporary lambda object, which is gone when
    // the coroutine resumes after its first wait.
    launch([](AddonProcessManagementController* self, DesktopNotificationService* service, int count,
              std::optional<QString> name, bool isExport, QString p) -> QCoro::Task<> {
        // The notification service is another owner's: it may go first.
        QPointer<DesktopNotificationService> notifications(service);
        auto counting = self->whileOpen(service->onProcessSucceeded(count, name, isExport, p));
        co_await counting;
        // Counted after the wait, since a new job may have started during it; the idle notice is
        // for a batch that has really run out.
        if (!notifications || self->countAddonJobsInFlight() != 0)
            co_return;
        auto idling = notifications->notifyBatchIdle();
        co_await idling;
    }(this, notifications, count, name, isExport, p));
}

void AddonProcessManagementController::invalidateUploadCacheIfStale(const QString& p, const std::optional<QString>& key)
{
    // Other failures say nothing about the upload, so its cached address is kept for them.
    if (!isStaleUploadError(key))
        return;
    const QStringList uuids = m_processImageUuids.value(p);
    AddonDetailController* holder = workspace();
    if (uuids.isEmpty() || !holder)
        return;
    for (const QString& uuid : uuids) {
        const ImageModelPtr image = workspaceImage(uuid.trimmed());
        if (!image)
            continue;
        image->clearServerUploadCache();
        log(QStringLiteral("[server-prep] invalidated after apply fail | uuid=%1 processId=%2").arg(uuid.trimmed(), p));
    }
    // Once after the loop, so the views follow the images that lost their upload.
    holder->workspaceImages.refresh();
}

bool AddonProcessManagementController::isStaleUploadError(const std::optional<QString>& i18nKey)
{
    // The ending decides, whatever the part before it: "error.upload.file_not_found" matches, and
    // so does the same key in capitals. A bare "file_not_found" lacks the dot and does not.
    return i18nKey && i18nKey->trimmed().toLower().endsWith(QLatin1String(".file_not_found"));
}

void AddonProcessManagementController::finalizeAddonProcessTracking(const QString& p)
{
    // Polling ends at once, but the queue stays subscribed for a while, so a late or repeated
    // report from the broker is still received. Calling this again for the same process does no
    // harm: it stops nothing new and restarts the delay.
    if (ProcessPollingService* polling = pollingService())
        polling->stopPolling(p);
    m_pollingDisabledProcessIds.remove(p);
    scheduleDelayedMqUnsubscribe(p);
}

void AddonProcessManagementController::discardExport4kDiskSave(const QString& processId)
{
    const QString p = processId.trimmed();
    // Drops what belongs to a save that will not happen. The saved path and the "ended" mark are
    // kept, because they guard against a second write.
    m_export4kTargets.remove(p);
    m_export4kPendingUrls.remove(p);
    export4kSourceNames.remove(p);
    export4kResultUrls.remove(p);
}

void AddonProcessManagementController::recordAddonResultImageUrls(const QString& processId, const QStringList& uuids,
                                                                  const QList<AddonResult>& results)
{
    const QString p = processId.trimmed();
    if (p.isEmpty() || uuids.isEmpty() || results.isEmpty())
        return;
    for (int i = 0; i < uuids.size(); ++i) {
        if (uuids.at(i).trimmed().isEmpty())
            continue;
        // An image without a result at its position is passed over, so an address recorded by an
        // earlier report is not overwritten with an empty one.
        const QString url = i < results.size() ? trimmedOr(results.at(i).imageUrl) : QString();
        if (!url.isEmpty())
            resultImageUrls.insert(addonResultUrlKey(p, uuids.at(i)), url);
    }
}

QString AddonProcessManagementController::addonResultUrlKey(const QString& processId, const QString& imageUuid)
{
    // Process "p1" and image "u2" give "p1::u2". The process id is not trimmed here; writer and
    // reader pass it trimmed, and both must go through this method to agree on the key.
    return processId + QStringLiteral("::") + imageUuid.trimmed();
}

std::optional<QString> AddonProcessManagementController::normServiceName(const QJsonValue& value)
{
    // " Remove-Object " becomes "remove-object", the form the comparisons in this class expect.
    // Something other than a string and a blank string both mean "no name", so no empty slug is
    // stored.
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed().toLower();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<QString>
AddonProcessManagementController::parseServiceSlugFromResponse(const std::optional<QJsonValue>& value)
{
    // The server may send the name as a string, a list or an object. ["Enhance-Face"] is reduced
    // to its first entry and gives "enhance-face"; an empty list gives none.
    if (!value)
        return std::nullopt;
    if (value->isString())
        return normServiceName(*value);
    if (value->isArray()) {
        const QJsonArray list = value->toArray();
        return list.isEmpty() ? std::nullopt : parseServiceSlugFromResponse(list.first());
    }
    if (value->isObject()) {
        const QJsonObject map = value->toObject();
        // The first of these names that is present decides, even if its value turns out to be no
        // usable string; the later ones are then not tried.
        for (const QString& name : {QStringLiteral("addon"), QStringLiteral("name"), QStringLiteral("service_name"),
                                   QStringLiteral("serviceName")})
            if (json::present(map, name))
                return normServiceName(map.value(name));
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- cancellation

QCoro::Task<> AddonProcessManagementController::cancelAddonProcess(QString processId)
{
    const QString p = processId.trimmed();
    // A second cancel during the first would ask the server twice, so it returns here.
    if (p.isEmpty() || m_cancellingProcessIds.contains(p))
        co_return;
    const ProcessStatePtr state = processStates.value(p);
    // There must be an in-memory state that is still in flight; a finished or unknown process is
    // not sent to the server.
    if (!state || !state->addonStillInFlight())
        co_return;
    // From here until the end, applyReport holds back progress for this process, while a final
    // report is still applied.
    m_cancellingProcessIds.insert(p);
    try {
        auto cancelling = whileOpen([&] { return ai().cancelProcess(p); });
        co_await cancelling;
        // Read after the server has answered, because a result may have been applied during the
        // request.
        auto reading = whileOpen(processRepository().getByProcessId(p));
        const std::optional<ProcessEntity> row = co_await reading;
        const QString status = row ? lowered(row->status) : QString();
        // A job that finished first keeps its success or failure. A missing row gives an empty
        // status, which is not final, so the cancel is recorded.
        if (ProcessState::isTerminalStatus(status) && status != QLatin1String("cancelled")) {
            log(QStringLiteral("Skip marking cancelled for process %1 because current status is terminal: %2")
                    .arg(p, status));
        } else {
            ProcessRepository::ProcessUpdate update;
            update.status = QStringLiteral("cancelled");
            update.isActive = false;
            auto updating = whileOpen(processRepository().updateProcess(p, update));
            co_await updating;
            updateLocalState(p, QStringLiteral("cancelled"), std::nullopt, false,
                             serviceSlugForProcess(p) == kExport4kKey);
        }
        // Runs in both cases, as the process is over either way.
        if (ProcessPollingService* polling = pollingService())
            polling->stopPolling(p);
        m_pollingDisabledProcessIds.remove(p);
    } catch (...) {
        // If the request or a database step throws, the error is logged and the mark below is
        // lifted, so later reports are handled as usual again.
        log(QStringLiteral("Error cancelling process %1: %2")
                .arg(p, ServiceErrors::failureText(std::current_exception())));
    }
    m_cancellingProcessIds.remove(p);
}

QCoro::Task<> AddonProcessManagementController::cancelAllActiveProcesses()
{
    // For callers that do not need to know which cancels were refused; the list is dropped here,
    // though the failures are in the log.
    auto cancelling = whileOpen(cancelAllActiveProcessesReportingFailures());
    co_await cancelling;
}

QCoro::Task<QStringList> AddonProcessManagementController::cancelAllActiveProcessesReportingFailures()
{
    QStringList ids;
    // The ids are collected first, because the map can change during the waits below. 4K exports
    // are left out and go on running.
    for (const QString& id : processStates.keys()) {
        const ProcessStatePtr state = processStates.value(id);
        if (state && state->isProcessing.value() && !isExport4kProcess(id))
            ids.append(id);
    }
    QStringList failures;
    if (ids.isEmpty())
        co_return failures;
    log(QStringLiteral("Cancelling %1 processes: %2").arg(ids.size()).arg(ids.join(QStringLiteral(", "))));
    // One after another, not at once. If the second of three is refused, the first and third are
    // still cancelled and the returned list holds the second id.
    for (const QString& id : ids) {
        m_cancellingProcessIds.insert(id);
        try {
            auto cancelling = whileOpen([&] { return ai().cancelProcess(id); });
            co_await cancelling;
            auto reading = whileOpen(processRepository().getByProcessId(id));
            const std::optional<ProcessEntity> row = co_await reading;
            const QString status = row ? lowered(row->status) : QString();
            // As in cancelAddonProcess, a job that ended by itself meanwhile keeps its outcome.
            if (status == QLatin1String("success") || status == QLatin1String("failed")) {
                log(QStringLiteral("Skip marking cancelled for process %1 because current status is terminal: %2")
                        .arg(id, status));
            } else {
                ProcessRepository::ProcessUpdate update;
                update.status = QStringLiteral("cancelled");
                update.isActive = false;
                auto updating = whileOpen(processRepository().updateProcess(id, update));
                co_await updating;
                updateLocalState(id, QStringLiteral("cancelled"));
            }
            if (ProcessPollingService* polling = pollingService())
                polling->stopPolling(id);
            m_pollingDisabledProcessIds.remove(id);
            // The queue is kept for the usual delay, so a final message already on its way is
            // still taken from it.
            scheduleDelayedMqUnsubscribe(id);
        } catch (...) {
            // One refused cancel does not keep the others running.
            failures.append(id);
            log(QStringLiteral("Error in cancelAllActiveProcesses: %1: %2")
                    .arg(id, ServiceErrors::failureText(std::current_exception())));
        }
        // Outside the try block, so a refused cancel also lifts the mark and lets later progress
        // through.
        m_cancellingProcessIds.remove(id);
    }
    if (!failures.isEmpty())
        log(QStringLiteral("cancelAllActiveProcesses: %1 of %2 cancels failed: %3")
                .arg(failures.size())
                .arg(ids.size())
                .arg(failures.join(QStringLiteral(", "))));
    co_return failures;
}

// ---------------------------------------------------------------- queries

bool AddonProcessManagementController::isExport4kProcess(const QString& processId) const
{
    // Relies on the stored service name. An unknown process gives an empty string and so false;
    // the id must be trimmed, as the keys are.
    return m_serviceSlugs.value(processId) == kExport4kKey;
}

std::optional<QStringList> AddonProcessManagementController::uuidsForAddonProcess(const QString& processId) const
{
    const auto found = m_processImageUuids.constFind(processId);
    // nullopt means that no images are known, which is so for processes restored from the
    // repository. An empty list is not returned, since createProcess does not store one.
    if (found == m_processImageUuids.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QString>
AddonProcessManagementController::resultImageUrlForProcess(const QString& processId,
                                                           const std::optional<QString>& imageUuid) const
{
    const QString p = processId.trimmed();
    if (p.isEmpty())
        return std::nullopt;
    const QString uuid = trimmedOr(imageUuid);
    // Asked first for the image the caller names; the general answer below is a fallback.
    if (!uuid.isEmpty()) {
        const QString url = resultImageUrls.value(addonResultUrlKey(p, uuid)).trimmed();
        if (!url.isEmpty())
            return url;
    }
    const QStringList uuids = m_processImageUuids.value(p);
    // A job with one image has one possible answer, so it is given even if the caller named no
    // image or another one. With two or more images the answer would be a guess, and the result is
    // nullopt.
    if (uuids.size() == 1 && !uuids.first().trimmed().isEmpty()) {
        const QString url = resultImageUrls.value(addonResultUrlKey(p, uuids.first())).trimmed();
        if (!url.isEmpty())
            return url;
    }
    return std::nullopt;
}

bool AddonProcessManagementController::isAddonUiWorkingForImage(const QString& imageUuid) const
{
    if (imageUuid.isEmpty())
        return false;
    const ProcessStatePtr state = processStatesByUuid.value(imageUuid);
    // A 4K export does not change the picture being edited, so the image is not shown as being
    // worked on because of it.
    if (state && state->message.value() == kExport4kMessage)
        return false;
    for (auto it = m_processImageUuids.constBegin(); it != m_processImageUuids.constEnd(); ++it)
        if (isExport4kProcess(it.key()) && it.value().contains(imageUuid))
            return false;
    // An ended or failed state is ruled out before the in-flight test is asked.
    if (!state || state->isError.value() || state->terminalStatus.hasValue())
        return false;
    return state->addonStillInFlight();
}

bool AddonProcessManagementController::hasInFlightAddonWorkForUuid(const QString& uuid) const
{
    const QString trimmed = uuid.trimmed();
    if (trimmed.isEmpty())
        return false;
    // The quick answer by image comes first. It knows just the latest job of the image, so the
    // loop below goes through the other processes registered for it.
    if (isAddonUiWorkingForImage(trimmed))
        return true;
    for (auto it = m_processImageUuids.constBegin(); it != m_processImageUuids.constEnd(); ++it) {
        // Exports are passed over here too, so an export alone does not count as add-on work.
        if (isExport4kProcess(it.key()) || !it.value().contains(trimmed))
            continue;
        const ProcessStatePtr state = processStates.value(it.key());
        if (state && state->addonStillInFlight())
            return true;
    }
    return false;
}

int AddonProcessManagementController::countAddonJobsInFlight() const
{
    // Counts processes, not images: one job over five images counts once.
    return int(addonProcessIdsInFlight().size());
}

QStringList AddonProcessManagementController::addonProcessIdsInFlight() const
{
    QStringList ids;
    for (const QString& id : processStates.keys()) {
        const ProcessStatePtr state = processStates.value(id);
        // Defines what "in flight" means for the badge and the end of a batch: a known state,
        // still running, and not a 4K export. Exports have their own count in
        // countExport4kJobsInFlight.
        if (state && state->addonStillInFlight() && !isExport4kProcess(id))
            ids.append(id);
    }
    return ids;
}

int AddonProcessManagementController::countExport4kJobsInFlight() const
{
    int count = 0;
    for (const QString& id : processStates.keys()) {
        const ProcessStatePtr state = processStates.value(id);
        // The counterpart of addonProcessIdsInFlight: the same test with the export condition
        // turned round, so a job is in one count or the other.
        if (state && state->addonStillInFlight() && isExport4kProcess(id))
            ++count;
    }
    return count;
}

std::optional<QString> AddonProcessManagementController::addonServiceSlugForProcess(const QString& processId) const
{
    const auto found = m_serviceSlugs.constFind(processId);
    // Tells "not known yet" from a name; the stored names are not empty, as normServiceName
    // refuses blank ones.
    if (found == m_serviceSlugs.constEnd())
        return std::nullopt;
    return *found;
}

bool AddonProcessManagementController::isAddonPollingDisabled(const QString& processId) const
{
    // The mark is set for jobs registered without polling and for exports that wait for their
    // folder.
    return m_pollingDisabledProcessIds.contains(processId);
}

// ---------------------------------------------------------------- recovery

bool AddonProcessManagementController::isAddonRow(const ProcessEntity& row)
{
    if (row.processId.isEmpty())
        return false;
    // The repository's list is filtered again, so a row kept active with a final status is not
    // taken up.
    if (!ProcessState::isRunningStatus(lowered(row.status)))
        return false;
    // Both spellings of this service are excluded, so such rows get no state, queue or polling
    // from this tracker. A row without a service name is accepted.
    const QString service = lowered(row.serviceName);
    return service != QLatin1String("applychanges") && service != QLatin1String("apply_changes");
}

void AddonProcessManagementController::trackStoredActiveProcesses()
{
    // An existing subscription is kept, so calling this twice does not handle the rows twice.
    if (!m_activeProcessSubscription)
        watchAllActiveAddonProcesses();
}

void AddonProcessManagementController::stopTrackingStoredProcesses()
{
    m_activeProcessSubscription.reset();
    // The remembered rows go with the subscription. Otherwise currentActiveRows would go on
    // answering from a list that nobody updates.
    m_lastActiveRows.clear();
    m_haveActiveRows = false;
}

void AddonProcessManagementController::watchAllActiveAddonProcesses()
{
    m_activeProcessSubscription.reset();
    // The subscription is this tracker's member: it ends with it.
    m_activeProcessSubscription = processRepository().watchAllActiveProcesses().subscribe(
        [this](const QList<ProcessEntity>& rows) { onActiveRows(rows); });
}

void AddonProcessManagementController::onActiveRows(const QList<ProcessEntity>& rows)
{
    // Kept so that currentActiveRows can answer without asking the repository again.
    m_lastActiveRows = rows;
    m_haveActiveRows = true;
    ProcessPollingService* polling = pollingService();
    for (const ProcessEntity& row : rows) {
        if (!isAddonRow(row))
            continue;
        const QString p = row.processId;
        // Restored before the state is made, so a stored 4K export is not counted as an ordinary
        // job after a restart.
        if (const std::optional<QString> key = normServiceName(QJsonValue(row.serviceName.value_or(QString()))))
            m_serviceSlugs.insert(p, *key);
        ensureInMemoryProcessState(p, lowered(row.status), row.textProcess);
        // A process that is already polled, or marked as not to be polled, is left alone. This
        // check keeps a list that arrives with each change of the rows from starting the same work
        // again.
        if ((polling && polling->hasActiveTimer(p)) || (polling && polling->isPollUnderway(p)) ||
            m_pollingDisabledProcessIds.contains(p))
            continue;
        // Started without waiting, so one slow broker does not hold up the other rows. If
        // createProcess is subscribing the same queue, the set in subscribeAddonProcessMq lets one
        // of them through.
        subscribeWhenReady(p); // not awaited
        if (polling)
            polling->startPollingAddon(p, [](const AddonResponse&) {});
    }
}

QCoro::Task<> AddonProcessManagementController::subscribeWhenReady(QString processId)
{
    if (m_mqReadiness) {
        try {
            auto readying = whileOpen(m_mqReadiness());
            co_await readying;
        } catch (...) {
            // Logged and passed over, as in createProcess; the subscription below is tried
            // regardless.
            log(QStringLiteral("[Addon PM] MQ readiness failed: ") +
                ServiceErrors::failureText(std::current_exception()));
        }
    }
    auto subscribing = whileOpen(subscribeAddonProcessMq(processId));
    co_await subscribing;
}

void AddonProcessManagementController::ensureInMemoryProcessState(const QString& processId, const QString& status,
                                                                  const std::optional<QString>& message)
{
    // A known state is kept, since this runs on each change of the rows and would otherwise set
    // the progress back to 0.
    if (processStates.contains(processId))
        return;
    auto state = std::make_shared<ProcessState>();
    // The images of a restored process are not known, so the state is entered by process id alone
    // and not by image.
    state->isProcessing.set(addonPollStatusMeansInFlight(status));
    state->message.set(trimmedOr(message));
    state->progress.set(0.0);
    state->queueWaitStartAt.set(Clock::instance().now());
    processStates.insert(processId, state);
}

QCoro::Task<QList<ProcessEntity>> AddonProcessManagementController::currentActiveRows()
{
    // The flag, not the list, is asked: an empty list is a valid answer once rows have been
    // received.
    if (m_haveActiveRows)
        co_return m_lastActiveRows;
    Completer<QList<ProcessEntity>> first;
    // Nothing received so far: a short subscription waits for the first list and is cancelled
    // afterwards.
    db::Subscription once = processRepository().watchAllActiveProcesses().subscribe(
        [first](const QList<ProcessEntity>& rows) mutable { first.complete(rows); });
    auto waiting = first.future();
    QList<ProcessEntity> rows = co_await waiting;
    once.cancel();
    co_return rows;
}

QCoro::Task<> AddonProcessManagementController::resubscribeActiveAddonProcessMq()
{
    try {
        auto reading = whileOpen(currentActiveRows());
        const QList<ProcessEntity> rows = co_await reading;
        for (const ProcessEntity& row : rows) {
            if (!isAddonRow(row))
                continue;
            // The mark must go first. subscribeAddonProcessMq returns early for a marked queue, so
            // without this line a connection made anew would have no handler on it.
            m_subscribedProcessQueues.remove(row.processId);
            auto subscribing = whileOpen(subscribeAddonProcessMq(row.processId));
            co_await subscribing;
        }
    } catch (...) {
        log(QStringLiteral("[Addon PM] resubscribe active process MQ failed: ") +
            ServiceErrors::failureText(std::current_exception()));
    }
}

QCoro::Task<> AddonProcessManagementController::ensureAddonMqListeners()
{
    // The broker service keeps the listener as a plain function, which no
    // scope or connection context of this tracker ends: it asks itself.
    QPointer<AddonProcessManagementController> self(this);
    RabbitMQHandlerService& handler = rabbitMQHandler();
    auto listening = whileOpen(
        handler.setupListener(RabbitMQHandlerService::kAddonResults, [self](QJsonValue message) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto handling = self->onAddonMqMessage(message);
            co_await handling;
        }));
    // The shared results queue comes first, then the queues of the single processes. Both feed
    // onAddonMqMessage, so a report may arrive twice; the checks in applyReport allow for that.
    co_await listening;
    auto resubscribing = whileOpen(resubscribeActiveAddonProcessMq());
    co_await resubscribing;
    // Looked up again, because the handler may have changed or gone during the waits above.
    RabbitMQHandlerService* live = m_container.findOrNull<RabbitMQHandlerService>();
    const QString user = live && live->isUserQueueListening()
                             ? live->subscribedUserQueueName().value_or(QStringLiteral("null"))
                             : QStringLiteral("null");
    log(QStringLiteral("[Addon PM] MQ ready — authUser=%1 subscribed=%2 processQueues=%3")
            .arg(live ? live->userID().value_or(QStringLiteral("null")) : QStringLiteral("null"), user)
            .arg(m_subscribedProcessQueues.size()));
}

// ---------------------------------------------------------------- file watchdog

void AddonProcessManagementController::startFileCheckTimer()
{
    // The old timer is dropped first, so two do not run side by side.
    m_fileCheckTimer.reset();
    m_fileCheckTimer = Clock::instance().start(
        kFileCheckIntervalMs, this, [this] { checkInFlightFiles(); }, true);
}

void AddonProcessManagementController::checkInFlightFiles()
{
    // Starting a second run would check the same files twice and could overlap with the first
    // one's wait.
    if (m_checkingFiles)
        return; // the previous run is still checking
    runFileCheck(); // not awaited
}

QCoro::Task<> AddonProcessManagementController::runFileCheck()
{
    struct Candidate {
        QString processId; // empty for a queued image
        QString uuid;
        QString path;
        QString fallbackName;
    };
    // The work has three parts: gather the paths on this thread, test them in the background, then
    // look everything up again and act. State may change during the test, so the last part does
    // not rely on what the first one saw.
    m_checkingFiles = true;
    QList<Candidate> candidates;
    for (const QString& id : processStates.keys()) {
        const ProcessStatePtr state = processStates.value(id);
        if (!state || !state->addonStillInFlight())
            continue;
        for (const QString& uuid : m_processImageUuids.value(id)) {
            // The key joins process and image, as in "p1::u1", so one missing file is reported
            // once per job and not at each run of the timer.
            if (m_handledMissingFiles.contains(id + QStringLiteral("::") + uuid))
                continue;
            if (const ImageModelPtr image = workspaceImage(uuid))
                candidates.append(Candidate{id, uuid, watchedPath(*image), {}});
        }
    }
    if (ApplyQueueFileWatch* queue = m_container.findOrNull<ApplyQueueFileWatch>(); queue && !queue->isQueuePaused()) {
        const AuthenticationRepository* auth = m_container.findOrNull<AuthenticationRepository>();
        // Looks no further than the images that could start next; without an authentication
        // service three are assumed. A paused queue is not checked.
        const int n = auth ? auth->addonMaxConcurrent() : 3;
        for (const ApplyQueueFileWatch::QueuedImage& item : queue->queueHead(n)) {
            if (m_handledMissingFiles.contains(QStringLiteral("queue::") + item.imageUuid))
                continue;
            if (const ImageModelPtr image = workspaceImage(item.imageUuid))
                candidates.append(Candidate{{}, item.imageUuid, watchedPath(*image), item.displayName});
        }
    }

    QStringList paths;
    // Built in the order of the candidates, so position i means the same image in candidates,
    // paths and exists.
    for (const Candidate& candidate : candidates)
        paths.append(candidate.path);
    QList<bool> exists;
    if (!paths.isEmpty()) {
        // Asking the file system can be slow, for example on a network drive, so it is done away
        // from this thread. The lambda holds a copy of the paths and touches no member.
        auto checking = whileOpen(inBackground([paths] {
            QList<bool> found;
            for (const QString& path : paths)
                found.append(!path.isEmpty() && QFileInfo::exists(path));
            return found;
        }));
        exists = co_await checking;
    }

    const QString title = translatedOr(QStringLiteral("addons.title"), QStringLiteral("AI Tools"));
    const auto warningFor = [](const QString& name) {
        // The name is given under two parameter names, so a translation may use either; the
        // fallback text has it filled in already.
        return translatedOr(QStringLiteral("addons.imageOriginalFileMovedOrDeletedWithName"),
                            QStringLiteral("The path for image '%1' has changed or the image is no longer available. "
                                           "Please select the image again.")
                                .arg(name),
                            QVariantMap{{QStringLiteral("fileName"), name}, {QStringLiteral("name"), name}});
    };
    for (int i = 0; i < candidates.size() && i < exists.size(); ++i) {
        if (exists.at(i))
            continue;
        const Candidate& candidate = candidates.at(i);
        // Found again after the wait: an image removed meanwhile is no warning.
        const ImageModelPtr image = workspaceImage(candidate.uuid);
        if (!image)
            continue;
        if (!candidate.processId.isEmpty()) {
            const ProcessStatePtr state = processStates.value(candidate.processId);
            const QString handled = candidate.processId + QStringLiteral("::") + candidate.uuid;
            // The job may have ended during the wait; then a missing file no longer matters and
            // there is nothing to cancel.
            if (!state || !state->addonStillInFlight() || m_handledMissingFiles.contains(handled))
                continue;
            // Marked before the cancel is started, so the next run does not warn about the same
            // file.
            m_handledMissingFiles.insert(handled);
            log(QStringLiteral("Detected missing file for in-flight process: %1. Cancelling process %2.")
                    .arg(candidate.path, candidate.processId));
            // One missing image cancels the whole process, even if its other images are still
            // there. If several are missing, the mark set by the first cancel keeps the second
            // from being sent.
            if (!m_cancellingProcessIds.contains(candidate.processId))
                cancelAddonProcess(candidate.processId); // not awaited
            ZLoaders::warningSnackBar(title, warningFor(image->fileName.value_or(QString())));
        } else {
            // Looked up again, as the queue may have gone during the background test.
            ApplyQueueFileWatch* queue = m_container.findOrNull<ApplyQueueFileWatch>();
            const QString handled = QStringLiteral("queue::") + candidate.uuid;
            if (!queue || m_handledMissingFiles.contains(handled))
                continue;
            // "queue::" takes the place of a process id, so the entry for a queued image does not
            // collide with one for a running job.
            m_handledMissingFiles.insert(handled);
            log(QStringLiteral("Detected missing file in local queue item: %1. Removing from queue.")
                    .arg(candidate.path));
            queue->removeQueuedImage(candidate.uuid);
            // The image's own name is preferred; the name the queue gave is the fallback.
            const QString name =
                image->fileName && !image->fileName->isEmpty() ? *image->fileName : candidate.fallbackName;
            ZLoaders::warningSnackBar(title, warningFor(name));
        }
    }
    // Lifted before the signal, so a listener that starts the next check from it is not turned
    // away.
    m_checkingFiles = false;
    ++m_fileChecksRun;
    emit fileCheckFinished();
}

} // namespace zarvi
