/*
 * Stacks a clickable header over a box whose height follows an animation between 0 and 1. A tap
 * goes from the header to requestToggle(), then to the owner's callback or straight to
 * setExpanded(), which starts the animation. Each step lands in applyOpenness(), which turns the
 * value into a box height and emits heightChanged().
 */
#include "features/editor/screens/panel_tools/expand_section.h"

#include "common/widgets/z_svg_icon.h"
#include "utils/popups/z_clock_animation.h"
#include "utils/theme/z_app_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace zarvi {

namespace {

const QString kArrow = QStringLiteral("assets/icons/chevron-down.svg");
const QString kArrowOpen = QStringLiteral("assets/icons/chevron-up.svg");

// Keeps no open state of its own but reads it from the section while painting, so the section has
// to call update() on it after a change.
class ExpandHeader : public QWidget {
public:
    explicit ExpandHeader(ExpandSection* section) : QWidget(section), m_section(section)
    {
        setFixedHeight(ExpandSection::kHeaderHeight);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(section->title());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ZPalette& palette = zPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool open = m_section->isExpanded();
        painter.fillRect(rect(), open ? palette.surfaceSolid : palette.surfaceToolPanel);
        if (open)
            painter.fillRect(QRect(0, 0, 3, height()), palette.primary);
        painter.setPen(open ? palette.white : palette.textMuted);
        painter.setFont(ZAppTheme::font(14, open ? QFont::DemiBold : QFont::Medium));
        // The 44 pixels kept free on the right are the arrow (20), its margin (14) and a gap of
        // 10. At a width of 300 the text runs from 14 to 256 and the arrow starts at 266.
        const QRect text(14, 0, width() - 14 - 44, height());
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(m_section->title(), Qt::ElideRight, text.width()));
        const QRectF arrow(width() - 14 - 20, (height() - 20) / 2.0, 20, 20);
        ZSvgIcon::paint(painter, open ? kArrowOpen : kArrow, arrow, open ? palette.white : palette.iconGrey);
        painter.fillRect(QRect(0, height() - 1, width(), 1), palette.borderChip);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_section->requestToggle();
    }

private:
    ExpandSection* m_section;
};

} // namespace

ExpandSection::ExpandSection(QString title, QWidget* body, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_body(body), m_animation(new ZClockAnimation(kAnimationMs, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new ExpandHeader(this);
    layout->addWidget(m_header);
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("expandBody"));
    auto* boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(0);
    // The body becomes a child of the box, so it is hidden, clipped and deleted with it.
    body->setParent(m_box);
    boxLayout->addWidget(body);
    layout->addWidget(m_box);
    connect(m_animation, &ZClockAnimation::valueChanged, this, [this] { applyOpenness(); });
    applyOpenness();
}

qreal ExpandSection::openness() const
{
    return m_animation->curved();
}

void ExpandSection::requestToggle()
{
    // With a callback set, m_expanded is left alone here: the section changes only if the owner
    // then calls setExpanded().
    if (m_onToggle)
        m_onToggle(!m_expanded);
    else
        setExpanded(!m_expanded);
}

void ExpandSection::setExpanded(bool expanded, bool animate)
{
    // Asking for the state it already has neither restarts the animation nor emits
    // heightChanged().
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    m_header->update();
    if (!animate) {
        // A running animation is stopped first so that it cannot move the value again after the
        // jump to the end.
        m_animation->stop();
        m_animation->setValue(expanded ? 1.0 : 0.0);
        applyOpenness();
        return;
    }
    if (expanded)
        m_animation->forward([this] { applyOpenness(); });
    else
        m_animation->reverse([this] { applyOpenness(); });
    applyOpenness();
}

void ExpandSection::applyOpenness()
{
    const qreal open = m_animation->curved();
    // The value alone is not enough: when closing starts it can still be 1 while m_expanded is
    // already false, and the box must then go on to the sized case below. The closed case checks
    // both for the same reason.
    if (open >= 1.0 && m_expanded) {
        // Fully open: the body takes its natural height.
        m_box->setMinimumHeight(0);
        // setFixedHeight() below sets both the minimum and the maximum, so both are released here;
        // otherwise the body could not grow after opening.
        m_box->setMaximumHeight(QWIDGETSIZE_MAX);
        m_box->setVisible(true);
        emit heightChanged();
        return;
    }
    if (open <= 0.0 && !m_expanded) {
        m_box->setVisible(false);
        emit heightChanged();
        return;
    }
    // The box may have no width yet, in which case the section's own width is used to work out a
    // wrapped height.
    const int width = m_box->width() > 0 ? m_box->width() : this->width();
    const int natural = m_body->hasHeightForWidth() ? m_body->heightForWidth(width) : m_body->sizeHint().height();
    m_box->setVisible(true);
    // The fraction is cut off: a natural height of 155 at 0.5 gives 77.
    m_box->setFixedHeight(int(natural * open));
    emit heightChanged();
}

} // namespace zarvi
