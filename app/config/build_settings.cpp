#include "config/build_settings.h"

#include "config/generated_build_settings.h"

namespace zarvi {

const BuildSettings& BuildSettings::compiled()
{
    static const BuildSettings settings = [] {
        BuildSettings built;
        built.environmentName = QString::fromUtf8(generated::kAppEnvironmentName);
        for (const generated::BuildSettingEntry& entry : generated::kBuildSettings)
            built.values.insert(QString::fromLatin1(entry.key), QString::fromUtf8(entry.value));
        return built;
    }();
    return settings;
}

} // namespace zarvi
