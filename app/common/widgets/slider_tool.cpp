/*
 * Implements a slider whose value lives in an Observable owned elsewhere. The track turns pointer
 * positions into stepped values and hands them to SliderTool, which writes them; refresh(), bound
 * to the observable, then updates the box, the bubble and the track. A drag writes on every move
 * but reports only after its release, through a debouncer. Wheel events are caught by an event
 * filter and are both written and reported at once. Without an observable the slider stays at its
 * minimum.
 */
#include "common/widgets/slider_tool.h"

#include "common/widgets/z_debouncer.h"
#include "common/widgets/z_paint.h"
#include "common/widgets/z_svg_icon.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace zarvi {

namespace {
constexpr qreal kTrackHeight = 3;
// Also the inset of the track at both ends, so a change moves the pointer mapping along with the
// drawing.
constexpr qreal kThumbRadius = 10;
constexpr int kIconSize = 32;
constexpr int kTrailingIconEndSpace = 56;
constexpr int kLabelIndent = 8;

// The icon is rendered for the parent's pixel ratio at the time of the call.
QLabel* iconLabel(const QString& path, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(kIconSize, kIconSize);
    label->setPixmap(
        ZSvgIcon::pixmap(path, QSize(kIconSize, kIconSize), zPalette().white, parent->devicePixelRatioF()));
    return label;
}
} // namespace

ZSliderTrack::ZSliderTrack(SliderTool* tool) : QWidget(tool), m_tool(tool)
{
    // 2 * 10 + 8 = 28: the thumb with 4 px above and below, enough for the shadow drawn 1 px
    // lower.
    setMinimumHeight(int(2 * kThumbRadius) + 8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QRectF ZSliderTrack::trackRect() const
{
    // Inset by the thumb's radius so that the thumb stays inside the widget at both ends: a width
    // of 220 gives a track from 10 to 210. The minimum width of 1 keeps valueAt() from dividing by
    // zero.
    return QRectF(kThumbRadius, height() / 2.0 - kTrackHeight / 2.0, qMax<qreal>(1, width() - 2 * kThumbRadius),
                  kTrackHeight);
}

double ZSliderTrack::valueAt(qreal x) const
{
    const SliderTool::Config& c = m_tool->config();
    const QRectF track = trackRect();
    // A pointer dragged past either end gives the minimum or the maximum.
    const double t = std::clamp((x - track.left()) / track.width(), 0.0, 1.0);
    // At least 1, so the step width is defined. Example for 0 to 100 in 50 steps on a track from
    // 10 to 210: x = 121.4 gives t = 0.557, then 27.85 steps, rounded to 28, times 2 = 56.
    const int steps = m_tool->sliderDivisions();
    // Whole steps times the step width, so that steps of 2 give exact even
    // numbers (a fraction of the range would give 55.99999…).
    return c.minimum + std::round(t * steps) * ((c.maximum - c.minimum) / steps);
}

void ZSliderTrack::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SliderTool::Config& c = m_tool->config();
    const ZPalette& pal = zPalette();
    const QRectF track = trackRect();
    const double range = c.maximum - c.minimum;
    // An empty range puts the thumb at the left instead of dividing by zero. The clamp matters
    // because the observable may hold a value outside the range.
    const double t = range > 0 ? std::clamp((m_tool->value() - c.minimum) / range, 0.0, 1.0) : 0.0;
    const qreal x = track.left() + t * track.width();
    zpaint::roundedRect(p, track, kTrackHeight / 2, pal.surfaceInactive);
    zpaint::roundedRect(p, QRectF(track.left(), track.top(), x - track.left(), track.height()), kTrackHeight / 2,
                        pal.primary);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.thumbShadow);
    // The shadow goes first, 1 px lower, so that the white thumb covers all but its lower rim.
    p.drawEllipse(QPointF(x, height() / 2.0 + 1), kThumbRadius, kThumbRadius);
    p.setBrush(pal.white);
    p.drawEllipse(QPointF(x, height() / 2.0), kThumbRadius, kThumbRadius);
}

// A press anywhere moves the thumb there at once. The bubble is shown first because refresh() only
// places it while it is visible.
void ZSliderTrack::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_tool->setIndicatorShown(true);
    m_tool->dragTo(valueAt(event->position().x()));
}

void ZSliderTrack::mouseMoveEvent(QMouseEvent* event)
{
    // Mouse tracking is off by default, so moves arrive only with a button held; the flag leaves
    // out drags begun with another button.
    if (m_dragging)
        m_tool->dragTo(valueAt(event->position().x()));
}

