// The kept-file writer on a Windows file system (wine's): the rename that
// never replaces (MoveFileExW without MOVEFILE_REPLACE_EXISTING) and the
// names Windows refuses or misreads.
#include "utils/storage/kept_file_writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class WindowsKeptFileWriter : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name); }
    QTemporaryDir dir;
};

TEST_F(WindowsKeptFileWriter, AFileMadeBeforeTheRenameIsNeverReplaced)
{
    ASSERT_TRUE(dir.isValid());
    kept_files::Options options;
    options.beforeRename = [this](const QString&) { ASSERT_TRUE(writeBytes(path("late.png"), "theirs")); };
    const QString written = kept_files::writeNew(dir.path(), "late", "png", "ours", options);
    EXPECT_EQ(written, path("late (1).png"));
    EXPECT_EQ(readAll(path("late.png")), "theirs");
    EXPECT_EQ(readAll(written), "ours");
    EXPECT_EQ(entries(), (QStringList{"late (1).png", "late.png"}));
}

TEST_F(WindowsKeptFileWriter, NamesWindowsRefusesOrMisreadsAreWrittenAsPlainFiles)
{
    ASSERT_TRUE(dir.isValid());
    // Device names (alone and before a dot), separators of both kinds, a
    // drive letter, trailing dots and blanks.
    const std::pair<const char*, const char*> cases[] = {
        {"CON", "CON_.png"},        {"nul.txt", "nul_.txt.png"}, {"COM1", "COM1_.png"},
        {"a\\b", "ab.png"},         {"C:evil", "Cevil.png"},     {"dots...", "dots.png"},
    };
    for (const auto& [given, expected] : cases) {
        const QString written = kept_files::writeNew(dir.path(), QString::fromUtf8(given), "png", given);
        EXPECT_EQ(written, path(QString::fromUtf8(expected))) << given;
        EXPECT_EQ(readAll(written), QByteArray(given)) << given;
        EXPECT_TRUE(kept_files::isDirectlyInside(written, dir.path())) << given;
    }
}

} // namespace
