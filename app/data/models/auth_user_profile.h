#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace zarvi {

// The signed-in user as the application uses it, read from the map stored
// under "currentUser" (the service's user-info "data", kept unchanged). The
// service is loose about names and types, so every field is read tolerantly
// and nothing here ever throws; an unreadable map gives an empty record.
struct AuthUserProfile {
    std::optional<QString> id;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> phone;
    std::optional<QString> country;
    std::optional<QString> photoUrl;
    std::optional<int> addonMaxConcurrent;

    bool operator==(const AuthUserProfile&) const = default;

    // A map gives a record; anything else (none, a list, a number) gives none.
    static std::optional<AuthUserProfile> tryParse(const QJsonValue& stored);
    static AuthUserProfile fromJson(const QJsonObject& json);
};

namespace profile_readers {
// Non-empty text, or the non-empty text form of another value.
std::optional<QString> readString(const QJsonValue& value);
// An integer, a number truncated toward zero, or a text spelling an integer
// (decimal, or hexadecimal after 0x, optional sign, blanks around it).
std::optional<int> readInt(const QJsonValue& value);
std::optional<QJsonObject> asStringKeyMap(const QJsonValue& value);
// "addon_max_concurrent", else product_types.limits.concurrent_queue_limit.
std::optional<int> resolveAddonMaxConcurrent(const QJsonObject& user);
std::optional<int> concurrentQueueLimitFromProductTypes(const QJsonValue& productTypes);
} // namespace profile_readers

} // namespace zarvi
