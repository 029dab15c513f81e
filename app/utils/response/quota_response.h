#pragma once
#include <QJsonObject>
#include <QString>
#include <optional>

namespace zarvi {

// Counters of one day (add-on jobs, server exports).
struct DailyQuota {
    std::optional<qint64> limit;
    std::optional<qint64> used;
    std::optional<qint64> remaining;
    std::optional<QString> resetTime; // "reset_at"

    static DailyQuota fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const; // "DailyQuota(limit: …, used: …)"
};

// Jobs running at the same time.
struct ConcurrentQuota {
    std::optional<qint64> limit;
    std::optional<qint64> inProgress; // "in_progress"
    std::optional<qint64> available;

    static ConcurrentQuota fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

struct QuotaData {
    std::optional<DailyQuota> daily;
    std::optional<ConcurrentQuota> concurrent;
    std::optional<DailyQuota> exportQuota; // "export"

    static QuotaData fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// Strict readers: a member of another type throws json::JsonTypeError.
struct QuotaResponse {
    bool success = false;
    std::optional<QuotaData> data;

    static QuotaResponse fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const; // "QuotaResponse(success: …, data: …)"
};

} // namespace zarvi
