/*
 * Supplies the building blocks the account pages share. Typed text is mirrored between a field and
 * an observable holder, and the holder writes back only when the two differ, which ends the loop.
 * The input filters are plain functions from the text before and after an edit to the text that is
 * kept. Page frames come from a builder that runs again on a language change, so lasting state has
 * to sit in observables outside the widgets. Helpers that read the route under construction give a
 * result only during a page build, while the navigating ones do nothing without a navigator.
 */
#include "features/account/verification/account_page_parts.h"

#include "common/widgets/app_version_widget.h"
#include "common/widgets/layout/z_site_template.h"
#include "common/widgets/z_accessible.h"
#include "common/widgets/z_featured_icon.h"
#include "common/widgets/z_glass2_container.h"
#include "common/widgets/z_login_template.h"
#include "common/widgets/z_svg_icon.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "features/services/connectivity/network_manager.h"
#include "localization/locale_settings.h"
#include "utils/formatters/text_input_formatters.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarvi {

namespace account_ui {

QLabel* label(const QString& text, const ZTextStyle& style, Qt::Alignment alignment)
{
    auto* l = new QLabel(text);
    l->setFont(style.font());
    QPalette pal = l->palette();
    // A style without a valid colour falls back to the palette's primary text colour.
    pal.setColor(QPalette::WindowText, style.color.isValid() ? style.color : zPalette().textPrimary);
    l->setPalette(pal);
    l->setWordWrap(true);
    l->setAlignment(alignment);
    // Without this QLabel guesses the format, and a text holding tags would be rendered as markup
    // instead of shown as typed.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel* inlineLabel(const QString& text, const ZTextStyle& style)
{
    QLabel* l = label(text, style);
    l->setWordWrap(false);
    // A fixed horizontal policy keeps the label at the width of its text, so a link placed after
    // it in a row stays next to it.
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return l;
}

void bindText(QLineEdit* edit, TextHolder& holder)
{
    // The field's text now, not the signal's: an input filter may already
    // have replaced what the signal carries.
    QObject::connect(edit, &QLineEdit::textChanged, &holder, [&holder, edit] { holder.set(edit->text()); });
    // Typing sets the holder, which calls back here with the text already equal. Skipping
    // setText() then matters: it would move the cursor to the end and drop the undo history on
    // each key.
    bindObservable(holder, edit, [edit, &holder] {
        if (edit->text() != holder.value())
            edit->setText(holder.value());
    });
}

void bindText(ZTextFormField* field, TextHolder& holder)
{
    QObject::connect(field, &ZTextFormField::textChanged, &holder, [&holder, field] { holder.set(field->text()); });
    // The same guard as for the plain line edit: an edit that came from this field must not be
    // written back into it.
    bindObservable(holder, field, [field, &holder] {
        if (field->text() != holder.value())
            field->setText(holder.value());
    });
}

// Strips what is neither a letter nor a blank first and measures afterwards, so "An3 B" becomes
// "An B" and removed characters don't count towards the limit. An edit that ends too long is
// refused whole: pasting 10 letters after 60 gives 70, and the field returns to its 60. Only when
// the earlier text was itself over 64 is the new text cut to 64 instead, since going back would
// keep it too long.
ZTextFormField::Formatter nameFormatter()
{
    return [](const QString& before, const QString& after) {
        static const QRegularExpression other(QStringLiteral("[^\\p{L} ]"));
        QString kept = after;
        kept.remove(other);
        // A 65th character is refused: the edit does not happen.
        if (kept.size() > 64)
            return before.size() <= 64 ? before : kept.left(64);
        return kept;
    };
}

// Keeps the order of what remains: "+84 (90) 12a" becomes "+84(90)12". Digits of other scripts are
// dropped, as the comparison is with ASCII 0 to 9, and neither length nor the place of "+" is
// checked.
ZTextFormField::Formatter phoneFormatter()
{
    return [](const QString&, const QString& after) {
        QString kept;
        for (QChar c : after)
            if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-') ||
                c == QLatin1Char('(') || c == QLatin1Char(')'))
                kept += c;
        return kept;
    };
}

ZTextFormField::Formatter accentFormatter()
{
    return [](const QString&, const QString& after) { return RemoveVietnameseAccentFormatter::removeAccents(after); };
}

ZTextFormField::Formatter lowerCaseFormatter()
{
    // QString::toLower() doesn't depend on the system locale, so the same input gives the same
    // text on every machine.
    return [](const QString&, const QString& after) { return after.toLower(); };
}

// Blanks are removed anywhere, not just at the ends, and isSpace() also covers tabs, line breaks
// and no-break spaces: a pasted " a b" becomes "ab".
ZTextFormField::Formatter noWhitespaceFormatter()
{
    return [](const QString&, const QString& after) {
        QString kept;
        for (QChar c : after)
            if (!c.isSpace())
                kept += c;
        return kept;
    };
}

// Characters outside the range are dropped, not converted: "pé1" becomes "p1". To keep the base
// letter, an accent filter has to run before this one.
ZTextFormField::Formatter printableAsciiFormatter()
{
    return [](const QString&, const QString& after) {
        QString kept;
        for (QChar c : after)
            if (c.unicode() >= 0x21 && c.unicode() <= 0x7E)
                kept += c;
        return kept;
    };
}

// The observable is the single source of truth: a click only flips it, and the binding below then
// updates both the field and the icon. Changing it from elsewhere therefore keeps the two in step
// as well.
void addVisibilityToggle(ZTextFormField* field, Observable<bool>& hidden)
{
    auto* eye = new QToolButton;
    eye->setObjectName(QStringLiteral("visibilityToggle"));
    eye->setAutoRaise(true);
    eye->setCursor(Qt::PointingHandCursor);
    // A click must not take the keyboard focus from the password field, and the Tab key passes the
    // button by.
    eye->setFocusPolicy(Qt::NoFocus);
    eye->setIconSize(ZLayoutMetrics::iconLargeSize());
    eye->setFixedSize(32, 32);
    eye->setStyleSheet(ZStyleSheets::plainToolButton());
    QObject::connect(eye, &QToolButton::clicked, &hidden, [&hidden] { hidden.set(!hidden.value()); });
    bindAccessibleName(eye,
                       [] { return LocaleSettings::instance().currentTranslations().accessibility().showPassword(); });
    field->setSuffix(eye);
    // Bound to the field's lifetime but using the button through a plain pointer, so the button
    // must not be deleted before the field.
    bindObservable(hidden, field, [field, eye, &hidden] {
        field->setObscured(hidden.value());
        // Hidden: the open eye offers to show; shown: the struck-out eye.
        const QString icon =
            hidden.value() ? QStringLiteral(":/zarvi/icons/eye.svg") : QStringLiteral(":/zarvi/icons/eye-off.svg");
        eye->setIcon(QIcon(ZSvgIcon::pixmap(icon, ZLayoutMetrics::iconLargeSize(), zPalette().textHintCool,
                                            eye->devicePixelRatioF())));
    });
}

QWidget* headerAndCard(QWidget* card, int maxWidth, const QString& iconPath, bool logo, bool versionLine,
                       int gapBelowHeader, bool mobile)
{
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("headerAndCard"));
    column->setMaximumWidth(maxWidth);
    // Off mobile the minimum equals the maximum, which pins the column: 640 gives exactly 640. On
    // mobile the lower bound is the smaller of the two values, so the minimum can't exceed the
    // maximum.
    column->setMinimumWidth(mobile ? qMin(maxWidth, ZLayoutMetrics::authColumnMinWidth) : maxWidth);
    column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (logo) {
        auto* picture = new QLabel;
        // Rendered for the screen's pixel ratio, then shown in a label of the logical size, so the
        // logo stays sharp on high-density screens.
        picture->setPixmap(ZSvgIcon::pixmap(QStringLiteral(":/zarvi/images/logo.svg"), ZLayoutMetrics::logoSize(), {},
                                            column->devicePixelRatioF()));
        picture->setFixedSize(ZLayoutMetrics::logoSize());
        layout->addWidget(picture, 0, Qt::AlignHCenter);
    } else {
        layout->addWidget(new ZFeaturedIcon(iconPath), 0, Qt::AlignHCenter);
    }
    layout->addSpacing(gapBelowHeader);
    layout->addWidget(new ZGlass2Container(card, 32));
    if (versionLine)
        layout->addWidget(new AppVersionWidget, 0, Qt::AlignHCenter);
    return column;
}

} // namespace account_ui

