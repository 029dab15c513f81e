#pragma once
// HTTP backup of the face-detect jobs' broker answers: each job is polled
// on a short, growing interval (2, 4, 6, then 10 s) for at most 25 polls
// and 90 s. Its caller gets exactly one answer: the job's final payload
// ("done" or "failed", any letter case), or a synthetic failure whose
// "crop_data" holds "crop_error" = "job_not_found", "network_error",
// "unknown_error" or "timeout". A stop (the caller took the broker's
// answer) holds for a poll in flight: its answer is dropped.
#include "core/clock.h"
#include "core/controller.h"
#include "features/services/process_management/workspace_job_services.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class FileRepository;
class ServiceContainer;

class FaceDetectPollingService : public Service, public FaceDetectPolling {
    Q_OBJECT
public:
    static constexpr int kMaxAttempts = 25;
    static constexpr qint64 kMaxDurationMs = 90000;
    static constexpr int kMaxConsecutiveErrors = 3; // more stops
    static inline const QString kJobNotFound = QStringLiteral("job_not_found");
    static inline const QString kNetworkError = QStringLiteral("network_error");
    static inline const QString kUnknownError = QStringLiteral("unknown_error");
    static inline const QString kTimeout = QStringLiteral("timeout");

    // Takes the normalised payload or the synthetic failure.
    using Callback = std::function<QCoro::Task<>(QJsonObject)>;

    // `container` is the one it is registered in. `files` null: the
    // container's FileRepository at every poll.
    explicit FaceDetectPollingService(ServiceContainer& container, FileRepository* files = nullptr,
                                      QObject* parent = nullptr);
    ~FaceDetectPollingService() override;

    // Registers the service in `container` (re-created after a disposal)
    // and the FaceDetectPolling alias when missing, then finds it.
    static FaceDetectPollingService& ensure(ServiceContainer& container);

    // The first poll after the first interval (2 s). Nothing for an empty
    // id or a job polled already.
    void startPolling(const QString& jobId, Callback callback);
    // startPolling, then one poll at once.
    void startPollingImmediate(const QString& jobId, Callback callback);
    void stopPolling(const QString& jobId);
    void stopAllPolling() override;

    bool isPolling(const QString& jobId) const;
    int activeTimerCount() const;
    bool isPollUnderway(const QString& jobId) const { return m_ticksRunning.contains(jobId.trimmed()); }
    int pollsUnderway() const { return int(m_ticksRunning.size()); }

    // A job answer or broker message as one map with text keys: the inner
    // "data" map alone when there is one (its trimmed "id" as "job_id" when
    // that is absent), else the map itself; none for anything else.
    static std::optional<QJsonObject> normalizeJobPayload(const QJsonValue& value);
    // "status" lower-cased; "" when absent.
    static QString jobStatusFromPayload(const QJsonObject& payload);
    static bool isFinalStatus(const QString& status); // "done" or "failed", any case
    static QJsonObject syntheticFailure(const QString& jobId, const QString& cropError);
    // The delay before poll number `attempt` (1-based).
    static qint64 delayBeforeAttemptMs(int attempt);

    void setLogSink(std::function<void(const QString&)> sink) { m_log = std::move(sink); }

protected:
    void onClose() override { stopAllPolling(); }

private:
    struct Job {
        quint64 generation = 0;
        std::unique_ptr<ClockTimer> timer;
        int attempts = 0;
        int consecutiveErrors = 0;
        QDateTime startedAt;
        Callback callback;
    };

    QCoro::Task<> pollOnce(QString jobId, quint64 generation);
    void scheduleNextTick(const QString& jobId, quint64 generation);
    // Ends the job with one answer to its caller (failures only logged).
    QCoro::Task<> finish(QString jobId, QJsonObject answer);
    void answerLater(const QString& jobId, QJsonObject answer);
    bool isCurrent(const QString& jobId, quint64 generation) const;
    FileRepository& files() const;
    void log(const QString& line) const;

    ServiceContainer& m_container;
    FileRepository* m_files;
    std::map<QString, Job> m_jobs; // the poll timers and the counters
    QSet<QString> m_ticksRunning;
    quint64 m_nextGeneration = 1;
    std::function<void(const QString&)> m_log;
};

} // namespace zarvi
