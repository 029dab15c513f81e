#include "core/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <limits>

namespace zarvi {

namespace {
Clock* g_override = nullptr;
constexpr qint64 kMaxTimerMs = std::numeric_limits<int>::max();
} // namespace

void ClockTimer::cancel()
{
    if (m_clock)
        m_clock->cancel(m_id);
    m_clock = nullptr;
}

bool ClockTimer::isActive() const
{
    return m_clock && m_clock->isActive(m_id);
}

Clock& Clock::instance()
{
    if (g_override)
        return *g_override;
    static RealClock* real = new RealClock; // lives for the run
    return *real;
}

void Clock::setInstance(Clock* clock)
{
    g_override = clock;
}

std::unique_ptr<ClockTimer> Clock::start(qint64 ms, QObject* context, std::function<void()> callback, bool repeat)
{
    return std::make_unique<ClockTimer>(this, schedule(qMax<qint64>(0, ms), context, std::move(callback), repeat));
}

void Clock::singleShot(qint64 ms, QObject* context, std::function<void()> callback)
{
    schedule(qMax<qint64>(0, ms), context, std::move(callback), false);
}

QCoro::Task<> Clock::sleep(qint64 ms)
{
    struct Awaiter {
        Clock* clock;
        qint64 ms;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            clock->schedule(
                qMax<qint64>(0, ms), nullptr, [handle] { handle.resume(); }, false);
        }
        void await_resume() const noexcept {}
    };
    co_await Awaiter{this, ms};
}

// ---- RealClock

struct RealClock::Entry {
    QTimer timer;
    qint64 remaining = 0;
    qint64 interval = 0;
    bool repeat = false;
    QPointer<QObject> context;
    bool hasContext = false;
    std::function<void()> callback;
};

RealClock::RealClock(QObject* parent) : Clock(parent) {}
RealClock::~RealClock() = default;

qint64 RealClock::monotonicMs() const
{
    static QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

quint64 RealClock::schedule(qint64 ms, QObject* context, std::function<void()> callback, bool repeat)
{
    const quint64 id = m_nextId++;
    auto entry = std::make_unique<Entry>();
    entry->remaining = ms;
    entry->interval = ms;
    entry->repeat = repeat;
    entry->context = context;
    entry->hasContext = context != nullptr;
    entry->callback = std::move(callback);
    entry->timer.setSingleShot(true);
    entry->timer.setTimerType(Qt::PreciseTimer);
    connect(&entry->timer, &QTimer::timeout, this, [this, id] {
        auto it = m_entries.find(id);
        if (it == m_entries.end())
            return;
        Entry& current = *it->second;
        if (current.remaining > 0) { // a long wait still going
            arm(id);
            return;
        }
        if (current.hasContext && !current.context) {
            m_entries.erase(it);
            return;
        }
        auto callback = current.callback;
        if (current.repeat) {
            current.remaining = current.interval;
            arm(id);
        } else {
            m_entries.erase(it);
        }
        callback();
    });
    m_entries.emplace(id, std::move(entry));
    arm(id);
    return id;
}

void RealClock::arm(quint64 id)
{
    Entry& entry = *m_entries.at(id);
    const qint64 step = qMin(entry.remaining, kMaxTimerMs);
    entry.remaining -= step;
    entry.timer.start(int(step));
}

bool RealClock::isActive(quint64 id) const
{
    return m_entries.count(id) > 0;
}

void RealClock::cancel(quint64 id)
{
    m_entries.erase(id);
}

// ---- FakeClock

FakeClock::FakeClock(QDateTime start, QObject* parent) : Clock(parent), m_start(std::move(start)) {}
FakeClock::~FakeClock()
{
    if (&Clock::instance() == this)
        Clock::setInstance(nullptr);
}

quint64 FakeClock::schedule(qint64 ms, QObject* context, std::function<void()> callback, bool repeat)
{
    const quint64 id = m_nextId++;
    m_entries.emplace(
        id, Entry{m_monotonic + ms, qMax<qint64>(1, ms), repeat, context, context != nullptr, std::move(callback)});
    return id;
}

qint64 FakeClock::nextDueInMs() const
{
    qint64 best = -1;
    for (const auto& [id, entry] : m_entries)
        if (best < 0 || entry.due < best)
            best = entry.due;
    return best < 0 ? -1 : qMax<qint64>(0, best - m_monotonic);
}

void FakeClock::advance(qint64 ms)
{
    advanceWhile(ms, {});
}

bool FakeClock::advanceWhile(qint64 ms, const std::function<bool()>& mayGoOn)
{
    const qint64 target = m_monotonic + qMax<qint64>(0, ms);
    QCoreApplication::processEvents();
    for (;;) {
        if (mayGoOn && !mayGoOn())
            return false;
        // The earliest due timer; ties go to the one scheduled first.
        auto next = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.due <= target && (next == m_entries.end() || it->second.due < next->second.due))
                next = it;
        if (next == m_entries.end())
            break;
        m_monotonic = qMax(m_monotonic, next->second.due);
        const quint64 id = next->first;
        Entry entry = next->second;
        if (entry.repeat)
            next->second.due += entry.interval;
        else
            m_entries.erase(next);
        if (!entry.hasContext || entry.context)
            entry.callback();
        else
            m_entries.erase(id);
        QCoreApplication::processEvents();
    }
    if (mayGoOn && !mayGoOn())
        return false;
    m_monotonic = target;
    QCoreApplication::processEvents();
    return true;
}

} // namespace zarvi
