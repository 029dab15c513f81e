#pragma once
#include "core/controller.h"
#include "core/observable.h"
#include "features/account/onboarding/z_page_controller.h"

#include <QEasingCurve>

namespace zarvi {

class KeyValueStore;
class ServiceContainer;

// The state of the introduction ("/on-boarding"): the pager of its three
// pages and the page shown. The index follows the pager's reports, not the
// start of an animation.
class OnBoardingController : public Controller {
    Q_OBJECT
public:
    static constexpr int kPageCount = 3;
    static constexpr qint64 kAnimationMs = 500;
    static inline const QString kFirstTimeKey = QStringLiteral("IS_FIRST_TIME");

    // `container` is the one it is registered in. `store`: where the end of
    // the introduction is remembered; the container's store when null.
    explicit OnBoardingController(ServiceContainer& container, KeyValueStore* store = nullptr,
                                  QObject* parent = nullptr);

    // Ease-in to linear: cubic Bézier through (0.67, 0.03) and (0.65, 0.09).
    static QEasingCurve easeInToLinear();

    ZPageController pageController{kPageCount, 0};
    Observable<int> currentPageIndex{0};

    int updatePageIndicator(int index);
    void nextPage();
    void previousPage();
    void dotNavigationClick(int index);
    // "IS_FIRST_TIME" false, then the sign-in page in place of the introduction.
    void skipPage();

private:
    KeyValueStore& store() const;

    ServiceContainer& m_container;
    KeyValueStore* m_store;
};

} // namespace zarvi
