#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

namespace zarvi {

// A member of the message set whose type is wrong (the whole set fails).
class LoadingMessagesFormatError : public std::exception {
public:
    explicit LoadingMessagesFormatError(QString member)
        : m_member(std::move(member)), m_what("bad loading-messages member: " + m_member.toUtf8())
    {
    }
    const QString& member() const { return m_member; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_member;
    QByteArray m_what;
};

// When the processing overlay changes phase and message. Milliseconds,
// except longWaitEveryN; 0 or less means "not given".
struct LoadingMessagesTiming {
    int phase1EndMs = 0;
    int phase2EndMs = 0;
    int phase3RotateMinMs = 0;
    int phase3RotateMaxMs = 0;
    int slowAfterMs = 0;
    int slowRotateMinMs = 0;
    int slowRotateMaxMs = 0;
    int longWaitAfterMs = 0;
    int longWaitEveryN = 0;
    int typingSpeedMsPerChar = 0;

    // None for an absent, non-object or empty timing; every value must be a
    // number (truncated) or absent (0); a maximum above 0 and below its
    // minimum is swapped with it.
    static std::optional<LoadingMessagesTiming> fromJson(const std::optional<QJsonValue>& json);
    QJsonObject toJson() const;

    friend bool operator==(const LoadingMessagesTiming&, const LoadingMessagesTiming&) = default;
};

struct LoadingMessageItem {
    QString id;
    QString phase = QStringLiteral("phase_1");
    int sortOrder = 0;
    QJsonObject content; // language code -> text

    static LoadingMessageItem fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    // The text for a language code: the code, "zh-CN" for Chinese, "vi",
    // "en", then the first non-blank value; trimmed; empty when none.
    QString resolveText(const QString& languageCode) const;

    friend bool operator==(const LoadingMessageItem&, const LoadingMessageItem&) = default;
};

// The service's message set, also the cached form.
struct LoadingMessagesData {
    QString version;
    std::optional<LoadingMessagesTiming> timing;
    QList<LoadingMessageItem> messages;

    static bool isKnownPhase(const QString& phase);
    // The text form of a set's "version", "empty" when absent.
    static QString versionOf(const QJsonObject& json);
    // Keeps the messages of the four known phases, in the reply's order.
    static LoadingMessagesData fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    friend bool operator==(const LoadingMessagesData&, const LoadingMessagesData&) = default;
};

// The rotation state of one image's messages, kept across rebuilds of its
// overlay. The overlay owns every field but the start time.
struct LoadingTicker {
    QDateTime startTime;
    int shownMessageCount = 0;
    std::optional<QString> lastShownMessageId;
    std::optional<LoadingMessageItem> currentMessage;

    qint64 elapsedMs(const QDateTime& now) const { return startTime.msecsTo(now); }
};
using LoadingTickerPtr = std::shared_ptr<LoadingTicker>;

} // namespace zarvi
