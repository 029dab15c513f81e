/*
 * Draws and runs a one-line form input: the box, border and label are painted by hand, while a
 * frameless QLineEdit child holds the text, cursor and focus. Typed text passes through onEdited,
 * where formatters may rewrite it before validation; text set by code skips that step. Both paths,
 * and focus changes, lead to syncAnimation, which compares the active state with the last one and
 * turns the label animation forwards or backwards. paintEvent then reads the animation's current
 * value through the label getters. A changed error text lays the children out again, and
 * layoutChildren fixes the widget's height.
 */
#include "common/widgets/z_text_form_field.h"

#include "common/styles/z_text_input_style.h"
#include "common/widgets/z_paint.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace zarvi {

namespace {
constexpr qreal kChipRadius = 6;
constexpr qreal kChipVertical = 2;
constexpr qreal kChipSpace = 8;
constexpr qreal kFloatingScale = 0.75;

// Blends each channel linearly, alpha included, and rounds to the nearest integer: 100 to 200 at t
// 0.25 gives 125.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    const auto ch = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()), ch(a.alpha(), b.alpha()));
}

ZTextStyle errorStyle()
{
    ZTextStyle s = ZAppTheme::current().input.error;
    s.pixelSize = 14;
    return s;
}
} // namespace

ZTextFormField::ZTextFormField(QWidget* parent) : QWidget(parent)
{
    const ZInputDecoration& deco = ZAppTheme::current().input;
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setTextMargins(0, 0, 0, 0);
    m_edit->setFont(zText().bodyMedium.font());
    // Base is transparent in all three groups because the line edit lies above what paintEvent
    // draws; an opaque base would cover the box fill and the idle label.
    QPalette pal = m_edit->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, Qt::transparent);
        pal.setColor(group, QPalette::Text, zPalette().textDark);
        pal.setColor(group, QPalette::PlaceholderText, deco.hint.color);
    }
    m_edit->setPalette(pal);
    m_edit->installEventFilter(this);
    setFocusProxy(m_edit);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setFont(errorStyle().font());
    QPalette epal = m_errorLabel->palette();
    epal.setColor(QPalette::WindowText, errorStyle().color);
    m_errorLabel->setPalette(epal);
    // The cap is errorMaxLines lines plus 2 pixels: two lines of 20 pixels would give 42.
    m_errorLabel->setMaximumHeight(int(errorStyle().lineHeightPx() * deco.errorMaxLines) + 2);
    m_errorLabel->hide();

    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(kAnimationMs);
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    m_animation.setEasingCurve(easeInOut);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));

    connect(m_edit, &QLineEdit::textEdited, this, &ZTextFormField::onEdited);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& t) {
        // onEdited hands m_previousText to the formatters as the text before the edit, so it
        // relies on QLineEdit emitting textEdited ahead of this signal.
        m_previousText = t;
        syncAnimation();
        update();
        emit textChanged(t);
    });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        // Only next moves the focus; the submit action, if set, runs for every input action and
        // after that move.
        if (m_inputAction == InputAction::next)
            focusNextChild();
        if (m_onSubmitted)
            m_onSubmitted(m_edit->text());
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(kLabelRoom + kBoxHeight);
}

QString ZTextFormField::text() const
{
    return m_edit->text();
}

void ZTextFormField::setText(const QString& text)
{
    m_edit->setText(text);
}

void ZTextFormField::setHint(const QString& hint)
{
    m_hint = hint;
    // Needed even before the first show: syncAnimation sets the placeholder ahead of its early
    // return.
    syncAnimation();
}

void ZTextFormField::setLabel(const QString& label)
{
    m_label = label;
    m_edit->setAccessibleName(label);
    update();
}

void ZTextFormField::setValidator(Validator validator)
{
    m_validator = std::move(validator);
    if (m_autoValidate == AutoValidateMode::always)
        validate();
}

void ZTextFormField::setObscured(bool obscured)
{
    m_edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
}

bool ZTextFormField::isObscured() const
{
    return m_edit->echoMode() == QLineEdit::Password;
}

void ZTextFormField::setSuffix(QWidget* suffix)
{
    // Deferred deletion lets a suffix be replaced from within its own signal handler.
    if (m_suffix)
        m_suffix->deleteLater();
    m_suffix = suffix;
    if (suffix) {
        suffix->setParent(this);
        suffix->show();
    }
    layoutChildren();
}

void ZTextFormField::setRequiredMark(bool shown)
{
    m_requiredMark = shown;
    update();
}

void ZTextFormField::setFormatters(QList<Formatter> formatters)
{
    m_formatters = std::move(formatters);
}

