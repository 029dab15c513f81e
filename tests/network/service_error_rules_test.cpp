// The error rules of the catalogue, quota, rendered-photo and AI calls,
// driven through real requests to the local photo service.
#include "tests/network/network_fixture.h"
#include "tests/support/network_catch_up.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/network/service_error_rules.h"

#include <QJsonDocument>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// A call shaped like the repositories' reads: GET, reply check, rule.
QCoro::Task<QJsonValue> fetch(HttpClient* client, ServiceErrorRule rule, QString path, QString what)
{
    // fetch is no coroutine itself; it hands on the task that guard returns. The lambda is one,
    // and its captures live in the closure rather than in the coroutine frame, so the closure has
    // to last until the task ends. The strings are captured by value, but client is a bare pointer
    // and must outlive the call.
    return ServiceErrors::guard<QJsonValue>(rule, [client, path, what]() -> QCoro::Task<QJsonValue> {
        const HttpResponse response = co_await client->get(path);
        // what names the thing being fetched in the failure text: with "quota", a 200 reply of
        // {"success":false,"message":"Not ready"} ends as "Failed to fetch quota: Not ready"
        // behind the general prefix.
        co_return ServiceErrors::checkedData(response, what);
    });
}

// Names a rule in the table; ruleOf builds the rule itself when the test runs.
enum class Row { Catalogue, QuotaAndPhotos, Ai };

ServiceErrorRule ruleOf(Row row)
{
    switch (row) {
    case Row::Catalogue:
        return ServiceErrorRule::catalogue();
    case Row::QuotaAndPhotos:
        return ServiceErrorRule::quotaAndPhotos();
    case Row::Ai:
        // Leaves the switch for the return below it, so the function ends in a return on all
        // paths. A new enumerator without its own case would get the AI rule as well.
        break;
    }
    return ServiceErrorRule::ai(true);
}

// One row of the table. body and expected are UTF-8, while what is read as Latin-1 and so should
// stay plain ASCII.
struct RuleCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    Row row;
    int status; // 0: the service is not reached (maintenance refusal)
    const char* body; // the reply body
    const char* what; // "addons", "quota", …
    const char* expected;
    // The exact number of sign-outs expected; above zero, the log line about the sign-out must be
    // there as well.
    int signOuts;
};

// Carries the i18n key of an invalid token, by which the catalogue rule signs the user out.
const char* kInvalidToken =
    R"({"success":false,"error":{"code":401,"message":"Token không hợp lệ","i18nKey":"error.auth.invalid_token"}})";
// Separates signing out by key from signing out by text: the key is a different one, but the
// message still contains the Vietnamese wording. The catalogue rule must let it pass, the quota
// rule must sign out. The key has no entry in the recorder, so the message itself is the text to
// show.
const char* kUnknownKeyVietnameseText =
    R"({"success":false,"error":{"code":401,"message":"Lỗi: Token không hợp lệ","i18nKey":"error.auth.other"}})";

} // namespace

class ServiceErrorRuleTable : public NetworkTest, public ::testing::WithParamInterface<RuleCase> {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and the texts are added to it afterwards.
        NetworkTest::SetUp();
        recorder.texts.insert(QStringLiteral("error.general.something_went_wrong"),
                              QStringLiteral("Đã có lỗi xảy ra."));
        // The same key has different words in texts and translations, so the message shows which
        // of the two a rule consulted: the catalogue rule must give "Translated busy", the AI rule
        // "Tree text of busy".
        recorder.texts.insert(QStringLiteral("error.addon.busy"), QStringLiteral("Tree text of busy"));
        recorder.translations.insert(QStringLiteral("error.addon.busy"), QStringLiteral("Translated busy"));
        recorder.translations.insert(QStringLiteral("error.auth.invalid_token"), QStringLiteral("Session expired"));
        recorder.texts.insert(QStringLiteral("error.auth.invalid_token"), QStringLiteral("Tree: session expired"));
    }
};

