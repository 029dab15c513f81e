/*
 * Draws the progress of a running add-on job as a bar or a ring, with text lines that elide or
 * count down to the estimated end. A ProcessState is reduced to plain inputs, and the progress
 * widget shows the larger of the server's fraction and a share computed from the clock. Two
 * process-wide tickers, one for progress and one for countdowns, drive all the widgets, which join
 * in their constructor and leave in their destructor; a ticker holds a timer just while it has
 * listeners. The labels keep their laid-out lines per width, so a text that changes every second
 * seldom costs the surrounding layout anything.
 */
#include "features/workspace/screen/addon_server_eta_progress.h"

#include "common/widgets/z_paint.h"
#include "core/clock.h"
#include "localization/locale_settings.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace zarvi {

namespace {

const QColor kBarColour = QColor::fromRgba(0xFF2E90FA);
const QColor kTrackColour = QColor::fromRgba(0x66FFFFFF);
const QColor kLabelColour = QColor::fromRgba(0xFFC8C8C8);
constexpr int kBarHeight = 4;
constexpr int kLabelGap = 6;
// Cap on the seconds shown: an end three hours away (10800 s) reads 9999 until less than that
// remains.
constexpr qint64 kMaxCountdownSeconds = 9999;

double clamp01(double value)
{
    // Written as a negated comparison so that NaN, which compares false with everything, ends up
    // as 0 along with the negatives.
    if (!(value > 0))
        return 0;
    return value < 1 ? value : 1;
}

QFont smallFont(const QWidget* widget, qreal points)
{
    QFont font = widget->font();
    font.setPointSizeF(points);
    return font;
}

// False while the widget lies wholly outside what its parents show, as a
// row scrolled out of its list does: an update there would paint nothing,
// and the widget is painted anew when it comes into view.
bool showsAnyPart(const QWidget* widget)
{
    QRect area = widget->rect();
    // Carries the rectangle up to the window, clipping it to each parent on the way. A row 40 high
    // at y = -50 covers -50 to -11 in its parent, so the intersection is empty and the answer is
    // false. Visibility is not looked at here; onTick checks that itself.
    for (const QWidget* w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        area = area.translated(w->pos()) & w->parentWidget()->rect();
        if (area.isEmpty())
            return false;
    }
    return true;
}

// The advance of `text` when it is one line as it stands: no space at
// either end and no character that breaks or tabs it. Nothing otherwise.
std::optional<qreal> oneLineAdvance(const QString& text, const QFont& font)
{
    // linesFor trims the lines it lays out, so a text with a space at either end would not come
    // back as it stands and has to take the full layout.
    if (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()))
        return std::nullopt;
    if (!zpaint::breaksNoLine(text))
        return std::nullopt;
    return QFontMetricsF(font).horizontalAdvance(text);
}

// True when `text` is one line that fits `width` with a pixel to spare:
// laid out and elided it would be itself. The countdowns of a list change
// their text every second, and this spares them the layout.
bool fitsOnOneLine(const QString& text, const QFont& font, int width)
{
    const std::optional<qreal> advance = oneLineAdvance(text, font);
    return advance && *advance + 1 < width;
}

// The spinner's angle, from the monotonic clock (one turn a second).
int spinnerAngle16()
{
    // QPainter counts angles in sixteenths of a degree: 250 ms into the second gives 250 * 360 *
    // 16 / 1000 = 1440, a quarter turn. Because the angle comes from the clock, all spinners turn
    // in step and need no state of their own.
    return int((Clock::instance().monotonicMs() % 1000) * 360 * 16 / 1000);
}

} // namespace

// ---- SharedTicker -----------------------------------------------------------

SharedTicker::SharedTicker(qint64 intervalMs, QObject* parent) : QObject(parent), m_intervalMs(intervalMs) {}

SharedTicker::~SharedTicker() = default;

SharedTicker& SharedTicker::progress()
{
    // Allocated without a parent and not deleted, so a widget destroyed late in the program's
    // shutdown still finds a ticker to leave. The countdown ticker is kept the same way.
    static SharedTicker* ticker = new SharedTicker(kProgressMs);
    return *ticker;
}

