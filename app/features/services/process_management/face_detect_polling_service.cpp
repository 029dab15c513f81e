/*
 * Asks the file repository for a job's state again and again, with growing pauses, until the job
 * is done, has failed, runs out of attempts or time, or is stopped. Each job id has one entry
 * holding its callback, timer and counters. A timer tick runs pollOnce, which either hands an
 * answer to finish or goes back to scheduleNextTick for another wait. Every start takes a new
 * generation number, and work that resumes after a wait compares it, so a stopped or restarted job
 * ignores late answers. finish removes the entry before it calls back, so one start gives at most
 * one answer.
 */
#include "features/services/process_management/face_detect_polling_service.h"

#include "core/service_container.h"
#include "data/repositories/file_repository.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/network/service_error_rules.h"
#include "utils/response/json_reader.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QPointer>
#include <exception>

Q_LOGGING_CATEGORY(lcFaceDetectPoll, "zarvi.polling.facedetect")

namespace zarvi {

namespace {

struct Failure {
    QString text;
    std::optional<int> httpStatus;
    // Decides how pollOnce logs the failure, whether a 404 ends the job, and whether repeated
    // failures end as kNetworkError or kUnknownError.
    bool request = false; // a failure of the job request itself
};

// Sorts a captured exception by rethrowing it, so `error` must not be null.
Failure describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ZExceptions& e) {
        bool ok = false;
        // The code is text: "404" becomes status 404, while a missing or non-numeric code leaves
        // the status empty but still counts as a request failure.
        const int status = e.code.value_or(QString()).toInt(&ok);
        return {e.message, ok ? std::optional<int>(status) : std::nullopt, true};
    } catch (const ServiceError& e) {
        return {e.message(), e.httpStatus(), true};
    } catch (const std::exception& e) {
        return {QString::fromUtf8(e.what()), std::nullopt, false};
    } catch (...) {
        // Of no type we know: handed on as an unknown error without a status.
        return {QStringLiteral("unknown error"), std::nullopt, false};
    }
}

} // namespace

FaceDetectPollingService::FaceDetectPollingService(ServiceContainer& container, FileRepository* files,
                                                   QObject* parent)
    : Service(parent), m_container(container), m_files(files)
{
}

FaceDetectPollingService::~FaceDetectPollingService() = default;

FaceDetectPollingService& FaceDetectPollingService::ensure(ServiceContainer& container)
{
    if (!container.isRegistered<FaceDetectPollingService>())
        container.lazyPut<FaceDetectPollingService>([&container] { return new FaceDetectPollingService(container); },
                                                    true);
    // Checked separately from the service, so a FaceDetectPolling that is already registered stays
    // in place.
    if (!container.isRegistered<FaceDetectPolling>())
        container.alias<FaceDetectPolling, FaceDetectPollingService>();
    return container.find<FaceDetectPollingService>();
}

void FaceDetectPollingService::log(const QString& line) const
{
    if (m_log)
        m_log(line);
    else
        qCDebug(lcFaceDetectPoll).noquote() << line;
}

FileRepository& FaceDetectPollingService::files() const
{
    return m_files ? *m_files : m_container.find<FileRepository>();
}

// The check to make after every wait: the id alone is not enough, because the job may have been
// stopped and started again under the same id.
bool FaceDetectPollingService::isCurrent(const QString& jobId, quint64 generation) const
{
    const auto found = m_jobs.find(jobId);
    return found != m_jobs.end() && found->second.generation == generation;
}

bool FaceDetectPollingService::isPolling(const QString& jobId) const
{
    const auto found = m_jobs.find(jobId.trimmed());
    // The running tick counts too: while a request is awaited the timer may be idle, and without
    // this a second start would replace the job in mid-request.
    return found != m_jobs.end() &&
           ((found->second.timer && found->second.timer->isActive()) || m_ticksRunning.contains(found->first));
}

int FaceDetectPollingService::activeTimerCount() const
{
    int count = 0;
    for (const auto& [id, job] : m_jobs)
        if (job.timer && job.timer->isActive())
            ++count;
    return count;
}

// The wait before the attempt with this number, counted from 1. Attempts 1 to 3 wait 2 s each, 4
// to 8 wait 4 s and 9 to 15 wait 6 s, so the waits before attempt 15 add up to 6 + 20 + 42 = 68 s.
qint64 FaceDetectPollingService::delayBeforeAttemptMs(int attempt)
{
    if (attempt <= 3)
        return 2000;
    if (attempt <= 8)
        return 4000;
    if (attempt <= 15)
        return 6000;
    return 10000;
}

bool FaceDetectPollingService::isFinalStatus(const QString& status)
{
    const QString lower = status.toLower();
    return lower == QLatin1String("done") || lower == QLatin1String("failed");
}

