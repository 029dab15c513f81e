/*
 * Turns a gender choice into text and back, with the reverse lookup comparing against the forward
 * one so that both share one spelling.
 */
#include "features/services/tool_state/tool_settings_holders.h"

namespace zarvi {

QString genderOptionName(GenderOption option)
{
    switch (option) {
    case GenderOption::male:
        return QStringLiteral("male");
    case GenderOption::female:
        return QStringLiteral("female");
    case GenderOption::face:
        // Leaves the switch for the final return, which also covers a value outside the enum.
        break;
    }
    return QStringLiteral("face");
}

QString genderOptionText(GenderOption option)
{
    return QStringLiteral("GenderOption.") + genderOptionName(option);
}

std::optional<GenderOption> genderOptionFromName(const QString& name)
{
    for (GenderOption option : {GenderOption::male, GenderOption::female, GenderOption::face}) {
        if (genderOptionName(option) == name)
            return option;
    }
    return std::nullopt;
}

} // namespace zarvi
