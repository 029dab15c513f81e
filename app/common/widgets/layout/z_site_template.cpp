/*
 * Builds the page frame that fits the current width and moves the page's own widgets from frame to
 * frame. ZResponsiveWidget reacts to being resized or shown, runs the builder for its width and
 * then drops the old child. The builders come from ZSiteTemplate: they first call parkAll, which
 * makes the page's widgets children of the template, and then build a scaffold around the ones
 * they need. That order lets the widgets and their state survive the deletion of the old frame.
 */
#include "common/widgets/layout/z_site_template.h"

#include "common/widgets/header/z_header.h"
#include "common/widgets/sidebar/z_sidebar.h"
#include "common/widgets/z_svg_icon.h"
#include "utils/device/z_device_utils.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace zarvi {

// ---- ZResponsiveWidget -------------------------------------------------

ZResponsiveWidget::Frame ZResponsiveWidget::frameForWidth(int width)
{
    // The larger limit is tested first, because a desktop width would pass the tablet test too. A
    // width of 1365 gives tablet, 767 gives mobile.
    if (width >= ZDeviceUtils::kDesktopMinWidth)
        return Frame::desktop;
    if (width >= ZDeviceUtils::kTabletMinWidth)
        return Frame::tablet;
    return Frame::mobile;
}

ZResponsiveWidget::ZResponsiveWidget(Builder desktop, Builder tablet, Builder mobile, QWidget* parent)
    : QWidget(parent), m_desktop(std::move(desktop)), m_tablet(std::move(tablet)), m_mobile(std::move(mobile))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The width decides the frame, so no frame may ask for more width than
    // it was given.
    setMinimumSize(1, 1);
}

void ZResponsiveWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    choose();
}

void ZResponsiveWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Covers a show that finds no frame chosen yet. Once there is one, showing again leaves it
    // alone.
    if (m_frame == Frame::none)
        choose();
}

void ZResponsiveWidget::choose()
{
    const Frame wanted = frameForWidth(width());
    // Resizing from 800 to 1000 stays within tablet and builds nothing. If the child was destroyed
    // from elsewhere, m_child is null and the frame is built anew.
    if (wanted == m_frame && m_child)
        return;
    const Builder& builder = wanted == Frame::desktop ? m_desktop : wanted == Frame::tablet ? m_tablet : m_mobile;
    // The builder runs while the old child still exists, so it can take
    // over the page's widgets before the old frame goes.
    QWidget* child = builder ? builder() : new QWidget;
    if (m_child) {
        layout()->removeWidget(m_child);
        // deleteLater keeps the old frame alive until control is back in the event loop, so it is
        // hidden now to keep it from showing beside the new one.
        m_child->hide();
        m_child->deleteLater();
    }
    m_child = child;
    m_frame = wanted;
    layout()->addWidget(child);
    child->show();
    // Sent last, so that a receiver already reads the new frame and child from the getters.
    emit frameChanged(wanted);
}

// ---- GradientOverlayScreen ---------------------------------------------

GradientOverlayScreen::GradientOverlayScreen(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void GradientOverlayScreen::paintEvent(QPaintEvent*)
{
    if (width() <= 0 || height() <= 0)
        return;
    const qreal dpr = devicePixelRatioF();
    // The layer is made in device pixels: a box of 768 x 384 at a ratio of 1.5 gets 1152 x 576.
    // With the ratio set on the image, the painting below still uses logical coordinates.
    QImage layer(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        // This painter has its own block so that it has ended before the layer is drawn on the
        // widget.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer svg(kPicture);
        if (svg.isValid()) {
            // Scaled into the box, standing at its top centre.
            QSizeF picture = svg.defaultSize();
            picture.scale(width(), height(), Qt::KeepAspectRatio);
            svg.render(&p, QRectF((width() - picture.width()) / 2.0, 0, picture.width(), picture.height()));
        }
        // The fade: fully visible within 70 % of the radius around the
        // bottom centre, gone at the radius (the box's larger side).
        const QPointF centre(width() / 2.0, height());
        // In a box of 768 x 384 the centre is (384, 384) and the radius 768, so the fade starts
        // 537.6 away from the centre. The top corners, about 543 away, lose only some 2 %.
        const qreal radius = qMax(width(), height());
        QRadialGradient fade(centre, radius);
        fade.setColorAt(0.0, Qt::transparent);
        fade.setColorAt(0.7, Qt::transparent);
        fade.setColorAt(1.0, Qt::black);
        // This mode erases by the gradient's alpha: transparent keeps the picture, black removes
        // it. It needs the separate layer, since on the widget itself it would erase what is
        // already painted there.
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.fillRect(QRectF(0, 0, width(), height()), fade);
    }
    QPainter painter(this);
    // Applied to the finished layer as a whole, so overlapping shapes in the picture do not add up
    // to a stronger tone.
    painter.setOpacity(0.1);
    painter.drawImage(QPointF(0, 0), layer);
}

// ---- frames ------------------------------------------------------------

namespace {
// The content area of the desktop frame: the content fills it, the overlay
// (when given) stands at its bottom centre.
class ContentStack : public QWidget {
public:
    ContentStack(QWidget* content, QWidget* overlay) : m_overlay(overlay)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        if (content) {
            layout->addWidget(content);
            content->show();
        }
        if (overlay) {
            // The overlay stays out of the layout, or it would take room from the content. It is a
            // plain child that resizeEvent places.
            overlay->setParent(this);
            overlay->raise();
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (!m_overlay)
            return;
        // An area of 1000 x 300 gives an overlay of 768 x 300 at x = 116, y = 0.
        const int w = qMin(DesktopLayout::kOverlayWidth, width());
        const int h = qMin(DesktopLayout::kOverlayHeight, height());
        m_overlay->setGeometry((width() - w) / 2, height() - h, w, h);
        m_overlay->raise();
    }

private:
    QWidget* m_overlay;
};

// Wraps the content in a box without margins; null gives an empty box. The explicit show is needed
// because parking hid the content explicitly, and showing its parent would not bring it back.
QWidget* column(QWidget* content)
{
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content) {
        layout->addWidget(content);
        content->show();
    }
    return body;
}
} // namespace

