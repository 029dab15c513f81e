// The saved-prompt store against the local photo service: reply shapes,
// request bodies, deletion and the thumbnail bookkeeping.
#include "tests/prompt_tools/prompt_tools_support.h"
#include "common/widgets/prompts/user_prompt_thumbnail.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/network/service_error_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Gives the store tests their helpers. A test scripts or seeds the local service, drives the
// repository with run(), then compares up to three places that must agree: the list in memory, the
// service's request log and record list, and the key-value store with the thumbnail map and order.
class UserPromptStore : public PromptToolsTest {
protected:
    // The QFile is closed by its destructor on return, so the bytes are on disk before the caller
    // hands the path to the repository. The content need not be a real image, since callers pass
    // plain runs of bytes.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QString thumbnailFolder() const { return repository->thumbnailFolder(); }
    // The body of the last request to `path` that carried one.
    QJsonObject lastBody(const QString& path)
    {
        const auto requests = service().requestsTo(path);
        // Walks from the newest request back and skips GETs, because a create is followed by a
        // fetch of the list on the same path, which would otherwise be the last entry.
        for (qsizetype i = requests.size() - 1; i >= 0; --i)
            if (requests.at(i).method != QLatin1String("GET"))
                return requests.at(i).jsonBody();
        // An empty object when nothing but GETs were logged. A check that a key is missing passes
        // on it too, so callers also check for a key that must be there.
        return {};
    }
    // Awaits a create that must fail and gives its text.
    QString createFailure()
    {
        // Stays as the result if the create succeeds, so a missing failure shows up as a text that
        // no expectation equals.
        QString text = QStringLiteral("<no failure>");
        bool done = false;
        // The lambda captures nothing: its closure is a temporary that ends with this statement
        // while the coroutine is still suspended. The pointer and the two references live in the
        // coroutine frame instead, and the locals they refer to last until the wait below is over.
        auto runner = [](UserPromptRepository* store, QString& out, bool& finished) -> QCoro::Task<> {
            try {
                auto creating = store->createPrompt(QStringLiteral("portrait"), QStringLiteral("c"),
                                                    QStringLiteral("n"), std::nullopt, std::nullopt);
                co_await creating;
            } catch (const ServiceError& error) {
                out = error.message();
            } catch (const ZExceptions& error) {
                // The prefix and the code after the bar let a test tell this exception type from a
                // ServiceError, which gives its bare message. Without a code the text ends in the
                // bar.
                out = QStringLiteral("ZExceptions:") + error.message + QLatin1Char('|') + error.code.value_or("");
            }
            // Reached after success and after both handled exception types. Another type would
            // leave the flag false, so the wait below would report it.
            finished = true;
        }(repository, text, done);
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return text;
    }
};

// Every case starts from a list holding just "previous" and gets one scripted reply, so the ids
// afterwards tell apart a replaced list, an emptied one and one left alone.
TEST_F(UserPromptStore, FetchReplyShapes)
{
    const QJsonObject a{{"id", "a"}, {"name", "A"}, {"content", "x"}};
    // A numeric id on purpose: textOf must give it as "7", the same form a string id has.
    const QJsonObject b{{"id", 7}, {"name", "B"}, {"content", "y"}};
    struct Case {
        const char* name;
        QJsonValue data;
        QStringList ids; // the list afterwards
    };
    // 1e19 lies above the largest signed 64-bit integer, about 9.22e18, and 12.5 has a fraction,
    // so these ids must reach text without passing through an integer. In the case with the
    // element 3 the valid record beside it is not taken either: a reply replaces the list as a
    // whole or not at all.
    const QList<Case> cases = {
        {"a plain list", QJsonArray{a, b}, {"a", "7"}},
        {"items", QJsonObject{{"items", QJsonArray{b}}}, {"7"}},
        {"ids no 64-bit integer holds",
         QJsonArray{QJsonObject{{"id", 1e19}}, QJsonObject{{"id", -1e300}}, QJsonObject{{"id", 12.5}}},
         {"1e+19", "-1e+300", "12.5"}},
        {"an object without items empties", QJsonObject{{"total", 0}}, {}},
        {"a non-object element keeps the previous list", QJsonArray{a, 3}, {"previous"}},
        {"an unsuccessful reply keeps it", QJsonValue(), {"previous"}},
    };
    for (const Case& c : cases) {
        // Set again for each case, or a case that keeps the list would see the ids of the one
        // before it.
        repository->prompts.assign({QJsonObject{{"id", "previous"}}});
        // A null value in the table stands for the reply that has "success" false and no "data".
        if (c.data.isNull())
            service().script(QStringLiteral("user-prompts"), 200, QJsonObject{{"success", false}}, 1);
        else
            service().script(QStringLiteral("user-prompts"), 200, QJsonObject{{"success", true}, {"data", c.data}}, 1);
        run(repository->fetchUserPrompts());
        QStringList ids;
        for (const QJsonObject& record : repository->prompts.values())
            ids << UserPromptRepository::textOf(record, "id");
        EXPECT_EQ(ids, c.ids) << c.name;
        // Checked for the refused and malformed replies as well, since no way out of the fetch may
        // leave the flag up.
        EXPECT_FALSE(repository->isLoading.value()) << c.name;
    }
}

