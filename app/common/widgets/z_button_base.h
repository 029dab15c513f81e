#pragma once
#include <QAbstractButton>
#include <functional>

namespace zarvi {

// Base of the shared buttons: holds the caller's action, knows whether the
// button is active, tracks hover and press for the painted looks. A button
// that is not active is disabled for input, so no click, key or
// programmatic click() reaches its action.
class ZButtonBase : public QAbstractButton {
    Q_OBJECT
public:
    using Action = std::function<void()>;
    explicit ZButtonBase(QWidget* parent = nullptr);

    void setAction(Action action);
    bool hasAction() const { return bool(m_action); }
    // Whether a tap runs the action. By default: an action is given.
    virtual bool isActive() const { return hasAction(); }
    bool isHovered() const { return m_hovered; }

protected:
    // Re-reads isActive() after a change of what it depends on.
    void refreshActive();
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void runAction();
    Action m_action;
    bool m_hovered = false;
};

} // namespace zarvi
