#pragma once
// The settings holder of the "inpaint-white-mask" add-on: the brush only
// (an optional placement region for the described object) and the prompt.
#include "features/workspace/apply_queue/addon_apply_steps.h"
#include "features/workspace/mask_tools/mask_paint_controller.h"

#include <QTextDocument>

namespace zarvi {

class InpaintWhiteMaskSettingsController final : public MaskPaintController, public AddonApplyValidityChanges {
    Q_OBJECT
public:
    static constexpr int kDefaultPromptLimit = 4000;

    // `container` is the one it is registered in (the workspace's).
    explicit InpaintWhiteMaskSettingsController(ServiceContainer& container);
    ServiceContainer& container() const { return m_container; }

    bool hasAreaTools() const override { return false; }
    MaskOutputProfile outputProfile() const override;

    // The object prompt's field text and its observable copy.
    QTextDocument* const promptController;
    Observable<QString> prompt;
    // Raised when the prompt changes (the mask has its own revision).
    ObservableBase applyValidity;
    const ObservableBase* applyValidityChanges() const override { return &applyValidity; }
    // Sets the field's text (and so `prompt`).
    void setPromptText(const QString& text);

    // Draw on, or off again (navigate).
    void selectTool() { MaskPaintController::selectTool(RemoveObjectToolMode::draw); }
    using MaskPaintController::selectTool;

    // ---- apply
    // The current add-on's "prompt_max_length" when it is a number above 0
    // (its integer part), else 4000.
    int maxPromptLength() const;
    bool _promptWithinLimit() const;
    // A prompt within the limit; the mask is optional.
    bool isValid() const override;
    QJsonObject buildItemOptions() const override;
    // With an uploaded, current mask its composite; without mask content
    // the plain image (its result, else its service address). A painted
    // mask that is not uploaded and current gives no row: the plain image
    // would drop the painted region without a word.
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;
    std::optional<QList<QJsonObject>> buildBatchDataForQueueSlice(const QList<ImageModelPtr>& images) const override;
    // A job of the image finished: its mask is cleared (one undo step), the
    // next working picture is the new result, the tool goes back to
    // navigate.
    void onApplyCompleted(const QString& uuid);

private:
    ServiceContainer& m_container;
};

} // namespace zarvi
