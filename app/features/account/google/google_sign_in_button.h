#pragma once
#include "common/widgets/z_button_base.h"
#include "core/observable.h"
#include "utils/theme/z_layout_metrics.h"

#include <QPointer>

namespace zarvi {

class GoogleSignInController;
class ZSpinAnimation;

// The outlined white "Sign in with Google" button of the sign-in and
// sign-up pages: the Google logo, 16 of space and the text. While its busy
// flag is set it has no action and shows a 20 px progress ring after the
// text.
class GoogleSignInButton : public ZButtonBase {
    Q_OBJECT
public:
    static constexpr int kHeight = ZLayoutMetrics::controlHeight;
    static constexpr int kLogoSize = 20;
    static constexpr int kLogoGap = 16;
    static constexpr int kRingSize = 20;
    static constexpr int kRingGap = 12;
    static inline const QString kLogoPath = QStringLiteral("assets/logos/google-icon.svg");

    // Runs `action` on a tap unless `busy` is set; `busy` must outlive the
    // button or be destroyed with its owner (the button then stays idle).
    GoogleSignInButton(const Observable<bool>& busy, Action action, QWidget* parent = nullptr);
    // Starts the controller's Google sign-in on a tap.
    explicit GoogleSignInButton(GoogleSignInController& controller, QWidget* parent = nullptr);

    bool isBusy() const;
    bool isActive() const override;
    // Tests and still pictures: the ring at a fixed point of its turn.
    void freezeRing(qreal progress);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void syncBusy();

    QPointer<const Observable<bool>> m_busy;
    ZSpinAnimation* m_spin;
};

} // namespace zarvi
