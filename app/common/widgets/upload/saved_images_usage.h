#pragma once
// What the saved reference-image zone needs of the workspace and of the
// saved-images holder. Their owners register an implementation in the
// service container under these interfaces (or alias their own
// registration); while none is registered the zone does without the
// workspace and measures the saved images itself.
#include <QString>
#include <QStringList>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class KeyValueStore;
class ServiceContainer;

// The workspace's flag for its full-window drop overlay.
class WorkspaceDropState {
public:
    virtual ~WorkspaceDropState() = default;
    virtual void setDraggingOver(bool dragging) = 0;
};

// The bytes the user's saved images take.
class SavedImagesUsage {
public:
    virtual ~SavedImagesUsage() = default;
    // The total of the saved-images list once the load that is running (if
    // any) has ended: never the empty list of a load that has not finished.
    virtual QCoro::Task<qint64> settledTotalUsedBytes() = 0;
};

// The allowance of saved images and the sizes shown for it.
struct SavedImagesAllowance {
    static constexpr qint64 kLimitBytes = 5'368'709'120LL; // 5 GiB
    static constexpr const char* kLimitText = "5 GB";

    // Below 1 GiB: mebibytes with one decimal and " MB"; else gibibytes and " GB".
    static QString formatUsedStorage(qint64 totalBytes);
    static bool isExceeded(qint64 totalBytes) { return totalBytes >= kLimitBytes; }
};

// Measures the saved images the way the saved-images list gathers them:
// the image files of the prompt-thumbnail folder, then the files of every
// saved add-on image list ("global_addon_images" first), each path once,
// missing and empty files left out. The file system is read off the UI
// thread.
class SavedImagesMeter {
public:
    SavedImagesMeter() = delete;

    // The SavedImagesUsage registered in `container` when there is one, else
    // a measurement.
    static QCoro::Task<qint64> currentTotalBytes(ServiceContainer& container);
    static QCoro::Task<qint64> measure();

    // The store keys of the lists, in reading order without repeats.
    static QStringList listKeys();
    // The local path of every entry of those lists, in order (may repeat).
    static QStringList listedPaths();

    // The documents folder to look for prompt thumbnails in (tests); none
    // goes back to the application's.
    static void setDocumentsFolder(std::optional<QString> folder);
    // The key-value store whose list keys are read (the default store
    // unless set; tests give the one the saved-image store uses).
    static void setStore(KeyValueStore* store);
};

} // namespace zarvi
