/*
 * Builds the step history and turns clicks on it into calls to the controller. The undo and redo
 * lists of the controller are the source of the rows: when they change, the panel drops its rows
 * and makes new ones, so hover and unfolded state do not outlive a change. A row reads what it
 * needs from its step once, at construction, and later paints from its own members. A tap runs
 * from the row's mouse handler through a callback to the controller, and the panel reorders
 * nothing itself. The animation clocks of a row trigger repaints, and painting reads their current
 * values.
 */
#include "features/editor/screens/history_panel.h"

#include "common/widgets/z_svg_icon.h"
#include "features/editor/services/undo_redo_controller.h"
#include "features/editor/services/z_texts.h"
#include "localization/locale_settings.h"
#include "utils/popups/z_clock_animation.h"
#include "utils/response/apply_change_response.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarvi {

namespace {

constexpr int kPadding = 12;
constexpr int kArrowSize = 24;
constexpr int kGap = 8;
constexpr int kPillHeight = 20;
constexpr int kTextPx = 14;
constexpr int kServicePx = 13;
constexpr int kCheckSize = 14;

const QString kErrorPill = QStringLiteral("Error");

QFont rowFont(int px, int weight = QFont::Normal)
{
    return ZAppTheme::font(px, weight);
}

// What a row shows of a stored reply; a reply that is no JSON object shows
// as an unknown service without error.
void readReply(const std::optional<QString>& stored, QStringList& labels, bool& hasError)
{
    // The defaults come first, so that the early return below still leaves both outputs set.
    labels = {ZTexts::unknownLabel()};
    hasError = false;
    QJsonObject reply;
    try {
        reply = ZTexts::jsonStringToMap(stored.value_or(QString()));
    } catch (const std::exception&) {
        return;
    }
    labels = ZTexts::serviceLabels(reply);
    // The labels are already set here, so a reply that cannot be read as a typed response loses
    // only its error details. The fallback then counts "error" solely when it is an object: a
    // string or a null there gives false.
    try {
        hasError = ApplyChangeResponse::fromJson(reply).error.has_value();
    } catch (const std::exception&) {
        hasError = reply.value(QStringLiteral("error")).isObject();
    }
}

// The thin line under the title.
class HistoryDivider : public QWidget {
public:
    explicit HistoryDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(ZLayoutMetrics::dividerThickness); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), zPalette().borderGrey);
    }
};

} // namespace

QColor historyActiveColor()
{
    return zPalette().white;
}

QColor historyUndoneColor()
{
    return zPalette().iconGrey;
}

StepEdit::StepEdit(const UndoEntity& step, QColor textColor, std::function<void(qint64)> onTap, QWidget* parent)
    : QWidget(parent),
      m_stepId(step.id),
      m_color(textColor),
      m_onTap(std::move(onTap)),
      m_turn(new ZClockAnimation(kAnimationMs, this)),
      m_fade(new ZClockAnimation(kAnimationMs, this))
{
    readReply(step.editPhotoResponse, m_labels, m_hasError);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // The fixed vertical policy ties the row's height to sizeHint(), which grows when the row
    // unfolds.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_turn, &ZClockAnimation::valueChanged, this, [this] { update(); });
    connect(m_fade, &ZClockAnimation::valueChanged, this, [this] { update(); });
    setAccessibleName(QString::number(m_stepId) + QStringLiteral(" ") + m_labels.join(QStringLiteral(", ")));
}

qreal StepEdit::arrowTurns() const
{
    return 0.5 * m_turn->curved();
}

// Squares the clock's progress, so halfway through the fade the list is at 0.25. A folded row
// returns 0 whatever the clock says.
qreal StepEdit::listOpacity() const
{
    if (!m_expanded)
        return 0;
    return QEasingCurve(QEasingCurve::InQuad).valueForProgress(m_fade->value());
}

// Painting and hit testing both use this rectangle, so the drawn button and its clickable area
// stay together. In a row 320 wide it starts at x = 320 - 12 - 24 = 284 and y = (40 - 24) / 2 = 8.
QRect StepEdit::arrowRect() const
{
    return QRect(width() - kPadding - kArrowSize, (kRowHeight - kArrowSize) / 2, kArrowSize, kArrowSize);
}

