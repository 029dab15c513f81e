#pragma once
#include "utils/failures/app_failure.h"

#include <QString>

namespace zarvi {

class FailureMapper {
public:
    // The translation of the failure's key in the current locale; the key
    // itself when the text tree has no (or an empty) text for it.
    static QString toUserMessage(const ValidationFailure& failure);

private:
    static QString resolveI18n(const QString& key, const QString& fallback);
};

} // namespace zarvi