DesktopLayout::DesktopLayout(ServiceContainer& container, QWidget* content, QWidget* headerAction, bool showSidebar,
                             bool showGradientOverlay, QWidget* parent)
    : ZPageScaffold(parent)
{
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    if (showSidebar) {
        m_sidebar = new ZSidebar(container);
        rowLayout->addWidget(m_sidebar);
    }
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    // The header goes into the right column and not into setTopBar, so that the sidebar runs the
    // full height beside it.
    m_header = new ZHeader(container, this, headerAction, showSidebar);
    rightLayout->addWidget(m_header);
    if (showGradientOverlay)
        m_overlay = new GradientOverlayScreen;
    rightLayout->addWidget(new ContentStack(content, m_overlay), 1);
    rowLayout->addWidget(right, 1);
    setBody(row);
}

TabletLayout::TabletLayout(ServiceContainer& container, QWidget* content, QWidget* parent) : ZPageScaffold(parent)
{
    m_header = new ZHeader(container, this, nullptr, false);
    setTopBar(m_header);
    setBody(column(content));
    auto* drawer = new ZSidebar(container);
    // placeDrawer takes the drawer's current width and asks the size hint only when that is zero,
    // so the width is set before the drawer is handed over. The height is replaced at each
    // placing.
    drawer->resize(ZSidebar::kWidth, height());
    setDrawer(drawer);
}

MobileLayout::MobileLayout(QWidget* content, QWidget* parent) : ZPageScaffold(parent)
{
    setBody(column(content));
}

// ---- ZSiteTemplate -----------------------------------------------------

ZSiteTemplate::ZSiteTemplate(ServiceContainer& container, Options options, QWidget* parent)
    : QWidget(parent), m_container(container), m_options(options)
{
    // Parks the widgets before any frame exists, so the template owns them from the start, even a
    // variant whose width is never reached.
    parkAll();
    ZResponsiveWidget::Builder desktop, tablet, mobile;
    if (m_options.useLayout) {
        // A builder runs each time its range is entered and must return a new frame, as the
        // previous one has been deleted. It reads m_options through the captured this.
        desktop = [this]() -> QWidget* {
            parkAll();
            return new DesktopLayout(m_container, m_options.content, m_options.headerAction, m_options.showSidebar,
                                     m_options.showGradientOverlay);
        };
        tablet = [this]() -> QWidget* {
            parkAll();
            // Without a tablet widget this is the same content the desktop frame held; with one,
            // the content stays parked and hidden.
            return new TabletLayout(m_container, variant(m_options.tablet));
        };
        mobile = [this]() -> QWidget* {
            parkAll();
            return new MobileLayout(variant(m_options.mobile));
        };
    } else {
        // The bare variants: the content in a plain page box.
        auto bare = [this](QWidget* content) -> QWidget* {
            parkAll();
            // A ZPageScaffold and not a plain widget, so that scaffold() finds one for bare pages
            // too.
            auto* box = new ZPageScaffold;
            box->setBody(column(content));
            return box;
        };
        desktop = [this, bare] { return bare(m_options.content); };
        tablet = [this, bare] { return bare(variant(m_options.tablet)); };
        mobile = [this, bare] { return bare(variant(m_options.mobile)); };
    }
    m_responsive = new ZResponsiveWidget(std::move(desktop), std::move(tablet), std::move(mobile), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_responsive);
}

void ZSiteTemplate::parkAll()
{
    for (QWidget* w : {m_options.content, m_options.tablet, m_options.mobile, m_options.headerAction})
        park(w);
}

void ZSiteTemplate::park(QWidget* widget)
{
    // Null entries and widgets already parked are skipped, so repeated calls and a widget given in
    // two options do no harm.
    if (!widget || widget->parentWidget() == this)
        return;
    widget->hide();
    // The new parent takes the widget out of the old frame, whose deletion would otherwise delete
    // it as a child.
    widget->setParent(this);
}

ZPageScaffold* ZSiteTemplate::scaffold() const
{
    // Null until the first frame has been built.
    return qobject_cast<ZPageScaffold*>(m_responsive->currentChild());
}

void ZSiteTemplate::mousePressEvent(QMouseEvent* event)
{
    // Reaches here only when no control beneath took the press.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    // Accepting ends the press here, so it does not go on to the parent widget.
    event->accept();
}

} // namespace zarvi
