#include "platform/linux/window_manager_linux.h"

#include "engine/engine.h"
#include "engine/view.h"
#include "platform/first_frame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QWindowStateChangeEvent>
#include <memory>

namespace zarvi::platform::linux_impl {

namespace {
QSize toPixels(QSizeF size)
{
    return QSize(qMax(0, qRound(size.width())), qMax(0, qRound(size.height())));
}
} // namespace

LinuxWindowManager::LinuxWindowManager(TargetProvider target, QObject* parent)
    : WindowManager(parent), m_target(std::move(target))
{
}

LinuxWindowManager::~LinuxWindowManager()
{
    if (m_watched)
        m_watched->removeEventFilter(const_cast<LinuxWindowManager*>(this));
}

QWidget* LinuxWindowManager::window() const
{
    QWidget* found = nullptr;
    if (m_target) {
        found = m_target();
    } else if (auto* engine = engine::Engine::current(); engine && engine->view()) {
        found = engine->view()->window();
    }
    if (found)
        watch(found);
    return found;
}

QWidget* LinuxWindowManager::require() const
{
    QWidget* found = window();
    if (!found)
        throw WindowManagerError("there is no window");
    return found;
}

void LinuxWindowManager::watch(QWidget* target) const
{
    if (m_watched == target)
        return;
    auto* self = const_cast<LinuxWindowManager*>(this);
    if (m_watched)
        m_watched->removeEventFilter(self);
    m_watched = target;
    target->installEventFilter(self);
}

void LinuxWindowManager::ensureInitialized()
{
    window(); // starts following the window's events when it exists
}

void LinuxWindowManager::applyOptions(const WindowOptions& options)
{
    QWidget* target = window();
    if (!target)
        return;
    m_skipTaskbar = options.skipTaskbar;
    if (options.minimumSize)
        setMinimumSize(*options.minimumSize);
    if (options.size)
        setSize(*options.size);
    if (options.center)
        center();
}

void LinuxWindowManager::waitUntilReadyToShow(const WindowOptions& options, std::function<void()> ready)
{
    // The window exists (hidden) before the engine draws: size and place it
    // now, so it appears where it belongs. The caller's step runs once the
    // first frame is on screen, after the host has shown the window.
    applyOptions(options);
    runAfterFirstFrame(this, std::move(ready));
}

void LinuxWindowManager::applyConstraints(QWidget* target)
{
    if (m_resizable) {
        target->setMinimumSize(toPixels(m_minimumSize));
        target->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        target->setFixedSize(target->size());
    }
}

void LinuxWindowManager::setMinimumSize(QSizeF size)
{
    m_minimumSize = size;
    QWidget* target = require();
    if (m_resizable)
        target->setMinimumSize(toPixels(size));
}

void LinuxWindowManager::setSize(QSizeF size)
{
    QWidget* target = require();
    const QSize pixels = toPixels(size);
    if (m_resizable)
        target->resize(pixels);
    else
        target->setFixedSize(pixels);
}

QSizeF LinuxWindowManager::size() const
{
    return QSizeF(require()->size());
}

void LinuxWindowManager::setPosition(QPointF position)
{
    require()->move(QPoint(qRound(position.x()), qRound(position.y())));
}

QPointF LinuxWindowManager::position() const
{
    return QPointF(require()->pos());
}

void LinuxWindowManager::center()
{
    QWidget* target = require();
    QScreen* screen = target->screen() ? target->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        throw WindowManagerError("the window is on no display");
    const QRect area = screen->availableGeometry();
    const QSize frame = target->frameGeometry().size();
    target->move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

bool LinuxWindowManager::isMaximized() const
{
    return require()->windowState().testFlag(Qt::WindowMaximized);
}

void LinuxWindowManager::maximize()
{
    QWidget* target = require();
    if (target->isVisible())
        target->showMaximized();
    else
        target->setWindowState(target->windowState() | Qt::WindowMaximized);
}

void LinuxWindowManager::unmaximize()
{
    QWidget* target = require();
    if (!target->windowState().testFlag(Qt::WindowMaximized))
        return;
    if (target->isVisible())
        target->showNormal();
    else
        target->setWindowState(target->windowState() & ~Qt::WindowMaximized);
}

void LinuxWindowManager::setResizable(bool resizable)
{
    QWidget* target = require();
    m_resizable = resizable;
    applyConstraints(target);
}

void LinuxWindowManager::show()
{
    QWidget* target = require();
    if (!target->isVisible())
        target->setVisible(true); // keeps a maximised state
}

bool LinuxWindowManager::isVisible() const
{
    return require()->isVisible();
}

bool LinuxWindowManager::isMinimized() const
{
    return require()->isMinimized();
}

void LinuxWindowManager::restore()
{
    QWidget* target = require();
    if (target->isMinimized())
        target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
}

void LinuxWindowManager::focus()
{
    QWidget* target = require();
    if (target->isMinimized())
        target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
    target->raise();
    target->activateWindow();
}

bool LinuxWindowManager::isFocused() const
{
    return require()->isActiveWindow();
}

void LinuxWindowManager::close()
{
    require()->close();
}

void LinuxWindowManager::setPreventClose(bool prevent)
{
    window();
    m_preventClose = prevent;
}

void LinuxWindowManager::destroy()
{
    QWidget* target = require();
    m_preventClose = false;
    // Queued: the request may come from inside the window's own close
    // handling, where a nested close is ignored.
    QMetaObject::invokeMethod(
        target,
        [window = QPointer<QWidget>(target)] {
            if (window)
                window->close();
        },
        Qt::QueuedConnection);
}

bool LinuxWindowManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_watched)
        return false;
    switch (event->type()) {
    case QEvent::Close:
        if (m_preventClose) {
            event->ignore(); // the window stays; the application decides
            emit windowClose();
            return true;
        }
        break;
    case QEvent::WindowActivate:
        emit windowFocus();
        break;
    case QEvent::WindowDeactivate:
        emit windowBlur();
        break;
    case QEvent::WindowStateChange: {
        auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool was = change->oldState().testFlag(Qt::WindowMaximized);
        const bool now = m_watched->windowState().testFlag(Qt::WindowMaximized);
        if (!was && now)
            emit windowMaximize();
        else if (was && !now)
            emit windowUnmaximize();
        break;
    }
    case QEvent::Resize:
        emit windowResize();
        break;
    case QEvent::Move:
        emit windowMove();
        break;
    default:
        break;
    }
    return false;
}

} // namespace zarvi::platform::linux_impl
