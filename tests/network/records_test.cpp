// The records the service sends, read from real-looking and malformed JSON.
#include "data/models/addon_model.h"
#include "data/models/person.h"
#include "localization/locale_settings.h"
#include "utils/network/network_hooks.h"
#include "utils/response/addon_batch_submit_response.h"
#include "utils/response/addon_response.h"
#include "utils/response/apply_change_response.h"
#include "utils/response/error_response.h"
#include "utils/response/export_response.h"
#include "utils/response/json_reader.h"
#include "utils/response/quota_response.h"
#include "utils/response/upload_response.h"

#include <QHash>
#include <QJsonDocument>
#include <functional>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {

// Parses a test literal. Broken JSON is reported with its text and yields an empty object, so a
// typing mistake in a literal shows up here and not only as a puzzling failure later.
QJsonObject obj(const char* text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// Installs a translation table for one test.
class InstalledTranslations {
public:
    // The table is copied into the callback, so the installed hook does not depend on the lifetime
    // of the argument.
    explicit InstalledTranslations(QHash<QString, QString> table)
    {
        NetworkHooks hooks;
        hooks.translate = [table](const QString& key, const QJsonObject&) -> std::optional<QString> {
            if (table.contains(key))
                return table.value(key);
            return std::nullopt;
        };
        // No text is offered at any path, so the general texts expected while this object lives,
        // such as "File upload failed", cannot come from this hook.
        hooks.textAt = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        Network::install(hooks);
    }
    // The hooks are shared by the whole process; without the reset the next test would still see
    // this table.
    ~InstalledTranslations() { Network::reset(); }
};

} // namespace

// ---- catalogue

TEST(AddonModelReader, ReadsARealisticCatalogueEntry)
{
    const AddonModel addon = AddonModel::fromJson(obj(R"({
        "id": "a1", "key": " upscale ", "name": "Upscale", "description": "Sharper",
        "addon_url": " https://cdn.test/u.png ", "preview_before_url": "https://cdn.test/b.png",
        "addon_after_url": "https://cdn.test/a.png", "localized_name": {"vi": "Tăng độ phân giải", "en": "Upscale"},
        "is_popular": true, "config": {"supports_prompt": false, "supports_template": "false"},
        "templates": [{"id": "t1", "order": 3, "isEnabled": false, "localized_name": {"en": "Studio"}}],
        "template_field_schema": [{"key": "category"}],
        "supported_app_versions": "[\"1.20.0\", \"1.21.1\"]"})"));
    EXPECT_EQ(addon.id, QStringLiteral("a1"));
    // Surrounding blanks are removed from the key and from the image URL.
    EXPECT_EQ(addon.key, QStringLiteral("upscale"));
    EXPECT_EQ(addon.imageUrl, QStringLiteral("https://cdn.test/u.png"));
    EXPECT_EQ(addon.beforePreviewUrl, QStringLiteral("https://cdn.test/b.png"));
    EXPECT_EQ(addon.afterPreviewUrl, QStringLiteral("https://cdn.test/a.png"));
    // The icon path is not in the JSON: is_popular brings it in. An entry without that flag has no
    // icon path.
    EXPECT_EQ(addon.popularIconPath, QStringLiteral("assets/icons/popular-icon.svg"));
    // Neither flag is in the JSON. A missing enabled means true, a missing favourite mark means
    // false.
    EXPECT_TRUE(addon.enabled);
    EXPECT_FALSE(addon.isFavoriteAddon);
    // The versions arrived as a text that itself holds a JSON array, so they are parsed a second
    // time.
    EXPECT_EQ(addon.supportedAppVersions, (QStringList{"1.20.0", "1.21.1"}));
    ASSERT_TRUE(addon.templates.has_value());
    EXPECT_EQ(addon.templates->at(0).order, 3);
    EXPECT_FALSE(addon.templates->at(0).isEnabled);
    EXPECT_FALSE(addon.isConfigEnabled(QStringLiteral("supports_prompt")));
    EXPECT_TRUE(addon.isConfigEnabled(QStringLiteral("supports_template"))) << "a text \"false\" is no switch";
    // This switch is missing from config and still counts as on. Of the three asked for here, just
    // the boolean false turns one off.
    EXPECT_TRUE(addon.isConfigEnabled(QStringLiteral("supports_asian")));
    EXPECT_EQ(addon.getLocalizedName(QStringLiteral("vi")), QStringLiteral("Tăng độ phân giải"));
    // Writing uses the field's own name, imageUrl, whichever key the value was read from.
    EXPECT_EQ(addon.toJson().value("imageUrl").toString(), QStringLiteral("https://cdn.test/u.png"));
    // QJsonObject gives Undefined for a missing key, and isNull is false for Undefined. The tag
    // must therefore be written as an explicit null rather than left out.
    EXPECT_TRUE(addon.toJson().value("tag").isNull());
}

