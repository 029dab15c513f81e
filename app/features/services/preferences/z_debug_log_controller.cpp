#include "features/services/preferences/z_debug_log_controller.h"

#include "core/exception_text.h"
#include "core/service_container.h"
#include "utils/helpers/log_masking.h"
#include "utils/storage/key_value_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonValue>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace zarvi {
namespace {

constexpr size_t kMax = size_t(ZDebugLogController::kMaxEntries);

struct Entry {
    quint64 order = 0; // the record's running number: the order of all lines
    int secondOfDay = 0; // local time
    QString text; // masked
};

// The last lines one thread recorded, in a ring. Only that thread writes;
// its mutex is shared with readers only, so a line takes it uncontended.
struct ThreadLines {
    QMutex mutex;
    std::array<Entry, kMax> ring;
    size_t next = 0; // the slot of the next line
    size_t count = 0;
    quint64 newest = 0; // the order of its newest line
    std::atomic<bool> ended{false}; // its thread has ended: no line follows
};

// The record: every thread's recent lines, merged by their order when read.
// The global last kMaxEntries lines are among the last kMaxEntries lines of
// the threads, so each thread keeps that many.
struct Record {
    std::atomic<quint64> nextOrder{1};
    QMutex threadsMutex; // a thread's first line, and reads; never every line
    std::vector<std::shared_ptr<ThreadLines>> threads;
    ThreadLines late; // lines of threads whose thread-local state is already gone
    std::atomic<bool> mirrorPending{false};
};

Record& record()
{
    static Record* shared = new Record; // lives for the run; worker threads may log at exit
    return *shared;
}

std::atomic<QtMessageHandler> g_previous{nullptr};
std::atomic<bool> g_installed{false};
thread_local bool t_recording = false;
thread_local ThreadLines* t_lines = nullptr;
thread_local bool t_linesGone = false;

// An ended thread's lines stay while they can still be among the last
// kMaxEntries; then its buffer goes. Called with threadsMutex held.
void dropSpentThreads(Record& r)
{
    const quint64 next = r.nextOrder.load(std::memory_order_relaxed);
    std::erase_if(r.threads, [next](const std::shared_ptr<ThreadLines>& lines) {
        if (!lines->ended.load(std::memory_order_acquire))
            return false;
        QMutexLocker lock(&lines->mutex);
        return lines->count == 0 || lines->newest + kMax < next;
    });
}

// Registers the calling thread's buffer at its first line and marks it
// ended when the thread ends.
struct ThreadRegistration {
    std::shared_ptr<ThreadLines> lines = std::make_shared<ThreadLines>();
    ThreadRegistration()
    {
        Record& r = record();
        QMutexLocker lock(&r.threadsMutex);
        dropSpentThreads(r);
        r.threads.push_back(lines);
    }
    ~ThreadRegistration()
    {
        lines->ended.store(true, std::memory_order_release);
        t_lines = nullptr;
        t_linesGone = true;
    }
};

ThreadLines& ownLines()
{
    if (t_lines)
        return *t_lines;
    if (t_linesGone)
        return record().late; // written from another thread-local object's destructor
    thread_local ThreadRegistration registration;
    t_lines = registration.lines.get();
    return *t_lines;
}

// The local time of day in seconds. The offset from UTC is looked up once a
// minute (the zone lookup is the slow part of reading local time).
int localSecondOfDay()
{
    thread_local qint64 offsetMinute = -1;
    thread_local qint64 offsetSecs = 0;
    const qint64 utcSecs = QDateTime::currentSecsSinceEpoch();
    if (utcSecs / 60 != offsetMinute) {
        offsetMinute = utcSecs / 60;
        offsetSecs = QDateTime::currentDateTime().offsetFromUtc();
    }
    return int(((utcSecs + offsetSecs) % 86400 + 86400) % 86400);
}

// "[HH:MM:SS] " and the text.
QString stamped(const Entry& entry)
{
    const int s = entry.secondOfDay;
    const char16_t digits[] = {u'[',
                               char16_t(u'0' + s / 36000),
                               char16_t(u'0' + s / 3600 % 10),
                               u':',
                               char16_t(u'0' + s / 600 % 6),
                               char16_t(u'0' + s / 60 % 10),
                               u':',
                               char16_t(u'0' + s % 60 / 10),
                               char16_t(u'0' + s % 10),
                               u']',
                               u' '};
    QString line;
    line.reserve(qsizetype(std::size(digits)) + entry.text.size());
    line.append(QStringView(digits, qsizetype(std::size(digits))));
    line.append(entry.text);
    return line;
}

void append(ThreadLines& lines, const QString& text)
{
    const int second = localSecondOfDay();
    QMutexLocker lock(&lines.mutex);
    Entry& entry = lines.ring[lines.next];
    entry.order = record().nextOrder.fetch_add(1, std::memory_order_relaxed);
    entry.secondOfDay = second;
    entry.text = text;
    lines.newest = entry.order;
    lines.next = (lines.next + 1) % kMax;
    lines.count = std::min(lines.count + 1, kMax);
}

void copyLines(ThreadLines& lines, std::vector<Entry>& into)
{
    QMutexLocker lock(&lines.mutex);
    for (size_t i = 0; i < lines.count; ++i)
        into.push_back(lines.ring[(lines.next + kMax - lines.count + i) % kMax]);
}

// The last kMaxEntries lines, oldest first.
std::vector<Entry> latestEntries()
{
    Record& r = record();
    std::vector<Entry> all;
    {
        QMutexLocker lock(&r.threadsMutex);
        dropSpentThreads(r);
        all.reserve((r.threads.size() + 1) * kMax);
        for (const std::shared_ptr<ThreadLines>& lines : r.threads)
            copyLines(*lines, all);
    }
    copyLines(r.late, all);
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
    if (all.size() > kMax)
        all.erase(all.begin(), all.end() - qsizetype(kMax));
    return all;
}

QStringList stampedEntries()
{
    QStringList result;
    for (const Entry& entry : latestEntries())
        result.append(stamped(entry));
    return result;
}

bool isTagged(const QString& line)
{
    return line.contains(ZDebugLogController::kCacheTag) || line.contains(ZDebugLogController::kSensitiveTag);
}

QStringList untaggedOldestFirst()
{
    QStringList lines = stampedEntries();
    lines.removeIf(isTagged);
    return lines;
}

// The mirror's lines by their order, from one update to the next (UI thread
// only): each line is stamped once, however many updates show it.
std::vector<std::pair<quint64, QString>>& mirroredLines()
{
    static auto* lines = new std::vector<std::pair<quint64, QString>>; // lives for the run
    return *lines;
}

void syncMirror()
{
    record().mirrorPending.store(false);
    std::vector<std::pair<quint64, QString>>& previous = mirroredLines();
    std::vector<std::pair<quint64, QString>> current;
    current.reserve(kMax);
    auto known = previous.begin(); // both are in order
    for (const Entry& entry : latestEntries()) {
        while (known != previous.end() && known->first < entry.order)
            ++known;
        current.emplace_back(entry.order,
                             known != previous.end() && known->first == entry.order ? known->second : stamped(entry));
    }
    previous.swap(current);
    QStringList lines;
    lines.reserve(qsizetype(previous.size()));
    for (const auto& line : previous)
        lines.append(line.second);
    ZDebugLogController::debugLogs().assign(lines);
}

// One queued update at a time, however many lines arrive meanwhile. The
// flag is read first, so that the lines of a busy turn only read it.
void scheduleMirror()
{
    Record& r = record();
    if (r.mirrorPending.load(std::memory_order_acquire) || r.mirrorPending.exchange(true))
        return;
    QObject* target = &ZDebugLogController::debugLogs();
    if (!QMetaObject::invokeMethod(target, &syncMirror, Qt::QueuedConnection))
        r.mirrorPending.store(false);
}

// Keeps an already masked line; never fails.
void keep(const QString& masked)
{
    try {
        append(ownLines(), masked);
        scheduleMirror();
    } catch (...) {
        // The line is not recorded. The note goes to the output before the
        // log only: through the log it could fail the same way again.
        const QString note =
            QStringLiteral("A debug log line was not recorded: ") + exceptionText(std::current_exception());
        if (QtMessageHandler previous = g_previous.load())
            previous(QtWarningMsg, QMessageLogContext(), note);
        else
            std::fputs(qPrintable(note + QLatin1Char('\n')), stderr);
    }
}

// The text every output gets: masked once, or only the mask when masking fails.
QString maskedOrNothing(const QString& text)
{
    try {
        return ZLogMasking::mask(text);
    } catch (...) {
        return text.isNull() ? QString() : ZLogMasking::kMask;
    }
}

void interceptor(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool nested = t_recording; // written by the recording itself
    t_recording = true;
    const QString masked = maskedOrNothing(message);
    t_recording = nested;
    if (QtMessageHandler previous = g_previous.load())
        previous(type, context, masked);
    if (!nested && !masked.isNull()) {
        t_recording = true;
        keep(masked);
        t_recording = false;
    }
}

} // namespace

