/*
 * Wraps one of two Qt editors in a painted rounded field: a QLineEdit when at most one line is
 * allowed, otherwise a QPlainTextEdit. The constructor makes this choice once, and editor() hides
 * it from most other code. Edits pass from the editor through the length limit to the callback and
 * the signal, then, in the plain editor, to layoutChildren(), which may grow the field. An event
 * filter on the editor handles select-all and keeps a focus count shared by all fields, so each
 * field must give back its share before it goes.
 */
#include "common/widgets/z_text_app_field.h"

#include "common/styles/z_text_input_style.h"
#include "common/widgets/z_paint.h"
#include "common/widgets/z_svg_icon.h"
#include "utils/theme/z_layout_metrics.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <cmath>

namespace zarvi {

namespace {
constexpr qreal kRadius = ZLayoutMetrics::controlRadius;
constexpr int kPrefixBefore = 16;
constexpr int kPrefixAfter = 6;
constexpr int kMultiLinePadding = 12;

// One count for all fields, built on first use, so it does not depend on the start-up order of
// other statics.
Observable<int>& counter()
{
    static Observable<int> count(0);
    return count;
}

// Control or Meta counts, but adding Shift or Alt makes it a different shortcut.
bool isSelectAll(const QKeyEvent* key)
{
    return key->key() == Qt::Key_A && (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) &&
           !(key->modifiers() & (Qt::AltModifier | Qt::ShiftModifier));
}

void styleEditor(QWidget* editor, const ZTextStyle& style, const QColor& hint)
{
    editor->setFont(style.font());
    QPalette pal = editor->palette();
    // Each group is set because Qt picks colours by the widget's state. The clear backgrounds let
    // the rounded fill from paintEvent() show through.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, Qt::transparent);
        pal.setColor(group, QPalette::Window, Qt::transparent);
        pal.setColor(group, QPalette::Text, style.color);
        pal.setColor(group, QPalette::PlaceholderText, hint);
    }
    editor->setPalette(pal);
}
} // namespace

int ZTextAppField::focusedCount()
{
    return counter().value();
}

const Observable<int>& ZTextAppField::focusedCountValue()
{
    return counter();
}

