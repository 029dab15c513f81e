#pragma once
// The persons found on imported images: watched per image, and their face and
// body crops prepared for an edit request (uploaded, and the service's file
// ids and addresses written back into the stored crops).
#include "data/local/database.h"
#include "data/local/stored_records.h"

#include <QJsonObject>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvi {

// One file of the crop upload's reply, as far as the crops need it.
struct UploadedCropFile {
    std::optional<QString> id;
    std::optional<QString> originalName;
    std::optional<QString> url;
    std::optional<QString> mimetype;
    std::optional<qint64> size;
    std::optional<bool> isUploaded;
};

struct CropUploadReply {
    bool success = false;
    std::optional<QList<UploadedCropFile>> files;
};

class PersonRepository {
public:
    // Sends the crops that hold image bytes (each named by its uuid and
    // ".png") and answers with the service's reply; failures throw.
    using CropUploader = std::function<QCoro::Task<CropUploadReply>(QList<CropPartEntity>)>;

    // The application's store; it keeps the database it finds open when
    // first used.
    static PersonRepository& instance();
    explicit PersonRepository(std::shared_ptr<db::Database> database);

    // The upload used by prepareCropDataPerson (the file repository's crop
    // upload, installed by the data layer's registration).
    void setCropUploader(CropUploader uploader) { m_uploader = std::move(uploader); }
    bool hasCropUploader() const { return bool(m_uploader); }

    // The persons of the image, newest first.
    db::LiveQuery<QList<PersonEntity>> watchPersonListByImage(qint64 imageId);

    // Uploads the persons' crops, stores the service's values in them and
    // answers with {"image_face": …, "image_body": …} per person, or absent
    // (no persons, no crops, an unsuccessful or empty reply, no pairs).
    QCoro::Task<std::optional<QList<QJsonObject>>> prepareCropDataPerson(QList<PersonEntity> persons);
    // Writes the uploaded files' values into the stored crops whose uuid is
    // the file's original name without extension, in one write transaction.
    QCoro::Task<> updateCropDataFormServer(QList<CropPartEntity> parts, QList<UploadedCropFile> files);

private:
    std::shared_ptr<db::Database> m_database;
    CropUploader m_uploader;
};

} // namespace zarvi
