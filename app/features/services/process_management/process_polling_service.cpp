/*
 * Asks the AI service for the state of jobs that are not finished yet, as a backup to what the
 * broker reports. Add-on processes are checked at once and then by a timer armed anew after each
 * check, with a delay that depends on the broker and the estimated end; editor jobs are checked at
 * a fixed interval. A usable answer goes to the tracker first, then into the process row, then to
 * the caller's callback, and a final status ends the polling. Both kinds share one table keyed by
 * process id, where a generation number tells a polling from an earlier one of the same id. Code
 * that resumes after a wait must check that generation before it touches the shared tables.
 */
#include "features/services/process_management/process_polling_service.h"

#include "core/service_container.h"
#include "data/repositories/ai_repository.h"
#include "data/repositories/local/process_repository.h"
#include "features/services/process_management/polling_targets.h"
#include "features/services/process_management/process_state.h"
#include "utils/amqp/rabbit_mq_client.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/helpers/checked_integer.h"
#include "utils/helpers/z_helper_functions.h"
#include "utils/network/service_error_rules.h"
#include "utils/response/json_reader.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QPointer>
#include <exception>

Q_LOGGING_CATEGORY(lcPolling, "zarvi.polling")

namespace zarvi {

namespace {

// Rethrows the stored failure so that the catch clauses can sort it by type. ZExceptions holds its
// code as text: "404" gives 404, while a missing code or one such as "E12" gives no status.
std::optional<int> httpStatusOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ServiceError& e) {
        return e.httpStatus();
    } catch (const ZExceptions& e) {
        bool ok = false;
        const int status = e.code.value_or(QString()).toInt(&ok);
        return ok ? std::optional<int>(status) : std::nullopt;
    } catch (...) {
        // A failure of another kind carries no status: the caller logs its
        // text.
        return std::nullopt;
    }
}

// A key that holds JSON null counts as absent, so the defaults and fallbacks below apply to it
// too.
bool present(const QJsonObject& map, const QString& key)
{
    return map.contains(key) && !map.value(key).isNull() && !map.value(key).isUndefined();
}

// The answer as one status map: the inner "data" map when there is one
// (the outer "success" and "message" copied in when it lacks them), with
// the process id and "pending" where the answer names none.
QJsonObject statusMap(const QJsonObject& answer, const QString& processId)
{
    QJsonObject map = answer;
    if (answer.value(QStringLiteral("data")).isObject()) {
        map = answer.value(QStringLiteral("data")).toObject();
        // The inner value wins and the outer one fills a gap. For id "p1",
        // {"success":true,"data":{"status":"running"}} becomes
        // {"status":"running","success":true,"process_id":"p1"}.
        for (const QString& key : {QStringLiteral("success"), QStringLiteral("message")})
            if (!present(map, key) && answer.contains(key))
                map.insert(key, answer.value(key));
    }
    if (!present(map, QStringLiteral("process_id")))
        map.insert(QStringLiteral("process_id"), processId);
    if (!present(map, QStringLiteral("status")))
        map.insert(QStringLiteral("status"), QStringLiteral("pending"));
    return map;
}

// A null under the first key falls through to the second. When neither key exists the result is an
// undefined value, which the parsers that take it must accept.
QJsonValue firstOf(const QJsonObject& map, const QString& a, const QString& b)
{
    return present(map, a) ? map.value(a) : map.value(b);
}

// Builds the reply for a process that polling gives up on, so that the tracker gets it through the
// same handler as a failure reported by the service.
AddonResponse syntheticAddonFailure(const QString& processId, const QString& text)
{
    AddonResponse reply;
    reply.processId = processId;
    reply.status = QStringLiteral("failed");
    reply.success = false;
    reply.error = MqError{MqError::kUnknownCode, text, std::nullopt};
    return reply;
}

} // namespace

ProcessPollingService::ProcessPollingService(ServiceContainer& container, ProcessRepository& processes,
                                             AiRepository* ai, QObject* parent)
    : Service(parent), m_container(container), m_processes(processes), m_ai(ai)
{
}

