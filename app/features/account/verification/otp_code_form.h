#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

class QLabel;

namespace zarvi {

class ButtonPrimary;
class OtpCodeState;
class OtpTextField;
class ZTextLink;

// The layout shared by the code page and the code dialogs: title, the line
// "We sent a verification link to" with the address in medium weight, six
// code boxes spread over the width, the verify button, the resend line and
// a way out (back to the sign-in page, or Cancel). A complete code is never
// sent by itself: Enter in any box or the button verifies.
class OtpCodeForm : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString address;
        // The first box takes the focus when shown (the dialogs).
        bool autofocusFirst = false;
        // The dialogs draw the inactive verify button at 70 % opacity.
        bool dialogLook = false;
        std::function<void()> onVerify;
        std::function<void()> onResend;
        // The resend link's text during the cool-down.
        std::function<QString(int secondsLeft)> cooldownText;
        // The way out at the bottom.
        QString exitText;
        QString exitIcon;
        std::function<void()> onExit;
    };

    OtpCodeForm(OtpCodeState& state, Options options, QWidget* parent = nullptr);

    // Opens the form as a code dialog: modal, not closed by a click beside
    // it, centred, at most 640 wide, on the frosted card. Its Cancel link
    // empties the six boxes and closes exactly this dialog (options.onExit
    // runs after that, when set). The route id, 0 without a navigator.
    static quint64 openDialog(OtpCodeState& state, Options options, const QString& routeName);

    OtpTextField* box(int index) const { return m_boxes.at(std::size_t(index)); }
    ButtonPrimary* verifyButton() const { return m_verify; }
    ZTextLink* resendLink() const { return m_resend; }
    ZTextLink* exitLink() const { return m_exit; }
    QLabel* subtitleLabel() const { return m_subtitle; }

private:
    void submitIfComplete();
    OtpCodeState& m_state;
    Options m_options;
    std::array<OtpTextField*, 6> m_boxes{};
    QLabel* m_subtitle = nullptr;
    ButtonPrimary* m_verify = nullptr;
    ZTextLink* m_resend = nullptr;
    ZTextLink* m_exit = nullptr;
};

} // namespace zarvi