SharedTicker& SharedTicker::countdown()
{
    static SharedTicker* ticker = new SharedTicker(kCountdownMs);
    return *ticker;
}

// Joining keeps the timer running but does not connect the tick; the listener does that itself. A
// second join changes nothing, so each listener has one entry and one destroyed hook.
void SharedTicker::join(QObject* listener)
{
    if (!listener || m_listeners.contains(listener))
        return;
    m_listeners.append(listener);
    // Covers a listener that is destroyed without having left. The pointer is just compared with
    // the list's entries here, not dereferenced, since the object is already being torn down.
    connect(listener, &QObject::destroyed, this, [this, listener] {
        m_listeners.removeAll(listener);
        update();
    });
    update();
}

// Undoes join and also cuts the listener's tick connections, so it receives no further ticks. A
// listener that is not in the list is ignored, which makes a repeated leave harmless.
void SharedTicker::leave(QObject* listener)
{
    if (m_listeners.removeAll(listener) == 0)
        return;
    disconnect(listener, &QObject::destroyed, this, nullptr);
    disconnect(this, &SharedTicker::tick, listener, nullptr);
    update();
}

bool SharedTicker::isRunning() const
{
    // A timer that exists but is no longer active counts as not running, which lets update()
    // replace it.
    return m_timer && m_timer->isActive();
}

// Brings the timer in line with the list after each change of it: the last listener to go drops
// the timer, and a listener that finds none active starts one. With a running timer and listeners
// left it does nothing, so a newcomer does not shift the beat of the others.
void SharedTicker::update()
{
    if (m_listeners.isEmpty()) {
        m_timer.reset();
        return;
    }
    // A timer of a clock that was replaced (tests) is dead: arm a new one.
    if (!isRunning())
        m_timer = Clock::instance().start(
            m_intervalMs, this, [this] { emit tick(); }, true);
}

// ---- inputs -----------------------------------------------------------------

AddonServerEtaProgressInputs AddonServerEtaProgressInputs::fromProcessState(const QVariant& key,
                                                                            const ProcessState& state)
{
    AddonServerEtaProgressInputs inputs;
    inputs.progressKey = key;
    // The state reports percent, the inputs hold a fraction: 45 becomes 0.45, and 130 would be
    // held at 1.
    inputs.serverProgressFraction = clamp01(state.progress.value() / 100.0);
    switch (state.addonProgressDisplayPhase()) {
    case AddonProgressDisplayPhase::processing:
        // Either time may be absent; the time-based share is then 0 and the server's fraction
        // stands alone.
        inputs.progressStartAt = state.addonProcessingProgressStartAt();
        inputs.progressEndAt = state.serverEstimatedEndAt.value();
        inputs.capBelowComplete = true;
        break;
    case AddonProgressDisplayPhase::waitingServerCompletion:
        inputs.holdAtNearlyDone = true;
        break;
    case AddonProgressDisplayPhase::queueWait:
    case AddonProgressDisplayPhase::hidden:
        break;
    }
    return inputs;
}

// The share of the estimated span that has passed. From 10:00:00 to 10:01:40, at 10:00:45, it is
// 45 / 100 = 0.45; from 10:01:40 on it is 1, or 0.99 with the cap. Without two valid times, or
// before the start, it is 0.
double AddonServerEtaProgressInputs::timeProgressFraction(bool capBelowComplete, const std::optional<QDateTime>& endAt,
                                                          const std::optional<QDateTime>& startAt,
                                                          double serverFraction)
{
    if (!startAt || !endAt || !startAt->isValid() || !endAt->isValid())
        return 0;
    // An end at or before the start leaves no span to divide by, so the server's fraction is used.
    // It is returned without the 0.99 cap, which merged() applies afterwards.
    if (!(*endAt > *startAt))
        return clamp01(serverFraction);
    const QDateTime now = Clock::instance().now();
    if (now < *startAt)
        return 0;
    const qint64 span = startAt->msecsTo(*endAt);
    if (now < *endAt && span >= 1) {
        const double share = clamp01(double(startAt->msecsTo(now)) / double(span));
        return capBelowComplete ? std::min(share, 0.99) : share;
    }
    return capBelowComplete ? 0.99 : 1.0;
}