ProcessPollingService::~ProcessPollingService() = default;

ProcessPollingService* ProcessPollingService::existing(ServiceContainer& container)
{
    // Both checks come before the lookup, so a service that is registered but not created yet
    // gives null.
    if (!container.isRegistered<ProcessPollingService>() || !container.hasInstance<ProcessPollingService>())
        return nullptr;
    return container.findOrNull<ProcessPollingService>();
}

void ProcessPollingService::log(const QString& line) const
{
    if (m_log)
        m_log(line);
    else
        qCDebug(lcPolling).noquote() << line;
}

AiRepository& ProcessPollingService::ai() const
{
    // The container is asked at each call when no repository was handed in, so no reference to its
    // instance is kept here.
    return m_ai ? *m_ai : m_container.find<AiRepository>();
}

bool ProcessPollingService::brokerConnected() const
{
    // An injected check takes precedence over the real client. Without one, a client that does not
    // exist counts as disconnected, which selects the backoff delays.
    if (m_brokerConnected)
        return m_brokerConnected();
    RabbitMQClient* client = RabbitMQClient::existingInstance();
    return client && client->isConnected();
}

bool ProcessPollingService::isAddonPollingDisabled(const QString& processId) const
{
    // Without a registered tracker nothing is disabled and add-on polling goes ahead.
    auto* tracker = m_container.findOrNull<AddonProcessPollingTarget>();
    return tracker && tracker->isAddonPollingDisabled(processId);
}

// Tells a coroutine or timer whether the polling it was started for still exists. If an id is
// polled with generation 4, stopped and started again with 5, the late answer to 4 finds the id in
// the table but not its own number, and is dropped.
bool ProcessPollingService::isCurrent(const QString& processId, quint64 generation) const
{
    const auto found = m_pollTimers.find(processId);
    return found != m_pollTimers.end() && found->second.generation == generation;
}

bool ProcessPollingService::hasActiveTimer(const QString& processId) const
{
    const auto found = m_pollTimers.find(processId);
    return found != m_pollTimers.end() && found->second.timer && found->second.timer->isActive();
}

bool ProcessPollingService::isPolling(const QString& processId) const
{
    // An add-on process has no active timer while its request is under way, so the timer alone
    // would let a second polling start; the in-progress mark covers that gap.
    return hasActiveTimer(processId) || m_pollsInProgress.contains(processId);
}

int ProcessPollingService::activeTimerCount() const
{
    // Add-on processes whose check is under way are not counted, since their next timer is armed
    // after the answer.
    int count = 0;
    for (const auto& [id, polled] : m_pollTimers)
        if (polled.timer && polled.timer->isActive())
            ++count;
    return count;
}

// The estimated end counts only while the broker is connected: an end 90 s away gives 90000 ms
// plus the margin, capped at kMaxEtaDelayMs. Without the broker the delay grows with the checks
// made so far: 20 s after checks 1 and 2, 40 s after 3 to 5, 60 s from the 6th on.
qint64 ProcessPollingService::nextAddonDelayMs(bool brokerConnected, const std::optional<QDateTime>& estimatedEnd,
                                               int attempts, const QDateTime& now)
{
    if (brokerConnected && estimatedEnd) {
        const qint64 untilEnd = now.msecsTo(*estimatedEnd);
        if (untilEnd <= 0)
            return kEtaPassedDelayMs;
        return qMin(untilEnd + kEtaMarginMs, kMaxEtaDelayMs);
    }
    if (!brokerConnected) {
        if (attempts <= 2)
            return 20000;
        if (attempts <= 5)
            return 40000;
        return 60000;
    }
    return kConnectedNoEtaDelayMs;
}

// ---- add-on processes

