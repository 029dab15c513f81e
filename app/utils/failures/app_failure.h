#pragma once
#include <QString>
#include <exception>

namespace zarvi {

// The base of the application's failures.
class AppFailure : public std::exception {
public:
    const char* what() const noexcept override { return "AppFailure"; }
};

// A failure whose message is a translation key; FailureMapper turns it into
// the text for the user.
class ValidationFailure : public AppFailure {
public:
    explicit ValidationFailure(QString message) : message(std::move(message)) {}
    const char* what() const noexcept override { return "ValidationFailure"; }

    // The external-editor failures.
    static const ValidationFailure& photoshopMissingResult();
    static const ValidationFailure& photoshopDownloadFailed();
    static const ValidationFailure& photoshopMissingBase();
    static const ValidationFailure& photoshopOpenFailed();
    static const ValidationFailure& photoshopNotFound();
    static const ValidationFailure& photoshopUnsupportedPlatform();
    static const ValidationFailure& photoshopAutomationDenied();

    QString message;
};

} // namespace zarvi
