#include "common/widgets/header/z_section_header.h"

#include "common/widgets/layout/z_site_template.h"
#include "core/frame.h"
#include "core/navigator.h"
#include "core/route_observer.h"
#include "utils/device/z_device_utils.h"
#include "utils/theme/z_app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zarvi {

namespace {
// A one-line label that cuts its text with an ellipsis when too long.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const ZTextStyle& style) : m_style(style)
    {
        setFont(style.font());
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(int(std::ceil(style.lineHeightPx() > 0 ? style.lineHeightPx() : QFontMetrics(font()).height())));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(m_style.color);
        const QString shown = QFontMetrics(font()).elidedText(text(), Qt::ElideRight, width());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

private:
    ZTextStyle m_style;
};
} // namespace

ZSectionHeader::ZSectionHeader(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    rebuild();
}

ZSectionHeader::~ZSectionHeader()
{
    RouteObserver::shared().unsubscribe(this);
}

void ZSectionHeader::setOptions(Options options)
{
    const bool changed = options.title != m_options.title || options.subtitle != m_options.subtitle ||
                         options.action != m_options.action || options.leading != m_options.leading;
    const bool modeChanged = options.pushToHeader != m_options.pushToHeader;
    m_options = std::move(options);
    if (!changed && !modeChanged)
        return;
    rebuild();
    if (changed && m_inserted)
        updateHeader();
}

void ZSectionHeader::setTitle(const QString& title)
{
    Options next = m_options;
    next.title = title;
    setOptions(std::move(next));
}

void ZSectionHeader::rebuild()
{
    delete m_content;
    m_content = new QWidget;
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_title = nullptr;
    m_subtitle = nullptr;
    m_inPlace = !(m_options.pushToHeader && m_desktop);
    if (!m_inPlace) {
        // The content is in the header; only a small gap stays here.
        m_content->setFixedSize(8, 0);
        m_row->addWidget(m_content);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        updateGeometry();
        return;
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (m_options.leading) {
        if (QWidget* leading = (*m_options.leading)()) {
            row->addWidget(leading, 0, Qt::AlignVCenter);
            row->addSpacing(12);
            m_leadingWidget = leading;
        }
    }
    auto* titles = new QWidget;
    auto* column = new QVBoxLayout(titles);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    ZTextStyle titleStyle = zText().headlineMedium;
    titleStyle.lineHeight = 1.2;
    m_title = new ElidedLabel(titleStyle);
    m_title->setText(m_options.title);
    column->addWidget(m_title);
    if (!m_options.subtitle.isEmpty()) {
        ZTextStyle subStyle = zText().bodyMedium.withColor(QColor(0xA3, 0xA3, 0xA3));
        subStyle.lineHeight = 1.2;
        m_subtitle = new ElidedLabel(subStyle);
        m_subtitle->setText(m_options.subtitle);
        column->addWidget(m_subtitle);
    }
    row->addWidget(titles, 1, Qt::AlignVCenter);
    if (m_options.action) {
        if (QWidget* action = (*m_options.action)()) {
            row->addSpacing(12);
            row->addWidget(action, 0, Qt::AlignVCenter);
            m_actionWidget = action;
        }
    }
    m_content->setContentsMargins(0, 0, 0, m_desktop ? 0 : 16);
    m_row->addWidget(m_content);
    updateGeometry();
}

void ZSectionHeader::updateHeader()
{
    if (!m_options.pushToHeader)
        return;
    ++m_pushes;
    afterNextFrame(this, [this] {
        // Still shown (a covered page is hidden) and desktop-wide.
        if (!isVisible() || !ZDeviceUtils::isDesktopScreen(this))
            return;
        // The header that shows it is the one of the page's frame.
        ZSiteTemplate* site = nullptr;
        for (QWidget* above = parentWidget(); above && !site; above = above->parentWidget())
            site = qobject_cast<ZSiteTemplate*>(above);
        if (!site)
            return;
        ZHeaderController::instance(site->container())
            .setHeader(m_options.title, m_options.subtitle, m_options.action, m_options.leading);
    });
}

void ZSectionHeader::didPopNext()
{
    updateHeader();
}

void ZSectionHeader::watchWindow()
{
    QWidget* window = this->window();
    if (window != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window;
        if (window && window != this)
            window->installEventFilter(this);
    }
    const bool desktop = ZDeviceUtils::isDesktopScreen(this);
    if (desktop != m_desktop) {
        m_desktop = desktop;
        rebuild();
        // Crossing the limit re-inserts the title where it now belongs.
        if (m_inserted)
            updateHeader();
    }
}

void ZSectionHeader::subscribeRoute()
{
    Navigator* navigator = Navigator::current();
    const quint64 route = navigator ? navigator->routeOf(this) : 0;
    if (route == m_route)
        return;
    RouteObserver& observer = RouteObserver::shared();
    observer.unsubscribe(this);
    m_route = route;
    if (route)
        observer.subscribe(this, route);
}

bool ZSectionHeader::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        watchWindow();
        subscribeRoute();
        if (!m_inserted) {
            m_inserted = true;
            updateHeader();
        }
        break;
    case QEvent::ParentChange:
        if (m_inserted) {
            watchWindow();
            subscribeRoute();
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool ZSectionHeader::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        watchWindow();
    return QWidget::eventFilter(watched, event);
}

} // namespace zarvi
