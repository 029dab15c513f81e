/*
 * Converts detected persons and their boxes between the service's JSON and records, and renders
 * them for logs. A person's id is read first and then stamped on its boxes, so the two stay in
 * step. Faces and bodies are not stored apart: they are filtered out of cropParts at each call and
 * follow any change to it.
 */
#include "data/models/person.h"

#include "utils/response/json_reader.h"

#include <QJsonArray>

namespace zarvi {

namespace {

QString numbersText(const QList<double>& values)
{
    QStringList parts;
    for (double value : values)
        parts.append(json::textForm(QJsonValue(value)));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QList<CropPart> ofType(const QList<CropPart>& parts, const QString& type)
{
    QList<CropPart> matching;
    // The comparison is exact and keeps the order. A box of some other type shows up in neither
    // getFaces nor getBodies but remains in cropParts.
    for (const CropPart& part : parts)
        if (part.type == type)
            matching.append(part);
    return matching;
}

} // namespace

CropPart CropPart::fromJson(const QJsonObject& json)
{
    CropPart part;
    part.type = json::requiredString(json, QStringLiteral("type"));
    part.xyxy = json::numberList(json.value(QStringLiteral("xyxy")), QStringLiteral("xyxy"));
    part.personId = json::optString(json, QStringLiteral("personId"));
    return part;
}

CropPart CropPart::fromJsonWithPersonId(const QJsonObject& json, const QString& personId)
{
    CropPart part = fromJson(json);
    // Overwrites whatever fromJson read: a box naming person "9" inside person "4" ends up with
    // "4".
    part.personId = personId;
    return part;
}

QJsonObject CropPart::toJson() const
{
    return {{QStringLiteral("type"), type},
            {QStringLiteral("xyxy"), json::numbers(xyxy)},
            {QStringLiteral("personId"), json::orNull(personId)}};
}

QString CropPart::toString() const
{
    return QStringLiteral("CropPart(type: %1, xyxy: %2, personId: %3)")
        .arg(type, numbersText(xyxy), json::show(personId));
}

Person Person::fromJson(const QJsonObject& json)
{
    Person person;
    // This must come before the boxes are read, because they copy the id. Without one, the id
    // stays empty and the boxes carry an empty personId rather than none.
    if (json::present(json, QStringLiteral("id")))
        person.id = json::textForm(json.value(QStringLiteral("id")));
    person.age = json::optInt(json, QStringLiteral("age"));
    person.gender = json::optString(json, QStringLiteral("gender"));
    // A missing list leaves cropParts empty and is no error.
    if (const auto parts = json::optArray(json, QStringLiteral("crop_part"))) {
        for (const QJsonValue& element : *parts)
            person.cropParts.append(
                CropPart::fromJsonWithPersonId(json::objectElement(element, QStringLiteral("crop_part[]")), person.id));
    }
    return person;
}

QJsonObject Person::toJson() const
{
    const auto list = [](const QList<CropPart>& parts) {
        QJsonArray array;
        for (const CropPart& part : parts)
            array.append(part.toJson());
        return array;
    };
    // The last two members are derived copies for readers of the JSON, and fromJson ignores them.
    // A person with one face and one body therefore writes four boxes, and reading that back gives
    // two again.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("age"), json::orNull(age)},
            {QStringLiteral("gender"), json::orNull(gender)},
            {QStringLiteral("crop_part"), list(cropParts)},
            {QStringLiteral("getFaces"), list(getFaces())},
            {QStringLiteral("getBodies"), list(getBodies())}};
}

QString Person::toString() const
{
    QStringList parts;
    for (const CropPart& part : cropParts)
        parts.append(part.toString());
    // The values go in through a single arg call, so a marker such as %2 inside an id is not taken
    // for a placeholder.
    return QStringLiteral("Person(id: %1, age: %2, gender: %3, cropParts: [%4])")
        .arg(id, json::show(age), json::show(gender), parts.join(QStringLiteral(", ")));
}

QList<CropPart> Person::getFaces() const
{
    return ofType(cropParts, QStringLiteral("face"));
}

QList<CropPart> Person::getBodies() const
{
    return ofType(cropParts, QStringLiteral("body"));
}

} // namespace zarvi
