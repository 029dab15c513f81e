/*
 * Holds the state of one feedback report and takes it from editing to sending. Dropped images are
 * checked on a background task before they enter the observables, and changes to the watched
 * observables re-run the form check. submitFeedback() reads those same observables, adds the log
 * text and hands it all to the repository. onInit() has to run before any edits, because it makes
 * the connections that keep isFormValid current. Image checks and sending go through whileOpen(),
 * and an empty result from it ends the coroutine there.
 */
#include "features/personalization/controllers/feedback_controller.h"

#include "core/clock.h"
#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "features/personalization/controllers/z_debug_log_controller.h"
#include "localization/locale_settings.h"
#include "utils/constants/z_routes.h"
#include "utils/helpers/background_task.h"
#include "utils/image/z_image_utils.h"
#include "utils/popups/lifecycle_prompts.h"

#include <QFileInfo>
#include <QLoggingCategory>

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

} // namespace

// Entries are lower case and have no dot, which is the form _validateImage() brings a path's
// extension into before it looks here.
const QStringList& FeedbackController::acceptedExtensions()
{
    static const QStringList extensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("gif"), QStringLiteral("bmp"),  QStringLiteral("webp"),
                                        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("heic")};
    return extensions;
}

FeedbackController::FeedbackController() : FeedbackController(Options{}) {}

FeedbackController::FeedbackController(Options options) : m_options(std::move(options)) {}

FeedbackController::~FeedbackController() = default;

// A factory given in the options wins over the shared container. It is asked again on each call,
// since nothing is cached here.
AuthenticationRepository& FeedbackController::repository()
{
    if (m_options.repository)
        return m_options.repository();
    return ServiceContainer::instance().find<AuthenticationRepository>();
}

void FeedbackController::onInit()
{
    // currentScreen and comment are not in this list, so a change to one of them needs its own
    // validateForm() call. Passing `this` as the context ends the connections together with the
    // controller.
    for (const ObservableBase* source :
         std::initializer_list<const ObservableBase*>{&screenshots, &autoScreenshot, &mainImage, &termsAccepted})
        connect(source, &ObservableBase::changed, this, [this] { validateForm(); });
}

// Blank means empty after trimming, so a comment of spaces does not pass. The automatic capture
// counts as a screenshot, but the main image does not.
void FeedbackController::validateForm()
{
    isFormValid.set(!currentScreen.value().trimmed().isEmpty() && !comment.value().trimmed().isEmpty() &&
                    (!screenshots.isEmpty() || autoScreenshot.hasValue()) && termsAccepted.value());
}

// Leaves m_lastSubmitTime alone, so clearing the form does not lift the rate limit.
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

// Routes are compared exactly. One that is not in the table is returned unchanged, and an empty
// route gives an empty name, which validateForm() rejects.
QString FeedbackController::_getPageNameByRoute(const QString& route)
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
    return route;
}

// Judges the type by the text after the last dot, lower-cased: "a/Photo.JPG" gives "jpg" and
// passes. A path that is not an existing file is reported as too large, and both flags can be set
// at once. A file of exactly kMaxImageBytes is accepted.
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

