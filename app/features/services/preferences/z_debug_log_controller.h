#pragma once
#include "core/controller.h"
#include "core/observable.h"

#include <QString>
#include <QStringList>

namespace zarvi {

class KeyValueStore;
class ServiceContainer;

// The in-app debug log: the last 100 diagnostic lines of the run, each
// stamped "[HH:MM:SS] ", for feedback reports, and the show-debug-log switch.
//
// Every line reaches Qt's message handler; initLogInterception() (the
// start-up's log-capture step) puts an interceptor there that masks the line
// once (ZLogMasking: the record leaves the machine in feedback reports, and
// the console is no place for a secret either), hands the masked line to the
// handler it replaced and then records it. No output sees the line as
// written. A line written while a line is being recorded (on the same
// thread) is passed on, masked, but not recorded.
//
// Lines come from any thread, and no lock is shared by every line: each
// thread keeps its last kMaxEntries lines in a buffer of its own, numbered
// from one running counter, and a read merges the buffers by that number
// (lines still being written while a read runs may be missing from it). The
// observable mirror (debugLogs) is brought up to date on the UI thread by
// one queued call however many lines arrive.
//
// The record and the switch live for the run; the controller is registered
// lazily and re-created after disposal, and every instance works on them.
class ZDebugLogController : public Controller {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 100;
    static inline const QString kShowDebugLogKey = QStringLiteral("SHOW_DEBUG_LOG");
    static inline const QString kSensitiveTag = QStringLiteral("[SENSITIVE_LOG]");
    static inline const QString kCacheTag = QStringLiteral("[CACHE_LOG]");

    // The switch is stored in the KeyValueStore of `container`, looked up
    // at each use.
    explicit ZDebugLogController(ServiceContainer& container, QObject* parent = nullptr);

    // Installs the interceptor once; later calls do nothing.
    static void initLogInterception();
    static bool isInterceptionInstalled();

    // Appends one entry, masked and stamped; never fails.
    static void addInternalLog(const QString& text);
    // Every entry, oldest first (a copy).
    static QStringList entries();
    // Entries without the sensitive and cache tags, newest first.
    static QStringList getFilteredLogs();
    // The same entries, oldest first, joined by "\n".
    static QString getFormattedLogsAsString();

    // The record's mirror for views, on the UI thread; it follows the record
    // one turn of the event loop later.
    static ObservableList<QString>& debugLogs();

    // The switch, one object for the run (PreviewSettingController's
    // showDebugLog is this same object).
    static Observable<bool>& logEnabled();
    void setLogEnabled(bool enabled);

    // Tests only: puts the replaced handler back and empties the record.
    static void resetForTesting();

protected:
    void onInit() override;
    void onClose() override;

private:
    KeyValueStore& store() const;

    ServiceContainer& m_container;
    QMetaObject::Connection m_storeWatcher;
};

} // namespace zarvi
