// Accounts: sign-in and sign-up with e-mail codes, token refresh, the user
// record, the session check, sign-out, the image-retention setting, profile
// and contact changes confirmed by codes, and feedback. Passwords and codes
// travel only in request bodies, never in paths.
#include "tools/local_service/auth_state.h"
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/route_registry.h"
#include "tools/local_service/routes/multipart_form.h"
#include "tools/local_service/service_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace zarvi::local_service {
namespace {

using Method = QHttpServerRequest::Method;

// The one list behind both the allowed values that are reported and the check on a change, so the
// two cannot disagree.
const QList<int> kRetentionOptions = {7, 14, 30, 60, 90};

// The token of the Authorization header, or an empty string when the header is missing or has
// another scheme. The prefix is matched with its exact case and its space: "Bearer abc" drops 7
// characters and gives "abc", while "bearer abc" gives nothing.
QString bearer(const QHttpServerRequest& request)
{
    const QByteArray value = request.value(QByteArrayLiteral("Authorization"));
    if (!value.startsWith("Bearer "))
        return {};
    return QString::fromLatin1(value.mid(7).trimmed());
}

// Malformed JSON, or JSON that is not an object, becomes an empty object. Handlers therefore need
// no parse check of their own: the missing fields fail their validation.
QJsonObject bodyOf(const QHttpServerRequest& request)
{
    return QJsonDocument::fromJson(request.body()).object();
}

// Yields an empty string for a missing field and also for one that is not a string, so a code sent
// as the number 123456 reads as empty, not as "123456".
QString textOf(const QJsonObject& body, const char* name)
{
    return body.value(QLatin1String(name)).toString();
}

QHttpServerResponse invalidToken()
{
    return failure(401, 401, QStringLiteral("Token không hợp lệ"), QStringLiteral("error.auth.invalid_token"));
}

QHttpServerResponse badRequest(const QString& message, const QString& key)
{
    return failure(400, 400, message, key);
}

QHttpServerResponse invalidCode()
{
    return badRequest(QStringLiteral("Invalid verification code"),
                      QStringLiteral("error.auth.invalid_verification_code"));
}

// Codes are issued and consumed under a purpose and a target. Both sides must use the same pair,
// so the two purposes shared between routes are constants.
const QString kVerifyEmail = QStringLiteral("verify-email");
const QString kResetPassword = QStringLiteral("reset-password");

// The snake-case pair used by sign-in, provider sign-in and token refresh, so a client can read
// all three alike.
QJsonObject tokenJson(const AuthState::Tokens& tokens)
{
    return QJsonObject{{QStringLiteral("access_token"), tokens.accessToken},
                       {QStringLiteral("refresh_token"), tokens.refreshToken}};
}

// The signed-in user of the request, or the reply that refuses it.
AuthState::User* signedIn(AuthState& auth, const QHttpServerRequest& request)
{
    // Null covers both a missing bearer token and one that matches no user. The caller decides
    // what that means: addSignedIn answers 401, while feedback only notes it.
    const QString token = bearer(request);
    return token.isEmpty() ? nullptr : auth.userForAccessToken(token);
}

// Registers a route whose handler receives the service's AuthState. The handler is copied into the
// stored lambda because it is used long after this call, while the service is held by reference
// and must outlive its routes. The AuthState is fetched at each request, not at registration.
void addAuth(LocalPhotoService& service, Method method, const QString& path,
             std::function<QHttpServerResponse(AuthState&, const RouteCall&)> handler)
{
    addRoute(
        service, method, path,
        [&service, handler](const RouteCall& call) { return handler(AuthState::of(service), call); },
        RouteOptions{false});
}

// Builds on addAuth for routes that need a user: the token is resolved first, and the handler runs
// only with a user found, so it can take a reference and skip the null check.
void addSignedIn(LocalPhotoService& service, Method method, const QString& path,
                 std::function<QHttpServerResponse(AuthState&, AuthState::User&, const RouteCall&)> handler)
{
    addAuth(service, method, path, [handler](AuthState& auth, const RouteCall& call) {
        AuthState::User* user = signedIn(auth, call.request);
        if (!user)
            return invalidToken();
        return handler(auth, *user, call);
    });
}

// Installs the routes that work without a token: sign-in, sign-up, the codes for both confirmation
// and reset, and provider sign-in. An account made by sign-up has to pass through the code check
// before the password sign-in lets it in.
void installSignIn(LocalPhotoService& service)
{
    addAuth(service, Method::Post, QStringLiteral("auth/signin"), [](AuthState& auth, const RouteCall& call) {
        const QJsonObject body = bodyOf(call.request);
        AuthState::User* user = auth.userByEmail(textOf(body, "email"));
        // An unknown address and a wrong password get the same reply, so the answer does not tell
        // which of them was wrong.
        if (!user || !auth.checkPassword(*user, textOf(body, "password")))
            return badRequest(QStringLiteral("Email hoặc mật khẩu không đúng"),
                              QStringLiteral("error.auth.invalid_login_credentials"));
        // Checked after the password, so the unverified state is reported only to a caller who
        // knows the password.
        if (!user->verified)
            return failure(403, 403, QStringLiteral("Email not verified"),
                           QStringLiteral("error.auth.email_not_verified"));
        // The sign-in reply carries the token pair at its top ("token",
        // "refresh_token") as well as in "data".
        const AuthState::Tokens tokens = auth.issue(*user);
        QJsonObject envelope{{QStringLiteral("success"), true}, {QStringLiteral("data"), tokenJson(tokens)}};
        envelope.insert(QStringLiteral("token"), tokens.accessToken);
        envelope.insert(QStringLiteral("refresh_token"), tokens.refreshToken);
        return QHttpServerResponse(envelope);
    });

    addAuth(service, Method::Post, QStringLiteral("auth/signup"), [](AuthState& auth, const RouteCall& call) {
        const QJsonObject body = bodyOf(call.request);
        // The address is trimmed before it is checked and stored. The password is not, since
        // spaces may be part of it.
        const QString email = textOf(body, "email").trimmed();
        const QString password = textOf(body, "password");
        // Only a rough check: an "@" somewhere and at least 6 characters of password, so "secret"
        // passes and "secre" is refused.
        if (!email.contains(QLatin1Char('@')) || password.size() < 6)
            return badRequest(QStringLiteral("Invalid sign-up data"), QStringLiteral("error.auth.invalid_field"));
        if (auth.userByEmail(email))
            return failure(409, 409, QStringLiteral("Email already exists"),
                           QStringLiteral("error.auth.email_already_exists"), QJsonObject{});
        // The account exists from here on, before its code is confirmed. No tokens are issued in
        // this handler; the client gets them by signing in later.
        AuthState::User& user = auth.addUser(email, password, false);
        // The client sends "displayName" and "phoneNumber"; the snake-case
        // spellings are accepted as well.
        user.displayName = body.value(QStringLiteral("displayName"))
                               .toString(body.value(QStringLiteral("display_name")).toString(textOf(body, "name")));
        // Each toString falls back to its argument only when the member is missing or not a
        // string. The order is phoneNumber, phone_number, phone, and an empty phoneNumber still
        // wins over a filled phone_number.
        user.phone = body.value(QStringLiteral("phoneNumber"))
                         .toString(body.value(QStringLiteral("phone_number")).toString(textOf(body, "phone")));
        auth.issueCode(kVerifyEmail, email);
        return LocalPhotoService::ok(QJsonObject{{QStringLiteral("email"), user.email}});
    });

    // A new code for an address: sign-up confirmation or password reset.
    // Without a "type" (the code page's resend) the kind of the address's
    // latest code is sent again.
    const auto sendCode = [](AuthState& auth, const RouteCall& call) {
        // Shared by the send and resend routes, which differ in path alone.
        const QJsonObject body = bodyOf(call.request);
        const QString email = textOf(body, "email");
        if (!auth.userByEmail(email))
            return failure(404, 404, QStringLiteral("Người dùng không tồn tại"),
                           QStringLiteral("error.auth.user_not_found"));
        QString type = textOf(body, "type");
        if (type.isEmpty())
            type = auth.lastPurpose(email).value_or(kVerifyEmail);
        // Anything but "reset-password" counts as "verify-email". Codes are thus issued only for
        // the two purposes that auth/verify-verification-code tries.
        auth.issueCode(type == kResetPassword ? kResetPassword : kVerifyEmail, email);
        return LocalPhotoService::ok(QJsonObject{{QStringLiteral("sent"), true}});
    };
    addAuth(service, Method::Post, QStringLiteral("auth/send-verification-email"), sendCode);
    addAuth(service, Method::Post, QStringLiteral("auth/resend-verification-code"), sendCode);
    // Works like sendCode with the purpose fixed, whatever "type" the body may hold.
    addAuth(service, Method::Post, QStringLiteral("auth/reset-password"), [](AuthState& auth, const RouteCall& call) {
        const QString email = textOf(bodyOf(call.request), "email");
        if (!auth.userByEmail(email))
            return failure(404, 404, QStringLiteral("Người dùng không tồn tại"),
                           QStringLiteral("error.auth.user_not_found"));
        auth.issueCode(kResetPassword, email);
        return LocalPhotoService::ok(QJsonObject{{QStringLiteral("sent"), true}});
    });

    addAuth(service, Method::Post, QStringLiteral("auth/verify-verification-code"),
            [](AuthState& auth, const RouteCall& call) {
                const QJsonObject body = bodyOf(call.request);
                const QString email = textOf(body, "email");
                const QString code = textOf(body, "code");
                AuthState::User* user = auth.userByEmail(email);
                // An unknown address is answered like a wrong code, unlike the sending routes,
                // which reply 404.
                if (!user)
                    return invalidCode();
                if (code.isEmpty())
                    return invalidCode();
                // The request does not say what its code is for, so both purposes are tried,
                // sign-up confirmation first. Which one matches decides the effect: the account
                // becomes verified, or one password reset is allowed.
                if (auth.consumeCode(kVerifyEmail, email, code)) {
                    user->verified = true;
                    return LocalPhotoService::ok(QJsonObject{{QStringLiteral("verified"), true}});
                }
                if (auth.consumeCode(kResetPassword, email, code)) {
                    // The reset that follows carries no code: it is allowed
                    // once, for this address, because of this check.
                    auth.markResetVerified(email);
                    return LocalPhotoService::ok(QJsonObject{{QStringLiteral("verified"), true}});
                }
                return invalidCode();
            });

    addAuth(service, Method::Post, QStringLiteral("auth/confirm-reset-password"),
            [](AuthState& auth, const RouteCall& call) {
                const QJsonObject body = bodyOf(call.request);
                const QString email = textOf(body, "email");
                AuthState::User* user = auth.userByEmail(email);
                // The field "new_password" is preferred; "password" is read only when the first is
                // missing or not a string.
                const QString password = body.value(QStringLiteral("new_password")).toString(textOf(body, "password"));
                // Checked before any code or mark is used up, so a password that is too short can
                // be corrected and sent again with the same proof.
                if (!user || password.size() < 6)
                    return badRequest(QStringLiteral("Invalid reset data"),
                                      QStringLiteral("error.auth.password_reset_confirm_failed"));
                const QString code = textOf(body, "code");
                // The reset needs one of two proofs: a code in this request, or the mark left by
                // an earlier code check. A code that is present but wrong is refused at once and
                // does not fall back to the mark.
                if (!code.isEmpty()) {
                    if (!auth.consumeCode(kResetPassword, email, code))
                        return invalidCode();
                } else if (!auth.takeResetVerified(email)) {
                    // No code and no reset-code check just before: refused.
                    return failure(403, 403, QStringLiteral("Verify the reset code first"),
                                   QStringLiteral("error.auth.password_reset_confirm_failed"));
                }
                // Reached only when a code or a mark has been taken, so repeating the request
                // needs a new proof.
                auth.setPassword(*user, password);
                return LocalPhotoService::ok(QJsonObject{{QStringLiteral("reset"), true}});
            });

    // Google and Apple: the identity provider's token names the account.
    const auto providerSignIn = [](AuthState& auth, const RouteCall& call) {
        const QJsonObject body = bodyOf(call.request);
        QString email = textOf(body, "email");
        // Requests that name no address all share this one account.
        if (email.isEmpty())
            email = QStringLiteral("provider-user@zarvi.test");
        AuthState::User* user = auth.userByEmail(email);
        // The first sign-in creates the account. Its password is a random UUID that no reply
        // contains, so a password sign-in first needs a reset.
        if (!user)
            user = &auth.addUser(email, QUuid::createUuid().toString(), true);
        return LocalPhotoService::ok(tokenJson(auth.issue(*user)));
    };
    addAuth(service, Method::Post, QStringLiteral("auth/verify-user-google"), providerSignIn);
    addAuth(service, Method::Post, QStringLiteral("auth/verify-user-apple"), providerSignIn);
}

// Installs the routes that deal with tokens already handed out: renewing, checking and revoking
// them, and reading the user they belong to.
void installSession(LocalPhotoService& service)
{
    addAuth(service, Method::Post, QStringLiteral("auth/refresh-token"), [](AuthState& auth, const RouteCall& call) {
        // This route reads the camel-case "refreshToken", although its reply spells the field
        // "refresh_token".
        const QString refreshToken = textOf(bodyOf(call.request), "refreshToken");
        AuthState::User* user = auth.userForRefreshToken(refreshToken);
        if (!user)
            return invalidToken();
        // The refresh token is exchanged, not reused: the old one is revoked and a new pair
        // issued. The user must be found before this, as the lookup goes through the token being
        // revoked.
        auth.revokeRefreshToken(refreshToken);
        // The access token comes from the header, which may be absent, since renewal depends on
        // the refresh token alone.
        auth.revokeAccessToken(bearer(call.request));
        return LocalPhotoService::ok(tokenJson(auth.issue(*user)));
    });

    addSignedIn(
        service, Method::Get, QStringLiteral("auth/user-info"),
        [](AuthState&, AuthState::User& user, const RouteCall&) { return LocalPhotoService::ok(user.toJson()); });

    addAuth(service, Method::Get, QStringLiteral("auth/check-session"), [](AuthState& auth, const RouteCall& call) {
        const QString token = bearer(call.request);
        // Two kinds of failure are kept apart. A token that leads to no user gets a 401, while one
        // that has a user but also an invalid reason gets a successful reply whose session_status
        // is "invalid".
        if (!auth.userForAccessToken(token))
            return invalidToken();
        QJsonObject data{{QStringLiteral("session_status"), QStringLiteral("valid")}};
        if (const auto reason = auth.invalidReason(token)) {
            data.insert(QStringLiteral("session_status"), QStringLiteral("invalid"));
            // An empty reason still makes the session invalid; only the "reason" field is left
            // out, so clients cannot count on it being there.
            if (!reason->isEmpty())
                data.insert(QStringLiteral("reason"), *reason);
        }
        return LocalPhotoService::ok(data);
    });

    addSignedIn(service, Method::Post, QStringLiteral("auth/signout"),
                [](AuthState& auth, AuthState::User&, const RouteCall& call) {
                    // The token is read from the header again because addSignedIn hands on the
                    // user, not the token.
                    auth.revokeAccessToken(bearer(call.request));
                    return LocalPhotoService::ok(QJsonObject{{QStringLiteral("signed_out"), true}});
                });

    // The identity provider's secure-token exchange ("v1/token?key=…").
    addAuth(service, Method::Post, QStringLiteral("v1/token"), [](AuthState&, const RouteCall& call) {
        const QJsonObject body = bodyOf(call.request);
        // The grant type, the refresh token and the key in the query must all be there, but only
        // the grant type is compared with a set value. The error has the identity provider's own
        // nested form, not the envelope used by the other routes.
        if (textOf(body, "grant_type") != QStringLiteral("refresh_token") || textOf(body, "refresh_token").isEmpty() ||
            call.request.query().queryItemValue(QStringLiteral("key")).isEmpty())
            return json(
                400, QJsonObject{{QStringLiteral("error"),
                                  QJsonObject{{QStringLiteral("code"), 400},
                                              {QStringLiteral("message"), QStringLiteral("INVALID_REFRESH_TOKEN")}}}});
        // Id128 writes the UUID as 32 hex digits without braces or hyphens, so each token below is
        // "idp-" and 32 characters. The access and ID tokens are the same text, and the refresh
        // token goes back unchanged.
        const QString id = QUuid::createUuid().toString(QUuid::Id128);
        return json(200, QJsonObject{{QStringLiteral("access_token"), QStringLiteral("idp-") + id},
                                     {QStringLiteral("id_token"), QStringLiteral("idp-") + id},
                                     {QStringLiteral("refresh_token"), textOf(body, "refresh_token")},
                                     {QStringLiteral("expires_in"), QStringLiteral("3600")},
                                     {QStringLiteral("token_type"), QStringLiteral("Bearer")}});
    });
}

// Installs the settings of the account, and feedback. Changes of e-mail, phone and password take
// two calls: the first issues a code for a purpose and target, and the second changes the user
// only if the code is consumed under the same pair.
void installAccount(LocalPhotoService& service)
{
    addSignedIn(service, Method::Get, QStringLiteral("users/me/image-retention"),
                [](AuthState&, AuthState::User& user, const RouteCall&) {
                    QJsonArray options;
                    for (int days : kRetentionOptions)
                        options.append(days);
                    return LocalPhotoService::ok(
                        QJsonObject{{QStringLiteral("image_retention_days"), user.retentionDays},
                                    {QStringLiteral("allowed_values"), options}});
                });
    addSignedIn(
        service, Method::Patch, QStringLiteral("users/me/image-retention"),
        [](AuthState&, AuthState::User& user, const RouteCall& call) {
            const QJsonValue days = bodyOf(call.request).value(QStringLiteral("image_retention_days"));
            // toInt gives 0 for a number with a fraction, and 0 is not in the list, so 14.5 is
            // refused instead of being cut to 14. The text "14" already fails isDouble.
            if (!days.isDouble() || !kRetentionOptions.contains(days.toInt()))
                return badRequest(QStringLiteral("Invalid retention"),
                                  QStringLiteral("error.general.invalid_retention"));
            user.retentionDays = days.toInt();
            return LocalPhotoService::ok(QJsonObject{{QStringLiteral("image_retention_days"), user.retentionDays}});
        });

    addSignedIn(service, Method::Post, QStringLiteral("auth/update-user-info"),
                [](AuthState&, AuthState::User& user, const RouteCall& call) {
                    const QJsonObject body = bodyOf(call.request);
                    // Only fields present in the body are changed, so a client can send one
                    // without losing the other. A field that is present but not a string clears
                    // the stored value.
                    if (body.contains(QStringLiteral("display_name")))
                        user.displayName = textOf(body, "display_name");
                    if (body.contains(QStringLiteral("country")))
                        user.country = textOf(body, "country");
                    return LocalPhotoService::ok(user.toJson());
                });

    addSignedIn(service, Method::Post, QStringLiteral("auth/send-change-email-verification"),
                [](AuthState& auth, AuthState::User& user, const RouteCall& call) {
                    const QString email = textOf(bodyOf(call.request), "new_email").trimmed();
                    if (!email.contains(QLatin1Char('@')))
                        return badRequest(QStringLiteral("Invalid email"),
                                          QStringLiteral("error.general.email_change_failed"));
                    // The address is looked up among all accounts, so asking to change to one's
                    // own current address is refused as well.
                    if (auth.userByEmail(email))
                        return failure(409, 409, QStringLiteral("Email already in use"),
                                       QStringLiteral("error.general.email_change_failed"));
                    // The purpose carries the user's id and the target is the new address. Two
                    // users asking for the same address therefore hold separate codes, and neither
                    // can confirm with the other's.
                    auth.issueCode(QStringLiteral("change-email:") + user.id, email);
                    return LocalPhotoService::ok(QJsonObject{{QStringLiteral("sent"), true}});
                });
    addSignedIn(service, Method::Post, QStringLiteral("auth/confirm-change-email"),
                [](AuthState& auth, AuthState::User& user, const RouteCall& call) {
                    const QJsonObject body = bodyOf(call.request);
                    const QString email = textOf(body, "new_email").trimmed();
                    // The address must be sent again and trimmed as in the first call, because the
                    // code was issued for it. Another address in this body would not match that
                    // code.
                    if (!auth.consumeCode(QStringLiteral("change-email:") + user.id, email, textOf(body, "code")))
                        return invalidCode();
                    user.email = email.toLower();
                    return LocalPhotoService::ok(user.toJson());
                });

    addSignedIn(service, Method::Post, QStringLiteral("auth/send-phone-verification"),
                [](AuthState& auth, AuthState::User& user, const RouteCall& call) {
                    const QString phone = textOf(bodyOf(call.request), "phone").trimmed();
                    // Any text left after trimming is accepted; the format of the number is not
                    // examined.
                    if (phone.isEmpty())
                        return badRequest(QStringLiteral("Invalid phone"), QStringLiteral("error.auth.invalid_field"));
                    // The code is tied to the user and the number together, as with the e-mail
                    // change.
                    auth.issueCode(QStringLiteral("phone:") + user.id, phone);
                    return LocalPhotoService::ok(QJsonObject{{QStringLiteral("sent"), true}});
                });
    addSignedIn(service, Method::Post, QStringLiteral("auth/confirm-update-phone"),
                [](AuthState& auth, AuthState::User& user, const RouteCall& call) {
                    const QJsonObject body = bodyOf(call.request);
                    // The number is called "phone_number" here but "phone" in the sending route.
                    // It has to equal the number the code was issued for, apart from spaces at the
                    // ends.
                    const QString phone = textOf(body, "phone_number").trimmed();
                    if (!auth.consumeCode(QStringLiteral("phone:") + user.id, phone, textOf(body, "code")))
                        return invalidCode();
                    user.phone = phone;
                    return LocalPhotoService::ok(user.toJson());
                });

    addSignedIn(service, Method::Post, QStringLiteral("auth/send-change-password-verification"),
                [](AuthState& auth, AuthState::User& user, const RouteCall& call) {
                    const QJsonObject body = bodyOf(call.request);
                    // The length is tested before a code is issued. The password itself is not
                    // kept, so the client sends it again with the code.
                    if (textOf(body, "new_password").size() < 6)
                        return badRequest(QStringLiteral("Weak password"),
                                          QStringLiteral("error.auth.password_too_weak"));
                    // There is no new address to bind the code to, so the user's id is the target
                    // and the purpose is the same for everyone.
                    auth.issueCode(QStringLiteral("change-password"), user.id);
                    return LocalPhotoService::ok(QJsonObject{{QStringLiteral("sent"), true}});
                });
    addSignedIn(service, Method::Post, QStringLiteral("auth/confirm-change-password"),
                [](AuthState& auth, AuthState::User& user, const RouteCall& call) {
                    const QJsonObject body = bodyOf(call.request);
                    if (!auth.consumeCode(QStringLiteral("change-password"), user.id, textOf(body, "code")))
                        return invalidCode();
                    // The password is taken from this second request, and the code has been
                    // consumed by now.
                    auth.setPassword(user, textOf(body, "new_password"));
                    return LocalPhotoService::ok(QJsonObject{{QStringLiteral("changed"), true}});
                });

    // Registered through addAuth because feedback may come from someone who is not signed in; the
    // handler just records whether a user was found.
    addAuth(service, Method::Post, QStringLiteral("feedback"), [](AuthState& auth, const RouteCall& call) {
        const auto parts =
            parseMultipartForm(call.request.value(QByteArrayLiteral("Content-Type")), call.request.body());
        if (!parts)
            return badRequest(QStringLiteral("Invalid form"), QStringLiteral("error.general.invalid_form"));
        AuthState::Feedback feedback;
        feedback.authorized = signedIn(auth, call.request) != nullptr;
        // Parts may come in any order, and a repeated text field keeps its last value. Parts with
        // other names are passed over, except for their file name.
        for (const FormPart& part : *parts) {
            if (part.name == QStringLiteral("comment"))
                feedback.comment = QString::fromUtf8(part.body);
            else if (part.name == QStringLiteral("current_screen"))
                feedback.currentScreen = QString::fromUtf8(part.body);
            else if (part.name == QStringLiteral("payload"))
                feedback.payload = QString::fromUtf8(part.body);
            else if (part.name == QStringLiteral("log_file"))
                feedback.logText = part.body.toByteArray();
            // Stands apart from the chain above, so each part that has a file name is listed,
            // whatever its field is called.
            if (part.fileName)
                feedback.fileNames << *part.fileName;
        }
        // Tested after the loop because the comment may be the last part. Nothing has been stored
        // yet, so a refused form leaves no entry behind.
        if (feedback.comment.trimmed().isEmpty())
            return badRequest(QStringLiteral("Comment is required"), QStringLiteral("error.feedback.comment_required"));
        auth.feedback().append(feedback);
        return LocalPhotoService::ok(QJsonObject{{QStringLiteral("received"), true}});
    });
}

// The three installers only register routes and share no local state; what their handlers have in
// common is the AuthState of the service.
const RouteModule authRoutes("auth", [](LocalPhotoService& service) {
    installSignIn(service);
    installSession(service);
    installAccount(service);
});

} // namespace
} // namespace zarvi::local_service