void ProcessPollingService::startPollingAddon(const QString& processId, AddonCallback callback)
{
    if (processId.isEmpty())
        return;
    if (isAddonPollingDisabled(processId)) {
        log(QStringLiteral("[Polling Addon] Skipped (polling disabled for process): ") + processId);
        return;
    }
    if (isPolling(processId)) {
        log(QStringLiteral("[Polling Addon] Already polling for process: ") + processId);
        return;
    }
    log(QStringLiteral("[Polling Addon] Starting smart backup polling for process: ") + processId);
    // The entry is overwritten as a whole, because one may still be there with neither a timer nor
    // a running check, for example when the callback of a finished check starts the id again. The
    // new generation then makes that older check leave the entry alone.
    Polled& polled = m_pollTimers[processId];
    polled = Polled{};
    polled.kind = Kind::addon;
    polled.generation = m_nextGeneration++;
    polled.addonCallback = std::move(callback);
    // Both counters are set before the launch, since the first check runs without a delay and
    // reads them.
    m_addonPollAttempts.insert(processId, 0);
    m_addonPollErrors.insert(processId, 0);
    launch(pollAddonOnce(processId, polled.generation));
}

// Arms the next single check of an add-on process. `reply` is empty when the request failed or the
// answer could not be used; there is then no estimated end, and the delay follows from the broker
// state and the attempt count alone.
void ProcessPollingService::scheduleNextAddonTick(const QString& processId, quint64 generation,
                                                  const std::optional<AddonResponse>& reply)
{
    if (!isCurrent(processId, generation))
        return;
    if (isAddonPollingDisabled(processId)) {
        stopPolling(processId);
        return;
    }
    Polled& polled = m_pollTimers[processId];
    polled.timer.reset();

    // Read once, so that the delay and the logged reason agree even if the connection changes in
    // between.
    const bool connected = brokerConnected();
    std::optional<QDateTime> estimatedEnd;
    if (reply && reply->estimatedTime)
        estimatedEnd = ZHelperFunctions::parseEstimatedTime(*reply->estimatedTime);
    const int attempts = m_addonPollAttempts.value(processId);
    const qint64 delay = nextAddonDelayMs(connected, estimatedEnd, attempts, Clock::instance().now());
    const QString seconds = QString::number(delay / 1000);
    if (connected && estimatedEnd)
        log(QStringLiteral("[Polling Addon] MQ connected. Smart backup poll scheduled in %1s for process: %2")
                .arg(seconds, processId));
    else if (!connected)
        log(QStringLiteral("[Polling Addon] MQ disconnected. Backoff poll (attempt %1) in %2s for process: %3")
                .arg(QString::number(attempts), seconds, processId));
    else
        log(QStringLiteral("[Polling Addon] MQ connected (no ETA). Backup poll scheduled in 30s for process: ") +
            processId);

    // The closure keeps its own copies of the id and the generation, so a tick that comes after a
    // stop or a restart ends at the first check of pollAddonOnce.
    polled.timer = Clock::instance().start(
        delay, this, [this, processId, generation] { launch(pollAddonOnce(processId, generation)); });
}