// Unfolding takes the full height at once while the arrow turns and the list fades in. Folding
// removes the list at once and only the arrow is animated back. A call that changes nothing
// returns early and leaves running clocks alone.
void StepEdit::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    if (expanded) {
        m_turn->forward();
        m_fade->setValue(0);
        m_fade->forward();
    } else {
        m_turn->reverse();
        m_fade->stop();
        m_fade->setValue(0);
    }
    // The size hint depends on the expanded flag, so the layout must be told to ask for it again;
    // a repaint alone would keep the old height.
    updateGeometry();
    update();
}

QSize StepEdit::sizeHint() const
{
    // Three labels add 3 * 26 + 8 = 86, for a height of 126. Painting steps through the list by
    // the same line height, which leaves the gap below the last line.
    const int list = m_expanded ? int(m_labels.size()) * kServiceLineHeight + kGap : 0;
    return {280, kRowHeight + list};
}

QSize StepEdit::minimumSizeHint() const
{
    return {160, sizeHint().height()};
}

void StepEdit::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void StepEdit::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void StepEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    // The arrow lies inside the head row, so it is tested first; otherwise unfolding would also
    // count as a tap on the step.
    if (arrowRect().contains(at)) {
        setExpanded(!m_expanded);
        return;
    }
    // A release on the unfolded list, or outside the row after a drag, does nothing.
    if (at.y() < kRowHeight && rect().contains(at) && m_onTap)
        m_onTap(m_stepId);
}

