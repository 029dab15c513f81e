/*
 * Decides which path or address of an image is shown or uploaded, and drops what the service
 * supplied when an upload must be repeated. Canvas and upload candidates pass through
 * validDisplayPath, which looks at the disk at the moment of the call, so the answer can change as
 * files come and go. The upload choice prefers the preview and otherwise falls back on the canvas
 * choice, whose order depends on whether an edited result exists.
 */
#include "data/models/image_model.h"

#include "utils/helpers/z_helper_functions.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace zarvi {

namespace {

std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Keeps an unset value apart from an empty one in the log text: the first shows as null, the
// second as nothing.
QString show(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("null");
}

} // namespace

QString toString(AddonStripThumbStatus status)
{
    switch (status) {
    case AddonStripThumbStatus::pending:
        return QStringLiteral("AddonStripThumbStatus.pending");
    case AddonStripThumbStatus::ready:
        return QStringLiteral("AddonStripThumbStatus.ready");
    // Leaves the switch for the shared return below, so the function also has a result for a value
    // outside the enumerators.
    case AddonStripThumbStatus::failed:
        break;
    }
    return QStringLiteral("AddonStripThumbStatus.failed");
}

ImageModel::ImageModel(QString uuid_, std::optional<QString> fileId_, std::optional<QString> fileName_,
                       std::optional<QString> originalFileName_)
    : fileName(std::move(fileName_)), uuid(std::move(uuid_)), fileId(std::move(fileId_))
{
    // The members are already initialised here and fileName_ has been moved from, so the fallback
    // must read the member fileName. A blank original name counts as missing, and if the fallback
    // is blank or a UUID, originalFileName stays unset.
    if (const auto original = trimmedNonEmpty(originalFileName_))
        originalFileName = original;
    else if (const auto name = trimmedNonEmpty(fileName); name && !ZHelperFunctions::isUuidString(*name))
        originalFileName = name;
}

std::shared_ptr<ImageModel> ImageModel::create(QString uuid, std::optional<QString> fileId,
                                               std::optional<QString> fileName, std::optional<QString> originalFileName)
{
    return std::make_shared<ImageModel>(std::move(uuid), std::move(fileId), std::move(fileName),
                                        std::move(originalFileName));
}

bool ImageModel::hasEditedResult() const
{
    return !imageEditedUrl.trimmed().isEmpty();
}

std::optional<QString> ImageModel::validDisplayPath(const std::optional<QString>& path)
{
    const auto trimmed = trimmedNonEmpty(path);
    if (!trimmed)
        return std::nullopt;
    // Web addresses are accepted by their prefix alone, without a request. Anything else must be
    // an existing file; a directory does not count.
    if (trimmed->startsWith(QLatin1String("http://")) || trimmed->startsWith(QLatin1String("https://")))
        return trimmed;
    if (QFileInfo(*trimmed).isFile())
        return trimmed;
    return std::nullopt;
}

std::optional<QString> ImageModel::addonCanvasDisplayPath() const
{
    const std::optional<QString> working = fullPath;
    // With a result the preview leads, without one the user's source file does. Missing files are
    // passed over: with no result and the source deleted, the working copy is next. An empty
    // fullPath is dropped by validDisplayPath like any blank path.
    const QList<std::optional<QString>> candidates =
        hasEditedResult() ? QList<std::optional<QString>>{previewFullPath, originalFullPath, working}
                          : QList<std::optional<QString>>{originalFullPath, working, previewFullPath};
    for (const auto& candidate : candidates)
        if (const auto usable = validDisplayPath(candidate))
            return usable;
    // The uploaded address is the last resort, after the three stored paths.
    return validDisplayPath(imageUrl);
}

std::optional<QString> ImageModel::addonUploadReferencePath() const
{
    // The preview wins here even without a result, where the canvas order would put it last.
    if (const auto preview = validDisplayPath(previewFullPath))
        return preview;
    return addonCanvasDisplayPath();
}

std::optional<QString> ImageModel::stripDisplayPath() const
{
    // A path already set is held back while the thumbnail is pending. After that it is returned
    // without a look at the disk, also in the failed state.
    if (stripThumbStatus == AddonStripThumbStatus::pending)
        return std::nullopt;
    return trimmedNonEmpty(stripThumbPath);
}

void ImageModel::clearServerUploadCache()
{
    // The persons and the crop error go together with the job and the address, since they describe
    // that upload. The paths, the edited result and its output history stay.
    fileId.reset();
    imageUrl.reset();
    jobId.reset();
    uploadErrorMessage.reset();
    prepError.reset();
    persons = QList<Person>();
    cropError.clear();
}

QString ImageModel::toString() const
{
    QStringList shownPersons;
    for (const Person& person : persons)
        shownPersons.append(person.toString());
    // The first arg call fills %1 to %9 in one pass and leaves %10 to the second call.
    return QStringLiteral("ImageModel( fileName: %1, uuid: %2, jobId: %3, fileId: %4, persons: [%5], cropError: %6, "
                          "fullPath: %7, originalFullPath: %8, previewFullPath: %9, imageUrl: %10)")
        .arg(show(fileName), uuid, show(jobId), show(fileId), shownPersons.join(QStringLiteral(", ")), cropError,
             fullPath, show(originalFullPath), show(previewFullPath))
        .arg(show(imageUrl));
}

} // namespace zarvi