// One check of an add-on process. The parameters are taken by value because the coroutine outlives
// the call that started it. Each path that leaves the process polled has to arm the next tick, as
// the timer fires once.
QCoro::Task<> ProcessPollingService::pollAddonOnce(QString processId, quint64 generation)
{
    if (!isCurrent(processId, generation))
        co_return;
    // Returning without a new timer does not end the polling here: the check already under way
    // arms the next one when it finishes.
    if (m_pollsInProgress.contains(processId)) {
        log(QStringLiteral("[Polling Addon] Skipped overlapping tick for process: ") + processId);
        co_return;
    }
    // The attempt is counted before the limit is tested, so checks 1 to kMaxAddonPollAttempts send
    // a request and the tick after them fails the process. Failed requests and unusable answers
    // count as well.
    const int attempt = m_addonPollAttempts.value(processId) + 1;
    m_addonPollAttempts.insert(processId, attempt);
    if (attempt > kMaxAddonPollAttempts) {
        log(QStringLiteral("[Polling Addon] Process %1 exceeded max polling attempts (%2). Stopping.")
                .arg(processId, QString::number(attempt)));
        co_await whileOpen(failAddonProcess(processId, kPollingTimeoutText));
        co_return;
    }
    if (isAddonPollingDisabled(processId)) {
        log(QStringLiteral("[Polling Addon] Skip tick (polling disabled): ") + processId);
        stopPolling(processId);
        co_return;
    }

    // Set before the first wait. While the polling stays current, every way out must remove the
    // mark again, or later ticks would be skipped as overlapping; a stop removes it itself.
    m_pollsInProgress.insert(processId);
    log(QStringLiteral("[Polling Addon] Checking process status: %1 (attempt %2/%3)")
            .arg(processId, QString::number(attempt), QString::number(kMaxAddonPollAttempts)));

    QJsonValue answer;
    // The failure is kept and handled after the catch block, because C++ does not allow co_await
    // inside a handler.
    std::exception_ptr requestFailure;
    try {
        answer = co_await whileOpen([&] { return ai().getImageProcess(processId); });
    } catch (...) {
        requestFailure = std::current_exception();
    }
    // A stop meanwhile holds: the answer is dropped and nothing is armed.
    if (!isCurrent(processId, generation))
        co_return;

    if (requestFailure) {
        m_pollsInProgress.remove(processId);
        const QString text = ServiceErrors::failureText(requestFailure);
        log(QStringLiteral("[Polling Addon] Error polling addon process %1: %2").arg(processId, text));
        // Counts failures in a row: below the limit the next tick is armed as usual, at the limit
        // the process is failed. An answer that is a JSON object sets the count back to 0.
        const int errors = m_addonPollErrors.value(processId) + 1;
        m_addonPollErrors.insert(processId, errors);
        if (errors < kMaxAddonConsecutiveErrors) {
            scheduleNextAddonTick(processId, generation, std::nullopt);
            co_return;
        }
        log(QStringLiteral("[Polling Addon] Process %1 exceeded max consecutive errors. Stopping.").arg(processId));
        co_await whileOpen(failAddonProcess(processId, QStringLiteral("Status checks failed %1 times in a row: %2")
                                                           .arg(QString::number(kMaxAddonConsecutiveErrors), text)));
        co_return;
    }

    // An answer that is not an object neither adds to the error count nor clears it; it just uses
    // up an attempt.
    if (!answer.isObject()) {
        m_pollsInProgress.remove(processId);
        scheduleNextAddonTick(processId, generation, std::nullopt);
        co_return;
    }
    m_addonPollErrors.insert(processId, 0);
    const QJsonObject map = statusMap(answer.toObject(), processId);
    // Copied out of the entry, because the entry can be erased or replaced during the waits that
    // follow.
    const AddonCallback callback = m_pollTimers[processId].addonCallback;

    std::optional<AddonResponse> reply;
    std::exception_ptr handlingFailure;
    // The block covers parsing, the tracker and the row update alike, so an exception from any of
    // them takes the failure branch below, where the callback is not called.
    try {
        reply = AddonResponse::fromJson(map);
        if (auto* tracker = m_container.findOrNull<AddonProcessPollingTarget>()) {
            co_await whileOpen(tracker->handleProcessResult(processId, *reply));
        }
        // The tracker took the process off polling while handling the
        // answer (a 4K export held until its file is written): the row it
        // wrote stands, and the answer's status must not replace it.
        if (!isAddonPollingDisabled(processId))
            co_await whileOpen(updateProcessInDatabase(processId, map, reply->status));
    } catch (...) {
        handlingFailure = std::current_exception();
    }
    // After a stop and a restart the mark belongs to the newer polling, and removing it would let
    // two of its checks overlap.
    if (isCurrent(processId, generation))
        m_pollsInProgress.remove(processId);

    if (handlingFailure) {
        log(QStringLiteral("[Polling Addon] Error parsing AddonResponse: ") +
            ServiceErrors::failureText(handlingFailure));
        // Read from the raw map, since `reply` may never have been built. "FAILED" is lowered to
        // "failed" and the row is failed from the raw fields; another final status just ends the
        // polling; anything else is asked for again.
        const QString status = json::textForm(map.value(QStringLiteral("status"))).toLower();
        if (status == QLatin1String("failed")) {
            co_await whileOpen(markAddonProcessFailedFromRaw(processId, map));
            if (isCurrent(processId, generation))
                stopPolling(processId);
        } else if (ProcessState::isTerminalStatus(status)) {
            if (isCurrent(processId, generation))
                stopPolling(processId);
        } else {
            scheduleNextAddonTick(processId, generation, std::nullopt);
        }
        co_return;
    }

    // The callback may end this service: no scope sees that, so it is checked.
    QPointer<ProcessPollingService> self(this);
    if (callback)
        callback(*reply);
    if (!self)
        co_return;
    // Every final status ends polling, in any letter case; a running or
    // unknown one polls again (within the attempt limit).
    if (!isCurrent(processId, generation))
        co_return; // stopped (or started afresh) meanwhile
    if (ProcessState::isTerminalStatus(reply->status))
        stopPolling(processId);
    else
        scheduleNextAddonTick(processId, generation, reply);
}

