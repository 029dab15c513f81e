#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi::platform {

// Where the external image editor (Adobe Photoshop) is installed on this
// system, and whether this system can start it at all. The application
// decides which install wins and remembers the user's choice; this service
// only looks at the file system.
class ExternalEditor : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "external_editor";
    using QObject::QObject;

    // Whether the editor exists for this system: false where it is not made
    // (Linux), so nothing is searched or started.
    virtual bool canLaunch() const = 0;
    // The editor executables found in the system's standard install places,
    // in no particular order; empty when there is none. Unreadable places
    // count as empty.
    virtual QCoro::Task<QStringList> installCandidates() = 0;
    // The editor executable a path names: the path itself when it is an
    // existing file with the editor's executable name (in any letter case),
    // else the executable inside the path taken as a folder when that
    // exists; empty otherwise (and for an empty path).
    virtual QCoro::Task<QString> executableAt(QString path) = 0;
};

} // namespace zarvi::platform
