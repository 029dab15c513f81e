// The open service against the local service's media files: what it
// downloads, which original it lays under the result, its work files, the
// PSD beside an export, and a stand-in editor that records its script.
#include "features/services/external_editor/photoshop_jsx_builder.h"
#include "features/services/external_editor/photoshop_open_service.h"
#include "features/workspace/photoshop_editor_launcher.h"
#include "localization/locale_settings.h"
#include "photoshop_test_support.h"
#include "platform/linux/external_editor_linux.h"
#include "platform/linux/process_launcher_linux.h"
#include "tests/image_utils/image_test_support.h"
#include "tests/support/local_service_fixture.h"
#include "tools/local_service/media_files.h"
#include "utils/image/z_image_utils.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Runs the open service with downloads from the local media service, work files in a private
// temporary folder and a shell script in the editor's place. An open takes the result's address,
// downloads it, finds an original to lay beneath it, writes a script and starts the editor with
// that script's path. The PSD export follows the same route from a file that is already exported.
// Both share isOpening: a second open is dropped while it is set, and an export waits until it
// clears. The first cases check that the service and the launcher work with the container handed
// to them and leave the application's alone.
TEST(PhotoshopOpenServiceRegistration, IsMadeOnceInTheContainerHandedIn)
{
    ServiceContainer own;
    PhotoshopOpenService& service = PhotoshopOpenService::registeredIn(own);
    EXPECT_EQ(own.findOrNull<PhotoshopOpenService>(), &service);
    EXPECT_EQ(&PhotoshopOpenService::registeredIn(own), &service) << "the registered one is kept";
    EXPECT_EQ(ServiceContainer::instance().findOrNull<PhotoshopOpenService>(), nullptr)
        << "the application's container is left alone";
}

// The workspace's launcher finds the editor through the folder remembered
// in the store of the container it is built in, not the program's.
class PhotoshopOwnContainerTest : public PhotoshopTest {};

TEST_F(PhotoshopOwnContainerTest, TheRememberedFolderIsReadFromTheLaunchersContainer)
{
    StandInEditor* editor = useStandIn(); // scans nothing
    const QString folder = QStringLiteral("/opt/Adobe Photoshop 2025");
    editor->accepted.insert(folder, folder + QStringLiteral("/Photoshop.exe"));
    TempDir ownFolder;
    // Declared before the container below, which hands out a pointer to it. Locals are destroyed
    // in reverse order, so the store outlives the container.
    KeyValueStore own;
    ASSERT_TRUE(own.open(ownFolder.path()));
    // Both stores are checked with the same key, so what differs between them is the container
    // they belong to and not the user.
    const QString key = PhotoshopLauncher::storageKeyForUser();
    own.write(key, folder);
    ServiceContainer local;
    local.lazyPutShared<KeyValueStore>([&own] { return &own; });
    ASSERT_FALSE(store.contains(key)) << "the program's store remembers nothing";

    PhotoshopEditorLauncher launcher(local);
    bool found = false;
    ASSERT_TRUE(runTask(launcher.findInstall(), found));
    EXPECT_TRUE(found);
    // One question and no scan show that the answer came from the remembered folder.
    EXPECT_EQ(editor->asked, QStringList{folder});
    EXPECT_EQ(editor->scans, 0);
}

