#pragma once
// The reply of the rendered-photo list and the gallery's record of one
// rendered photo, flattened from a listed item and its stored settings.
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace zarvi {

// The settings a job was started with, as the service stored them. Strict:
// a member of another type than stated throws json::JsonTypeError.
struct RenderPhotoData {
    std::optional<QString> prompt;
    std::optional<QString> imageUrl; // "image_url"
    std::optional<QString> referenceUrl; // "reference_image_url"
    std::optional<qint64> templateOrder; // "template_id"
    std::optional<bool> colorize; // "is_colorize"
    std::optional<bool> advancedRestore; // "restore_advance"
    std::optional<qint64> scale;
    std::optional<bool> keepFace; // "is_keep_face"
    std::optional<QString> lightPlacement; // "light_position"
    std::optional<bool> asian;
    std::optional<bool> redrawHair; // "draw_hair"
    std::optional<bool> redrawClothing; // "draw_clothing"
    std::optional<bool> backgroundBoost; // "enhance_background"
    std::optional<bool> matchFaceDetails; // "follow_face_details"
    std::optional<bool> signature;

    static RenderPhotoData fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

struct RenderPhotoPagination {
    std::optional<qint64> page;
    std::optional<qint64> limit;
    std::optional<qint64> total;
    std::optional<qint64> pageTotal; // "total_pages"

    static RenderPhotoPagination fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// One listed photo. "id", "image_process_id", "status", "user_id" and
// "service_name" are required texts.
struct RenderPhotoItem {
    QString id;
    QString processId; // "image_process_id"
    std::optional<RenderPhotoData> requestData; // "photo_data"
    QString status;
    QString userId; // "user_id"
    QString serviceName; // "service_name"
    std::optional<QString> beforeImageUrl; // "image_original_url"
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    std::optional<double> renderTime; // "process_time", as received
    std::optional<QString> sourceImageId; // "image_origin_id"

    static RenderPhotoItem fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

struct RenderPhotoResponse {
    bool success = false;
    std::optional<QList<RenderPhotoItem>> data;
    std::optional<RenderPhotoPagination> pagination;

    static RenderPhotoResponse fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// The gallery's record of one rendered photo.
struct RenderPhotoModel {
    QString imageUrl; // the result address
    std::optional<QString> beforeImageUrl; // none when blank
    QString fileName;
    QString uuid;
    QString status;
    QString serviceName;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    QString processId;
    QString id;
    std::optional<double> processTime;
    std::optional<QString> originId;
    // The item's stored settings and scalar members in one map.
    std::optional<QJsonObject> settings;
    std::optional<QString> prompt;
    std::optional<QString> referenceImageUrl;
    std::optional<qint64> templateId;
    std::optional<QString> lightPosition;
    std::optional<QString> amount;
    std::optional<qint64> level;
    std::optional<bool> asian;
    std::optional<bool> drawHair;
    std::optional<bool> drawClothing;
    std::optional<bool> enhanceBackground;
    std::optional<bool> followFaceDetails;
    std::optional<bool> signature;
    std::optional<bool> keepGlasses;
    std::optional<bool> keepBlemishes;
    std::optional<bool> keepClothes;
    std::optional<QJsonValue> age; // any type, unchanged
    std::optional<bool> smoothSkin;
    std::optional<bool> skinLightening;
    std::optional<bool> whitePinkSkin;
    std::optional<bool> facialDetail;
    std::optional<bool> skinTone;
    std::optional<bool> noRunray;

    // Builds the record from a read item and its raw map (none when the raw
    // list had no map at the item's position).
    static RenderPhotoModel fromItem(const RenderPhotoItem& item, const std::optional<QJsonObject>& raw);

    // The item's "photo_data" members, then its own scalar members over
    // them; none when nothing remains.
    static std::optional<QJsonObject> flatten(const std::optional<QJsonObject>& raw);
    // Truth values, non-zero numbers, "true"/"1"/"false"/"0" (any case,
    // blanks around); anything else is none.
    static std::optional<bool> lenientBool(const QJsonValue& value);
    // The last path segment of an address, percent-decoded once; empty for
    // a blank address or one ending in "/".
    static QString fileNameOf(const QString& address);
};

} // namespace zarvi
