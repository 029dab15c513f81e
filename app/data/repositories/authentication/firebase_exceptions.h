#pragma once
#include <QString>
#include <exception>

namespace zarvi {

// A failure of the identity provider's client, by the provider's error code.
class ZFirebaseException : public std::exception {
public:
    explicit ZFirebaseException(QString code) : code(std::move(code)) {}
    // The English sentence for `code` (exact, case-sensitive match); a
    // general text for codes not known.
    QString message() const { return messageForCode(code); }
    static QString messageForCode(const QString& code);
    static const QString& defaultMessage();
    const char* what() const noexcept override { return "ZFirebaseException"; }
    QString code;
};

// A failure of the identity provider's authentication service.
class ZFirebaseAuthException : public std::exception {
public:
    explicit ZFirebaseAuthException(QString code) : code(std::move(code)) {}
    QString message() const { return messageForCode(code); }
    static QString messageForCode(const QString& code);
    static const QString& defaultMessage();
    const char* what() const noexcept override { return "ZFirebaseAuthException"; }
    QString code;
};

} // namespace zarvi
