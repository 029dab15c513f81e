#pragma once
// The button that opens the current result in the external image editor.
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;

namespace zarvi {

class ClockTimer;
class ZSpinAnimation;

// The editor's icon ("assets/icons/adobe-photoshop-icon.png") at a size.
struct PhotoshopIcon {
    static inline const QString kPath = QStringLiteral("assets/icons/adobe-photoshop-icon.png");
    static QPixmap pixmap(int size, qreal devicePixelRatio);
};

// A 44 x 44 button with the editor's icon. Its owner gives it the three
// values it shows: `disabled`, `loading` (the open service's busy flag) and
// the action of a press. A press runs the action only when the button is
// neither disabled nor loading; while loading a white spinner stands in for
// the icon, and while disabled (or loading) the icon is dimmed. Hovering
// for 300 ms shows "Open in Photoshop" below it, also when disabled.
class PhotoshopIconButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 44;
    static constexpr int kIconSize = 24;
    static constexpr int kSpinnerSize = 18;
    static constexpr int kSpinnerStroke = 2;
    static constexpr int kTooltipDelayMs = 300;
    static constexpr qreal kDimmedOpacity = 0.4;

    explicit PhotoshopIconButton(bool disabled = false, bool loading = false, std::function<void()> onPressed = {},
                                 QWidget* parent = nullptr);
    ~PhotoshopIconButton() override;

    void setState(bool disabled, bool loading);
    void setOnPressed(std::function<void()> onPressed);
    bool isDisabledState() const { return m_disabled; }
    bool isLoading() const { return m_loading; }
    // Neither disabled nor loading, and with an action: a press runs it.
    bool isActive() const;
    // The opacity the icon is drawn at.
    qreal iconOpacity() const;
    // Runs the action when active (a click or the keyboard).
    void press();

    // The tooltip below the button, while it shows (else null).
    QLabel* tooltip() const;
    ZSpinAnimation* spinner() const { return m_spinner; }
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showTooltip();
    void hideTooltip();
    void sync();

    bool m_disabled;
    bool m_loading;
    std::function<void()> m_onPressed;
    bool m_hovered = false;
    bool m_pressed = false;
    ZSpinAnimation* m_spinner;
    std::unique_ptr<ClockTimer> m_tooltipTimer;
    QPointer<QLabel> m_tooltip;
};

} // namespace zarvi