double AddonServerEtaProgressInputs::merged(double timeFraction) const
{
    if (holdAtNearlyDone)
        return 0.99;
    const double larger = std::max(clamp01(serverProgressFraction), timeFraction);
    return capBelowComplete ? std::clamp(larger, 0.0, 0.99) : clamp01(larger);
}

// Decides between a percentage and the indeterminate animation. A server fraction of 0 without a
// start and a later end is not measurable; the same fraction with such a span is, and shows 0% at
// first.
bool AddonServerEtaProgressInputs::isMeasurable() const
{
    return holdAtNearlyDone || serverProgressFraction > 0 ||
           (progressStartAt && progressEndAt && *progressEndAt > *progressStartAt);
}

// setInputs relies on this to skip work. A field added to the inputs has to be compared here too,
// or a change in that field alone passes for no change.
bool AddonServerEtaProgressInputs::sameAs(const AddonServerEtaProgressInputs& other) const
{
    return progressKey == other.progressKey && serverProgressFraction == other.serverProgressFraction &&
           progressStartAt == other.progressStartAt && progressEndAt == other.progressEndAt &&
           capBelowComplete == other.capBelowComplete && holdAtNearlyDone == other.holdAtNearlyDone;
}

// Gives the end's local clock time and the whole seconds left. At 10:00:00.400 an end at
// 10:00:30.000 has 29 seconds left, not 30; an end already past has 0.
QString etaCountdownText(const QDateTime& endAt)
{
    const QDateTime now = Clock::instance().now();
    qint64 seconds = endAt > now ? now.secsTo(endAt) : 0;
    // secsTo counts whole seconds; a part of a second left is not one.
    if (seconds > 0 && now.addSecs(seconds) > endAt)
        --seconds;
    seconds = std::clamp<qint64>(seconds, 0, kMaxCountdownSeconds);
    const QString time = endAt.toLocalTime().toString(QStringLiteral("HH:mm"));
    return t().addons().estimatedEndClockAndRemaining({.time = time, .seconds = QString::number(seconds)});
}

// Picks the widget from the state as it is at this moment. Nothing here follows the state
// afterwards: the countdown runs towards the end captured now, so a new phase or estimate calls
// for a new widget. The parent owns the result.
QWidget* AddonServerEtaProgressInputs::buildLiveSubtitle(const ProcessState& state, QWidget* parent)
{
    const QColor grey = QColor::fromRgba(0xFF98A2B3);
    const Translations& tr = t();
    switch (state.addonProgressDisplayPhase()) {
    case AddonProgressDisplayPhase::processing:
        if (const std::optional<QDateTime> end = state.serverEstimatedEndAt.value())
            return new AddonEtaSubtitle(QString(), *end, grey, parent);
        // Processing without an estimated end has nothing to count down to and shares the plain
        // processing text below.
        [[fallthrough]];
    case AddonProgressDisplayPhase::waitingServerCompletion: {
        auto* label = new ElidedTextLabel(tr.addons().imageStripProcessing(), 1, parent);
        label->setColor(grey);
        return label;
    }
    case AddonProgressDisplayPhase::queueWait: {
        auto* label = new ElidedTextLabel(tr.addons().imageStripWaiting(), 2, parent);
        label->setColor(grey);
        return label;
    }
    case AddonProgressDisplayPhase::hidden:
        break;
    }
    // Reached in the hidden phase, where the terminal status decides: "success" reads as
    // completed, and every other value gets the waiting text.
    const bool succeeded = state.terminalStatus.value() == QStringLiteral("success");
    auto* label = new ElidedTextLabel(succeeded ? tr.addons().completed() : tr.addons().imageStripWaiting(), 1, parent);
    label->setColor(grey);
    return label;
}

// ---- AddonServerEtaProgress -------------------------------------------------

