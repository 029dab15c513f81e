#pragma once
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>

#include <qcoro/qcorotask.h>

namespace zarvi {

class Clock;

// A pending one-shot or periodic wait on a Clock. Destroying it, or calling
// cancel(), stops it.
class ClockTimer {
public:
    ClockTimer(Clock* clock, quint64 id) : m_clock(clock), m_id(id) {}
    ~ClockTimer() { cancel(); }
    ClockTimer(const ClockTimer&) = delete;
    ClockTimer& operator=(const ClockTimer&) = delete;
    void cancel();
    bool isActive() const;

private:
    QPointer<Clock> m_clock;
    quint64 m_id;
};

// The one source of time and delays. Every delay, time-out, retry back-off
// and periodic check of the application goes through Clock::instance():
// the real clock uses QTimer and the monotonic clock; tests install a
// FakeClock and advance it by hand.
class Clock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static Clock& instance();
    // Replaces the application's clock (tests). The caller keeps ownership;
    // null restores the real clock.
    static void setInstance(Clock* clock);

    // Milliseconds of a monotonic clock.
    virtual qint64 monotonicMs() const = 0;
    // Wall-clock time.
    virtual QDateTime now() const = 0;
    qint64 nowMsSinceEpoch() const { return now().toMSecsSinceEpoch(); }

    // Runs `callback` on `context`'s thread after `ms` (once, or every `ms`
    // when `repeat`), unless the context is gone or the timer was dropped.
    [[nodiscard]] std::unique_ptr<ClockTimer> start(qint64 ms, QObject* context, std::function<void()> callback,
                                                    bool repeat = false);
    // Fire-and-forget form: lives until it fired or the context is gone.
    void singleShot(qint64 ms, QObject* context, std::function<void()> callback);

    // Awaitable delay.
    QCoro::Task<> sleep(qint64 ms);

    virtual bool isActive(quint64 id) const = 0;
    virtual void cancel(quint64 id) = 0;

protected:
    virtual quint64 schedule(qint64 ms, QObject* context, std::function<void()> callback, bool repeat) = 0;
};

// QTimer and QElapsedTimer. Waits longer than QTimer's limit (2^31-1 ms) are
// re-armed in steps.
class RealClock final : public Clock {
    Q_OBJECT
public:
    explicit RealClock(QObject* parent = nullptr);
    ~RealClock() override;
    qint64 monotonicMs() const override;
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    bool isActive(quint64 id) const override;
    void cancel(quint64 id) override;

protected:
    quint64 schedule(qint64 ms, QObject* context, std::function<void()> callback, bool repeat) override;

private:
    struct Entry;
    void arm(quint64 id);
    std::map<quint64, std::unique_ptr<Entry>> m_entries;
    quint64 m_nextId = 1;
};

// A clock that moves only when told. Timers due at the same instant fire in
// the order they were scheduled.
class FakeClock final : public Clock {
    Q_OBJECT
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC), QObject* parent = nullptr);
    ~FakeClock() override;

    qint64 monotonicMs() const override { return m_monotonic; }
    QDateTime now() const override { return m_start.addMSecs(m_monotonic); }
    bool isActive(quint64 id) const override { return m_entries.count(id) > 0; }
    void cancel(quint64 id) override { m_entries.erase(id); }

    // Moves time forward, firing every timer that falls due on the way (and
    // processing posted events after each, so coroutines resumed by a timer
    // run before the next one fires).
    void advance(qint64 ms);
    // The same, but before each timer fires `mayGoOn` is asked; when it says
    // no (real I/O began meanwhile, say, in the events processed on the way)
    // time stops at the last timer fired and false is returned. A timer armed
    // by that I/O then counts from there, not from the far end of the step.
    bool advanceWhile(qint64 ms, const std::function<bool()>& mayGoOn);
    int pendingTimers() const { return int(m_entries.size()); }
    // Time until the next timer, or -1.
    qint64 nextDueInMs() const;

protected:
    quint64 schedule(qint64 ms, QObject* context, std::function<void()> callback, bool repeat) override;

private:
    struct Entry {
        qint64 due;
        qint64 interval;
        bool repeat;
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> callback;
    };
    QDateTime m_start;
    qint64 m_monotonic = 0;
    std::map<quint64, Entry> m_entries;
    quint64 m_nextId = 1;
};

} // namespace zarvi
