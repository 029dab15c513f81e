/*
 * Keeps prompt records grouped by owner and turns them to and from JSON. One instance hangs off
 * each service as a child object, so callers reach the same state through the service. A token is
 * first mapped to an owner key, and that key then selects the list to read or append to. The id
 * counter is shared by the owners and is saved with the records.
 */
#include "tools/local_service/user_prompt_state.h"

#include "tools/local_service/auth_state.h"
#include "tools/local_service/local_photo_service.h"

namespace zarvi::local_service {

UserPromptState& UserPromptState::of(LocalPhotoService& service)
{
    // The constructor makes the service the parent, so a later call finds the object made here.
    if (auto* existing = service.findChild<UserPromptState*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new UserPromptState(service);
}

UserPromptState::UserPromptState(LocalPhotoService& service) : QObject(&service), m_service(service) {}

QJsonObject UserPromptState::add(const QString& owner, QJsonObject record)
{
    // A record that brings its own id keeps it and leaves the counter alone.
    if (!record.contains(QStringLiteral("id")))
        record.insert(QStringLiteral("id"), QStringLiteral("prompt-%1").arg(m_nextId++));
    m_prompts[owner].append(record);
    return record;
}

QString UserPromptState::ownerOf(const QString& token) const
{
    // The prefixes keep an account id and an equal token text apart.
    if (const AuthState::User* user = AuthState::of(m_service).userForAccessToken(token))
        return QStringLiteral("user:") + user->id;
    return QStringLiteral("token:") + token;
}

QJsonObject UserPromptState::saved() const
{
    QJsonObject owners;
    for (auto it = m_prompts.begin(); it != m_prompts.end(); ++it) {
        QJsonArray records;
        for (const QJsonObject& record : it.value())
            records.append(record);
        owners.insert(it.key(), records);
    }
    return {{QStringLiteral("owners"), owners}, {QStringLiteral("next_id"), m_nextId}};
}

void UserPromptState::restore(const QJsonObject& stored, QStringList& problems)
{
    m_prompts.clear();
    const QJsonObject owners = stored.value(QStringLiteral("owners")).toObject();
    for (auto it = owners.begin(); it != owners.end(); ++it) {
        QList<QJsonObject>& records = m_prompts[it.key()];
        for (const QJsonValue& record : it.value().toArray()) {
            if (record.isObject())
                records.append(record.toObject());
            else
                problems.append(QStringLiteral("a saved prompt that is no object"));
        }
    }
    // A missing or non-numeric counter becomes 1.
    m_nextId = qMax(1, stored.value(QStringLiteral("next_id")).toInt(1));
}

} // namespace zarvi::local_service
