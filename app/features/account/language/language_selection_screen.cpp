/*
 * Builds the language choice page and its animated rows. A row decides nothing itself: it reports
 * taps and pointer moves by signal, the screen keeps the chosen and the hovered language, and
 * rebuild() pushes names and looks back into the rows, which repaint themselves. A tap changes the
 * locale of the running application at once, and the locale's change signal leads back to
 * rebuild() for the new texts. Writing to the key-value store is left to the Continue handler,
 * which then asks the navigator for the sign-in page.
 */
#include "features/account/language/language_selection_screen.h"

#include "common/widgets/button_primary.h"
#include "common/widgets/z_login_template.h"
#include "common/widgets/z_svg_icon.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "utils/constants/z_routes.h"
#include "utils/storage/key_value_store.h"
#include "utils/theme/z_app_theme.h"

#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zarvi {

namespace {

const QColor kRowFill = QColor(0x1A, 0x1A, 0x1C);
const QColor kRowBorder = QColor(0x2D, 0x2D, 0x2D);
const QColor kRowHoverFill = QColor(0x2A, 0x2A, 0x2D);
const QColor kRowHoverBorder = QColor(0x5C, 0x5C, 0x5C);

// Blends each channel, alpha included, in a straight line: t = 0 gives a, t = 1 gives b. Red 0x1A
// (26) to 0x2A (42) at t = 0.5 gives 34. Keep t within 0 to 1 so that the channels stay in the
// range fromRgbF accepts.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

QLabel* centred(const ZTextStyle& style)
{
    auto* label = new QLabel;
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

// ---- LanguageRow

LanguageRow::LanguageRow(AppLocale locale, const QString& flag, QWidget* parent)
    : QWidget(parent), m_locale(locale), m_flag(flag)
{
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Both ends start out equal, so a paint before the first setLook() already has a complete look
    // to draw.
    m_from = m_to = target();
    m_animation.setDuration(kAnimationMs);
    // The animation carries only a progress from 0 to 1; paintEvent() applies it to fill, border
    // and width together, so each step just asks for a repaint.
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void LanguageRow::setName(const QString& name)
{
    m_name = name;
    setAccessibleName(name);
    update();
}

// The look the current flags call for. Ticked is tested first, so a ticked row under the pointer
// keeps its resting fill and primary border.
LanguageRow::Look LanguageRow::target() const
{
    if (m_selected)
        return {kRowFill, zPalette().primary, 1.5};
    if (m_hovered)
        return {kRowHoverFill, kRowHoverBorder, 1};
    return {kRowFill, kRowBorder, 1};
}

// Moves the row towards the look of the new flags. Calls that change neither flag return early,
// which matters because rebuild() calls this on every row: a running change would otherwise start
// again each time.
void LanguageRow::setLook(bool selected, bool hovered)
{
    if (selected == m_selected && hovered == m_hovered)
        return;
    // Start from wherever the running change has got to.
    const qreal at = m_animation.state() == QAbstractAnimation::Running ? m_animation.currentValue().toReal() : 1.0;
    // Freezes the blend now on screen as the new starting point, so a reversal midway does not
    // jump. Halfway from width 1 to 1.5, the next change starts at 1.25. This has to come before
    // m_to is replaced and before stop(), after which the progress is no longer read.
    m_from = {mix(m_from.fill, m_to.fill, at), mix(m_from.border, m_to.border, at),
              m_from.borderWidth + (m_to.borderWidth - m_from.borderWidth) * at};
    m_selected = selected;
    m_hovered = hovered;
    m_to = target();
    // start() does nothing on a running animation, so it is stopped first to begin again from 0.
    m_animation.stop();
    if (m_shownLook) {
        m_animation.start();
    } else {
        // The first look of the page is shown as it is, without a change.
        m_from = m_to;
    }
    update();
}

void LanguageRow::paintEvent(QPaintEvent*)
{
    // From the first paint on, setLook() animates. The screen's constructor sets the initial tick
    // before this, so that tick appears at once.
    m_shownLook = true;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = m_animation.state() == QAbstractAnimation::Running ? m_animation.currentValue().toReal() : 1.0;
    const QColor fill = mix(m_from.fill, m_to.fill, t);
    const QColor border = mix(m_from.border, m_to.border, t);
    const qreal line = m_from.borderWidth + (m_to.borderWidth - m_from.borderWidth) * t;
    // The pen is centred on the outline, so the box shrinks by half the line width to keep the
    // whole border inside the widget.
    const QRectF box = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    p.setPen(QPen(border, line));
    p.setBrush(fill);
    p.drawRoundedRect(box, 10, 10);

    const QRectF flag(16, (height() - 19) / 2.0, 28, 19);
    ZSvgIcon::paint(p, m_flag, flag);
    p.setPen(zPalette().textPrimary);
    p.setFont(zText().bodyLarge.withWeight(500).font());
    // The flag ends at 16 + 28 = 44, so the text starts at 56. The 48 kept free on the right holds
    // the check mark (20), its margin (16) and a gap of 12; a row 380 wide leaves 276 for the
    // name.
    const qreal textLeft = flag.right() + 12;
    p.drawText(QRectF(textLeft, 0, width() - textLeft - 48, height()), Qt::AlignVCenter | Qt::AlignLeft, m_name);
    if (m_selected)
        ZSvgIcon::paint(p, QStringLiteral(":/zarvi/icons/check-icon.svg"),
                        QRectF(width() - 16 - 20, (height() - 20) / 2.0, 20, 20), zPalette().primary);
}

void LanguageRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    emit hoverChanged(m_locale, true);
}

void LanguageRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    emit hoverChanged(m_locale, false);
}

// A tap counts on release, and only inside the row, so dragging off before letting go cancels it.
void LanguageRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped(m_locale);
}

