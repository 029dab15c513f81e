/*
 * Translates enumeration members into the texts the service uses and back again. The forward
 * direction builds the text from the member's name, with a fixed exception where the service's
 * spelling differs. The reverse direction keeps no table of its own: it runs the forward
 * conversion over the members and compares.
 */
#include "utils/constants/enums.h"

namespace zarvi {

QString camelToSeparated(QStringView name, QChar separator)
{
    QString out;
    out.reserve(name.size() + 4);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (i > 0 && c.isUpper()) {
            const QChar previous = name[i - 1];
            // Only the first capital of a run gets a separator: "someURLName" becomes
            // "some_urlname", since the capitals after U follow an upper-case letter.
            if (previous.isLower() || previous.isDigit())
                out += separator;
        }
        out += c;
    }
    return out.toLower();
}

QString AddonsExtension::key(Addons addon)
{
    // Must precede the general rule, which would give "enhance_face".
    if (addon == Addons::enhanceFace)
        return QStringLiteral("ai_enhancement");
    return camelToSnakeCase(enumName(addon));
}

QString AddonsExtension::slug(Addons addon)
{
    if (addon == Addons::bodyShape)
        return QStringLiteral("bodyshape");
    return camelToKebabCase(enumName(addon));
}

std::optional<Addons> AddonsExtension::fromKey(QStringView key)
{
    // Comparing against key() covers the "ai_enhancement" exception too. The match is
    // case-sensitive.
    for (Addons addon : enumValues<Addons>()) {
        if (AddonsExtension::key(addon) == key)
            return addon;
    }
    return std::nullopt;
}

std::optional<Addons> AddonsExtension::fromSlug(QStringView slug)
{
    for (Addons addon : enumValues<Addons>()) {
        if (AddonsExtension::slug(addon) == slug)
            return addon;
    }
    return std::nullopt;
}

QString EmailTypeName::slug(EmailType type)
{
    return camelToKebabCase(enumName(type));
}

AppEnvironment appEnvironmentFromString(QStringView name)
{
    const QString lower = name.toString().toLower();
    if (lower == QLatin1String("dev") || lower == QLatin1String("development"))
        return AppEnvironment::dev;
    return AppEnvironment::prod;
}

} // namespace zarvi
