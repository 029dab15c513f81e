/*
 * Turns the service names of a stored step reply into labels in the current language and decodes
 * such a reply from text. serviceLabels takes each name through getFunctionTool and then
 * functionToolLabel, so an unfamiliar name becomes FunctionTool::more and ends as the unknown
 * label. The class keeps no state apart from the fixed name table.
 */
#include "features/editor/services/z_texts.h"

#include "localization/locale_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace zarvi {

QString ZTexts::unknownLabel()
{
    return t().edit().service().unknown();
}

FunctionTool ZTexts::getFunctionTool(const QString& serviceName)
{
    static const QList<std::pair<QString, FunctionTool>> names = {
        {QStringLiteral("smooth_skin"), FunctionTool::skinSmooth},
        {QStringLiteral("skin_lightening"), FunctionTool::skinLightening},
        {QStringLiteral("white_pink_skin"), FunctionTool::skinWhitePink},
        {QStringLiteral("facial_detail"), FunctionTool::facialDetail},
        {QStringLiteral("makeup"), FunctionTool::makeup},
        {QStringLiteral("eyebrows"), FunctionTool::eyeBrows},
        {QStringLiteral("eyelashes"), FunctionTool::eyeLashes},
        {QStringLiteral("eyeliner"), FunctionTool::eyeLiner},
        {QStringLiteral("eyeshadow"), FunctionTool::eyeShadow},
        {QStringLiteral("lip"), FunctionTool::lip},
    };
    for (const auto& [name, tool] : names) {
        if (name == serviceName)
            return tool;
    }
    return FunctionTool::more;
}

QString ZTexts::functionToolLabel(FunctionTool tool)
{
    switch (tool) {
    case FunctionTool::skinSmooth:
        return t().skinRetouch().skinSmooth();
    case FunctionTool::skinLightening:
        return t().skinRetouch().skinLightening();
    case FunctionTool::skinWhitePink:
        return t().edit().service().whitePinkSkin();
    case FunctionTool::facialDetail:
        return t().skinRetouch().facialDetail();
    case FunctionTool::makeup:
        return t().panelTools().makeup();
    case FunctionTool::eyeBrows:
        return t().edit().service().eyebrows();
    case FunctionTool::eyeLashes:
        return t().edit().service().eyelashes();
    case FunctionTool::eyeLiner:
        return t().edit().service().eyeliner();
    case FunctionTool::eyeShadow:
        return t().edit().service().eyeshadow();
    case FunctionTool::lip:
        return t().edit().service().lip();
    default:
        return unknownLabel();
    }
}

QStringList ZTexts::serviceLabels(const QJsonObject& reply)
{
    const QJsonValue value = reply.value(QStringLiteral("service_name"));
    QJsonArray services;
    // A single value is wrapped into a list of one, while a missing, null or empty text value
    // leaves the list empty. So "lip" gives one label, and "" gives just the unknown label.
    if (value.isArray())
        services = value.toArray();
    else if (!value.isUndefined() && !value.isNull() && !(value.isString() && value.toString().isEmpty()))
        services.append(value);
    if (services.isEmpty())
        return {unknownLabel()};
    QStringList labels;
    for (const QJsonValue& service : services) {
        // An entry that is neither object nor text keeps an empty name, which matches no tool.
        // [{"name": "makeup"}, 7] therefore gives the makeup label followed by the unknown one;
        // there is one label per entry, in order, repeats included.
        QString name;
        if (service.isObject())
            name = service.toObject().value(QStringLiteral("name")).toVariant().toString();
        else if (service.isString())
            name = service.toString();
        labels.append(functionToolLabel(getFunctionTool(name)));
    }
    return labels;
}

QJsonObject ZTexts::jsonStringToMap(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Checked before the object test, because a failed parse gives a null document, which is no
    // object either, and the decoder's own message would be lost. A text such as [1] parses and
    // fails at the second test.
    if (error.error != QJsonParseError::NoError)
        throw JsonMapFormatError(error.errorString());
    if (!document.isObject())
        throw JsonMapFormatError(QStringLiteral("JSON không phải dạng Map<String, dynamic>"));
    return document.object();
}

} // namespace zarvi
