#pragma once
// Reading a multipart/form-data body as the client sends it.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace zarvi::local_service {

struct FormPart {
    QString name;
    std::optional<QString> fileName; // set for file parts
    QByteArray contentType;
    QByteArrayView body; // a view into the request's body
};

// The parts of `body` by the boundary of `contentType`; nothing when the
// body is not a well-formed multipart form.
std::optional<QList<FormPart>> parseMultipartForm(const QByteArray& contentType, const QByteArray& body);

} // namespace zarvi::local_service