AddonServerEtaProgress::AddonServerEtaProgress(AddonServerEtaProgressInputs inputs, bool linear, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_linear(linear)
{
    setObjectName(QStringLiteral("addonServerEtaProgress"));
    setSizePolicy(linear ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The share is set before the first tick, so the first paint already shows how far the job has
    // come.
    if (m_inputs.holdAtNearlyDone)
        m_timeFraction = 0.99;
    else
        raiseTimeFraction();
    SharedTicker::progress().join(this);
    connect(&SharedTicker::progress(), &SharedTicker::tick, this, &AddonServerEtaProgress::onTick);
}

AddonServerEtaProgress::~AddonServerEtaProgress()
{
    // Cuts the tick connection and lets the ticker drop its timer if this was its last listener.
    SharedTicker::progress().leave(this);
}

AddonServerEtaProgress* AddonServerEtaProgress::fromInputs(AddonServerEtaProgressInputs inputs, bool linear,
                                                           QWidget* parent)
{
    return new AddonServerEtaProgress(std::move(inputs), linear, parent);
}

// Takes a new report without letting the time-based share fall back while the key stays the same.
// If it stood at 0.60 and a later estimated end would now give 0.40, it remains at 0.60 until the
// clock overtakes it. Another key means another job and starts afresh.
void AddonServerEtaProgress::setInputs(AddonServerEtaProgressInputs inputs)
{
    // These three describe the widget before the change and must be read before m_inputs is
    // replaced; the repaint test below compares against them.
    const bool unchanged = inputs.sameAs(m_inputs);
    const bool wasMeasurable = isMeasurable();
    const double wasShown = shownFraction();
    if (!(inputs.progressKey == m_inputs.progressKey))
        m_timeFraction = inputs.holdAtNearlyDone ? 0.99 : 0;
    else if (inputs.holdAtNearlyDone)
        m_timeFraction = std::max(m_timeFraction, 0.99);
    // Once a hold has lifted the share to 0.99 it stays there under this key, even if later inputs
    // no longer hold.
    m_inputs = std::move(inputs);
    if (!unchanged) {
        if (!m_inputs.holdAtNearlyDone)
            raiseTimeFraction();
        // What is drawn is the shown share (or the spinner): a report that
        // leaves it as it was, such as a server fraction behind the
        // time-based share, paints nothing.
        if ((isMeasurable() != wasMeasurable || shownFraction() != wasShown) && showsAnyPart(this))
            update();
    }
}

void AddonServerEtaProgress::onTick()
{
    // Skipping ticks while hidden loses nothing: the share is computed from the clock, not added
    // up, so the first tick after the widget shows again catches up.
    if (m_inputs.holdAtNearlyDone || !isVisible())
        return;
    if (!m_inputs.isMeasurable()) {
        if (showsAnyPart(this))
            update(); // the spinner turns
        return;
    }
    const double wasShown = shownFraction();
    // The raise comes first because it changes the state whether or not anything is painted. With
    // the server at 0.50, a time share going from 0.30 to 0.31 leaves the picture as it was and
    // costs no repaint.
    if (raiseTimeFraction() && shownFraction() != wasShown && showsAnyPart(this))
        update();
}

// The one place where the clock moves the share, and it moves it upwards only; an equal share
// counts as no change. True tells the caller that it rose.
bool AddonServerEtaProgress::raiseTimeFraction()
{
    const double share = m_inputs.timeFraction();
    if (share <= m_timeFraction)
        return false;
    m_timeFraction = share;
    ++m_rebuilds;
    return true;
}

QString AddonServerEtaProgress::percentText() const
{
    // Rounds to the nearest percent: 0.456 reads 46%, and the capped 0.99 reads 99%.
    const int percent = std::clamp(int(std::lround(shownFraction() * 100)), 0, 100);
    return QString::number(percent) + QLatin1Char('%');
}

QSize AddonServerEtaProgress::sizeHint() const
{
    if (!m_linear)
        return {kRingSize, kRingSize};
    // The same 10-point font paintEvent uses for the percentage, so the hinted height has room for
    // it.
    const QFontMetrics metrics(smallFont(this, 10));
    return {120, std::max(kBarHeight, metrics.height())};
}

// The width of the widest label, "100%", is reserved whatever the current value, so the bar keeps
// its length when the percentage gains a digit. A negative width means not measured yet.
int AddonServerEtaProgress::percentLabelWidth(const QFont& font)
{
    // Measured once per font: every running row paints its bar on every
    // change of its progress.
    if (m_labelWidth < 0 || font != m_labelFont) {
        m_labelFont = font;
        m_labelWidth = QFontMetrics(font).horizontalAdvance(QStringLiteral("100%"));
    }
    return m_labelWidth;
}

const QStaticText& AddonServerEtaProgress::percentLabel(const QString& text, const QFont& font)
{
    // Every running row paints its bar on every change of its progress; the
    // percentage changes far less often.
    if (text != m_percentText || font != m_percentFont) {
        m_percentText = text;
        m_percentFont = font;
        m_percentLabel = QStaticText(text);
        m_percentLabel.setTextFormat(Qt::PlainText);
        // Lays the text out in this font now, since paintEvent reads size() right afterwards to
        // right-align it.
        m_percentLabel.prepare(QTransform(), font);
    }
    return m_percentLabel;
}

void AddonServerEtaProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool measurable = isMeasurable();
    const double value = shownFraction();
    if (m_linear) {
        const QFont font = smallFont(this, 10);
        painter.setFont(font);
        const QString label = measurable ? percentText() : QString();
        const int labelWidth = percentLabelWidth(font);
        // With a widget 200 wide and a label width of 28 the bar gets 200 - (28 + 6) = 166.
        // Without a percentage it takes the full width, and it stays at least 10 however narrow
        // the widget is.
        const int barWidth = std::max(10, width() - (measurable ? labelWidth + kLabelGap : 0));
        const QRectF track(0, (height() - kBarHeight) / 2.0, barWidth, kBarHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kTrackColour);
        painter.drawRoundedRect(track, 2, 2);
        painter.setBrush(kBarColour);
        if (measurable) {
            QRectF fill = track;
            fill.setWidth(track.width() * value);
            painter.drawRoundedRect(fill, 2, 2);
            // Right-aligned and centred as text drawing in the label's box
            // places it, from a layout kept between frames.
            painter.setPen(kLabelColour);
            const QStaticText& shown = percentLabel(label, font);
            const QFontMetricsF metrics(font);
            // The x makes the text end where the label's box ends: with bar 166, gap 6, box 28 and
            // a text 20 wide it starts at 180 and ends at 200.
            painter.drawStaticText(QPointF(barWidth + kLabelGap + labelWidth - shown.size().width(),
                                           (height() - metrics.height()) / 2.0),
                                   shown);
        } else {
            // A third of the track running across it.
            const double phase = double(Clock::instance().monotonicMs() % 1200) / 1200.0;
            // The runner starts fully left of the track and ends fully right of it, so the loop
            // has no visible jump. On a track of 150 it is 50 wide, and at phase 0.5 it sits at
            // 200 * 0.5 - 50 = 50, the middle third. The clip hides what sticks out.
            const double runner = track.width() / 3;
            QRectF fill(track.left() + (track.width() + runner) * phase - runner, track.top(), runner, kBarHeight);
            painter.setClipRect(track);
            painter.drawRoundedRect(fill, 2, 2);
        }
        return;
    }
    // The pen is 3 wide and reaches 1.5 beyond the ellipse's line, so the inset of 3 keeps the
    // ring inside the widget.
    const QRectF box = QRectF(0, 0, kRingSize, kRingSize).adjusted(3, 3, -3, -3);
    QPen pen(kTrackColour, 3);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box);
    pen.setColor(kBarColour);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    if (!measurable) {
        painter.drawArc(box, spinnerAngle16(), 90 * 16);
        return;
    }
    // Angles start at three o'clock and grow counter-clockwise, so 90 * 16 is the top and the
    // negative span runs clockwise: 0.25 gives -1440, an arc from the top to three o'clock.
    painter.drawArc(box, 90 * 16, -int(value * 360 * 16));
    painter.setPen(kLabelColour);
    painter.setFont(smallFont(this, 9));
    painter.drawText(QRectF(0, 0, kRingSize, kRingSize), Qt::AlignCenter, percentText());
}

