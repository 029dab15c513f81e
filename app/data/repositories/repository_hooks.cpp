#include "data/repositories/repository_hooks.h"

#include "utils/helpers/checked_integer.h"
#include "utils/storage/key_value_store.h"

#include <QJsonObject>
#include <QNetworkInformation>

namespace zarvi {

RepositoryHooks& Repositories::hooks()
{
    static RepositoryHooks installed;
    return installed;
}

void Repositories::install(RepositoryHooks hooks)
{
    Repositories::hooks() = std::move(hooks);
}

void Repositories::reset()
{
    hooks() = {};
}

std::optional<QString> Repositories::currentUserId(const KeyValueStore& store)
{
    if (hooks().currentUserId)
        return hooks().currentUserId();
    const QJsonValue user = store.read(QStringLiteral("currentUser"));
    const QJsonValue id = user.toObject().value(QStringLiteral("id"));
    if (id.isString() && !id.toString().isEmpty())
        return id.toString();
    if (id.isDouble()) {
        if (const std::optional<qint64> number = checkedInt64(id.toDouble()))
            return QString::number(*number);
    }
    return std::nullopt;
}

void Repositories::refreshQuota()
{
    if (hooks().refreshQuota)
        hooks().refreshQuota();
}

bool Repositories::isNetworkConnected()
{
    if (hooks().isNetworkConnected)
        return hooks().isNetworkConnected();
    const QNetworkInformation* information = QNetworkInformation::instance();
    if (!information)
        return true;
    return information->reachability() != QNetworkInformation::Reachability::Disconnected;
}

bool Repositories::isConnectionError(const QString& text)
{
    static const QStringList phrases{
        QStringLiteral("failed host lookup"), QStringLiteral("connection errored"),
        QStringLiteral("socketexception"),    QStringLiteral("connection error"),
        QStringLiteral("đã có lỗi xảy ra"),   QStringLiteral("something_went_wrong"),
        QStringLiteral("unknown error"),      QStringLiteral("handshake"),
        QStringLiteral("connection refused"),
    };
    const QString lower = text.toLower();
    for (const QString& phrase : phrases)
        if (lower.contains(phrase))
            return true;
    return false;
}

} // namespace zarvi