TEST_F(UserPromptStore, TheServiceAnswersItemsWhenSwitched)
{
    // Makes the service wrap its list in an object with "items". No fetch is called here, so the
    // size below shows that seedPrompts() also brings the records into the repository.
    promptState().setAnswerAsItems(true);
    seedPrompts({QJsonObject{{"name", "One"}, {"content", "c1"}}});
    ASSERT_EQ(repository->prompts.size(), 1);
    EXPECT_EQ(repository->prompts.at(0).value("name").toString(), QStringLiteral("One"));
}

TEST_F(UserPromptStore, LoadingShowsOnlyWhileAnEmptyListIsFetched)
{
    // Holds the replies on this path back, so the test can look at the flag in the middle of a
    // fetch.
    service().setStalled(QStringLiteral("user-prompts"));
    bool done = false;
    // Started without run(), which would wait for the end of the fetch, and the fetch cannot end
    // before the stalled reply is released.
    auto first = [](UserPromptRepository* store, bool& finished) -> QCoro::Task<> {
        co_await store->fetchUserPrompts();
        finished = true;
    }(repository, done);
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    EXPECT_TRUE(repository->isLoading.value());
    // Ends the held fetch with an error status. The flag must come down on this path too, or the
    // spinner would stay after a failed load.
    service().releaseStalled(504);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(repository->isLoading.value());

    repository->prompts.assign({QJsonObject{{"id", "x"}}});
    // Without this reset the last wait would pass at once on the true left by the first fetch.
    done = false;
    auto second = [](UserPromptRepository* store, bool& finished) -> QCoro::Task<> {
        co_await store->fetchUserPrompts();
        finished = true;
    }(repository, done);
    // The path is still stalled after the first release, so this fetch is held with no second call
    // to setStalled().
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    EXPECT_FALSE(repository->isLoading.value());
    service().releaseStalled(504);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The 504 leaves the one listed record in place. The coroutine has no catch and still
    // finishes, so the failure is logged inside the store and does not reach the caller.
    EXPECT_EQ(repository->prompts.size(), 1);
    EXPECT_TRUE(logged(QStringLiteral("[UserPromptRepository] fetchUserPrompts error: ")));
}

