#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <optional>

namespace zarvi::local_service {

class LocalPhotoService;

// The state behind the shell's own routes: GET "maintenance",
// GET "app/releases/latest" and GET "loading-messages". Each service has one
// (made on first use); tests flip it to reach every branch of the client.
class LifecycleRoutes : public QObject {
    Q_OBJECT
public:
    // A fixed reply: status and raw body (empty for none).
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray mimeType = "application/json";
    };

    static LifecycleRoutes& of(LocalPhotoService& service);

    // ---- "maintenance"
    // Follows the service's maintenance switch (the default): off answers
    // 200 with "enabled" false; 403 and 503 answer the service's error; the
    // 500 variant answers 200 with "enabled" true.
    void followMaintenanceSwitch() { m_maintenance.reset(); }
    // 200 {"success": true, "data": status}.
    void setMaintenanceStatus(const QJsonObject& status);
    void setMaintenanceOff();
    void setMaintenanceOn(const QString& title = {}, const QJsonValue& message = {}, const QString& endAt = {});
    // Any status with any body (an empty one too).
    void setMaintenanceReply(int status, const QByteArray& body, const QByteArray& mimeType = "application/json");
    Reply maintenanceReply() const;

    // ---- "app/releases/latest" (query "platform" and "channel")
    // The release answered for platform "windows", channel "stable"; other
    // platforms and channels get 404.
    void setLatestRelease(const QJsonObject& release)
    {
        m_release = release;
        m_releaseReply.reset();
    }
    void setNoRelease()
    {
        m_release = QJsonObject();
        m_releaseReply.reset();
    }
    void setReleaseReply(int status, const QByteArray& body) { m_releaseReply = Reply{status, body}; }
    const QJsonObject& latestRelease() const { return m_release; }
    static QJsonObject releaseObject(const QString& version, const QString& buildNumber = {},
                                     const QJsonObject& metadata = {}, const QJsonObject& notes = {});

    // ---- "loading-messages"
    // 200 {"success": true, "data": set}.
    void setLoadingMessages(const QJsonObject& set)
    {
        m_messages = set;
        m_messagesReply.reset();
    }
    void setLoadingMessagesReply(int status, const QByteArray& body) { m_messagesReply = Reply{status, body}; }
    const QJsonObject& loadingMessages() const { return m_messages; }
    // A set of version `version` with one message per phase.
    static QJsonObject messageSet(const QString& version);

    // What the routes answer now.
    Reply releaseReply(const QString& platform, const QString& channel) const;
    Reply loadingMessagesReply() const;

    explicit LifecycleRoutes(LocalPhotoService& service);

private:
    LocalPhotoService& m_service;
    std::optional<Reply> m_maintenance;
    QJsonObject m_release;
    std::optional<Reply> m_releaseReply;
    QJsonObject m_messages;
    std::optional<Reply> m_messagesReply;
};

} // namespace zarvi::local_service