class PhotoshopOpenServiceTest : public LocalServiceFixture {
protected:
    void SetUp() override
    {
        LocalServiceFixture::SetUp();
        QDir().mkpath(data.filePath(QStringLiteral("assets")));
        engine = std::make_unique<engine::Engine>(engine::EngineProject(data.path()));
        ASSERT_TRUE(store.open(storeFolder.path()));
        // Emptied so that nothing registered by earlier cases can answer for the opener's own
        // container.
        ServiceContainer::instance().clear();
        // The editor's folder is remembered in the test's store.
        services.lazyPutShared<KeyValueStore>([this] { return &store; });
        // Kept as a plain pointer so that cases can change the candidates after the editor has
        // been registered.
        editor = new StandInEditor;
        platform::registerPlugin<platform::ExternalEditor>(engine->registrar(), editor);
        platform::registerPlugin<platform::ProcessLauncher>(engine->registrar(),
                                                            new platform::linux_impl::LinuxProcessLauncher);
        // The stand-in editor writes the script path it was given beside itself.
        const QString exe = install.filePath(QStringLiteral("Photoshop.exe"));
        QFile script(exe);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Written under a temporary name and then renamed, so a case that sees script.txt reads a
        // complete path.
        script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/s.partial\"\n"
                     "mv \"$(dirname \"$0\")/s.partial\" \"$(dirname \"$0\")/script.txt\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        editor->candidates = {exe};
    }
    void TearDown() override
    {
        // The engine was made after the base fixture came up, so it goes before the base fixture
        // is taken down.
        ServiceContainer::instance().clear();
        engine.reset();
        LocalServiceFixture::TearDown();
    }
    local_service::MediaFiles& media() { return local_service::MediaFiles::of(service()); }
    // Puts a PNG of the given size on the local service and returns its address as text, the form
    // the image model's fields take. The size is what the cases depend on, because the crop is
    // worked out from it.
    QString publishPng(const QString& name, QSize size)
    {
        return media().publish(name, encode(QImage(size, QImage::Format_RGB32), "PNG")).toString();
    }
    // Gives the path back so that it can be assigned straight to a model field, or a null string
    // when the file could not be saved.
    static QString writePng(const QString& path, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 160));
        return image.save(path, "PNG") ? path : QString();
    }
    QString workDir() const { return QDir(temp.appTemp()).filePath(QStringLiteral("photoshop")); }
    // Lists plain files in name order. A folder that has not been created yet gives an empty list,
    // so this can be called before the first open.
    QStringList workFiles() const { return QDir(workDir()).entryList(QDir::Files, QDir::Name); }
    // The open's failure key, or "" when it opened; the failure's text goes
    // to shownText.
    QString open(ImageModelPtr image)
    {
        // Starts as a failure, so an open that does not finish can't be read as a success.
        PhotoshopOpenOutcome outcome = ShownFailure::plain(QStringLiteral("not run"));
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE(runTask(opener.openAddonImage(image), outcome));
        shownText = outcome.failureText();
        return outcome.isFailure() ? outcome.failureKey() : QString();
    }
    // The script the stand-in editor was started with.
    QString startedScript()
    {
        const QString recorded = install.filePath(QStringLiteral("script.txt"));
        // The editor runs detached, so its record may appear after the open has ended. An empty
        // string means that it did not come in time.
        if (!waitUntil([&] { return QFileInfo::exists(recorded); }))
            return {};
        QFile file(recorded);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
    static QString fileText(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
    // Returns the first match in name order, or a null string. The ending tells the bases apart:
    // "_base.png" does not match a file ending in "_base_cdn.png", the name a downloaded original
    // gets.
    QString workFileEndingWith(const QString& end) const
    {
        for (const QString& name : workFiles())
            if (name.endsWith(end))
                return QDir(workDir()).filePath(name);
        return {};
    }
    // Sets the result and leaves the original, the preview and the upload unset. A case adds the
    // sources it is about, so the choice between them stays visible there.
    static ImageModelPtr image(const QString& result)
    {
        ImageModelPtr made = ImageModel::create(QStringLiteral("uuid-ps"));
        made->imageEditedUrl = result;
        return made;
    }

    PrivateTemp temp;
    TempDir data;
    TempDir storeFolder;
    TempDir install;
    TempDir originals;
    // Declared after the folder it is opened in, so it is destroyed before that folder is.
    KeyValueStore store;
    std::unique_ptr<engine::Engine> engine;
    StandInEditor* editor = nullptr;
    // Must stay above the opener, which is constructed with it, and below the store, which it
    // points to. Members are built from the top down and destroyed from the bottom up.
    ServiceContainer services; // the opener's: it holds the test's store
    PhotoshopOpenService opener{services};
    QString shownText;
};

TEST_F(PhotoshopOpenServiceTest, WithoutAResultNothingIsDownloadedOrWritten)
{
    // Two blanks count as no result. The upload below is usable, so the failure must come from the
    // result and not from a missing original.
    ImageModelPtr blank = image(QStringLiteral("  "));
    blank->imageUrl = publishPng(QStringLiteral("original.png"), {64, 64});
    EXPECT_EQ(open(blank), "error.photoshop.missing_result");
    // The result is checked before any original is fetched, so a hopeless open costs no request
    // and leaves no file behind.
    EXPECT_TRUE(service().requestsTo(QStringLiteral("/media/original.png")).isEmpty());
    EXPECT_TRUE(workFiles().isEmpty());
    EXPECT_FALSE(opener.isOpening.value());
}

TEST_F(PhotoshopOpenServiceTest, AFailedDownloadIsDownloadFailed)
{
    // The address is well formed, but nothing was published under it, so the request reaches the
    // service and fails there.
    EXPECT_EQ(open(image(media().address(QStringLiteral("missing.png")).toString())),
              "error.photoshop.download_failed");
    // If the flag stayed set, later opens would be ignored and exports would go on waiting.
    EXPECT_FALSE(opener.isOpening.value()) << "cleared after a failure";
}

TEST_F(PhotoshopOpenServiceTest, ALocalOriginalIsCroppedToTheResultsAspectAtItsOwnResolution)
{
    ImageModelPtr picked = image(publishPng(QStringLiteral("renders/r1.png"), {2048, 2048}));
    picked->originalFullPath = writePng(originals.filePath(QStringLiteral("IMG 0001.png")), {6000, 4000});
    ASSERT_EQ(open(picked), "");
    const QString base = workFileEndingWith(QStringLiteral("_base.png"));
    ASSERT_FALSE(base.isEmpty()) << workFiles().join(", ").toStdString();
    // The result is square, so the largest square that fits 6000 by 4000 is 4000 by 4000. The crop
    // keeps the original's pixels and is not scaled down to the result's 2048.
    EXPECT_EQ(ZImageUtils::readImagePixelSizeSync(base), QSize(4000, 4000));
    const QString script = startedScript();
    ASSERT_TRUE(script.endsWith(QStringLiteral(".jsx"))) << script.toStdString();
    const QString text = fileText(script);
    // The script holds the path in the form _toJsxPath gives it, so the same conversion is needed
    // to find it in the text.
    EXPECT_TRUE(text.contains(PhotoshopJsxBuilder::_toJsxPath(base))) << "the script lays the crop under the result";
    EXPECT_TRUE(text.contains(QStringLiteral("_result.png")));
    // This is the ending an export's script has, where the document is closed after saving. An
    // open must leave it for the user to work in.
    EXPECT_FALSE(text.contains(QStringLiteral("doc.close(SaveOptions.DONOTSAVECHANGES);\n})")))
        << "the document stays open";
    // One token for every work file of the open.
    const QString token = QFileInfo(script).fileName().mid(9, 12);
    // The names begin with "zarvi_ps_", which is 9 characters long, and the token is the 12 after
    // it. A shared token keeps the files of one open together and apart from those of the next.
    EXPECT_EQ(token.size(), 12);
    for (const QString& name : workFiles())
        EXPECT_TRUE(name.startsWith(QStringLiteral("zarvi_ps_") + token)) << name.toStdString();
}

TEST_F(PhotoshopOpenServiceTest, ThePreviewIsCopiedAndANetworkOriginalDownloaded)
{
    ImageModelPtr withPreview = image(publishPng(QStringLiteral("renders/r2.png"), {300, 200}));
    // The original is left unset so that the preview is used. Its sides, 150 to 100, match the
    // result's 300 to 200, so it is copied whole. The capital extension comes out as ".png".
    withPreview->previewFullPath = writePng(originals.filePath(QStringLiteral("preview.PNG")), {150, 100});
    ASSERT_EQ(open(withPreview), "");
    const QString copied = workFileEndingWith(QStringLiteral("_base.png"));
    ASSERT_FALSE(copied.isEmpty());
    EXPECT_EQ(fileText(copied), fileText(*withPreview->previewFullPath));

    // Removes the first open's files, so that what is found next belongs to the second.
    for (const QString& name : workFiles())
        QFile::remove(QDir(workDir()).filePath(name));
    ImageModelPtr remote = image(publishPng(QStringLiteral("renders/r3.png"), {300, 200}));
    // The field is named for a path but may hold an address. Then the original is downloaded, and
    // the name ending in "_base_cdn" records that.
    remote->originalFullPath = publishPng(QStringLiteral("uploads/o3.png"), {600, 400});
    ASSERT_EQ(open(remote), "");
    EXPECT_FALSE(workFileEndingWith(QStringLiteral("_base_cdn.png")).isEmpty()) << workFiles().join(", ").toStdString();
    EXPECT_EQ(service().requestsTo(QStringLiteral("/media/uploads/o3.png")).size(), 1);
}

TEST_F(PhotoshopOpenServiceTest, AnOriginalEqualToTheResultFallsBackToTheUploadThenToNothing)
{
    const QString result = publishPng(QStringLiteral("renders/r4.png"), {300, 200});
    ImageModelPtr same = image(result);
    // An original with the result's own address would put the same picture in both layers, so it
    // is passed over and the upload is tried next.
    same->originalFullPath = result;
    same->imageUrl = publishPng(QStringLiteral("uploads/u4.png"), {600, 400});
    ASSERT_EQ(open(same), "");
    EXPECT_EQ(service().requestsTo(QStringLiteral("/media/uploads/u4.png")).size(), 1);

    // Here the upload equals the result as well. With no source left the open fails, which is
    // better than a document without a true original.
    ImageModelPtr nothing = image(result);
    nothing->originalFullPath = result;
    nothing->imageUrl = result;
    EXPECT_EQ(open(nothing), "error.photoshop.missing_base");
}

TEST_F(PhotoshopOpenServiceTest, WorkFileExtensionsComeFromTheAddressOrTheContent)
{
    struct Case {
        const char* address;
        const char* guessed;
    };
    // The query is dropped and letter case ignored, so "photo.jpeg?v=2" and "photo.JPG" both give
    // ".jpg", and ".tiff" is shortened to ".tif". An unknown or absent extension gives ".png".
    for (const Case& c :
         {Case{"https://cdn.zarvi.test/a/photo.jpeg?v=2", ".jpg"}, Case{"https://cdn.zarvi.test/a/photo.JPG", ".jpg"},
          Case{"https://cdn.zarvi.test/a/x.webp?s=1", ".webp"}, Case{"https://cdn.zarvi.test/a/x.tiff", ".tif"},
          Case{"https://cdn.zarvi.test/a/render", ".png"}, Case{"https://cdn.zarvi.test/a/x.exe", ".png"}})
        EXPECT_EQ(PhotoshopOpenService::_guessExt(QString::fromLatin1(c.address)), c.guessed) << c.address;
    // The address has no extension, so the first bytes of the content decide.
    EXPECT_EQ(PhotoshopOpenService::_workFileExtension(QStringLiteral("https://x/render"), "\xff\xd8\xff\xe0"), ".jpg");
    // Neither the ".sh" in the path nor the script's content is carried over into the work file's
    // extension.
    EXPECT_EQ(PhotoshopOpenService::_workFileExtension(QStringLiteral("/tmp/a.sh"), "#!/bin/sh"), ".png");
    EXPECT_EQ(PhotoshopOpenService::_newToken().size(), 12);
    // Two tokens made one after the other must differ, or one open would write over the files of
    // another.
    EXPECT_NE(PhotoshopOpenService::_newToken(), PhotoshopOpenService::_newToken());
}

TEST_F(PhotoshopOpenServiceTest, TwoQuickOpensStartOne)
{
    ImageModelPtr picked = image(publishPng(QStringLiteral("renders/r5.png"), {300, 200}));
    picked->imageUrl = publishPng(QStringLiteral("uploads/u5.png"), {300, 200});
    int finished = 0;
    PhotoshopOpenOutcome second = ShownFailure::plain(QStringLiteral("not run"));
    // A QCoro task runs at once up to its first suspension, so the flag is already set when this
    // expression returns. The service, image and counter are passed as parameters because the
    // lambda object is gone before the coroutine ends.
    auto first = [](PhotoshopOpenService* s, ImageModelPtr i, int& n) -> QCoro::Task<> {
        co_await s->openAddonImage(i);
        ++n;
    }(&opener, picked, finished);
    EXPECT_TRUE(opener.isOpening.value());
    ASSERT_TRUE(runTask(opener.openAddonImage(picked), second));
    // An ignored open is a success without an outcome, not a failure, so the user is shown no
    // error for a double click.
    ASSERT_TRUE(second.hasValue()) << second.failureKey().toStdString();
    EXPECT_EQ(second.value(), std::nullopt) << "ignored while the first runs";
    // The first open writes to a local counter, so the test has to wait for it before it can
    // return.
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    // One download and one script show that the second call did no work at all, not merely that it
    // reported none.
    EXPECT_EQ(service().requestsTo(QStringLiteral("/media/renders/r5.png")).size(), 1);
    int scripts = 0;
    for (const QString& name : workFiles())
        scripts += name.endsWith(QStringLiteral(".jsx"));
    EXPECT_EQ(scripts, 1);
}

// The launcher's failure key comes out of the open unchanged, so callers handle one set of keys.
// The three steps are an empty scan, a file that can't be executed, and a platform that has no
// such editor.
TEST_F(PhotoshopOpenServiceTest, LaunchFailuresBecomeTheOpensKeys)
{
    ImageModelPtr picked = image(publishPng(QStringLiteral("renders/r6.png"), {300, 200}));
    picked->imageUrl = publishPng(QStringLiteral("uploads/u6.png"), {300, 200});
    editor->candidates.clear();
    EXPECT_EQ(open(picked), "error.photoshop.not_found");
    const QString plain = install.filePath(QStringLiteral("plain/Photoshop.exe"));
    QDir().mkpath(QFileInfo(plain).absolutePath());
    QFile(plain).open(QIODevice::WriteOnly);
    editor->candidates = {plain};
    EXPECT_EQ(open(picked), "error.photoshop.open_failed");
    platform::registerPlugin<platform::ExternalEditor>(engine->registrar(),
                                                       new platform::linux_impl::LinuxExternalEditor);
    EXPECT_EQ(open(picked), "error.photoshop.unsupported_platform");
}

// Each failure of the open carries its key and the text the user is shown.
TEST_F(PhotoshopOpenServiceTest, TheOpensFailuresCarryTheTextsTheUserSees)
{
    // The texts below are English, so the locale is fixed and not left to what an earlier case
    // chose.
    LocaleSettings::instance().setLocale(AppLocale::en);
    const QString result = publishPng(QStringLiteral("renders/r7.png"), {300, 200});
    // The upload is the result itself, so no original remains to lay under it.
    ImageModelPtr noBase = image(result);
    noBase->imageUrl = result;
    ImageModelPtr installed = image(result);
    installed->imageUrl = publishPng(QStringLiteral("uploads/u7.png"), {300, 200});
    struct Case {
        const char* name;
        ImageModelPtr image;
        bool withInstall;
        QString key;
        QString text;
    };
    const QList<Case> cases = {
        {"no result", image(QStringLiteral(" ")), true, "error.photoshop.missing_result",
         "No result image available to open in Photoshop."},
        {"the result is not there", image(media().address(QStringLiteral("gone.png")).toString()), true,
         "error.photoshop.download_failed", "Could not download the result image. Check your network and try again."},
        {"no original", noBase, true, "error.photoshop.missing_base",
         "Uploaded image URL was not found. Apply again or wait for upload to finish, then open Photoshop."},
        {"no install", installed, false, "error.photoshop.not_found",
         "Check the Photoshop install folder in Preferences."},
    };
    // The default list is kept aside because the last row empties it, and a row added after that
    // one would otherwise run without an install.
    const QStringList found = editor->candidates;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor->candidates = c.withInstall ? found : QStringList();
        // The open comes first because it also fills in shownText, which the next check reads.
        EXPECT_EQ(open(c.image), c.key);
        EXPECT_EQ(shownText, c.text);
    }
}