// Builds a local failure with the same job_id and status keys that are read from real answers, so
// a callback can treat both alike; crop_error carries the reason.
QJsonObject FaceDetectPollingService::syntheticFailure(const QString& jobId, const QString& cropError)
{
    return {{QStringLiteral("job_id"), jobId},
            {QStringLiteral("status"), QStringLiteral("failed")},
            {QStringLiteral("crop_data"), QJsonObject{{QStringLiteral("crop_error"), cropError}}}};
}

// Unwraps an answer that has an object under "data" and returns any other object unchanged.
// {"data": {"id": "ab"}} gives {"id": "ab", "job_id": "ab"}; an existing non-null job_id is kept.
// A value that is not an object gives nullopt.
std::optional<QJsonObject> FaceDetectPollingService::normalizeJobPayload(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject map = value.toObject();
    const QJsonValue data = map.value(QStringLiteral("data"));
    if (!data.isObject())
        return map;
    QJsonObject inner = data.toObject();
    const QJsonValue jobId = inner.value(QStringLiteral("job_id"));
    if (jobId.isUndefined() || jobId.isNull()) {
        const QJsonValue id = inner.value(QStringLiteral("id"));
        const QString text = id.isUndefined() || id.isNull() ? QString() : json::textForm(id).trimmed();
        if (!text.isEmpty())
            inner.insert(QStringLiteral("job_id"), text);
    }
    return inner;
}

QString FaceDetectPollingService::jobStatusFromPayload(const QJsonObject& payload)
{
    const QJsonValue status = payload.value(QStringLiteral("status"));
    // An empty status is not final, so the job is polled again.
    if (status.isUndefined() || status.isNull())
        return {};
    return json::textForm(status).toLower();
}

void FaceDetectPollingService::startPolling(const QString& jobId, Callback callback)
{
    const QString id = jobId.trimmed();
    if (id.isEmpty())
        return;
    // The first callback stays in force; the one passed with a repeated start is dropped.
    if (isPolling(id)) {
        log(QStringLiteral("[FaceDetect Poll] Already polling jobId=") + id);
        return;
    }
    log(QStringLiteral("[FaceDetect Poll] Starting polling jobId=%1 (max attempts: %2, max duration: %3s)")
            .arg(id, QString::number(kMaxAttempts), QString::number(kMaxDurationMs / 1000)));
    Job& job = m_jobs[id];
    // Clears counters and timer of an entry that may remain under this id without being polled.
    job = Job{};
    job.generation = m_nextGeneration++;
    job.startedAt = Clock::instance().now();
    job.callback = std::move(callback);
    scheduleNextTick(id, job.generation);
}

void FaceDetectPollingService::startPollingImmediate(const QString& jobId, Callback callback)
{
    const QString id = jobId.trimmed();
    if (id.isEmpty() || isPolling(id)) {
        startPolling(id, std::move(callback)); // logs the repeat
        return;
    }
    // The regular 2 s timer is set first and the immediate check runs beside it. If the check
    // answers after 500 ms without a final status, scheduleNextTick replaces that timer; if it
    // takes 3 s, the tick at 2 s is skipped as overlapping and uses up no attempt.
    startPolling(id, std::move(callback));
    const auto found = m_jobs.find(id);
    if (found != m_jobs.end())
        launch(pollOnce(id, found->second.generation));
}

void FaceDetectPollingService::scheduleNextTick(const QString& jobId, quint64 generation)
{
    if (!isCurrent(jobId, generation))
        return;
    Job& job = m_jobs[jobId];
    const int attempts = job.attempts;
    // Both limits are tested before a wait begins, not when it ends, so the last check may start
    // after kMaxDurationMs has passed.
    const qint64 elapsedMs = job.startedAt.msecsTo(Clock::instance().now());
    if (attempts < kMaxAttempts && elapsedMs <= kMaxDurationMs) {
        job.timer.reset();
        // The lambda goes with its timer, which a later schedule or stop destroys; pollOnce
        // therefore takes its arguments by value.
        job.timer = Clock::instance().start(delayBeforeAttemptMs(attempts + 1), this,
                                            [this, jobId, generation] { launch(pollOnce(jobId, generation)); });
        return;
    }
    log(QStringLiteral("[FaceDetect Poll] Polling reached deadline for jobId=%1 (attempts=%2, elapsed=%3s)")
            .arg(jobId, QString::number(attempts), QString::number(elapsedMs / 1000)));
    answerLater(jobId, syntheticFailure(jobId, kTimeout));
}

// Lets scheduleNextTick, which is no coroutine, deliver an answer without waiting for the
// callback. References into m_jobs for this id must not be used afterwards.
void FaceDetectPollingService::answerLater(const QString& jobId, QJsonObject answer)
{
    launch(finish(jobId, std::move(answer)));
}

