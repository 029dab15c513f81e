#include "bindings/portrait_tool_seams.h"

#include "bindings/settings_holder_registration.h"
#include "core/service_container.h"
#include "features/workspace/screen/addon_settings_forms.h"
#include "features/workspace/settings/portrait/body_shape_settings_controller.h"
#include "features/workspace/settings/portrait/body_shape_settings_form.h"
#include "features/workspace/settings/portrait/enhance_face_settings_controller.h"
#include "features/workspace/settings/portrait/face_retouch_settings_controller.h"
#include "features/workspace/settings/portrait/id_photo_settings_controller.h"
#include "features/workspace/settings/portrait/id_photo_settings_form.h"
#include "features/workspace/settings/portrait/portrait_settings_controller.h"
#include "features/workspace/settings/portrait/portrait_settings_form.h"
#include "features/workspace/settings/portrait/prompt_edit_settings_controller.h"
#include "features/workspace/settings/portrait/restore_colorize_settings_controller.h"
#include "features/workspace/settings/portrait/restore_colorize_settings_form.h"
#include "features/workspace/settings/portrait/retouch_settings_forms.h"
#include "features/workspace/settings/portrait/skin_retouch_settings_controller.h"
#include "features/workspace/settings/portrait/upscale_settings_controller.h"
#include "features/workspace/settings/portrait/upscale_settings_form.h"

namespace zarvi {

namespace {

// The form of `keys`, made over the registered holder; the generic form
// while the holder is not there.
template <class Holder, class Form>
void registerForm(const QStringList& keys)
{
    AddonSettingsForms::install(keys, []() -> QWidget* {
        Holder* holder = ServiceContainer::instance().findOrNull<Holder>();
        return holder ? new Form(holder) : nullptr;
    });
}

} // namespace

void PortraitToolSeams::install()
{
    using Kind = AddonSettingsHolderKind;
    registerSettingsHolder<UpscaleSettingsController>(Kind::Upscale);
    registerSettingsHolder<RestoreColorizeSettingsController>(Kind::RestoreColorize);
    registerSettingsHolder<PortraitSettingsController>(Kind::Portrait);
    registerSettingsHolder<PromptEditSettingsController>(Kind::PromptEdit);
    registerSettingsHolder<EnhanceFaceSettingsController>(Kind::EnhanceFace);
    registerSettingsHolder<BodyShapeSettingsController>(Kind::BodyShape);
    registerSettingsHolder<FaceRetouchSettingsController>(Kind::FaceRetouch);
    registerSettingsHolder<MakeupRetouchSettingsController>(Kind::MakeupRetouch);
    registerSettingsHolder<SkinRetouchSettingsController>(Kind::SkinRetouch);
    registerSettingsHolder<IDPhotoSettingsController>(Kind::IDPhoto);

    registerForm<UpscaleSettingsController, UpscaleSettingsForm>({QStringLiteral("upscale")});
    registerForm<RestoreColorizeSettingsController, RestoreColorizeSettingsForm>({QStringLiteral("restore-colorize")});
    registerForm<PortraitSettingsController, PortraitSettingsForm>({QStringLiteral("portrait")});
    registerForm<PromptEditSettingsController, PromptEditSettingsForm>({QStringLiteral("prompt-edit")});
    registerForm<BodyShapeSettingsController, BodyShapeSettingsForm>(
        {QStringLiteral("bodyshape"), QStringLiteral("body-shape"), QStringLiteral("body_shape")});
    registerForm<FaceRetouchSettingsController, FaceMakeupRetouchSettingsForm>(
        {QStringLiteral("face-retouch"), QStringLiteral("face_retouch")});
    registerForm<MakeupRetouchSettingsController, FaceMakeupRetouchSettingsForm>(
        {QStringLiteral("makeup-retouch"), QStringLiteral("makeup_retouch")});
    registerForm<IDPhotoSettingsController, IDPhotoSettingsForm>({QStringLiteral("id-photo")});
    registerForm<SkinRetouchSettingsController, SkinRetouchSettingsForm>(
        {QStringLiteral("skin-retouch"), QStringLiteral("skin_retouch")});
}

} // namespace zarvi