// ---- ElidedTextLabel --------------------------------------------------------

ElidedTextLabel::ElidedTextLabel(QString text, int maxLines, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_maxLines(std::max(1, maxLines)), m_color(QColor::fromRgba(0xFF98A2B3))
{
    // Ignored makes layouts disregard the hinted width, so a long text elides instead of widening
    // its row; the height then follows from the width given.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setPointSize(11);
}

void ElidedTextLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    // A countdown or a percentage changes its text every second on every
    // running row. The layouts know the label only by its heights at the
    // widths they asked (its hint's width is ignored): when the new text
    // takes as many lines at each of them, the list needs no new layout.
    bool sameHeights = false;
    Lines& kept = m_lines;
    // The kept lines are a fair comparison just while they describe the old text in the current
    // look. Otherwise sameHeights stays false and the layout is asked again.
    if (!kept.byWidth.isEmpty() && kept.text == m_text && kept.maxLines == m_maxLines && kept.elide == m_elide &&
        kept.font == font()) {
        QHash<int, QStringList> next;
        sameHeights = true;
        // Measured once for all the widths asked.
        const std::optional<qreal> advance = oneLineAdvance(text, font());
        for (auto it = kept.byWidth.cbegin(); it != kept.byWidth.cend(); ++it) {
            QStringList lines = advance && *advance + 1 < it.key() ? QStringList{text} : linesFor(text, it.key());
            // An empty list counts as one line, as it does in heightForWidth; the two have to
            // agree, or a changed height would go unnoticed.
            sameHeights = sameHeights && std::max<qsizetype>(1, lines.size()) == std::max<qsizetype>(1, it->size());
            next.insert(it.key(), std::move(lines));
        }
        // Text and lines are replaced together. With the old text left in place, layoutLines would
        // find a mismatch and throw the new lines away.
        kept.text = text;
        kept.byWidth = std::move(next);
    }
    m_text = text;
    if (!sameHeights)
        updateGeometry();
    update();
}

