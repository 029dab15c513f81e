#include "platform/linux/file_drop_linux.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace zarvi::platform::linux_impl {

namespace {

constexpr const char* kWatcherName = "zarvi_file_drop_watcher";

// Lives as a child of the watched widget, so the watch ends with it.
class DropWatcher final : public QObject {
public:
    DropWatcher(QWidget* area, FileDropHandlers handlers) : QObject(area), m_area(area), m_handlers(std::move(handlers))
    {
        setObjectName(QString::fromLatin1(kWatcherName));
        m_wasAcceptingDrops = area->acceptDrops();
        area->setAcceptDrops(true);
        area->installEventFilter(this);
    }

    void setHandlers(FileDropHandlers handlers) { m_handlers = std::move(handlers); }

    void detach()
    {
        if (m_area) {
            m_area->removeEventFilter(this);
            m_area->setAcceptDrops(m_wasAcceptingDrops);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_area)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            const QStringList files = filesOf(drag->mimeData());
            if (files.isEmpty()) {
                drag->ignore();
                return true;
            }
            drag->acceptProposedAction();
            m_inside = true;
            if (m_handlers.entered)
                m_handlers.entered(FileDragEvent{drag->position(), files});
            return true;
        }
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!m_inside) {
                drag->ignore();
                return true;
            }
            drag->acceptProposedAction();
            if (m_handlers.updated)
                m_handlers.updated(FileDragEvent{drag->position(), filesOf(drag->mimeData())});
            return true;
        }
        case QEvent::DragLeave:
            if (m_inside) {
                m_inside = false;
                if (m_handlers.exited)
                    m_handlers.exited(FileDragEvent{});
            }
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList files = filesOf(drop->mimeData());
            m_inside = false;
            if (files.isEmpty()) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            // The handler may destroy the area (and this watcher with it).
            const auto dropped = m_handlers.dropped;
            if (dropped)
                dropped(FileDropDetails{files, drop->position()});
            return true;
        }
        default:
            return false;
        }
    }

private:
    static QStringList filesOf(const QMimeData* data)
    {
        if (!data || !data->hasUrls())
            return {};
        return LinuxFileDrop::localFiles(data->urls());
    }

    QPointer<QWidget> m_area;
    FileDropHandlers m_handlers;
    bool m_wasAcceptingDrops = false;
    bool m_inside = false;
};

DropWatcher* watcherOf(QWidget* area)
{
    for (QObject* child : area->children())
        if (child->objectName() == QLatin1String(kWatcherName))
            if (auto* watcher = dynamic_cast<DropWatcher*>(child))
                return watcher;
    return nullptr;
}

} // namespace

QStringList LinuxFileDrop::localFiles(const QList<QUrl>& urls)
{
    QStringList files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            files.append(path);
    }
    return files;
}

void LinuxFileDrop::watch(QWidget* area, FileDropHandlers handlers)
{
    if (!area)
        return;
    if (DropWatcher* existing = watcherOf(area)) {
        existing->setHandlers(std::move(handlers));
        return;
    }
    new DropWatcher(area, std::move(handlers));
}

void LinuxFileDrop::unwatch(QWidget* area)
{
    if (!area)
        return;
    if (DropWatcher* watcher = watcherOf(area)) {
        watcher->detach();
        delete watcher;
    }
}

} // namespace zarvi::platform::linux_impl
