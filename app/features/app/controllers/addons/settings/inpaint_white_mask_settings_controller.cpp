#include "features/app/controllers/addons/settings/inpaint_white_mask_settings_controller.h"

namespace zarvi {

InpaintWhiteMaskSettingsController::InpaintWhiteMaskSettingsController() = default;

} // namespace zarvi
