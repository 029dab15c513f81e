/*
 * Prepares, edits and sends a feedback report. prepareThen() first runs
 * captureScreenAndShowModal(), which clears the old report, names the current screen, looks for a
 * main image on the two detail screens and grabs the boundary widget; then it calls the function
 * that shows the form. From there drops, file pickers and removals change the observables, and
 * submitFeedback() sends what they hold. setCaptureBoundary() must have been called before the
 * capture, and onInit() before the first edit, or there is no screenshot and no automatic form
 * check.
 */
#include "features/preferences/feedback/feedback_controller.h"

#include "common/services/file_operation/file_operation_service.h"
#include "core/clock.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "features/gallery/detail/render_photo_detail_controller.h"
#include "features/services/preferences/z_debug_log_controller.h"
#include "features/workspace/addon_detail_controller.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/helpers/background_task.h"
#include "utils/helpers/shell_services.h"
#include "utils/helpers/z_helper_functions.h"
#include "utils/image/image_pixels.h"
#include "utils/image/z_image_utils.h"
#include "utils/network/network_connections.h"
#include "utils/popups/lifecycle_prompts.h"
#include "utils/storage/private_files.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWidget>

#include <qcoro/qcoronetworkreply.h>

namespace zarvi {

Q_LOGGING_CATEGORY(lcFeedback, "zarvi.feedback")

namespace {

const Translations& texts()
{
    return LocaleSettings::instance().currentTranslations();
}

QString noValidImage()
{
    return texts().addons().noValidImageFound({.extensions = ZImageUtils::supportedImageExtensionsString()});
}

void debugLine(const QString& line)
{
    ZDebugLogController::addInternalLog(line);
}

QString listText(const QStringList& entries)
{
    return QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Writes `bytes` as a file the report refers to, atomically and owner-only
// (screenshots show the user's pictures).
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    return private_files::writeFile(path, bytes);
}

} // namespace

// Serves both as the filter of the file pickers and as the list _validateImage() checks against.
// Entries need to be lower case and without a dot to match there.
const QStringList& FeedbackController::acceptedExtensions()
{
    static const QStringList extensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("gif"), QStringLiteral("bmp"),  QStringLiteral("webp"),
                                        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("heic")};
    return extensions;
}

FeedbackController::FeedbackController(ServiceContainer& container) : FeedbackController(container, Options{}) {}

FeedbackController::FeedbackController(ServiceContainer& container, Options options)
    : m_container(container), m_options(std::move(options))
{
}

FeedbackController::~FeedbackController() = default;

// The factory in the options takes precedence, so a caller can supply its own repository;
// otherwise the one in this controller's container is used.
AuthenticationRepository& FeedbackController::repository()
{
    if (m_options.repository)
        return m_options.repository();
    return m_container.find<AuthenticationRepository>();
}

LifecyclePrompts& FeedbackController::prompts()
{
    return m_container.find<LifecyclePrompts>();
}

void FeedbackController::onInit()
{
    // These four re-run the form check by themselves. The screen name and the comment are not
    // among them, so code that edits those has to call validateForm() too.
    for (const ObservableBase* source :
         std::initializer_list<const ObservableBase*>{&screenshots, &autoScreenshot, &mainImage, &termsAccepted})
        connect(source, &ObservableBase::changed, this, [this] { validateForm(); });
}

// Needs a screen name and a comment that are not just spaces, accepted terms and one picture of
// the screen, dropped or captured. A main image alone is not enough.
void FeedbackController::validateForm()
{
    isFormValid.set(!currentScreen.value().trimmed().isEmpty() && !comment.value().trimmed().isEmpty() &&
                    (!screenshots.isEmpty() || autoScreenshot.hasValue()) && termsAccepted.value());
}

// Runs at the start of each capture. The time of the last submission is kept, so reopening the
// form does not get round the rate limit. Logs are attached again by default, while the terms have
// to be accepted anew.
void FeedbackController::resetReport()
{
    currentScreen.set(QString());
    comment.set(QString());
    commentLength.set(0);
    screenshots.assign({});
    autoScreenshot.set(std::nullopt);
    mainImage.set(std::nullopt);
    attachLogs.set(true);
    termsAccepted.set(false);
    isFormValid.set(false);
}

void FeedbackController::setCaptureBoundary(QWidget* root)
{
    m_boundary = root;
}

