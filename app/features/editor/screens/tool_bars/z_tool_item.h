#pragma once
// One button of the editor's tool bars: a 24 × 24 icon on the highlight
// colour while active or hovered (bright icon), else on nothing (dimmed
// icon), and its label as a tooltip after the pointer rests 200 ms (on the
// Clock). The bar says what "active" and "hovered" mean and what a press,
// entering and leaving do.
#include "core/clock.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;

namespace zarvi {

class ZToolItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 50;
    static constexpr int kIcon = 24;
    static constexpr qint64 kTooltipDelayMs = 200;

    struct Behaviour {
        std::function<bool()> isActive;
        std::function<bool()> isHovering;
        std::function<void()> onTap;
        std::function<void()> onEnter;
        std::function<void()> onLeave;
    };

    ZToolItem(QString icon, QString label, Behaviour behaviour, QWidget* parent = nullptr);
    ~ZToolItem() override;

    QString icon() const { return m_icon; }
    QString label() const { return m_label; }
    bool isHighlighted() const;
    // The tooltip while it is shown, else null.
    QLabel* tooltip() const { return m_tooltipShown ? m_tooltip : nullptr; }

    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showTooltip();
    void hideTooltip();

    QString m_icon;
    QString m_label;
    Behaviour m_behaviour;
    std::unique_ptr<ClockTimer> m_tooltipTimer;
    QLabel* m_tooltip = nullptr;
    bool m_tooltipShown = false;
};

// The thin rule between groups of a bar.
class ZToolBarDivider : public QWidget {
    Q_OBJECT
public:
    explicit ZToolBarDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zarvi