void ZDebugLogController::initLogInterception()
{
    bool expected = false;
    if (!g_installed.compare_exchange_strong(expected, true))
        return;
    (void)debugLogs(); // made on this (the UI) thread
    g_previous.store(qInstallMessageHandler(&interceptor));
}

bool ZDebugLogController::isInterceptionInstalled()
{
    return g_installed.load();
}

void ZDebugLogController::addInternalLog(const QString& text)
{
    if (t_recording)
        return; // written by the recording itself
    t_recording = true;
    keep(maskedOrNothing(text));
    t_recording = false;
}

QStringList ZDebugLogController::entries()
{
    return stampedEntries();
}

QStringList ZDebugLogController::getFilteredLogs()
{
    QStringList lines = untaggedOldestFirst();
    std::reverse(lines.begin(), lines.end());
    return lines;
}

QString ZDebugLogController::getFormattedLogsAsString()
{
    return untaggedOldestFirst().join(QLatin1Char('\n'));
}

ObservableList<QString>& ZDebugLogController::debugLogs()
{
    static ObservableList<QString>* mirror = [] {
        auto* list = new ObservableList<QString>; // lives for the run
        if (QCoreApplication* app = QCoreApplication::instance(); app && list->thread() != app->thread())
            list->moveToThread(app->thread());
        return list;
    }();
    return *mirror;
}

