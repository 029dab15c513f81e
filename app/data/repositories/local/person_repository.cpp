#include "data/repositories/local/person_repository.h"

#include "data/local/local_database_service.h"
#include "data/local/local_db_log.h"

#include <QFileInfo>
#include <QJsonValue>

namespace zarvi {

PersonRepository& PersonRepository::instance()
{
    static PersonRepository* repository = new PersonRepository(LocalDatabaseService::instance().database());
    return *repository;
}

PersonRepository::PersonRepository(std::shared_ptr<db::Database> database) : m_database(std::move(database)) {}

db::LiveQuery<QList<PersonEntity>> PersonRepository::watchPersonListByImage(qint64 imageId)
{
    return m_database->live<QList<PersonEntity>>([imageId](db::Session& s) {
        auto query = personEntitys().where(PersonEntity::image_(ImageEntity::idEqualTo(imageId)));
        query.sortBy("id", true);
        return s.findAll(query);
    });
}

QCoro::Task<std::optional<QList<QJsonObject>>> PersonRepository::prepareCropDataPerson(QList<PersonEntity> persons)
{
    if (persons.isEmpty())
        co_return std::nullopt;
    QList<CropPartEntity> parts;
    for (const auto& person : persons)
        parts.append(person.cropParts);
    if (parts.isEmpty())
        co_return std::nullopt;
    if (!m_uploader)
        throw std::logic_error("PersonRepository: no crop uploader installed");

    const CropUploadReply reply = co_await m_uploader(parts);
    if (!reply.success)
        co_return std::nullopt;
    if (!reply.files || reply.files->isEmpty()) {
        qCDebug(lcLocalDb).noquote() << QStringLiteral("Không có parts nào được server trả về.");
        co_return std::nullopt;
    }
    co_await updateCropDataFormServer(parts, *reply.files);

    QList<qint64> ids;
    for (const auto& person : persons)
        ids.append(person.id);
    auto pending3 = m_database->read([ids](db::Session& s) { return s.getMany<PersonEntity>(ids); });
    const auto stored = co_await pending3;

    QList<QJsonObject> pairs;
    for (const auto& person : stored) {
        if (!person)
            continue;
        QJsonValue face = QJsonValue::Null;
        QJsonValue body = QJsonValue::Null;
        for (const auto& part : person->cropParts) {
            if (!part.remoteId || !part.url)
                continue;
            const QJsonObject entry{
                {QStringLiteral("id"), person->remoteId ? QJsonValue(*person->remoteId) : QJsonValue::Null},
                {QStringLiteral("url"), *part.url}};
            if (part.type == QLatin1String("face"))
                face = entry;
            else if (part.type == QLatin1String("body"))
                body = entry;
        }
        pairs.append(QJsonObject{{QStringLiteral("image_face"), face}, {QStringLiteral("image_body"), body}});
    }
    if (pairs.isEmpty())
        co_return std::nullopt;
    co_return pairs;
}

QCoro::Task<> PersonRepository::updateCropDataFormServer(QList<CropPartEntity> parts, QList<UploadedCropFile> files)
{
    QStringList uuids;
    for (const auto& part : parts)
        if (part.uuid && !part.uuid->isEmpty())
            uuids.append(*part.uuid);
    if (uuids.isEmpty())
        co_return;
    QHash<QString, UploadedCropFile> byName;
    for (const auto& file : files)
        if (file.originalName)
            byName.insert(QFileInfo(*file.originalName).completeBaseName(), file);

    auto pending4 = m_database->write([uuids, byName](db::Session& s) {
        auto persons = s.findAll(personEntitys().where(PersonEntity::cropPartsElement(
            db::anyOf<CropPartEntity>(uuids, [](const QString& uuid) { return CropPartEntity::uuidEqualTo(uuid); }))));
        for (auto& person : persons) {
            bool changed = false;
            for (auto& part : person.cropParts) {
                if (!part.uuid || part.uuid->isEmpty() || !byName.contains(*part.uuid))
                    continue;
                const UploadedCropFile& file = byName[*part.uuid];
                part.remoteId = file.id;
                part.url = file.url;
                part.mimetype = file.mimetype;
                part.size = file.size;
                part.isUploaded = file.isUploaded.value_or(false);
                changed = true;
            }
            if (changed)
                s.put(person);
        }
    });
    co_await pending4;
}

} // namespace zarvi