// The workspace's launcher works with the open service of the container it
// is handed; the program's container gets none.
TEST_F(PhotoshopOpenServiceTest, TheWorkspacesLauncherUsesTheServiceOfItsContainer)
{
    ServiceContainer local;
    // The launcher is built before the service is asked for below, so the two must meet through
    // the container and not through an object passed in.
    PhotoshopEditorLauncher launcher(local);
    PhotoshopOpenService& service = PhotoshopOpenService::registeredIn(local);
    // A change made on the service shows through the launcher, which proves that both use the same
    // instance.
    service.isOpening.set(true);
    EXPECT_TRUE(launcher.isOpening().value());
    // Must be cleared again, or the open below would be ignored as a second one and give no
    // failure.
    service.isOpening.set(false);
    std::optional<ExternalEditorFailure> failure;
    ASSERT_TRUE(runTask(launcher.openAddonImage(image(QStringLiteral(" "))), failure));
    ASSERT_TRUE(failure.has_value());
    // A missing result is marked as a validation failure, so the workspace can tell it from an
    // editor that would not start.
    EXPECT_TRUE(failure->isValidation);
    EXPECT_EQ(failure->code, "error.photoshop.missing_result");
    EXPECT_FALSE(ServiceContainer::instance().isRegistered<PhotoshopOpenService>());
    local.clear();
}