Observable<bool>& ZDebugLogController::logEnabled()
{
    static Observable<bool>* enabled = [] {
        auto* flag = new Observable<bool>(false); // lives for the run
        if (QCoreApplication* app = QCoreApplication::instance(); app && flag->thread() != app->thread())
            flag->moveToThread(app->thread());
        return flag;
    }();
    return *enabled;
}

void ZDebugLogController::setLogEnabled(bool enabled)
{
    logEnabled().set(enabled);
}

void ZDebugLogController::resetForTesting()
{
    if (g_installed.exchange(false))
        qInstallMessageHandler(g_previous.exchange(nullptr));
    Record& r = record();
    {
        QMutexLocker lock(&r.threadsMutex);
        for (const std::shared_ptr<ThreadLines>& lines : r.threads) {
            QMutexLocker linesLock(&lines->mutex);
            lines->ring = {};
            lines->count = 0;
        }
        dropSpentThreads(r);
    }
    {
        QMutexLocker lock(&r.late.mutex);
        r.late.ring = {};
        r.late.count = 0;
    }
    mirroredLines().clear();
    debugLogs().clear();
}

ZDebugLogController::ZDebugLogController(ServiceContainer& container, QObject* parent)
    : Controller(parent), m_container(container)
{
}


KeyValueStore& ZDebugLogController::store() const
{
    return m_container.find<KeyValueStore>();
}

void ZDebugLogController::onInit()
{
    // Every value is stored at once, the one read below included.
    m_storeWatcher = connect(&logEnabled(), &ObservableBase::changed, this,
                             [this] { store().write(kShowDebugLogKey, logEnabled().value()); });
    const QJsonValue stored = store().read(kShowDebugLogKey);
    const bool value = stored.isBool() && stored.toBool();
    if (logEnabled().value() == value)
        store().write(kShowDebugLogKey, value);
    else
        logEnabled().set(value);
}

void ZDebugLogController::onClose()
{
    disconnect(m_storeWatcher);
}

} // namespace zarvi
