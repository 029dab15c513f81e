#include "host/host_window.h"

#include "platform/screen_info.h"
#include "platform/window_theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace zarvi::host {

namespace {
int g_activeWindows = 0;
} // namespace

QRect scaleToDpi(QPoint origin, QSize size, int dpi)
{
    const double scale = double(dpi) / 96.0;
    auto scaled = [scale](int value) { return int(double(value) * scale); }; // truncates toward zero
    return QRect(scaled(origin.x()), scaled(origin.y()), scaled(size.width()), scaled(size.height()));
}

HostWindow::HostWindow(platform::ScreenInfo* screens, platform::WindowTheme* theme) : m_screens(screens), m_theme(theme)
{
    ++g_activeWindows;
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_theme)
        connect(m_theme, &platform::WindowTheme::preferenceChanged, this, &HostWindow::updateTheme);
}

HostWindow::~HostWindow()
{
    --g_activeWindows;
    destroyWindow();
}

int HostWindow::activeWindowCount()
{
    return g_activeWindows;
}

bool HostWindow::create(const QString& title, QPoint origin, QSize size)
{
    destroyWindow();
    const int dpi = m_screens ? m_screens->dpiNearest(origin) : 96;
    const qreal ratio = m_screens ? m_screens->devicePixelRatioNearest(origin) : 1.0;
    // The scaled rectangle is in physical pixels; Qt places windows in
    // device-independent pixels.
    const QRect physical = scaleToDpi(origin, size, dpi);
    const QRect logical(int(physical.x() / ratio), int(physical.y() / ratio), int(physical.width() / ratio),
                        int(physical.height() / ratio));
    setWindowTitle(title);
    setGeometry(logical);
    setAcceptDrops(true);
    winId(); // the native window exists from here on, still hidden
    m_created = true;
    updateTheme();
    if (!onCreate()) {
        return false;
    }
    return true;
}

bool HostWindow::showWindow()
{
    const bool wasVisible = isVisible();
    showNormal();
    return wasVisible;
}

void HostWindow::destroyWindow()
{
    if (!m_created)
        return;
    onDestroy();
    m_created = false;
    if (m_child) {
        m_child->hide();
        m_child = nullptr;
    }
    hide();
    if (QWindow* handle = windowHandle())
        handle->destroy();
}

void HostWindow::setChildContent(QWidget* child)
{
    m_child = child;
    child->setParent(this);
    layout()->addWidget(child);
    child->setGeometry(clientArea());
    child->show();
    child->setFocus();
}

void HostWindow::restoreAndRaise()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    if (!isVisible())
        showNormal();
    raise();
    activateWindow();
}

void HostWindow::updateTheme()
{
    if (m_theme && m_created)
        m_theme->apply(this);
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    destroyWindow();
    if (m_quitOnClose)
        QCoreApplication::exit(0);
}

bool HostWindow::event(QEvent* event)
{
    // Activation hands the keyboard to the content, unless a widget inside
    // it had the focus already (a page's field or key handler): Qt gives
    // that one its focus back, and taking it would leave the page deaf.
    if (event->type() == QEvent::WindowActivate && m_child) {
        QWidget* last = focusWidget();
        if (!last || (last != m_child && !m_child->isAncestorOf(last)))
            m_child->setFocus();
    }
    return QWidget::event(event);
}

} // namespace zarvi::host
