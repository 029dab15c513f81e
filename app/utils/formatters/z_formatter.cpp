#include "utils/formatters/z_formatter.h"

#include "core/clock.h"
#include "utils/helpers/shell_services.h"

#include <QLocale>

namespace zarvi {

QString ZFormatter::formatTimeAgo(const std::optional<QDateTime>& dateTime)
{
    const QDateTime now = Clock::instance().now();
    const qint64 seconds = (now.toMSecsSinceEpoch() - dateTime.value_or(now).toMSecsSinceEpoch()) / 1000;
    const qint64 minutes = seconds / 60;
    const qint64 hours = seconds / 3600;
    const qint64 days = seconds / 86400;
    const auto text = [](const char* keyPath, const char* english, const char* name, qint64 count) {
        return ShellServices::text(QString::fromLatin1(keyPath), QString::fromLatin1(english),
                                   {{QString::fromLatin1(name), count}});
    };
    if (seconds < 60)
        return text("formatter.editedSecondsAgo", "Edited {seconds} seconds ago", "seconds", seconds);
    if (minutes < 60)
        return text("formatter.editedMinutesAgo", "Edited {minutes} mins ago", "minutes", minutes);
    if (hours < 24)
        return text("formatter.editedHoursAgo", "Edited {hours} hours ago", "hours", hours);
    if (days < 7)
        return text("formatter.editedDaysAgo", "Edited {days} days ago", "days", days);
    if (days < 30)
        return text("formatter.editedWeeksAgo", "Edited {weeks} weeks ago", "weeks", days / 7);
    if (days >= 365)
        return text("formatter.editedYearsAgo", "Edited {years} years ago", "years", days / 365);
    return text("formatter.editedMonthsAgo", "Edited {months} months ago", "months", days / 30);
}

QString ZFormatter::formatDateTimeLocale(const QDateTime& dateTime)
{
    const QString pattern = ShellServices::languageCode().startsWith(QLatin1String("vi"))
                                ? QStringLiteral("dd/MM/yyyy HH:mm")
                                : QStringLiteral("MM/dd/yyyy HH:mm");
    return QLocale::c().toString(dateTime.toLocalTime(), pattern);
}

} // namespace zarvi
