#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

namespace zarvi {

// Times as texts of the current locale.
class ZFormatter {
public:
    // "Edited 5 mins ago": seconds, minutes, hours, days, weeks (under 30
    // days), months (30 to 364 days) or years, each truncated; now when no
    // time is given.
    static QString formatTimeAgo(const std::optional<QDateTime>& dateTime);
    // Local time as "dd/MM/yyyy HH:mm" in Vietnamese, else "MM/dd/yyyy HH:mm".
    static QString formatDateTimeLocale(const QDateTime& dateTime);
};

} // namespace zarvi
