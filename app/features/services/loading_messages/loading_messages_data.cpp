/*
 * Turns the JSON of a message set into typed values and back, for the remote reply and the cached
 * copy alike. LoadingMessagesData::fromJson() drives the parse: it reads the version, hands
 * "timing" and each message object to their own fromJson(), and keeps the messages whose phase is
 * known. Absent and null members get defaults, and containers of the wrong type count as empty or
 * missing. A number member of another type instead throws LoadingMessagesFormatError, which
 * nothing here catches, so the whole set fails and the caller has to handle it.
 */
#include "features/services/loading_messages/loading_messages_data.h"

#include "utils/response/json_reader.h"
#include "utils/version/app_update_utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <utility>

namespace zarvi {

namespace {

// A missing key reads as undefined and an explicit null as null; both count as absent throughout
// the parse.
bool present(const QJsonValue& value)
{
    return !value.isUndefined() && !value.isNull();
}

int truncatedNumber(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (!present(value))
        return 0;
    // No conversion from text: "5" in quotes throws, with the key as the error's member.
    if (!value.isDouble())
        throw LoadingMessagesFormatError(QString::fromLatin1(key));
    // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2. The limits are checked before the cast
    // because converting a double outside the range of int is undefined; 3000000000 becomes
    // 2147483647.
    const double number = std::trunc(value.toDouble());
    if (number > double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (number < double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(number);
}

} // namespace

std::optional<LoadingMessagesTiming> LoadingMessagesTiming::fromJson(const std::optional<QJsonValue>& json)
{
    if (!json || !json->isObject() || json->toObject().isEmpty())
        return std::nullopt;
    const QJsonObject object = json->toObject();
    LoadingMessagesTiming timing;
    timing.phase1EndMs = truncatedNumber(object, "phase_1_end_ms");
    timing.phase2EndMs = truncatedNumber(object, "phase_2_end_ms");
    timing.phase3RotateMinMs = truncatedNumber(object, "phase_3_rotate_min_ms");
    timing.phase3RotateMaxMs = truncatedNumber(object, "phase_3_rotate_max_ms");
    timing.slowAfterMs = truncatedNumber(object, "slow_after_ms");
    timing.slowRotateMinMs = truncatedNumber(object, "slow_rotate_min_ms");
    timing.slowRotateMaxMs = truncatedNumber(object, "slow_rotate_max_ms");
    timing.longWaitAfterMs = truncatedNumber(object, "long_wait_after_ms");
    timing.longWaitEveryN = truncatedNumber(object, "long_wait_every_n");
    timing.typingSpeedMsPerChar = truncatedNumber(object, "typing_speed_ms_per_char");
    // A minimum of 5000 with a maximum of 3000 becomes 3000 to 5000. A maximum of 0 means "not
    // given" and must not be swapped, or the minimum would be lost. Both values have to be read
    // before this point.
    if (timing.phase3RotateMaxMs > 0 && timing.phase3RotateMaxMs < timing.phase3RotateMinMs)
        std::swap(timing.phase3RotateMinMs, timing.phase3RotateMaxMs);
    if (timing.slowRotateMaxMs > 0 && timing.slowRotateMaxMs < timing.slowRotateMinMs)
        std::swap(timing.slowRotateMinMs, timing.slowRotateMaxMs);
    return timing;
}

QJsonObject LoadingMessagesTiming::toJson() const
{
    // Writes all ten members, zeros included, so even a timing of zeros is a non-empty object and
    // reads back as a timing, not as none.
    return QJsonObject{{QStringLiteral("phase_1_end_ms"), phase1EndMs},
                       {QStringLiteral("phase_2_end_ms"), phase2EndMs},
                       {QStringLiteral("phase_3_rotate_min_ms"), phase3RotateMinMs},
                       {QStringLiteral("phase_3_rotate_max_ms"), phase3RotateMaxMs},
                       {QStringLiteral("slow_after_ms"), slowAfterMs},
                       {QStringLiteral("slow_rotate_min_ms"), slowRotateMinMs},
                       {QStringLiteral("slow_rotate_max_ms"), slowRotateMaxMs},
                       {QStringLiteral("long_wait_after_ms"), longWaitAfterMs},
                       {QStringLiteral("long_wait_every_n"), longWaitEveryN},
                       {QStringLiteral("typing_speed_ms_per_char"), typingSpeedMsPerChar}};
}

LoadingMessageItem LoadingMessageItem::fromJson(const QJsonObject& json)
{
    LoadingMessageItem item;
    const QJsonValue id = json.value(QStringLiteral("id"));
    // The parameter `json` doesn't hide the namespace here: a name before "::" is looked up only
    // among namespaces and types.
    item.id = present(id) ? json::textForm(id) : QString();
    const QJsonValue phase = json.value(QStringLiteral("phase"));
    // A message without a phase lands in "phase_1" and is kept; an unknown phase is stored as it
    // stands and left for LoadingMessagesData::fromJson() to drop.
    item.phase = present(phase) ? json::textForm(phase) : QStringLiteral("phase_1");
    item.sortOrder = truncatedNumber(json, "sort_order");
    const QJsonValue content = json.value(QStringLiteral("content"));
    if (content.isObject()) {
        const QJsonObject entries = content.toObject();
        // Null texts are left out and other values stored as text, so `content` holds only
        // strings. Content that is not an object leaves it empty, and the message is still kept.
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (present(it.value()))
                item.content.insert(it.key(), json::textForm(it.value()));
    }
    return item;
}

QJsonObject LoadingMessageItem::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("phase"), phase},
                       {QStringLiteral("sort_order"), sortOrder},
                       {QStringLiteral("content"), content}};
}

