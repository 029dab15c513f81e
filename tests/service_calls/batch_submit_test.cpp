// The 26 add-on batch submits against the local service.
#include "tests/service_calls/service_calls_fixture.h"
#include "tools/local_service/submit_switches.h"
#include "utils/exceptions/z_exceptions.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace zarvi;
using namespace zarvi::test;

namespace {

using Submit = QCoro::Task<AddonBatchSubmitResponse> (AddonRepository::*)(AddonRepository::OptionMaps);

// Checks the add-on batch submits from the call to the request, the reply, the quota refresh and
// the log. A table holds one row per operation, and one test walks it, calling each submit through
// its member pointer; the other tests use single operations for refusals, a missing token and an
// empty version. The main rule they fix is that a reply in batch form is a value even when it
// refuses, while other failures become an error text. The log and the quota counter are shared
// within a test, so the loop resets them for each row.
struct SubmitCase {
    const char* operation;
    Submit call;
    const char* path;
    bool logsBody;
};

// The operation name is also the start of the logged body line, such as "skinRetouch data ", so it
// must match the repository's spelling. Paths are written out because they don't follow one
// pattern: swapFace goes to "swapface" but headSwap to "head-swap". Five rows log their body: the
// three retouches of skin, makeup and face, swapFace and enhanceFace.
const SubmitCase kSubmits[] = {
    {"skinRetouch", &AddonRepository::skinRetouch, "ai-addons/skin-retouch", true},
    {"makeupRetouch", &AddonRepository::makeupRetouch, "ai-addons/makeup-retouch", true},
    {"faceRetouch", &AddonRepository::faceRetouch, "ai-addons/face-retouch", true},
    {"styleTransfer", &AddonRepository::styleTransfer, "ai-addons/style-transfer", false},
    {"swapFace", &AddonRepository::swapFace, "ai-addons/swapface", true},
    {"inpaintWhiteMask", &AddonRepository::inpaintWhiteMask, "ai-addons/inpaint-white-mask", false},
    {"removeObject", &AddonRepository::removeObject, "ai-addons/remove-object", false},
    {"addDetail", &AddonRepository::addDetail, "ai-addons/add-detail", false},
    {"reflectedGlass", &AddonRepository::reflectedGlass, "ai-addons/reflected-glass", false},
    {"enhanceFace", &AddonRepository::enhanceFace, "ai-addons/enhance-face", true},
    {"idPhoto", &AddonRepository::idPhoto, "ai-addons/id-photo", false},
    {"bodyShape", &AddonRepository::bodyShape, "ai-addons/bodyshape", false},
    {"headSwap", &AddonRepository::headSwap, "ai-addons/head-swap", false},
    {"fashionTryon", &AddonRepository::fashionTryon, "ai-addons/fashion-tryon", false},
    {"productRetouch", &AddonRepository::productRetouch, "ai-addons/product-retouch", false},
    {"productBackground", &AddonRepository::productBackground, "ai-addons/product-background", false},
    {"beautifyHouse", &AddonRepository::beautifyHouse, "ai-addons/beautify-house", false},
    {"beautifySurface", &AddonRepository::beautifySurface, "ai-addons/beautify-surface", false},
    {"visualEffect", &AddonRepository::visualEffect, "ai-addons/visual-effect", false},
    {"weatherEffect", &AddonRepository::weatherEffect, "ai-addons/weather-effect", false},
    {"lightingEffect", &AddonRepository::lightingEffect, "ai-addons/lighting-effect", false},
    {"portrait", &AddonRepository::portrait, "ai-addons/portrait", false},
    {"backgroundReplace", &AddonRepository::backgroundReplace, "ai-addons/background-replace", false},
    {"restoreColorize", &AddonRepository::restoreColorize, "ai-addons/restore-colorize", false},
    {"promptEdit", &AddonRepository::promptEdit, "ai-addons/prompt-edit", false},
    {"upscale", &AddonRepository::upscale, "ai-addons/upscale", false},
};

// The transport of the submits: the rows are placeholders, so the service's
// strict row checks (tested with the tools that build the rows) are off.
class BatchSubmit : public ServiceCallsTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the switch below is set on the fixture's service.
        ServiceCallsTest::SetUp();
        local_service::SubmitSwitches::of(service()).checkRows = false;
    }
};

