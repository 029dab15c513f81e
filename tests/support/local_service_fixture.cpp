#include "tests/support/local_service_fixture.h"

#include "tests/support/wait.h"

#include <QJsonDocument>
#include <QNetworkReply>

namespace zarvi::test {

void LocalServiceFixture::SetUp()
{
    m_service = std::make_unique<local_service::LocalPhotoService>();
    ASSERT_TRUE(m_service->start()) << "the local photo service cannot listen";
    m_network = std::make_unique<QNetworkAccessManager>();
}

void LocalServiceFixture::TearDown()
{
    m_network.reset();
    m_service.reset();
}

QUrl LocalServiceFixture::url(const QString& path) const
{
    return m_service->baseUrl().resolved(QUrl(path));
}

HttpReply LocalServiceFixture::get(const QString& path)
{
    return finish(m_network->get(QNetworkRequest(url(path))));
}

HttpReply LocalServiceFixture::post(const QString& path, const QJsonObject& body)
{
    QNetworkRequest request(url(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return finish(m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

HttpReply LocalServiceFixture::finish(QNetworkReply* reply)
{
    HttpReply result;
    EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }, 10000)) << "no reply from the local service";
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.raw = reply->readAll();
    result.body = QJsonDocument::fromJson(result.raw).object();
    reply->deleteLater();
    return result;
}

} // namespace zarvi::test
