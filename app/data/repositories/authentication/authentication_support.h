#pragma once
// What the parts of the session repository share (authentication_repository*.cpp):
// the debug line, the texts of failures, the readers of a reply, the
// detached sign-out and the best-effort step of the sign-out.
#include "utils/failures/result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AuthenticationRepository;
class RequestError;
struct ErrorResponse;

namespace auth_support {

inline const QString kUserNotFoundKey = QStringLiteral("error.auth.user_not_found");
inline const QString kInvalidTokenKey = QStringLiteral("error.auth.invalid_token");

void debugLine(const QString& line);
QString connectionErrorText();
QString somethingWentWrongText();
// The same as failures, with their keys.
ShownFailure connectionFailure();
ShownFailure somethingWentWrong();
// "Unexpected error occurred: " + `what`.
ShownFailure unexpectedFailure(const QString& what);
// The session's error notice (its hook, else the shell's snack bar).
void errorNotice(const QString& title, const QString& message);
bool isTrue(const QJsonObject& body, const char* member);
bool isPresent(const QJsonValue& value);
// A text member that must be a text when present.
std::optional<QString> textMember(const QJsonObject& object, const char* name);
QString failureText(std::exception_ptr failure);
bool isAccountRejection(const ErrorResponse& error, const QString& text);
// The "error" object of a failed reply; none when the body has none.
std::optional<ErrorResponse> errorOf(const RequestError& error);
// Runs a detached sign-out and keeps its failure in the debug log.
QCoro::Task<> logoutDetached(QPointer<AuthenticationRepository> repository);
// One step of the sign-out that must not stop it: an absent step is
// skipped; a failing one is logged after `failurePrefix` and the sign-out
// goes on.
QCoro::Task<> bestEffortStep(QString failurePrefix, std::function<QCoro::Task<>()> step);
// The same for a step that does not wait.
void bestEffortStepNow(const QString& failurePrefix, const std::function<void()>& step);

} // namespace auth_support
} // namespace zarvi