// ---- FormKey

void FormKey::attach(ZTextFormField* field)
{
    // A rebuilt page attaches new fields while its old ones are destroyed; clearing dead entries
    // here keeps the list from growing with each rebuild. Duplicates aren't filtered, so a field
    // should attach once.
    m_fields.removeIf([](const QPointer<ZTextFormField>& f) { return f.isNull(); });
    m_fields.append(field);
}

bool FormKey::validate()
{
    // Starts true, so a form with no living fields counts as valid. The loop has no early exit,
    // because a field after the first failing one would otherwise not show its message.
    bool valid = true;
    for (const QPointer<ZTextFormField>& field : m_fields)
        if (field && !field->validate())
            valid = false;
    return valid;
}

int FormKey::fieldCount() const
{
    // Counts living fields instead of taking the list's size, since destroyed ones stay listed as
    // null until the next attach().
    int count = 0;
    for (const QPointer<ZTextFormField>& field : m_fields)
        if (field)
            ++count;
    return count;
}

// ---- password rules

bool PasswordRules::hasSpecialCharacter(const QString& text)
{
    static const QString special = QStringLiteral("!@#$%^&*(),.?\":{}|<>[]\\/~`_+-=");
    for (QChar c : text)
        if (special.contains(c))
            return true;
    return false;
}