TEST_F(BatchSubmit, EveryOperationPostsItsSliceToItsPathAndStartsProcesses)
{
    const QString fileId = uploadedFileId();
    ASSERT_FALSE(fileId.isEmpty());
    // Each submit starts two processes and none is polled to its end, so 26 rows leave up to 52
    // running. A limit of 100 keeps the later rows from being refused.
    state().concurrentLimit = 100;
    // A submit added to the table has to raise this number too.
    ASSERT_EQ(std::size(kSubmits), 26u);

    for (const SubmitCase& c : kSubmits) {
        SCOPED_TRACE(c.operation);
        // Lines and refreshes of the previous row would otherwise count towards this one, and the
        // refresh count below must be exactly 1.
        debugLines.clear();
        quotaRefreshes = 0;
        // One row names an uploaded file and the other a picture address; both forms must be
        // accepted, which gives the two process ids expected below.
        const AddonRepository::OptionMaps data{QJsonObject{{"file_id", fileId}, {"scale", 2}},
                                               QJsonObject{{"image_url", "http://example.test/b.png"}}};
        // The pointer to member needs a raw pointer on its left, hence get(), and the outer
        // brackets are required because the call binds tighter than ->*.
        auto outcome = run((addons.get()->*c.call)(data));
        ASSERT_TRUE(outcome->value) << outcome->serviceError().toStdString();
        EXPECT_TRUE(outcome->value->success);
        ASSERT_TRUE(outcome->value->processIds);
        EXPECT_EQ(outcome->value->processIds->size(), 2);
        // One refresh for the whole batch, not one for each of its two processes.
        EXPECT_EQ(quotaRefreshes, 1);

        const auto requests = service().requestsTo(QLatin1String(c.path));
        // The request log is not cleared between rows; the count is still 1 because no two rows
        // share a path.
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].method, QStringLiteral("POST"));
        EXPECT_EQ(requests[0].header("app-version"), kVersion.toUtf8());
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + kToken.toUtf8());
        // The list travels wrapped as {"data": [...]}, with its rows in the order given.
        const QJsonArray sent = requests[0].jsonBody().value("data").toArray();
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(sent[0].toObject().value("file_id").toString(), fileId);
        EXPECT_EQ(sent[1].toObject().value("image_url").toString(), QStringLiteral("http://example.test/b.png"));

        const QString bodyLine = QLatin1String(c.operation) + QStringLiteral(" data ");
        // Works in both directions: rows with logsBody false must not log their body at all.
        EXPECT_EQ(logged(bodyLine), c.logsBody);
        EXPECT_TRUE(logged(QStringLiteral("[DEBUG_PRINT] curl -X POST \"") + service().baseUrl().toString() +
                           QLatin1String(c.path) + QStringLiteral("\"  -H \"app-version: ") + kVersion +
                           QStringLiteral("\" -H \"Content-Type: application/json\"")));
    }
}

TEST_F(BatchSubmit, ABatchShapedRefusalComesBackAsTheReply)
{
    const QString fileId = uploadedFileId(QStringLiteral("upscale"));
    state().concurrentLimit = 0; // the account already runs all it may

    auto outcome = run(addons->upscale({QJsonObject{{"file_id", fileId}}}));
    // The value is present although the service refused. A caller therefore has to look at success
    // as well, not only at whether the call returned a value.
    ASSERT_TRUE(outcome->value) << "a batch-shaped refusal must not fail the call";
    EXPECT_FALSE(outcome->value->success);
    ASSERT_TRUE(outcome->value->error);
    // Code 2210 is what isConcurrentLimitReached() answers true for here.
    EXPECT_EQ(outcome->value->error->code, 2210);
    EXPECT_TRUE(outcome->value->isConcurrentLimitReached());
    ASSERT_TRUE(outcome->value->results);
    EXPECT_FALSE(outcome->value->results->first().success);
    // Nothing was started, so the quota is not fetched again; the single request below shows that
    // the refusal is not retried either.
    EXPECT_EQ(quotaRefreshes, 0);
    const auto requests = service().requestsTo(QStringLiteral("ai-addons/upscale"));
    ASSERT_EQ(requests.size(), 1);

    // A refused account error also comes back inside the reply, no sign-out.
    service().script(QStringLiteral("ai-addons/upscale"), 401,
                     local_service::LocalPhotoService::failureBody(401, QStringLiteral("expired"),
                                                                   QStringLiteral("error.auth.invalid_token")),
                     1);
    auto account = run(addons->upscale({QJsonObject{{"file_id", fileId}}}));
    ASSERT_TRUE(account->value);
    EXPECT_EQ(account->value->error->i18nKey, QStringLiteral("error.auth.invalid_token"));
    // The same key signs the user out when an AI process call receives it; a batch submit leaves
    // that to whoever reads the reply.
    EXPECT_EQ(signOuts, 0);
}