// An empty tag list means different things in the two calls: a create leaves "tags" out, while an
// update sends an empty array and so clears them. Only a missing list keeps an update from
// touching the tags.
TEST_F(UserPromptStore, CreateAndUpdateSendTagsAndAddonOnlyWhenGiven)
{
    const QString path = QStringLiteral("user-prompts");
    // An empty add-on and an empty tag list both count as not given.
    run(repository->createPrompt(QString(), "c", "n", QStringList{}, std::nullopt));
    QJsonObject body = lastBody(path);
    EXPECT_FALSE(body.contains("tags"));
    EXPECT_FALSE(body.contains("addon"));
    // Proves that a body was found: the empty object lastBody() falls back to would pass the two
    // checks above.
    EXPECT_EQ(body.value("name").toString(), QStringLiteral("n"));

    const QJsonObject created =
        run(repository->createPrompt(QStringLiteral("portrait"), "c", "n", QStringList{"a", "b"}, std::nullopt));
    body = lastBody(path);
    EXPECT_EQ(body.value("tags").toArray(), (QJsonArray{"a", "b"}));
    EXPECT_EQ(body.value("addon").toString(), QStringLiteral("portrait"));
    const QString id = UserPromptRepository::textOf(created, "id");
    // Stops here on an empty id, because the item path below would shrink to "user-prompts/" and
    // the later checks would look at the wrong requests.
    ASSERT_FALSE(id.isEmpty());
    // The list was fetched again after each create.
    EXPECT_EQ(repository->prompts.size(), 2);

    const QString itemPath = QStringLiteral("user-prompts/") + id;
    EXPECT_TRUE(run(repository->updatePrompt("c2", id, "n2", QStringList{})));
    EXPECT_EQ(lastBody(itemPath).value("tags").toArray(), QJsonArray{});
    // Needed beside the comparison above, since a missing key also reads as an empty array.
    EXPECT_TRUE(lastBody(itemPath).contains("tags"));

    // No tag list: none sent, the tags kept.
    promptState().promptsOf(owner())[1].insert("tags", QJsonArray{"kept"});
    // Brings the tag written straight into the service's record into the repository's list before
    // the update is sent.
    run(repository->fetchUserPrompts());
    EXPECT_TRUE(run(repository->updatePrompt("c3", id, "n3", std::nullopt)));
    EXPECT_FALSE(lastBody(itemPath).contains("tags"));
    // Index 1 is the second prompt created, the one with the id. The new content is in the
    // repository's list although the test calls no fetch after the update.
    const QJsonObject after = repository->prompts.at(1);
    EXPECT_EQ(after.value("content").toString(), QStringLiteral("c3"));
    EXPECT_EQ(after.value("tags").toArray(), QJsonArray{"kept"});
    EXPECT_EQ(service().requestsTo(itemPath).last().header("app-version"), kVersion.toUtf8());
}

// Each scripted failure serves one create, so the order of script and create must stay paired. The
// token is removed last because the cases before it have to reach the service.
TEST_F(UserPromptStore, CreateFailuresGiveTextsToShow)
{
    const QString path = QStringLiteral("user-prompts");
    // A status of 200 does not make the create succeed: "success" decides, and the reply's own
    // message is what the user gets to read.
    service().script(path, 200, QJsonObject{{"success", false}, {"message", "Quota of prompts reached"}}, 1);
    EXPECT_EQ(createFailure(), QStringLiteral("Quota of prompts reached"));
    // The same refusal without a message falls back to a fixed text.
    service().script(path, 200, QJsonObject{{"success", false}}, 1);
    EXPECT_EQ(createFailure(), QStringLiteral("Unknown error"));
    service().failNext(path, 400, 400, QStringLiteral("Name too long"));
    EXPECT_EQ(createFailure(), QStringLiteral("Name too long"));
    // A 500 with no usable body gives the general text, not the "Unknown error" of a refused 200.
    service().script(path, 500, QJsonValue(), 1);
    EXPECT_EQ(createFailure(), QStringLiteral("Something went wrong."));
    store.remove(QStringLiteral("token"));
    // Arrives as ZExceptions with a code, unlike the failures above, so the caller can tell a
    // missing login from a refused request.
    EXPECT_EQ(createFailure(), QStringLiteral("ZExceptions:Authentication token not found. Please login "
                                              "again.|login-token-notfound"));
}

