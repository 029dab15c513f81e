/*
 * Keeps the latest log lines in memory and masks them before they are stored or passed on. Lines
 * arrive through the Qt message handler or addInternalLog(), get a time stamp in keep() and join
 * one mutex-guarded record shared by the threads. A queued call then copies that record into the
 * observable debugLogs(). Readers get copies, either of everything or without the tagged lines.
 * Apart from this, the controller object ties the logEnabled() flag to the key-value store from
 * onInit() until onClose().
 */
#include "features/personalization/controllers/z_debug_log_controller.h"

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
#include <atomic>
#include <cstdio>
#include <deque>

namespace zarvi {
namespace {

// The mutex guards `lines` only; mirrorPending is atomic and is used outside the lock.
struct Record {
    QMutex mutex;
    std::deque<QString> lines; // oldest first, at most kMaxEntries
    std::atomic<bool> mirrorPending{false};
};

Record& record()
{
    static Record* shared = new Record; // lives for the run; worker threads may log at exit
    return *shared;
}

std::atomic<QtMessageHandler> g_previous{nullptr};
std::atomic<bool> g_installed{false};
// Set while this thread masks or stores a line. A message logged by that work would otherwise come
// back in and recurse without end. It is per thread, so other threads go on recording.
thread_local bool t_recording = false;

// "[HH:MM:SS] " of the local time. The offset from UTC is looked up once a
// minute (the zone lookup is the slow part of reading local time).
QString stamp()
{
    // No current minute equals -1, so the first call on each thread looks the offset up.
    thread_local qint64 offsetMinute = -1;
    thread_local qint64 offsetSecs = 0;
    const qint64 utcSecs = QDateTime::currentSecsSinceEpoch();
    if (utcSecs / 60 != offsetMinute) {
        offsetMinute = utcSecs / 60;
        offsetSecs = QDateTime::currentDateTime().offsetFromUtc();
    }
    // Seconds since local midnight, with the second modulo keeping even a negative sum within 0 to
    // 86399. At 01:00:00 UTC and an offset of -18000 this gives 72000, printed as [20:00:00].
    const qint64 local = ((utcSecs + offsetSecs) % 86400 + 86400) % 86400;
    char text[16];
    std::snprintf(text, sizeof text, "[%02d:%02d:%02d] ", int(local / 3600), int(local / 60 % 60), int(local % 60));
    return QString::fromLatin1(text);
}

bool isTagged(const QString& line)
{
    return line.contains(ZDebugLogController::kCacheTag) || line.contains(ZDebugLogController::kSensitiveTag);
}

// Tagged lines stay in the record and in debugLogs(); they are left out of the copies made here.
QStringList untaggedOldestFirst()
{
    Record& r = record();
    QMutexLocker lock(&r.mutex);
    QStringList result;
    for (const QString& line : r.lines)
        if (!isTagged(line))
            result.append(line);
    return result;
}

void syncMirror()
{
    Record& r = record();
    // Cleared before the copy is taken. Cleared afterwards, a line arriving in between would find
    // an update still pending and stay out of the mirror until the next line.
    r.mirrorPending.store(false);
    QStringList lines;
    {
        QMutexLocker lock(&r.mutex);
        lines.reserve(qsizetype(r.lines.size()));
        for (const QString& line : r.lines)
            lines.append(line);
    }
    // Done with the lock released: a listener that logs ends up in keep(), which takes the same
    // non-recursive mutex.
    ZDebugLogController::debugLogs().assign(lines);
}

// One queued update at a time, however many lines arrive meanwhile.
void scheduleMirror()
{
    Record& r = record();
    if (r.mirrorPending.exchange(true))
        return;
    QObject* target = &ZDebugLogController::debugLogs();
    // If the call cannot be queued, the flag is taken back so that the next line tries again.
    if (!QMetaObject::invokeMethod(target, &syncMirror, Qt::QueuedConnection))
        r.mirrorPending.store(false);
}

// Keeps an already masked line, stamped; never fails.
void keep(const QString& masked)
{
    try {
        const QString entry = stamp() + masked;
        Record& r = record();
        {
            QMutexLocker lock(&r.mutex);
            r.lines.push_back(entry);
            while (r.lines.size() > size_t(ZDebugLogController::kMaxEntries))
                r.lines.pop_front();
        }
        scheduleMirror();
    } catch (...) {
        // the line is simply not recorded
    }
}

// The text every output gets: masked once, or only the mask when masking fails.
QString maskedOrNothing(const QString& text)
{
    try {
        return ZLogMasking::mask(text);
    } catch (...) {
        // The raw text is never the fallback. A null text stays null, which the interceptor relies
        // on to skip it.
        return text.isNull() ? QString() : ZLogMasking::kMask;
    }
}

void interceptor(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool nested = t_recording; // written by the recording itself
    t_recording = true;
    const QString masked = maskedOrNothing(message);
    // Puts back the saved value instead of false, so a nested message does not clear the flag of
    // the recording around it.
    t_recording = nested;
    if (QtMessageHandler previous = g_previous.load())
        previous(type, context, masked);
    // Nested and null messages still reach the previous handler above but are not kept.
    if (!nested && !masked.isNull()) {
        t_recording = true;
        keep(masked);
        t_recording = false;
    }
}

} // namespace

ZDebugLogController& ZDebugLogController::instance()
{
    return ServiceContainer::instance().find<ZDebugLogController>();
}

void ZDebugLogController::initLogInterception()
{
    bool expected = false;
    // Only the first call installs. A second one would get the interceptor back as the previous
    // handler, and it would then call itself.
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
    Record& r = record();
    QMutexLocker lock(&r.mutex);
    QStringList result;
    for (const QString& line : r.lines)
        result.append(line);
    return result;
}

// Newest first, unlike entries() and the formatted text, which run from the oldest line.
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
        // The first caller may be a worker thread. The list is moved to the application's thread
        // because queued mirror updates run in the thread it belongs to.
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
    // The old handler goes back before the lines are cleared, so messages sent after that do not
    // refill the record.
    if (g_installed.exchange(false))
        qInstallMessageHandler(g_previous.exchange(nullptr));
    {
        Record& r = record();
        QMutexLocker lock(&r.mutex);
        r.lines.clear();
    }
    debugLogs().clear();
}

void ZDebugLogController::onInit()
{
    // Every value is stored at once, the one read below included.
    m_storeWatcher = connect(&logEnabled(), &ObservableBase::changed, this,
                             [] { KeyValueStore::instance().write(kShowDebugLogKey, logEnabled().value()); });
    // A missing or non-boolean value counts as false.
    const QJsonValue stored = KeyValueStore::instance().read(kShowDebugLogKey);
    const bool value = stored.isBool() && stored.toBool();
    // A change of the flag is stored by the watcher above. When the flag already holds the value
    // there is no change to react to, so it is written directly.
    if (logEnabled().value() == value)
        KeyValueStore::instance().write(kShowDebugLogKey, value);
    else
        logEnabled().set(value);
}

void ZDebugLogController::onClose()
{
    disconnect(m_storeWatcher);
}

} // namespace zarvi
