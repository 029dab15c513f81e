#pragma once
// The accounts behind the local photo service's "auth/" routes: users with
// their passwords (kept as salted hashes), pending six-digit codes, issued
// token pairs with their expiry, the image-retention setting and the
// feedback received. One state per service, made at its first use.
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace zarvi::local_service {

class LocalPhotoService;

class AuthState : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDemoEmail = "demo@zarvi.test";
    static constexpr const char* kDemoPassword = "Demo@1234";
    static constexpr int kDefaultRetentionDays = 30;

    static AuthState& of(LocalPhotoService& service);
    explicit AuthState(LocalPhotoService& service);

    struct User {
        QString id;
        QString email;
        QString displayName;
        QString phone;
        QString country;
        QString photoUrl;
        QByteArray salt;
        QByteArray passwordHash;
        bool verified = false;
        int retentionDays = kDefaultRetentionDays;
        std::optional<int> addonMaxConcurrent;
        QJsonObject toJson() const;
    };
    struct Tokens {
        QString accessToken;
        QString refreshToken;
    };
    struct Feedback {
        QString comment;
        QString currentScreen;
        QString payload;
        QStringList fileNames;
        QByteArray logText;
        bool authorized = false;
    };

    // ---- users
    User& addUser(const QString& email, const QString& password, bool verified = true);
    User* userByEmail(const QString& email);
    User* userById(const QString& id);
    bool checkPassword(const User& user, const QString& password) const;
    void setPassword(User& user, const QString& password);
    void removeUser(const QString& email);

    // ---- tokens
    // Access tokens are JWT-shaped with an "exp" `accessLifetimeSecs` ahead.
    void setAccessLifetime(qint64 seconds) { m_accessLifetimeSecs = seconds; }
    Tokens issue(const User& user);
    // The user an access token belongs to; none when unknown or signed out.
    User* userForAccessToken(const QString& token);
    User* userForRefreshToken(const QString& token);
    void revokeAccessToken(const QString& token);
    void revokeRefreshToken(const QString& token);
    // Marks the session of `token` invalid with `reason` ("user_logout", …).
    void invalidateSession(const QString& token, const QString& reason);
    std::optional<QString> invalidReason(const QString& token) const;

    // ---- codes
    QString issueCode(const QString& purpose, const QString& subject);
    // True (and the code is used up) when `code` is the pending one.
    bool consumeCode(const QString& purpose, const QString& subject, const QString& code);
    std::optional<QString> pendingCode(const QString& purpose, const QString& subject) const;
    // The purpose of the code issued last for `subject` ("verify-email",
    // "reset-password", …); none before the first.
    std::optional<QString> lastPurpose(const QString& subject) const;

    // ---- password reset: the code check comes before the new password
    // Marks `email` as having just passed its reset-code check.
    void markResetVerified(const QString& email);
    // True (and the mark is used up) when `email` passed its reset-code
    // check within the last `kResetWindowSecs` seconds.
    bool takeResetVerified(const QString& email);
    static constexpr qint64 kResetWindowSecs = 15 * 60;

    QList<Feedback>& feedback() { return m_feedback; }

    // ---- kept in a state folder: users, sessions, codes and feedback
    QJsonObject saved() const;
    // Replaces what is known by `stored`; records that make no sense are
    // left out, each with a line in `problems`.
    void restore(const QJsonObject& stored, QStringList& problems);

private:
    static QByteArray hash(const QByteArray& salt, const QString& password);
    QString makeAccessToken(const User& user) const;

    QList<User> m_users;
    QHash<QString, QString> m_accessTokens; // token -> user id
    QHash<QString, QString> m_refreshTokens; // token -> user id
    QHash<QString, QString> m_invalidSessions; // token -> reason
    QHash<QString, QString> m_codes; // purpose + "|" + subject -> code
    QHash<QString, QString> m_lastPurpose; // subject -> purpose of its latest code
    QHash<QString, QDateTime> m_resetVerified; // e-mail -> when its reset code was checked
    QList<Feedback> m_feedback;
    qint64 m_accessLifetimeSecs = 3600;
    int m_nextUser = 1;
};

} // namespace zarvi::local_service
