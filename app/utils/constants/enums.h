#pragma once
// The shared enumerations. Every member has a name (its identifier, used
// wherever a member is stored or compared as text) and a position; the text
// form of a member is the enumeration's name, a point and the member's name
// ("Addons.upscale").
#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <optional>

namespace zarvi {

// The add-ons that code names directly (the catalogue itself comes from the
// service), in their declared order.
enum class Addons {
    upscale,
    restoreColorize,
    backgroundReplace,
    idPhoto,
    swapFace,
    enhanceFace,
    removeObject,
    lightingEffect,
    weatherEffect,
    beautifySurface,
    beautifyHouse,
    inpaintWhiteMask,
    productBackground,
    productRetouch,
    fashionTryon,
    portrait,
    promptEdit,
    faceRetouch,
    styleTransfer,
    makeupRetouch,
    skinRetouch,
    reflectedGlass,
    addDetail,
    visualEffect,
    headSwap,
    bodyShape,
};

// The single-image editor's tools; undo steps and tool-state snapshots store
// a member by its name.
enum class FunctionTool {
    select,
    crop,
    editImage,
    back,
    pen,
    makeup,
    skinRetouch,
    skinSmooth,
    skinLightening,
    skinWhitePink,
    facialDetail,
    hair,
    eye,
    eyeBrows,
    eyeLiner,
    eyeLashes,
    eyeShadow,
    slim,
    bodyShape,
    lip,
    history,
    more,
};

// The kinds of verification e-mail the service sends.
enum class EmailType { verifyEmail, resetPassword, changePassword };

// The outcome of an update check; the positions are used.
enum class AppUpdateStatus { unavailable, upToDate, updateAvailable };

// The build environment.
enum class AppEnvironment { dev, prod };

// The look of the shared secondary button.
enum class ButtonVariant { solid, secondary };

// Where the shared solid button puts its icon.
enum class IconPosition { left };

// The size of the drop zones' drag overlay.
enum class SizeVariant { normal, small };

// Names of the members, in declared order.
template <typename E>
struct EnumTraits;

#define ZARVI_ENUM_TRAITS(Type, ...)                                                                                   \
    template <>                                                                                                        \
    struct EnumTraits<Type> {                                                                                          \
        static constexpr const char* typeName = #Type;                                                                 \
        static constexpr auto names = std::to_array<const char*>({__VA_ARGS__});                                       \
    };

ZARVI_ENUM_TRAITS(Addons, "upscale", "restoreColorize", "backgroundReplace", "idPhoto", "swapFace", "enhanceFace",
                  "removeObject", "lightingEffect", "weatherEffect", "beautifySurface", "beautifyHouse",
                  "inpaintWhiteMask", "productBackground", "productRetouch", "fashionTryon", "portrait", "promptEdit",
                  "faceRetouch", "styleTransfer", "makeupRetouch", "skinRetouch", "reflectedGlass", "addDetail",
                  "visualEffect", "headSwap", "bodyShape")
ZARVI_ENUM_TRAITS(FunctionTool, "select", "crop", "editImage", "back", "pen", "makeup", "skinRetouch", "skinSmooth",
                  "skinLightening", "skinWhitePink", "facialDetail", "hair", "eye", "eyeBrows", "eyeLiner", "eyeLashes",
                  "eyeShadow", "slim", "bodyShape", "lip", "history", "more")
ZARVI_ENUM_TRAITS(EmailType, "verifyEmail", "resetPassword", "changePassword")
ZARVI_ENUM_TRAITS(AppUpdateStatus, "unavailable", "upToDate", "updateAvailable")
ZARVI_ENUM_TRAITS(AppEnvironment, "dev", "prod")
ZARVI_ENUM_TRAITS(ButtonVariant, "solid", "secondary")
ZARVI_ENUM_TRAITS(IconPosition, "left")
ZARVI_ENUM_TRAITS(SizeVariant, "normal", "small")
#undef ZARVI_ENUM_TRAITS

template <typename E>
constexpr std::size_t enumCount()
{
    return EnumTraits<E>::names.size();
}

// Every member, in declared order.
template <typename E>
constexpr std::array<E, enumCount<E>()> enumValues()
{
    std::array<E, enumCount<E>()> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<E>(i);
    return values;
}

template <typename E>
QString enumName(E value)
{
    return QString::fromLatin1(EnumTraits<E>::names[static_cast<std::size_t>(value)]);
}

// "Addons.upscale".
template <typename E>
QString enumToString(E value)
{
    return QString::fromLatin1(EnumTraits<E>::typeName) + QLatin1Char('.') + enumName(value);
}

// The member of that exact name.
template <typename E>
std::optional<E> enumFromName(QStringView name)
{
    for (std::size_t i = 0; i < enumCount<E>(); ++i) {
        if (name == QLatin1String(EnumTraits<E>::names[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// "inpaintWhiteMask" -> "inpaint_white_mask" / "inpaint-white-mask": a
// separator wherever a lower-case letter or a digit is directly followed by
// an upper-case letter, then everything lower-cased.
QString camelToSeparated(QStringView name, QChar separator);
inline QString camelToSnakeCase(QStringView name)
{
    return camelToSeparated(name, QLatin1Char('_'));
}
inline QString camelToKebabCase(QStringView name)
{
    return camelToSeparated(name, QLatin1Char('-'));
}

// The two texts under which the service knows an add-on.
struct AddonsExtension {
    // Snake case of the name; "ai_enhancement" for enhanceFace.
    static QString key(Addons addon);
    // Kebab case of the name; "bodyshape" for bodyShape. The path segment
    // after "ai-addons/" and the catalogue's add-on key.
    static QString slug(Addons addon);
    static std::optional<Addons> fromKey(QStringView key);
    static std::optional<Addons> fromSlug(QStringView slug);
};

struct EmailTypeName {
    // "verify-email", "reset-password", "change-password".
    static QString slug(EmailType type);
};

// "dev" or "development" in any letter case gives dev; every other name
// gives prod.
AppEnvironment appEnvironmentFromString(QStringView name);

} // namespace zarvi
