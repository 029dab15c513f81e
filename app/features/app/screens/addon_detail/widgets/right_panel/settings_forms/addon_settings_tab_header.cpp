/*
 * Draws a row of tab titles, reports clicks on them, and builds the small widgets the settings
 * forms share. Painting, hit testing and the size hint all take their geometry from titleRect, so
 * they cannot drift apart. The current tab is not stored here but read from the observable, whose
 * change triggers a repaint; a click therefore moves the underline only once the tap action
 * changes that value. The observable is held as a plain pointer and must outlive the header's use
 * of it.
 */
#include "features/app/screens/addon_detail/widgets/right_panel/settings_forms/addon_settings_tab_header.h"

#include "common/widgets/z_loaders.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

namespace zarvi {

AddonSettingsTabHeader::AddonSettingsTabHeader(QStringList titles, const Observable<int>* tab,
                                               std::function<void(int)> onTap, QWidget* parent)
    : AddonSettingsTabHeader(std::move(titles), tab, std::move(onTap), Style{}, parent)
{
}

AddonSettingsTabHeader::AddonSettingsTabHeader(QStringList titles, const Observable<int>* tab,
                                               std::function<void(int)> onTap, Style style, QWidget* parent)
    : QWidget(parent), m_titles(std::move(titles)), m_tab(tab), m_onTap(std::move(onTap)), m_style(style)
{
    setObjectName(QStringLiteral("addonSettingsTabHeader"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_tab)
        connect(m_tab, &ObservableBase::changed, this, qOverload<>(&QWidget::update));
}

// Without an observable the first title counts as current.
int AddonSettingsTabHeader::currentIndex() const
{
    return m_tab ? m_tab->value() : 0;
}

QFont AddonSettingsTabHeader::titleFont(bool current) const
{
    QFont font = this->font();
    font.setPointSizeF(m_style.pointSize);
    font.setWeight(current ? QFont::Medium : QFont::Normal);
    return font;
}

// Adds up the widths before the title, measured in medium weight whichever tab is current, so
// titles keep their place when the tab changes. With text widths of 50 and 60 and a gap of 24, the
// boxes are 54 and 64 wide and the second starts at 78. An index without a title gives an empty
// rectangle.
QRect AddonSettingsTabHeader::titleRect(int index) const
{
    int x = 0;
    for (int i = 0; i < m_titles.size(); ++i) {
        const int width = QFontMetrics(titleFont(true)).horizontalAdvance(m_titles.at(i)) + 4;
        if (i == index)
            return QRect(x, 0, width, height());
        x += width + m_style.gap;
    }
    return {};
}

// QRect's right edge is x + width - 1, hence the added one: a last box at 78 with width 64 gives
// 142. Without titles the width comes to 0.
QSize AddonSettingsTabHeader::sizeHint() const
{
    const QRect last = titleRect(int(m_titles.size()) - 1);
    return {last.right() + 1, qMax(kHeight, QFontMetrics(titleFont(true)).height() + 12)};
}

void AddonSettingsTabHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int current = currentIndex();
    for (int i = 0; i < m_titles.size(); ++i) {
        const bool isCurrent = i == current;
        const QRect box = titleRect(i);
        painter.setFont(titleFont(isCurrent));
        painter.setPen(isCurrent ? kCurrent : kOther);
        // The six pixels taken off the bottom lift the text clear of the underline.
        painter.drawText(box.adjusted(0, 0, 0, -6), Qt::AlignLeft | Qt::AlignVCenter, m_titles.at(i));
        if (isCurrent) {
            // The bar never exceeds its title's box: a 40-pixel bar under a 30-pixel box is cut to
            // 30.
            const int width = qMin(m_style.underlineWidth, box.width());
            painter.setPen(Qt::NoPen);
            painter.setBrush(kUnderline);
            painter.drawRoundedRect(QRectF(box.left(), height() - 3, width, 2), 1, 1);
        }
    }
}

void AddonSettingsTabHeader::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Boxes span the full height, and a click in the gap between two of them does nothing.
    for (int i = 0; i < m_titles.size(); ++i)
        if (titleRect(i).contains(event->position().toPoint())) {
            if (m_onTap)
                m_onTap(i);
            // No member is read after the tap, since the action may rebuild the form this header
            // sits in.
            return;
        }
}

namespace settings_form_parts {

QWidget* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("settingsCaption"));
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(12);
    label->setFont(font);
    // The palette is changed as a copy and set back, which replaces the text colour and leaves the
    // other roles as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(0xFFA3A3A3));
    label->setPalette(palette);
    return label;
}

namespace {
class DividerLine : public QWidget {
public:
    explicit DividerLine(QWidget* parent) : QWidget(parent)
    {
        // Eight pixels above the line, one for the line and eight below.
        setFixedHeight(17);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 8, width(), 1), QColor::fromRgba(0xFF2D2D2D));
    }
};
} // namespace

QWidget* divider(QWidget* parent)
{
    auto* line = new DividerLine(parent);
    line->setObjectName(QStringLiteral("settingsDivider"));
    return line;
}

QWidget* centredMessage(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("settingsCentredMessage"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Gives the text a block of at least 80 pixels to be centred in.
    label->setMinimumHeight(80);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(0xFF98A2B3));
    label->setPalette(palette);
    return label;
}

QWidget* centredLoader(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("settingsCentredLoader"));
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 16, 0, 16);
    // Equal stretches on both sides keep the loader in the middle.
    line->addStretch(1);
    line->addWidget(new ZCircularLoader(box));
    line->addStretch(1);
    return box;
}

// Empties the layout but keeps it, so the form can fill it again. Nested layouts are emptied first
// and then deleted as items of their parent.
void clear(QLayout* layout)
{
    if (!layout)
        return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Later: the widget may be the one whose tap asked for the rebuild.
        if (QWidget* widget = item->widget()) {
            // Detaching hides the old widget at once; otherwise it would stay visible beside the
            // new content until the event loop deletes it.
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout* inner = item->layout())
            clear(inner);
        // For a widget this frees only the layout's wrapper item, not the widget itself.
        delete item;
    }
}

} // namespace settings_form_parts

} // namespace zarvi
