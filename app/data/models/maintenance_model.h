#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace zarvi {

// One maintenance status as the service reports it.
struct MaintenanceModel {
    bool enabled = false;
    QString title;
    // Language code -> message, in the order the service sent them.
    QList<QPair<QString, QString>> message;
    std::optional<QDateTime> startAt;
    std::optional<QDateTime> endAt;

    // The status object of GET "maintenance". Only the JSON value true
    // enables; a plain-text message stands for "vi" and "en"; dates are
    // ISO 8601 and converted to local time (one that does not parse is none).
    static MaintenanceModel fromJson(const QJsonObject& json);
    // The same object as read from a failed request's body: message values
    // keep their text form (null becomes "null") and dates keep the zone
    // the text gives.
    static MaintenanceModel fromErrorBody(const QJsonObject& json, bool forceEnabled);

    MaintenanceModel withEnabled(bool on) const
    {
        MaintenanceModel copy = *this;
        copy.enabled = on;
        return copy;
    }

    // The message for a language code ("vi", "en", "zh"; any case): that
    // code, then "vi", then "en", the first non-empty; else the first value
    // (empty when there are no messages).
    QString getLocalizedMessage(const QString& languageCode) const;
    // The end as "dd/MM/yyyy HH:mm"; none without an end.
    std::optional<QString> getFormattedEndTime() const;

    friend bool operator==(const MaintenanceModel&, const MaintenanceModel&) = default;
};

} // namespace zarvi
