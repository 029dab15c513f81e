/*
 * Builds the ID-photo settings panel and keeps it in step with IDPhotoSettingsController, which
 * holds the values. Clicks and typing go to the controller, and its observables bring the result
 * back: the tab, template list, loading state, sizes and keepClothes make the form rebuild its
 * content, while the colour, the chosen template and the other switches update widgets in place.
 * Presets, text field and picker popover all write one colour, and the section avoids overwriting
 * what the user is typing. The popover hangs on the window, not on the section, so it must be
 * closed before the section goes.
 */
#include "features/workspace/settings/portrait/id_photo_settings_form.h"

#include "common/widgets/z_accessible.h"
#include "common/widgets/z_svg_icon.h"
#include "features/workspace/settings/portrait/id_photo_color_picker.h"
#include "features/workspace/settings/portrait/id_photo_settings_controller.h"
#include "features/workspace/settings/shared/addon_prompt_section.h"
#include "features/workspace/settings/shared/addon_tab_header.h"
#include "features/workspace/settings/shared/addon_template_grid.h"
#include "features/workspace/settings/shared/settings_form_parts.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

namespace zarvi {

namespace {

const QColor kRed = QColor::fromRgba(0xFFD92D20);
const QColor kGrey = QColor::fromRgba(0xFF667085);
// Fills at or above this luminance get a dark swatch border, darker ones a light grey border.
// White (1.0) falls on the dark-border side, the preset #1E3A8A (about 0.05) on the light one.
constexpr double kLuminanceThreshold = 0.15;

QLabel* textLabel(const QString& text, qreal points, QFont::Weight weight, QRgb colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(colour));
    label->setPalette(palette);
    return label;
}

// An on/off switch bound to a value; a click runs the action with the new value.
class CardSwitch : public QWidget {
public:
    // The observable is borrowed, not owned: it must be non-null and outlive the switch, since
    // painting and clicks both read it.
    CardSwitch(const QString& name, const Observable<bool>* value, std::function<void(bool)> onChanged,
               QWidget* parent)
        : QWidget(parent), m_value(value), m_onChanged(std::move(onChanged))
    {
        setFixedSize(ZLayoutMetrics::switchSize());
        setCursor(Qt::PointingHandCursor);
        // The repaint hangs on the value, not on the click, so the switch shows a new state only
        // once the observable has really changed.
        connect(m_value, &ObservableBase::changed, this, qOverload<>(&QWidget::update));
        // A check box to assistive technology, named by its card's title.
        ZAccessibleControl control = ZAccessibleControl::checkable(
            [this] {
                if (m_onChanged)
                    m_onChanged(!isOn());
            },
            [this] { return isOn(); });
        // The title is captured by copy because the reference parameter is gone by the time a
        // screen reader asks for the name.
        control.name = [name] { return name; };
        makeAccessible(this, std::move(control));
        connect(m_value, &ObservableBase::changed, this, [this] { announceAccessibleChange(this); });
    }
    bool isOn() const { return m_value->value(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isOn() ? kRed : QColor::fromRgba(0xFF3F3F46));
        painter.drawRoundedRect(QRectF(rect()), 11, 11);
        painter.setBrush(Qt::white);
        // The knob centre stays 11 from the left or right end, matching the track's corner radius
        // of 11. With a radius of 8 that leaves a margin of 3. These numbers suit a track 22 high,
        // so change them together with the switch size.
        painter.drawEllipse(QPointF(isOn() ? width() - 11 : 11, 11), 8, 8);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release inside the bounds, so a press that is dragged off the switch before
        // letting go does nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onChanged)
            m_onChanged(!isOn());
    }

private:
    const Observable<bool>* m_value;
    std::function<void(bool)> m_onChanged;
};

class TintedIcon : public QWidget {
public:
    TintedIcon(QString path, int side, QColor tint, QWidget* parent)
        : QWidget(parent), m_path(std::move(path)), m_tint(tint)
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset of 2 on each side means a widget of side 28 draws a 24 by 24 icon.
        ZSvgIcon::paint(painter, m_path, QRectF(rect()).adjusted(2, 2, -2, -2), m_tint);
    }

private:
    QString m_path;
    QColor m_tint;
};

