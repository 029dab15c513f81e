#pragma once
// The form of body shape: the description, the level title, the four-step
// level control and a tip.
#include <QWidget>
#include <functional>
#include <optional>

namespace zarvi {

class BodyShapeSettingsController;

// The level control: a track with four nodes over four columns of titles.
// A press anywhere on it, and every move of a drag, picks the level nearest
// the pointer's x; the change action runs only when that level differs from
// the current one. The whole rectangle takes part in hit testing.
class BodyShapeLevelStepper : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInset = 24;
    static constexpr int kTrackHeight = 28;
    static constexpr int kCurrentNode = 26;
    static constexpr int kOtherNode = 14;
    static inline const QColor kBrandRed = QColor::fromRgba(0xFFD92D20);

    BodyShapeLevelStepper(int level, std::function<void(int)> onChanged, QWidget* parent = nullptr);

    int level() const { return m_level; }
    void setLevel(int level);
    // The level at x in a control `width` wide; none when the track has no
    // length (width − 48 ≤ 0).
    static std::optional<int> levelAt(double x, double width);
    // The centre of the node of a level (1 … 4) in a control `width` wide.
    static double nodeCentre(int level, double width);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void pick(double x);

    int m_level;
    std::function<void(int)> m_onChanged;
    double m_pressX = 0;
    bool m_dragged = false;
};

class BodyShapeSettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit BodyShapeSettingsForm(BodyShapeSettingsController* holder, QWidget* parent = nullptr);
    BodyShapeLevelStepper* stepper() const { return m_stepper; }

private:
    BodyShapeLevelStepper* m_stepper;
};

} // namespace zarvi