QCoro::Task<QList<FeedbackController::ImageCheck>> FeedbackController::checkAll(QStringList paths)
{
    // The task captures its own copy of the list, so the worker does not depend on this
    // coroutine's frame.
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

QCoro::Task<> FeedbackController::onDropImages(QStringList paths)
{
    isDraggingScreenshots.set(false);
    auto checking = whileOpen(checkAll(paths));
    const std::optional<QList<ImageCheck>> checks = co_await checking;
    if (!checks)
        co_return;
    // Read after the wait, so images added in the meantime are counted. The automatic capture
    // takes one of the kMaxImages places: two screenshots and a capture start the count at 3.
    int count = int(screenshots.size()) + (autoScreenshot.hasValue() ? 1 : 0);
    bool wrongType = false;
    bool tooLarge = false;
    bool limit = false;
    QList<QString> added = screenshots.values();
    for (int i = 0; i < paths.size(); ++i) {
        const ImageCheck& check = checks->at(i);
        if (!check.accepted) {
            // The reasons are gathered over the whole drop, so each message appears at most once
            // however many files fail.
            wrongType = wrongType || check.wrongType;
            tooLarge = tooLarge || check.tooLarge;
        } else if (count >= kMaxImages) {
            // Only files that passed their check get here; a bad file beyond the limit is still
            // reported for its type or size.
            limit = true;
        } else {
            added.append(paths.at(i));
            ++count;
        }
    }
    screenshots.assign(added);
    const auto& f = texts().feedback();
    LifecyclePrompts& prompts = LifecyclePrompts::instance();
    if (wrongType)
        prompts.warningSnackBar(f.imageLimitTitle(), noValidImage());
    if (tooLarge)
        prompts.errorSnackBar(f.imageSizeLimitTitle(), f.imageSizeLimitMessage());
    if (limit)
        prompts.warningSnackBar(f.imageLimitTitle(), f.imageLimitMessage());
}

QCoro::Task<> FeedbackController::onDropMainImages(QStringList paths)
{
    isDraggingMainImage.set(false);
    // Read before an image is set below. Read afterwards, the image accepted from this very drop
    // would bring up the limit message.
    const bool hadMain = mainImage.hasValue();
    const auto& f = texts().feedback();
    LifecyclePrompts& prompts = LifecyclePrompts::instance();
    if (!paths.isEmpty() && !hadMain) {
        QStringList first{paths.first()};
        auto checking = whileOpen(checkAll(first));
        const std::optional<QList<ImageCheck>> checks = co_await checking;
        if (!checks)
            co_return;
        const ImageCheck check = checks->first();
        if (check.accepted) {
            mainImage.set(paths.first());
        } else {
            if (check.wrongType)
                prompts.errorSnackBar(f.imageLimitTitle(), noValidImage());
            if (check.tooLarge)
                prompts.errorSnackBar(f.imageSizeLimitTitle(), f.imageSizeLimitMessage());
        }
    }
    // With three files and no main image yet, the first is checked and this message covers the
    // other two.
    if (paths.size() > 1 || hadMain)
        prompts.warningSnackBar(f.mainImageLimitTitle(), f.mainImageLimitMessage());
}

// Removes the first equal entry only, so a path that was added twice stays once. An unknown path
// changes nothing in the list.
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

// The limit counts UTF-8 bytes, not characters, so text with accents reaches it sooner. The start
// of the text is kept and the end is cut off.
std::optional<QString> FeedbackController::logTextFor(bool attach, const QString& log)
{
    if (!attach || log.isEmpty())
        return std::nullopt;
    const QByteArray bytes = log.toUtf8();
    if (bytes.size() <= kMaxLogBytes)
        return log;
    return QString::fromUtf8(bytes.left(kMaxLogBytes));
}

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
    if (!termsAccepted.value() || isSubmitting.value())
        co_return;
    const QDateTime now = Clock::instance().now();
    if (m_lastSubmitTime && m_lastSubmitTime->secsTo(now) < kRateLimitSeconds) {
        LifecyclePrompts::instance().errorSnackBar(texts().error().feedback().title(),
                                                   texts().error().feedback().rate_limit());
        co_return;
    }
    // Set before the wait, so a second call made while the first is sending returns at the guard
    // above.
    isSubmitting.set(true);
    const QStringList files = filesToSend();
    const std::optional<QString> log = logTextFor(
        attachLogs.value(), attachLogs.value() ? ZDebugLogController::getFormattedLogsAsString() : QString());
    std::optional<QString> failure;
    try {
        auto sending =
            whileOpen(repository().submitFeedback(comment.value(), currentScreen.value(), files, std::nullopt, log));
        const std::optional<QJsonObject> reply = co_await sending;
        if (!reply)
            co_return;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    isSubmitting.set(false);
    if (failure) {
        QString message = *failure;
        // Drops the 11 characters of the marker from the shown text: "Exception: no network"
        // becomes "no network". The log line keeps the full text.
        const qsizetype at = message.indexOf(QLatin1String("Exception: "));
        if (at >= 0)
            message.remove(at, 11);
        LifecyclePrompts::instance().errorSnackBar(texts().error().feedback().title(), message);
        ZDebugLogController::addInternalLog(QStringLiteral("Feedback submission error: ") + *failure);
        co_return;
    }
    // Set only after a successful send, so a failed one can be repeated at once. The clock is read
    // again, which makes the limit run from the end of the sending.
    m_lastSubmitTime = Clock::instance().now();
    emit sent();
}

} // namespace zarvi
