#include "tests/shell_core/shell_hooks_fixture.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/failures/addon_error_handler.h"
#include "utils/failures/failure_mapper.h"
#include "utils/response/addon_batch_submit_response.h"
#include "utils/response/error_response.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace zarvi {
namespace {

TEST(ZPlatformExceptionTest, KnownCodesMatchExactly)
{
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"INVALID_LOGIN_CREDENTIALS", "Invalid login credentials. Please double-check your information."},
        {"too-many-requests", "Too many requests. Please try again later."},
        {"invalid-argument", "Invalid argument provided to the authentication method."},
        {"invalid-password", "Incorrect password. Please try again."},
        {"invalid-phone-number", "The provided phone number is invalid."},
        {"operation-not-allowed", "The sign-in provider is disabled for your Firebase project."},
        {"session-cookie-expired", "The Firebase session cookie has expired. Please sign in again."},
        {"uid-already-exists", "The provided user ID is already in use by another user."},
        {"sign_in_failed", "Sign-in failed. Please try again."},
        {"network-request-failed", "Network request failed. Please check your internet connection."},
        {"internal-error", "Internal error. Please try again later."},
        {"invalid-verification-code", "Invalid verification code. Please enter a valid code."},
        {"invalid-verification-id", "Invalid verification ID. Please request a new verification code."},
        {"quota-exceeded", "Quota exceeded. Please try again later."},
        // Case and separator are part of the code.
        {"invalid_login_credentials", "An unexpected platform error occurred. Please try again."},
        {"sign-in-failed", "An unexpected platform error occurred. Please try again."},
        {"TOO-MANY-REQUESTS", "An unexpected platform error occurred. Please try again."},
        {"", "An unexpected platform error occurred. Please try again."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZPlatformException(QString::fromLatin1(c.code)).message(), QString::fromLatin1(c.message)) << c.code;
}

TEST(ZExceptionsTest, FromCodeAlwaysGivesTheMissingTokenError)
{
    for (const char* code : {"", "401", "anything"}) {
        const ZExceptions error = ZExceptions::fromCode(QString::fromLatin1(code));
        EXPECT_EQ(error.message, "Authentication token not found. Please login again.");
        EXPECT_EQ(error.code, QStringLiteral("login-token-notfound"));
    }
    const ZExceptions upload("Server Error (500)", QStringLiteral("500"));
    EXPECT_EQ(upload.code, QStringLiteral("500"));
    EXPECT_EQ(ZExceptions("No connection").code, std::nullopt);
}

class ErrorMappingTest : public test::ShellHooksFixture {};

TEST_F(ErrorMappingTest, ApiExceptionPrefersTheTranslationThenTheServerMessage)
{
    texts.insert("error.auth.invalid_token", "Your session has expired.");
    const QJsonObject data{{"email", "a@b.test"}};
    const struct {
        QJsonObject error;
        int status;
        const char* message;
    } cases[] = {
        {{{"code", 1001}, {"message", "Token không hợp lệ"}, {"i18nKey", "error.auth.invalid_token"}, {"data", data}},
         401,
         "Your session has expired."},
        {{{"code", 1002}, {"message", "Server says no"}, {"i18nKey", "error.auth.unknown_key"}}, 400, "Server says no"},
        {{{"message", ""}}, 502, "Server Error (502)"},
        {{}, 500, "Server Error (500)"},
    };
    for (const auto& c : cases) {
        const ZApiException error = ZApiException::fromErrorObject(c.error, c.status);
        EXPECT_EQ(error.message, QString::fromUtf8(c.message));
    }
    const ZApiException full = ZApiException::fromErrorObject(cases[0].error, 401);
    EXPECT_EQ(full.code, 1001);
    EXPECT_EQ(full.i18nKey, QStringLiteral("error.auth.invalid_token"));
    EXPECT_EQ(full.data, data);

    // The same from the reply record.
    const ZApiException fromRecord = ZApiException::fromErrorResponse(ErrorResponse::fromJson(cases[0].error), 401);
    EXPECT_EQ(fromRecord.message, "Your session has expired.");
    EXPECT_EQ(fromRecord.code, 1001);
    EXPECT_EQ(fromRecord.data, data);
    EXPECT_EQ(ZApiException::fromErrorResponse(ErrorResponse{}, 503).message, "Server Error (503)");
    EXPECT_EQ(ZApiException::fromErrorResponse(ErrorResponse{}, 503).i18nKey, std::nullopt);
}

TEST_F(ErrorMappingTest, FailureMapperTranslatesOrReturnsTheKey)
{
    texts.insert("error.photoshop.not_found", "Check the Photoshop install folder in Preferences.");
    texts.insert("photoshop.open_failed", "Could not open Photoshop.");
    texts.insert("error.photoshop.download_failed", "");
    EXPECT_EQ(FailureMapper::toUserMessage(ValidationFailure::photoshopNotFound()),
              "Check the Photoshop install folder in Preferences.");
    // Found without the leading "error.".
    EXPECT_EQ(FailureMapper::toUserMessage(ValidationFailure::photoshopOpenFailed()), "Could not open Photoshop.");
    // No text, or an empty one: the key itself.
    EXPECT_EQ(FailureMapper::toUserMessage(ValidationFailure::photoshopMissingResult()),
              "error.photoshop.missing_result");
    EXPECT_EQ(FailureMapper::toUserMessage(ValidationFailure::photoshopDownloadFailed()),
              "error.photoshop.download_failed");
    EXPECT_EQ(FailureMapper::toUserMessage(ValidationFailure("plain words")), "plain words");
}

TEST_F(ErrorMappingTest, BatchErrorsShowOnceAndOnlyWhenReadable)
{
    texts.insert("error.general.title", "Error");
    const QJsonObject failed{{"success", false}, {"error", "Image too large"}};
    const AddonBatchSubmitResponse sameTwice = AddonBatchSubmitResponse::fromJson(
        {{"success", false}, {"results", QJsonArray{failed, failed}}, {"summary", QJsonObject{{"error_count", 2}}}});
    AddonErrorHandler::handleBatchSubmitError(sameTwice);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].first, "Error");
    EXPECT_EQ(errors[0].second, "Image too large");

    const AddonBatchSubmitResponse unreadable =
        AddonBatchSubmitResponse::fromJson({{"success", false},
                                            {"results", QJsonArray{QJsonObject{{"success", false}, {"error", "   "}}}},
                                            {"summary", QJsonObject{{"error_count", 1}}}});
    AddonErrorHandler::handleBatchSubmitError(unreadable);
    EXPECT_EQ(errors.size(), 1);
}

} // namespace
} // namespace zarvi
