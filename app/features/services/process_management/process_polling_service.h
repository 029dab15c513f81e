#pragma once
// HTTP backup polling of server processes behind the message broker. Add-on
// and 4K-export processes are polled on one-shot timers that follow the
// service's estimated end while the broker is connected and back off while
// it is not (at most 50 polls; the 4th failed request in a row gives up).
// Editor jobs are polled every 15 s until they end. Every answer goes to the
// registered tracker (polling_targets.h) and then into the stored row; a
// stored row whose status is final is never overwritten by a poll.
//
// One poll of a process at a time: a tick that comes while one is under
// way is skipped. A stop holds for a poll in flight: its answer is dropped
// and it arms nothing. All on the UI thread; every delay is on the Clock.
#include "core/clock.h"
#include "core/controller.h"
#include "utils/response/addon_response.h"
#include "utils/response/apply_change_response.h"

#include <QDateTime>
#include <QHash>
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

class ServiceContainer;

class AiRepository;
class ProcessRepository;

class ProcessPollingService : public Service {
    Q_OBJECT
public:
    static constexpr int kMaxAddonPollAttempts = 50;
    static constexpr int kMaxAddonConsecutiveErrors = 4; // the 4th error in a row stops
    static constexpr qint64 kEditorPollIntervalMs = 15000;
    static constexpr qint64 kEtaMarginMs = 5000;
    static constexpr qint64 kEtaPassedDelayMs = 15000;
    static constexpr qint64 kMaxEtaDelayMs = 120000;
    static constexpr qint64 kConnectedNoEtaDelayMs = 30000;
    static inline const QString kPollingTimeoutText = QStringLiteral("Polling timeout");
    static inline const QString kProcessNotFoundText = QStringLiteral("Process not found");

    using AddonCallback = std::function<void(const AddonResponse&)>;
    using EditorCallback = std::function<void(const ApplyChangeResponse&)>;

    // `container`: the one it is registered in, where the trackers that take
    // its answers are found. `ai` null: the container's AiRepository at every poll.
    ProcessPollingService(ServiceContainer& container, ProcessRepository& processes, AiRepository* ai = nullptr,
                          QObject* parent = nullptr);
    ~ProcessPollingService() override;

    // The service registered in `container`, or null (never creates it).
    static ProcessPollingService* existing(ServiceContainer& container);

    // Smart backup polling of an add-on or 4K-export process; the first
    // poll goes out at once. Nothing when its polling is disabled or it is
    // polled already (a timer armed or a poll under way: the counters go on).
    void startPollingAddon(const QString& processId, AddonCallback callback = {});
    // Polling of an editor job every 15 s, the first 15 s after the start.
    void startPolling(const QString& processId, EditorCallback callback = {});
    // Cancels the process's timer and forgets its counters; a poll under way
    // is dropped when it answers. Nothing for a process not polled.
    void stopPolling(const QString& processId);
    // Every process of both kinds; no timer is left.
    void stopAllPolling();

    // A timer armed or a poll under way.
    bool isPolling(const QString& processId) const;
    bool hasActiveTimer(const QString& processId) const;
    bool isPollUnderway(const QString& processId) const { return m_pollsInProgress.contains(processId); }
    int pollsUnderway() const { return int(m_pollsInProgress.size()); }
    int activeTimerCount() const;
    int addonPollAttempts(const QString& processId) const { return m_addonPollAttempts.value(processId); }
    int addonPollErrors(const QString& processId) const { return m_addonPollErrors.value(processId); }
    // The delay before the next add-on poll (ms).
    static qint64 nextAddonDelayMs(bool brokerConnected, const std::optional<QDateTime>& estimatedEnd, int attempts,
                                   const QDateTime& now);

    // Whether the broker is connected (default: the application's client).
    void setBrokerConnectedSource(std::function<bool()> source) { m_brokerConnected = std::move(source); }
    // Where the debug lines go (default: the debug log).
    void setLogSink(std::function<void(const QString&)> sink) { m_log = std::move(sink); }

protected:
    void onClose() override { stopAllPolling(); }

private:
    enum class Kind { addon, editor };
    struct Polled {
        Kind kind = Kind::addon;
        quint64 generation = 0;
        std::unique_ptr<ClockTimer> timer;
        AddonCallback addonCallback;
        EditorCallback editorCallback;
    };

    QCoro::Task<> pollAddonOnce(QString processId, quint64 generation);
    QCoro::Task<> pollEditorOnce(QString processId, quint64 generation);
    void scheduleNextAddonTick(const QString& processId, quint64 generation, const std::optional<AddonResponse>& reply);
    QCoro::Task<> updateProcessInDatabase(QString processId, QJsonObject map, QString status);
    QCoro::Task<> markAddonProcessFailedFromRaw(QString processId, QJsonObject map);
    // Gives up polling a process: the stored row and the tracker learn of a failure.
    QCoro::Task<> failAddonProcess(QString processId, QString text);
    QCoro::Task<> failEditorJob(QString processId, qint64 code, QString text, EditorCallback callback);
    bool isCurrent(const QString& processId, quint64 generation) const;
    bool isAddonPollingDisabled(const QString& processId) const;
    bool brokerConnected() const;
    AiRepository& ai() const;
    void log(const QString& line) const;

    ServiceContainer& m_container;

    ProcessRepository& m_processes;
    AiRepository* m_ai;
    std::map<QString, Polled> m_pollTimers;
    QSet<QString> m_pollsInProgress;
    QHash<QString, int> m_addonPollAttempts;
    QHash<QString, int> m_addonPollErrors;
    quint64 m_nextGeneration = 1;
    std::function<bool()> m_brokerConnected;
    std::function<void(const QString&)> m_log;
};

} // namespace zarvi
