#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <exception>
#include <optional>

namespace zarvi {

// A release object whose members do not have their types.
class ReleaseFormatError : public std::exception {
public:
    explicit ReleaseFormatError(QString member)
        : m_member(std::move(member)), m_what("bad release member: " + m_member.toUtf8())
    {
    }
    const QString& member() const { return m_member; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_member;
    QByteArray m_what;
};

// The latest release of the desktop client, as the service publishes it.
struct AppReleaseModel {
    QString id;
    QString platform;
    QString channel;
    QString version;
    QString buildNumber;
    QString downloadUrl;
    std::optional<QString> fileName;
    std::optional<qint64> fileSizeBytes;
    std::optional<QString> checksumSha256;
    std::optional<QString> minOsVersion;
    QJsonObject appNotes; // language code -> notes
    QJsonObject metadata;
    bool isActive = false;
    QDateTime releasedAt;
    QDateTime createdAt;
    QDateTime updatedAt;

    // The release object; an absent or null member takes its default, a
    // member of another type (or a date-time that does not parse) throws
    // ReleaseFormatError.
    static AppReleaseModel fromJson(const QJsonObject& json);
    // The release that stands for no release.
    static AppReleaseModel empty();

    friend bool operator==(const AppReleaseModel&, const AppReleaseModel&) = default;
};

} // namespace zarvi