void ZTextFormField::setKeyboardType(Qt::InputMethodHints hints)
{
    m_edit->setInputMethodHints(hints);
}

void ZTextFormField::setAutoValidateMode(AutoValidateMode mode)
{
    m_autoValidate = mode;
    if (mode == AutoValidateMode::always)
        validate();
}

void ZTextFormField::setOnSubmitted(std::function<void(const QString&)> action)
{
    m_onSubmitted = std::move(action);
}

void ZTextFormField::setInputAction(InputAction action)
{
    m_inputAction = action;
}

// Runs the formatters in list order: each gets the result of the one before it, but the same text
// from before the edit.
void ZTextFormField::onEdited(const QString& edited)
{
    QString result = edited;
    const QString before = m_previousText;
    for (const Formatter& f : m_formatters)
        result = f(before, result);
    if (result != edited) {
        // The cursor keeps its distance from the end, so characters inserted before it push it
        // along: "1234" with the cursor at 2 becomes "12 34" with the cursor at 3. The bound
        // covers a result shorter than that distance.
        const int fromEnd = edited.size() - m_edit->cursorPosition();
        // With signals blocked, setText does not run the textChanged handler, so its steps are
        // repeated by hand below.
        QSignalBlocker block(m_edit);
        m_edit->setText(result);
        m_edit->setCursorPosition(qBound(0, int(result.size()) - fromEnd, int(result.size())));
        m_previousText = result;
        syncAnimation();
        update();
        emit textChanged(result);
    }
    m_interacted = true;
    if (m_autoValidate == AutoValidateMode::always || m_autoValidate == AutoValidateMode::onUserInteraction)
        validate();
}

// Judges the text now in the line edit, so after onEdited it sees the formatted text. A missing
// message clears the error shown before. A message that is present but empty still returns false,
// though no error label appears.
bool ZTextFormField::validate()
{
    const std::optional<QString> message = m_validator ? m_validator(m_edit->text()) : std::nullopt;
    setError(message.value_or(QString()));
    return !message.has_value();
}

void ZTextFormField::setError(const QString& error)
{
    // Revalidating on each keystroke often yields the same message; returning here spares a new
    // layout each time.
    if (error == m_error)
        return;
    m_error = error;
    m_errorLabel->setText(error);
    m_errorLabel->setVisible(!error.isEmpty());
    layoutChildren();
    updateGeometry();
    update();
}

bool ZTextFormField::isFieldActive() const
{
    return m_edit->hasFocus() || !m_edit->text().isEmpty();
}

qreal ZTextFormField::labelProgress() const
{
    return m_animation.currentValue().isValid() ? m_animation.currentValue().toReal() : 0.0;
}

qreal ZTextFormField::labelSpace() const
{
    return kChipSpace * labelProgress();
}

QColor ZTextFormField::labelBackground() const
{
    // Starting from primary with alpha 0, rather than from another colour, makes the chip fade in
    // without changing hue: an opaque primary has alpha 128 at progress 0.5.
    QColor clear = zPalette().primary;
    clear.setAlpha(0);
    return mix(clear, zPalette().primary, labelProgress());
}

QColor ZTextFormField::labelTextColor() const
{
    return mix(zPalette().textDark, zPalette().white, labelProgress());
}

// Call this after anything that may change isFieldActive. It starts or turns the animation only
// when the state differs from m_wasActive, so typing more characters into an active field does not
// restart it.
void ZTextFormField::syncAnimation()
{
    const bool active = isFieldActive();
    // An idle field with a label shows that label inside the box, so the hint is held back until
    // the label moves out of its way.
    m_edit->setPlaceholderText(active || m_label.isEmpty() ? m_hint : QString());
    if (!m_shownOnce || active == m_wasActive)
        return;
    m_wasActive = active;
    const auto direction = active ? QAbstractAnimation::Forward : QAbstractAnimation::Backward;
    // A running animation turns round where it is; a stopped one starts from its end.
    m_animation.setDirection(direction);
    if (m_animation.state() != QAbstractAnimation::Running)
        m_animation.start();
}

bool ZTextFormField::eventFilter(QObject* watched, QEvent* event)
{
    // Qt has already changed the focus widget when it sends these events, so hasFocus gives the
    // new state here. The event goes on to the base class so that the line edit still handles it.
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        syncAnimation();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void ZTextFormField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // m_wasActive is still false here, so a field filled before its first show plays the label
    // animation once as it appears; an empty, unfocused one stays at rest.
    if (!m_shownOnce) {
        m_shownOnce = true;
        syncAnimation();
    }
}

QRectF ZTextFormField::boxRect() const
{
    return QRectF(0, kLabelRoom, width(), kBoxHeight);
}