TEST(AddonModelReader, KeyRulesAndFallbacks)
{
    // addon_url is asked before image_url. The first key that is present decides, so its empty
    // text ends the search and the image stays unset.
    const AddonModel emptyFirst = AddonModel::fromJson(obj(R"({"addon_url": "", "image_url": "https://x/y.png"})"));
    EXPECT_FALSE(emptyFirst.imageUrl.has_value()) << "an empty first key does not fall back";
    const AddonModel nullFirst = AddonModel::fromJson(obj(R"({"addon_url": null, "image_url": "https://x/y.png"})"));
    EXPECT_EQ(nullFirst.imageUrl, QStringLiteral("https://x/y.png")) << "null is not present";
    // A number is turned into text for key but ignored for the image URL; neither one throws.
    const AddonModel numeric = AddonModel::fromJson(obj(R"({"key": 5, "image_url": 12})"));
    EXPECT_EQ(numeric.key, QStringLiteral("5"));
    EXPECT_FALSE(numeric.imageUrl.has_value());
    const AddonModel bare = AddonModel::fromJson(obj(R"({})"));
    // With nothing to read, key is empty text, while the icon path and the version list stay
    // without a value.
    EXPECT_EQ(bare.key, QString());
    EXPECT_TRUE(bare.enabled);
    EXPECT_FALSE(bare.isPopularAddon);
    EXPECT_FALSE(bare.popularIconPath.has_value());
    EXPECT_FALSE(bare.supportedAppVersions.has_value());
    EXPECT_EQ(bare.getLocalizedDescription(QStringLiteral("en")), QString());

    // A language without an entry falls back to the plain name, not to another language: zh gives
    // "Plain" although vi is there. Template names, tested further down, do cross over to another
    // language.
    const AddonModel onlyVi = AddonModel::fromJson(obj(R"({"name": "Plain", "localized_name": {"vi": "Việt"}})"));
    EXPECT_EQ(onlyVi.getLocalizedName(QStringLiteral("zh")), QStringLiteral("Plain"));
    EXPECT_EQ(onlyVi.getLocalizedName(QStringLiteral("vi")), QStringLiteral("Việt"));
    // A null entry for the asked language counts as missing.
    const AddonModel nullName = AddonModel::fromJson(obj(R"({"name": "Plain", "localized_name": {"en": null}})"));
    EXPECT_EQ(nullName.getLocalizedName(QStringLiteral("en")), QStringLiteral("Plain"));
}

struct VersionCase {
    const char* json; // the object holding the versions
    std::optional<QStringList> expected;
};

TEST(AddonModelReader, SupportedVersionRule)
{
    // A text that parses as a JSON array is read as one; other text is split at commas, trimmed,
    // and stripped of empty pieces. So " 1.2.0 ,  1.3.0 ," gives two versions, while the broken
    // "[1.2" stays as a single one. Numbers become text, nulls and blanks are dropped, and a list
    // left empty is reported as no value, not as an empty list. A boolean gives no value either.
    const VersionCase cases[] = {
        {R"({"supported_app_versions": "[\"1.2.0\",\"1.3.0\"]"})", QStringList{"1.2.0", "1.3.0"}},
        {R"({"supported_app_versions": " 1.2.0 ,  1.3.0 ,"})", QStringList{"1.2.0", "1.3.0"}},
        {R"({"supported_app_versions": 2})", QStringList{"2"}},
        {R"({"supported_app_versions": "[]"})", std::nullopt},
        {R"({"supported_app_versions": "[1.2"})", QStringList{"[1.2"}},
        {R"({"supported_app_versions": [" 1.0 ", null, "", 3]})", QStringList{"1.0", "3"}},
        {R"({"supported_app_versions": "  "})", std::nullopt},
        {R"({"supported_app_versions": true})", std::nullopt},
        {R"({"supportedVersions": "1.5"})", QStringList{"1.5"}},
        {R"({"config": {"supported_app_versions": ["1.6"]}, "version": "9"})", QStringList{"1.6"}},
        {R"({"metadata": {"supported_app_versions": "1.7"}, "version": "9"})", QStringList{"1.7"}},
        {R"({"version": "1.8"})", QStringList{"1.8"}},
        {R"({"supported_app_versions": null, "supported_version": "2.0"})", QStringList{"2.0"}},
    };
    // The cases also fix the search order: config and metadata are asked before the plain version
    // key, so "1.6" and "1.7" win over "9". A null supported_app_versions does not stop the
    // search, which goes on to supported_version.
    for (const VersionCase& c : cases)
        EXPECT_EQ(AddonModel::fromJson(obj(c.json)).supportedAppVersions, c.expected) << c.json;
}

TEST(AddonModelReader, ValuesOfTheWrongKindFailTheReading)
{
    // Unlike key, which accepts a number, name and id have to be text, and the flags have to be
    // real booleans, so 1 is no substitute for true. One bad element inside templates fails the
    // whole entry instead of being skipped.
    const char* malformed[] = {
        R"({"name": 3})",
        R"({"id": 9})",
        R"({"config": "on"})",
        R"({"metadata": []})",
        R"({"templates": [1]})",
        R"({"templates": {}})",
        R"({"is_popular": "y"})",
        R"({"enabled": 1})",
        R"({"templates": [{"order": "2"}]})",
        R"({"templates": [{"isEnabled": {}}]})",
        R"({"template_field_schema": {}})",
    };
    // EXPECT_THROW wants this exception type, so a reader that threw something unrelated would
    // fail here too.
    for (const char* json : malformed)
        EXPECT_THROW(AddonModel::fromJson(obj(json)), json::JsonTypeError) << json;
}

TEST(AddonTemplateModelReader, LocalizedNameFallsBackAcrossLanguagesAndFields)
{
    // The asked language comes first, then another language, then fields such as label and title.
    // Blank and null values count as missing at each step: a vi of two blanks gives way to
    // "Studio", and a null name gives way to title. When nothing is left the answer is empty text.
    struct Case {
        const char* json;
        const char* language;
        const char* expected;
    } cases[] = {
        {R"({"localized_name": {"vi": "  ", "en": "Studio"}})", "vi", "Studio"},
        {R"({"localized_name": {"vi": "Phòng chụp"}})", "en", "Phòng chụp"},
        {R"({"localized_name": " Plain name "})", "en", "Plain name"},
        {R"({"localized_name": {}, "fields": {"label": {"en": "From label"}}})", "en", "From label"},
        {R"({"fields": {"name": null, "title": "Title"}})", "vi", "Title"},
        {R"({"localized_name": {"vi": null}})", "vi", ""},
        {R"({})", "zh", ""},
    };
    // The expected names contain Vietnamese letters and need fromUtf8; fromLatin1 would turn each
    // byte into a character of its own. The language codes are plain ASCII, so it is enough for
    // them.
    for (const Case& c : cases)
        EXPECT_EQ(AddonTemplateModel::fromJson(obj(c.json)).getLocalizedName(QString::fromLatin1(c.language)),
                  QString::fromUtf8(c.expected))
            << c.json;
    const AddonTemplateModel categories =
        AddonTemplateModel::fromJson(obj(R"({"fields": {"category": ["men", 2, true]}})"));
    // Elements of other kinds are turned into text, 2 into "2" and true into "true". A category
    // that is a single text is not wrapped into a list but gives an empty one.
    EXPECT_EQ(categories.categories(), (QStringList{"men", "2", "true"}));
    EXPECT_TRUE(AddonTemplateModel::fromJson(obj(R"({"fields": {"category": "men"}})")).categories().isEmpty());
}

// ---- uploads and persons

TEST(UploadRecords, ReadsAnUploadReplyWithPersons)
{
    const UploadResponse reply = UploadResponse::fromJson(obj(R"({
        "success": true,
        "files": [{"id": "f1", "url": "https://cdn.test/f1.jpg", "size": 1234.9, "job_id": "j1",
                   "image_urls": ["https://cdn.test/a.jpg"],
                   "crop_data": [{"id": 7, "age": 31.6, "gender": "female", "crop_part": [
                       {"type": "face", "xyxy": [1, 2, 3.5, 4], "personId": "other"},
                       {"type": "body", "xyxy": [0, 0, 10, 20]}]}]}]})"));
    ASSERT_TRUE(reply.files.has_value());
    const UploadedFile& file = reply.files->at(0);
    // Fractions are cut off, not rounded: 1234.9 becomes 1234, and the age 31.6 below becomes 31.
    EXPECT_EQ(file.size, 1234);
    EXPECT_TRUE(file.isUploadSuccessful());
    ASSERT_TRUE(file.detectedPersons.has_value());
    const Person& person = file.detectedPersons->at(0);
    EXPECT_EQ(person.id, QStringLiteral("7"));
    EXPECT_EQ(person.age, 31);
    ASSERT_EQ(person.cropParts.size(), 2);
    // The parts take the id of the person that contains them. The first part brings "other" as its
    // own personId and loses it, the second brings none, and both end up with "7", the text form
    // of the number 7.
    for (const CropPart& part : person.cropParts)
        EXPECT_EQ(part.personId, QStringLiteral("7"));
    // Faces and bodies are picked out of the same cropParts list by the type of each part.
    EXPECT_EQ(person.getFaces().size(), 1);
    EXPECT_EQ(person.getBodies().size(), 1);
    EXPECT_EQ(person.getFaces().at(0).xyxy, (QList<double>{1, 2, 3.5, 4}));
    // The JSON key really is spelled like the method, getFaces, and holds an array.
    EXPECT_EQ(person.toJson().value("getFaces").toArray().size(), 1);

    const Person bare = Person::fromJson(obj(R"({})"));
    EXPECT_EQ(bare.id, QString());
    EXPECT_TRUE(bare.getFaces().isEmpty());
}

TEST(UploadRecords, SuccessAndMessageOfOneFile)
{
    // This has to stay alive during the loop, because the message is resolved when
    // resolvedErrorMessage is called, not when the file is read.
    InstalledTranslations translations(
        {{QStringLiteral("error.file.too_large"), QStringLiteral("The file is too large")}});
    // A file is successful when its URL is not blank and is_uploaded is not false. A missing flag
    // does no harm, but a true flag cannot make up for a blank URL.
    struct Case {
        const char* json;
        bool successful;
        const char* message;
    } cases[] = {
        {R"({"url": "https://x/a.png"})", true, "File upload failed"},
        {R"({"url": "https://x/a.png", "is_uploaded": false})", false, "File upload failed"},
        {R"({"url": "   ", "is_uploaded": true})", false, "File upload failed"},
        {R"({"i18n_key": " error.file.too_large ", "error": "big"})", false, "The file is too large"},
        {R"({"i18n_key": "error.file.unknown", "error": "  Server said no  "})", false, "Server said no"},
    };
    for (const Case& c : cases) {
        const UploadedFile file = UploadedFile::fromJson(obj(c.json));
        EXPECT_EQ(file.isUploadSuccessful(), c.successful) << c.json;
        // The translation of the trimmed i18n_key comes first, then the trimmed text of the
        // server, then the general text. The key "error.file.unknown" is not in the table, so
        // "Server said no" is used. The first case is a successful file and still yields "File
        // upload failed", so the message must not be used to tell whether an upload failed.
        EXPECT_EQ(file.resolvedErrorMessage(), QString::fromLatin1(c.message)) << c.json;
    }
}

TEST(UploadRecords, MalformedRepliesFail)
{
    // The first case shows that success is required, the second that the text "true" does not
    // stand in for the boolean. The others place the fault deeper and deeper, down to a coordinate
    // given as text, and each time the whole reply is refused rather than returned in part.
    const char* malformed[] = {
        R"({"files": []})",
        R"({"success": "true"})",
        R"({"success": true, "files": [1]})",
        R"({"success": true, "files": [{"url": 5}]})",
        R"({"success": true, "files": [{"crop_data": [{"crop_part": [{"xyxy": [1]}]}]}]})",
        R"({"success": true, "files": [{"crop_data": [{"crop_part": [{"type": "face", "xyxy": ["1"]}]}]}]})",
        R"({"success": true, "files": [{"crop_data": [3]}]})",
    };
    for (const char* json : malformed)
        EXPECT_THROW(UploadResponse::fromJson(obj(json)), json::JsonTypeError) << json;
}

// ---- process status

TEST(AddonResponseReader, ReadsStatusMessagesOfBothChannels)
{
    // The fields may sit inside a data object while success stays outside it; both levels are read
    // into one record.
    const AddonResponse nested =
        AddonResponse::fromJson(obj(R"({"success": true, "data": {"progress": 0.5, "processId": "p1"}})"));
    // 0.5 is taken as a fraction and becomes 50 percent.
    EXPECT_EQ(nested.progress, 50.0);
    EXPECT_EQ(nested.success, true);
    EXPECT_EQ(nested.processId, QStringLiteral("p1"));
    // A reply that names no status is treated as pending.
    EXPECT_EQ(nested.status, QStringLiteral("pending"));

    const AddonResponse bare = AddonResponse::fromJson(obj(R"({})"));
    EXPECT_EQ(bare.processId, QString());
    EXPECT_FALSE(bare.serviceName.has_value());
    EXPECT_FALSE(bare.error.has_value());

    // Here the fields sit at the top level and id serves as the process id, 42 becoming "42". The
    // null serviceName does not hide service_name, which is read next.
    const AddonResponse finished = AddonResponse::fromJson(obj(R"({
        "id": 42, "status": "success", "serviceName": null, "service_name": "upscale", "estimatedTime": 12,
        "photo": [{"image_url": "https://cdn.test/r.png", "scale": 2.0}]})"));
    EXPECT_EQ(finished.processId, QStringLiteral("42"));
    EXPECT_EQ(finished.serviceName, QJsonValue(QStringLiteral("upscale")));
    // The estimate is kept as the JSON value that came in, so the number 12 is not turned into
    // text.
    EXPECT_EQ(finished.estimatedTime, QJsonValue(12));
    ASSERT_TRUE(finished.photo.has_value());
    EXPECT_EQ(finished.photo->at(0).scale, 2);

    // Values from 0 to 1 are fractions and are multiplied by 100: 1 gives 100 and 0.25 gives 25,
    // whereas 2 is already a percentage and stays 2. The result is held between 0 and 100, so -3
    // gives 0 and 250 gives 100. A text may end in a percent sign; one that holds no number gives
    // no value instead of 0. A null progress passes on to percentage.
    struct Progress {
        const char* json;
        std::optional<double> expected;
    } progress[] = {
        {R"({"progress": 1})", 100.0},      {R"({"progress": 2})", 2.0},
        {R"({"percentage": "45%"})", 45.0}, {R"({"progress": -3})", 0.0},
        {R"({"progress": 250})", 100.0},    {R"({"progress_percent": "abc"})", std::nullopt},
        {R"({"progress": 0})", 0.0},        {R"({"progress": null, "percentage": 0.25})", 25.0},
    };
    for (const Progress& c : progress)
        EXPECT_EQ(AddonResponse::fromJson(obj(c.json)).progress, c.expected) << c.json;
}

TEST(AddonResponseReader, ErrorsInEveryForm)
{
    // An error may be an object, a text containing such an object, plain text or even a number,
    // which becomes its own message. Wrappers named error are opened until the real one is
    // reached, here two levels down, where 5.9 is cut to 5. A code given as the text "2210" is
    // accepted; a missing or unreadable one becomes -1. An empty code in this table means that no
    // error is expected at all, as for null and blank text.
    struct Case {
        QJsonValue error;
        std::optional<qint64> code;
        QString message;
    } cases[] = {
        {QJsonValue(QStringLiteral(R"({"code": 2210, "message": "busy"})")), 2210, QStringLiteral("busy")},
        {QJsonValue(QStringLiteral("  plain failure  ")), -1, QStringLiteral("plain failure")},
        {QJsonValue(QStringLiteral(R"({"message": "no code"})")), -1, QStringLiteral("no code")},
        // A malformed code leaves the code unknown; the message is kept.
        {QJsonValue(obj(R"({"message": "no code at all"})")), -1, QStringLiteral("no code at all")},
        {QJsonValue(obj(R"({"code": "E42", "message": "odd code"})")), -1, QStringLiteral("odd code")},
        {QJsonValue(obj(R"({"code": "2210", "message": "busy"})")), 2210, QStringLiteral("busy")},
        {QJsonValue(QStringLiteral("   ")), std::nullopt, {}},
        {QJsonValue(QJsonValue::Null), std::nullopt, {}},
        {QJsonValue(obj(R"({"error": {"error": {"code": 5.9, "message": "deep", "i18nKey": "error.x"}}})")), 5,
         QStringLiteral("deep")},
        {QJsonValue(17), -1, QStringLiteral("17")},
    };
    for (const Case& c : cases) {
        const std::optional<MqError> error = MqResponse::mqErrorFromJson(c.error);
        // This has to be a fatal check: past it, an error that is present guarantees that c.code
        // holds a value, which the next lines dereference.
        ASSERT_EQ(error.has_value(), c.code.has_value()) << json::textForm(c.error).toStdString();
        if (error) {
            EXPECT_EQ(error->code, *c.code);
            EXPECT_EQ(error->message, c.message);
        }
    }
    // The message is the part that cannot be missing. A code without one throws, whereas a message
    // without a code is accepted.
    EXPECT_THROW(MqResponse::mqErrorFromJson(QJsonValue(obj(R"({"code": 1})"))), json::JsonTypeError);
    {
        // The whole status survives a malformed error.
        const AddonResponse status = AddonResponse::fromJson(
            obj(R"({"data": {"process_id": "p9", "status": "failed", "error": {"code": "E42", "message": "gpu"}}})"));
        EXPECT_EQ(status.processId, QStringLiteral("p9"));
        EXPECT_EQ(status.status, QStringLiteral("failed"));
        ASSERT_TRUE(status.error);
        // The same "E42" gives -1 in the table above, so this constant and that number have to
        // stay equal.
        EXPECT_EQ(status.error->code, MqError::kUnknownCode);
        EXPECT_EQ(status.error->message, QStringLiteral("gpu"));
    }
    // The tolerance shown for errors does not extend to the other fields: photo has to be an array
    // of objects and success a boolean.
    EXPECT_THROW(AddonResponse::fromJson(obj(R"({"photo": {}})")), json::JsonTypeError);
    EXPECT_THROW(AddonResponse::fromJson(obj(R"({"photo": [1]})")), json::JsonTypeError);
    EXPECT_THROW(AddonResponse::fromJson(obj(R"({"success": "yes"})")), json::JsonTypeError);
}

// ---- batch submits

TEST(AddonBatchSubmitReader, ProcessIdsResultsAndSummary)
{
    // An empty process_ids list does not count as an answer, so the single process_id is used and
    // its number becomes "981".
    const AddonBatchSubmitResponse single =
        AddonBatchSubmitResponse::fromJson(obj(R"({"success": true, "process_ids": [], "process_id": 981})"));
    EXPECT_EQ(single.processIds, QStringList{QStringLiteral("981")});
    // With no single id to fall back on, the list is simply empty, and a missing success reads as
    // false. The upload reader throws in that case.
    const AddonBatchSubmitResponse empty = AddonBatchSubmitResponse::fromJson(obj(R"({"process_ids": []})"));
    EXPECT_EQ(empty.processIds, QStringList{});
    EXPECT_FALSE(empty.success);
    const AddonBatchSubmitResponse truthy = AddonBatchSubmitResponse::fromJson(obj(R"({"success": "true"})"));
    EXPECT_FALSE(truthy.success) << "only the value true counts";

    const AddonBatchSubmitResponse batch = AddonBatchSubmitResponse::fromJson(obj(R"({
        "success": true, "batch_id": 77, "process_ids": ["p1", null, 3],
        "summary": {"total": "3", "success_count": 2.0, "error_count": "x"},
        "results": [
            {"index": "1", "file_id": 5, "process_id": "p1", "success": true, "estimate_seconds": "40",
             "estimatedTime": "2026-01-01T09:00:00Z"},
            7,
            {"index": 2.7, "error": {"message": "Slot busy", "i18nKey": null}, "export_process_item_id": 12}]})"));
    EXPECT_EQ(batch.submitBatchId, QStringLiteral("77"));
    // The null element is dropped and the number 3 becomes text, so three elements give two ids.
    EXPECT_EQ(batch.processIds, (QStringList{"p1", "3"}));
    ASSERT_TRUE(batch.summary.has_value());
    // Counters accept numbers written as text, so "3" gives 3. The unreadable "x" leaves its
    // counter without a value but does not spoil the rest of the summary.
    EXPECT_EQ(batch.summary->total, 3);
    EXPECT_EQ(batch.summary->succeededCount, 2);
    EXPECT_FALSE(batch.summary->failedCount.has_value());
    ASSERT_TRUE(batch.results.has_value());
    // Because the 7 is skipped, the third element of the JSON ends up at position 1. Callers have
    // to match items by their index field, not by their place in this list.
    ASSERT_EQ(batch.results->size(), 2) << "elements that are no objects are skipped";
    EXPECT_EQ(batch.results->at(0).index, 1);
    EXPECT_EQ(batch.results->at(0).fileId, QStringLiteral("5"));
    // The seconds and the time of day come from two separate keys, and neither replaces the other.
    EXPECT_EQ(batch.results->at(0).estimatedSeconds, 40);
    EXPECT_TRUE(batch.results->at(0).estimatedTime.has_value());
    // An index may be a text, as in the first item, or a fraction, which is cut: 2.7 gives 2.
    EXPECT_EQ(batch.results->at(1).index, 2);
    // An error object is reduced to its message, with its key kept separately; a null key counts
    // as missing.
    EXPECT_EQ(batch.results->at(1).error, QStringLiteral("Slot busy"));
    EXPECT_FALSE(batch.results->at(1).i18nKey.has_value());
    EXPECT_EQ(batch.results->at(1).exportItemId, QStringLiteral("12"));

    // Some fields remain strict. A numeric process_id inside a result throws although a numeric
    // file_id is accepted, and the code of the batch error has to be a number, so "2210" is
    // refused here.
    EXPECT_THROW(AddonBatchSubmitResponse::fromJson(obj(R"({"message": 1})")), json::JsonTypeError);
    EXPECT_THROW(AddonBatchSubmitResponse::fromJson(obj(R"({"results": [{"process_id": 4}]})")), json::JsonTypeError);
    EXPECT_THROW(AddonBatchSubmitResponse::fromJson(obj(R"({"error": {"code": "2210"}})")), json::JsonTypeError);
    // A summary, a results value or an error of an unexpected kind does not throw.
    EXPECT_NO_THROW(AddonBatchSubmitResponse::fromJson(obj(R"({"error": "text", "summary": 3, "results": {}})")));
}

TEST(AddonBatchSubmitReader, CombinedErrorMessage)
{
    InstalledTranslations translations({{QStringLiteral("error.addon.nsfw"), QStringLiteral("The image was refused")},
                                        {QStringLiteral("error.batch.failed"), QStringLiteral("The batch failed")}});
    // Six items are built to give three lines: the second repeats the first once blanks are
    // trimmed, the fourth is blank and the fifth has no error.
    const AddonBatchSubmitResponse items = AddonBatchSubmitResponse::fromJson(obj(R"({"results": [
        {"error": " No face found "}, {"error": "No face found"}, {"error": {"message": "x", "i18nKey": "error.addon.nsfw"}},
        {"error": "   "}, {"success": true}, {"error": {"message": "Kept", "i18nKey": "error.unknown"}}]})"));
    // Lines keep the order in which they first appear. A known key is replaced by its translation,
    // so "x" is not shown, while an unknown key leaves the message "Kept" in place.
    EXPECT_EQ(items.getCombinedErrorMessage(), QStringLiteral("No face found\nThe image was refused\nKept"));

    // These apply when no item contributes a line. The error object then goes before the message
    // of the batch, even when it yields nothing: an unknown key with an empty message gives empty
    // text, not "ignored". The last case shows that blank item errors do not block the fallback to
    // the batch error.
    struct Case {
        const char* json;
        const char* expected;
    } cases[] = {
        {R"({"message": "  Batch refused  "})", "Batch refused"},
        {R"({})", ""},
        {R"({"message": "ignored", "error": {"message": "Own", "i18nKey": "error.batch.failed"}})", "The batch failed"},
        {R"({"message": "ignored", "error": {"message": "", "i18nKey": "error.none"}})", ""},
        {R"({"results": [{"error": "  "}], "error": {"message": "Fallback"}})", "Fallback"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AddonBatchSubmitResponse::fromJson(obj(c.json)).getCombinedErrorMessage(),
                  QString::fromUtf8(c.expected))
            << c.json;
}

TEST(AddonBatchSubmitReader, ConcurrentLimitRefusal)
{
    // The key error.addon.slots says nothing about a limit. Only its translated text does, so the
    // check has to look at the translation as well.
    InstalledTranslations translations(
        {{QStringLiteral("error.addon.slots"), QStringLiteral("Bạn đã HẾT SLOT xử lý")}});
    // One sign is enough: the code 2210, a fitting piece of the key, or a known phrase in a
    // message, either on the batch or on a single item. Keys match in part and in either case, so
    // "CONCURRENT_LIMIT" in the middle of a longer key counts. Phrases ignore case for Vietnamese
    // letters too, since "HẾT SLOT" and "Hết Slot" both match.
    struct Case {
        const char* json;
        bool limited;
    } cases[] = {
        {R"({"error": {"code": 2210}})", true},
        {R"({"error": {"code": 2211, "i18nKey": "error.addon.CONCURRENT_LIMIT_reached"}})", true},
        {R"({"error": {"i18nKey": "error.addon.max_concurrent_jobs"}})", true},
        {R"({"results": [{"error": {"message": "x", "i18nKey": "addon.max_concurrent"}}]})", true},
        {R"({"results": [{"error": "Đã đạt GIỚI HẠN ĐANG XỬ LÝ"}]})", true},
        {R"({"results": [{"error": {"message": "x", "i18nKey": "error.addon.slots"}}]})", true},
        {R"({"message": "Bạn gửi quá nhiều ảnh cùng lúc"})", true},
        {R"({"message": "Hết Slot rồi"})", true},
        {R"({"error": {"code": 2209, "message": "Other"}, "message": "Other refusal"})", false},
        {R"({"success": true, "process_ids": ["p1"]})", false},
    };
    // The last two cases guard against matching too much: 2209 is a neighbouring code with
    // harmless texts, and a successful reply carries no sign of a limit.
    for (const Case& c : cases)
        EXPECT_EQ(AddonBatchSubmitResponse::fromJson(obj(c.json)).isConcurrentLimitReached(), c.limited) << c.json;
}

TEST(ExportFilesReader, FoldsASingleProcessIdAndReadsStrictly)
{
    // The single id is trimmed, " 55 " to "55", and becomes the only element of the list.
    const ExportFilesResponse single = ExportFilesResponse::fromJson(obj(R"({"success": true, "process_id": " 55 "})"));
    EXPECT_EQ(single.processIds, QStringList{QStringLiteral("55")});
    const ExportFilesResponse listed = ExportFilesResponse::fromJson(
        obj(R"({"success": false, "message": "m", "process_ids": ["e1"], "process_id": "ignored",
                "results": [{"index": 0, "success": true}], "summary": {"total": 1}, "batch_id": "b"})"));
    // A list that is not empty wins, and process_id is then left out rather than appended.
    EXPECT_EQ(listed.processIds, QStringList{QStringLiteral("e1")});
    EXPECT_EQ(listed.results->size(), 1);
    EXPECT_EQ(listed.submitBatchId, QStringLiteral("b"));
    // This reader is stricter than the one for batch submits. There a missing success read as
    // false, the numbers 3 and 77 became text ids, and a result that was no object was skipped;
    // here each of these throws.
    const char* malformed[] = {R"({})", R"({"success": 1})", R"({"success": true, "process_ids": [1]})",
                               R"({"success": true, "results": ["x"]})", R"({"success": true, "batch_id": 3})"};
    for (const char* json : malformed)
        EXPECT_THROW(ExportFilesResponse::fromJson(obj(json)), json::JsonTypeError) << json;
}

// ---- errors, quota, exports, edits, sign-up

TEST(SmallReplies, ErrorObjects)
{
    // A missing code stays without a value, so it cannot be mistaken for a code of 0, whereas a
    // missing key or message becomes empty text.
    const ErrorResponse onlyMessage = ErrorResponse::fromJson(obj(R"({"message": "m"})"));
    EXPECT_FALSE(onlyMessage.code.has_value());
    EXPECT_EQ(onlyMessage.i18nKey, QString());
    const ErrorResponse nothing = ErrorResponse::fromJson(obj(R"({})"));
    EXPECT_EQ(nothing.message, QString());
    const ErrorResponse full = ErrorResponse::fromJson(
        obj(R"({"code": 409.8, "message": "m", "i18nKey": "error.auth.email_exists", "timestamp": "t",
                "data": {"email": "a@b.test"}})"));
    // A fractional code is cut, 409.8 to 409, but the text "409" is refused, unlike in the status
    // errors above, where a code may be text.
    EXPECT_EQ(full.code, 409);
    EXPECT_EQ(full.data->value("email").toString(), QStringLiteral("a@b.test"));
    EXPECT_THROW(ErrorResponse::fromJson(obj(R"({"code": "409"})")), json::JsonTypeError);
    EXPECT_THROW(ErrorResponse::fromJson(obj(R"({"message": 4})")), json::JsonTypeError);
    EXPECT_THROW(ErrorResponse::fromJson(obj(R"({"data": []})")), json::JsonTypeError);
}

TEST(SmallReplies, QuotaCounters)
{
    const QuotaResponse quota = QuotaResponse::fromJson(
        obj(R"({"success": true, "data": {"daily": null, "export": {"limit": 10.7, "used": 2, "reset_at": "r"},
                "concurrent": {"limit": 3, "in_progress": 1, "available": 2}}})"));
    ASSERT_TRUE(quota.data.has_value());
    // A null counter is left without a value, so the difference between no quota sent and a quota
    // of zero is kept.
    EXPECT_FALSE(quota.data->daily.has_value());
    // 10.7 is cut to 10. The arrow goes straight through the optional, which is valid because the
    // JSON above contains this counter.
    EXPECT_EQ(quota.data->exportQuota->limit, 10);
    EXPECT_EQ(quota.data->concurrent->inProgress, 1);
    // The printed name is DailyQuota even though these numbers came from the export counter.
    EXPECT_EQ(quota.data->exportQuota->toString(), QStringLiteral("DailyQuota(limit: 10, used: 2)"));
    // Only the beginning is fixed, so the order and form of the counters that follow may change
    // without breaking this test.
    EXPECT_TRUE(quota.toString().startsWith(QStringLiteral("QuotaResponse(success: true, data: {")));
    // The success flag is required, and a wrong kind inside one counter fails the whole reply.
    // Only a null or missing counter is tolerated.
    const char* malformed[] = {R"({})", R"({"success": true, "data": 1})",
                               R"({"success": true, "data": {"daily": {"limit": "10"}}})",
                               R"({"success": true, "data": {"concurrent": []}})"};
    for (const char* json : malformed)
        EXPECT_THROW(QuotaResponse::fromJson(obj(json)), json::JsonTypeError) << json;
}

TEST(SmallReplies, ExportsAndSignUp)
{
    // An empty data object is a valid reply without a file.
    const ExportResponse noFile = ExportResponse::fromJson(obj(R"({"success": true, "data": {}})"));
    EXPECT_FALSE(noFile.file.has_value());
    const ExportResponse withFile = ExportResponse::fromJson(obj(R"({"success": true, "data": {"file": {
        "file_name": "a.png", "original_name": "b.png", "url": "https://x/a.png", "format": "png", "mime_type": "image/png",
        "input_size_bytes": 10.9, "output_size_bytes": 20, "processing_time_ms": 30, "created_at": "c"}}})"));
    ASSERT_TRUE(withFile.file.has_value());
    EXPECT_EQ(withFile.file->inputBytes, 10);
    // Nine keys go out, one for each key of the file object above. A field added to the record's
    // JSON has to be counted here as well.
    EXPECT_EQ(withFile.file->toJson().keys().size(), 9);
    EXPECT_THROW(ExportResponse::fromJson(obj(R"({"data": {}})")), json::JsonTypeError);
    // A file may be missing altogether, but one that is present cannot consist of its name alone.
    EXPECT_THROW(ExportResponse::fromJson(obj(R"({"success": true, "data": {"file": {"file_name": "a"}}})")),
                 json::JsonTypeError);
    EXPECT_THROW(ExportResponse::fromJson(obj(R"({"success": true, "data": []})")), json::JsonTypeError);

    const SignupResponse signup = SignupResponse::fromJson(obj(R"({"success": true, "token": "t"})"));
    EXPECT_EQ(signup.token, QStringLiteral("t"));
    // A token does not make up for the missing success flag.
    EXPECT_THROW(SignupResponse::fromJson(obj(R"({"token": "t"})")), json::JsonTypeError);
}

TEST(SmallReplies, ApplyChangeReplyRoundTrips)
{
    // The error is a text containing JSON, the same form that status replies use, and is expected
    // to come out as a code and a message.
    const ApplyChangeResponse reply = ApplyChangeResponse::fromJson(obj(R"({
        "process_id": "e1", "status": "success", "service_name": "makeup", "success": true,
        "error": "{\"code\": 5, \"message\": \"partial\"}",
        "photo": [{"image_face": null, "image_body": {"id": "b1", "url": "https://x/b.png", "xyxy": [1, 2, 3, 4.5]}}]})"));
    ASSERT_TRUE(reply.photo.has_value());
    // A null image_face leaves the face without a value and does not affect the body image next to
    // it.
    EXPECT_FALSE(reply.photo->at(0).faceImage.has_value());
    ASSERT_TRUE(reply.photo->at(0).bodyImage.has_value());
    EXPECT_FALSE(reply.estimatedTime.has_value());
    EXPECT_EQ(reply.error->code, 5);

    // The record is written, read back and written again. Comparing only the two JSON forms would
    // also succeed if a field got lost on the first writing, so the coordinates and the error
    // message are checked on their own afterwards.
    const ApplyChangeResponse again = ApplyChangeResponse::fromJson(reply.toJson());
    EXPECT_EQ(again.toJson(), reply.toJson());
    EXPECT_EQ(again.photo->at(0).bodyImage->xyxy, (QList<double>{1, 2, 3, 4.5}));
    EXPECT_EQ(again.error->message, QStringLiteral("partial"));

    // The process id is required, the status has to be text, and an image with nothing but an id
    // is refused.
    EXPECT_THROW(ApplyChangeResponse::fromJson(obj(R"({"status": "success"})")), json::JsonTypeError);
    EXPECT_THROW(ApplyChangeResponse::fromJson(obj(R"({"process_id": "e", "status": 1})")), json::JsonTypeError);
    EXPECT_THROW(ApplyChangeResponse::fromJson(
                     obj(R"({"process_id": "e", "status": "s", "photo": [{"image_face": {"id": "f"}}]})")),
                 json::JsonTypeError);
}

TEST(TextLookups, WithoutInstalledHooksTheCurrentLocalesTreeAnswers)
{
    // Removes hooks that may still be installed, so that the lookups below reach the texts of the
    // current locale.
    Network::reset();
    LocaleSettings& locale = LocaleSettings::instance();
    // The locale settings are one shared instance, so the earlier value is put back at the end.
    // The checks in between are EXPECT and not ASSERT, because a fatal failure would return early
    // and leave English set for later tests.
    const AppLocale before = locale.currentLocale();
    locale.setLocale(AppLocale::en);
    // A default file has neither a key nor an error text, so the general message is the one left.
    EXPECT_EQ(UploadedFile{}.resolvedErrorMessage(), QStringLiteral("File upload failed"));
    EXPECT_EQ(Network::translate(QStringLiteral("error.auth.user_not_found")), QStringLiteral("User not found"));
    // An unknown key gives no value rather than the key itself, which lets callers go on to their
    // next fallback.
    EXPECT_FALSE(Network::translate(QStringLiteral("error.no.such.key")).has_value());
    EXPECT_EQ(Network::textAt(QStringLiteral("error.auth.user_not_found")), QStringLiteral("User not found"));
    EXPECT_FALSE(Network::textAt(QStringLiteral("no.such.key")).has_value());
    locale.setLocale(before);
}