// Gives no value when the widget is gone or hidden, which captureWithRetries() takes as a reason
// to try again. The QPointer turns null by itself if the widget is deleted during the waits before
// the call.
QCoro::Task<std::optional<QByteArray>> FeedbackController::captureBoundaryPng(QPointer<QWidget> boundary)
{
    if (!boundary || !boundary->isVisible())
        co_return std::nullopt;
    // Widgets may be used on the GUI thread only, so the grab happens here. The resulting QImage
    // can be handed to another thread, which leaves the slower encoding to the background task.
    const QImage picture = boundary->grab().toImage();
    auto encoding = inBackground([picture] { return image_pixels::encodePng(picture); });
    QByteArray bytes = co_await encoding;
    co_return std::optional<QByteArray>(std::move(bytes));
}

// Makes up to three attempts. The sleeps come to 100 before the first and 200 + 100 before each
// later one, 700 in all when every attempt fails. Only a missing value leads to another attempt;
// an empty byte array ends the loop and is turned down by the caller.
QCoro::Task<std::optional<QByteArray>> FeedbackController::captureWithRetries()
{
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (attempt > 1) {
            auto pause = whileOpen(Clock::instance().sleep(200));
            co_await pause;
            debugLine(QStringLiteral("Retrying screenshot capture... attempt ") + QString::number(attempt));
        }
        auto settle = whileOpen(Clock::instance().sleep(100));
        co_await settle;
        auto capturing = whileOpen(captureBoundaryPng(m_boundary));
        std::optional<QByteArray> bytes = co_await capturing;
        if (bytes)
            co_return bytes;
    }
    co_return std::nullopt;
}

// Only two routes can supply a main image: the addon workspace gives a file that already exists,
// the photo detail screen a URL to download into `folder`. On other routes, or when nothing
// suitable is found, mainImage stays unset.
QCoro::Task<> FeedbackController::takeMainImage(QString route, QString folder)
{
    if (route == ZRoutes::addonDetail) {
        AddonDetailController* workspace = AddonDetailController::existingIn(m_container);
        if (!workspace)
            co_return;
        // The image being viewed wins; the first selected one is the fallback.
        ImageModelPtr image = workspace->viewingImage.value().value_or(nullptr);
        if (!image && !workspace->selectedImages.isEmpty())
            image = workspace->selectedImages.at(0);
        const std::optional<QString> path = image ? image->addonCanvasDisplayPath() : std::nullopt;
        // The path may be absent, empty or point to a file that no longer exists, and none of
        // these may end up in the report.
        if (path && !path->isEmpty() && QFileInfo(*path).isFile())
            mainImage.set(*path);
        co_return;
    }
    if (route != ZRoutes::renderPhotoDetail)
        co_return;
    auto* detail = m_container.findOrNull<RenderPhotoDetailController>();
    // Without a detail controller the URL is empty, which ends the search just like a photo
    // without one.
    const QString url = detail ? detail->currentPhoto.value().imageUrl.trimmed() : QString();
    if (url.isEmpty())
        co_return;
    // A plain GET: the content network needs no authorisation.
    const std::unique_ptr<QNetworkAccessManager> network(makeNetworkConnection());
    QNetworkRequest request{QUrl(url)};
    // Follows redirects, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Declared after the manager so that it is destroyed first. The manager is the reply's parent
    // and would otherwise delete it before this pointer does.
    std::unique_ptr<QNetworkReply> reply(network->get(request));
    auto finishing = qCoro(reply.get()).waitForFinished();
    co_await finishing;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The status is tested as well because an answer such as 204 is no network error, yet carries
    // no picture.
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        debugLine(QStringLiteral("Error downloading image for feedback: ") +
                  (reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                            : QStringLiteral("status ") + QString::number(status)));
        co_return;
    }
    // The time in milliseconds keeps the files of successive reports apart.
    const QString path = folder + QStringLiteral("/feedback_main_image_") +
                         QString::number(Clock::instance().nowMsSinceEpoch()) + QStringLiteral(".jpg");
    // The observable is set only once the file is written, so the report does not refer to a file
    // that failed to be saved.
    if (writeWhole(path, reply->readAll()))
        mainImage.set(path);
    else
        debugLine(QStringLiteral("Error downloading image for feedback: the file could not be written"));
}