QSize ZTextFormField::sizeHint() const
{
    int h = kLabelRoom + kBoxHeight;
    if (!m_error.isEmpty())
        h += 4 + m_errorLabel->sizeHint().height();
    return {280, h};
}

void ZTextFormField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

// Places the suffix, the editor and the error label from the current width, then sets the height.
// The box does not depend on the widget's height, so the resize caused by setFixedHeight leads to
// the same result and settles.
void ZTextFormField::layoutChildren()
{
    const ZInputDecoration& deco = ZAppTheme::current().input;
    const QRectF box = boxRect();
    const QMargins pad = deco.contentPadding;
    // The right limit of the text, moved left by a suffix: in a field 300 wide, a suffix 24 wide
    // sits at x 268 and the text ends at 260.
    int right = int(box.right()) - pad.right();
    if (m_suffix) {
        const QSize s = m_suffix->sizeHint();
        m_suffix->setGeometry(int(box.right()) - 8 - s.width(), int(box.center().y() - s.height() / 2.0), s.width(),
                              s.height());
        right = m_suffix->x() - 8;
    }
    const qreal lineH = zText().bodyMedium.lineHeightPx() + 4;
    const qreal top =
        ZTextInputStyle::alignedTop(box.top() + pad.top(), box.height() - pad.top() - pad.bottom(), lineH);
    m_edit->setGeometry(int(box.left()) + pad.left(), int(std::lround(top)), qMax(0, right - pad.left()),
                        int(std::ceil(lineH)));
    const int errTop = int(box.bottom()) + 4;
    m_errorLabel->setGeometry(pad.left(), errTop, qMax(0, width() - pad.left() - pad.right()),
                              m_errorLabel->heightForWidth(qMax(1, width() - pad.left() - pad.right())));
    // The label's height is read back after setGeometry because its maximum height may have cut
    // the value from heightForWidth. The box ends at 10 + 48 = 58, so the error starts at 62.
    setFixedHeight(!m_error.isEmpty() ? errTop + m_errorLabel->height() : int(box.bottom()));
}

void ZTextFormField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ZInputDecoration& deco = ZAppTheme::current().input;
    const QRectF box = boxRect();
    // Fill and border come before the label so that the floating chip covers the top edge it sits
    // on.
    zpaint::roundedRect(p, box, deco.radius, deco.fill);
    const bool focused = m_edit->hasFocus();
    zpaint::roundedBorder(p, box, deco.radius, deco.borderFor(isEnabled(), focused, !m_error.isEmpty()),
                          deco.borderWidth);

    if (m_label.isEmpty())
        return;
    // The label: in the box while the field is idle, on the top edge while it is in use.
    const bool floating = isFieldActive();
    const ZTextStyle style = zText().bodyMedium.withColor(labelTextColor());
    const QFont font = style.font();
    const QFontMetricsF fm(font);
    const QString mark = QStringLiteral(" *");
    QFont markFont = font;
    markFont.setWeight(QFont::Bold);
    const qreal space = labelSpace();
    const qreal textW = fm.horizontalAdvance(m_label);
    const bool marked = !floating && m_requiredMark;
    const qreal markW = marked ? QFontMetricsF(markFont).horizontalAdvance(mark) : 0;
    const qreal chipW = textW + markW + 2 * space;
    const qreal chipH = fm.height() + 2 * kChipVertical;
    const qreal scale = floating ? kFloatingScale : 1.0;
    const qreal x = box.left() + deco.contentPadding.left() - (floating ? 4 : 0);
    // Floating, the scaled chip is centred on the box's top edge: a chip 24 high shrinks to 18 and
    // starts at 10 - 9 = 1, inside the room above the box.
    const qreal y = floating ? box.top() - chipH * scale / 2.0
                             : ZTextInputStyle::alignedTop(box.top() + deco.contentPadding.top(),
                                                           box.height() - deco.contentPadding.top(), chipH);
    p.save();
    // Translating before scaling keeps x and y in widget pixels; the chip below is then drawn in
    // unscaled units from 0, 0.
    p.translate(x, y);
    p.scale(scale, scale);
    const QRectF chip(0, 0, chipW, chipH);
    zpaint::roundedRect(p, chip, kChipRadius, labelBackground());
    p.setFont(font);
    p.setPen(style.color);
    p.drawText(QRectF(space, kChipVertical, textW + 1, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
    if (marked) {
        p.setFont(markFont);
        p.setPen(zPalette().danger);
        p.drawText(QRectF(space + textW, kChipVertical, markW + 1, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   mark);
    }
    p.restore();
}

} // namespace zarvi
