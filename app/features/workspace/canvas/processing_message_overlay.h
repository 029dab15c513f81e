#pragma once
// The status text of the processing overlay: which message shows, when it
// changes (by the time since the image's job started, with the service's
// catalogue and timing), and the typed, pulsing, fading text itself. All of
// it runs on the Clock, so tests drive it with the fake clock.
#include "features/services/loading_messages/loading_messages_data.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace zarvi {

class ClockTimer;
class LoadingMessageService;
class ZClockAnimation;

// A uniformly random whole number from lo to hi inclusive.
using LoadingRandom = std::function<int(int lo, int hi)>;
// The default: a generator seeded from the system's.
LoadingRandom makeLoadingRandom();

// Picks phases, messages and intervals for one overlay; keeps no state of
// its own but the random generator.
class ProcessingLoadingMessageManager {
public:
    static inline const QString kPhase1 = QStringLiteral("phase_1");
    static inline const QString kPhase2 = QStringLiteral("phase_2");
    static inline const QString kPhase3 = QStringLiteral("phase_3");
    static inline const QString kLongWait = QStringLiteral("long_wait");
    static inline const QString kBuiltInId = QStringLiteral("fallback_init");
    static constexpr qint64 kMinIntervalMs = 50;
    static constexpr qint64 kDefaultIntervalMs = 5000;

    ProcessingLoadingMessageManager(LoadingMessageService& service, LoadingRandom random = {});

    QString resolvePhase(qint64 elapsedMs, const LoadingTicker& ticker,
                         const std::optional<LoadingMessagesTiming>& timing) const;
    // Records the pick in the ticker; none (and no change) when nothing is
    // loaded and the ticker has no current message.
    std::optional<LoadingMessageItem> pickMessage(const QString& phase, LoadingTicker& ticker);
    qint64 getNextInterval(qint64 elapsedMs, const std::optional<LoadingMessagesTiming>& timing);

    // The text shown when no message can be picked.
    static LoadingMessageItem builtInMessage(const QString& phase);

private:
    const LoadingMessagesData& data() const;
    LoadingMessageService& m_service;
    LoadingRandom m_random;
};

// The typing duration of a text of `length` characters: none when the text
// shows at once.
std::optional<qint64> loadingTypingDurationMs(int typingSpeedMsPerChar, int length);

// The centred, typed-out status text. Shown while it exists: destroying it
// ends its subscription, timer and animations; the ticker stays.
class ProcessingLoadingMessageOverlay : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kPulseMs = 2000;
    static constexpr qreal kPulseLow = 0.82;
    static constexpr qint64 kFadeMs = 350;
    static constexpr qreal kSidePadding = 28;
    static constexpr qreal kFontSize = 14.5;
    static constexpr qreal kLineHeight = 1.4;
    static constexpr int kMaxLines = 3;

    ProcessingLoadingMessageOverlay(const QString& key, std::optional<QDateTime> startTime,
                                    LoadingMessageService& service, LoadingRandom random = {},
                                    QObject* parent = nullptr);
    ~ProcessingLoadingMessageOverlay() override;

    const LoadingTickerPtr& ticker() const { return m_ticker; }
    const LoadingMessageItem& currentMessage() const { return m_current; }
    bool showsBuiltInMessage() const { return m_builtIn; }
    // The current message's text in the current language.
    QString text() const;
    // The part typed so far.
    QString visibleText() const;
    std::optional<qint64> typingDurationMs() const { return m_typingMs; }
    bool isTyping() const;
    qreal pulse() const;
    qreal fade() const;
    bool hasPendingChange() const;
    // Clock milliseconds at which the pending change fires.
    std::optional<qint64> nextChangeAtMs() const { return m_nextAtMs; }

    void paint(QPainter& painter, const QRectF& rect);

signals:
    void changed();

private:
    void onData();
    void type();
    void schedule();
    void change();
    qint64 elapsedMs() const;
    int visibleCount() const;

    // The laid-out text with its shadows, made once per text, width and scale.
    struct Block {
        QString source;
        qreal width = 0;
        qreal scale = 0;
        QString shown; // the text as laid out (cut with an ellipsis)
        qreal margin = 0; // the line images reach this far past the box
        QSizeF size; // the text's own box
        struct Line {
            int start = 0;
            int length = 0;
            QRectF rect; // in the text's box
            QList<qreal> ends; // x after each character of the line
            QImage shadow; // the line's box grown by the margin
            QImage glyphs;
        };
        QList<Line> lines;
        QImage caret;
        QPointF caretOffset;
        qreal caretHeight = 0;
    };
    void layout(const QString& text, qreal width, qreal scale);

    LoadingMessageService& m_service;
    ProcessingLoadingMessageManager m_manager;
    LoadingTickerPtr m_ticker;
    LoadingMessageItem m_current;
    bool m_builtIn = false;
    bool m_changing = false;
    std::optional<qint64> m_typingMs;
    std::unique_ptr<ClockTimer> m_next;
    std::optional<qint64> m_nextAtMs;
    ZClockAnimation* m_pulse;
    ZClockAnimation* m_typing = nullptr;
    ZClockAnimation* m_fade;
    Block m_block;
};

} // namespace zarvi
