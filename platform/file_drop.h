#pragma once
#include <QObject>
#include <QPointF>
#include <QStringList>
#include <functional>

class QWidget;

namespace zarvi::platform {

// Where a drag of files is, in the coordinates of the watched area.
struct FileDragEvent {
    QPointF position;
    QStringList files; // local paths, when the system tells them before the drop
};

// Files dropped on a watched area: their local paths, in the order given.
struct FileDropDetails {
    QStringList files;
    QPointF position;
};

// What a watched area reports. Every handler may be empty.
struct FileDropHandlers {
    std::function<void(const FileDragEvent&)> entered;
    std::function<void(const FileDragEvent&)> updated;
    std::function<void(const FileDragEvent&)> exited;
    std::function<void(const FileDropDetails&)> dropped;
};

// Files dragged from the desktop onto parts of the window. An area takes
// drags of local files only; a drag that ends in a drop reports no exit.
// The innermost watched area under the pointer gets the drag: moving into a
// watched child reports an exit to the area around it.
class FileDrop : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "file_drop";
    using QObject::QObject;

    // Starts reporting drags over `area` to `handlers` (replacing earlier
    // handlers of that area). The watch ends with the area or at unwatch().
    virtual void watch(QWidget* area, FileDropHandlers handlers) = 0;
    virtual void unwatch(QWidget* area) = 0;
};

} // namespace zarvi::platform
