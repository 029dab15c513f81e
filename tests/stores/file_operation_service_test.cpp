/*
 * Tests the service that opens file and folder dialogs and decides where they start. Scripted
 * dialogs return a prepared answer and keep what they were asked, so a test can compare the start
 * folder and title the service passed on. The folder of a picked file goes through
 * LastImportDirectoryService into a store in a temporary folder; that class works on a static
 * store pointer, which SetUp sets and TearDown clears.
 */
#include "../support/temp_dir.h"
#include "common/services/file_operation/file_operation_service.h"
#include "common/services/file_operation/last_import_directory_service.h"
#include "platform/file_dialogs.h"
#include "utils/storage/key_value_store.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace zarvi {
namespace {

// Dialogs that answer what the test tells them and remember what they were asked.
class ScriptedDialogs final : public platform::FileDialogs {
public:
    std::optional<QStringList> openFiles(const platform::OpenFilesRequest& request) override
    {
        asked.append(request);
        return answer;
    }
    std::optional<QString> chooseDirectory(const QString& title, const QString& startFolder) override
    {
        folderTitle = title;
        folderStart = startFolder;
        return folderAnswer;
    }
    // An empty optional is a cancelled dialog, which is not the same as a list that holds only
    // blank paths.
    std::optional<QStringList> answer;
    std::optional<QString> folderAnswer;
    QList<platform::OpenFilesRequest> asked;
    QString folderTitle, folderStart;
};

template <class T>
T await(QCoro::Task<T> task)
{
    // waitFor runs the event loop until the task is done, so tests can stay plain functions.
    return QCoro::waitFor(std::move(task));
}

class FileOperationServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.open(dir.path()));
        LastImportDirectoryService::setStore(&store);
        ASSERT_TRUE(QDir(dir.path()).mkpath("photos"));
        photo = QDir(dir.path()).absoluteFilePath("photos/a.jpg");
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void TearDown() override { LastImportDirectoryService::setStore(nullptr); }

    test::TempDir dir;
    KeyValueStore store;
    ScriptedDialogs dialogs;
    // Declared after dialogs, whose address it takes, so dialogs is built first and destroyed
    // last.
    RealFileOperationService service{&dialogs};
    QString photo;
};

TEST_F(FileOperationServiceTest, PickingRemembersTheFolderOfTheFirstNonBlankPath)
{
    store.write("last_import_path", dir.path()); // left by an older version
    dialogs.answer = QStringList{"  ", photo};
    const auto result = await(service.pickFiles(FilePickKind::image, {true, std::nullopt, QStringLiteral("Pick")}));
    ASSERT_TRUE(result.has_value());
    // The blank path is skipped only when choosing the folder to remember; the caller gets the
    // list as the dialog gave it.
    EXPECT_EQ(*result, (QStringList{"  ", photo}));
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked[0].startFolder, dir.path());
    EXPECT_EQ(dialogs.asked[0].title, "Pick");
    EXPECT_TRUE(dialogs.asked[0].allowMultiple);
    EXPECT_EQ(store.readString("last_import_directory"), QDir(dir.path()).absoluteFilePath("photos"));
    EXPECT_EQ(store.readString("LAST_IMPORT_DIRECTORY"), QDir(dir.path()).absoluteFilePath("photos"));
}

TEST_F(FileOperationServiceTest, CancelOrBlankPathsRememberNothing)
{
    // Neither answer may leave a folder behind; the second turn would otherwise start from it and
    // not from the default folder.
    for (const std::optional<QStringList>& answer :
         {std::optional<QStringList>(), std::optional<QStringList>(QStringList{" "})}) {
        dialogs.answer = answer;
        const auto result = await(service.pickFiles(FilePickKind::any));
        EXPECT_EQ(result, answer);
        EXPECT_FALSE(store.contains("last_import_directory"));
    }
    EXPECT_EQ(dialogs.asked.last().startFolder, RealFileOperationService::defaultStartFolder());
}

TEST_F(FileOperationServiceTest, WithNothingRememberedDialogsOpenInPicturesOrHome)
{
    // The environment belongs to the whole process, so both values are kept here and put back at
    // the end.
    const QByteArray home = qgetenv("HOME");
    const QByteArray pictures = qgetenv("XDG_PICTURES_DIR");
    qunsetenv("XDG_PICTURES_DIR");
    const QString user = QDir(dir.path()).absoluteFilePath("user");
    ASSERT_TRUE(QDir().mkpath(user));
    qputenv("HOME", user.toLocal8Bit());
    // No Pictures folder: the home folder.
    (void)await(service.pickFiles(FilePickKind::image));
    // The dialogs answer with cancel here, so no call remembers a folder and each one falls back
    // to the default again.
    EXPECT_EQ(dialogs.asked.last().startFolder, user);
    (void)await(service.getDirectoryPath(std::nullopt));
    EXPECT_EQ(dialogs.folderStart, user);
    // With one: Pictures, for the folder dialog too, also when the folder
    // asked for is blank.
    ASSERT_TRUE(QDir(user).mkpath("Pictures"));
    (void)await(service.pickFiles(FilePickKind::image));
    EXPECT_EQ(dialogs.asked.last().startFolder, user + "/Pictures");
    (void)await(service.getDirectoryPath(QStringLiteral("  ")));
    EXPECT_EQ(dialogs.folderStart, user + "/Pictures");
    qputenv("HOME", home);
    // A null value means the variable was not set; writing it back would define it as empty.
    if (!pictures.isNull())
        qputenv("XDG_PICTURES_DIR", pictures);
}

TEST_F(FileOperationServiceTest, CustomExtensionsBecomeTheDialogFilter)
{
    // The leading dot is optional and blank entries are dropped: .cube and 3dl become *.cube and
    // *.3dl.
    EXPECT_EQ(RealFileOperationService::nameFilters(FilePickKind::custom, QStringList{".cube", "3dl", " "}),
              QStringList{"Files (*.cube *.3dl)"});
    EXPECT_TRUE(RealFileOperationService::nameFilters(FilePickKind::any, std::nullopt).isEmpty());
    EXPECT_TRUE(RealFileOperationService::nameFilters(FilePickKind::image, std::nullopt).first().contains("*.png"));
}

TEST_F(FileOperationServiceTest, FolderDialogRemembersNothing)
{
    dialogs.folderAnswer = dir.path();
    const auto folder = await(service.getDirectoryPath(QStringLiteral("/start"), QStringLiteral("Choose")));
    EXPECT_EQ(folder.value_or(QString()), dir.path());
    EXPECT_EQ(dialogs.folderStart, "/start");
    EXPECT_EQ(dialogs.folderTitle, "Choose");
    // A picked file would have set this key; a chosen folder does not.
    EXPECT_FALSE(store.contains("last_import_directory"));
}

} // namespace
} // namespace zarvi
