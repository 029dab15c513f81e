// The one writer of kept files: safe names, first free numbered name by a
// rename that never replaces, nothing left behind on failure or cancel.
#include "tests/export/export_test_support.h"
#include "tests/support/temp_dir.h"
#include "utils/storage/kept_file_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace zarvi;

namespace {

// Checks the kept_files functions that turn arbitrary text into a file name and write bytes under
// it. The name tests are plain string checks of sanitizeBaseName, numberedName and plainExtension.
// The writer tests share a fixture with a temporary folder, whose listing afterwards shows what a
// write left behind. Two hooks in Options steer a write: beforeRename runs once the temporary file
// is complete and before it takes its final name, and isCancelled asks for a stop. Through them
// the tests create a rival file, delete the temporary or cancel at exactly that point.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as "<missing>", so it cannot pass for an empty one when a
    // test compares contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(KeptFileNames, AreSanitised)
{
    struct Case {
        QString name;
        QString expected;
    };
    // The rules act together. "../../etc/passwd" loses its slashes, then the dots now leading it,
    // and gives "etcpasswd". Inside a name a run of dots shrinks to one, and a name with nothing
    // left becomes "export". The "_" goes before the first dot, as in "LPT9_.tar", because the
    // part before that dot is what makes a device name.
    const QList<Case> cases{
        {"photo", "photo"},
        {"  photo  ", "photo"},
        {"ảnh đẹp", "ảnh đẹp"},
        {"a\\b/c:d*e?f\"g<h>i|j", "abcdefghij"},
        {QString("tab\there\nnew") + QChar(0x7f) + QChar(0x85), "tabherenew"},
        {"../../etc/passwd", "etcpasswd"},
        {"....", "export"},
        {"..", "export"},
        {"", "export"},
        {"   ", "export"},
        {"name. . .", "name"},
        {"a...b", "a.b"},
        {"CON", "CON_"},
        {"con", "con_"},
        {"Com1", "Com1_"},
        {"LPT9.tar", "LPT9_.tar"},
        {"nul.txt", "nul_.txt"},
        {"COM0", "COM0_"},
        {"CONSOLE", "CONSOLE"},
        {"aux ", "aux_"},
        {"prefix_1700000000000", "prefix_1700000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kept_files::sanitizeBaseName(c.name, "jpg"), c.expected) << c.name.toStdString();
}

// Files written here are copied to Windows, so every name is one that
// Windows keeps as it is and shows as it is.
TEST(KeptFileNames, NothingWindowsRefusesOrMisreadsGetsThrough)
{
    // Windows reserves COM and LPT followed by a superscript one, two or three just as it does the
    // plain digits.
    const QString superscripts = QString::fromUtf8("¹²³");
    QStringList devices{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (int digit = 0; digit <= 9; ++digit)
        devices << QString("COM%1").arg(digit) << QString("LPT%1").arg(digit);
    for (QChar superscript : superscripts)
        devices << QString("COM") + superscript << QString("LPT") + superscript;
    // A device name is one whatever follows it up to the first dot (blanks
    // are dropped there) and whatever dots and blanks end the name.
    struct Tail {
        QString given;
        QString kept; // after the "_"
    };
    // A trailing run such as ". . " disappears, but the blank in " .x" stays because text follows
    // it: "con .x" becomes "con_ .x". The last row is a direction control, which must be removed
    // before the device check, or the name would not be recognised as a device.
    const QList<Tail> tails{{"", ""},       {".tar", ".tar"}, {" ", ""},        {".", ""},
                            {" .x", " .x"}, {". . ", ""},     {".a.b", ".a.b"}, {QString(QChar(0x202E)), ""}};
    for (const QString& device : devices) {
        const QString title = device.left(1) + device.mid(1).toLower();
        for (const QString& spelling : {device, device.toLower(), title})
            for (const Tail& tail : tails)
                for (const char* extension : {"jpg", "gz", "jpeg"}) {
                    const QString given = spelling + tail.given;
                    const QString safe = kept_files::sanitizeBaseName(given, extension);
                    EXPECT_EQ(safe, spelling + "_" + tail.kept) << given.toStdString() << " ." << extension;
                    // Cleaning a cleaned name must change nothing: "CON_.tar" no longer has a
                    // device name before its dot, so it gets no second "_".
                    EXPECT_EQ(kept_files::sanitizeBaseName(safe, extension), safe) << safe.toStdString();
                }
    }

    // Names that only look like one stay as they are.
    for (const char* name :
         {"COM10", "LPT", "COM", "CONSOLE", "CON_", "NULL", "AUXILIARY", "PRN1", "CONIN", "CLOCK", "xCON", "CON-1.tar",
          "COM\xc2\xb9"
          "0",
          "COM\xe2\x81\xb4", "LPT\xc2\xbd"})
        EXPECT_EQ(kept_files::sanitizeBaseName(QString::fromUtf8(name), "jpg"), QString::fromUtf8(name)) << name;

    // Characters Windows refuses, control characters and the controls of
    // the writing direction (which make "exe" show as "gpj") are removed,
    // and so are the dots and blanks a name would end in.
    QList<QChar> removed;
    // Going through a QByteArray leaves out the NUL that ends the literal; the next loop adds that
    // character itself.
    for (const char c : QByteArray("<>:\"/\\|?*"))
        removed << QLatin1Char(c);
    for (char16_t c = 0; c <= 0x1F; ++c)
        removed << QChar(c);
    for (char16_t c : {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0x200E, 0x200F, 0x061C})
        removed << QChar(c);
    for (QChar c : removed) {
        for (const char* extension : {"jpg", "png"}) {
            // The second control sits between two dots. Once it is gone the text is "invoicegpj..
            // ", so the trailing dots and blank have to be trimmed after the removal; trimming
            // first would leave a dot at the end.
            const QString given = QString("invoice") + c + QString("gpj.") + c + QString(". ");
            EXPECT_EQ(kept_files::sanitizeBaseName(given, extension), "invoicegpj")
                << "U+" << QString::number(c.unicode(), 16).toStdString();
        }
    }
    // Two characters that are both removed leave an empty name, which takes the same fallback as
    // an empty input.
    EXPECT_EQ(kept_files::sanitizeBaseName(QString(QChar(0x202E)) + QString(QChar(0x2066)), "jpg"), "export");
}

TEST(KeptFileNames, LongNamesAreCutAtWholeCharactersToFitTheLimit)
{
    struct Case {
        QString unit; // repeated far beyond the limit
        // Length in UTF-8, because the limit counts bytes: the emoji is two QChars but four bytes.
        int unitBytes;
    };
    // ASCII, a two-byte letter, a three-byte one, an emoji (a surrogate
    // pair) and a letter with a combining mark (one character, two code points).
    const QList<Case> cases{
        {"a", 1}, {"é", 2}, {"ảnh", 7}, {QString::fromUtf8("😀"), 4}, {QString::fromUtf8("e\xcc\x81"), 3}};
    for (const Case& c : cases) {
        const QString name = c.unit.repeated(400);
        const QString base = kept_files::sanitizeBaseName(name, "jpeg");
        // The base has to leave room for the extension and the largest number, otherwise a
        // numbered variant could pass the limit although the plain name fits.
        const QString longest = kept_files::numberedName(base, "jpeg", kept_files::kMaxNumber);
        EXPECT_LE(longest.toUtf8().size(), kept_files::kMaxNameBytes) << c.unit.toStdString();
        // The cut may not be wasteful either. At most unitBytes + 1 bytes may stay unused, which
        // for the four-byte emoji is five.
        EXPECT_GT(longest.toUtf8().size(), kept_files::kMaxNameBytes - c.unitBytes - 2) << c.unit.toStdString();
        // "ảnh" is three separate characters, so a cut inside the unit is correct there. The other
        // units are one character each, so the base must hold a whole number of them; an odd
        // length for the emoji would mean half a surrogate pair.
        if (c.unit != QString::fromUtf8("ảnh")) {
            EXPECT_EQ(base.size() % c.unit.size(), 0) << "a character was split: " << c.unit.toStdString();
        }
        EXPECT_TRUE(name.startsWith(base));
    }
}

TEST(KeptFileNames, ExtensionsArePlain)
{
    EXPECT_EQ(kept_files::plainExtension(" PNG "), "png");
    EXPECT_EQ(kept_files::plainExtension("jpg"), "jpg");
    // Outer blanks and capitals are put right, but anything else unfit is refused with an empty
    // string rather than repaired; writeNew turns such an extension into a WriteError.
    for (const char* refused : {"", "png/../x", ".png", "p n g", "averyverylongext", "ph\xc3\xa1"})
        EXPECT_EQ(kept_files::plainExtension(QString::fromUtf8(refused)), QString()) << refused;
}

class KeptFileWriter : public ::testing::Test {
protected:
    QString folder() const { return dir.path(); }
    QStringList entries() const
    {
        // Hidden and system files are listed too, so that a forgotten temporary shows up even if
        // its name starts with a dot.
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    test::TempDir dir;
};

TEST_F(KeptFileWriter, TakesTheFirstFreeNumberedName)
{
    ASSERT_TRUE(test::writeBytes(dir.filePath("photo.jpg"), "first"));
    ASSERT_TRUE(test::writeBytes(dir.filePath("photo (1).jpg"), "second"));
    const QString written = kept_files::writeNew(folder(), "photo", "jpg", "third");
    EXPECT_EQ(written, dir.filePath("photo (2).jpg"));
    EXPECT_EQ(readAll(written), "third");
    EXPECT_EQ(readAll(dir.filePath("photo.jpg")), "first");
    EXPECT_EQ(readAll(dir.filePath("photo (1).jpg")), "second");
    // In name order the blank of "photo (1)" comes before the dot of "photo.jpg", hence the plain
    // name at the end.
    EXPECT_EQ(entries(), (QStringList{"photo (1).jpg", "photo (2).jpg", "photo.jpg"}));

    // Placeholders in a name are plain text.
    EXPECT_EQ(kept_files::writeNew(folder(), "a%1b%2", "jpg", "x"), dir.filePath("a%1b%2.jpg"));
    EXPECT_EQ(kept_files::writeNew(folder(), "a%1b%2", "jpg", "y"), dir.filePath("a%1b%2 (1).jpg"));
}

TEST_F(KeptFileWriter, AnEmptyOrRelativeFolderIsRefused)
{
    for (const char* folder : {"", "  ", "relative", "./here"})
        EXPECT_THROW(kept_files::writeNew(QString::fromLatin1(folder), "x", "png", "bytes"), kept_files::WriteError)
            << folder;
    // A relative path here means the working directory, which is where a write with an empty
    // folder would have landed.
    EXPECT_FALSE(QFileInfo::exists("x.png"));
}

TEST_F(KeptFileWriter, AFileMadeMeanwhileIsNeverOverwritten)
{
    // Someone creates the name after the bytes went to the temporary and
    // before the rename: an existence test made earlier would overwrite it.
    kept_files::Options options;
    // A failed ASSERT inside the lambda leaves the lambda, not the test; the checks after the
    // write still run.
    options.beforeRename = [this](const QString&) {
        ASSERT_TRUE(test::writeBytes(dir.filePath("late.png"), "theirs"));
    };
    const QString written = kept_files::writeNew(folder(), "late", "png", "ours", options);
    EXPECT_EQ(written, dir.filePath("late (1).png"));
    EXPECT_EQ(readAll(dir.filePath("late.png")), "theirs");
    EXPECT_EQ(readAll(written), "ours");
}

TEST_F(KeptFileWriter, ManyWritersOfOneNameAtOnceGetOneFileEach)
{
    constexpr int kWriters = 8;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element without a lock and the
    // vector does not move under them.
    std::vector<QString> paths(kWriters);
    std::atomic<int> ready{0};
    for (int i = 0; i < kWriters; ++i)
        threads.emplace_back([&, i] {
            // The threads wait for one another here, so that their writes overlap instead of
            // running one after the other.
            ++ready;
            while (ready.load() < kWriters) {
            }
            paths[size_t(i)] = kept_files::writeNew(folder(), "same", "jpg", QByteArray::number(i));
        });
    for (std::thread& thread : threads)
        thread.join();
    QStringList names = entries();
    // Eight entries for eight writers also means that no temporary was left, since hidden files
    // are counted.
    EXPECT_EQ(names.size(), kWriters);
    QSet<QByteArray> contents;
    for (int i = 0; i < kWriters; ++i) {
        EXPECT_EQ(readAll(paths[size_t(i)]), QByteArray::number(i));
        contents.insert(readAll(paths[size_t(i)]));
    }
    EXPECT_EQ(contents.size(), kWriters);
    EXPECT_TRUE(names.contains("same.jpg"));
    // The numbers have no gaps: eight writers give "same.jpg" and "same (1).jpg" to "same
    // (7).jpg".
    EXPECT_TRUE(names.contains(QString("same (%1).jpg").arg(kWriters - 1)));
}

TEST_F(KeptFileWriter, HostileNamesStayDirectlyInTheFolder)
{
    const QString inner = dir.filePath("inner");
    ASSERT_TRUE(QDir().mkpath(inner));
    // Some of these clean to the same name: both "escape" spellings starting with dots give
    // "escape", and ".." and "." give "export". They are told apart by numbering, so the eight
    // names still make eight files.
    for (const char* name : {"../escape", "..\\escape", "/etc/escape", "a/../../escape", "..", ".", "~/x", "C:\\x"}) {
        const QString written = kept_files::writeNew(inner, QString::fromUtf8(name), "png", "x");
        EXPECT_TRUE(kept_files::isDirectlyInside(written, inner)) << name << " -> " << written.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    EXPECT_EQ(QDir(inner).entryList(QDir::Files | QDir::Hidden).size(), 8);
    EXPECT_THROW(kept_files::writeNew(inner, "x", "png/../../y", "x"), kept_files::WriteError);
}

TEST_F(KeptFileWriter, ACancelBeforeTheRenameLeavesNothing)
{
    kept_files::Options options;
    QString temporary;
    options.beforeRename = [&](const QString& path) {
        temporary = path;
        EXPECT_TRUE(QFileInfo::exists(path));
        EXPECT_EQ(readAll(path), "bytes") << "the temporary holds everything before the rename";
    };
    // The answer is yes from the start, yet the hook still has to run: the test expects the cancel
    // to take effect after the temporary has been written.
    options.isCancelled = [] { return true; };
    EXPECT_THROW(kept_files::writeNew(folder(), "gone", "png", "bytes", options), kept_files::Cancelled);
    // Shows that the hook ran; without it the checks inside the hook could be skipped unnoticed.
    EXPECT_FALSE(temporary.isEmpty());
    // The temporary lies in the target folder itself, which keeps the rename within one file
    // system.
    EXPECT_TRUE(kept_files::isDirectlyInside(temporary, folder()));
    EXPECT_EQ(entries(), QStringList{});
}

TEST_F(KeptFileWriter, AFailedRenameFailsWithTheSystemsTextAndLeavesNothing)
{
    kept_files::Options options;
    // With its source gone the rename fails with "No such file or directory". That must be
    // reported as an error, not taken for an occupied name that calls for the next number.
    options.beforeRename = [](const QString& temporary) { ASSERT_TRUE(QFile::remove(temporary)); };
    try {
        kept_files::writeNew(folder(), "x", "png", "bytes", options);
        ADD_FAILURE() << "no error";
    } catch (const kept_files::WriteError& e) {
        // The message carries the name the caller asked for, not that of the temporary.
        EXPECT_EQ(e.message(), "Cannot write x.png: No such file or directory");
    }
    EXPECT_EQ(entries(), QStringList{});
}

TEST_F(KeptFileWriter, AFolderThatCannotBeWrittenFailsWithTheSystemsText)
{
    const QString missing = dir.filePath("vanished");
    try {
        kept_files::writeNew(missing, "x", "png", "bytes");
        ADD_FAILURE() << "no error";
    } catch (const kept_files::WriteError& e) {
        EXPECT_TRUE(e.message().contains("No such file or directory")) << e.message().toStdString();
    }

    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    test::ReadOnlyFolder readOnly(locked);
    // Permissions do not hold back a privileged user such as root, so the rest cannot be tested
    // there. The missing folder has been checked by then.
    if (!readOnly.isReadOnly())
        GTEST_SKIP() << "no way to make a folder read-only here";
    try {
        kept_files::writeNew(locked, "x", "png", "bytes");
        ADD_FAILURE() << "no error";
    } catch (const kept_files::WriteError& e) {
        // Systems differ in the error they give for a refused write, EACCES or EPERM, so both
        // texts count.
        EXPECT_TRUE(e.message().contains("Permission denied") || e.message().contains("Operation not permitted"))
            << e.message().toStdString();
    }
    EXPECT_EQ(QDir(locked).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

} // namespace
