#pragma once
// The checks behind the form fields. A check gives none for a valid value,
// else the message to show under the field, in the current locale.
#include <QString>
#include <iterator>
#include <optional>

namespace zarvi {

class ZValidator {
public:
    using Result = std::optional<QString>;

    // `validation.fieldIsRequired` for none or empty; blanks are a value.
    static Result validateEmptyText(const QString& fieldName, const std::optional<QString>& value);
    static Result validateEmail(const std::optional<QString>& value);
    static Result validatePassword(const std::optional<QString>& value);
    // Fixed Vietnamese texts; the comparison is exact.
    static Result validateConfirmPassword(const QString& password, const std::optional<QString>& value);
    static Result validatePhoneNumber(const std::optional<QString>& value);
    static Result validateUsername(const std::optional<QString>& value);

    // The add-on workspace's guard before Apply: true for a non-empty
    // selection; otherwise a warning notification and false.
    template <typename List>
    static bool addonHasSelectionOrWarn(const List& selected)
    {
        return hasSelectionOrWarn(std::size(selected) > 0);
    }

    // Eight digits in a row that each rise by one, or each fall by one.
    static bool hasSequentialDigits(const QString& digits);

private:
    static bool hasSelectionOrWarn(bool hasSelection);
};

} // namespace zarvi
