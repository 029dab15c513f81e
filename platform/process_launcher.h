#pragma once
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi::platform {

// Runs a program to its end without blocking the caller's thread: an
// argument list (never a command line to split), extra environment
// variables, the standard output captured, and a bounded wait after which
// the program is killed.
class ProcessLauncher : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "process_launcher";
    using QObject::QObject;

    struct Request {
        QString program;
        QStringList arguments;
        // Added to the caller's environment (a value replaces one there).
        QMap<QString, QString> environment;
        // The longest wait; the program is killed after it.
        int timeoutMs = 10000;
    };
    struct Result {
        bool started = false;
        bool timedOut = false;
        bool crashed = false;
        int exitCode = -1;
        QByteArray standardOutput;
    };

#ifndef Q_MOC_RUN
    virtual QCoro::Task<Result> run(Request request) = 0;
#endif
};

} // namespace zarvi::platform