// Unlike a create, these two calls report an unknown id, a refusal and a missing token all as
// false, so their callers need no catch.
TEST_F(UserPromptStore, UpdateAndDeleteAnswerFalseInsteadOfFailing)
{
    seedPrompts({QJsonObject{{"name", "One"}, {"content", "c1"}}});
    const QString id = UserPromptRepository::textOf(repository->prompts.at(0), "id");
    EXPECT_FALSE(run(repository->updatePrompt("c", QStringLiteral("missing"), "n", std::nullopt)));
    EXPECT_FALSE(run(repository->deletePrompt(QStringLiteral("missing"))));
    // The script covers one request: the first delete is refused and keeps the prompt listed, the
    // second reaches the real record and removes it.
    service().script(QStringLiteral("user-prompts/") + id, 200, QJsonObject{{"success", false}}, 1);
    EXPECT_FALSE(run(repository->deletePrompt(id)));
    EXPECT_EQ(repository->prompts.size(), 1);
    EXPECT_TRUE(run(repository->deletePrompt(id)));
    EXPECT_EQ(repository->prompts.size(), 0);
    store.remove(QStringLiteral("token"));
    // The log's length is taken after the token is gone, to show that neither call sends anything
    // without one.
    const int before = int(service().requestLog().size());
    EXPECT_FALSE(run(repository->updatePrompt("c", id, "n", std::nullopt)));
    EXPECT_FALSE(run(repository->deletePrompt(id)));
    EXPECT_EQ(service().requestLog().size(), before);
}

TEST_F(UserPromptStore, RequestLinesKeepTheCurlFormAndMaskTheToken)
{
    // No prompt has this id and the result is ignored; only the printed request line matters here.
    run(repository->deletePrompt(QStringLiteral("p-1")));
    const QString base = service().baseUrl().toString();
    // The whole line is compared as one list entry, with its backslashes, line breaks and spaces,
    // so a change to any of them in the printed form fails the test. Six bullets take the place of
    // the token.
    const QString expected = QStringLiteral("[DEBUG_PRINT] curl --request DELETE '") + base +
                             QStringLiteral("user-prompts/p-1' \\\n  --header 'Authorization: Bearer ") +
                             QString::fromUtf8("••••••") + QStringLiteral("' \\\n  --header 'app-version: ") +
                             kVersion + QStringLiteral("'");
    EXPECT_TRUE(debugLines.contains(expected)) << debugLines.join("\n").toStdString();
    run(repository->createPrompt(QStringLiteral("portrait"), "a prompt", "Mine", QStringList{"t"}, std::nullopt));
    // The printed data is a plain listing with unquoted keys and values, not JSON, and this line
    // shows no Authorization header at all.
    EXPECT_TRUE(debugLines.contains(QStringLiteral("[DEBUG_PRINT] curl --request POST '") + base +
                                    QStringLiteral("user-prompts' \\\n  --header 'app-version: ") + kVersion +
                                    QStringLiteral("' \\\n  --data '{name: Mine, content: a prompt, tags: [t], addon: "
                                                   "portrait}'")));
    // Goes through every captured line, so requests the calls make on their own, such as the fetch
    // after the create, are covered too.
    for (const QString& line : debugLines)
        EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
}

TEST_F(UserPromptStore, ACreatedPromptKeepsItsPictureAndOneWithoutIdGetsNone)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString source = folder.filePath("source.png");
    ASSERT_TRUE(picture.save(source));
    const QJsonObject created = run(repository->createPrompt(QString(), "c", "n", std::nullopt, source));
    const QString id = UserPromptRepository::textOf(created, "id");
    const std::optional<QString> path = repository->getLocalThumbnailPath(id);
    ASSERT_TRUE(path);
    // The file is named after the id the service gave and ends in .jpg although the source is a
    // PNG, so the source's name plays no part.
    EXPECT_EQ(QFileInfo(*path).fileName(), id + QStringLiteral(".jpg"));

    // A reply without id: no picture, the list fetched again all the same.
    service().script(QStringLiteral("user-prompts"), 200, QJsonObject{{"success", true}, {"data", QJsonObject{}}}, 1);
    // Counts only GETs, because the create itself adds a POST to the log. The single scripted
    // reply is used up by that POST, and the list fetch after it gets the service's own answer.
    const int fetchesBefore = int(std::count_if(service().requestLog().begin(), service().requestLog().end(),
                                                [](const auto& r) { return r.method == QLatin1String("GET"); }));
    run(repository->createPrompt(QString(), "c", "n", std::nullopt, source));
    const int fetchesAfter = int(std::count_if(service().requestLog().begin(), service().requestLog().end(),
                                               [](const auto& r) { return r.method == QLatin1String("GET"); }));
    EXPECT_EQ(fetchesAfter, fetchesBefore + 1);
    // Still the one entry of the first create: the prompt without an id was given no place in the
    // order.
    EXPECT_EQ(store.read(UserPromptRepository::kThumbnailOrderKey).toArray().size(), 1);
}

