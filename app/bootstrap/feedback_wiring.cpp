#include "bootstrap/feedback_wiring.h"

#include "common/widgets/layout/z_frame_services.h"
#include "core/service_container.h"
#include "features/preferences/feedback/feedback_modal.h"

namespace zarvi {

void installFeedback()
{
    FrameServices::hooks().openFeedback = [](QWidget* context) {
        FeedbackModal::openFrom(ServiceContainer::instance(), context);
    };
}

} // namespace zarvi