// ---- LanguageSelectionScreen

const std::array<LanguageSelectionScreen::RowSpec, 3>& LanguageSelectionScreen::rows()
{
    // The order of the page, not the order of AppLocale.
    static const std::array<RowSpec, 3> list{{
        {AppLocale::en, ":/zarvi/images/content/uk-flag.svg"},
        {AppLocale::vi, ":/zarvi/images/content/vi-flag.svg"},
        {AppLocale::zhCn, ":/zarvi/images/content/cn-flag.svg"},
    }};
    return list;
}

// The names come from the given tree, so they change with the language of the page. The return
// after the switch covers a value outside the enumeration.
QString LanguageSelectionScreen::_getLanguageName(AppLocale locale, const Translations& tree)
{
    switch (locale) {
    case AppLocale::en:
        return tree.general().english();
    case AppLocale::vi:
        return tree.general().vietnamese();
    case AppLocale::zhCn:
        return tree.general().chinese();
    }
    return tree.general().english();
}

// The choice starts at the current locale, so Continue works without any tap. Title, subtitle,
// button and rows must all exist before the rebuild() at the end, which uses them without a null
// test.
LanguageSelectionScreen::LanguageSelectionScreen(ServiceContainer& container, KeyValueStore* store, QWidget* parent)
    : QWidget(parent),
      m_container(container),
      m_store(store),
      _selectedLocale(LocaleSettings::instance().currentLocale())
{
    setObjectName(QStringLiteral("LanguageSelectionScreen"));
    const ZPalette& pal = zPalette();

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("languageColumn"));
    column->setFixedWidth(kColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* logo = new QLabel;
    logo->setObjectName(QStringLiteral("languageLogo"));
    logo->setPixmap(
        ZSvgIcon::pixmap(QStringLiteral(":/zarvi/images/logo.svg"), QSize(60, 60), {}, devicePixelRatioF()));
    logo->setFixedSize(60, 60);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(ZSpacing::xl);

    ZTextStyle titleStyle = zText().headlineSmall;
    titleStyle.pixelSize = 24;
    titleStyle.weight = 500;
    m_title = centred(titleStyle.withColor(pal.textPrimary));
    m_title->setObjectName(QStringLiteral("languageTitle"));
    layout->addWidget(m_title);
    layout->addSpacing(ZSpacing::s);
    m_subtitle = centred(zText().bodyMedium.withColor(pal.textHint));
    m_subtitle->setObjectName(QStringLiteral("languageSubtitle"));
    layout->addWidget(m_subtitle);
    layout->addSpacing(ZSpacing::xxl);

    for (const RowSpec& spec : rows()) {
        auto* row = new LanguageRow(spec.locale, QString::fromLatin1(spec.flag));
        row->setObjectName(
            QStringLiteral("languageRow_%1").arg(QString::fromLatin1(appLocaleLanguageCode(spec.locale))));
        connect(row, &LanguageRow::tapped, this, [this](AppLocale locale) { _onSelectLocale(locale); });
        connect(row, &LanguageRow::hoverChanged, this, [this](AppLocale locale, bool inside) {
            // A leave clears the hover only if that row still holds it; should another row's enter
            // arrive first, its highlight survives.
            if (inside)
                _hoveredLocale = locale;
            else if (_hoveredLocale == locale)
                _hoveredLocale.reset();
            rebuild();
        });
        m_rows.append(row);
        layout->addWidget(row);
        layout->addSpacing(ZSpacing::m);
    }
    layout->addSpacing(20);

    m_continue = new ButtonPrimary(QString(), [this] { _onContinue(); });
    m_continue->setObjectName(QStringLiteral("continueButton"));
    layout->addWidget(m_continue);

    auto* frame = new ZLoginTemplate(column, false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    rebuild();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { rebuild(); });
}

// Looked up at each call, so without a store of its own the page needs one in the container only
// when Continue is pressed.
KeyValueStore& LanguageSelectionScreen::store() const
{
    return m_store ? *m_store : m_container.find<KeyValueStore>();
}

void LanguageSelectionScreen::rebuild()
{
    const Translations& tree = LocaleSettings::instance().currentTranslations();
    m_title->setText(tree.languageSelection().title());
    m_subtitle->setText(tree.languageSelection().subtitle());
    m_continue->setText(tree.languageSelection().continueButton());
    for (LanguageRow* row : m_rows) {
        row->setName(_getLanguageName(row->locale(), tree));
        row->setLook(row->locale() == _selectedLocale, _hoveredLocale == row->locale());
    }
}

// The rebuild() here moves the tick without relying on the locale signal; names and titles follow
// when localeChanged calls it again.
void LanguageSelectionScreen::_onSelectLocale(AppLocale locale)
{
    _selectedLocale = locale;
    rebuild();
    // A preview for the whole application; nothing is stored yet.
    LocaleSettings::instance().setLocale(locale);
}

void LanguageSelectionScreen::_onContinue()
{
    LocaleSettings::instance().setLocale(_selectedLocale);
    KeyValueStore& kv = store();
    LocaleSettings::storeLocale(kv, _selectedLocale);
    LocaleSettings::markLanguageSelected(kv);
    // The same key that ends the introduction. All writes come before the navigation, so the
    // choice is kept even when there is no navigator.
    kv.write(QStringLiteral("IS_FIRST_TIME"), false);
    if (Navigator* navigator = Navigator::current())
        navigator->offAllNamed(ZRoutes::login);
}

} // namespace zarvi
