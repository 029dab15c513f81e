#include "tools/local_service/local_photo_service.h"

#include "tools/local_service/route_registry.h"

#include <QHostAddress>
#include <QJsonDocument>

namespace zarvi::local_service {

LocalPhotoService::LocalPhotoService(QObject* parent) : QObject(parent), m_server(std::make_unique<QHttpServer>())
{
    RouteModule::installAll(*this);
}

LocalPhotoService::~LocalPhotoService() = default;

bool LocalPhotoService::start(quint16 port)
{
    const quint16 bound = m_server->listen(QHostAddress::LocalHost, port);
    if (bound == 0)
        return false;
    m_port = bound;
    return true;
}

QUrl LocalPhotoService::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

QHttpServerResponse LocalPhotoService::ok(const QJsonValue& data)
{
    QJsonObject envelope{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}};
    return QHttpServerResponse(envelope);
}

QHttpServerResponse LocalPhotoService::fail(QHttpServerResponse::StatusCode status, const QString& code,
                                            const QString& message, const QString& i18nKey)
{
    QJsonObject error{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    if (!i18nKey.isEmpty())
        error.insert(QStringLiteral("i18nKey"), i18nKey);
    QJsonObject envelope{{QStringLiteral("success"), false}, {QStringLiteral("error"), error}};
    return QHttpServerResponse(envelope, status);
}

} // namespace zarvi::local_service