// A rounded box with a one-pixel outline: the switch cards and the popover.
class OutlinedBox : public QWidget {
public:
    OutlinedBox(QRgb outline, QRgb fill, qreal radius, QWidget* parent)
        : QWidget(parent), m_outline(QColor::fromRgba(outline)), m_fill(QColor::fromRgba(fill)), m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_outline, 1));
        painter.setBrush(m_fill);
        // A stroke is centred on its path, so the box is pulled in by half the one-pixel pen;
        // otherwise the outer half would be clipped at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }

private:
    QColor m_outline;
    QColor m_fill;
    qreal m_radius;
};

// The card belongs to its parent, but value and badge stay the caller's and must outlive it. A
// null badge leaves the "new" mark out altogether; a non-null one creates it and ties its
// visibility to the observable.
QWidget* switchCard(const QString& icon, const QString& title, const QStringList& lines, const Observable<bool>* value,
                    std::function<void(bool)> onChanged, const Observable<bool>* badge, QWidget* parent)
{
    auto* card = new OutlinedBox(0xFF2D2D2D, 0xFF18181B, 10, parent);
    card->setObjectName(QStringLiteral("idPhotoSwitchCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(ZSpacing::m);
    row->addWidget(new TintedIcon(icon, 28, kRed, card), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(ZSpacing::xs);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(ZLayoutMetrics::itemGap);
    titleLine->addWidget(textLabel(title, 13, QFont::Medium, 0xFFFFFFFF, card));
    if (badge) {
        auto* mark = textLabel(t().general().newBadge(), 9.5, QFont::Medium, 0xFFFFFFFF, card);
        mark->setObjectName(QStringLiteral("idPhotoNewBadge"));
        // textLabel turns wrapping on; the badge has to stay on one line.
        mark->setWordWrap(false);
        mark->setAutoFillBackground(true);
        // Starts from the label's current palette so that the white text set by textLabel survives
        // when the background turns red.
        QPalette palette = mark->palette();
        palette.setColor(QPalette::Window, kRed);
        mark->setPalette(palette);
        mark->setContentsMargins(ZLayoutMetrics::badgePadding());
        titleLine->addWidget(mark, 0, Qt::AlignVCenter);
        bindObservable(*badge, mark, [mark, badge] { mark->setVisible(badge->value()); });
    }
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    for (const QString& text : lines)
        texts->addWidget(textLabel(text, 11, QFont::Normal, 0xFF98A2B3, card));
    row->addLayout(texts, 1);
    row->addWidget(new CardSwitch(title, value, std::move(onChanged), card), 0, Qt::AlignVCenter);
    return card;
}

// A square chip of an aspect ratio.
class RatioChip : public QWidget {
public:
    // The chosen state is fixed for the chip's lifetime. A tap only reports to the controller;
    // when the size changes, the form rebuilds and new chips carry the new state.
    RatioChip(QString label, bool chosen, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), m_label(std::move(label)), m_chosen(chosen), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("idPhotoRatio_") + m_label);
        setFixedSize(48, 48);
        setCursor(Qt::PointingHandCursor);
        ZAccessibleControl control = ZAccessibleControl::checkable(
            [this] {
                if (m_onTap)
                    m_onTap();
            },
            [this] { return m_chosen; }, QAccessible::RadioButton);
        control.name = [this] { return m_label; };
        makeAccessible(this, std::move(control));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = m_chosen ? kRed : kGrey;
        painter.setPen(QPen(colour, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset of 0.75 is half the 1.5 pen, which keeps the outline wholly inside the 48 by
        // 48 chip.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), ZLayoutMetrics::controlRadius,
                                ZLayoutMetrics::controlRadius);
        QFont font = this->font();
        font.setPointSizeF(11.5);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(rect(), Qt::AlignCenter, m_label);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    QString m_label;
    bool m_chosen;
    std::function<void()> m_onTap;
};

// The full-window layer under the popover: a click on it closes the popover.
class OutsideLayer : public QWidget {
public:
    OutsideLayer(std::function<void()> onClick, QWidget* parent) : QWidget(parent), m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("idPhotoPopoverLayer"));
        // The layer paints nothing of its own, so the window stays visible through it while it
        // catches the mouse.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    // Reacts to the press of any button. The event stays accepted, so the click that closes the
    // popover does not also reach the control beneath it.
    void mousePressEvent(QMouseEvent*) override
    {
        if (m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

// Undoes the sRGB gamma for each channel, then weights the linear values. The weights add up to 1,
// so black gives 0 and white gives 1; alpha plays no part.
double relativeLuminance(const QColor& color)
{
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// ---- swatch

IdPhotoColorSwatch::IdPhotoColorSwatch(Kind kind, QString code, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_code(std::move(code))
{
    setObjectName(kind == Kind::preset ? QStringLiteral("idPhotoPreset") : QStringLiteral("idPhotoCustomSwatch"));
    // The custom swatch is 40 high to line up with the code field beside it, whose height is fixed
    // at 40 too.
    setFixedSize(kind == Kind::preset ? 32 : 48, kind == Kind::preset ? 32 : 40);
    setCursor(Qt::PointingHandCursor);
    // A colour choice named by its code.
    ZAccessibleControl control =
        ZAccessibleControl::checkable([this] { emit clicked(); }, [this] { return m_selected; },
                                      QAccessible::RadioButton);
    // The name is worked out on each request, so it follows later setCode calls. A preset reads as
    // its bare code, while the custom swatch reads as its caption, followed by the code if there
    // is one.
    control.name = [this] {
        if (m_kind == Kind::custom)
            return m_code.isEmpty() ? t().addons().idPhotoCustomColor()
                                    : t().addons().idPhotoCustomColor() + QStringLiteral(", ") + m_code;
        return m_code;
    };
    makeAccessible(this, std::move(control));
}

void IdPhotoColorSwatch::setCode(const QString& code)
{
    m_code = code;
    update();
}

// For a preset this marks the current colour; for the custom swatch the section uses it to show
// that the popover is open.
void IdPhotoColorSwatch::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

QColor IdPhotoColorSwatch::borderColor() const
{
    if (m_selected)
        return kSelectedBorder;
    // An empty code yields the dark fallback, whose luminance of about 0.04 gives the custom
    // swatch a light grey border.
    QColor fill = IdPhotoShirtColorSection::colorFromHex(m_code);
    // A preset without a valid code is painted white, so its border must be judged against white
    // rather than against the dark fallback.
    if (m_kind == Kind::preset && !IDPhotoSettingsController::isValidHex(m_code))
        fill = Qt::white;
    return relativeLuminance(fill) >= kLuminanceThreshold ? QColor::fromRgba(0xFF222222) : QColor::fromRgba(0xFFA3A3A3);
}

double IdPhotoColorSwatch::borderWidth() const
{
    if (m_selected)
        return 2;
    return m_kind == Kind::preset ? 1 : 1.2;
}

void IdPhotoColorSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = borderWidth();
    // Insets by half the border width, which varies with selection: 1 for a selected swatch, 0.5
    // for an unselected preset and 0.6 for an unselected custom one. The stroke so stays within
    // the widget at each width.
    const QRectF box = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    const bool chosen = IDPhotoSettingsController::isValidHex(m_code);
    QColor fill = chosen ? IdPhotoShirtColorSection::colorFromHex(m_code) : QColor(Qt::white);
    if (m_kind == Kind::preset) {
        painter.setPen(QPen(borderColor(), w));
        painter.setBrush(fill);
        painter.drawEllipse(box);
        return;
    }
    // Only the right corners are rounded, with a radius of 8. The left ones stay square because
    // that side joins the code field.
    QPainterPath shape;
    const double r = 8;
    shape.moveTo(box.topLeft());
    shape.lineTo(box.right() - r, box.top());
    shape.quadTo(box.topRight(), QPointF(box.right(), box.top() + r));
    shape.lineTo(box.right(), box.bottom() - r);
    shape.quadTo(box.bottomRight(), QPointF(box.right() - r, box.bottom()));
    shape.lineTo(box.bottomLeft());
    shape.closeSubpath();
    painter.setPen(QPen(borderColor(), w));
    // Without a valid code the shape stays hollow and a 20 by 20 palette icon is centred in it, at
    // 14, 10 within the 48 by 40 swatch.
    painter.setBrush(chosen ? QBrush(fill) : QBrush(Qt::NoBrush));
    painter.drawPath(shape);
    if (!chosen)
        ZSvgIcon::paint(painter, QStringLiteral("assets/icons/palette-icon.svg"),
                        QRectF(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20), QColor::fromRgba(0xFFA3A3A3));
}

void IdPhotoColorSwatch::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

// ---- colour section

QColor IdPhotoShirtColorSection::colorFromHex(const QString& text)
{
    const std::optional<QString> code = IDPhotoSettingsController::normalizeHex(text);
    // Blank text is tested on its own, so it gives the fallback whatever normalizeHex returns for
    // it. Callers therefore get a usable colour for any input and must check validity separately
    // if they need to tell the fallback apart.
    if (text.trimmed().isEmpty() || !code)
        return IdPhotoColorSwatch::kFallback;
    return QColor(*code);
}

IdPhotoShirtColorSection::IdPhotoShirtColorSection(IDPhotoSettingsController* holder, QWidget* parent)
    : QWidget(parent), m_holder(holder)
{
    setObjectName(QStringLiteral("idPhotoShirtColorSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZLayoutMetrics::groupGap);
    column->addWidget(textLabel(t().addons().idPhotoBackgroundColor(), 12.5, QFont::Medium, 0xFFF5F5F5, this));
    auto* presetRow = new QHBoxLayout;
    presetRow->setSpacing(ZLayoutMetrics::groupGap);
    for (const QString& code : kPresets) {
        auto* swatch = new IdPhotoColorSwatch(IdPhotoColorSwatch::Kind::preset, code, this);
        // Presets pass true as the second argument; the field and the picker leave it at its
        // default.
        connect(swatch, &IdPhotoColorSwatch::clicked, this,
                [this, code] { m_holder->selectBackgroundColor(code, true); });
        m_presets.append(swatch);
        presetRow->addWidget(swatch);
    }
    presetRow->addStretch(1);
    column->addLayout(presetRow);
    column->addWidget(textLabel(t().addons().idPhotoCustomColor(), 12, QFont::Normal, 0xFFA3A3A3, this));
    auto* codeRow = new QHBoxLayout;
    // No gap, so that the field, which has no right border, and the square-edged swatch look like
    // one control.
    codeRow->setSpacing(0);
    m_code = new QLineEdit(holder->color.value(), this);
    m_code->setObjectName(QStringLiteral("idPhotoCodeField"));
    m_code->setFixedHeight(40);
    m_code->setPlaceholderText(QStringLiteral("#RRGGBB"));
    m_code->setTextMargins(8, 0, 8, 0);
    codeRow->addWidget(m_code, 1);
    m_custom = new IdPhotoColorSwatch(IdPhotoColorSwatch::Kind::custom, holder->color.value(), this);
    connect(m_custom, &IdPhotoColorSwatch::clicked, this, &IdPhotoShirtColorSection::togglePopover);
    codeRow->addWidget(m_custom);
    column->addLayout(codeRow);
    m_invalid = textLabel(t().addons().idPhotoInvalidHex(), 11, QFont::Normal, 0xFFF04438, this);
    m_invalid->setObjectName(QStringLiteral("idPhotoInvalidHex"));
    m_invalid->hide();
    column->addWidget(m_invalid);
    column->addWidget(textLabel(t().addons().idPhotoColorAppliedHint(), 11, QFont::Normal, 0xFF737373, this));

    m_pickerColor = colorFromHex(holder->color.value());
    // The user's edits only: the field's own writes never come back here.
    connect(m_code, &QLineEdit::textEdited, this, &IdPhotoShirtColorSection::onEdited);
    // Return makes QLineEdit emit returnPressed and then editingFinished, so commitField can run
    // twice for one key press and has to tolerate that. Losing focus reaches it through
    // editingFinished alone.
    connect(m_code, &QLineEdit::returnPressed, this, &IdPhotoShirtColorSection::commitField);
    connect(m_code, &QLineEdit::editingFinished, this, &IdPhotoShirtColorSection::commitField);
    bindObservable(holder->color, this, [this] { onHolderColor(); });
    // Needed even though nothing is wrong yet: setInvalid is the one place that gives the field
    // its style sheet.
    setInvalid(false);
}

// The popover and its layer are children of the window, so destroying the section would not take
// them along. The layer would then be left with a callback into a dead object.
IdPhotoShirtColorSection::~IdPhotoShirtColorSection()
{
    closePopover();
}

// Keeps the flag, the message and the border in step, so change the state only through here. An
// invalid code turns both the normal and the focused border the same red; otherwise focus has its
// own colour.
void IdPhotoShirtColorSection::setInvalid(bool invalid)
{
    m_invalidCode = invalid;
    m_invalid->setVisible(invalid);
    m_code->setStyleSheet(
        QStringLiteral("QLineEdit { background: #1A1A1A; color: #F5F5F5; border: 1px solid %1; border-right: none;"
                       " border-top-left-radius: 8px; border-bottom-left-radius: 8px; }"
                       " QLineEdit:focus { border-color: %2; }")
            .arg(invalid ? QStringLiteral("#F04438") : QStringLiteral("#333333"),
                 invalid ? QStringLiteral("#F04438") : QStringLiteral("#D92D20")));
}

// Runs on each edit and passes good codes on at once, but leaves the text itself alone. Rewriting
// it here would move the cursor under the user's hands, so tidying waits for commitField.
void IdPhotoShirtColorSection::onEdited(const QString& text)
{
    // Blank comes before the hex check because it is a legitimate state, meaning no colour, and
    // must not show the error.
    if (text.trimmed().isEmpty()) {
        m_holder->clearBackgroundColor();
        setInvalid(false);
        return;
    }
    const std::optional<QString> code = IDPhotoSettingsController::normalizeHex(text);
    if (!code) {
        setInvalid(true); // the holder keeps its colour
        return;
    }
    setInvalid(false);
    m_holder->selectBackgroundColor(*code);
}

// Applies the same three cases as onEdited, then also replaces the user's spelling with the
// normalised code.
void IdPhotoShirtColorSection::commitField()
{
    const QString text = m_code->text();
    if (text.trimmed().isEmpty()) {
        m_holder->clearBackgroundColor();
        setInvalid(false);
        return;
    }
    const std::optional<QString> code = IDPhotoSettingsController::normalizeHex(text);
    if (!code) {
        setInvalid(true);
        return;
    }
    m_holder->selectBackgroundColor(*code);
    // Skips the write when the text already matches, since setText moves the cursor and drops the
    // undo history.
    if (m_code->text() != *code)
        m_code->setText(*code);
    setInvalid(false);
}

// Brings the field and swatches into line after the controller's colour changes, whether the
// change began here, at a preset or elsewhere.
void IdPhotoShirtColorSection::onHolderColor()
{
    const QString colour = m_holder->color.value();
    // The field already says this colour (the user's own spelling): leave it.
    const std::optional<QString> typed = IDPhotoSettingsController::normalizeHex(m_code->text());
    // Compares meaning, not spelling. An empty colour matches a blank field; any other must equal
    // the normalised text. Text that cannot be normalised gives an empty optional, which equals no
    // colour, so picking #B8D4E8 over a bad entry replaces it and clears the error.
    const bool same = colour.isEmpty() ? m_code->text().trimmed().isEmpty() : typed == colour;
    if (!same) {
        m_code->setText(colour);
        setInvalid(false);
    }
    m_pickerColor = colorFromHex(colour);
    refreshSwatches();
}

void IdPhotoShirtColorSection::refreshSwatches()
{
    for (IdPhotoColorSwatch* swatch : m_presets)
        swatch->setSelected(m_holder->isColorSelected(swatch->code()));
    m_custom->setCode(m_holder->color.value());
    // Here selected means that the popover is open, whatever the colour is, so m_popover must be
    // up to date before this runs.
    m_custom->setSelected(bool(m_popover));
}

// Looks the picker up inside the panel instead of keeping a second pointer, so it turns null
// together with m_popover.
IdPhotoColorPicker* IdPhotoShirtColorSection::picker() const
{
    return m_popover ? m_popover->findChild<IdPhotoColorPicker*>() : nullptr;
}

void IdPhotoShirtColorSection::togglePopover()
{
    if (m_popover) {
        closePopover();
        return;
    }
    QWidget* window = this->window();
    m_pickerColor = colorFromHex(m_holder->color.value());
    // Created before the panel and with the same parent, so it stacks below it: clicks on the
    // panel reach the picker and clicks elsewhere land on the layer.
    m_layer = new OutsideLayer([this] { closePopover(); }, window);
    m_layer->setGeometry(window->rect());
    m_layer->show();
    auto* panel = new OutlinedBox(0xFF333333, 0xFF141416, 12, window);
    panel->setObjectName(QStringLiteral("idPhotoColorPopover"));
    // The size must be fixed because placePopover computes the position from these constants, not
    // from the panel's measured size.
    panel->setFixedSize(kPopoverWidth, kPopoverHeight);
    auto* shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 140));
    panel->setGraphicsEffect(shadow);
    auto* inside = new QVBoxLayout(panel);
    inside->setContentsMargins(4, 4, 4, 4);
    auto* picker = new IdPhotoColorPicker(m_pickerColor, panel);
    inside->addWidget(picker);
    // The field is written before the controller. When the colour change comes back through
    // onHolderColor, the field already holds the new code. setText does not emit textEdited, so
    // onEdited stays out of it.
    connect(picker, &IdPhotoColorPicker::colorChanged, this, [this](const QColor& colour) {
        m_pickerColor = colour;
        setInvalid(false);
        // HexRgb leaves out alpha and gives lower case, so red 30, green 58, blue 138 comes as
        // #1e3a8a and is stored as #1E3A8A.
        const QString code = colour.name(QColor::HexRgb).toUpper();
        m_code->setText(code);
        m_holder->selectBackgroundColor(code);
    });
    // Must be set before placePopover, which returns early without it, and before refreshSwatches,
    // which reads it to highlight the custom swatch.
    m_popover = panel;
    placePopover();
    panel->show();
    panel->raise();
    // Watches the window so the popover can follow the swatch; closePopover takes the filter off
    // again.
    window->installEventFilter(this);
    refreshSwatches();
}

// Sizes the layer to the window and puts the panel back beside the swatch. Does nothing unless
// both exist, so it may be called at any time.
void IdPhotoShirtColorSection::placePopover()
{
    if (!m_popover || !m_layer)
        return;
    QWidget* window = this->window();
    m_layer->setGeometry(window->rect());
    // Opens upwards, its right edge on the custom swatch's, 6 above it.
    const QPoint topRight = m_custom->mapTo(window, QPoint(m_custom->width(), 0));
    // With the swatch's top right corner at 900, 700 the panel goes to 900 - 366 = 534 and 700 - 6
    // - 340 = 354, so its bottom edge ends at 694.
    m_popover->move(topRight.x() - kPopoverWidth, topRight.y() - 6 - kPopoverHeight);
    // isVisible is also false when an ancestor is hidden, so the panel does not float over a form
    // that is not showing.
    m_popover->setVisible(m_custom->isVisible());
}

bool IdPhotoShirtColorSection::eventFilter(QObject* watched, QEvent* event)
{
    // LayoutRequest matters as well as Resize, because a layout change can move the swatch while
    // the window keeps its size. The event is only observed and still goes on to the base class.
    if (watched == window() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        placePopover();
    return QWidget::eventFilter(watched, event);
}

// Can be called when nothing is open; the toggle, the layer, the form's rebuild and the destructor
// all rely on it.
void IdPhotoShirtColorSection::closePopover()
{
    // Deletion is deferred because this call may come from the layer's own mouse handler, which
    // must return before its object is destroyed.
    if (m_layer)
        m_layer->deleteLater();
    if (m_popover)
        m_popover->deleteLater();
    // Read before the pointers are cleared below. deleteLater leaves the panel alive for now, so
    // the QPointer still tells whether it was open.
    const bool wasOpen = m_popover;
    // Cleared by hand because a QPointer only empties itself on real destruction; until then a new
    // toggle would take the popover for open.
    m_layer = nullptr;
    m_popover = nullptr;
    if (wasOpen && window())
        window()->removeEventFilter(this);
    if (m_custom)
        m_custom->setSelected(false);
}

// ---- the form

IDPhotoSettingsForm::IDPhotoSettingsForm(IDPhotoSettingsController* holder, QWidget* parent)
    : QWidget(parent), m_holder(holder)
{
    setObjectName(QStringLiteral("idPhotoSettingsForm"));
    // The order of the captions fixes the tab indices that rebuild tests: 0 for templates, 1 for
    // the prompt.
    const TabbedFormFrame frame = tabbedFormFrame(this, holder, {t().addons().template_(), t().addons().prompt()},
                                                  AddonTabStyle::underline(), ZLayoutMetrics::settingsSectionGap);
    m_header = frame.header;
    m_content = frame.content;
    // A change to any of these replaces the whole content. The colour is left out on purpose of
    // that list's effect: a rebuild would close the popover on each colour the picker reports, so
    // the colour section binds to it itself.
    bindObservables({&holder->currentTab, &holder->isLoadingTemplates, &holder->templates, &holder->keepClothes,
                     &holder->sizeOptions, &holder->size},
                    this, [this] { rebuild(); });
    // A new choice only moves the grid's highlight. The check is needed because there is no grid
    // on the prompt tab, while loading or when the list is empty.
    connect(&holder->selectedTemplate, &ObservableBase::changed, this, [this] {
        if (m_grid)
            m_grid->setSelectedTemplateId(m_holder->selectedTemplate.value());
    });
}

void IDPhotoSettingsForm::rebuild()
{
    // The colour section goes with its popover.
    if (m_colors)
        m_colors->closePopover();
    settings_form_parts::clear(m_content);
    // Each path below sets only the pointers of the widgets it builds, so the accessors give null
    // for whatever the current tab does not show.
    m_grid = nullptr;
    m_prompt = nullptr;
    m_colors = nullptr;
    // The callbacks capture this guarded pointer and test it, so one that fires after the
    // controller has been destroyed does nothing.
    QPointer<IDPhotoSettingsController> owner(m_holder);
    if (m_holder->currentTab.value() == 1) {
        m_prompt = AddonPromptSection::forField(
            m_holder->container(), m_holder->promptField, IDPhotoSettingsController::kPromptLimit,
            [owner] {
                if (owner)
                    owner->suggestPrompt();
            },
            this);
        m_content->addWidget(m_prompt);
        return;
    }
    if (m_holder->currentTab.value() != 0)
        return;
    // Tested before the empty list, or the "no templates" message would show while the first fetch
    // is still running.
    if (m_holder->isLoadingTemplates.value()) {
        m_content->addWidget(settings_form_parts::centredLoader(this));
        return;
    }
    if (m_holder->templates.isEmpty()) {
        m_content->addWidget(settings_form_parts::centredMessage(t().addons().noTemplatesAvailable(), this));
        return;
    }
    m_grid = new AddonTemplateGrid(this);
    m_grid->setTemplates(m_holder->templates.values());
    m_grid->setSelectedTemplateId(m_holder->selectedTemplate.value());
    m_grid->setOnTemplateSelected([owner](const AddonTemplateModel& model) {
        if (owner)
            owner->selectTemplate(model);
    });
    // With the original outfit kept, the grid stays visible but is dimmed and ignores the mouse.
    // No branch has to undo this, since a change to keepClothes rebuilds the form with a fresh
    // grid.
    if (m_holder->keepClothes.value()) {
        auto* dim = new QGraphicsOpacityEffect(m_grid);
        dim->setOpacity(0.35);
        m_grid->setGraphicsEffect(dim);
        m_grid->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_content->addWidget(m_grid);
    m_content->addWidget(settings_form_parts::divider(this));
    // Without any size options the caption, the chips and their divider are all left out.
    if (!m_holder->sizeOptions.isEmpty()) {
        m_content->addWidget(textLabel(t().addons().idPhotoSize(), 12.5, QFont::Medium, 0xFFF5F5F5, this));
        auto* chips = new QHBoxLayout;
        chips->setSpacing(ZLayoutMetrics::groupGap);
        for (const QString& option : m_holder->sizeOptions.values())
            chips->addWidget(new RatioChip(
                option, option == m_holder->size.value(),
                [owner, option] {
                    if (owner)
                        owner->selectSize(option);
                },
                this));
        chips->addStretch(1);
        m_content->addLayout(chips);
        m_content->addWidget(settings_form_parts::divider(this));
    }
    m_colors = new IdPhotoShirtColorSection(m_holder, this);
    m_content->addWidget(m_colors);
    // Flipping this switch changes keepClothes, which triggers a rebuild, so the card itself is
    // replaced along with the grid.
    m_content->addWidget(switchCard(
        QStringLiteral("assets/icons/shirt-icon.svg"), t().addons().keepOriginalOutfit(),
        {t().addons().keepOriginalOutfitDescription1(), t().addons().keepOriginalOutfitDescription2()},
        &m_holder->keepClothes,
        [owner](bool on) {
            if (owner)
                owner->setKeepClothes(on);
        },
        nullptr, this));
    m_content->addWidget(switchCard(
        QStringLiteral("assets/icons/glasses-icon.svg"), t().addons().keepGlasses(),
        {t().addons().keepGlassesDescription()}, &m_holder->removeGlasses,
        [owner](bool on) {
            if (owner)
                owner->removeGlasses = on;
        },
        nullptr, this));
    // The one card here with a badge, shown or hidden by showBlemishesHint.
    m_content->addWidget(switchCard(
        QStringLiteral("assets/icons/face-scan-icon.svg"), t().addons().keepBlemishes(),
        {t().addons().keepBlemishesDescription()}, &m_holder->keepBlemishes,
        [owner](bool on) {
            if (owner)
                owner->setKeepBlemishes(on);
        },
        &m_holder->showBlemishesHint, this));
}

} // namespace zarvi