// A narrower set than in hasSpecialCharacter(): "abc_1" passes there because of the underscore but
// fails here. Keep the two lists apart when changing either.
bool PasswordRules::hasResetHintSpecialCharacter(const QString& text)
{
    static const QString special = QStringLiteral("!@#$%^&*(),.?\":{}|<>");
    for (QChar c : text)
        if (special.contains(c))
            return true;
    return false;
}

// Only A to Z count: a text whose sole capital is "Đ" gives false, as does an empty one.
bool PasswordRules::hasUppercase(const QString& text)
{
    for (QChar c : text)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            return true;
    return false;
}

bool PasswordRules::hasNumber(const QString& text)
{
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
    return false;
}

// ---- RegisterLabelValidate

RegisterLabelValidate::RegisterLabelValidate(const QString& text, const Observable<bool>& flag, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    // Leaves 16 for the circle and 8 of gap. The circle is painted, not a child widget, so nothing
    // else reserves its place.
    row->setContentsMargins(16 + 8, 0, 0, 0);
    row->setSpacing(0);
    m_text = account_ui::label(text, zText().bodySmall.withColor(zPalette().white));
    row->addWidget(m_text, 1);
    setMinimumHeight(20);
    // The value is copied into m_checked, so painting and isChecked() don't read the flag itself.
    bindObservable(flag, this, [this, &flag] {
        m_checked = flag.value();
        update();
    });
}

QString RegisterLabelValidate::text() const
{
    return m_text->text();
}

void RegisterLabelValidate::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centres the circle on the text: a label 20 high at y 0 gives (20 - 16) / 2 = 2, one of 40
    // gives 12. A label lower than 16 could give a negative result, which the next line lifts to
    // 0.
    const qreal top = (qMin(height(), m_text->height()) - 16) / 2.0 + m_text->y();
    ZSvgIcon::paint(p, QString::fromLatin1(m_checked ? kChecked : kUnchecked), QRectF(0, qMax<qreal>(0, top), 16, 16));
}

// ---- ZTextLink

ZTextLink::ZTextLink(const QString& text, Action action, const ZTextStyle& style, QWidget* parent)
    : ZButtonBase(parent), m_style(style)
{
    setText(text);
    setFont(style.font());
    setCursor(Qt::PointingHandCursor);
    setAction(std::move(action));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ZTextLink::setIcon(const QString& path, int size)
{
    m_icon = path;
    m_iconSize = size;
    // The icon widens sizeHint(), and with a fixed size policy the layout has to ask again or the
    // text would be cut off.
    updateGeometry();
    update();
}

// Must match the offsets in paintEvent(). A text 100 wide with an icon of 20 gives 100 + 4 + 28 =
// 132; painting starts the text at 2 + 28 = 30 and so has 102 left for it.
QSize ZTextLink::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text()) + 4;
    if (!m_icon.isEmpty())
        width += m_iconSize + 8;
    return {width, qMax(metrics.height(), m_icon.isEmpty() ? 0 : m_iconSize) + 8};
}

void ZTextLink::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor colour = m_style.color.isValid() ? m_style.color : zPalette().textPrimary;
    // Inactive is tested first, so a faded link doesn't brighten under the pointer. The icon is
    // painted in the same colour and follows both states.
    if (!isActive())
        colour.setAlphaF(0.5);
    else if (isHovered())
        colour = colour.lighter(125);
    qreal x = 2;
    if (!m_icon.isEmpty()) {
        ZSvgIcon::paint(p, m_icon, QRectF(x, (height() - m_iconSize) / 2.0, m_iconSize, m_iconSize), colour);
        x += m_iconSize + 8;
    }
    p.setFont(font());
    p.setPen(colour);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- AuthPageTemplate

namespace {

QWidget* desktopFrame(QWidget* content)
{
    return new ZLoginTemplate(content, true);
}

} // namespace

AuthMobileBackground::AuthMobileBackground(QWidget* content, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The page is stretched to the viewport when it is shorter, which lets the stretches above and
    // below centre the content; when taller, it scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(ZLayoutMetrics::pageMargins());
    column->addStretch(1);
    // As wide as the content allows, centred.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // The weight of 100 against 1 and 1 gives the content nearly the whole row until its maximum
    // width. In a row 1020 wide it would get 1000; capped at 640, the 380 left over go to the
    // sides, 190 each.
    row->addWidget(content, 100);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    // QScrollArea::setWidget() switches the page's background filling on, so turning it off has to
    // come after this call.
    scroll->setWidget(page);
    // The scroll area fills its content's background; here the page's own shows.
    page->setAutoFillBackground(false);
    layout->addWidget(scroll);
}

void AuthMobileBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const ZPalette& pal = zPalette();
    p.fillRect(rect(), pal.black);
    // The dark red gradient over the full width, then the pattern on top.
    QRadialGradient glow(QPointF(width() / 2.0, height() * 1.1), qMax(width(), height()) * 0.9);
    // The centre lies below the lower edge: at 400 x 800 it is (200, 880) with radius 720. On the
    // middle line the outer glow colour is reached at y 448 and black at y 160, and everything
    // above stays black.
    glow.setColorAt(0.0, pal.loginGlowInner);
    glow.setColorAt(0.6, pal.loginGlowOuter);
    glow.setColorAt(1.0, pal.black);
    p.fillRect(rect(), glow);
    // Static, so the picture is parsed once, at the first paint, and shared by later pages.
    static QSvgRenderer pattern{QString::fromLatin1(ZLoginTemplate::kPatternPicture)};
    if (pattern.isValid()) {
        const QSizeF size = pattern.defaultSize();
        // Drawn unscaled from the top edge: a pattern 1000 wide on a page of 400 starts at x -300
        // and is clipped evenly on both sides.
        pattern.render(&p, QRectF((width() - size.width()) / 2.0, 0, size.width(), size.height()));
    }
}

AuthPageTemplate::AuthPageTemplate(Builder build, QWidget* parent) : QWidget(parent), m_build(std::move(build))
{
    // The layout has to exist before rebuild(), which places the frame in it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { rebuild(); });
}

void AuthPageTemplate::rebuild()
{
    if (m_responsiveWidget) {
        layout()->removeWidget(m_responsiveWidget);
        // Deletion waits for the event loop; hiding keeps the old frame from showing beside the
        // new one until then.
        m_responsiveWidget->hide();
        // The language menu that asked for the change may still be running.
        m_responsiveWidget->deleteLater();
    }
    // The lambdas capture a copy of the builder, not this object, so they stay usable on their
    // own.
    const Builder build = m_build;
    m_responsive = new ZResponsiveWidget([build] { return desktopFrame(build(false)); },
                                         [build] { return desktopFrame(build(false)); },
                                         [build] { return new AuthMobileBackground(build(true)); }, this);
    m_responsiveWidget = m_responsive;
    layout()->addWidget(m_responsive);
}

// Gets the presses no child has accepted, so a tap on an empty area ends text entry. Accepting the
// event stops it from travelling on to the parent.
void AuthPageTemplate::mousePressEvent(QMouseEvent* event)
{
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    event->accept();
}

// ---- account_flow

namespace account_flow {

bool isSuccess(const QJsonObject& body)
{
    // Strict on purpose of type: 1, "true" and a missing key all give false.
    const QJsonValue value = body.value(QStringLiteral("success"));
    return value.isBool() && value.toBool();
}

QCoro::Task<bool> isConnected(ServiceContainer& container)
{
    NetworkManager* manager = container.findOrNull<NetworkManager>();
    if (!manager)
        co_return true;
    QPointer<NetworkManager> guard(manager);
    const bool connected = co_await manager->isConnected();
    co_return connected;
}

QVariantMap buildingArguments()
{
    Navigator* navigator = Navigator::current();
    if (!navigator)
        return {};
    const std::optional<RouteInfo> building = navigator->routeBeingBuilt();
    return building ? building->arguments.toMap() : QVariantMap();
}

QString buildingFromRoute()
{
    // Outside a page build the top route would be the current page itself, not the one it was
    // opened from, hence the second check. The result relies on the new route not yet being on top
    // while it is built.
    Navigator* navigator = Navigator::current();
    if (!navigator || !navigator->routeBeingBuilt())
        return {};
    const std::optional<RouteInfo> top = navigator->top();
    return top ? top->name : QString();
}

QString argumentText(const QVariantMap& arguments, const QString& name)
{
    // No conversion takes place: a number 5 under this name gives "", not "5".
    const QVariant value = arguments.value(name);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void replacePage(const QString& route, const QVariant& arguments)
{
    if (Navigator* navigator = Navigator::current())
        navigator->offNamed(route, arguments);
}

void replaceAll(const QString& route, const QVariant& arguments)
{
    if (Navigator* navigator = Navigator::current())
        navigator->offAllNamed(route, arguments);
}

} // namespace account_flow

} // namespace zarvi
