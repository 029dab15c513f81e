#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

namespace zarvi::platform {

// Starts programs outside the application. The program is an absolute path
// to an existing executable file (never looked up on a search path) and its
// arguments go to it as a list, each one whole: nothing passes through a
// command shell.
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

    // Starts `program` with `arguments` as a process of its own that outlives
    // the application, and returns as soon as it has started (or failed to):
    // nobody waits for it or reads its output.
    virtual Started startDetached(const QString& program, const QStringList& arguments) = 0;
};

} // namespace zarvi::platform
