#pragma once
#include <QWidget>
#include <functional>

class QLabel;

namespace zarvi {

class ButtonPrimary;

// A centred column: a cloud-off icon, the message, and a Retry button
// (160 wide) that shows its spinner and ignores taps while retrying.
class ZLoadErrorWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCloudOffIcon = ":/zarvi/icons/cloud-off.svg";
    ZLoadErrorWidget(const QString& message, std::function<void()> onRetry, bool retrying = false,
                     QWidget* parent = nullptr);
    void setMessage(const QString& message);
    void setRetrying(bool retrying);
    ButtonPrimary* retryButton() const { return m_button; }
    QString message() const;

private:
    QLabel* m_message;
    ButtonPrimary* m_button;
};

// The notice of a private-relay e-mail address: nothing (no space) unless
// shown; then a blue-tinted box with an information icon and the warning.
class ApplePrivateRelayNotification : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kInfoIcon = ":/zarvi/icons/info-icon.svg";
    explicit ApplePrivateRelayNotification(bool show, QWidget* parent = nullptr);
    void setShow(bool show);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_text;
};

} // namespace zarvi