// Fills the report but does not show the form; prepareThen() does that afterwards. Standard
// exceptions are logged and end here, so a failed capture still lets the form open, just without
// an automatic screenshot.
QCoro::Task<> FeedbackController::captureScreenAndShowModal()
{
    try {
        resetReport();
        Navigator* navigator = Navigator::current();
        const QString route = navigator ? navigator->currentRouteName() : QString();
        currentScreen.set(_getPageNameByRoute(route));
        // Both lists are taken before the first debugLine() below, so the printed lists do not
        // contain the lines that print them.
        const QStringList all = ZDebugLogController::entries();
        const QStringList filtered = ZDebugLogController::getFilteredLogs();
        debugLine(QStringLiteral("debugLogs length: ") + QString::number(all.size()));
        debugLine(QStringLiteral("debugLogs: ") + listText(all));
        debugLine(QStringLiteral("filteredLogs length: ") + QString::number(filtered.size()));
        debugLine(QStringLiteral("filteredLogs: ") + listText(filtered));

        auto temporary = whileOpen(ZHelperFunctions::getAppTemporaryDirectory());
        const QString folder = co_await temporary;
        // Has its own handler so that a failure to get the main image does not cost the report its
        // screenshot.
        try {
            auto taking = whileOpen(takeMainImage(route, folder));
            co_await taking;
        } catch (const std::exception& error) {
            debugLine(QStringLiteral("Error downloading image for feedback: ") + QString::fromUtf8(error.what()));
        }
        auto pause = whileOpen(Clock::instance().sleep(200));
        co_await pause;
        debugLine(QStringLiteral("Starting screenshot capture..."));
        auto capturing = whileOpen(captureWithRetries());
        const std::optional<QByteArray> bytes = co_await capturing;
        if (bytes && !bytes->isEmpty()) {
            const QString path = folder + QStringLiteral("/feedback_screenshot_") +
                                 QString::number(Clock::instance().nowMsSinceEpoch()) + QStringLiteral(".png");
            // The exception goes to the outer handler, which logs it and leaves autoScreenshot
            // unset.
            if (!writeWhole(path, *bytes))
                throw std::runtime_error("the capture could not be written");
            // This change re-runs validateForm(), as the capture alone meets the screenshot
            // condition.
            autoScreenshot.set(path);
            debugLine(QStringLiteral("Screenshot captured successfully at: ") + path);
        } else {
            debugLine(QStringLiteral("Warning: Screenshot captured but uint8list is null or empty"));
        }
    } catch (const std::exception& error) {
        debugLine(QStringLiteral("Error capturing screenshot: ") + QString::fromUtf8(error.what()));
    }
}

// For the addon screen the name of the open addon is added: one called "Relight" gives "Addon
// Detail: Relight", and with no addon or an empty name it stays "Addon Detail". Other unknown
// routes are returned as they are.
QString FeedbackController::_getPageNameByRoute(const QString& route) const
{
    static const QList<std::pair<QString, QString>> names{
        {ZRoutes::addonFavorite, QStringLiteral("Addon Favorite")},
        {ZRoutes::renderPhoto, QStringLiteral("Render Photo")},
        {ZRoutes::renderPhotoDetail, QStringLiteral("Render Photo Detail")},
        {ZRoutes::dashboard, QStringLiteral("Dashboard")},
        {ZRoutes::addons, QStringLiteral("Addons")},
        {ZRoutes::collection, QStringLiteral("Collections")},
        {ZRoutes::editImage, QStringLiteral("Edit Image")},
        {ZRoutes::profile, QStringLiteral("Profile")},
        {ZRoutes::changePassword, QStringLiteral("Change Password")},
        {ZRoutes::previewSetting, QStringLiteral("Preferences")},
    };
    for (const auto& [name, page] : names)
        if (route == name)
            return page;
    if (route == ZRoutes::addonDetail) {
        QString page = QStringLiteral("Addon Detail");
        AddonDetailController* workspace = AddonDetailController::existingIn(m_container);
        if (workspace && workspace->currentAddon.hasValue()) {
            const QString name = workspace->currentAddon.value()->getLocalizedName(ShellServices::languageCode());
            if (!name.isEmpty())
                page += QStringLiteral(": ") + name;
        }
        return page;
    }
    return route;
}

// The type comes from the extension alone; the file's content is not read. "scan.TIFF" is looked
// up as "tiff", and a path without a dot is a wrong type. A missing file or a folder sets
// tooLarge, so it is reported with the size message.
FeedbackController::ImageCheck FeedbackController::_validateImage(const QString& path)
{
    ImageCheck check;
    const QFileInfo info(path);
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    check.wrongType = dot < 0 || !acceptedExtensions().contains(extension);
    check.tooLarge = !info.isFile() || info.size() > kMaxImageBytes;
    check.accepted = !check.wrongType && !check.tooLarge;
    return check;
}

// File system queries can be slow, so they run in the background on a copy of the list. The result
// has one entry per path in the same order, and the callers rely on that when they index it.
QCoro::Task<QList<FeedbackController::ImageCheck>> FeedbackController::checkAll(QStringList paths)
{
    const QStringList files = paths;
    auto checking = inBackground([files] {
        QList<ImageCheck> checks;
        for (const QString& path : files)
            checks.append(_validateImage(path));
        return checks;
    });
    QList<ImageCheck> checks = co_await checking;
    co_return checks;
}

