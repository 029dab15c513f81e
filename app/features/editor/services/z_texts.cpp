#include "features/editor/services/z_texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace zarvi {

const QString ZTexts::kUnknownLabel = QStringLiteral("Không xác định");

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
        return QStringLiteral("Làm mịn da");
    case FunctionTool::skinLightening:
        return QStringLiteral("Làm sáng da");
    case FunctionTool::skinWhitePink:
        return QStringLiteral("Làm trắng hồng da");
    case FunctionTool::facialDetail:
        return QStringLiteral("Chi tiết khuôn mặt");
    case FunctionTool::makeup:
        return QStringLiteral("Trang điểm");
    case FunctionTool::eyeBrows:
        return QStringLiteral("Kẻ chân mày");
    case FunctionTool::eyeLashes:
        return QStringLiteral("Kẻ lông mi");
    case FunctionTool::eyeLiner:
        return QStringLiteral("Kẻ mắt");
    case FunctionTool::eyeShadow:
        return QStringLiteral("Phấn mắt");
    case FunctionTool::lip:
        return QStringLiteral("Tô môi");
    default:
        return kUnknownLabel;
    }
}

QStringList ZTexts::serviceLabels(const QJsonObject& reply)
{
    const QJsonValue value = reply.value(QStringLiteral("service_name"));
    QJsonArray services;
    if (value.isArray())
        services = value.toArray();
    else if (!value.isUndefined() && !value.isNull() && !(value.isString() && value.toString().isEmpty()))
        services.append(value);
    if (services.isEmpty())
        return {kUnknownLabel};
    QStringList labels;
    for (const QJsonValue& service : services) {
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
    if (error.error != QJsonParseError::NoError)
        throw JsonMapFormatError(error.errorString());
    if (!document.isObject())
        throw JsonMapFormatError(QStringLiteral("JSON không phải dạng Map<String, dynamic>"));
    return document.object();
}

} // namespace zarvi
