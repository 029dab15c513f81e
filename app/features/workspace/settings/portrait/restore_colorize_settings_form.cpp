/*
 * Lays out the form from what the add-on supports: an optional prompt block, the age field, then
 * one checkbox per supported switch. Support is read once in the constructor, so a built form
 * keeps its rows. The age travels both ways between the line edit and the holder's `age` text:
 * typing writes to the holder, the arrows change the holder, and a binding copies the holder's
 * text back when it differs. The small painted widgets and label helper above serve only this
 * form.
 */
#include "features/workspace/settings/portrait/restore_colorize_settings_form.h"

#include "common/widgets/z_option_checkbox.h"
#include "common/widgets/z_svg_icon.h"
#include "features/workspace/settings/portrait/restore_colorize_settings_controller.h"
#include "features/workspace/settings/shared/addon_prompt_section.h"
#include "features/workspace/settings/shared/addon_tab_header.h"
#include "features/workspace/settings/shared/settings_form_parts.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace zarvi {

namespace {

// Maps a switch's request key to its translated label. The last return serves "signature" and also
// any key without a branch, so a new switch needs its own test above it.
QString switchLabel(const QString& key)
{
    if (key == QLatin1String("draw_hair"))
        return t().addons().restoreDrawHair();
    if (key == QLatin1String("asian"))
        return t().addons().restoreAsianFace();
    if (key == QLatin1String("draw_clothing"))
        return t().addons().restoreDrawClothing();
    if (key == QLatin1String("enhance_background"))
        return t().addons().restoreEnhanceBackground();
    if (key == QLatin1String("follow_face_details"))
        return t().addons().restoreFollowFaceDetails();
    return t().addons().restoreSignature();
}

// A small arrow that runs an action on a click.
class AgeArrow : public QWidget {
public:
    AgeArrow(bool up, std::function<void()> action, QWidget* parent)
        : QWidget(parent), m_up(up), m_action(std::move(action))
    {
        setObjectName(up ? QStringLiteral("ageUp") : QStringLiteral("ageDown"));
        // The 12 by 12 icon painted at (4, 1) sits centred in this size: 4 + 12 + 4 = 20 across
        // and 1 + 12 + 1 = 14 down.
        setFixedSize(20, 14);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ZSvgIcon::paint(painter,
                        m_up ? QStringLiteral("assets/icons/chevron-up.svg")
                             : QStringLiteral("assets/icons/chevron-down.svg"),
                        QRectF(4, 1, 12, 12), QColor::fromRgba(0xFFA3A3A3));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release inside the widget, so dragging off before letting go cancels the click.
        // The m_action test matters because calling an empty std::function throws.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action)
            m_action();
    }

private:
    bool m_up;
    std::function<void()> m_action;
};

// The cake in front of the age: a small drawn cake with a candle.
class CakeMark : public QWidget {
public:
    explicit CakeMark(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor grey = QColor::fromRgba(0xFFA3A3A3);
        painter.setPen(QPen(grey, 1.4));
        painter.setBrush(Qt::NoBrush);
        // All coordinates assume the fixed 18 by 18 size. The body spans 2.5 to 15.5 across, the
        // candle stands on its top edge at x = 9, and the flame, centred at y = 3 with a
        // half-height of 1.8, reaches down to 4.8 and so overlaps the candle's top at 4.5.
        painter.drawRoundedRect(QRectF(2.5, 8.5, 13, 7), 1.5, 1.5);
        painter.drawLine(QPointF(2.5, 11.5), QPointF(15.5, 11.5));
        painter.drawLine(QPointF(9, 4.5), QPointF(9, 8.5));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(0xFFFDB022));
        painter.drawEllipse(QPointF(9, 3), 1.4, 1.8);
    }
};

// `size` is in points and may be fractional; `colour` is read with its alpha byte, so it needs
// 0xFF in front to be opaque.
QLabel* textLine(const QString& text, qreal size, QRgb colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(size);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(colour));
    label->setPalette(palette);
    return label;
}

} // namespace