void StepEdit::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const ZPalette& palette = zPalette();
    const QColor text = m_hovered ? palette.white : m_color;

    const QRectF row(0, 0, width(), kRowHeight);
    if (m_hovered) {
        QPainterPath highlight;
        highlight.addRoundedRect(row.adjusted(2, 2, -2, -2), 6, 6);
        p.fillPath(highlight, palette.hoverLight);
    }

    // The id, then the service labels in the room left before the pill and
    // the arrow.
    const QFont idFont = rowFont(kTextPx, QFont::DemiBold);
    const QFont labelFont = rowFont(kTextPx);
    const QString id = QString::number(m_stepId);
    const qreal idWidth = QFontMetricsF(idFont).horizontalAdvance(id);
    p.setFont(idFont);
    p.setPen(text);
    p.drawText(QRectF(kPadding, 0, idWidth + 1, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft, id);

    // The right limit for the labels moves leftwards as items are placed. At width 320 it starts
    // at 284 - 8 = 276, and a pill 50 wide would move it to 276 - 50 - 8 = 218.
    qreal right = arrowRect().left() - kGap;
    if (m_hasError) {
        const QFont pillFont = rowFont(12, QFont::DemiBold);
        const qreal pillWidth = QFontMetricsF(pillFont).horizontalAdvance(kErrorPill) + 16;
        const QRectF pill(right - pillWidth, (kRowHeight - kPillHeight) / 2.0, pillWidth, kPillHeight);
        QPainterPath shape;
        shape.addRoundedRect(pill, kPillHeight / 2.0, kPillHeight / 2.0);
        p.fillPath(shape, palette.danger);
        p.setFont(pillFont);
        p.setPen(palette.white);
        p.drawText(pill, Qt::AlignCenter, kErrorPill);
        right = pill.left() - kGap;
    }
    const qreal labelsLeft = kPadding + idWidth + kGap + 4;
    // In a narrow row the pill can reach past the start of the labels; the clamp keeps the width
    // from going negative.
    const qreal labelsWidth = std::max<qreal>(0, right - labelsLeft);
    p.setFont(labelFont);
    p.setPen(text);
    const QString joined =
        QFontMetricsF(labelFont).elidedText(m_labels.join(QStringLiteral(", ")), Qt::ElideRight, labelsWidth);
    p.drawText(QRectF(labelsLeft, 0, labelsWidth, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft, joined);

    // The round arrow button, turned while unfolded.
    const QRectF arrow = arrowRect();
    p.setPen(Qt::NoPen);
    p.setBrush(palette.surfaceInactive);
    p.drawEllipse(arrow);
    p.save();
    // With the origin at the button's centre, the chevron turns in place and its points are
    // offsets from that centre. Half a turn makes it point up.
    p.translate(arrow.center());
    p.rotate(360.0 * arrowTurns());
    QPen stroke(text, 1.8);
    stroke.setCapStyle(Qt::RoundCap);
    stroke.setJoinStyle(Qt::RoundJoin);
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    const QPointF chevron[] = {{-4.5, -2}, {0, 2.5}, {4.5, -2}};
    p.drawPolyline(chevron, 3);
    p.restore();

    // The unfolded services, one line each with a check mark.
    if (m_expanded) {
        // The opacity covers icons and text alike, and is set back to 1 after the loop.
        p.setOpacity(listOpacity());
        const QFont serviceFont = rowFont(kServicePx);
        p.setFont(serviceFont);
        p.setPen(m_color);
        qreal y = kRowHeight;
        for (const QString& label : m_labels) {
            const QRectF check(kPadding + 8, y + (kServiceLineHeight - kCheckSize) / 2.0, kCheckSize, kCheckSize);
            ZSvgIcon::paint(p, QStringLiteral("icons/check-icon.svg"), check, palette.primary);
            const QRectF line(check.right() + kGap, y, width() - check.right() - kGap - kPadding, kServiceLineHeight);
            p.drawText(line, Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetricsF(serviceFont).elidedText(label, Qt::ElideRight, line.width()));
            y += kServiceLineHeight;
        }
        p.setOpacity(1);
    }
}

HistoryPanel::HistoryPanel(UndoRedoController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_title(new QLabel(this))
{
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, zPalette().surfaceToolPanel);
    setPalette(background);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(ZLayoutMetrics::groupGap);

    m_title->setFont(ZAppTheme::font(16, QFont::DemiBold));
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, zPalette().textPrimary);
    m_title->setPalette(titlePalette);
    layout->addWidget(m_title);

    auto* divider = new HistoryDivider(this);
    layout->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(ZSpacing::xxs);
    // The stretch stays last and takes the spare height, which keeps the rows at the top.
    m_rows->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    retranslate();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { retranslate(); });
    // Bound last, because rebuild() needs the row layout created above.
    bindObservables({&m_controller.undoList, &m_controller.redoList}, this, [this] { rebuild(); });
}

void HistoryPanel::retranslate()
{
    m_title->setText(t().panelTools().history());
}

QList<StepEdit*> HistoryPanel::rows() const
{
    QList<StepEdit*> out;
    for (int i = 0; i < m_rows->count(); ++i) {
        // The stretch item has no widget, so the cast gives null and it is skipped.
        if (auto* row = qobject_cast<StepEdit*>(m_rows->itemAt(i)->widget()))
            out.append(row);
    }
    return out;
}

void HistoryPanel::rebuild()
{
    for (StepEdit* row : rows()) {
        m_rows->removeWidget(row);
        // A rebuild can start from a tap while that row's mouse handler is still running, so the
        // row must not be deleted on the spot. Until the deferred deletion it remains a child of
        // the content widget, hence the hide().
        row->deleteLater();
        row->hide();
    }
    QWidget* content = m_rows->parentWidget();
    auto onTap = [this](qint64 id) { m_controller.tapStep(id); };
    // One index runs through both loops, keeping each list's own order and staying ahead of the
    // stretch. Two undone and three active steps take places 0 to 1 and 2 to 4.
    int at = 0;
    for (const UndoEntity& step : m_controller.redoList)
        m_rows->insertWidget(at++, new StepEdit(step, historyUndoneColor(), onTap, content));
    for (const UndoEntity& step : m_controller.undoList)
        m_rows->insertWidget(at++, new StepEdit(step, historyActiveColor(), onTap, content));
}

} // namespace zarvi
