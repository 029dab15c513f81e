#pragma once
#include "data/models/person.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace zarvi {

// The settings that produced a result image (an immutable shared record of
// the workspace, features/workspace/output_history/addon_output_history.h).
struct AddonOutputHistory;

enum class AddonStripThumbStatus { pending, ready, failed };
// "AddonStripThumbStatus.pending" and so on.
QString toString(AddonStripThumbStatus status);

// One image of an add-on workspace or of a saved-image list. A plain mutable
// record shared by reference (ImageModelPtr): the workspace, the job
// tracker, the canvas, the export queue and the saved-image store hold the
// same instance and write its fields directly. Identity is the only equality.
class ImageModel {
public:
    explicit ImageModel(QString uuid, std::optional<QString> fileId = std::nullopt,
                        std::optional<QString> fileName = std::nullopt,
                        std::optional<QString> originalFileName = std::nullopt);
    static std::shared_ptr<ImageModel> create(QString uuid, std::optional<QString> fileId = std::nullopt,
                                              std::optional<QString> fileName = std::nullopt,
                                              std::optional<QString> originalFileName = std::nullopt);

    ImageModel(const ImageModel&) = delete;
    ImageModel& operator=(const ImageModel&) = delete;

    std::optional<QString> imageUrl; // on the service, after upload
    std::optional<QString> fileName; // shown and sent with uploads
    std::optional<QString> originalFileName; // the user's source file name; never UUID-like
    QString fullPath; // working copy; empty when none
    std::optional<QString> originalFullPath; // the user's source file
    std::optional<QString> previewFullPath; // reduced copy, preferred for uploads
    std::optional<QString> stripThumbPath;
    AddonStripThumbStatus stripThumbStatus = AddonStripThumbStatus::pending;
    std::optional<qint64> imageWidth;
    std::optional<qint64> imageHeight;
    QString uuid;
    QString imageEditedUrl; // the current result; empty while there is none
    std::optional<QString> jobId; // face-detect job of the upload
    std::optional<QString> fileId;
    QList<Person> persons;
    QString cropError; // face detection error; empty when none
    std::optional<QString> uploadErrorMessage;
    // The last preparation or upload failure; cleared when an upload starts.
    std::optional<QString> prepError;
    std::optional<qint64> savedAt; // ms since the epoch
    std::shared_ptr<const AddonOutputHistory> outputHistory; // immutable, replaced whole

    bool hasEditedResult() const;
    // The path the canvas shows: local files that exist (remote addresses
    // count as usable), in an order that depends on whether a result exists.
    std::optional<QString> addonCanvasDisplayPath() const;
    std::optional<QString> addonUploadReferencePath() const;
    std::optional<QString> stripDisplayPath() const;
    // Forgets the server side so that the next use uploads again.
    void clearServerUploadCache();

    QString toString() const;

    // The trimmed path when it is a web address or an existing file.
    static std::optional<QString> validDisplayPath(const std::optional<QString>& path);
};

using ImageModelPtr = std::shared_ptr<ImageModel>;

} // namespace zarvi