// Writes an answer of either kind of polling into the process row. It runs after the tracker has
// handled the same answer, so the row may already be final by then.
QCoro::Task<> ProcessPollingService::updateProcessInDatabase(QString processId, QJsonObject map, QString status)
{
    ProcessRepository::ProcessUpdate update;
    update.status = status;
    update.estimationTime = ZHelperFunctions::parseEstimatedTime(
        firstOf(map, QStringLiteral("estimated_time"), QStringLiteral("estimatedTime")));
    // A success is stored as 100 whatever the answer says. Otherwise "progress" is used, or
    // "percentage" when that is missing or null: {"status":"running","percentage":40} passes 40 to
    // the parser.
    update.progress =
        status.toLower() == QLatin1String("success")
            ? std::optional<double>(100.0)
            : ZHelperFunctions::parseProgress(firstOf(map, QStringLiteral("progress"), QStringLiteral("percentage")));
    update.unlessTerminal = true;
    update.keepsProcessing = true;
    co_await m_processes.updateProcess(processId, update);
}

// Takes what it can from an answer that reports a failure but could not be handled as an
// AddonResponse. The error may be an object or plain text; in any other form the row is failed
// without a code or message.
QCoro::Task<> ProcessPollingService::markAddonProcessFailedFromRaw(QString processId, QJsonObject map)
{
    ProcessRepository::ProcessUpdate update;
    update.status = QStringLiteral("failed");
    update.isActive = false;
    update.unlessTerminal = true;
    const QJsonValue error = map.value(QStringLiteral("error"));
    if (error.isObject()) {
        const QJsonObject object = error.toObject();
        const QJsonValue code = object.value(QStringLiteral("code"));
        // The code may come as a number or as text. " 503 " is trimmed and gives 503, while text
        // that is not a whole number leaves the code unset and the message is still read.
        if (code.isDouble()) {
            update.errorCode = checkedInt64(code.toDouble());
        } else if (code.isString()) {
            bool ok = false;
            const qint64 parsed = code.toString().trimmed().toLongLong(&ok);
            if (ok)
                update.errorCode = parsed;
        }
        if (present(object, QStringLiteral("message")))
            update.errorMessage = json::textForm(object.value(QStringLiteral("message")));
    } else if (error.isString()) {
        update.errorMessage = error.toString();
    }
    co_await m_processes.updateProcess(processId, update);
}