// The order array is the age list, oldest first, and the map holds the path of each id. Both must
// name the same ids and stay at 20 entries at most, with the file of a dropped id deleted.
TEST_F(UserPromptStore, TheTwentyFirstThumbnailDropsTheOldest)
{
    const QString source = writeFile("pic.jpg", QByteArray(100, 'x'));
    for (int i = 1; i <= 20; ++i)
        ASSERT_TRUE(run(repository->saveLocalThumbnail(QStringLiteral("p%1").arg(i), source)));
    // Taken while p1 is still recorded, since after the eviction the map can no longer lead to its
    // file.
    const QString oldest = *repository->getLocalThumbnailPath(QStringLiteral("p1"));
    ASSERT_TRUE(QFileInfo::exists(oldest));

    // Saving an id again moves it to the end without a second entry.
    ASSERT_TRUE(run(repository->saveLocalThumbnail(QStringLiteral("p2"), source)));
    // The order is now p1, p3 to p20, p2: still 20 entries, so saving a known id again evicts
    // nothing.
    QJsonArray order = store.read(UserPromptRepository::kThumbnailOrderKey).toArray();
    EXPECT_EQ(order.size(), 20);
    EXPECT_EQ(order.last().toString(), QStringLiteral("p2"));
    EXPECT_EQ(std::count(order.begin(), order.end(), QJsonValue("p2")), 1);

    // The 21st id pushes out p1 at the front, leaving p3 to p20, p2 and p21, which are 18 + 2 = 20
    // entries.
    ASSERT_TRUE(run(repository->saveLocalThumbnail(QStringLiteral("p21"), source)));
    order = store.read(UserPromptRepository::kThumbnailOrderKey).toArray();
    const QJsonObject map = store.read(UserPromptRepository::kThumbnailMapKey).toObject();
    EXPECT_EQ(order.size(), 20);
    EXPECT_FALSE(order.contains(QJsonValue("p1")));
    EXPECT_FALSE(map.contains("p1"));
    EXPECT_FALSE(QFileInfo::exists(oldest));
    // An id in the order without a map entry would take up one of the 20 places with no file
    // behind it.
    for (const QJsonValue& id : order)
        EXPECT_TRUE(map.contains(id.toString())) << id.toString().toStdString();
}

TEST_F(UserPromptStore, AnEmptyDownloadRecordsNothing)
{
    const QString empty = service().baseUrl().toString() + QStringLiteral("empty-thumbnail");
    // A status of 200 is not enough: a download without bytes counts as a failed save.
    service().scriptRaw(QStringLiteral("empty-thumbnail"), 200, QByteArray(), "image/jpeg");
    EXPECT_FALSE(run(repository->saveLocalThumbnail(QStringLiteral("p1"), empty)));
    // The key itself is absent, so the failed save did not even write an empty order.
    EXPECT_FALSE(store.contains(UserPromptRepository::kThumbnailOrderKey));

    service().scriptRaw(QStringLiteral("full-thumbnail"), 200, QByteArray(64, 'j'), "image/jpeg");
    const std::optional<QString> saved = run(repository->saveLocalThumbnail(
        QStringLiteral("p2"), service().baseUrl().toString() + QStringLiteral("full-thumbnail")));
    ASSERT_TRUE(saved);
    // The 64 bytes arrive whole and are stored without being decoded, as they are no valid JPEG.
    EXPECT_EQ(QFileInfo(*saved).size(), 64);
    // The download carries no token.
    EXPECT_FALSE(service().requestsTo(QStringLiteral("full-thumbnail")).last().hasHeader("Authorization"));
}