TEST_F(PhotoshopOpenServiceTest, OnlyOldWorkFilesOfOurOwnGo)
{
    QDir().mkpath(workDir());
    // Eight days is past the age at which work files are removed, and the "fresh" file below
    // differs from the stale one in nothing but its time and token.
    const QDateTime old = QDateTime::currentDateTime().addDays(-8);
    auto make = [&](const QString& name, const QDateTime& when) {
        const QString path = QDir(workDir()).filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("x");
        file.flush(); // before the time is set: a later write would set it again
        // The time can be set only while the file is open, so this is done before the function
        // returns and closes it.
        EXPECT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
        return path;
    };
    const QString stale = make(QStringLiteral("zarvi_ps_0123456789ab_result.png"), old);
    const QString fresh = make(QStringLiteral("zarvi_ps_ba9876543210_result.png"), QDateTime::currentDateTime());
    const QString foreign = make(QStringLiteral("notes.txt"), old);
    const QString folder = QDir(workDir()).filePath(QStringLiteral("zarvi_ps_folder"));
    QDir().mkpath(folder);
    // The link's target is old too, and file times are normally read through a link. The link
    // therefore looks stale and carries the right prefix, yet neither it nor its target may go.
    const QString outside = make(QStringLiteral("target.txt"), old);
    const QString link = QDir(workDir()).filePath(QStringLiteral("zarvi_ps_link"));
    ASSERT_TRUE(QFile::link(outside, link));
    bool done = false;
    ASSERT_TRUE(runTask(
        [](QString f) -> QCoro::Task<bool> {
            co_await PhotoshopOpenService::_cleanupOldFiles(f);
            co_return true;
        }(workDir()),
        done));
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(foreign));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Asks about the link itself, because exists() follows it and would answer for the target.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside));
}