ZTextAppField::ZTextAppField(Options options, QWidget* parent) : QWidget(parent), m_options(std::move(options))
{
    m_style = m_options.textStyle.value_or(zText().bodyMedium.withColor(zPalette().textMuted));
    const QColor hint = zPalette().textHintCool;
    // Three cases follow from maxLines: 1 or less gives a line edit, a larger number a box of
    // fixed height with a scroll bar when needed, and no value a box that grows with its text.
    const bool single = m_options.maxLines && *m_options.maxLines <= 1;
    if (single) {
        m_line = new QLineEdit(this);
        m_line->setFrame(false);
        m_line->setTextMargins(0, 0, 0, 0);
        m_line->setPlaceholderText(m_options.hint);
        if (m_options.maxLength)
            m_line->setMaxLength(qMax(0, *m_options.maxLength));
        styleEditor(m_line, m_style, hint);
        connect(m_line, &QLineEdit::textChanged, this, [this](const QString& t) {
            if (m_onChanged)
                m_onChanged(t);
            emit textChanged(t);
        });
    } else {
        m_plain = new QPlainTextEdit(this);
        m_plain->setFrameShape(QFrame::NoFrame);
        m_plain->setPlaceholderText(m_options.hint);
        // Drops Qt's own inner margin, so contentPadding() alone decides where the text starts.
        m_plain->document()->setDocumentMargin(0);
        m_plain->setTabChangesFocus(true);
        m_plain->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_plain->setVerticalScrollBarPolicy(m_options.maxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        styleEditor(m_plain, m_style, hint);
        styleEditor(m_plain->viewport(), m_style, hint);
        connect(m_plain, &QPlainTextEdit::textChanged, this, [this] {
            // The setPlainText() below fires this signal again. Ignoring that inner call lets
            // listeners hear of the edit once, with the trimmed text.
            if (m_trimming)
                return;
            QString t = m_plain->toPlainText();
            if (m_options.maxLength && t.size() > *m_options.maxLength) {
                // Input stops at the limit: keep the text as it was before this edit.
                m_trimming = true;
                QTextCursor c = m_plain->textCursor();
                const int pos = c.position();
                const int excess = int(t.size()) - *m_options.maxLength;
                // The excess is cut just before the cursor, where typed or pasted text ends. With
                // a limit of 10, pasting 3 characters at position 3 of a full text puts the cursor
                // at 6; characters 3 to 5 go and the cursor returns to 3.
                t.remove(qMax(0, pos - excess), excess);
                m_plain->setPlainText(t);
                c = m_plain->textCursor();
                c.setPosition(qBound(0, pos - excess, int(t.size())));
                m_plain->setTextCursor(c);
                m_trimming = false;
            }
            if (m_onChanged)
                m_onChanged(t);
            emit textChanged(t);
            if (!m_options.maxLines)
                updateGeometry();
            layoutChildren();
        });
    }
    editor()->installEventFilter(this);
    // Focus given to the field lands on the editor, which is why the filter watches the editor's
    // focus events.
    setFocusProxy(editor());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(wantedHeight());
}

ZTextAppField::~ZTextAppField()
{
    // The editor is destroyed later, with QWidget's children, so its last events must no longer
    // reach this filter.
    if (QWidget* e = editor())
        e->removeEventFilter(this);
    // Going away while focused gives the focus back to the count.
    if (m_holdsFocus)
        onFocus(false);
}

QWidget* ZTextAppField::editor() const
{
    // The constructor creates exactly one of the two, so a null m_line means m_plain is set.
    return m_line ? static_cast<QWidget*>(m_line) : static_cast<QWidget*>(m_plain);
}

QString ZTextAppField::text() const
{
    return m_line ? m_line->text() : m_plain->toPlainText();
}

void ZTextAppField::setText(const QString& text)
{
    if (m_line)
        m_line->setText(text);
    else
        m_plain->setPlainText(text);
}

QString ZTextAppField::selectedText() const
{
    // From the plain editor, line breaks in a selection come as U+2029, not as line feeds.
    return m_line ? m_line->selectedText() : m_plain->textCursor().selectedText();
}

void ZTextAppField::setOnChanged(std::function<void(const QString&)> action)
{
    m_onChanged = std::move(action);
}

void ZTextAppField::setSuffix(QWidget* suffix)
{
    // The old suffix is deleted, so the current one must not be passed in again.
    if (m_suffix)
        m_suffix->deleteLater();
    m_suffix = suffix;
    if (suffix) {
        suffix->setParent(this);
        // Changing the parent hides a widget, so it has to be shown again.
        suffix->show();
    }
    layoutChildren();
}

QMargins ZTextAppField::contentPadding() const
{
    // The caller's padding wins, then the even padding of a limited multi-line box, then the
    // theme's.
    if (m_options.contentPadding)
        return *m_options.contentPadding;
    if (m_options.maxLines && *m_options.maxLines > 1)
        return QMargins(kMultiLinePadding, kMultiLinePadding, kMultiLinePadding, kMultiLinePadding);
    return ZAppTheme::current().input.contentPadding;
}

qreal ZTextAppField::lineHeight() const
{
    return QFontMetricsF(m_style.font()).lineSpacing();
}

int ZTextAppField::wantedHeight() const
{
    const QMargins pad = contentPadding();
    // Three lines of 20 with 12 padding above and below give 60 + 24 + 2 = 86.
    if (m_options.maxLines && *m_options.maxLines > 1)
        return int(std::ceil(*m_options.maxLines * lineHeight())) + pad.top() + pad.bottom() + 2;
    if (m_plain) {
        // No limit: one line's height, growing with the text.
        const int lines = qMax(1, int(std::lround(m_plain->document()->size().height())));
        // QPlainTextEdit's document measures its height in lines, not pixels, so the line count is
        // multiplied by the line height here.
        const int textHeight = int(std::ceil(lines * lineHeight()));
        return qMax(kSingleLineHeight,
                    textHeight + pad.top() + pad.bottom() + int(kSingleLineHeight - lineHeight()) / 2);
    }
    return kSingleLineHeight;
}

QSize ZTextAppField::sizeHint() const
{
    return {240, wantedHeight()};
}

QSize ZTextAppField::minimumSizeHint() const
{
    return {80, wantedHeight()};
}

void ZTextAppField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void ZTextAppField::layoutChildren()
{
    // Wrapping depends on the width, so the height is checked at each layout. Setting it causes a
    // resize that leads back here; the comparison then finds equal heights and ends the loop.
    if (!m_options.maxLines && m_plain) {
        const int h = wantedHeight();
        if (h != height())
            setFixedHeight(h);
    }
    const QMargins pad = contentPadding();
    int left = pad.left();
    // A prefix picture replaces the left padding rather than adding to it.
    if (!m_options.prefixPicture.isEmpty())
        left = kPrefixBefore + kPrefixSize + kPrefixAfter;
    int right = width() - pad.right();
    if (m_suffix) {
        const QSize s = m_suffix->sizeHint();
        // The suffix sits 8 from the right edge and the text ends 8 before it: in a 300 wide field
        // a 24 wide suffix starts at 268 and the text stops at 260.
        m_suffix->setGeometry(width() - 8 - s.width(), (height() - s.height()) / 2, s.width(), s.height());
        right = m_suffix->x() - 8;
    }
    // A field too narrow for its prefix and suffix gives the editor no width rather than a
    // negative one.
    const int w = qMax(0, right - left);
    const bool topAligned = m_options.maxLines && *m_options.maxLines > 1;
    if (topAligned) {
        // A limited multi-line editor fills the padded area and scrolls inside it.
        editor()->setGeometry(left, pad.top(), w, qMax(0, height() - pad.top() - pad.bottom()));
        return;
    }
    const qreal line = lineHeight() + 4;
    if (m_line) {
        const qreal top = ZTextInputStyle::alignedTop(pad.top(), height() - pad.top() - pad.bottom(), line);
        m_line->setGeometry(left, int(std::lround(top)), w, int(std::ceil(line)));
        return;
    }
    // Unlimited lines: the first line sits where a one-line field puts its text.
    const qreal top =
        ZTextInputStyle::alignedTop(pad.top(), kSingleLineHeight - pad.top() - pad.bottom(), lineHeight());
    m_plain->setGeometry(left, int(std::lround(top)), w, qMax(0, height() - int(std::lround(top)) - 4));
}

void ZTextAppField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF r = rect();
    zpaint::roundedRect(p, r, kRadius, m_options.fillColor.value_or(ZAppTheme::current().input.fill));
    zpaint::roundedBorder(p, r, kRadius, zPalette().borderDark, 1);
    if (!m_options.prefixPicture.isEmpty()) {
        // The picture is centred on the first line in a limited box and on one-line height in a
        // growing one, so it stays put as text is added. A one-line field uses its own centre.
        const qreal cy = (m_options.maxLines && *m_options.maxLines > 1)
                             ? contentPadding().top() + lineHeight() / 2.0
                             : (m_plain ? kSingleLineHeight / 2.0 : r.center().y());
        ZSvgIcon::paint(p, m_options.prefixPicture,
                        QRectF(kPrefixBefore, cy - kPrefixSize / 2.0, kPrefixSize, kPrefixSize));
    }
}

