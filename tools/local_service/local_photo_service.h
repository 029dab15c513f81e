#pragma once
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QUrl>
#include <memory>

namespace zarvi::local_service {

// The photo service's REST API, served on 127.0.0.1 for the run command and
// the tests. Replies use the service's envelope: {"success": true, "data": …}
// or {"success": false, "error": {"code", "message", "i18nKey"}}.
class LocalPhotoService : public QObject {
    Q_OBJECT
public:
    explicit LocalPhotoService(QObject* parent = nullptr);
    ~LocalPhotoService() override;

    // Listens on 127.0.0.1; port 0 picks a free one. False when it cannot.
    bool start(quint16 port = 0);
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>/", the API base address clients use.
    QUrl baseUrl() const;

    QHttpServer& server() { return *m_server; }

    static QHttpServerResponse ok(const QJsonValue& data = QJsonValue());
    static QHttpServerResponse fail(QHttpServerResponse::StatusCode status, const QString& code,
                                    const QString& message, const QString& i18nKey = {});

private:
    std::unique_ptr<QHttpServer> m_server;
    quint16 m_port = 0;
};

} // namespace zarvi::local_service
