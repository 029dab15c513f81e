#pragma once
#include "common/widgets/z_button_base.h"

#include <QPointF>
#include <QVariantAnimation>

namespace zarvi {

// The canvas's small "start over" chip: a refresh icon and a text on a dark
// translucent chip. A tap draws a touch ripple and runs the action; while
// not enabled it is faded and ignores taps.
class ResetEditorButton : public ZButtonBase {
    Q_OBJECT
public:
    static constexpr const char* kRefreshIcon = ":/zarvi/icons/refresh.svg";

    explicit ResetEditorButton(const QString& text = {}, Action action = {}, bool enabled = true,
                               QWidget* parent = nullptr);
    void setEnabledFlag(bool enabled);
    bool enabledFlag() const { return m_enabledFlag; }
    bool isActive() const override { return m_enabledFlag && hasAction(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_enabledFlag = true;
    QVariantAnimation m_ripple;
    QPointF m_rippleCenter;
};

} // namespace zarvi