void ZTextAppField::onFocus(bool in)
{
    // Repeated notices are dropped, so a field adds at most one to the shared count and takes back
    // only what it added.
    if (in == m_holdsFocus)
        return;
    m_holdsFocus = in;
    Observable<int>& count = counter();
    count.set(in ? count.value() + 1 : qMax(0, count.value() - 1));
}

void ZTextAppField::selectAll()
{
    if (m_line) {
        m_line->selectAll();
        return;
    }
    // textCursor() returns a copy, so the selection takes effect only when it is set back.
    QTextCursor c = m_plain->textCursor();
    c.movePosition(QTextCursor::Start);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    m_plain->setTextCursor(c);
}

bool ZTextAppField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != editor())
        return QWidget::eventFilter(watched, event);
    // Focus events are only noted and still go on to the editor, which needs them for its own
    // cursor.
    switch (event->type()) {
    case QEvent::FocusIn:
        onFocus(true);
        break;
    case QEvent::FocusOut:
        onFocus(false);
        break;
    case QEvent::ShortcutOverride:
        // Claim select-all so that the screen's own shortcut does not see it.
        if (isSelectAll(static_cast<QKeyEvent*>(event))) {
            // An accepted override makes Qt deliver the keys as an ordinary KeyPress, which the
            // next case handles.
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
        if (isSelectAll(static_cast<QKeyEvent*>(event))) {
            selectAll();
            // Returning true keeps the editor from handling the same key again.
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zarvi
