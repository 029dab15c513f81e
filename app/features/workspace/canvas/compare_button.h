#pragma once
// The round canvas buttons of the strip's header: the compare mode
// ("slider" or "split") and the fit to screen. The compare button manages
// itself from a workspace (viewed image, its job, the compare mode) when it
// is given the container that workspace lives in; the gallery's detail
// screen drives it with its own values.
#include <QAbstractButton>
#include <functional>
#include <optional>

namespace zarvi {

class ServiceContainer;

// A dark round 36 px button with a tinted icon, at half opacity while
// disabled (taps then do nothing).
class CanvasRoundButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSide = 36;
    CanvasRoundButton(QString icon, int iconSide, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {kSide, kSide}; }
    void setHighlighted(bool on);
    bool isHighlighted() const { return m_highlighted; }
    // Drawn at half opacity and ignores taps when false.
    void setActive(bool on);
    bool isActive() const { return m_active; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_icon;
    int m_iconSide;
    bool m_highlighted = false;
    bool m_active = true;
    bool m_hovered = false;
};

class CompareButton : public CanvasRoundButton {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<bool> splitActive;
        std::function<void()> onTap;
        std::optional<bool> enabled;
    };
    // Self-managed: follows the workspace holder and the process tracker
    // found in `container`.
    explicit CompareButton(ServiceContainer& container, QWidget* parent = nullptr);
    // Driven by the caller; missing values: split off, enabled.
    explicit CompareButton(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);

private:
    void refresh();
    void tap();

    // The workspace's container; null while driven by the caller.
    ServiceContainer* m_container = nullptr;
    Inputs m_inputs;
};

class FitScreenButton : public CanvasRoundButton {
    Q_OBJECT
public:
    explicit FitScreenButton(std::function<void()> onTap, QWidget* parent = nullptr);
};

} // namespace zarvi
