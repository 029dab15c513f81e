// Every reader of the service's replies (and of the records kept from them)
// fed with mutated documents: each either reads or fails with its own
// format error; nothing else escapes. Run under the sanitizers, this also
// catches undefined conversions and memory faults in the readers. The seeds
// are the JSON documents of the record tests; the mutations are fixed by
// the seed, so a failure repeats.
#include "data/local/stored_records.h"
#include "data/models/addon_model.h"
#include "data/models/auth_user_profile.h"
#include "data/models/maintenance_model.h"
#include "data/models/person.h"
#include "features/services/loading_messages/loading_messages_data.h"
#include "utils/response/addon_batch_submit_response.h"
#include "utils/response/addon_response.h"
#include "utils/response/apply_change_response.h"
#include "utils/response/error_response.h"
#include "utils/response/export_response.h"
#include "utils/response/json_reader.h"
#include "utils/response/quota_response.h"
#include "utils/response/render_photo_response.h"
#include "utils/response/upload_response.h"
#include "utils/version/app_release_model.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>
#include <random>

using namespace zarvi;

namespace {

// Pairs a name for the failure message with a type-erased call. The call gives nothing back, since
// the test asks just whether it returns or throws.
struct Reader {
    const char* name;
    std::function<void(const QJsonObject&)> read;
};

// Fits a type whose static fromJson takes a QJsonObject; the parsed value is dropped. A reader
// with another name or another argument type needs a hand-written entry in readers().
template <typename T>
Reader reader(const char* name)
{
    return {name, [](const QJsonObject& json) { (void)T::fromJson(json); }};
}

const std::vector<Reader>& readers()
{
    // Built on the first call and then shared, because the test walks the list again for each
    // mutated document. The last three entries are spelled out since they do not fit the template:
    // one calls tryParse, and two take a QJsonValue picked out of the document. Where "error" or
    // "timing" is absent, value() yields an undefined QJsonValue, so those two readers are tried
    // on that as well.
    static const std::vector<Reader> all = {
        reader<ErrorResponse>("ErrorResponse"),
        reader<MqError>("MqError"),
        reader<AddonResult>("AddonResult"),
        reader<AddonResponse>("AddonResponse"),
        reader<AddonBatchResultItem>("AddonBatchResultItem"),
        reader<AddonBatchSummary>("AddonBatchSummary"),
        reader<AddonBatchSubmitResponse>("AddonBatchSubmitResponse"),
        reader<ExportFilesResponse>("ExportFilesResponse"),
        reader<Image>("Image"),
        reader<Changes>("Changes"),
        reader<ApplyChangeResponse>("ApplyChangeResponse"),
        reader<DailyQuota>("DailyQuota"),
        reader<ConcurrentQuota>("ConcurrentQuota"),
        reader<QuotaData>("QuotaData"),
        reader<QuotaResponse>("QuotaResponse"),
        reader<UploadedFile>("UploadedFile"),
        reader<UploadResponse>("UploadResponse"),
        reader<ExportedFile>("ExportedFile"),
        reader<ExportResponse>("ExportResponse"),
        reader<SignupResponse>("SignupResponse"),
        reader<RenderPhotoData>("RenderPhotoData"),
        reader<RenderPhotoPagination>("RenderPhotoPagination"),
        reader<RenderPhotoItem>("RenderPhotoItem"),
        reader<RenderPhotoResponse>("RenderPhotoResponse"),
        reader<AddonTemplateModel>("AddonTemplateModel"),
        reader<AddonModel>("AddonModel"),
        reader<CropPart>("CropPart"),
        reader<Person>("Person"),
        reader<CropPartEntity>("CropPartEntity"),
        reader<AuthUserProfile>("AuthUserProfile"),
        reader<MaintenanceModel>("MaintenanceModel"),
        reader<LoadingMessageItem>("LoadingMessageItem"),
        reader<LoadingMessagesData>("LoadingMessagesData"),
        reader<AppReleaseModel>("AppReleaseModel"),
        {"AuthUserProfile::tryParse", [](const QJsonObject& json) { (void)AuthUserProfile::tryParse(json); }},
        {"MqResponse::mqErrorFromJson",
         [](const QJsonObject& json) { (void)MqResponse::mqErrorFromJson(json.value(QStringLiteral("error"))); }},
        {"LoadingMessagesTiming",
         [](const QJsonObject& json) { (void)LoadingMessagesTiming::fromJson(json.value(QStringLiteral("timing"))); }},
    };
    return all;
}

// The failures a reader may end with: its record's format error.
bool isFormatError(std::exception_ptr error)
{
    // An exception_ptr cannot be asked for its type, so the exception is thrown again and sorted
    // by the handlers. A reader that gets a new format error type of its own needs a handler here,
    // or its proper refusals count as escapes.
    try {
        std::rethrow_exception(error);
    } catch (const json::JsonTypeError&) {
        return true;
    } catch (const LoadingMessagesFormatError&) {
        return true;
    } catch (const ReleaseFormatError&) {
        return true;
    } catch (...) {
        // Whatever is not listed above counts as an escape, standard library exceptions included.
        return false;
    }
}

// Every JSON object written as a raw literal in the record tests.
QList<QJsonObject> seeds()
{
    QList<QJsonObject> found;
    // Matches a raw literal without a delimiter whose text starts with { and takes it up to the
    // first })" that follows. The dot also matches line breaks, so documents spread over several
    // lines are found. The pattern itself needs the -- delimiter because it contains )" inside. A
    // literal such as R"([1,2])" is passed over, as it does not open with a brace.
    static const QRegularExpression literal(QStringLiteral(R"--(R"\((\{.*?\})\)")--"),
                                            QRegularExpression::DotMatchesEverythingOption);
    // The test sources are read at run time, so the source tree must still be at ZARVI_SOURCE_DIR
    // when the test runs.
    QDirIterator it(QStringLiteral(ZARVI_SOURCE_DIR "/tests"), {QStringLiteral("*_test.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A file that cannot be opened is left out quietly; the corpus size check in the test
        // notices if too little was found.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto m = literal.globalMatch(text); m.hasNext();) {
            const QJsonDocument document = QJsonDocument::fromJson(m.next().captured(1).toUtf8());
            // Text that looked like an object but does not parse gives a null document and is
            // dropped here.
            if (document.isObject())
                found.append(document.object());
        }
    }
    return found;
}

QJsonValue edgeValue(std::mt19937& random)
{
    // Numbers sit on and just past the integer limits: 9223372036854775808 is 2^63, one more than
    // a signed 64-bit integer holds, while 9223372036854774784 is the largest double below it.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. The strings repeat such
    // cases as text, for readers that convert strings to numbers or dates.
    static const QJsonValue pool[] = {
        1e300,
        -1e300,
        9223372036854775808.0,
        -9223372036854775808.0,
        9223372036854774784.0,
        9007199254740993.0,
        2147483648.0,
        -2147483649.0,
        4294967296.0,
        1e10,
        -1.5,
        0.5,
        -0.0,
        0,
        1,
        -1,
        3,
        QStringLiteral(""),
        QStringLiteral(" "),
        QStringLiteral("1e300"),
        QStringLiteral("99999999999999999999"),
        QStringLiteral("-9223372036854775809"),
        QStringLiteral("0x7fffffffffffffff"),
        QStringLiteral("NaN"),
        QStringLiteral("2026-13-45T99:99:99Z"),
        QString(4000, QLatin1Char('x')),
        QString(QChar(0)),
        true,
        false,
        QJsonValue(QJsonValue::Null),
        QJsonArray{},
        QJsonArray{1e300, QStringLiteral("x"), QJsonValue::Null},
        QJsonObject{},
        QJsonObject{{QStringLiteral("code"), 1e300}, {QStringLiteral("message"), 5}},
    };
    // Both ends of the distribution are inclusive, hence the - 1. The standard leaves the
    // distribution's algorithm to the library, so one seed may pick other values under another
    // standard library.
    return pool[std::uniform_int_distribution<size_t>(0, std::size(pool) - 1)(random)];
}

// Declared ahead because mutate and mutateObject call each other.
QJsonValue mutate(const QJsonValue& value, std::mt19937& random, int depth);

// Works on its own copy, so the seed document stays as it was for the next round. Of ten equally
// likely choices, two replace a field, one removes it, two mutate it in place and five leave it
// alone. For a plain value that makes 20% + 20% * 1/2 = 30% replaced from the pool, 10% removed
// and 60% kept.
QJsonObject mutateObject(QJsonObject object, std::mt19937& random, int depth)
{
    std::uniform_int_distribution<int> choice(0, 9);
    // keys() returns a separate list, so inserting and removing inside the loop does not disturb
    // the iteration.
    for (const QString& key : object.keys()) {
        switch (choice(random)) {
        case 0:
        case 1:
            object.insert(key, edgeValue(random));
            break;
        case 2:
            object.remove(key);
            break;
        case 3:
        case 4:
            object.insert(key, mutate(object.value(key), random, depth + 1));
            break;
        default:
            break;
        }
    }
    return object;
}

QJsonValue mutate(const QJsonValue& value, std::mt19937& random, int depth)
{
    // Bounds the recursion. A field of the top object arrives with depth 1, so a value seven
    // levels down comes back unchanged from here, though the object holding it may still replace
    // or remove it.
    if (depth > 6)
        return value;
    if (value.isObject())
        return mutateObject(value.toObject(), random, depth);
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        // Unlike object fields, array elements are all passed to mutate, with no draw that spares
        // them first.
        for (qsizetype i = 0; i < array.size(); ++i)
            array[i] = mutate(array.at(i), random, depth + 1);
        // One time in four a non-empty array grows by a value that need not match its neighbours'
        // type. An empty array stays empty and uses up no random number.
        if (!array.isEmpty() && random() % 4 == 0)
            array.append(edgeValue(random));
        return array;
    }
    return random() % 2 ? edgeValue(random) : value;
}

TEST(ReplyFuzz, EveryReaderReadsOrFailsWithItsFormatError)
{
    const QList<QJsonObject> corpus = seeds();
    // Stops at once if the scan found too little, since a small corpus would test next to nothing.
    ASSERT_GT(corpus.size(), 20) << "the record tests' documents were found";
    // ZARVI_FUZZ_ROUNDS=<n> and ZARVI_FUZZ_SEED=<n> run a longer or another
    // hunt by hand; the suite runs the fixed one.
    const int rounds =
        qEnvironmentVariableIsSet("ZARVI_FUZZ_ROUNDS") ? qEnvironmentVariableIntValue("ZARVI_FUZZ_ROUNDS") : 60;
    // One generator runs through the whole corpus, so the mutations of a document depend on the
    // draws made before it. Adding a document to a record test changes what the later ones
    // receive, even with the same seed.
    std::mt19937 random(qEnvironmentVariableIsSet("ZARVI_FUZZ_SEED") ? qEnvironmentVariableIntValue("ZARVI_FUZZ_SEED")
                                                                     : 20261219);
    // Counts reader calls, so that a run which did almost nothing cannot pass. With 21 seeds, 60
    // rounds and 37 readers there are 46620 calls. A hand-set round count must stay high enough
    // too: 12 rounds over 21 seeds give 9324 and miss the limit, as does a value that is no
    // number, which is read as 0.
    int reads = 0;
    for (const QJsonObject& seed : corpus) {
        for (int round = 0; round < rounds; ++round) {
            // Round-tripped through the text form, as a reply arrives.
            const QByteArray text = QJsonDocument(mutateObject(seed, random, 0)).toJson(QJsonDocument::Compact);
            const QJsonObject document = QJsonDocument::fromJson(text).object();
            // The document goes to all the readers, not just the one it was written for, so they
            // also meet well-formed replies of the wrong kind.
            for (const Reader& r : readers()) {
                ++reads;
                try {
                    r.read(document);
                } catch (...) {
                    // Must run inside the handler, where current_exception() still refers to the
                    // failure. The assertion ends the test at the first escape, and the message
                    // shows at most 600 bytes of the document.
                    ASSERT_TRUE(isFormatError(std::current_exception()))
                        << r.name << " let another failure escape for " << text.left(600).toStdString();
                }
            }
        }
    }
    EXPECT_GT(reads, 10000) << corpus.size() << " seeds";
}

} // namespace
