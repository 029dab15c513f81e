#pragma once
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi::platform {

// Shows a folder in the system's file manager. Only an existing folder is
// opened: anything else (a file, which would be run, or nothing) gives
// false without starting a program.
class FolderOpener : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "folder_opener";
    using QObject::QObject;

    // True when the system took the folder.
    virtual QCoro::Task<bool> openFolder(QString folderPath) = 0;
};

} // namespace zarvi::platform