TEST_F(PhotoshopOpenServiceTest, ThePsdBesideAnExportKeepsALargerOriginalCanvas)
{
    TempDir exports;
    const QString exported = writePng(exports.filePath(QStringLiteral("photo.png")), {3840, 2160});
    struct Case {
        QSize original;
        QSize base;
        bool canvasFromResult;
    };
    // The export is 16 to 9, so the crop of 6000 by 4000 is 6000 * 9 / 16 = 3375 high, and that of
    // 3000 by 2000 is 1687.5, rounded to 1688. The first is larger than the export's 3840 by 2160
    // and sets the canvas. The second is smaller, so the document is opened from the result.
    for (const Case& c : {Case{{6000, 4000}, {6000, 3375}, false}, Case{{3000, 2000}, {3000, 1688}, true}}) {
        SCOPED_TRACE(c.original.width());
        for (const QString& name : workFiles())
            QFile::remove(QDir(workDir()).filePath(name));
        // Without this the second pass would find the record of the first at once and read the
        // wrong script.
        QFile::remove(install.filePath(QStringLiteral("script.txt")));
        ImageModelPtr picked = image(QStringLiteral("https://cdn.zarvi.test/renders/r.png"));
        picked->originalFullPath = writePng(originals.filePath(QStringLiteral("original.png")), c.original);
        std::optional<QString> psd;
        ASSERT_TRUE(
            runTask(opener.exportPsdAlongside(picked, exported, exports.filePath(QStringLiteral("photo.psd"))), psd));
        EXPECT_EQ(psd, std::optional<QString>(exports.filePath(QStringLiteral("photo.psd"))));
        const QString base = workFileEndingWith(QStringLiteral("_base.png"));
        ASSERT_FALSE(base.isEmpty());
        EXPECT_EQ(ZImageUtils::readImagePixelSizeSync(base), c.base);
        const QString text = fileText(startedScript());
        EXPECT_EQ(text.contains(QStringLiteral("var doc = app.open(resultFile);")), c.canvasFromResult);
        // An export closes its document without saving changes again, so no window is left open
        // after each exported image.
        EXPECT_TRUE(text.contains(QStringLiteral("    doc.close(SaveOptions.DONOTSAVECHANGES);\n})();")));
    }
}

