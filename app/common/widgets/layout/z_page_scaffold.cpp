/*
 * Stacks an optional top bar over a stretching body and slides a drawer in from the left above
 * both. Opening and closing only start an animation from the current progress; its steps store the
 * new progress and call placeDrawer, which derives the dimming and the drawer's position from it.
 * The barrier and the animation are made with the first drawer and are null until then. A press on
 * the barrier and the Escape key both end in closeDrawer.
 */
#include "common/widgets/layout/z_page_scaffold.h"

#include "utils/theme/z_app_theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zarvi {

namespace {
// The dimming barrier under an open drawer; a click on it closes the drawer.
class DrawerBarrier : public QWidget {
public:
    using QWidget::QWidget;
    qreal opacity = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Progress 1 gives black an alpha of 138 out of 255, about 54 %; progress 0.5 gives 69.
        p.fillRect(rect(), QColor(0, 0, 0, int(138 * opacity)));
    }
};
} // namespace

ZPageScaffold::ZPageScaffold(QWidget* parent) : QWidget(parent), m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, zPalette().scaffold);
    setPalette(pal);
}

void ZPageScaffold::setTopBar(QWidget* bar)
{
    if (m_topBar)
        m_topBar->deleteLater();
    m_topBar = bar;
    if (bar)
        m_column->insertWidget(0, bar);
}

void ZPageScaffold::setBody(QWidget* body)
{
    // Unlike an old top bar, an old body is only taken out of the layout and not deleted.
    if (m_body)
        m_column->removeWidget(m_body);
    m_body = body;
    if (body) {
        m_column->addWidget(body, 1);
        body->show();
    }
}

void ZPageScaffold::setDrawer(QWidget* drawer)
{
    if (m_drawer)
        m_drawer->deleteLater();
    m_drawer = drawer;
    if (!drawer)
        return;
    if (!m_barrier) {
        m_barrier = new DrawerBarrier(this);
        m_barrier->installEventFilter(this);
        m_barrier->hide();
        m_slide = new QVariantAnimation(this);
        m_slide->setDuration(kSlideMs);
        m_slide->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_progress = value.toReal();
            placeDrawer();
        });
        // The signal also comes after an opening slide, so m_open tells the two apart. Hiding
        // waits for the end so that the slide out stays visible.
        connect(m_slide, &QVariantAnimation::finished, this, [this] {
            if (!m_open) {
                m_barrier->hide();
                if (m_drawer)
                    m_drawer->hide();
            }
        });
    }
    drawer->setParent(this);
    drawer->hide();
}

void ZPageScaffold::openDrawer()
{
    if (!m_drawer || m_open)
        return;
    m_open = true;
    m_barrier->show();
    m_barrier->raise();
    m_drawer->show();
    m_drawer->raise();
    // Without the focus here, Escape would not reach keyPressEvent.
    setFocus(Qt::OtherFocusReason);
    m_slide->stop();
    // Starting from the current progress avoids a jump: reopening a drawer that has closed down to
    // 0.4 runs from 0.4 to 1.
    m_slide->setStartValue(m_progress);
    m_slide->setEndValue(1.0);
    m_slide->start();
    placeDrawer();
}

void ZPageScaffold::closeDrawer()
{
    if (!m_drawer || !m_open)
        return;
    m_open = false;
    m_slide->stop();
    m_slide->setStartValue(m_progress);
    m_slide->setEndValue(0.0);
    m_slide->start();
}

void ZPageScaffold::finishTransition()
{
    // Jumping to the end still sends the last value and the finished signal, so both handlers run
    // as after a full slide.
    if (m_slide && m_slide->state() == QAbstractAnimation::Running)
        m_slide->setCurrentTime(m_slide->duration());
}

void ZPageScaffold::placeDrawer()
{
    if (!m_drawer || !m_barrier)
        return;
    m_barrier->setGeometry(rect());
    static_cast<DrawerBarrier*>(m_barrier)->opacity = m_progress;
    m_barrier->update();
    const int width = m_drawer->width() > 0 ? m_drawer->width() : m_drawer->sizeHint().width();
    // A drawer 280 wide at progress 0.25 stands at x = -280 + 70 = -210; at 1 it stands at 0.
    m_drawer->setGeometry(int(-width + width * m_progress), 0, width, height());
}

void ZPageScaffold::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeDrawer();
}

bool ZPageScaffold::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_barrier && event->type() == QEvent::MouseButtonPress) {
        closeDrawer();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ZPageScaffold::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_open) {
        closeDrawer();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace zarvi
