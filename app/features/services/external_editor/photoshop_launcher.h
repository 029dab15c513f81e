#pragma once
// Finds the installed external image editor (Adobe Photoshop), remembers
// its folder per user and starts it with a script. What the system offers
// (the install places, the test of a picked path, starting a program) comes
// through the platform interfaces ExternalEditor and ProcessLauncher; which
// install wins and what is remembered is decided here.
#include "core/observable.h"
#include "utils/failures/result.h"

#include <QString>
#include <QStringList>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class KeyValueStore;

// A found install: the full path of the editor's executable.
struct PhotoshopInstall {
    QString exePath;
    bool operator==(const PhotoshopInstall&) const = default;
};

// All static; the only state is the remembered folder in the key-value
// store each call is handed and the observable set-up flag. UI thread only.
class PhotoshopLauncher {
public:
    PhotoshopLauncher() = delete;

    static inline const QString kInstallDirKey = QStringLiteral("PHOTOSHOP_INSTALL_DIR");
    // The text-tree keys of the failures runJsx gives.
    static inline const QString kNotFound = QStringLiteral("error.photoshop.not_found");
    static inline const QString kOpenFailed = QStringLiteral("error.photoshop.open_failed");
    static inline const QString kUnsupportedPlatform = QStringLiteral("error.photoshop.unsupported_platform");

    // The saved folder when it still holds the editor, else the newest
    // install in the system's install places (whose folder is then saved
    // for the user), else none.
    static QCoro::Task<std::optional<PhotoshopInstall>> findInstall(KeyValueStore& store);

    // The user's saved folder (a non-empty text), or none.
    static std::optional<QString> getSavedInstallDir(KeyValueStore& store);
    // Saves the trimmed folder under the user's key; an empty one removes it.
    static QCoro::Task<> setSavedInstallDir(KeyValueStore& store, QString folder);
    // The signed-in user's e-mail, "_" and the key; the key alone when
    // nobody with an e-mail is signed in.
    static QString storageKeyForUser();

    // The folder of the newest install in the install places, not saved.
    static QCoro::Task<std::optional<QString>> detectProgramFilesInstallDir();
    // Whether a picked path (the executable or a folder holding it) names
    // the editor on this system.
    static QCoro::Task<bool> isValidInstallDir(QString path);

    static QCoro::Task<bool> hasResolvableInstall(KeyValueStore& store);
    static QCoro::Task<bool> needsInstallDirSetup(KeyValueStore& store);
    // Computes the set-up flag again (after the user changed the folder).
    static QCoro::Task<> refreshWindowsSetupState(KeyValueStore& store);
    // True when the last refresh found no install.
    static Observable<bool>& installDirSetupNeeded();

    // Starts the editor with the script and gives, once it has started, the
    // install it started; or the failure the user is shown, keyed
    // kUnsupportedPlatform (no editor for this system), kNotFound or
    // kOpenFailed.
    static QCoro::Task<Result<PhotoshopInstall>> runJsx(KeyValueStore& store, QString scriptPath);

    // Whether an error text says the system refused to let us control the
    // editor.
    static bool isAutomationDeniedError(const QString& text);

    // The release year an install folder's name shows ("Adobe Photoshop
    // 2025" 2025, "… CC 2019" 2019, "… CS6" 2012, "… CC" 2013, "… 26.0"
    // 2025); 0 when it shows none. Read from the folder holding `exePath`.
    static int installReleaseYear(const QString& exePath);
    // Executables newest first: by release year, equal years by their full
    // paths in descending character order (so "Program Files" before
    // "Program Files (x86)").
    static QStringList newestFirst(QStringList exePaths);

    // The folder holding a file path (either separator).
    static QString folderOf(const QString& filePath);

    static QCoro::Task<std::optional<PhotoshopInstall>> _installFromDir(QString path);
    static QCoro::Task<std::optional<PhotoshopInstall>> _findWindowsProgramFiles();
    static QCoro::Task<Result<PhotoshopInstall>> _runWindows(PhotoshopInstall install, QString scriptPath);
};

} // namespace zarvi
