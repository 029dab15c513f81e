/*
 * Keeps accounts, token pairs, one-time codes and reset marks in memory for the local service, and
 * turns them into JSON and back. Accounts live in one list, while tokens hold only a user id, so a
 * token lookup takes two steps: token to id, then id to account. Addresses are trimmed and
 * lowercased before they are stored by addUser or used as a key, which lets lookups ignore case
 * and outer spaces. A password reset runs through issueCode, consumeCode, markResetVerified and
 * takeResetVerified in that order. The key names written by saved must match those read by
 * restore.
 */
#include "tools/local_service/auth_state.h"

#include "tools/local_service/local_photo_service.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUuid>
#include <cstdio>

namespace zarvi::local_service {
namespace {

// Gives 32 hexadecimal digits without braces or dashes; used for refresh tokens, token ids and the
// random part of signatures.
QString randomText()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

QByteArray base64Url(const QByteArray& bytes)
{
    // JWT parts use the URL alphabet without "=" padding, so a 32-byte digest becomes 43
    // characters instead of 44.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QJsonObject textMap(const QHash<QString, QString>& map)
{
    QJsonObject json;
    for (auto it = map.begin(); it != map.end(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

// Reads back what textMap wrote. Values that are not strings are skipped, and a missing or
// non-object value yields an empty map, so a state lacking one of the sections still loads.
QHash<QString, QString> textMapFrom(const QJsonValue& value)
{
    QHash<QString, QString> map;
    const QJsonObject json = value.toObject();
    for (auto it = json.begin(); it != json.end(); ++it)
        if (it.value().isString())
            map.insert(it.key(), it.value().toString());
    return map;
}

} // namespace

// Leaves out the salt and the password hash; saved adds them for storage. Anything inserted here
// also ends up in the saved state, and restore must then read it.
QJsonObject AuthState::User::toJson() const
{
    QJsonObject json{{QStringLiteral("id"), id},
                     {QStringLiteral("email"), email},
                     {QStringLiteral("display_name"), displayName},
                     {QStringLiteral("phone"), phone},
                     {QStringLiteral("country"), country},
                     {QStringLiteral("photo_url"), photoUrl},
                     {QStringLiteral("email_verified"), verified},
                     {QStringLiteral("image_retention_days"), retentionDays}};
    // The key is absent when no limit is set, which lets restore tell "not set" from a number.
    if (addonMaxConcurrent)
        json.insert(QStringLiteral("addon_max_concurrent"), *addonMaxConcurrent);
    return json;
}

// Finds the state among the service's direct children or creates it there. The service is the
// QObject parent and deletes the state with itself, so callers must not delete what they get.
AuthState& AuthState::of(LocalPhotoService& service)
{
    if (auto* existing = service.findChild<AuthState*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new AuthState(service);
}

AuthState::AuthState(LocalPhotoService& service) : QObject(&service)
{
    // The reference stays usable here because nothing else is appended to the list before the
    // fields are filled in. The fixed id replaces the one addUser has just made.
    User& demo = addUser(QString::fromLatin1(kDemoEmail), QString::fromLatin1(kDemoPassword));
    demo.id = QStringLiteral("user-local-0001");
    demo.displayName = QStringLiteral("Demo User");
    demo.country = QStringLiteral("VN");
}

// Digest of the salt bytes followed by the UTF-8 password. Changing the order or the algorithm
// makes the hashes in already saved states stop matching.
QByteArray AuthState::hash(const QByteArray& salt, const QString& password)
{
    return QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha256);
}

// Appends without looking for an account with the same address; with two alike, userByEmail
// returns the first. The returned reference points into m_users and must not be kept across a
// later change of that list.
AuthState::User& AuthState::addUser(const QString& email, const QString& password, bool verified)
{
    User user;
    // The counter moves on with each account: the demo account takes 1, so the next one becomes
    // "user-local-1002". Removing an account does not turn it back, so an id is not handed out
    // again.
    user.id = QStringLiteral("user-local-%1").arg(1000 + m_nextUser++);
    user.email = email.trimmed().toLower();
    user.verified = verified;
    setPassword(user, password);
    m_users.append(user);
    return m_users.last();
}

void AuthState::setPassword(User& user, const QString& password)
{
    // A fresh salt for each password, kept as hexadecimal text. The salt and the hash must change
    // together, or checkPassword can no longer reproduce the hash.
    user.salt = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    user.passwordHash = hash(user.salt, password);
}

bool AuthState::checkPassword(const User& user, const QString& password) const
{
    return hash(user.salt, password) == user.passwordHash;
}

// Returns a pointer into m_users, or null when no account matches. It is valid until accounts are
// added, removed or restored.
AuthState::User* AuthState::userByEmail(const QString& email)
{
    const QString wanted = email.trimmed().toLower();
    for (User& user : m_users)
        if (user.email == wanted)
            return &user;
    return nullptr;
}

AuthState::User* AuthState::userById(const QString& id)
{
    for (User& user : m_users)
        if (user.id == id)
            return &user;
    return nullptr;
}

// Tokens of the removed account stay in their maps, but userById no longer finds their id, so
// token lookups return null.
void AuthState::removeUser(const QString& email)
{
    const QString wanted = email.trimmed().toLower();
    m_users.removeIf([&](const User& user) { return user.email == wanted; });
}

QString AuthState::makeAccessToken(const User& user) const
{
    const qint64 exp = QDateTime::currentSecsSinceEpoch() + m_accessLifetimeSecs;
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    // The random "jti" keeps two tokens for one user in the same second apart; "exp" counts in
    // seconds since the epoch.
    const QJsonObject claims{
        {QStringLiteral("sub"), user.id}, {QStringLiteral("exp"), exp}, {QStringLiteral("jti"), randomText()}};
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    // The random text mixed in here is not kept, so the signature cannot be computed again. A
    // token is recognised by its entry in m_accessTokens, not by its signature.
    const QByteArray signature =
        base64Url(QCryptographicHash::hash(header + "." + payload + randomText().toUtf8(), QCryptographicHash::Sha256));
    return QString::fromLatin1(header + "." + payload + "." + signature);
}

// Registers both tokens under the user's id rather than a pointer, so they keep working when
// m_users moves its elements.
AuthState::Tokens AuthState::issue(const User& user)
{
    Tokens tokens{makeAccessToken(user), randomText()};
    m_accessTokens.insert(tokens.accessToken, user.id);
    m_refreshTokens.insert(tokens.refreshToken, user.id);
    return tokens;
}

AuthState::User* AuthState::userForAccessToken(const QString& token)
{
    const auto it = m_accessTokens.constFind(token);
    return it == m_accessTokens.constEnd() ? nullptr : userById(it.value());
}

AuthState::User* AuthState::userForRefreshToken(const QString& token)
{
    const auto it = m_refreshTokens.constFind(token);
    return it == m_refreshTokens.constEnd() ? nullptr : userById(it.value());
}

// Also forgets the reason noted for the token. To have invalidReason answer afterwards,
// invalidateSession must be called after this, not before.
void AuthState::revokeAccessToken(const QString& token)
{
    m_accessTokens.remove(token);
    m_invalidSessions.remove(token);
}

void AuthState::revokeRefreshToken(const QString& token)
{
    m_refreshTokens.remove(token);
}

// Only notes the reason. The token stays in m_accessTokens and userForAccessToken still finds its
// user, so a caller has to ask invalidReason as well.
void AuthState::invalidateSession(const QString& token, const QString& reason)
{
    m_invalidSessions.insert(token, reason);
}

std::optional<QString> AuthState::invalidReason(const QString& token) const
{
    const auto it = m_invalidSessions.constFind(token);
    if (it == m_invalidSessions.constEnd())
        return std::nullopt;
    return it.value();
}

QString AuthState::issueCode(const QString& purpose, const QString& subject)
{
    // Draws 0 to 999999 and pads with zeros to six digits, so 42 becomes "000042". Codes must
    // therefore be compared as text.
    const QString code =
        QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
    // A second code for the same purpose and subject replaces the first; codes for other purposes
    // stay pending.
    m_codes.insert(purpose + QLatin1Char('|') + subject.trimmed().toLower(), code);
    m_lastPurpose.insert(subject.trimmed().toLower(), purpose);
    // The stand-in's "e-mail": whoever runs it reads the code in its output.
    std::fprintf(stderr, "MAIL %s: %s code %s\n", qPrintable(subject.trimmed()), qPrintable(purpose), qPrintable(code));
    return code;
}

std::optional<QString> AuthState::lastPurpose(const QString& subject) const
{
    const auto it = m_lastPurpose.constFind(subject.trimmed().toLower());
    if (it == m_lastPurpose.constEnd())
        return std::nullopt;
    return it.value();
}

void AuthState::markResetVerified(const QString& email)
{
    m_resetVerified.insert(email.trimmed().toLower(), QDateTime::currentDateTimeUtc());
}

bool AuthState::takeResetVerified(const QString& email)
{
    const auto it = m_resetVerified.constFind(email.trimmed().toLower());
    if (it == m_resetVerified.constEnd())
        return false;
    // The window is 900 seconds: a mark 900 seconds old still counts, one of 901 does not. The age
    // is read before the erase, which ends the iterator's validity, and a stale mark is removed
    // too.
    const bool fresh = it.value().secsTo(QDateTime::currentDateTimeUtc()) <= kResetWindowSecs;
    m_resetVerified.erase(it);
    return fresh;
}

bool AuthState::consumeCode(const QString& purpose, const QString& subject, const QString& code)
{
    const QString key = purpose + QLatin1Char('|') + subject.trimmed().toLower();
    const auto it = m_codes.constFind(key);
    // A wrong code leaves the pending one in place, so another try is possible.
    if (it == m_codes.constEnd() || it.value() != code)
        return false;
    m_codes.remove(key);
    return true;
}

// Looks without using the code up, under the same key that issueCode builds.
std::optional<QString> AuthState::pendingCode(const QString& purpose, const QString& subject) const
{
    const auto it = m_codes.constFind(purpose + QLatin1Char('|') + subject.trimmed().toLower());
    if (it == m_codes.constEnd())
        return std::nullopt;
    return it.value();
}

QJsonObject AuthState::saved() const
{
    QJsonArray users;
    for (const User& user : m_users) {
        QJsonObject json = user.toJson();
        // Raw bytes go through Base64 because JSON strings hold text; the hash and log text below
        // are treated the same way.
        json.insert(QStringLiteral("salt"), QString::fromLatin1(user.salt.toBase64()));
        json.insert(QStringLiteral("password_hash"), QString::fromLatin1(user.passwordHash.toBase64()));
        users.append(json);
    }
    QJsonObject resetVerified;
    for (auto it = m_resetVerified.begin(); it != m_resetVerified.end(); ++it)
        resetVerified.insert(it.key(), it.value().toString(Qt::ISODateWithMs));
    QJsonArray feedback;
    for (const Feedback& entry : m_feedback)
        feedback.append(QJsonObject{{QStringLiteral("comment"), entry.comment},
                                    {QStringLiteral("current_screen"), entry.currentScreen},
                                    {QStringLiteral("payload"), entry.payload},
                                    {QStringLiteral("file_names"), QJsonArray::fromStringList(entry.fileNames)},
                                    {QStringLiteral("log_text"), QString::fromLatin1(entry.logText.toBase64())},
                                    {QStringLiteral("authorized"), entry.authorized}});
    return {{QStringLiteral("users"), users},
            {QStringLiteral("next_user"), m_nextUser},
            {QStringLiteral("access_tokens"), textMap(m_accessTokens)},
            {QStringLiteral("refresh_tokens"), textMap(m_refreshTokens)},
            {QStringLiteral("invalid_sessions"), textMap(m_invalidSessions)},
            {QStringLiteral("codes"), textMap(m_codes)},
            {QStringLiteral("last_purposes"), textMap(m_lastPurpose)},
            {QStringLiteral("reset_verified"), resetVerified},
            {QStringLiteral("feedback"), feedback}};
}

// Drops the present accounts first, the demo account included, so pointers and references to users
// end here. The access token lifetime is not part of the stored state and keeps its value.
void AuthState::restore(const QJsonObject& stored, QStringList& problems)
{
    m_users.clear();
    for (const QJsonValue& value : stored.value(QStringLiteral("users")).toArray()) {
        const QJsonObject json = value.toObject();
        User user;
        user.id = json.value(QStringLiteral("id")).toString();
        user.email = json.value(QStringLiteral("email")).toString();
        user.salt = QByteArray::fromBase64(json.value(QStringLiteral("salt")).toString().toLatin1());
        user.passwordHash = QByteArray::fromBase64(json.value(QStringLiteral("password_hash")).toString().toLatin1());
        // An account lacking one of these could not be found or signed in to; it is skipped with a
        // line in problems and the rest still load.
        if (user.id.isEmpty() || user.email.isEmpty() || user.passwordHash.isEmpty()) {
            problems.append(QStringLiteral("an account without an id, an e-mail or a password"));
            continue;
        }
        user.displayName = json.value(QStringLiteral("display_name")).toString();
        user.phone = json.value(QStringLiteral("phone")).toString();
        user.country = json.value(QStringLiteral("country")).toString();
        user.photoUrl = json.value(QStringLiteral("photo_url")).toString();
        user.verified = json.value(QStringLiteral("email_verified")).toBool();
        user.retentionDays = json.value(QStringLiteral("image_retention_days")).toInt(kDefaultRetentionDays);
        if (json.value(QStringLiteral("addon_max_concurrent")).isDouble())
            user.addonMaxConcurrent = json.value(QStringLiteral("addon_max_concurrent")).toInt();
        m_users.append(user);
    }
    // Keeps the counter ahead when "next_user" is missing or too low: three accounts and no stored
    // value give max(4, 1) = 4. A higher stored value wins, so ids of removed accounts stay
    // unused.
    m_nextUser = qMax(int(m_users.size()) + 1, stored.value(QStringLiteral("next_user")).toInt(1));
    m_accessTokens = textMapFrom(stored.value(QStringLiteral("access_tokens")));
    m_refreshTokens = textMapFrom(stored.value(QStringLiteral("refresh_tokens")));
    m_invalidSessions = textMapFrom(stored.value(QStringLiteral("invalid_sessions")));
    m_codes = textMapFrom(stored.value(QStringLiteral("codes")));
    m_lastPurpose = textMapFrom(stored.value(QStringLiteral("last_purposes")));
    m_resetVerified.clear();
    const QJsonObject resetVerified = stored.value(QStringLiteral("reset_verified")).toObject();
    for (auto it = resetVerified.begin(); it != resetVerified.end(); ++it) {
        const QDateTime at = QDateTime::fromString(it.value().toString(), Qt::ISODateWithMs);
        // A mark with an unreadable time is dropped, and takeResetVerified then answers false for
        // that address.
        if (at.isValid())
            m_resetVerified.insert(it.key(), at);
    }
    m_feedback.clear();
    for (const QJsonValue& value : stored.value(QStringLiteral("feedback")).toArray()) {
        const QJsonObject json = value.toObject();
        Feedback entry;
        entry.comment = json.value(QStringLiteral("comment")).toString();
        entry.currentScreen = json.value(QStringLiteral("current_screen")).toString();
        entry.payload = json.value(QStringLiteral("payload")).toString();
        for (const QJsonValue& name : json.value(QStringLiteral("file_names")).toArray())
            entry.fileNames.append(name.toString());
        entry.logText = QByteArray::fromBase64(json.value(QStringLiteral("log_text")).toString().toLatin1());
        entry.authorized = json.value(QStringLiteral("authorized")).toBool();
        m_feedback.append(entry);
    }
}

} // namespace zarvi::local_service
