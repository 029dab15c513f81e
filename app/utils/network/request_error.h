#pragma once
#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <exception>
#include <optional>

namespace zarvi {

// A reply of the service as the client hands it on: the status, the body
// decoded from JSON (objects, lists, texts, numbers, truth values; a body
// that is no JSON stays a text, an empty body is null) and the raw bytes.
struct HttpResponse {
    int status = 0;
    QJsonValue data;
    QByteArray raw;
    // The request asked for raw bytes: `data` is not decoded.
    bool binary = false;
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const;
    // The decoded body's text form for logs and messages ("null" for null).
    QString bodyText() const;
};

// The failure of one request: what went wrong, the reply when one came, the
// underlying error value and a message. Messages never carry the token or a
// URL's user-info.
class RequestError : public std::exception {
public:
    enum class Kind { ConnectionTimeout, SendTimeout, ReceiveTimeout, ConnectionError, BadResponse, Cancelled, Other };

    RequestError(Kind kind, QString message, std::optional<HttpResponse> response = std::nullopt,
                 QString errorValue = {});

    Kind kind() const { return m_kind; }
    bool hasResponse() const { return m_response.has_value(); }
    const std::optional<HttpResponse>& response() const { return m_response; }
    // Status of the reply, 0 when none came.
    int status() const { return m_response ? m_response->status : 0; }
    const QString& errorValue() const { return m_errorValue; }
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

    static QString kindName(Kind kind);

private:
    Kind m_kind;
    QString m_message;
    std::optional<HttpResponse> m_response;
    QString m_errorValue;
    QByteArray m_what;
};

} // namespace zarvi
