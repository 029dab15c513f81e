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

// Starts programs outside the application. Arguments go to the program as a
// list, each one whole: nothing passes through a command shell.
class ProcessLauncher : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "process_launcher";
    using QObject::QObject;

    struct Started {
        bool ok = false;
        // Why the start failed (empty when it did not).
        QString error;
    };

    // Starts `program` (an absolute path to an existing executable file,
    // never looked up on a search path) as a process of its own that
    // outlives the application, and returns as soon as it has started (or
    // failed to): nobody waits for it or reads its output.
    virtual Started startDetached(const QString& program, const QStringList& arguments) = 0;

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
    // Runs a program to its end without blocking the caller's thread, its
    // standard output captured, killed after the bounded wait.
    virtual QCoro::Task<Result> run(Request request) = 0;
#endif
};

} // namespace zarvi::platform
