#pragma once
// The editor's texts of an edit step: the labels of its services, in the
// current language, and the reader of a stored step reply.
#include "utils/constants/enums.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <exception>

namespace zarvi {

// A stored text that decodes to something other than a JSON object.
class JsonMapFormatError : public std::exception {
public:
    explicit JsonMapFormatError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

class ZTexts {
public:
    // The tool a service name stands for, compared exactly; `more` for any
    // other name.
    static FunctionTool getFunctionTool(const QString& serviceName);
    // The label of a tool's service; unknownLabel() for tools that are no
    // service.
    static QString functionToolLabel(FunctionTool tool);
    // The labels of a reply's "service_name": a list, or one value counted
    // as a list of one; objects give their "name", texts themselves.
    // Nothing there gives the one label unknownLabel().
    static QStringList serviceLabels(const QJsonObject& reply);
    // Decodes `text`; fails with JsonMapFormatError when it is no JSON
    // object (with the decoder's message when it is not JSON at all).
    static QJsonObject jsonStringToMap(const QString& text);

    // The label of a service that is none of the tools.
    static QString unknownLabel();
};

} // namespace zarvi
