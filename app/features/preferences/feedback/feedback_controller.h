#pragma once
// A feedback report: the page it is sent from, a comment, the automatic
// capture of the window, up to ten images in all, one optional main image,
// the debug log and the agreement to the terms. It checks images and the
// form, allows one successful send per 60 s on the Clock and sends through
// AuthenticationRepository::submitFeedback. Picked and dropped files stay
// where they are.
#include "core/controller.h"
#include "core/observable.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QWidget;

namespace zarvi {

class AuthenticationRepository;
class LifecyclePrompts;
class ServiceContainer;

class FeedbackController : public Controller {
    Q_OBJECT
public:
    static constexpr int kMaxImages = 10;
    static constexpr qint64 kMaxImageBytes = 10'485'760;
    static constexpr qint64 kMaxLogBytes = 5'242'880;
    static constexpr int kMaxComment = 1000;
    static constexpr qint64 kRateLimitSeconds = 60;
    static const QStringList& acceptedExtensions();

    struct Options {
        // The service's account calls; unset: the container's repository.
        std::function<AuthenticationRepository&()> repository;
    };
    // `container` is the one it is registered in: the account calls, the
    // file dialogs and the photo detail's picture are found there.
    explicit FeedbackController(ServiceContainer& container);
    FeedbackController(ServiceContainer& container, Options options);
    ~FeedbackController() override;

    Observable<QString> currentScreen;
    Observable<QString> comment;
    Observable<bool> attachLogs{true};
    Observable<int> commentLength{0};
    Observable<bool> isDraggingScreenshots{false};
    Observable<bool> isDraggingMainImage{false};
    Observable<bool> termsAccepted{false};
    Observable<bool> isFormValid{false};
    Observable<bool> isSubmitting{false};
    ObservableList<QString> screenshots;
    NullableObservable<QString> autoScreenshot;
    NullableObservable<QString> mainImage;
    std::optional<QDateTime> lastSubmitTime() const { return m_lastSubmitTime; }

    // The root view whose picture the capture takes (device pixels).
    void setCaptureBoundary(QWidget* root);
    QWidget* captureBoundary() const { return m_boundary; }
    // Prepares a report for the current route: clears it, names the page,
    // takes the main image where one applies and captures the window (200 ms,
    // then up to three attempts 100 ms after each start, 200 ms apart, on
    // the Clock). Never fails.
    QCoro::Task<> captureScreenAndShowModal();
    // The boundary as PNG bytes, encoded off the UI thread; none when it is
    // not on screen.
    static QCoro::Task<std::optional<QByteArray>> captureBoundaryPng(QPointer<QWidget> boundary);

    void validateForm();
    // Clears the report for a new one (the sending flag, the drag flags and
    // the last send stay).
    void resetReport();

    struct ImageCheck {
        bool accepted = false;
        bool wrongType = false;
        bool tooLarge = false;
    };
    // Reads the file's size: run it off the UI thread.
    static ImageCheck _validateImage(const QString& path);
    // The workspace's add-on is the one registered in this controller's
    // container.
    QString _getPageNameByRoute(const QString& route) const;

    // Dropped or picked files; the checks read sizes off the UI thread.
    QCoro::Task<> onDropImages(QStringList paths);
    QCoro::Task<> onDropMainImages(QStringList paths);
    // The file dialog (nine image types); nothing when cancelled.
    QCoro::Task<> pickScreenshots();
    QCoro::Task<> pickMainImages();
    void removeScreenshot(const QString& path);
    void removeMainImage();
    void showTerms();

    // The log as sent: none when off or empty; cut to its first 5 MiB of
    // UTF-8 (a sequence cut at the end becomes the replacement character).
    static std::optional<QString> logTextFor(bool attach, const QString& log);
    // Files in the order sent: capture, screenshots, main image.
    QStringList filesToSend() const;
    // Never fails; closes nothing itself (`sent` tells the dialog).
    QCoro::Task<> submitFeedback();
    // Runs `task` for this report without waiting (the dialog's actions).
    void run(QCoro::Task<> task) { launch(std::move(task)); }
    // Prepares a report, then calls `show` (the header's button).
    void prepareThen(std::function<void()> show);

signals:
    void sent();

protected:
    void onInit() override;

private:
    AuthenticationRepository& repository();
    // The container's lifecycle prompts: the report's notices.
    LifecyclePrompts& prompts();
    QCoro::Task<QList<ImageCheck>> checkAll(QStringList paths);

    QCoro::Task<> takeMainImage(QString route, QString folder);
    QCoro::Task<std::optional<QByteArray>> captureWithRetries();

    ServiceContainer& m_container;
    Options m_options;
    QPointer<QWidget> m_boundary;
    std::optional<QDateTime> m_lastSubmitTime;
};

} // namespace zarvi