TEST_F(PhotoshopOpenServiceTest, APsdNeverReplacesAFile)
{
    TempDir exports;
    const QString exported = writePng(exports.filePath(QStringLiteral("photo.png")), {300, 200});
    // An empty file is enough to take the name. The export then moves on to "photo (1).psd" and
    // leaves the existing one as it was.
    QFile(exports.filePath(QStringLiteral("photo.psd"))).open(QIODevice::WriteOnly);
    ImageModelPtr picked = image(QStringLiteral("https://cdn.zarvi.test/renders/r.png"));
    picked->originalFullPath = writePng(originals.filePath(QStringLiteral("original.png")), {600, 400});
    std::optional<QString> psd;
    ASSERT_TRUE(
        runTask(opener.exportPsdAlongside(picked, exported, exports.filePath(QStringLiteral("photo.psd"))), psd));
    EXPECT_EQ(psd, std::optional<QString>(exports.filePath(QStringLiteral("photo (1).psd"))));

    // With no exported file there is no result layer, so the export gives no path and has to clear
    // the flag on this way out too.
    ASSERT_TRUE(runTask(opener.exportPsdAlongside(picked, exports.filePath(QStringLiteral("gone.png")),
                                                  exports.filePath(QStringLiteral("gone.psd"))),
                        psd));
    EXPECT_EQ(psd, std::nullopt) << "a missing exported file gives none";
    EXPECT_FALSE(opener.isOpening.value());
}

} // namespace

