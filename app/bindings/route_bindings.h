#pragma once
#include "core/navigator.h"

namespace zarvi {

// The bindings of the route table: each registers the state holders of its
// screen before the screen is built, every time its route is opened.
// Registrations of a type that is registered already change nothing.

class AddonBinding final : public Binding {
public:
    void dependencies() override;
};
class AddonFavoriteBinding final : public Binding {
public:
    void dependencies() override;
};
class AddonDetailBinding final : public Binding {
public:
    void dependencies() override;
};
class AddonRenderPhotoBinding final : public Binding {
public:
    void dependencies() override;
};
class RenderPhotoDetailBinding final : public Binding {
public:
    void dependencies() override;
};
class CollectionsBinding final : public Binding {
public:
    void dependencies() override;
};
class EditBinding final : public Binding {
public:
    void dependencies() override;
};
class EmailVerificationBinding final : public Binding {
public:
    void dependencies() override;
};
class ForgetPasswordBinding final : public Binding {
public:
    void dependencies() override;
};
class LoginBinding final : public Binding {
public:
    void dependencies() override;
};
class OnBoardingBinding final : public Binding {
public:
    void dependencies() override;
};
class RegisterBinding final : public Binding {
public:
    void dependencies() override;
};
class ResetPasswordBinding final : public Binding {
public:
    void dependencies() override;
};
class ChangePasswordBinding final : public Binding {
public:
    void dependencies() override;
};
class PreviewSettingBinding final : public Binding {
public:
    void dependencies() override;
};
class ProfileBinding final : public Binding {
public:
    void dependencies() override;
};
class SavedImagesBinding final : public Binding {
public:
    void dependencies() override;
};

} // namespace zarvi
