#include "tests/support/file_drag.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QUrl>
#include <QWindow>

namespace zarvi::test {

std::unique_ptr<QMimeData> FileDrag::filesData(const QStringList& files)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& file : files)
        urls.append(QUrl::fromLocalFile(file));
    data->setUrls(urls);
    return data;
}

bool FileDrag::enter(QWidget* window, const QPoint& windowPos, std::unique_ptr<QMimeData> data)
{
    m_data = std::move(data);
    QWindow* handle = window->windowHandle();
    QDragEnterEvent enter(windowPos, Qt::CopyAction, m_data.get(), Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &enter);
    QDragMoveEvent move(windowPos, Qt::CopyAction, m_data.get(), Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &move);
    return move.isAccepted();
}

void FileDrag::leave(QWidget* window)
{
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window->windowHandle(), &leave);
}

bool FileDrag::drop(QWidget* window, const QPoint& windowPos, const QStringList& files)
{
    if (!m_data)
        enter(window, windowPos, files);
    QDropEvent dropEvent(windowPos, Qt::CopyAction, m_data.get(), Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->windowHandle(), &dropEvent);
    m_data.reset();
    return dropEvent.isAccepted();
}

} // namespace zarvi::test