// Ids come from the service and end up in file names, so separators, dots and a leading tilde must
// not choose the folder. Each id still needs a file of its own, or one prompt would show another's
// picture.
TEST_F(UserPromptStore, HostileIdsStayInsideTheFolder)
{
    const QString source = writeFile("pic.jpg", QByteArray(10, 'x'));
    QStringList names;
    for (const QString& id : {QStringLiteral("../../x"), QStringLiteral("a/b"), QStringLiteral(".."),
                              QStringLiteral("a_b-9"), QStringLiteral("~x")}) {
        const std::optional<QString> saved = run(repository->saveLocalThumbnail(id, source));
        ASSERT_TRUE(saved) << id.toStdString();
        EXPECT_EQ(QFileInfo(*saved).absolutePath(), thumbnailFolder()) << id.toStdString();
        names << QFileInfo(*saved).fileName();
    }
    EXPECT_EQ(names.at(3), QStringLiteral("a_b-9.jpg"));
    // As many different names as ids: replacing characters must not make two ids meet in one name.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("x.jpg")));
    // The listing does not look into subfolders, so five files means each one lies directly in the
    // thumbnail folder.
    EXPECT_EQ(QDir(thumbnailFolder()).entryList(QDir::Files).size(), 5);
}

// Windows reserves names such as CON, LPT1 and NUL in any letter case and also with an extension,
// so "con.jpg" would address a device there and not a file.
TEST_F(UserPromptStore, AnIdThatIsADeviceNameOnWindowsDoesNotNameTheThumbnail)
{
    const QString source = writeFile("pic.jpg", QByteArray(10, 'x'));
    QStringList names;
    // "CON" and "con" differ only in case, and "con_" is an ordinary id that a simple trailing
    // underscore for "con" would run into.
    for (const QString& id : {QStringLiteral("CON"), QStringLiteral("con"), QStringLiteral("Lpt1"),
                              QStringLiteral("con_"), QStringLiteral("nul")}) {
        const std::optional<QString> saved = run(repository->saveLocalThumbnail(id, source));
        ASSERT_TRUE(saved) << id.toStdString();
        EXPECT_EQ(QFileInfo(*saved).absolutePath(), thumbnailFolder()) << id.toStdString();
        // The file name may differ from the id, so the lookup has to go through what the save
        // recorded.
        EXPECT_EQ(repository->getLocalThumbnailPath(id), saved) << id.toStdString();
        names << QFileInfo(*saved).fileName();
    }
    for (const QString& device : {QStringLiteral("CON.jpg"), QStringLiteral("LPT1.jpg"), QStringLiteral("NUL.jpg")})
        EXPECT_FALSE(names.contains(device, Qt::CaseInsensitive)) << names.join(", ").toStdString();
    // A safe id keeps naming its file, and no two ids share one.
    EXPECT_EQ(names.at(3), QStringLiteral("con_.jpg"));
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    // Counts real files: on a file system that ignores case, two names differing only in case
    // would leave four.
    EXPECT_EQ(QDir(thumbnailFolder()).entryList(QDir::Files).size(), 5);
}

// The stored map is plain data that may name any path. Lookup, deletion and eviction must each
// leave a file outside the thumbnail folder alone, while the entry itself can still be removed.
TEST_F(UserPromptStore, AMapEntryPointingOutsideIsNeverDeleted)
{
    seedPrompts({QJsonObject{{"id", "p1"}, {"name", "One"}, {"content", "c1"}}});
    const QString outside = writeFile("keep-me.txt", "precious");
    // Written straight to the store, because saveLocalThumbnail() would put the file in the
    // thumbnail folder and record that path instead.
    store.write(UserPromptRepository::kThumbnailMapKey, QJsonObject{{"p1", outside}});
    store.write(UserPromptRepository::kThumbnailOrderKey, QJsonArray{"p1"});
    EXPECT_FALSE(repository->getLocalThumbnailPath(QStringLiteral("p1")));
    EXPECT_TRUE(run(repository->deletePrompt(QStringLiteral("p1"))));
    EXPECT_TRUE(QFileInfo::exists(outside));
    // The entry goes although its file stays, so the deleted prompt leaves no stale record.
    EXPECT_FALSE(store.read(UserPromptRepository::kThumbnailMapKey).toObject().contains("p1"));

    // Eviction passes it by too.
    const QString source = writeFile("pic.jpg", QByteArray(10, 'x'));
    QJsonObject map{{"old", outside}};
    QJsonArray order{"old"};
    for (int i = 0; i < 20; ++i)
        order.append(QStringLiteral("f%1").arg(i));
    store.write(UserPromptRepository::kThumbnailMapKey, map);
    store.write(UserPromptRepository::kThumbnailOrderKey, order);
    // "old" stands first of 21 recorded ids, so adding a 22nd forces it out and takes the eviction
    // past the outside path.
    ASSERT_TRUE(run(repository->saveLocalThumbnail(QStringLiteral("new"), source)));
    EXPECT_TRUE(QFileInfo::exists(outside));
}

