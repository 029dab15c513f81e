#pragma once
// One expandable section of the editor's panels: a header (its title, an
// arrow, highlighted while open; the whole header the tap target) over a
// body that opens and closes in 300 ms on the Clock. The section does not
// decide whether it is open: a tap asks `onToggle` with the wished state,
// and the owner's list answers through setExpanded.
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace zarvi {

class ZClockAnimation;

class ExpandSection : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kAnimationMs = 300;
    static constexpr int kHeaderHeight = 44;

    ExpandSection(QString title, QWidget* body, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QWidget* header() const { return m_header; }
    QWidget* body() const { return m_body; }
    // The box the body opens in (its height animates).
    QWidget* bodyBox() const { return m_box; }
    bool isExpanded() const { return m_expanded; }
    // How far open, 0 to 1.
    qreal openness() const;
    void setExpanded(bool expanded, bool animate = true);
    void setOnToggle(std::function<void(bool open)> toggle) { m_onToggle = std::move(toggle); }
    void requestToggle();

signals:
    // The body's height changed (a step of the animation).
    void heightChanged();

private:
    void applyOpenness();

    QString m_title;
    QWidget* m_header;
    QWidget* m_box;
    QWidget* m_body;
    bool m_expanded = false;
    ZClockAnimation* m_animation;
    std::function<void(bool)> m_onToggle;
};

} // namespace zarvi
