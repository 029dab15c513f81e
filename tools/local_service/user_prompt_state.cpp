#include "tools/local_service/user_prompt_state.h"

#include "tools/local_service/auth_state.h"
#include "tools/local_service/local_photo_service.h"

namespace zarvi::local_service {

UserPromptState& UserPromptState::of(LocalPhotoService& service)
{
    if (auto* existing = service.findChild<UserPromptState*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new UserPromptState(service);
}

UserPromptState::UserPromptState(LocalPhotoService& service) : QObject(&service), m_service(service) {}

QJsonObject UserPromptState::add(const QString& owner, QJsonObject record)
{
    if (!record.contains(QStringLiteral("id")))
        record.insert(QStringLiteral("id"), QStringLiteral("prompt-%1").arg(m_nextId++));
    m_prompts[owner].append(record);
    return record;
}

QString UserPromptState::ownerOf(const QString& token) const
{
    if (const AuthState::User* user = AuthState::of(m_service).userForAccessToken(token))
        return QStringLiteral("user:") + user->id;
    return QStringLiteral("token:") + token;
}

} // namespace zarvi::local_service
