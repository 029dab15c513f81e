#pragma once
// Drags data over a top-level window the way the window system delivers it:
// enter and a first move, leave, drop. The caller spins the event loop after.
#include <QMimeData>
#include <QPoint>
#include <QStringList>
#include <QWidget>
#include <memory>

namespace zarvi::test {

class FileDrag {
public:
    // Local files as the platform puts them on a drag.
    static std::unique_ptr<QMimeData> filesData(const QStringList& files);

    // True when the window accepted the move.
    bool enter(QWidget* window, const QPoint& windowPos, std::unique_ptr<QMimeData> data);
    bool enter(QWidget* window, const QPoint& windowPos, const QStringList& files)
    {
        return enter(window, windowPos, filesData(files));
    }
    void leave(QWidget* window);
    // Drops the drag in flight, or `files` dragged in first. True when accepted.
    bool drop(QWidget* window, const QPoint& windowPos, const QStringList& files);

private:
    std::unique_ptr<QMimeData> m_data;
};

} // namespace zarvi::test