QCoro::Task<> ProcessPollingService::failAddonProcess(QString processId, QString text)
{
    // Stopped before the first wait, so that no tick can start another check of this process while
    // its failure is being stored.
    stopPolling(processId);
    // The tracker ends the state (its slot is free again), then the row.
    try {
        // The tracker and the row have separate try blocks: an exception from the tracker is
        // logged and the row is still marked failed.
        if (auto* tracker = m_container.findOrNull<AddonProcessPollingTarget>()) {
            co_await whileOpen(tracker->handleProcessResult(processId, syntheticAddonFailure(processId, text)));
        }
    } catch (...) {
        log(QStringLiteral("[Polling Addon] Error failing process %1: %2")
                .arg(processId, ServiceErrors::failureText(std::current_exception())));
    }
    try {
        ProcessRepository::ProcessUpdate update;
        update.status = QStringLiteral("failed");
        update.errorMessage = text;
        update.isActive = false;
        update.unlessTerminal = true;
        co_await whileOpen(m_processes.updateProcess(processId, update));
    } catch (...) {
        log(QStringLiteral("[Polling Addon] Error storing the failure of process %1: %2")
                .arg(processId, ServiceErrors::failureText(std::current_exception())));
    }
}

// ---- editor jobs

void ProcessPollingService::startPolling(const QString& processId, EditorCallback callback)
{
    // Starts the polling of an editor job. An id whose timer is active keeps its first callback,
    // and the new one is dropped.
    if (processId.isEmpty())
        return;
    if (hasActiveTimer(processId)) {
        log(QStringLiteral("[Polling] Already polling for process: ") + processId);
        return;
    }
    log(QStringLiteral("[Polling] Starting polling for process: ") + processId);
    Polled& polled = m_pollTimers[processId];
    polled = Polled{};
    polled.kind = Kind::editor;
    polled.generation = m_nextGeneration++;
    polled.editorCallback = std::move(callback);
    // A poll of an earlier polling of this id may still be under way; it is
    // dropped when it answers, and this polling starts its own.
    m_pollsInProgress.remove(processId);
    const quint64 generation = polled.generation;
    // This timer repeats, so pollEditorOnce never arms one, and the first check comes after a full
    // interval rather than at once as for add-on processes.
    polled.timer = Clock::instance().start(
        kEditorPollIntervalMs, this, [this, processId, generation] { launch(pollEditorOnce(processId, generation)); },
        true);
}

// One check of an editor job. There is no attempt limit or error count: an early return leaves the
// repeating timer running, and the next tick asks again. What ends the polling here is a final
// status or a 404.
QCoro::Task<> ProcessPollingService::pollEditorOnce(QString processId, quint64 generation)
{
    if (!isCurrent(processId, generation))
        co_return;
    if (m_pollsInProgress.contains(processId)) {
        log(QStringLiteral("[Polling] Skipped overlapping tick for process: ") + processId);
        co_return;
    }
    m_pollsInProgress.insert(processId);
    // Copied before the waits, because stopPolling erases the entry that holds it; failEditorJob
    // needs it after such a stop.
    const EditorCallback callback = m_pollTimers[processId].editorCallback;
    log(QStringLiteral("[Polling] Checking process status: ") + processId);

    QJsonValue answer;
    std::exception_ptr requestFailure;
    try {
        answer = co_await whileOpen([&] { return ai().getImageProcess(processId); });
    } catch (...) {
        requestFailure = std::current_exception();
    }
    if (!isCurrent(processId, generation))
        co_return;

    if (requestFailure) {
        m_pollsInProgress.remove(processId);
        // The service does not know the job: it ends failed instead of
        // being asked for ever.
        if (httpStatusOf(requestFailure) == 404) {
            log(QStringLiteral("[Polling] Process %1 not found (404). Stopping.").arg(processId));
            co_await whileOpen(failEditorJob(processId, 404, kProcessNotFoundText, callback));
            co_return;
        }
        // Any failure other than a 404, such as a lost connection, is logged and left to the next
        // tick.
        log(QStringLiteral("[Polling] Error polling process %1: %2")
                .arg(processId, ServiceErrors::failureText(requestFailure)));
        co_return;
    }
    if (!answer.isObject()) {
        m_pollsInProgress.remove(processId);
        co_return;
    }

    // The answer's "data" map carries the status, as for add-on processes.
    QJsonObject map = answer.toObject();
    // An answer without a "data" map goes on as it stands, without the process id and "pending"
    // that statusMap fills in.
    if (map.value(QStringLiteral("data")).isObject())
        map = statusMap(map, processId);
    std::optional<ApplyChangeResponse> reply;
    try {
        reply = ApplyChangeResponse::fromJson(map);
        // The tracker must finish before the row is written. For a success it first stores the
        // merged image and the undo step; writing the status earlier would make the row final
        // before they exist.
        if (auto* tracker = m_container.findOrNull<EditorJobPollingTarget>()) {
            co_await whileOpen(tracker->handleProcessResult(processId, *reply));
        }
        co_await whileOpen(updateProcessInDatabase(processId, map, reply->status));
    } catch (...) {
        log(QStringLiteral("[Polling] Error parsing ApplyChangeResponse: ") +
            ServiceErrors::failureText(std::current_exception()));
        // An exception from parsing, the tracker or the row update drops the reply, so neither the
        // callback nor the stop below happens. Even a final status is then asked for again at the
        // next tick.
        reply.reset();
    }
    if (isCurrent(processId, generation))
        m_pollsInProgress.remove(processId);
    if (!reply)
        co_return;
    // The callback may end this service: no scope sees that, so it is checked.
    QPointer<ProcessPollingService> self(this);
    if (callback)
        callback(*reply);
    // `self` is tested first because isCurrent reads members. The generation test spares a polling
    // that the callback has just started for the same id.
    if (self && isCurrent(processId, generation) && ProcessState::isTerminalStatus(reply->status))
        stopPolling(processId);
}