void ElidedTextLabel::setMaxLines(int lines)
{
    m_maxLines = std::max(1, lines);
    updateGeometry();
    update();
}

void ElidedTextLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ElidedTextLabel::setPointSize(qreal size)
{
    QFont f = font();
    f.setPointSizeF(size);
    setFont(f);
    updateGeometry();
}

// The reference points into the cache and may dangle after the next call, which can clear or grow
// it. Use it at once or copy it, as shownLines does.
const QStringList& ElidedTextLabel::layoutLines(int width) const
{
    // A layout pass asks every label of a list its height, at more than one
    // width, and a frame paints it: the lines are laid out again only when
    // the text or the look changed, or for a width not asked before.
    Lines& kept = m_lines;
    if (kept.text != m_text || kept.maxLines != m_maxLines || kept.elide != m_elide || kept.font != font()) {
        kept.text = m_text;
        kept.maxLines = m_maxLines;
        kept.elide = m_elide;
        kept.font = font();
        kept.byWidth.clear();
    }
    if (auto it = kept.byWidth.constFind(width); it != kept.byWidth.cend())
        return it.value();
    if (kept.byWidth.size() >= 8) // widths of a window being resized
        kept.byWidth.clear();
    return kept.byWidth.insert(width, linesFor(m_text, width)).value();
}