void ZSliderTrack::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    m_tool->setIndicatorShown(false);
    const double v = valueAt(event->position().x());
    // Writes the last value before reporting it, so the observable already agrees with what
    // dragEnd() announces.
    m_tool->dragTo(v);
    m_tool->dragEnd(v);
}

SliderTool::SliderTool(Config config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_debouncer(std::make_unique<ZDebouncer>(kDebounceMs))
{
    const ZPalette& pal = zPalette();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(4);

    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    // A leading icon spreads the heading out: icon, stretch, label, and with a trailing icon
    // another stretch before it. Without a leading icon everything sits at the left and one
    // stretch fills the rest.
    const bool spread = !m_config.leadingIcon.isEmpty();
    if (spread)
        heading->addWidget(iconLabel(m_config.leadingIcon, this));
    auto* label = new QLabel(m_config.label, this);
    label->setFont(ZAppTheme::font(14, 400));
    QPalette lp = label->palette();
    lp.setColor(QPalette::WindowText, zText().bodySmall.color);
    label->setPalette(lp);
    if (spread)
        heading->addStretch(1);
    heading->addSpacing(kLabelIndent);
    heading->addWidget(label);
    if (!m_config.trailingIcon.isEmpty()) {
        if (spread)
            heading->addStretch(1);
        heading->addWidget(iconLabel(m_config.trailingIcon, this));
        heading->addSpacing(kTrailingIconEndSpace);
    }
    if (!spread)
        heading->addStretch(1);
    column->addLayout(heading);

    m_sliderRow = new QWidget(this);
    auto* row = new QHBoxLayout(m_sliderRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The track keeps its own pointer to the tool, as adding it to the row makes m_sliderRow its
    // parent.
    m_track = new ZSliderTrack(this);
    row->addWidget(m_track, 1);
    m_valueBox = new QLabel(m_sliderRow);
    m_valueBox->setFixedSize(50, 30);
    m_valueBox->setAlignment(Qt::AlignCenter);
    m_valueBox->setFont(ZAppTheme::font(14, 400));
    QPalette boxPalette = m_valueBox->palette();
    boxPalette.setColor(QPalette::WindowText, pal.textPrimary);
    m_valueBox->setPalette(boxPalette);
    m_valueBox->setFrameShape(QFrame::NoFrame);
    row->addWidget(m_valueBox);
    column->addWidget(m_sliderRow);
    column->addSpacing(4);
    // A child of the tool outside every layout, so refresh() can float it over the heading and the
    // track.
    m_indicator = new QLabel(this);
    m_indicator->setAlignment(Qt::AlignCenter);
    m_indicator->setFont(ZAppTheme::font(12, 500));
    m_indicator->setAutoFillBackground(true);
    QPalette ip = m_indicator->palette();
    ip.setColor(QPalette::Window, pal.primary);
    ip.setColor(QPalette::WindowText, pal.white);
    m_indicator->setPalette(ip);
    // The bubble lies close to the thumb and must not take the pointer from the track.
    m_indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_indicator->hide();
    m_sliderRow->installEventFilter(this);
    m_track->installEventFilter(this);
    m_valueBox->installEventFilter(this);

    // Comes last because refresh() writes to the box, the bubble and the track.
    if (m_config.value)
        bindObservable(*m_config.value, this, [this] { refresh(); });
    else
        refresh();
}

SliderTool::~SliderTool() = default;

double SliderTool::value() const
{
    // Returned as stored, without clamping; the drawing code clamps for itself.
    return m_config.value ? m_config.value->value() : m_config.minimum;
}

int SliderTool::sliderDivisions() const
{
    // A missing count, or one below 1, falls back to 100, so callers can divide by the result.
    return m_config.divisions && *m_config.divisions >= 1 ? *m_config.divisions : kDefaultDivisions;
}

// Negative digits count as 0. A sign followed by nothing but zeros is dropped: -0.4 with 0 digits
// becomes "-0" and then "0", while -0.5 with 1 digit keeps its sign.
QString SliderTool::format(double value, int digits)
{
    const QString s = QString::number(value, 'f', qMax(0, digits));
    // No "-0" for a value that rounds to zero.
    if (s.startsWith(QLatin1Char('-')) && s.mid(1).remove(QLatin1Char('0')).remove(QLatin1Char('.')).isEmpty())
        return s.mid(1);
    return s;
}

QString SliderTool::formattedValue() const
{
    return format(value(), m_config.labelDigits);
}

// For 0 to 100 with 50 divisions a notch is 2. Without divisions it is 1, not a hundredth of the
// range as the drag steps are.
double SliderTool::wheelStep() const
{
    if (m_config.divisions && *m_config.divisions >= 1)
        return (m_config.maximum - m_config.minimum) / *m_config.divisions;
    return 1.0;
}

// The minimum must not exceed the maximum, as std::clamp requires; the same holds for dragEnd()
// and wheelStepBy().
void SliderTool::dragTo(double v)
{
    if (m_config.value)
        m_config.value->set(std::clamp(v, m_config.minimum, m_config.maximum));
}

void SliderTool::dragEnd(double v)
{
    const double finalValue = std::clamp(v, m_config.minimum, m_config.maximum);
    // The delayed call works on copies of the callback and the number, so it reports the value at
    // release even if the observable has changed since.
    auto report = m_config.onChangeEnd;
    QObject* context = m_config.value ? static_cast<QObject*>(m_config.value) : static_cast<QObject*>(qApp);
    m_debouncer->run(context, [report, finalValue] {
        if (report)
            report(finalValue);
    });
}

void SliderTool::wheelStepBy(int dy)
{
    if (dy == 0)
        return;
    // Only the sign counts, so one event is one step however far the wheel turned. From 10 with a
    // step of 2, dy = 120 gives 8 and dy = -120 gives 12.
    const int direction = dy > 0 ? 1 : -1;
    const double current = value();
    const double next = std::clamp(current - direction * wheelStep(), m_config.minimum, m_config.maximum);
    // At the end of the range nothing is written or reported.
    if (next == current)
        return;
    if (m_config.value)
        m_config.value->set(next);
    if (m_config.onChangeEnd)
        m_config.onChangeEnd(next);
}

bool SliderTool::eventFilter(QObject* watched, QEvent* event)
{
    // Draws the outline before the label handles the event, then lets it pass so that the text is
    // painted on top.
    if (watched == m_valueBox && event->type() == QEvent::Paint) {
        // The box's rounded grey outline, under its text.
        QPainter p(m_valueBox);
        zpaint::roundedBorder(p, m_valueBox->rect(), 6, zPalette().borderGrey, 1);
    }
    if (event->type() == QEvent::Wheel && (watched == m_sliderRow || watched == m_track || watched == m_valueBox)) {
        // A disabled slider does not move; the wheel goes on to the parents.
        if (!isEnabled())
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Falls back to the pixel delta when the angle is zero. A purely sideways scroll leaves 0
        // and goes on to the parents.
        const int dy = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->pixelDelta().y();
        if (dy == 0)
            return false;
        // Qt reports scrolling down as a negative delta; the slider counts
        // down as positive, like the pointer's scroll offset.
        wheelStepBy(-dy);
        // Consumes the event, so a scroll area around the tool does not move along with the value.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SliderTool::setIndicatorShown(bool shown)
{
    // Visibility changes before refresh(), which skips placing a hidden bubble.
    m_indicator->setVisible(shown);
    refresh();
}

void SliderTool::refresh()
{
    m_valueBox->setText(formattedValue());
    m_indicator->setText(formattedValue());
    if (m_indicator->isVisible()) {
        const QRectF track = m_track->trackRect();
        const double range = m_config.maximum - m_config.minimum;
        const double t = range > 0 ? std::clamp((value() - m_config.minimum) / range, 0.0, 1.0) : 0.0;
        // Converted from track to tool coordinates, since the bubble is a child of the tool.
        const QPoint thumb = m_track->mapTo(this, QPoint(int(track.left() + t * track.width()), 0));
        const QSize size(qMax(32, m_indicator->sizeHint().width() + 12), 22);
        // Centred on the thumb but kept inside the tool: a thumb at x = 10 with a bubble 32 wide
        // gives -6, which becomes 0. The inner qMax keeps the upper bound from going negative when
        // the tool is narrower than the bubble.
        m_indicator->setGeometry(qBound(0, thumb.x() - size.width() / 2, qMax(0, width() - size.width())),
                                 qMax(0, thumb.y() - size.height() + 2), size.width(), size.height());
        m_indicator->raise();
    }
    m_track->setToolTip(formattedValue());
    m_track->update();
}

} // namespace zarvi
