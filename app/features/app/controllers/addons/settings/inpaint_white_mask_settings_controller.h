#pragma once
// The settings holder of the "inpaint-white-mask" add-on: the brush only
// (an optional placement region for the described object) and the prompt.
#include "features/app/features/mask_tools/mask_paint_controller.h"

namespace zarvi {

class InpaintWhiteMaskSettingsController final : public MaskPaintController {
    Q_OBJECT
public:
    InpaintWhiteMaskSettingsController();

    bool hasAreaTools() const override { return false; }

    // The object to add, as typed.
    Observable<QString> prompt;

    // Draw on, or off again (navigate).
    void selectTool() { MaskPaintController::selectTool(RemoveObjectToolMode::draw); }
    using MaskPaintController::selectTool;
};

} // namespace zarvi