// Ends an editor job that polling gives up on. The callback comes in as a parameter because
// stopPolling erases the entry it was stored in.
QCoro::Task<> ProcessPollingService::failEditorJob(QString processId, qint64 code, QString text,
                                                   EditorCallback callback)
{
    stopPolling(processId);
    ApplyChangeResponse reply;
    reply.processId = processId;
    reply.status = QStringLiteral("failed");
    reply.success = false;
    reply.error = MqError{code, text, std::nullopt};
    try {
        // The tracker hears of the failure before the row is marked, in the same order as for an
        // answer from the service.
        if (auto* tracker = m_container.findOrNull<EditorJobPollingTarget>()) {
            co_await whileOpen(tracker->handleProcessResult(processId, reply));
        }
        ProcessRepository::ProcessUpdate update;
        update.status = QStringLiteral("failed");
        update.errorCode = code;
        update.errorMessage = text;
        update.isActive = false;
        update.unlessTerminal = true;
        co_await whileOpen(m_processes.updateProcess(processId, update));
    } catch (...) {
        log(QStringLiteral("[Polling] Error failing process %1: %2")
                .arg(processId, ServiceErrors::failureText(std::current_exception())));
    }
    // Exceptions from the tracker or the row update are caught above, so they do not keep the
    // callback from running. It comes last because it may end this service, and no member is used
    // after it.
    if (callback)
        callback(reply);
}

// ---- stopping

void ProcessPollingService::stopPolling(const QString& processId)
{
    // An unknown id does nothing, so stopping twice is harmless. The id passed in must not be a
    // reference to the key inside the table, as it is still read after the entry is erased.
    const auto found = m_pollTimers.find(processId);
    if (found == m_pollTimers.end())
        return;
    m_pollTimers.erase(found); // cancels the timer
    m_addonPollAttempts.remove(processId);
    m_addonPollErrors.remove(processId);
    // This does not abort a request under way; its answer is dropped later, when isCurrent no
    // longer finds the generation.
    m_pollsInProgress.remove(processId);
    log(QStringLiteral("[Polling] Stopped polling for process: ") + processId);
}

void ProcessPollingService::stopAllPolling()
{
    // The generation counter is not reset, so an answer that is still on its way cannot match a
    // polling started after this.
    m_pollTimers.clear();
    m_addonPollAttempts.clear();
    m_addonPollErrors.clear();
    m_pollsInProgress.clear();
    log(QStringLiteral("[Polling] Stopped all polling"));
}

} // namespace zarvi
