/*
 * Builds the body shape form and draws its level control by hand. A pointer's x becomes a level in
 * levelAt, pick stores and reports it, and the form hands it to the holder; the holder's change
 * comes back through setLevel, which reports nothing, so the round trip ends there. Drawing and
 * hit testing share one geometry: nodeCentre and levelAt must stay inverse to each other. The four
 * levels are written out here as 3.0, 4.0 and switch cases, so another level count means changing
 * those too.
 */
#include "features/workspace/settings/portrait/body_shape_settings_form.h"

#include "common/widgets/z_svg_icon.h"
#include "features/workspace/settings/portrait/body_shape_settings_controller.h"
#include "features/workspace/settings/shared/settings_form_parts.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_layout_metrics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace zarvi {

namespace {

constexpr int kTitleGap = 6;

// sizeHint measures with these fonts and paintEvent draws with them, so the reserved height fits
// the text as long as both come here.
QFont levelFont(const QFont& base, bool title)
{
    QFont font = base;
    font.setPointSizeF(title ? 11.5 : 10.5);
    font.setWeight(title ? QFont::Medium : QFont::Normal);
    return font;
}

// Any value outside 1 to 3 gets the texts of level 4, here and in levelSub.
QString levelTitle(int level)
{
    switch (level) {
    case 1:
        return t().addons().bodyShape().level1();
    case 2:
        return t().addons().bodyShape().level2();
    case 3:
        return t().addons().bodyShape().level3();
    default:
        return t().addons().bodyShape().level4();
    }
}

QString levelSub(int level)
{
    switch (level) {
    case 1:
        return t().addons().bodyShape().level1Sub();
    case 2:
        return t().addons().bodyShape().level2Sub();
    case 3:
        return t().addons().bodyShape().level3Sub();
    default:
        return t().addons().bodyShape().level4Sub();
    }
}

// The tip: a warning icon beside one wrapped line of text, in a dim box.
class TipBox : public QWidget {
public:
    explicit TipBox(const QString& text, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("bodyShapeTip"));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(ZLayoutMetrics::noticePadding());
        line->setSpacing(ZLayoutMetrics::groupGap);
        auto* icon = new QWidget(this);
        icon->setFixedSize(ZLayoutMetrics::iconLargeSize());
        // The icon is a bare widget without a paint method of its own; eventFilter draws it when
        // its paint event passes through here.
        icon->installEventFilter(this);
        m_icon = icon;
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("bodyShapeTipText"));
        label->setWordWrap(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(0xFFFEC84B));
        label->setPalette(palette);
        QFont font = label->font();
        font.setPointSizeF(11);
        label->setFont(font);
        // The stretch gives the label all width the icon leaves, which is where the text wraps.
        line->addWidget(label, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(0x66FEC84B), 1));
        painter.setBrush(QColor::fromRgba(0x1AFEC84B));
        // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the whole border
        // inside the widget and on full pixels.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_icon && event->type() == QEvent::Paint) {
            QPainter painter(m_icon);
            painter.setRenderHint(QPainter::Antialiasing);
            ZSvgIcon::paint(painter, QStringLiteral("assets/icons/warning-icon.svg"), QRectF(0, 0, 20, 20),
                            QColor::fromRgba(0xFFFEC84B));
            // Returning true ends the event here, so the icon's own handler does not run after the
            // drawing.
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QWidget* m_icon = nullptr;
};

} // namespace

BodyShapeLevelStepper::BodyShapeLevelStepper(int level, std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent), m_level(level), m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("bodyShapeLevelStepper"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // The layout may stretch the control sideways, but the height stays at what the track and the
    // two text lines take.
    setFixedHeight(sizeHint().height());
}

// Does not call the change action: a level coming from the holder must not be sent back to it.
// After a pick the level is already equal, so this returns at once.
void BodyShapeLevelStepper::setLevel(int level)
{
    if (level == m_level)
        return;
    m_level = level;
    update();
}

std::optional<int> BodyShapeLevelStepper::levelAt(double x, double width)
{
    const double track = width - 2 * kInset;
    if (width <= 0 || track <= 0)
        return std::nullopt;
    // Clamping first sends a pointer beyond either end to the end level. At width 348 the track is
    // 300 long: x = 130 gives 106 / 300 * 3 = 1.06, rounded to 1, so level 2. The switch from
    // level 1 to 2 falls halfway between their nodes, at x = 74.
    const double along = std::clamp(x - kInset, 0.0, track) / track * 3.0;
    return std::clamp(int(std::round(along)) + 1, 1, 4);
}

// Three equal gaps separate the four nodes: at width 348 they stand at 24, 124, 224 and 324.
double BodyShapeLevelStepper::nodeCentre(int level, double width)
{
    return kInset + (width - 2 * kInset) * (level - 1) / 3.0;
}

QSize BodyShapeLevelStepper::sizeHint() const
{
    const int title = QFontMetrics(levelFont(font(), true)).height();
    const int sub = QFontMetrics(levelFont(font(), false)).height();
    // The sum mirrors paintEvent from top to bottom: track, gap, title, 2 pixels, subtitle, then 2
    // pixels of room at the bottom. Moving a text line there means changing this too.
    return {348, kTrackHeight + kTitleGap + title + 2 + sub + 2};
}

QSize BodyShapeLevelStepper::minimumSizeHint() const
{
    // Both insets plus 40 pixels for each level, 208 in all, which leaves the track a positive
    // length.
    return {2 * kInset + 4 * 40, sizeHint().height()};
}