QString LoadingMessageItem::resolveText(const QString& languageCode) const
{
    // Shares the language fallback of the release notes; when that finds nothing, the result is an
    // empty string, not an error.
    return AppUpdateUtils::releaseNotesForLocale(content, languageCode).value_or(QString()).trimmed();
}

bool LoadingMessagesData::isKnownPhase(const QString& phase)
{
    // Exact comparison, with case and spaces counting: "Phase_1" is unknown. There is no "slow"
    // phase, although the timing has slow values.
    return phase == QLatin1String("phase_1") || phase == QLatin1String("phase_2") ||
           phase == QLatin1String("phase_3") || phase == QLatin1String("long_wait");
}

QString LoadingMessagesData::versionOf(const QJsonObject& json)
{
    const QJsonValue version = json.value(QStringLiteral("version"));
    // The fetch compares against this same "empty" to turn down a set without a version, so the
    // two places must change together.
    return present(version) ? json::textForm(version) : QStringLiteral("empty");
}

LoadingMessagesData LoadingMessagesData::fromJson(const QJsonObject& json)
{
    LoadingMessagesData data;
    data.version = versionOf(json);
    const QJsonValue timing = json.value(QStringLiteral("timing"));
    // fromJson() of the timing may throw, and then no message is read at all.
    data.timing = LoadingMessagesTiming::fromJson(present(timing) ? std::optional<QJsonValue>(timing) : std::nullopt);
    const QJsonValue messages = json.value(QStringLiteral("messages"));
    if (messages.isArray()) {
        for (const QJsonValue& element : messages.toArray()) {
            if (!element.isObject())
                continue;
            // Parsed before its phase is checked, so a bad "sort_order" fails the whole set even
            // in a message that would be dropped. Elements that are not objects are just skipped.
            LoadingMessageItem item = LoadingMessageItem::fromJson(element.toObject());
            if (isKnownPhase(item.phase))
                data.messages.append(std::move(item));
        }
    }
    // The list isn't sorted by sortOrder; code that needs that order has to sort it itself.
    return data;
}

QJsonObject LoadingMessagesData::toJson() const
{
    QJsonArray list;
    for (const LoadingMessageItem& item : messages)
        list.append(item.toJson());
    QJsonObject json{{QStringLiteral("version"), version}, {QStringLiteral("messages"), list}};
    // Left out when there is none, which fromJson() reads back as none.
    if (timing)
        json.insert(QStringLiteral("timing"), timing->toJson());
    return json;
}

} // namespace zarvi