TEST_F(UserPromptStore, DeletingRemovesTheThumbnailAndItsEntries)
{
    seedPrompts({QJsonObject{{"id", "p1"}, {"name", "One"}, {"content", "c1"}}});
    const QString source = writeFile("pic.jpg", QByteArray(10, 'x'));
    const std::optional<QString> saved = run(repository->saveLocalThumbnail(QStringLiteral("p1"), source));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(run(repository->deletePrompt(QStringLiteral("p1"))));
    // Uses the path from the save, as the store no longer knows it once the entries are gone.
    EXPECT_FALSE(QFileInfo::exists(*saved));
    EXPECT_TRUE(store.read(UserPromptRepository::kThumbnailOrderKey).toArray().isEmpty());
    EXPECT_TRUE(store.read(UserPromptRepository::kThumbnailMapKey).toObject().isEmpty());
}

TEST_F(UserPromptStore, PlaceholderColoursAreFixedPerId)
{
    EXPECT_EQ(UserPromptRepository::placeholderColorIndex(std::nullopt), 0);
    EXPECT_EQ(UserPromptRepository::placeholderColorIndex(QString()), 0);
    // FNV-1a of the UTF-8 bytes, the same in every run.
    EXPECT_EQ(UserPromptRepository::placeholderColorIndex(QStringLiteral("a")), int(0xE40C292Cu % 5u));
    EXPECT_EQ(UserPromptRepository::placeholderColor(QString()), QColor::fromRgb(0x5A3D28));
    QSet<int> seen;
    for (int i = 0; i < 50; ++i)
        seen.insert(UserPromptRepository::placeholderColorIndex(QStringLiteral("id-%1").arg(i)));
    // Exactly five distinct indexes over 50 ids: each of the five colours is reached and no index
    // falls outside them.
    EXPECT_EQ(seen.size(), 5);
}

} // namespace

// A thumbnail shows the picture its store keeps: the store of the container
// it is given, not the program's, which knows nothing of that prompt.
TEST_F(UserPromptStore, AThumbnailReadsTheStoreOfItsContainer)
{
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("own/pictures"))));
    // Declared before the container, so it is destroyed after it; the repository registered there
    // works on this store by pointer.
    KeyValueStore ownStore;
    ASSERT_TRUE(ownStore.open(folder.filePath(QStringLiteral("own"))));
    ServiceContainer local;
    UserPromptRepository::Options options;
    options.client = client.get();
    options.store = &ownStore;
    // Must be the folder the picture lies in, since the lookup gives no path that points outside
    // the repository's thumbnail folder.
    options.thumbnailFolder = folder.filePath(QStringLiteral("own/pictures"));
    UserPromptRepository* own = local.put(new UserPromptRepository(options), true);
    ASSERT_EQ(&UserPromptRepository::in(local), own);
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = folder.filePath(QStringLiteral("own/pictures/p1.png"));
    ASSERT_TRUE(image.save(path));
    ownStore.write(UserPromptRepository::kThumbnailMapKey, QJsonObject{{"p1", path}});
    // The program's repository finds nothing for p1, so a picture shown below can only come from
    // the store of the local container.
    ASSERT_FALSE(repository->getLocalThumbnailPath(QStringLiteral("p1")));

    UserPromptThumbnail thumbnail(&UserPromptRepository::in(local), QStringLiteral("p1"), 40, 40);
    EXPECT_TRUE(waitUntil([&] { return thumbnail.showsPicture(); }));
    UserPromptThumbnail none(nullptr, QStringLiteral("p1"), 40, 40);
    // There is no condition to wait for when nothing should happen, so pending work is given its
    // chance to run before the check.
    settle();
    EXPECT_FALSE(none.showsPicture());
}