void BodyShapeLevelStepper::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double mid = kTrackHeight / 2.0;
    // The same limit as in levelAt: without a track length there is no line to draw.
    if (w - 2 * kInset > 0) {
        painter.setPen(QPen(QColor::fromRgba(0xFF3F3F46), 2));
        painter.drawLine(QPointF(kInset, mid), QPointF(w - kInset, mid));
    }
    for (int level = 1; level <= 4; ++level) {
        const QPointF centre(nodeCentre(level, w), mid);
        if (level == m_level) {
            painter.setPen(QPen(kBrandRed, 4));
            painter.setBrush(Qt::white);
            // The 4-pixel pen lies half outside the path, so a radius of (26 - 4) / 2 = 11 plus 2
            // gives a node exactly kCurrentNode wide.
            painter.drawEllipse(centre, (kCurrentNode - 4) / 2.0, (kCurrentNode - 4) / 2.0);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(0xFF667085));
            painter.drawEllipse(centre, kOtherNode / 2.0, kOtherNode / 2.0);
        }
    }
    // The texts stand in four equal columns over the full width, while the nodes are spread over
    // the inset track, so their centres differ. At width 348 the first column is centred on 43.5
    // and the first node on 24.
    const double column = w / 4.0;
    const QFont title = levelFont(font(), true);
    const QFont sub = levelFont(font(), false);
    const int titleHeight = QFontMetrics(title).height();
    const int subHeight = QFontMetrics(sub).height();
    for (int level = 1; level <= 4; ++level) {
        const bool current = level == m_level;
        const QRectF titleBox(column * (level - 1), kTrackHeight + kTitleGap, column, titleHeight);
        painter.setFont(title);
        painter.setPen(current ? QColor::fromRgba(0xFFFFFFFF) : QColor::fromRgba(0xFF98A2B3));
        painter.drawText(titleBox, Qt::AlignHCenter | Qt::AlignTop, levelTitle(level));
        painter.setFont(sub);
        painter.setPen(current ? QColor::fromRgba(0xFFD0D5DD) : QColor::fromRgba(0xFF667085));
        painter.drawText(QRectF(titleBox.left(), titleBox.bottom() + 2, column, subHeight),
                         Qt::AlignHCenter | Qt::AlignTop, levelSub(level));
    }
}

// Shared by press and drag. m_level has to change before the action runs, because the action can
// lead back into setLevel through the holder.
void BodyShapeLevelStepper::pick(double x)
{
    const std::optional<int> picked = levelAt(x, width());
    if (!picked || *picked == m_level)
        return;
    // The current level moves at once, so a drag across one zone asks once.
    m_level = *picked;
    update();
    if (m_onChanged)
        m_onChanged(*picked);
}

void BodyShapeLevelStepper::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The press position is kept so that later moves can tell a drag from a tap; the level
        // itself is picked right away.
        m_pressX = event->position().x();
        m_dragged = false;
        pick(event->position().x());
    }
}

void BodyShapeLevelStepper::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Less than 4 pixels of sideways movement still counts as a tap. Once set, the flag stays
    // until the next press, even if the pointer returns to its start.
    if (std::abs(event->position().x() - m_pressX) >= 4)
        m_dragged = true;
    pick(event->position().x());
}

// The press has already picked by the nearest node, which near a column's edge can be the
// neighbour's level. At width 348, x = 80 is nearest to node 2 but lies in column 1 (0 to 87), so
// a tap there on the texts picks 2 on press and settles on 1 here. Drags, and releases on the
// track or outside the control, keep what was picked.
void BodyShapeLevelStepper::mouseReleaseEvent(QMouseEvent* event)
{
    // A tap on a column below the track chooses that column's level.
    if (event->button() != Qt::LeftButton || m_dragged || !rect().contains(event->position().toPoint()) ||
        event->position().y() < kTrackHeight || width() <= 0)
        return;
    // The clamp covers the right edge, where the division could reach 4 and give level 5.
    const int level = std::clamp(int(event->position().x() / (width() / 4.0)) + 1, 1, 4);
    if (level == m_level)
        return;
    m_level = level;
    update();
    if (m_onChanged)
        m_onChanged(level);
}

// The holder must not be null: its level is read while the form is being built.
BodyShapeSettingsForm::BodyShapeSettingsForm(BodyShapeSettingsController* holder, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("bodyShapeSettingsForm"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZLayoutMetrics::settingsSectionGap);
    column->addWidget(settings_form_parts::caption(t().addons().bodyShape().description(), this));
    auto* title = new QLabel(t().addons().bodyShape().levelTitle(), this);
    title->setObjectName(QStringLiteral("bodyShapeLevelTitle"));
    QFont font = title->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::Medium);
    title->setFont(font);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(0xFFF5F5F5));
    title->setPalette(palette);
    column->addWidget(title);
    // The stepper's action holds a guarded pointer, so a pick made after the holder is destroyed
    // does nothing.
    QPointer<BodyShapeSettingsController> owner(holder);
    m_stepper = new BodyShapeLevelStepper(
        holder->level.value(),
        [owner](int level) {
            if (owner)
                owner->selectLevel(level);
        },
        this);
    column->addWidget(m_stepper);
    // Carries changes made elsewhere, such as resetWorkspaceFields setting level 1, to the
    // control.
    bindObservable(holder->level, m_stepper, [this, holder] { m_stepper->setLevel(holder->level.value()); });
    column->addWidget(new TipBox(t().addons().bodyShape().tip(), this));
}

} // namespace zarvi