RestoreAgeField::RestoreAgeField(RestoreColorizeSettingsController* holder, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("restoreAgeField"));
    setFixedHeight(44);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(12, 0, 8, 0);
    line->setSpacing(ZSpacing::s);
    line->addWidget(new CakeMark(this));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("restoreAgeEdit"));
    // The frame is off and the base colour below is transparent, so the rounded box drawn by
    // paintEvent() shows through as the field's background.
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(t().addons().restoreAgeHint());
    // The star also accepts an empty field, which means no age. The length is not limited here; a
    // number too large for int is treated as no age by the holder's ageNumber().
    m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_edit));
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, QColor::fromRgba(0xFFF5F5F5));
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(0xFF737373));
    m_edit->setPalette(palette);
    line->addWidget(m_edit, 1);
    auto* arrows = new QVBoxLayout;
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    QPointer<RestoreColorizeSettingsController> owner(holder);
    // The arrows change the holder's text, not the edit; the new value comes back through the
    // binding below.
    m_up = new AgeArrow(
        true,
        [owner] {
            if (owner)
                owner->incrementAge();
        },
        this);
    m_down = new AgeArrow(
        false,
        [owner] {
            if (owner)
                owner->decrementAge();
        },
        this);
    arrows->addWidget(m_up);
    arrows->addWidget(m_down);
    line->addLayout(arrows);

    // textEdited fires for user edits but not for setText(), so text copied in from the holder is
    // not sent back to it.
    connect(m_edit, &QLineEdit::textEdited, this, [owner](const QString& text) {
        if (owner)
            owner->age = text;
    });
    bindObservable(holder->age, m_edit, [this, owner] {
        // While typing, the holder already has the same text, so setText() is skipped and the
        // cursor stays where it is. After an arrow click the texts differ, for example "4" against
        // "5", and the edit is updated.
        if (owner && m_edit->text() != owner->age.value())
            m_edit->setText(owner->age.value());
    });
}

void RestoreAgeField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(0xFF333333), 1));
    painter.setBrush(QColor::fromRgba(0xFF1A1A1A));
    // The half-pixel inset centres the 1-pixel pen on whole pixels: at a height of 44 the outline
    // runs from 0.5 to 43.5 and is not cut off at the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ZLayoutMetrics::controlRadius,
                            ZLayoutMetrics::controlRadius);
}

RestoreColorizeSettingsForm::RestoreColorizeSettingsForm(RestoreColorizeSettingsController* holder, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("restoreColorizeSettingsForm"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZSpacing::m);
    const bool prompts = holder->supportsPrompt();
    QPointer<RestoreColorizeSettingsController> owner(holder);
    if (prompts) {
        m_header = new AddonTabHeader(
            {t().addons().prompt()}, &holder->currentTab,
            [owner](int) {
                if (owner)
                    owner->changeTab();
            },
            AddonTabStyle::underline(), this);
        column->addWidget(m_header);
        // The suggest action is empty because this holder has no suggested prompt.
        m_prompt = AddonPromptSection::forField(holder->container(), holder->promptField,
                                                RestoreColorizeSettingsController::kPromptLimit, {}, this);
        column->addWidget(m_prompt);
        column->addWidget(settings_form_parts::divider(this));
    }
    auto* ageLabel = textLine(t().addons().restoreAgeLabel(), 12.5, 0xFFF5F5F5, this);
    ageLabel->setObjectName(QStringLiteral("restoreAgeLabel"));
    column->addWidget(ageLabel);
    m_age = new RestoreAgeField(holder, this);
    column->addWidget(m_age);
    auto* helper = textLine(t().addons().restoreAgeHelper(), 11, 0xFF98A2B3, this);
    helper->setObjectName(QStringLiteral("restoreAgeHelper"));
    column->addWidget(helper);
    const QList<const RestoreColorizeSettingsController::Switch*> offered = holder->supportedSwitches();
    // The divider belongs to the switches, so it is left out when none is offered.
    if (!offered.isEmpty())
        column->addWidget(settings_form_parts::divider(this));
    for (const RestoreColorizeSettingsController::Switch* entry : offered) {
        // The row receives a pointer to the holder's own Observable, not a copy of its value. Its
        // object name carries the request key, as in "restoreSwitch_draw_hair".
        auto* row = new ZOptionCheckbox(switchLabel(QLatin1String(entry->requestKey)), entry->value, this);
        row->setObjectName(QStringLiteral("restoreSwitch_") + QLatin1String(entry->requestKey));
        column->addWidget(row);
    }
}

QList<ZOptionCheckbox*> RestoreColorizeSettingsForm::switchRows() const
{
    // Searches all descendants by type, so any other ZOptionCheckbox placed under this form would
    // be returned too.
    return findChildren<ZOptionCheckbox*>();
}

} // namespace zarvi