// Also the second half of pickScreenshots(). Accepted files are added in the order given until
// kMaxImages is reached. Duplicates are not filtered, so the same path given twice takes two
// places.
QCoro::Task<> FeedbackController::onDropImages(QStringList paths)
{
    isDraggingScreenshots.set(false);
    auto checking = whileOpen(checkAll(paths));
    const QList<ImageCheck> checks = co_await checking;
    // Counted after the wait to include what was added meanwhile. The automatic capture uses up a
    // place, so with it present one screenshot fewer can be added.
    int count = int(screenshots.size()) + (autoScreenshot.hasValue() ? 1 : 0);
    bool wrongType = false;
    bool tooLarge = false;
    bool limit = false;
    QList<QString> added = screenshots.values();
    for (int i = 0; i < paths.size(); ++i) {
        const ImageCheck& check = checks.at(i);
        // A rejected file does not raise the count: with one place left, a text file followed by a
        // png still adds the png.
        if (!check.accepted) {
            wrongType = wrongType || check.wrongType;
            tooLarge = tooLarge || check.tooLarge;
        } else if (count >= kMaxImages) {
            limit = true;
        } else {
            added.append(paths.at(i));
            ++count;
        }
    }
    screenshots.assign(added);
    const auto& f = texts().feedback();
    LifecyclePrompts& notices = prompts();
    if (wrongType)
        notices.warningSnackBar(f.imageLimitTitle(), noValidImage());
    if (tooLarge)
        notices.errorSnackBar(f.imageSizeLimitTitle(), f.imageSizeLimitMessage());
    if (limit)
        notices.warningSnackBar(f.imageLimitTitle(), f.imageLimitMessage());
}

QCoro::Task<> FeedbackController::onDropMainImages(QStringList paths)
{
    isDraggingMainImage.set(false);
    // Remembers the state before this drop, since the image set below must not count as one that
    // was already there.
    const bool hadMain = mainImage.hasValue();
    const auto& f = texts().feedback();
    LifecyclePrompts& notices = prompts();
    if (!paths.isEmpty() && !hadMain) {
        QStringList first{paths.first()};
        auto checking = whileOpen(checkAll(first));
        const QList<ImageCheck> checks = co_await checking;
        const ImageCheck check = checks.first();
        if (check.accepted) {
            mainImage.set(paths.first());
        } else {
            if (check.wrongType)
                notices.errorSnackBar(f.imageLimitTitle(), noValidImage());
            if (check.tooLarge)
                notices.errorSnackBar(f.imageSizeLimitTitle(), f.imageSizeLimitMessage());
        }
    }
    // Also shown when the first file was rejected: the other files are not tried in its place.
    if (paths.size() > 1 || hadMain)
        notices.warningSnackBar(f.mainImageLimitTitle(), f.mainImageLimitMessage());
}

// Passes the chosen files on to onDropImages(), so picked and dropped files go through the same
// checks, limit and messages. Without a file service, or when the picker returns no result,
// nothing changes.
QCoro::Task<> FeedbackController::pickScreenshots()
{
    auto* dialogs = m_container.findOrNull<IFileOperationService>();
    if (!dialogs)
        co_return;
    PickFilesOptions options;
    options.allowMultiple = true;
    options.allowedExtensions = acceptedExtensions();
    auto picking = whileOpen(dialogs->pickFiles(FilePickKind::custom, options));
    const FilePickResult picked = co_await picking;
    if (!picked)
        co_return;
    QStringList present;
    for (const QString& path : *picked)
        if (!path.isEmpty())
            present.append(path);
    auto adding = onDropImages(present);
    co_await adding;
}

QCoro::Task<> FeedbackController::pickMainImages()
{
    const auto& f = texts().feedback();
    // Tested before the picker opens, so the user does not choose a file that could not be used.
    if (mainImage.hasValue()) {
        prompts().warningSnackBar(f.mainImageLimitTitle(), f.mainImageLimitMessage());
        co_return;
    }
    auto* dialogs = m_container.findOrNull<IFileOperationService>();
    if (!dialogs)
        co_return;
    PickFilesOptions options;
    options.allowedExtensions = acceptedExtensions();
    auto picking = whileOpen(dialogs->pickFiles(FilePickKind::custom, options));
    const FilePickResult picked = co_await picking;
    if (!picked || picked->isEmpty())
        co_return;
    QStringList first{picked->first()};
    auto checking = whileOpen(checkAll(first));
    const QList<ImageCheck> checks = co_await checking;
    const ImageCheck check = checks.first();
    // Shows one message at most, the wrong type before the size, whereas onDropMainImages() can
    // show both for the same file.
    if (check.accepted)
        mainImage.set(first.first());
    else if (check.wrongType)
        prompts().errorSnackBar(f.imageLimitTitle(), noValidImage());
    else
        prompts().errorSnackBar(f.imageSizeLimitTitle(), f.imageSizeLimitMessage());
}

