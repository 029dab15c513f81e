// The workspace image record.
#include "data/models/image_model.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace zarvi;
using zarvi::test::TempDir;

namespace {

// Makes a one-byte file in the folder and returns its path. The QFile closes when it goes out of
// scope, so the file is on disk before the caller uses the path. A failed open is reported without
// ending the test.
QString touch(const TempDir& folder, const QString& name)
{
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    return file.fileName();
}

} // namespace

TEST(ImageModelRecord, OriginalFileNameIsNeverUuidLike)
{
    // Written in upper case here; the third case embeds the lower-case form between a prefix and a
    // suffix, so detection must ignore case and look inside the name.
    const QString uuid = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    struct Case {
        std::optional<QString> fileName;
        std::optional<QString> originalFileName;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral("  holiday.jpg  "), QStringLiteral("   "), QStringLiteral("holiday.jpg")},
        {uuid + QStringLiteral(".png"), std::nullopt, std::nullopt},
        {QStringLiteral("crop_") + uuid.toLower() + QStringLiteral("_v2.jpg"), std::nullopt, std::nullopt},
        {uuid + QStringLiteral(".png"), QStringLiteral(" mine.png "), QStringLiteral("mine.png")},
        {QStringLiteral("   "), std::nullopt, std::nullopt},
        {QStringLiteral("3F2504E0-4F89-11D3-9A0C.png"), std::nullopt, QStringLiteral("3F2504E0-4F89-11D3-9A0C.png")},
    };
    // An explicit original name wins once trimmed, and a blank one counts as absent, so the file
    // name takes over. A file name containing a full UUID gives no original name. The last case
    // lacks the final group of digits, so it passes as an ordinary name.
    for (const Case& c : cases) {
        const ImageModel image(QStringLiteral("u1"), std::nullopt, c.fileName, c.originalFileName);
        EXPECT_EQ(image.originalFileName, c.expected) << c.fileName.value_or("-").toStdString();
        EXPECT_EQ(image.fileName, c.fileName) << "the file name is kept as given";
    }
    const ImageModel fresh(QStringLiteral("u2"), QStringLiteral("f2"));
    EXPECT_EQ(fresh.uuid, QStringLiteral("u2"));
    EXPECT_EQ(fresh.fileId, QStringLiteral("f2"));
    // These two fields start as empty text, not as missing values: an empty optional would not
    // compare equal to QString().
    EXPECT_EQ(fresh.fullPath, QString());
    EXPECT_EQ(fresh.imageEditedUrl, QString());
    EXPECT_EQ(fresh.stripThumbStatus, AddonStripThumbStatus::pending);
    EXPECT_EQ(toString(AddonStripThumbStatus::failed), QStringLiteral("AddonStripThumbStatus.failed"));
}

TEST(ImageModelRecord, DisplayPathsPreferExistingFilesInResultDependentOrder)
{
    TempDir folder;
    const QString source = touch(folder, QStringLiteral("source.jpg"));
    const QString working = touch(folder, QStringLiteral("working.jpg"));
    const QString preview = touch(folder, QStringLiteral("preview.jpg"));
    ImageModel image(QStringLiteral("u"));
    // The padding must be trimmed before the file is looked up, as the expected path is the bare
    // one.
    image.originalFullPath = QStringLiteral("  ") + source + QStringLiteral(" ");
    image.fullPath = working;
    image.previewFullPath = preview;

    // All three files exist and there is no edited result yet, so the canvas takes the original
    // while the upload reference takes the preview.
    EXPECT_EQ(image.addonCanvasDisplayPath(), source);
    EXPECT_EQ(image.addonUploadReferencePath(), preview);
    image.imageEditedUrl = QStringLiteral("   ");
    EXPECT_FALSE(image.hasEditedResult());
    image.imageEditedUrl = QStringLiteral("https://cdn.test/result.png");
    EXPECT_TRUE(image.hasEditedResult());
    // With an edited result the canvas prefers the preview over the original.
    EXPECT_EQ(image.addonCanvasDisplayPath(), preview);

    // Existence is checked at the time of the call, so deleting the file changes both answers
    // although the record itself is untouched.
    QFile::remove(preview);
    EXPECT_EQ(image.addonCanvasDisplayPath(), source) << "a removed file is no longer usable";
    EXPECT_EQ(image.addonUploadReferencePath(), source);

    ImageModel remote(QStringLiteral("r"));
    // This file was not created, so there is nothing to display until a URL is set as the last
    // resort.
    remote.fullPath = folder.filePath(QStringLiteral("gone.jpg"));
    EXPECT_FALSE(remote.addonCanvasDisplayPath().has_value());
    remote.imageUrl = QStringLiteral("https://cdn.test/up.jpg");
    EXPECT_EQ(remote.addonCanvasDisplayPath(), QStringLiteral("https://cdn.test/up.jpg"));
}