// Wraps each paragraph and stops at m_maxLines. With a limit of 2 and a text that wraps into three
// lines, the first line is kept whole and the second holds everything from the second line's start
// on, elided. A width of 0 or less gives no lines.
QStringList ElidedTextLabel::linesFor(const QString& text, int width) const
{
    QStringList lines;
    if (width <= 0)
        return lines;
    if (fitsOnOneLine(text, font(), width))
        return {text};
    const QFontMetrics metrics(font());
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (int p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], font());
        layout.beginLayout();
        QList<QPair<int, int>> ranges;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ranges.append({line.textStart(), line.textLength()});
        }
        layout.endLayout();
        // A paragraph that yields no line still takes one, so a blank line keeps its height.
        if (ranges.isEmpty())
            ranges.append({0, 0});
        for (int r = 0; r < ranges.size(); ++r) {
            if (lines.size() == m_maxLines - 1 && (r < ranges.size() - 1 || p < paragraphs.size() - 1)) {
                // The last line shown: the rest of the text, cut.
                QString rest = paragraphs[p].mid(ranges[r].first);
                // Later paragraphs are joined with spaces because the remainder has to fit a
                // single elided line.
                for (int q = p + 1; q < paragraphs.size(); ++q)
                    rest += QLatin1Char(' ') + paragraphs[q];
                lines.append(metrics.elidedText(rest, m_elide, width));
                return lines;
            }
            // Trimming drops the space left at the wrap. Eliding matters for a single word wider
            // than the label, which word wrapping leaves unbroken.
            lines.append(
                metrics.elidedText(paragraphs[p].mid(ranges[r].first, ranges[r].second).trimmed(), m_elide, width));
        }
    }
    return lines;
}

void ElidedTextLabel::setElideMode(Qt::TextElideMode mode)
{
    if (mode == m_elide)
        return;
    m_elide = mode;
    // A repaint is enough: the mode changes what a cut line looks like, not how many lines there
    // are, and layoutLines notices the new mode itself.
    update();
}

QStringList ElidedTextLabel::shownLines() const
{
    return layoutLines(width());
}

QSize ElidedTextLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The height is that of one line; the real height for a given width comes from heightForWidth.
    return {metrics.horizontalAdvance(m_text.section(QLatin1Char('\n'), 0, 0)), metrics.height()};
}

QSize ElidedTextLabel::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).height()};
}

int ElidedTextLabel::heightForWidth(int width) const
{
    // An empty text still takes one line, so its row does not collapse. Two lines at a spacing of
    // 15 give 30.
    const int lines = std::max<int>(1, int(layoutLines(width).size()));
    return lines * QFontMetrics(font()).lineSpacing();
}

void ElidedTextLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_color);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const QStringList lines = shownLines();
    // The prepared texts are rebuilt when the lines or the font differ. The colour is not part of
    // them but comes from the pen, so setColor needs no more than a repaint.
    if (lines != m_painted.lines || font() != m_painted.font) {
        m_painted.lines = lines;
        m_painted.font = font();
        m_painted.texts.clear();
        for (const QString& line : lines) {
            QStaticText text(line);
            text.setTextFormat(Qt::PlainText);
            text.prepare(QTransform(), font());
            m_painted.texts.append(text);
        }
    }
    // Each line's top, its baseline an ascent below it.
    int top = 0;
    for (const QStaticText& text : std::as_const(m_painted.texts)) {
        painter.drawStaticText(QPointF(0, top), text);
        top += metrics.lineSpacing();
    }
}

// ---- AddonEtaSubtitle -------------------------------------------------------

AddonEtaSubtitle::AddonEtaSubtitle(QString baseText, QDateTime endAt, QColor color, QWidget* parent)
    : ElidedTextLabel(QString(), 2, parent), m_base(baseText.trimmed()), m_endAt(std::move(endAt))
{
    setObjectName(QStringLiteral("addonEtaSubtitle"));
    setColor(color);
    // Sets the text before the first tick, so the label is not blank for its first second.
    refresh();
    SharedTicker::countdown().join(this);
    connect(&SharedTicker::countdown(), &SharedTicker::tick, this, &AddonEtaSubtitle::refresh);
}

AddonEtaSubtitle::~AddonEtaSubtitle()
{
    SharedTicker::countdown().leave(this);
}

// Runs on each countdown tick, also after the end has passed; the text then stays at 0 seconds and
// setText returns early. The separator appears just when there is a base text to set apart.
void AddonEtaSubtitle::refresh()
{
    const QString countdown = etaCountdownText(m_endAt);
    setText(m_base.isEmpty() ? countdown : m_base + QStringLiteral(" · ") + countdown);
}

} // namespace zarvi