namespace {

TEST_F(PhotoshopOpenServiceTest, APsdExportWaitsForAnOpenToEnd)
{
    TempDir exports;
    const QString exported = writePng(exports.filePath(QStringLiteral("photo.png")), {300, 200});
    ImageModelPtr picked = image(QStringLiteral("https://cdn.zarvi.test/renders/r.png"));
    picked->originalFullPath = writePng(originals.filePath(QStringLiteral("original.png")), {600, 400});
    opener.isOpening.set(true); // an open is being prepared
    std::optional<QString> psd;
    bool done = false;
    // Started without being awaited, since it can't end while the flag is set. The last two
    // parameters refer to locals of the test, which is why the wait for "done" further down must
    // come before the test returns.
    auto exporting = [](PhotoshopOpenService* s, ImageModelPtr i, QString e, QString p, std::optional<QString>& out,
                        bool& flag) -> QCoro::Task<> {
        out = co_await s->exportPsdAlongside(i, e, p);
        flag = true;
    }(&opener, picked, exported, exports.filePath(QStringLiteral("photo.psd")), psd, done);
    // It looks again every 80 ms and starts nothing meanwhile.
    const QString recorded = install.filePath(QStringLiteral("script.txt"));
    // This wait is meant to run out. Its 400 ms leave room for about five looks, so an export that
    // ignored the flag would have shown itself.
    ASSERT_FALSE(waitUntil([&] { return done || QFileInfo::exists(recorded); }, 400));
    EXPECT_TRUE(workFiles().isEmpty());
    opener.isOpening.set(false);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(psd, std::optional<QString>(exports.filePath(QStringLiteral("photo.psd"))));
    // The export sets the flag while it works, so it must clear it itself at the end, or the next
    // open would be dropped.
    EXPECT_FALSE(opener.isOpening.value());
}

} // namespace
