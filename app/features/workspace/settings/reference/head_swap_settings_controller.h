#pragma once
// The settings holder of "head-swap" (also "head_swap"): one reference
// image, the head to put on the people of the workspace images, taken from
// disk, a drop or the add-on's saved references, uploaded at Apply.
#include "core/controller.h"
#include "core/observable.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"
#include "features/workspace/apply_queue/addon_apply_steps.h"
#include "features/workspace/settings/scene/reference_image_choice.h"

#include <QJsonObject>

namespace zarvi {

class ServiceContainer;

// The apply side's reader of the reference under a name of its own, so
// that the holders keep their field under the name the forms use.
class ReferenceApplySettings : public AddonApplySettings {
public:
    ImageModelPtr referenceImage() const final { return chosenReference(); }

protected:
    virtual ImageModelPtr chosenReference() const = 0;
};

class HeadSwapSettingsController final : public Controller,
                                         public AddonSettingsHolder,
                                         public ReferenceApplySettings,
                                         public ReferenceImageHolder,
                                         public AddonApplyValidityChanges {
    Q_OBJECT
public:
    static inline const QString kAddonKey = QStringLiteral("head-swap");

    // `container`: the one it is registered in, whose file dialogs the
    // reference's pick opens.
    explicit HeadSwapSettingsController(ServiceContainer& container);

    NullableObservable<ImageModelPtr> referenceImage;
    Observable<bool> isUploadingReference{false};
    Observable<bool> isDraggingOver{false};

    // {"reference_image_url": the trimmed address, or empty}.
    QJsonObject buildItemOptions() const override;
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override;
    // No "_enqueue_uuid"; "reference_image_url" as trimmed text, removed when
    // empty or missing; every other key passes.
    static QJsonObject finalizeRow(const QJsonObject& row);
    QJsonObject finalizeBatchRow(const QJsonObject& row) const override { return finalizeRow(row); }
    static bool hasHeadSwapMode(const QJsonObject& row);

    // The validity test of head swap (it has no other).
    bool hasReferenceImage() const override { return referenceImageUsable(); }
    void resetWorkspaceFields() override;

    ObservableBase applyValidity;
    const ObservableBase* applyValidityChanges() const override { return &applyValidity; }

protected:
    ImageModelPtr chosenReference() const override { return referenceImage.value().value_or(nullptr); }
};

// The reference address of a chosen image, trimmed; empty for none.
QString referenceAddressOf(const ImageModelPtr& image);
// A row's "reference_image_url" as trimmed text, removed when empty.
void finalizeReferenceAddress(QJsonObject& row);

} // namespace zarvi
