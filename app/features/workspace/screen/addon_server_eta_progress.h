#pragma once
// The progress display of a running server job. The service reports
// progress for few add-ons but usually an estimated end, so the display
// shows the larger of the server's own fraction and the share of the
// estimated time already gone, never going back and never reaching 100 %
// before the job ended; under it a subtitle with the estimated end clock
// time and the seconds left.
//
// Every progress view follows one shared 200 ms tick and every countdown
// one shared 1 s tick (both on the Clock, running only while a view
// listens), so a list of hundreds of rows arms two timers, not hundreds.
#include "features/services/process_management/process_state.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QFont>
#include <QStaticText>
#include <QHash>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

namespace zarvi {

class ClockTimer;

// One periodic tick shared by every listener; its Clock timer runs only
// while someone listens.
class SharedTicker : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kProgressMs = 200;
    static constexpr qint64 kCountdownMs = 1000;

    explicit SharedTicker(qint64 intervalMs, QObject* parent = nullptr);
    ~SharedTicker() override;
    // The 200 ms tick of the progress views and the 1 s tick of the countdowns.
    static SharedTicker& progress();
    static SharedTicker& countdown();

    // `listener` receives `tick` until it is destroyed or leaves.
    void join(QObject* listener);
    void leave(QObject* listener);
    int listeners() const { return int(m_listeners.size()); }
    bool isRunning() const;

signals:
    void tick();

private:
    void update();
    qint64 m_intervalMs;
    QList<QObject*> m_listeners;
    std::unique_ptr<ClockTimer> m_timer;
};

struct AddonServerEtaProgressInputs {
    QVariant progressKey{}; // a new key restarts the time-based share
    double serverProgressFraction = 0; // 0..1
    std::optional<QDateTime> progressStartAt{};
    std::optional<QDateTime> progressEndAt{};
    bool capBelowComplete = false; // stop at 99 % until the job ends
    bool holdAtNearlyDone = false; // past its estimate, waiting: 99 %

    static AddonServerEtaProgressInputs fromProcessState(const QVariant& key, const ProcessState& state);
    // The time-based share of these inputs at the Clock's now.
    double timeFraction() const
    {
        return timeProgressFraction(capBelowComplete, progressEndAt, progressStartAt, serverProgressFraction);
    }
    // The time-based share at the Clock's now.
    static double timeProgressFraction(bool capBelowComplete, const std::optional<QDateTime>& endAt,
                                       const std::optional<QDateTime>& startAt, double serverFraction);
    // The subtitle under a live row; the caller owns it.
    static QWidget* buildLiveSubtitle(const ProcessState& state, QWidget* parent = nullptr);

    // The shown value for a time-based share already reached.
    double merged(double timeFraction) const;
    bool isMeasurable() const;
    bool sameAs(const AddonServerEtaProgressInputs& other) const;
    bool operator==(const AddonServerEtaProgressInputs&) const = default;
};

// The countdown text: "~14:05 · 125s left" (local time, at most 9999 s).
QString etaCountdownText(const QDateTime& endAt);

// The bar (linear) or ring (44 × 44) with its percent label; a spinner
// while nothing is measurable.
class AddonServerEtaProgress : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRingSize = 44;

    explicit AddonServerEtaProgress(AddonServerEtaProgressInputs inputs, bool linear = true, QWidget* parent = nullptr);
    ~AddonServerEtaProgress() override;
    static AddonServerEtaProgress* fromInputs(AddonServerEtaProgressInputs inputs, bool linear = true,
                                              QWidget* parent = nullptr);

    // New values: a new key starts the time-based share over.
    void setInputs(AddonServerEtaProgressInputs inputs);
    const AddonServerEtaProgressInputs& inputs() const { return m_inputs; }
    bool isLinear() const { return m_linear; }
    double timeFraction() const { return m_timeFraction; }
    double shownFraction() const { return m_inputs.merged(m_timeFraction); }
    QString percentText() const;
    bool isMeasurable() const { return m_inputs.isMeasurable(); }
    // Ticks that raised the time-based share (the benchmark counts them).
    int rebuilds() const { return m_rebuilds; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

public slots:
    void onTick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Raises the time-based share to the clock's; true when it rose. The
    // caller repaints when what is shown changed.
    bool raiseTimeFraction();
    // The width of the widest percentage ("100%") in the bar's font.
    int percentLabelWidth(const QFont& font);
    // `text` laid out once in `font` while both stay the same.
    const QStaticText& percentLabel(const QString& text, const QFont& font);
    AddonServerEtaProgressInputs m_inputs;
    bool m_linear;
    QFont m_labelFont;
    int m_labelWidth = -1;
    QString m_percentText;
    QFont m_percentFont;
    QStaticText m_percentLabel;
    double m_timeFraction = 0;
    int m_rebuilds = 0;
};

// Text cut with an ellipsis after `maxLines` lines.
class ElidedTextLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedTextLabel(QString text = {}, int maxLines = 1, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    void setMaxLines(int lines);
    int maxLines() const { return m_maxLines; }
    void setColor(const QColor& color);
    const QColor& color() const { return m_color; }
    void setPointSize(qreal size);
    // Where a cut line loses its text (the end by default; the middle keeps
    // both ends of a folder path).
    void setElideMode(Qt::TextElideMode mode);
    // The lines as shown in the current width.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QStringList& layoutLines(int width) const;
    QStringList linesFor(const QString& text, int width) const;
    QString m_text;
    int m_maxLines;
    QColor m_color;
    Qt::TextElideMode m_elide = Qt::ElideRight;
    // The lines laid out for the text and look below, by width.
    struct Lines {
        QString text;
        int maxLines = 0;
        Qt::TextElideMode elide = Qt::ElideRight;
        QFont font;
        QHash<int, QStringList> byWidth;
    };
    mutable Lines m_lines;
    // The shown lines laid out for painting, kept while they and the font
    // stay: a list repaints every row's labels on every frame.
    struct Painted {
        QStringList lines;
        QFont font;
        QList<QStaticText> texts;
    };
    Painted m_painted;
};

// The countdown, with an optional base text in front ("Base · ~14:05 ·
// 125s left"); recomputed on the shared 1 s tick.
class AddonEtaSubtitle : public ElidedTextLabel {
    Q_OBJECT
public:
    AddonEtaSubtitle(QString baseText, QDateTime endAt, QColor color, QWidget* parent = nullptr);
    ~AddonEtaSubtitle() override;
    void refresh();

private:
    QString m_base;
    QDateTime m_endAt;
};

} // namespace zarvi
