#pragma once
#include "core/observable.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace zarvi {

class ZDebouncer;
class SliderTool;

// The slider of SliderTool: a 3 px track, red up to the value, grey after,
// a white thumb, and a value bubble while it is dragged.
class ZSliderTrack : public QWidget {
    Q_OBJECT
public:
    explicit ZSliderTrack(SliderTool* tool);
    bool isDragging() const { return m_dragging; }
    QSize sizeHint() const override { return {200, 40}; }
    // The value under a point of the track, snapped to the slider's steps.
    double valueAt(qreal x) const;
    QRectF trackRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SliderTool* m_tool;
    bool m_dragging = false;
    friend class SliderTool;
};

// A labelled slider for one number of a tool: a heading row with optional
// icons, the slider and a box with the current value. Dragging writes the
// value at once and reports the finished change 500 ms after the last drag
// end; each wheel step over the slider row reports at once.
class SliderTool : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kDebounceMs = 500;
    static constexpr int kDefaultDivisions = 100;

    struct Config {
        Observable<double>* value = nullptr;
        QString label{};
        std::function<void(double)> onChangeEnd;
        double minimum = 0;
        double maximum = 1;
        std::optional<int> divisions{};
        int labelDigits = 0;
        QString leadingIcon{};
        QString trailingIcon{};
    };

    explicit SliderTool(Config config, QWidget* parent = nullptr);
    ~SliderTool() override;

    const Config& config() const { return m_config; }
    double value() const;
    // The number of steps the slider snaps to.
    int sliderDivisions() const;
    // The value as the box and the bubble show it.
    QString formattedValue() const;
    static QString format(double value, int digits);
    // The step of one wheel notch: (maximum - minimum) / divisions, or 1.
    double wheelStep() const;

    // What a drag does: every change, and its end.
    void dragTo(double value);
    void dragEnd(double value);
    // One wheel step: dy > 0 lowers the value, dy < 0 raises it.
    void wheelStepBy(int dy);

    QLabel* valueBox() const { return m_valueBox; }
    // The bubble over the thumb while the slider is dragged.
    QLabel* valueIndicator() const { return m_indicator; }
    void setIndicatorShown(bool shown);
    ZSliderTrack* track() const { return m_track; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    Config m_config;
    std::unique_ptr<ZDebouncer> m_debouncer;
    ZSliderTrack* m_track;
    QLabel* m_valueBox;
    QLabel* m_indicator;
    QWidget* m_sliderRow;
};

} // namespace zarvi
