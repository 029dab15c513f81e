#pragma once
// The records kept in the local database: seven collections and the
// embedded crop part. Each is a plain struct; its table, columns, indexes and
// links are declared once, in stored_records.cpp. The static functions of
// each record are the whole query vocabulary the application uses on it.
#include "data/local/record_query.h"
#include "data/local/record_schema.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace zarvi {

struct CollectionEntity;
struct ImageEntity;
struct PersonEntity;
struct MergedImageEntity;
struct UndoEntity;
struct ProcessEntity;
struct FavoriteAddonEntity;

using db::Backlink;
using db::kAutoId;
using db::Query;
using db::ToOne;
using db::Where;

// A local image collection of one user.
struct CollectionEntity {
    qint64 id = kAutoId;
    std::optional<QString> remoteId;
    std::optional<QString> userId;
    std::optional<QString> url;
    QString collectionName; // required: set before storing
    QString fullPath; // required: set before storing
    QDateTime createdAt = QDateTime::currentDateTime();
    std::optional<QDateTime> updatedAt;
    Backlink<ImageEntity> images; // every image whose `collection` points here

    static Where<CollectionEntity> userIdEqualTo(const QString& userId);
    static Where<CollectionEntity> idEqualTo(qint64 id);
    static Query<CollectionEntity>& sortByCreatedAtDesc(Query<CollectionEntity>& query);
};

// One image imported into a collection.
struct ImageEntity {
    qint64 id = kAutoId;
    std::optional<QString> remoteId;
    std::optional<QString> uuid;
    std::optional<QString> jobId;
    std::optional<QString> cropError;
    std::optional<QString> url;
    std::optional<QString> fileName;
    QString fullPath = QStringLiteral("");
    QDateTime createdAt = QDateTime::currentDateTime();
    std::optional<QDateTime> updatedAt;
    bool isUploaded = false;
    bool isFaceDetected = false;
    std::optional<QString> contentType;
    ToOne<CollectionEntity> collection;
    Backlink<PersonEntity> persons;
    Backlink<UndoEntity> undo;

    static Where<ImageEntity> idEqualTo(qint64 id);
    static Where<ImageEntity> jobIdEqualTo(const QString& jobId);
    static Where<ImageEntity> remoteIdEqualTo(const QString& remoteId);
    static Where<ImageEntity> uuidEqualTo(const QString& uuid);
    static Where<ImageEntity> urlEqualTo(const QString& url);
    static Where<ImageEntity> collection_(const Where<CollectionEntity>& nested);
    static Where<ImageEntity> undo_(const Where<UndoEntity>& nested);
    // Projection: Session::findIds over an image query.

    QString toString() const;
};

// Embedded: one face or body crop of a person.
struct CropPartEntity {
    QString type; // required: "face" or "body"
    QList<double> position;
    std::optional<QString> uuid;
    std::optional<QString> remoteId;
    std::optional<QString> personId;
    std::optional<QString> url;
    std::optional<QString> mimetype;
    std::optional<qint64> size;
    bool isUploaded = false;
    // The encoded crop image, filled in memory by the crop step; never stored.
    std::optional<QByteArray> cropBytes;

    QJsonObject toJson() const;
    static CropPartEntity fromJson(const QJsonObject& object);
    bool hasUnsetRequired() const { return type.isNull(); }

    static Where<CropPartEntity> uuidEqualTo(const QString& uuid);

    QString toString() const;
};

// One person detected on an imported image.
struct PersonEntity {
    qint64 id = kAutoId;
    std::optional<QString> remoteId;
    QList<CropPartEntity> cropParts;
    std::optional<qint64> age;
    std::optional<QString> gender;
    std::optional<QString> uuid;
    std::optional<QString> mimetype;
    std::optional<qint64> size;
    bool isUploaded = false;
    ToOne<ImageEntity> image;