TEST(ImageModelRecord, StripPathOnlyOnceTheThumbnailIsSettled)
{
    ImageModel image(QStringLiteral("u"));
    image.stripThumbPath = QStringLiteral(" /tmp/thumb.jpg ");
    // A new record is pending, which holds the path back. Failed counts as settled just like
    // ready, and a blank path gives nothing even when ready.
    EXPECT_FALSE(image.stripDisplayPath().has_value());
    image.stripThumbStatus = AddonStripThumbStatus::failed;
    EXPECT_EQ(image.stripDisplayPath(), QStringLiteral("/tmp/thumb.jpg"));
    image.stripThumbStatus = AddonStripThumbStatus::ready;
    image.stripThumbPath = QStringLiteral("  ");
    EXPECT_FALSE(image.stripDisplayPath().has_value());
}

TEST(ImageModelRecord, ClearingTheServerSideKeepsLocalStateAndHandsOutANewList)
{
    const ImageModelPtr image = ImageModel::create(QStringLiteral("u"), QStringLiteral("f"), QStringLiteral("a.jpg"));
    image->imageUrl = QStringLiteral("https://cdn.test/a.jpg");
    image->jobId = QStringLiteral("j");
    image->uploadErrorMessage = QStringLiteral("failed");
    image->prepError = QStringLiteral("prep");
    image->cropError = QStringLiteral("no face");
    image->persons.append(Person{QStringLiteral("p1"), std::nullopt, std::nullopt, {}});
    image->fullPath = QStringLiteral("/tmp/a.jpg");
    image->imageEditedUrl = QStringLiteral("https://cdn.test/r.jpg");
    // A QList copy shares storage until one side changes, so clearing the record must leave this
    // copy with its one person.
    const QList<Person> kept = image->persons;

    const ImageModelPtr shared = image; // the canvas holds the same record
    shared->clearServerUploadCache();
    // Five optionals in one check: a single one still holding a value makes the whole expression
    // true.
    EXPECT_FALSE(image->fileId || image->imageUrl || image->jobId || image->uploadErrorMessage || image->prepError);
    EXPECT_TRUE(image->persons.isEmpty());
    // cropError returns to empty text rather than to null, which is why the printed form below
    // shows nothing after its colon.
    EXPECT_EQ(image->cropError, QString());
    EXPECT_EQ(kept.size(), 1) << "a caller's earlier list is not emptied";
    EXPECT_EQ(image->fullPath, QStringLiteral("/tmp/a.jpg"));
    EXPECT_EQ(image->imageEditedUrl, QStringLiteral("https://cdn.test/r.jpg"));
    EXPECT_EQ(
        image->toString(),
        QStringLiteral("ImageModel( fileName: a.jpg, uuid: u, jobId: null, fileId: null, persons: [], cropError: , "
                       "fullPath: /tmp/a.jpg, originalFullPath: null, previewFullPath: null, imageUrl: null)"));
}
