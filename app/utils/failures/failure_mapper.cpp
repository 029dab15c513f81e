#include "utils/failures/failure_mapper.h"

#include "utils/helpers/shell_services.h"

namespace zarvi {

QString FailureMapper::toUserMessage(const ValidationFailure& failure)
{
    return resolveI18n(failure.message, failure.message);
}

QString FailureMapper::resolveI18n(const QString& key, const QString& fallback)
{
    const std::optional<QString> translated = ShellServices::translate(key);
    if (translated && !translated->isEmpty())
        return *translated;
    return fallback;
}

} // namespace zarvi