TEST_F(BatchSubmit, OtherRefusalsFailWithTheConnectionText)
{
    const QString connectionText =
        QStringLiteral("Unable to connect to the server. Please check your network connection and try again.");
    // This body has a message but not the form of a batch reply, so "boom" is dropped and the
    // connection text is shown.
    service().script(QStringLiteral("ai-addons/portrait"), 500, QJsonObject{{"message", "boom"}}, 1);
    EXPECT_EQ(run(addons->portrait({QJsonObject{}}))->serviceError(), connectionText);

    // A body that isn't JSON ends in the same text.
    service().scriptRaw(QStringLiteral("ai-addons/portrait"), 502, "<html>Bad gateway</html>", "text/html", 1);
    EXPECT_EQ(run(addons->portrait({QJsonObject{}}))->serviceError(), connectionText);

    maintenanceActive = true; // refused before sending: no reply at all
    EXPECT_EQ(run(addons->portrait({QJsonObject{}}))->serviceError(), connectionText);
    maintenanceActive = false;

    // The status is fine but the body is an array where an object is expected, which gives a
    // different text from a refused request.
    service().script(QStringLiteral("ai-addons/portrait"), 200, QJsonArray{1, 2}, 1);
    EXPECT_EQ(run(addons->portrait({QJsonObject{}}))->serviceError(),
              QStringLiteral("Unexpected error occurred: invalid response"));

    // With status 200, a bare success flag is enough to count as a reply; neither error nor
    // results has to be there.
    service().script(QStringLiteral("ai-addons/portrait"), 200, QJsonObject{{"success", false}}, 1);
    auto refusedWithOk = run(addons->portrait({QJsonObject{}}));
    ASSERT_TRUE(refusedWithOk->value);
    EXPECT_FALSE(refusedWithOk->value->success);
    // Covers all five calls above: none of them refreshed the quota.
    EXPECT_EQ(quotaRefreshes, 0);
}

TEST_F(BatchSubmit, WithoutATokenTheBodyLineComesFirstWhereTheOperationLogsIt)
{
    store.remove(QStringLiteral("token"));
    auto skin = run(addons->skinRetouch({QJsonObject{{"file_id", "f-1"}}}));
    const auto error = skin->errorAs<ZExceptions>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, QStringLiteral("login-token-notfound"));
    // The body is logged as compact JSON, already wrapped in "data", just as it would be sent.
    const int bodyLine = loggedIndex(QStringLiteral("skinRetouch data {\"data\":[{\"file_id\":\"f-1\"}]}"));
    const int tokenLine = loggedIndex(QStringLiteral("Token not found, logging out user..."));
    ASSERT_GE(bodyLine, 0);
    // The body is logged before the token is looked up, so it appears even though nothing is sent.
    EXPECT_GT(tokenLine, bodyLine);

    debugLines.clear();
    EXPECT_TRUE(run(addons->upscale({QJsonObject{}}))->errorAs<ZExceptions>());
    // Compares the whole log: upscale does not log its body, so the token line must be the only
    // one.
    EXPECT_EQ(debugLines, QStringList{QStringLiteral("Token not found, logging out user...")});
    // Holds for both calls, since the request log was never cleared.
    EXPECT_TRUE(service().requestLog().isEmpty());
}

TEST_F(BatchSubmit, AnEmptyVersionSendsNoVersionHeader)
{
    client->setAppVersion(QString());
    // The reply is scripted because the empty row below has nothing the service could work on.
    service().script(QStringLiteral("ai-addons/upscale"), 200, QJsonObject{{"success", true}}, 1);
    ASSERT_TRUE(run(addons->upscale({QJsonObject{}}))->value);
    const auto requests = service().requestsTo(QStringLiteral("ai-addons/upscale"));
    ASSERT_EQ(requests.size(), 1);
    // The header must be left out altogether, not sent with an empty value; the logged curl line
    // has to agree.
    EXPECT_FALSE(requests[0].hasHeader("app-version"));
    const int line = loggedIndex(QStringLiteral("[DEBUG_PRINT] curl"));
    ASSERT_GE(line, 0);
    EXPECT_FALSE(debugLines[line].contains(QStringLiteral("app-version")));
}

} // namespace
