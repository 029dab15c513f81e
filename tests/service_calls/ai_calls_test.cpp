// The AI process calls: the editor's edit, process status and cancel.
#include "tests/service_calls/service_calls_fixture.h"
#include "tools/local_service/submit_switches.h"
#include "utils/exceptions/z_exceptions.h"

#include <QJsonArray>

using namespace zarvi;
using namespace zarvi::test;
using local_service::LocalPhotoService;

namespace {

// Runs the editor's AI calls on `ai` against the local service and checks the outcome together
// with the request that was sent and the lines that were logged. Each call goes through run(),
// whose outcome carries either a value or an error. A test shares the fixture's state across its
// calls: the service's request log, debugLines, the texts table and the signOuts counter. They
// pile up within a test, so a second scenario clears the log it is about to search.
class AiCalls : public ServiceCallsTest {
protected:
    // The repository's own "Error[…] => DATA: …" line (the client's
    // development line goes on with " => MESSAGE: ").
    int ownErrorLine(int status) const
    {
        // Gives the position, not just a yes, so that tests can compare it with loggedIndex() and
        // prove the order of two lines. For 404 the line must start with "Error[404] => DATA: ".
        for (int i = 0; i < debugLines.size(); ++i)
            if (debugLines[i].startsWith(QStringLiteral("Error[%1] => DATA: ").arg(status)) &&
                !debugLines[i].contains(QStringLiteral(" => MESSAGE: ")))
                return i;
        // -1 lies below every real index, so both "at least 0" and "after that line" fail when the
        // line is missing.
        return -1;
    }
};

TEST_F(AiCalls, AnEditStartsAProcessThatPollingFollowsToItsResult)
{
    auto applied = run(
        ai->applyChanges({QJsonObject{{"image_id", "img-1"}}}, {QJsonObject{{"name", "skin_smooth"}, {"value", 40}}}));
    ASSERT_TRUE(applied->value) << applied->serviceError().toStdString();
    const QString processId = applied->value->toObject().value("process_id").toString();
    ASSERT_FALSE(processId.isEmpty());
    const QJsonObject sent = service().requestsTo(QStringLiteral("ai/generate-ai-services"))[0].jsonBody();
    EXPECT_EQ(sent.value("services").toArray().at(0).toObject().value("name").toString(),
              QStringLiteral("skin_smooth"));

    // The order of the two polls matters: the local service answers the first with "processing"
    // and the next with "success". A further poll in between would shift both expectations.
    auto first = run(ai->getImageProcess(processId));
    ASSERT_TRUE(first->value);
    EXPECT_EQ(first->value->toObject().value("data").toObject().value("status").toString(),
              QStringLiteral("processing"));
    auto second = run(ai->getImageProcess(processId));
    // A poll's reply nests its fields under "data", while the start reply above has process_id at
    // the top level.
    const QJsonObject done = second->value->toObject().value("data").toObject();
    EXPECT_EQ(done.value("status").toString(), QStringLiteral("success"));
    EXPECT_FALSE(done.value("photo").toArray().isEmpty());
}

TEST_F(AiCalls, CancelReplacesThePlaceholderWithTheEncodedId)
{
    const QString fileId = uploadedFileId();
    // A placeholder row: what is checked is the cancel, not the row.
    local_service::SubmitSwitches::of(service()).checkRows = false;
    auto batch = run(addons->upscale({QJsonObject{{"file_id", fileId}}}));
    ASSERT_TRUE(batch->value && batch->value->processIds);
    // The process comes from an add-on submit, so this also shows that the AI cancel works on
    // processes it did not start itself.
    const QString processId = batch->value->processIds->first();

    auto cancelled = run(ai->cancelProcess(processId));
    ASSERT_TRUE(cancelled->value) << cancelled->serviceError().toStdString();
    EXPECT_EQ(cancelled->value->toObject().value("data").toObject().value("status").toString(),
              QStringLiteral("cancelled"));
    EXPECT_EQ(service().requestsTo(QStringLiteral("proceed/") + processId + QStringLiteral("/cancel"))[0].method,
              QStringLiteral("PUT"));

    // Empties the log so that entry 0 below is the cancel of the unknown id.
    service().clearRequestLog();
    // The slashes must become %2F while the dots stay, giving "p-1%2F..%2Fx". Left as they are,
    // they would split the id into several path segments and address something else.
    auto unknown = run(ai->cancelProcess(QStringLiteral("p-1/../x")));
    EXPECT_EQ(unknown->serviceError(), QStringLiteral("Process not found"));
    EXPECT_EQ(service().requestLog()[0].rawPath, QStringLiteral("proceed/p-1%2F..%2Fx/cancel"));
    EXPECT_GE(ownErrorLine(404), 0);
}

TEST_F(AiCalls, AnExpiredTokenIsLoggedUnlessItIsAnAccountError)
{
    service().failNext(QStringLiteral("ai/get-image-process/p-7"), 401, 401, QStringLiteral("Token expired"),
                       QStringLiteral("error.auth.token_expired"));
    auto expired = run(ai->getImageProcess(QStringLiteral("p-7")));
    EXPECT_EQ(expired->serviceError(), QStringLiteral("Token expired"));
    const int expiry = loggedIndex(QString::fromUtf8("Lỗi xác thực: Token đã hết hạn."));
    ASSERT_GE(expiry, 0);
    // The expiry line comes first, then the repository's own error line; the call does not sign
    // out.
    EXPECT_GT(ownErrorLine(401), expiry);
    EXPECT_EQ(signOuts, 0);

    // Without this, the lines of the first failure would still be found by the absence checks
    // below.
    debugLines.clear();
    texts.insert(QStringLiteral("error.auth.invalid_token"), QStringLiteral("Your session has ended"));
    service().failNext(QStringLiteral("ai/get-image-process/p-7"), 401, 401, QStringLiteral("invalid"),
                       QStringLiteral("error.auth.invalid_token"));
    auto account = run(ai->getImageProcess(QStringLiteral("p-7")));
    EXPECT_EQ(account->serviceError(), QStringLiteral("Your session has ended"));
    // The counter was 0 after the first failure and was not reset, so 1 is this account error
    // alone.
    EXPECT_EQ(signOuts, 1);
    EXPECT_FALSE(logged(QString::fromUtf8("Lỗi xác thực")));
    EXPECT_EQ(ownErrorLine(401), -1);
    EXPECT_TRUE(logged(QStringLiteral("User not found, logging out user...")));
}

TEST_F(AiCalls, TheKeyIsLookedUpAsItStandsWithoutRetry)
{
    // The text is stored under "process.failed" but the service sends "error.process.failed". The
    // exact lookup misses and the service's message is shown; a second try without "error." would
    // have found this text.
    texts.insert(QStringLiteral("process.failed"), QStringLiteral("Translated without prefix"));
    service().failNext(QStringLiteral("ai/generate-ai-services"), 400, 400, QStringLiteral("Service message"),
                       QStringLiteral("error.process.failed"));
    auto outcome = run(ai->applyChanges({}, {QJsonObject{{"name", "x"}}}));
    EXPECT_EQ(outcome->serviceError(), QStringLiteral("Service message"));
}

TEST_F(AiCalls, NoReplyAndNoToken)
{
    maintenanceActive = true;
    auto cancelled = run(ai->cancelProcess(QStringLiteral("p-2")));
    EXPECT_EQ(cancelled->serviceError(),
              QStringLiteral("Unable to connect to the server. Please check your network connection and try again."));
    // Ends maintenance so that the calls below fail for the missing token only.
    maintenanceActive = false;

    store.remove(QStringLiteral("token"));
    auto applied = run(ai->applyChanges({}, {}));
    ASSERT_TRUE(applied->errorAs<ZExceptions>());
    EXPECT_TRUE(logged(QStringLiteral("Token not found, logging out user...")));
    // applyChanges logs the missing token and cancelProcess does not, though both fail with
    // ZExceptions. The earlier line must go before that silence can be checked.
    debugLines.clear();
    auto cancel = run(ai->cancelProcess(QStringLiteral("p-2")));
    ASSERT_TRUE(cancel->errorAs<ZExceptions>());
    EXPECT_FALSE(logged(QStringLiteral("Token not found")));
}

} // namespace