void FeedbackController::prepareThen(std::function<void()> show)
{
    // The lambda captures nothing and takes its data as parameters. Parameters are copied into the
    // coroutine's frame, while captures would be gone with the temporary lambda after the first
    // suspension.
    launch([](FeedbackController* self, std::function<void()> show) -> QCoro::Task<> {
        // The form is shown only after the capture has finished, so it does not appear in its own
        // screenshot.
        co_await self->whileOpen(self->captureScreenAndShowModal());
        if (show)
            show();
    }(this, std::move(show)));
}

// Takes out one matching entry, so a path listed twice needs two calls. The file on disk is left
// in place.
void FeedbackController::removeScreenshot(const QString& path)
{
    QList<QString> kept = screenshots.values();
    kept.removeOne(path);
    screenshots.assign(kept);
}

void FeedbackController::removeMainImage()
{
    mainImage.set(std::nullopt);
}

void FeedbackController::showTerms()
{
    ZDebugLogController::addInternalLog(QStringLiteral("Show terms of service"));
}

// No value means the report goes without a log, either by choice or because there is nothing in
// it. The size is measured in UTF-8 bytes, and longer text loses its end.
std::optional<QString> FeedbackController::logTextFor(bool attach, const QString& log)
{
    if (!attach || log.isEmpty())
        return std::nullopt;
    const QByteArray bytes = log.toUtf8();
    if (bytes.size() <= kMaxLogBytes)
        return log;
    return QString::fromUtf8(bytes.left(kMaxLogBytes));
}

// One flat list in a fixed order: automatic capture, added screenshots, main image. With all kinds
// present and two screenshots that makes four paths.
QStringList FeedbackController::filesToSend() const
{
    QStringList files;
    if (autoScreenshot.hasValue())
        files.append(*autoScreenshot.value());
    files.append(screenshots.values());
    if (mainImage.hasValue())
        files.append(*mainImage.value());
    return files;
}

QCoro::Task<> FeedbackController::submitFeedback()
{
    // The terms are tested here again, but the rest of validateForm() is not, so the caller should
    // offer sending only while isFormValid is set.
    if (!termsAccepted.value() || isSubmitting.value())
        co_return;
    const QDateTime now = Clock::instance().now();
    // Measured from the last successful submission; before the first one there is no limit.
    if (m_lastSubmitTime && m_lastSubmitTime->secsTo(now) < kRateLimitSeconds) {
        prompts().errorSnackBar(texts().error().feedback().title(),
                                                   texts().error().feedback().rate_limit());
        co_return;
    }
    // Has to be set before the first wait, because it is what turns away a second call while this
    // one is under way.
    isSubmitting.set(true);
    const QStringList files = filesToSend();
    // The log is put together only when it is to be attached.
    const std::optional<QString> log = logTextFor(
        attachLogs.value(), attachLogs.value() ? ZDebugLogController::getFormattedLogsAsString() : QString());
    auto sending = whileOpen(
        [&] { return repository().submitFeedback(comment.value(), currentScreen.value(), files, std::nullopt, log); });
    std::optional<AccountResult> reply;
    try {
        reply = co_await sending;
    } catch (...) {
        // An unexpected failure is the scope's to log; the form must not
        // stay busy behind it.
        isSubmitting.set(false);
        throw;
    }
    isSubmitting.set(false);
    // Failures the repository reports arrive as a result, not as an exception, and lead to a
    // message. The form keeps its contents, so the user can try again.
    if (reply->isFailure()) {
        const QString failure = reply->failureText();
        QString message = failure;
        // The marker is 11 characters long, so "Exception: timed out" is shown as "timed out". The
        // log entry below gets the unshortened text.
        const qsizetype at = message.indexOf(QLatin1String("Exception: "));
        if (at >= 0)
            message.remove(at, 11);
        prompts().errorSnackBar(texts().error().feedback().title(), message);
        ZDebugLogController::addInternalLog(QStringLiteral("Feedback submission error: ") + failure);
        co_return;
    }
    // Not reached after a failure, so a failed attempt does not start the waiting time.
    m_lastSubmitTime = Clock::instance().now();
    emit sent();
}

} // namespace zarvi
