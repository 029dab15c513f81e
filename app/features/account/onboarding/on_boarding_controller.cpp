/*
 * Drives the introduction's pager and remembers that the introduction is over. The move methods
 * only ask the pager to animate; its pageChanged signal then updates the index, from which the
 * next move is reckoned.
 */
#include "features/account/onboarding/on_boarding_controller.h"

#include "core/navigator.h"
#include "core/service_container.h"
#include "utils/constants/z_routes.h"
#include "utils/network/network_hooks.h"
#include "utils/storage/key_value_store.h"

namespace zarvi {

OnBoardingController::OnBoardingController(ServiceContainer& container, KeyValueStore* store, QObject* parent)
    : Controller(parent), m_container(container), m_store(store)
{
    connect(&pageController, &ZPageController::pageChanged, this, [this](int page) { updatePageIndicator(page); });
}

KeyValueStore& OnBoardingController::store() const
{
    return m_store ? *m_store : m_container.find<KeyValueStore>();
}

QEasingCurve OnBoardingController::easeInToLinear()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The segment starts at (0, 0) implicitly and must end at (1, 1) for a complete curve.
    curve.addCubicBezierSegment(QPointF(0.67, 0.03), QPointF(0.65, 0.09), QPointF(1.0, 1.0));
    return curve;
}

int OnBoardingController::updatePageIndicator(int index)
{
    currentPageIndex = index;
    return index;
}

// Does nothing on the last page, index 2 of 3. Two quick calls at index 0 both aim for page 1
// until the pager reports a change.
void OnBoardingController::nextPage()
{
    if (currentPageIndex.value() < kPageCount - 1)
        pageController.animateToPage(currentPageIndex.value() + 1, kAnimationMs, easeInToLinear());
}

void OnBoardingController::previousPage()
{
    if (currentPageIndex.value() > 0)
        pageController.animateToPage(currentPageIndex.value() - 1, kAnimationMs, easeInToLinear());
}

void OnBoardingController::dotNavigationClick(int index)
{
    pageController.animateToPage(index, kAnimationMs, easeInToLinear());
}

void OnBoardingController::skipPage()
{
    // Written before navigating, so the flag is kept even without a navigator.
    store().write(kFirstTimeKey, false);
    Network::debug(QStringLiteral("IS_FIRST_TIME - false"));
    if (Navigator* navigator = Navigator::current())
        navigator->offNamed(ZRoutes::login);
}

} // namespace zarvi