// Looks the job up by id alone, so callers check the generation beforehand. A job that is already
// gone gets no answer.
QCoro::Task<> FaceDetectPollingService::finish(QString jobId, QJsonObject answer)
{
    const auto found = m_jobs.find(jobId);
    if (found == m_jobs.end())
        co_return;
    // Copied because stopPolling erases the entry that owns it. Stopping first also lets the
    // callback start the same id again.
    const Callback callback = found->second.callback;
    stopPolling(jobId);
    if (!callback)
        co_return;
    // The caller's task may rest on the copy of its callback in this frame,
    // so it is awaited here and not through the scope (whose close would
    // destroy this frame while the task runs): the service is checked.
    QPointer<FaceDetectPollingService> self(this);
    try {
        co_await callback(answer);
    } catch (...) {
        // The job has had its answer: a failing caller is only logged.
        if (self)
            log(QStringLiteral("[FaceDetect Poll] Error jobId=%1: %2")
                    .arg(jobId, describe(std::current_exception()).text));
    }
}

QCoro::Task<> FaceDetectPollingService::pollOnce(QString jobId, quint64 generation)
{
    if (!isCurrent(jobId, generation))
        co_return;
    if (m_ticksRunning.contains(jobId)) {
        log(QStringLiteral("[FaceDetect Poll] Skipped overlapping tick jobId=") + jobId);
        co_return;
    }
    // Stays set across the await below, which is what makes the overlap check work.
    m_ticksRunning.insert(jobId);
    Job& job = m_jobs[jobId];
    const int attempt = ++job.attempts;
    log(QStringLiteral("[FaceDetect Poll] Checking jobId=%1 (attempt %2/%3)")
            .arg(jobId, QString::number(attempt), QString::number(kMaxAttempts)));

    QJsonValue answer;
    std::exception_ptr failure;
    try {
        answer = co_await whileOpen([&] { return files().getJobById(jobId); });
    } catch (...) {
        failure = std::current_exception();
    }
    // A stop meanwhile holds: the answer is dropped.
    if (!isCurrent(jobId, generation))
        co_return;
    m_ticksRunning.remove(jobId);

    if (failure) {
        const Failure described = describe(failure);
        const QString status = described.httpStatus ? QString::number(*described.httpStatus) : QStringLiteral("none");
        // A 404 is final at the first occurrence; other failures are retried.
        if (described.request && described.httpStatus == 404) {
            log(QStringLiteral("[FaceDetect Poll] Job not found jobId=%1 status=%2").arg(jobId, status));
            co_await finish(jobId, syntheticFailure(jobId, kJobNotFound));
            co_return;
        }
        if (described.request)
            log(QStringLiteral("[FaceDetect Poll] Request failed jobId=%1 status=%2: %3")
                    .arg(jobId, status, described.text));
        else
            log(QStringLiteral("[FaceDetect Poll] Error jobId=%1: %2").arg(jobId, described.text));
        // Looked up afresh, since a reference taken before the await may no longer be valid.
        Job& failed = m_jobs[jobId];
        // Exactly kMaxConsecutiveErrors failures in a row are tolerated; the next one ends the
        // job.
        if (++failed.consecutiveErrors > kMaxConsecutiveErrors) {
            log(QStringLiteral("[FaceDetect Poll] Stopping jobId=%1 due to consecutive errors").arg(jobId));
            auto finishing = finish(jobId, syntheticFailure(jobId, described.request ? kNetworkError : kUnknownError));
            co_await finishing;
            co_return;
        }
        scheduleNextTick(jobId, generation);
        co_return;
    }

    // Any answer that did not throw ends the run of errors, even one without a readable payload,
    // though that still costs an attempt.
    m_jobs[jobId].consecutiveErrors = 0;
    const std::optional<QJsonObject> payload = normalizeJobPayload(answer);
    if (!payload) {
        scheduleNextTick(jobId, generation);
        co_return;
    }
    const QString status = jobStatusFromPayload(*payload);
    log(QStringLiteral("[FaceDetect Poll] jobId=%1 status=%2").arg(jobId, status));
    if (isFinalStatus(status)) {
        co_await finish(jobId, *payload);
        co_return;
    }
    scheduleNextTick(jobId, generation);
}

// Ends the job without calling its callback. A request under way is not cancelled here; its answer
// is dropped when it arrives.
void FaceDetectPollingService::stopPolling(const QString& jobId)
{
    const QString id = jobId.trimmed();
    const auto found = id.isEmpty() ? m_jobs.end() : m_jobs.find(id);
    if (found == m_jobs.end())
        return;
    m_jobs.erase(found); // cancels the timer
    m_ticksRunning.remove(id);
    log(QStringLiteral("[FaceDetect Poll] Stopped polling jobId=") + id);
}

// m_nextGeneration is left as it is, so jobs started later never share a number with requests
// still under way.
void FaceDetectPollingService::stopAllPolling()
{
    m_jobs.clear();
    m_ticksRunning.clear();
    log(QStringLiteral("[FaceDetect Poll] Stopped all polling"));
}

} // namespace zarvi