TEST_P(ServiceErrorRuleTable, FailsWithTheTextToShow)
{
    const RuleCase& c = GetParam();
    const QString path = QStringLiteral("ai-addons/case");
    // With status 0 no reply is scripted: the maintenance flag makes the client refuse the call,
    // which gives the rule a failure without a reply. Other rows send their body unchanged, so it
    // may also be malformed or no JSON at all.
    if (c.status == 0)
        recorder.maintenanceActive = true;
    else
        service().scriptRaw(path, c.status, QByteArray(c.body), "application/json");

    auto outcome = run(fetch(client.get(), ruleOf(c.row), path, QString::fromLatin1(c.what)));
    // Empty if the call succeeded or failed with another type, so an error that got past the rule
    // unconverted is caught here too.
    const auto error = outcome->errorAs<ServiceError>();
    ASSERT_TRUE(error.has_value()) << "the call did not fail with a text";
    EXPECT_EQ(error->message(), QString::fromUtf8(c.expected));
    EXPECT_EQ(recorder.signOuts, c.signOuts);
    // Compares in both directions: a row with no sign-out also fails if the line was written.
    EXPECT_EQ(recorder.logged(QStringLiteral("User not found, logging out user...")), c.signOuts > 0);
}

// Several rows work in pairs, giving two rules the same or nearly the same reply and expecting
// different results, so a change to one rule should be checked against its partner. The rows with
// status 200 cover the reply check, where the HTTP call succeeds but the body does not report
// success. In FailureWithAMistypedErrorObject the code is the string "E1" instead of a number; the
// message "typed wrong" must then not be shown, and the AI rule falls back to its text for a
// missing reply.
INSTANTIATE_TEST_SUITE_P(
    Rows, ServiceErrorRuleTable,
    ::testing::Values(
        RuleCase{"CatalogueWithoutReply", Row::Catalogue, 0, "", "addons", "Đã có lỗi xảy ra.", 0},
        RuleCase{"AiWithoutReply", Row::Ai, 0, "", "",
                 "Unable to connect to the server. Please check your network connection and try again.", 0},
        RuleCase{"CatalogueTranslatesTheKey", Row::Catalogue, 409,
                 R"({"success":false,"error":{"code":7,"message":"busy","i18nKey":"error.addon.busy"}})", "addons",
                 "Translated busy", 0},
        RuleCase{"AiTakesTheTreeTextUnchanged", Row::Ai, 409,
                 R"({"success":false,"error":{"code":7,"message":"busy","i18nKey":"error.addon.busy"}})", "",
                 "Tree text of busy", 0},
        RuleCase{"UnknownKeyGivesTheMessage", Row::QuotaAndPhotos, 400,
                 R"({"success":false,"error":{"code":7,"message":"Quota service down","i18nKey":"error.nope"}})",
                 "quota", "Quota service down", 0},
        RuleCase{"CatalogueSignsOutOnInvalidToken", Row::Catalogue, 401, kInvalidToken, "addons", "Session expired", 1},
        RuleCase{"AiSignsOutOnUserNotFound", Row::Ai, 404,
                 R"({"success":false,"error":{"code":404,"message":"x","i18nKey":"error.auth.user_not_found"}})", "",
                 "x", 1},
        RuleCase{"CatalogueIgnoresTheVietnameseText", Row::Catalogue, 401, kUnknownKeyVietnameseText, "addons",
                 "Lỗi: Token không hợp lệ", 0},
        RuleCase{"QuotaSignsOutOnTheVietnameseText", Row::QuotaAndPhotos, 401, kUnknownKeyVietnameseText, "quota",
                 "Lỗi: Token không hợp lệ", 1},
        RuleCase{"AiSignsOutOnTheVietnameseText", Row::Ai, 401,
                 R"({"success":false,"error":{"code":404,"message":"Người dùng không tồn tại"}})", "",
                 "Người dùng không tồn tại", 1},
        RuleCase{"ReplyCheckWithoutMessage", Row::Catalogue, 200, R"({"success":false})", "addons",
                 "Unexpected error occurred: Failed to fetch addons: Unknown error", 0},
        RuleCase{"ReplyCheckWithMessage", Row::QuotaAndPhotos, 200, R"({"success":false,"message":"Not ready"})",
                 "quota", "Unexpected error occurred: Failed to fetch quota: Not ready", 0},
        RuleCase{"ReplyCheckOfABodyThatIsNoObject", Row::QuotaAndPhotos, 200, R"([1,2])", "render photos",
                 "Unexpected error occurred: Failed to fetch render photos: Unknown error", 0},
        RuleCase{"FailureWithoutErrorObjectTakesTheMessage", Row::Catalogue, 502,
                 R"({"success":false,"message":"Bad gateway"})", "addons", "Bad gateway", 0},
        RuleCase{"FailureWithAMistypedErrorObject", Row::Ai, 500,
                 R"({"success":false,"error":{"code":"E1","message":"typed wrong"}})", "",
                 "Unable to connect to the server. Please check your network connection and try again.", 0},
        RuleCase{"FailureWithATextBody", Row::Catalogue, 500, "Internal Server Error", "addons", "Đã có lỗi xảy ra.",
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A suite name of its own, because GoogleTest does not let TEST_F and TEST_P tests share one
// fixture class.
class ServiceErrorRules : public NetworkTest {};

TEST_F(ServiceErrorRules, SuccessfulReplyGivesItsData)
{
    service().script(QStringLiteral("ai-addons/quota"), 200,
                     QJsonObject{{"success", true}, {"data", QJsonObject{{"daily", 1}}}});
    auto outcome = run(fetch(client.get(), ServiceErrorRule::quotaAndPhotos(), QStringLiteral("ai-addons/quota"),
                             QStringLiteral("quota")));
    // The outcome holds the content of "data", not the whole reply, so "daily" is found at its top
    // level.
    ASSERT_TRUE(outcome->value.has_value());
    EXPECT_EQ(outcome->value->toObject().value("daily").toInt(), 1);
}

TEST_F(ServiceErrorRules, MissingTokenPassesOnUnchanged)
{
    // Without a stored token the client gives up before it sends anything, which the empty request
    // log below confirms.
    store.remove(QStringLiteral("token"));
    for (const ServiceErrorRule& rule : {ServiceErrorRule::quotaAndPhotos(), ServiceErrorRule::ai(true)}) {
        auto outcome = run(fetch(client.get(), rule, QStringLiteral("ai-addons/quota"), QStringLiteral("quota")));
        // The original ZExceptions must come through with its code, not turned into a ServiceError
        // as the failures in the table are.
        const auto error = outcome->errorAs<ZExceptions>();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, QStringLiteral("login-token-notfound"));
    }
    // Counted after both rules have run, so a single line means that just one of them wrote it.
    EXPECT_EQ(recorder.debugLines.count(QStringLiteral("Token not found, logging out user...")), 1)
        << "only the AI status calls write the line";
    EXPECT_TRUE(service().requestLog().isEmpty());
    // The line speaks of logging out, yet the rule itself must not sign anyone out here.
    EXPECT_EQ(recorder.signOuts, 0);
}

TEST_F(ServiceErrorRules, TimeOutIsAFailureWithoutReply)
{
    service().setStalled(QStringLiteral("ai/get-image-process/p9"));
    // Started with launch rather than run, because the call cannot finish until the test moves the
    // clock further down.
    auto outcome =
        launch(fetch(client.get(), ServiceErrorRule::ai(true), QStringLiteral("ai/get-image-process/p9"), QString()));
    // The request has to have reached the service first; otherwise the test would not be timing
    // the wait for a reply.
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    ASSERT_TRUE(catchUpWithTheNetwork(*client)); // the client knows it is waiting for the reply
    // Moves the fixture's clock by the full receive timeout, so the test need not sit through it
    // in real time.
    clock.advance(HttpClient::kReceiveTimeoutMs);
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    const auto error = outcome->errorAs<ServiceError>();
    ASSERT_TRUE(error.has_value());
    // The same text as in the AI row with status 0: the rule does not tell a timeout from a call
    // that was never sent.
    EXPECT_EQ(error->message(),
              QStringLiteral("Unable to connect to the server. Please check your network connection and try again."));
}
