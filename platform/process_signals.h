#pragma once
#include <QObject>
#include <QString>

namespace zarvi::platform {

// Requests from outside the window to end the program: on Linux the
// termination and interrupt signals (session logout, `kill`, Ctrl-C in a
// terminal). The application answers one as it answers its window's close,
// without asking anything, since nobody may be there to answer.
class ProcessSignals : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "process_signals";
    using QObject::QObject;

signals:
    // `name` is the request's name as the system gives it ("SIGTERM",
    // "SIGINT"). Delivered on the UI thread, on a turn of the event loop.
    void terminationRequested(const QString& name);
};

} // namespace zarvi::platform
