#pragma once
// Turns an error key of the photo service ("error.auth.user_not_found") and
// the error's data into a message of the current locale.
#include "generated/translations.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace zarvi {

// The message for `key` in the current locale, or nothing: the caller then
// shows the service's own message. The key is trimmed; a key the tree lacks
// that begins with "error." is tried once more without that prefix; a text
// equal to the key counts as none. A parametrised text gets its arguments
// from `data`: `email` from "emails" (a list, joined with ", ") or "email",
// every other parameter from the member of the same name. Never fails.
std::optional<QString> getTranslatedString(const QString& key, const QVariantMap& data = {});
std::optional<QString> getTranslatedString(const QString& key, const QJsonObject& data);

// The value given to a text's `email` parameter: the items of "emails"
// joined with ", " (an empty list gives an empty text), else "email", else
// an empty text; nothing when "emails" is there but is not a list.
std::optional<QString> errorEmailArgument(const QVariantMap& data);

// The same lookup on a given tree.
std::optional<QString> translateKey(const Translations& root, const QString& key, const QVariantMap& data = {});

} // namespace zarvi
