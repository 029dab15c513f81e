/*
 * Shows a rotating wait message that types itself out, pulses and fades between texts. The manager
 * derives a phase from the elapsed time and the ticker's count, picks a message of that phase and
 * says how long it stays. The overlay then cycles through schedule(), change() and type(), with
 * the next schedule() starting only after the new text has faded in. Animation steps emit
 * changed(), and paint() draws the current state from images that layout() renders per line and
 * that are reused until the text, width or scale differs. The ticker comes from the service by key
 * and carries the count and last message.
 */
#include "features/workspace/canvas/processing_message_overlay.h"

#include "core/clock.h"
#include "features/services/loading_messages/loading_message_service.h"
#include "features/workspace/canvas/overlay_motion.h"
#include "localization/locale_settings.h"
#include "utils/popups/lifecycle_prompts.h"
#include "utils/popups/z_clock_animation.h"
#include "utils/theme/z_app_theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <random>

namespace zarvi {

namespace {

// QImage's own resolution is 72 dpi; the text is laid out at the screen's
// 96 so that point sizes give the pixel sizes meant.
constexpr int kDotsPerMeter96 = 3780;
constexpr qreal kShadowBlurWide = 10;
constexpr qreal kShadowBlurNarrow = 4;

qreal sigmaForBlur(qreal radius)
{
    return radius * 0.57735 + 0.5;
}

QFont messageFont(int weight)
{
    QFont font = ZAppTheme::font(15, weight);
    // Points are 1/72 inch and the images are set to 96 dpi, so a size of 16 pixels becomes 12
    // points and renders 16 pixels high again.
    font.setPointSizeF(ProcessingLoadingMessageOverlay::kFontSize * 72.0 / 96.0);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.25);
    return font;
}

QImage blankImage(QSizeF logical, qreal scale)
{
    // Rounds up so that a fractional size loses no edge pixels, and keeps at least one pixel each
    // way because a painter cannot open an empty image.
    QImage image(std::max(1, int(std::ceil(logical.width() * scale))),
                 std::max(1, int(std::ceil(logical.height() * scale))), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDotsPerMeterX(kDotsPerMeter96);
    image.setDotsPerMeterY(kDotsPerMeter96);
    // With the ratio set, callers paint in logical units while the image holds scale times as many
    // pixels.
    image.setDevicePixelRatio(scale);
    return image;
}

void blurInPlace(QImage& image, qreal sigma)
{
    // The matrix wraps the image's own pixels without a copy, so the blur lands in the image
    // itself. Premultiplied colour lets all four channels be blurred alike without dark or bright
    // fringes.
    cv::Mat mat(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
    cv::GaussianBlur(mat, mat, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
}

} // namespace

LoadingRandom makeLoadingRandom()
{
    // The engine is shared so that copies of the returned function advance one sequence instead of
    // each repeating the same numbers.
    auto engine = std::make_shared<std::mt19937>(QRandomGenerator::global()->generate());
    // Both bounds are inclusive. An upper bound below the lower one is raised to it, since the
    // distribution requires an ordered range.
    return [engine](int lo, int hi) { return std::uniform_int_distribution<int>(lo, std::max(lo, hi))(*engine); };
}

// ---- ProcessingLoadingMessageManager -------------------------------------

ProcessingLoadingMessageManager::ProcessingLoadingMessageManager(LoadingMessageService& service, LoadingRandom random)
    : m_service(service), m_random(random ? std::move(random) : makeLoadingRandom())
{
}

const LoadingMessagesData& ProcessingLoadingMessageManager::data() const
{
    return m_service.data();
}

// Tests the phases in time order; an end of zero or less switches that phase off. Past both ends
// the answer is kPhase3, except on those message counts that call for a long-wait text.
QString ProcessingLoadingMessageManager::resolvePhase(qint64 elapsedMs, const LoadingTicker& ticker,
                                                      const std::optional<LoadingMessagesTiming>& timing) const
{
    const LoadingMessagesTiming t = timing.value_or(LoadingMessagesTiming{});
    if (t.phase1EndMs > 0 && elapsedMs < t.phase1EndMs)
        return kPhase1;
    if (t.phase2EndMs > 0 && elapsedMs < t.phase2EndMs)
        return kPhase2;
    if (t.longWaitAfterMs <= 0 || elapsedMs < t.longWaitAfterMs || t.longWaitEveryN <= 0)
        return kPhase3;
    // Zero is divisible by every number, so without this check a ticker with no counted message
    // would count as a long-wait turn.
    if (ticker.shownMessageCount <= 0)
        return kPhase3;
    const bool anyLongWait = std::any_of(data().messages.begin(), data().messages.end(),
                                         [](const LoadingMessageItem& m) { return m.phase == kLongWait; });
    // With longWaitEveryN at 4, counts 4, 8 and 12 give a long wait. The catalogue must hold such
    // a message, or pickMessage() would fall back to texts of every phase.
    if (ticker.shownMessageCount % t.longWaitEveryN == 0 && anyLongWait)
        return kLongWait;
    return kPhase3;
}

// Chooses at random among the phase's messages and records the choice in the ticker, which the
// next pick reads to avoid a repeat. With an empty catalogue it returns the ticker's current
// message, possibly none, and leaves the ticker unchanged.
std::optional<LoadingMessageItem> ProcessingLoadingMessageManager::pickMessage(const QString& phase,
                                                                               LoadingTicker& ticker)
{
    const QList<LoadingMessageItem>& all = data().messages;
    QList<LoadingMessageItem> candidates;
    for (const LoadingMessageItem& m : all)
        if (m.phase == phase)
            candidates.append(m);
    if (candidates.isEmpty())
        candidates = all;
    if (candidates.isEmpty())
        return ticker.currentMessage;
    if (candidates.size() > 1 && ticker.lastShownMessageId) {
        QList<LoadingMessageItem> others;
        for (const LoadingMessageItem& m : candidates)
            if (m.id != *ticker.lastShownMessageId)
                others.append(m);
        // If every candidate carries the last shown id, the list stays as it was, so the draw
        // below never runs on an empty list.
        if (!others.isEmpty())
            candidates = others;
    }
    const LoadingMessageItem picked = candidates.at(m_random(0, int(candidates.size()) - 1));
    ticker.lastShownMessageId = picked.id;
    ticker.currentMessage = picked;
    return picked;
}

// In the first two phases the wait lasts until the phase ends: with phase1EndMs at 5000 and 2000
// elapsed it is 3000. Afterwards it is drawn at random from the normal or the slow range. No
// result falls below kMinIntervalMs.
qint64 ProcessingLoadingMessageManager::getNextInterval(qint64 elapsedMs,
                                                        const std::optional<LoadingMessagesTiming>& timing)
{
    const LoadingMessagesTiming t = timing.value_or(LoadingMessagesTiming{});
    if (t.phase1EndMs > 0 && elapsedMs < t.phase1EndMs)
        return std::max<qint64>(t.phase1EndMs - elapsedMs, kMinIntervalMs);
    if (t.phase2EndMs > 0 && elapsedMs < t.phase2EndMs)
        return std::max<qint64>(t.phase2EndMs - elapsedMs, kMinIntervalMs);
    const auto within = [this](int low, int high) -> qint64 {
        qint64 value = m_random(low, std::max(low, high));
        // A range that yields zero or less, such as one left at zero, gives the default interval
        // instead of a rush of changes.
        if (value < 1)
            value = kDefaultIntervalMs;
        return std::max<qint64>(value, kMinIntervalMs);
    };
    if (t.slowAfterMs > 0 && elapsedMs < t.slowAfterMs)
        return within(t.phase3RotateMinMs, t.phase3RotateMaxMs);
    return within(t.slowRotateMinMs, t.slowRotateMaxMs);
}

LoadingMessageItem ProcessingLoadingMessageManager::builtInMessage(const QString& phase)
{
    LoadingMessageItem item;
    item.id = kBuiltInId;
    item.phase = phase;
    item.sortOrder = 0;
    // Its text in every language, like a catalogue message's.
    const LocaleSettings& locales = LocaleSettings::instance();
    const auto text = [&locales](AppLocale locale) {
        return locales.translations(locale).addons().preparingYourPhoto();
    };
    item.content = QJsonObject{{QStringLiteral("vi"), text(AppLocale::vi)},
                               {QStringLiteral("en"), text(AppLocale::en)},
                               {QStringLiteral("zh"), text(AppLocale::zhCn)}};
    return item;
}

// Typing time grows with the length but stays between 300 and 4500 ms. At 30 ms per character, 40
// characters take 1200 ms, 5 are raised to 300 and 200 are cut to 4500. No value means the text
// appears at once.
std::optional<qint64> loadingTypingDurationMs(int typingSpeedMsPerChar, int length)
{
    if (typingSpeedMsPerChar <= 0)
        return std::nullopt;
    return std::clamp<qint64>(qint64(typingSpeedMsPerChar) * length, 300, 4500);
}

// ---- ProcessingLoadingMessageOverlay -------------------------------------

ProcessingLoadingMessageOverlay::ProcessingLoadingMessageOverlay(const QString& key, std::optional<QDateTime> startTime,
                                                                 LoadingMessageService& service, LoadingRandom random,
                                                                 QObject* parent)
    : QObject(parent),
      m_service(service),
      m_manager(service, std::move(random)),
      m_pulse(new ZClockAnimation(kPulseMs, this)),
      m_fade(new ZClockAnimation(kFadeMs, this))
{
    m_ticker = m_service.getOrCreateTicker(key, startTime);
    connect(m_pulse, &ZClockAnimation::valueChanged, this, &ProcessingLoadingMessageOverlay::changed);
    connect(m_fade, &ZClockAnimation::valueChanged, this, &ProcessingLoadingMessageOverlay::changed);
    // The first message starts fully visible; only later changes fade.
    m_fade->setValue(1);
    runBackAndForth(m_pulse);

    // A message already held by the ticker is shown again, so a new overlay on the same ticker
    // continues with its text instead of drawing another.
    if (m_ticker->currentMessage) {
        m_current = *m_ticker->currentMessage;
    } else {
        const QString phase = m_manager.resolvePhase(elapsedMs(), *m_ticker, m_service.data().timing);
        if (std::optional<LoadingMessageItem> picked = m_manager.pickMessage(phase, *m_ticker)) {
            m_current = *picked;
        } else {
            // The built-in text is not stored in the ticker, so a later pick is still free to take
            // the first catalogue message.
            m_current = ProcessingLoadingMessageManager::builtInMessage(phase);
            m_builtIn = true;
        }
    }
    connect(&m_service.messagesData(), &ObservableBase::changed, this, &ProcessingLoadingMessageOverlay::onData);
    type();
    schedule();
}

ProcessingLoadingMessageOverlay::~ProcessingLoadingMessageOverlay() = default;

qint64 ProcessingLoadingMessageOverlay::elapsedMs() const
{
    return m_ticker->elapsedMs(Clock::instance().now());
}

QString ProcessingLoadingMessageOverlay::text() const
{
    return m_current.resolveText(currentLanguageCode());
}

int ProcessingLoadingMessageOverlay::visibleCount() const
{
    const int length = int(text().length());
    if (!m_typingMs || !m_typing)
        return length;
    // Rounding up shows the first character as soon as typing moves: at 1 % of 40 characters, 0.4
    // becomes 1.
    return std::clamp(int(std::ceil(m_typing->value() * length)), 0, length);
}

QString ProcessingLoadingMessageOverlay::visibleText() const
{
    return text().left(visibleCount());
}

bool ProcessingLoadingMessageOverlay::hasPendingChange() const
{
    return m_next && m_next->isActive();
}

bool ProcessingLoadingMessageOverlay::isTyping() const
{
    return m_typing && m_typing->isRunning();
}

qreal ProcessingLoadingMessageOverlay::pulse() const
{
    return kPulseLow + (1.0 - kPulseLow) * easeInOut(m_pulse->value());
}

qreal ProcessingLoadingMessageOverlay::fade() const
{
    return m_fade->value();
}

// Only the built-in text gives way early to arriving messages; a catalogue message stays until its
// timer fires. During a change nothing is started, because the running cycle reads the service's
// data itself.
void ProcessingLoadingMessageOverlay::onData()
{
    if (m_service.data().messages.isEmpty() || !m_builtIn || m_changing)
        return;
    m_next.reset();
    m_nextAtMs.reset();
    change();
}

// Restarts typing for m_current, which must be set before the call because the duration depends on
// its length. Without a duration m_typing stays null, and visibleCount() then reports the whole
// text.
void ProcessingLoadingMessageOverlay::type()
{
    if (m_typing) {
        m_typing->stop();
        m_typing->deleteLater();
        m_typing = nullptr;
    }
    const std::optional<LoadingMessagesTiming>& timing = m_service.data().timing;
    m_typingMs = loadingTypingDurationMs(timing ? timing->typingSpeedMsPerChar : 0, int(text().length()));
    if (m_typingMs) {
        m_typing = new ZClockAnimation(*m_typingMs, this);
        connect(m_typing, &ZClockAnimation::valueChanged, this, &ProcessingLoadingMessageOverlay::changed);
        m_typing->forward();
    }
    // Emitted even when no animation starts, since the text itself may have changed.
    emit changed();
}

void ProcessingLoadingMessageOverlay::schedule()
{
    m_next.reset();
    const qint64 interval = m_manager.getNextInterval(elapsedMs(), m_service.data().timing);
    m_nextAtMs = Clock::instance().monotonicMs() + interval;
    // m_nextAtMs holds a due time only while a change is pending, so the callback clears it before
    // starting the change.
    m_next = Clock::instance().start(interval, this, [this] {
        m_nextAtMs.reset();
        change();
    });
}

// Fades out, swaps the text while it is invisible, starts typing and fades in again. m_changing
// stays set until the fade-in ends, which blocks a second change from cutting into the first.
void ProcessingLoadingMessageOverlay::change()
{
    if (m_changing)
        return;
    m_changing = true;
    // The fades run on this object: once it is gone, nothing below runs.
    m_fade->reverse([this] {
        // Counted before the phase is resolved, so that with longWaitEveryN at 3 the third change
        // already sees 3 and can be a long wait.
        ++m_ticker->shownMessageCount;
        const QString phase = m_manager.resolvePhase(elapsedMs(), *m_ticker, m_service.data().timing);
        // When nothing can be picked, the current text stays and is typed again.
        if (std::optional<LoadingMessageItem> picked = m_manager.pickMessage(phase, *m_ticker)) {
            m_current = *picked;
            m_builtIn = false;
        }
        type();
        m_fade->forward([this] {
            m_changing = false;
            schedule();
        });
    });
}

// Renders the text into per-line images and measures where each character ends, so that paint()
// only has to cut and copy them.
void ProcessingLoadingMessageOverlay::layout(const QString& source, qreal width, qreal scale)
{
    // The key values are stored even when the width is unusable. The block then has no lines, and
    // paint() returns without laying out again on each frame.
    m_block = Block{};
    m_block.source = source;
    m_block.width = width;
    m_block.scale = scale;
    if (width <= 0)
        return;
    // Serves only as the device for font metrics, fixing them to 96 dpi whatever the screen.
    QImage probe = blankImage(QSizeF(1, 1), 1);
    const QFont font = messageFont(500);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const auto lay = [&](QTextLayout& layout) {
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(width);
        layout.endLayout();
    };
    QString shown = source;
    {
        QTextLayout first(shown, font, &probe);
        lay(first);
        if (first.lineCount() > kMaxLines) {
            const QTextLine last = first.lineAt(kMaxLines - 1);
            const QString head = shown.left(last.textStart());
            // Everything from the last allowed line on is joined into one line and shortened with
            // an ellipsis. The 2 % of slack keeps rounding from wrapping it again in the second
            // layout.
            const QString rest = shown.mid(last.textStart()).simplified();
            shown = head + QFontMetricsF(font, &probe).elidedText(rest, Qt::ElideRight, width * 0.98);
        }
    }
    m_block.shown = shown;
    QTextLayout layout(shown, font, &probe);
    lay(layout);
    const qreal lineBox = kFontSize * kLineHeight;
    const int lines = std::min(layout.lineCount(), kMaxLines);
    // Three standard deviations hold nearly all of a blur: 3 times 6.27 rounds up to 19, and one
    // more unit covers the shadow's downward shift, giving 20 on each side.
    const qreal margin = std::ceil(3 * sigmaForBlur(kShadowBlurWide)) + 1;
    m_block.margin = margin;
    m_block.size = QSizeF(width, lineBox * lines);
    QImage text;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.lineAt(i);
        const qreal glyphs = line.ascent() + line.descent();
        // Centres the glyphs in the line box: a box of 24 with glyphs 18 high leaves 3 above.
        line.setPosition(QPointF(0, i * lineBox + (lineBox - glyphs) / 2));
        Block::Line entry;
        entry.start = line.textStart();
        // The last line takes all remaining characters, so the lines' lengths add up to the whole
        // shown text.
        entry.length = (i == lines - 1) ? int(shown.length()) - entry.start : line.textLength();
        entry.rect = QRectF(line.naturalTextRect().left(), i * lineBox, line.naturalTextWidth(), lineBox);
        // Entry k - 1 is the x position after k characters, which is why paint() reads index
        // visible - 1.
        for (int k = 1; k <= entry.length; ++k)
            entry.ends.append(line.cursorToX(entry.start + k));
        m_block.lines.append(entry);
    }
    // Each line's shadows (two blurs of its glyphs in black, a little
    // lower) and glyphs, apart: the text is typed line by line, and every
    // shadow lies under every glyph.
    const QSizeF lineImage(width + 2 * margin, lineBox + 2 * margin);
    for (int i = 0; i < lines; ++i) {
        const auto draw = [&](const QColor& colour, qreal dy) {
            QImage image = blankImage(lineImage, scale);
            QPainter p(&image);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setPen(colour);
            // Drawing a line adds its own position, so its offset in the block is subtracted to
            // put each line at the margin of its own image.
            layout.lineAt(i).draw(&p, QPointF(margin, margin - i * lineBox + dy));
            return image;
        };
        QImage wide = draw(Qt::black, 1);
        // The blur works on image pixels, so the deviation is multiplied by the scale to look the
        // same at each zoom.
        blurInPlace(wide, sigmaForBlur(kShadowBlurWide) * scale);
        QImage narrow = draw(Qt::black, 0.5);
        blurInPlace(narrow, sigmaForBlur(kShadowBlurNarrow) * scale);
        Block::Line& entry = m_block.lines[i];
        entry.shadow = blankImage(lineImage, scale);
        QPainter p(&entry.shadow);
        p.setOpacity(0.85);
        p.drawImage(QPointF(0, 0), wide);
        p.setOpacity(0.5);
        p.drawImage(QPointF(0, 0), narrow);
        p.end();
        entry.glyphs = draw(Qt::white, 0);
    }
    // The caret, a light "|" at 70 % white.
    const QFont caretFont = messageFont(300);
    QFontMetricsF metrics(caretFont, &probe);
    const QSizeF caretSize(metrics.horizontalAdvance(QLatin1Char('|')) + 2, metrics.height());
    m_block.caret = blankImage(caretSize, scale);
    {
        QPainter p(&m_block.caret);
        p.setFont(caretFont);
        p.setPen(QColor(255, 255, 255, 179));
        p.drawText(QPointF(1, metrics.ascent()), QStringLiteral("|"));
    }
    m_block.caretHeight = caretSize.height();
}

void ProcessingLoadingMessageOverlay::paint(QPainter& painter, const QRectF& rect)
{
    const QString source = text();
    const qreal width = rect.width() - 2 * kSidePadding;
    // The cap bounds the size of the line images however far the painter is zoomed in.
    const qreal scale = std::min<qreal>(paintScaleOf(painter), 8);
    // Typing, pulse and fade change none of these three values, so their frames reuse the images.
    // The tolerance ignores rounding noise in the scale.
    if (source != m_block.source || width != m_block.width || std::abs(scale - m_block.scale) > 1e-3)
        layout(source, width, scale);
    if (m_block.lines.isEmpty())
        return;
    const qreal opacity = pulse() * fade();
    if (opacity <= 0)
        return;

    // The visible characters, counted in the text as laid out: an ellipsis
    // shows once the whole text is typed.
    const int count = visibleCount();
    int shownCount = int(m_block.shown.length());
    // The count refers to the source, which can be longer than the shown text. With 80 source
    // characters shortened to 50, a count of 60 shows 49, and only 80 reveals the ellipsis.
    if (m_block.shown != source && count < source.length())
        shownCount = std::min(count, shownCount - 1);
    else
        shownCount = std::min(count, shownCount);

    const QPointF origin(rect.left() + kSidePadding, rect.center().y() - m_block.size.height() / 2);
    const qreal margin = m_block.margin;
    const qreal s = m_block.scale;
    // Per line: how much is typed, and where the typed part ends.
    struct Cut {
        int line;
        qreal end;
        bool whole;
    };
    QList<Cut> cuts;
    QPointF caretAt(m_block.lines.first().rect.left(), 0);
    for (int i = 0; i < m_block.lines.size(); ++i) {
        const Block::Line& line = m_block.lines.at(i);
        // For lines of 20 and 15 characters, a count of 26 gives all 20 of the first and 6 of the
        // second, where the loop stops.
        const int visible = std::clamp(shownCount - line.start, 0, line.length);
        if (visible <= 0)
            break;
        const qreal end = line.ends.at(visible - 1);
        cuts.append({i, end, visible == line.length});
        caretAt = QPointF(end, line.rect.top());
        if (visible < line.length)
            break;
    }
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    for (const bool shadows : {true, false})
        for (const Cut& cut : cuts) {
            const Block::Line& line = m_block.lines.at(cut.line);
            // The image begins one margin left of the text, so the cut moves right by the same
            // amount. A finished line also keeps its right margin, where the shadow runs out.
            const qreal right = cut.whole ? m_block.size.width() + 2 * margin : cut.end + margin;
            const QRectF part(0, 0, right, m_block.size.height() / m_block.lines.size() + 2 * margin);
            const QPointF at = origin + QPointF(-margin, line.rect.top() - margin);
            // The target is in logical units but the source rectangle is in image pixels, hence
            // the factor s.
            painter.drawImage(part.translated(at), shadows ? line.shadow : line.glyphs,
                              QRectF(0, 0, part.width() * s, part.height() * s));
        }
    if (isTyping() && count < source.length()) {
        // Places the caret after the last typed character and centres it in that line's box.
        const QPointF at = origin + caretAt + QPointF(0, (kFontSize * kLineHeight - m_block.caretHeight) / 2);
        painter.drawImage(at, m_block.caret);
    }
    painter.restore();
}

} // namespace zarvi