    static Where<PersonEntity> image_(const Where<ImageEntity>& nested);
    static Where<PersonEntity> cropPartsElement(const Where<CropPartEntity>& nested);

    QString toString() const;
};

// The index record of a merged face image kept as a file.
struct MergedImageEntity {
    qint64 id = kAutoId;
    std::optional<QString> filePath;
    std::optional<qint64> size;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> lastAccessedAt;
    std::optional<double> overlayOpacity;
    std::optional<QString> baseSource;
    ToOne<UndoEntity> undo; // neither set nor followed by the application
};

// One undo step of an edit tool on an image.
struct UndoEntity {
    qint64 id = kAutoId;
    std::optional<QString> functionTool;
    std::optional<double> opacity;
    std::optional<QString> editPhotoResponse;
    std::optional<QString> toolStateJson;
    bool isActive = true; // a stored row lacking it reads as false
    ToOne<ImageEntity> image;
    ToOne<MergedImageEntity> mergedImage;

    static Where<UndoEntity> isActiveEqualTo(bool value);
    static Where<UndoEntity> functionToolEqualTo(const QString& tool);
    static Where<UndoEntity> image_(const Where<ImageEntity>& nested);
    static Where<UndoEntity> idEqualTo(qint64 id); // through the primary key
};

// One server job followed locally.
struct ProcessEntity {
    qint64 id = kAutoId;
    QString processId; // required: set before storing
    std::optional<QString> status;
    std::optional<QString> serviceName;
    std::optional<double> progress;
    std::optional<QString> textProcess;
    std::optional<QDateTime> estimationTime;
    bool isActive = true; // a stored row lacking it reads as true
    std::optional<qint64> errorCode;
    std::optional<QString> errorMessage;
    ToOne<ImageEntity> image;

    static Where<ProcessEntity> processIdEqualTo(const QString& processId);
    static Where<ProcessEntity> isActiveEqualTo(bool value);
};

// One favourite add-on of one user.
struct FavoriteAddonEntity {
    qint64 id = kAutoId;
    QString userId; // required
    QString addonId; // required
    QString name; // required
    std::optional<QString> imageUrl;
    QString function; // required: the add-on's key
    std::optional<QString> description;
    QDateTime createdAt = QDateTime::currentDateTime();

    static Where<FavoriteAddonEntity> userIdEqualTo(const QString& userId);
    static Where<FavoriteAddonEntity> addonIdEqualTo(const QString& addonId);
    // Projection: Session::findTexts(query, addonIdProperty).
    static constexpr const char* addonIdProperty = "addonId";
};

// The collection accessors.
inline Query<CollectionEntity> collectionEntitys()
{
    return {};
}
inline Query<ImageEntity> imageEntitys()
{
    return {};
}
inline Query<PersonEntity> personEntitys()
{
    return {};
}
inline Query<MergedImageEntity> mergedImageEntitys()
{
    return {};
}
inline Query<UndoEntity> undoEntitys()
{
    return {};
}
inline Query<ProcessEntity> processEntitys()
{
    return {};
}
inline Query<FavoriteAddonEntity> favoriteAddonEntitys()
{
    return {};
}

// The seven collections, in the order the database registers them.
QList<const db::SchemaInfo*> storedRecordSchemas();

} // namespace zarvi

namespace zarvi::db {
template <>
const Schema<CollectionEntity>& schemaOf<CollectionEntity>();
template <>
const Schema<ImageEntity>& schemaOf<ImageEntity>();
template <>
const Schema<PersonEntity>& schemaOf<PersonEntity>();
template <>
const Schema<MergedImageEntity>& schemaOf<MergedImageEntity>();
template <>
const Schema<UndoEntity>& schemaOf<UndoEntity>();
template <>
const Schema<ProcessEntity>& schemaOf<ProcessEntity>();
template <>
const Schema<FavoriteAddonEntity>& schemaOf<FavoriteAddonEntity>();
} // namespace zarvi::db
