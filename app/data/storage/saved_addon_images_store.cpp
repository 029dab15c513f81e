/*
 * Keeps lists of saved images, one per key, and maps from process ids, file ids and addresses to
 * original file names, cached in memory and stored as JSON in a key-value store. Entries older
 * than the retention period are dropped when they are loaded and when new ones are saved. Saving
 * an image updates its own list, the global list and the name maps; the name lookup then goes
 * through the maps, the lists, the open workspace and at last the database. The shared state has
 * no lock, so the code must stay on the UI thread, except for the list parsing, which works on its
 * arguments alone. Cached data outlives a change of store until resetCache() is called.
 */
#include "data/storage/saved_addon_images_store.h"

#include "common/services/file_operation/last_import_directory_service.h"
#include "core/clock.h"
#include "core/exception_text.h"
#include "core/service_container.h"
#include "data/local/database.h"
#include "data/local/local_database_service.h"
#include "data/local/stored_records.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "utils/helpers/background_task.h"
#include "utils/helpers/checked_integer.h"
#include "utils/helpers/z_helper_functions.h"
#include "utils/storage/key_value_store.h"
#include "utils/storage/retention_preference.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QVector>
#include <functional>
#include <limits>
#include <utility>

namespace zarvi {

namespace {

Q_LOGGING_CATEGORY(lcSavedImages, "zarvi.storage.saved_images")

struct State {
    KeyValueStore* store = nullptr;
    QPointer<ServiceContainer> services;
    // Lists in the order their keys were first used.
    QVector<std::pair<QString, std::shared_ptr<SavedImageList>>> lists;
    QHash<QString, QHash<QString, QString>> maps; // map key -> (key -> name)
};

State& state()
{
    static State s;
    return s;
}

qint64 nowMs()
{
    return Clock::instance().nowMsSinceEpoch();
}

// Decides what may serve as an original name. A UUID text is refused because it is an identifier
// and tells a user nothing about the file.
bool isUsableName(const QString& text)
{
    const QString t = text.trimmed();
    return !t.isEmpty() && !ZHelperFunctions::isUuidString(t);
}

QString trimmedOpt(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

bool isRemote(const QString& text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Returns the part after the last slash or backslash. An address is first reduced to its path, so
// a query does not end up in the name: a path of /a/b.png followed by a query gives b.png. A
// one-letter scheme is taken for a drive letter, so C:/pics/a.png stays a file path and gives
// a.png. A text ending in a slash gives an empty name.
QString baseName(const QString& text)
{
    QString path = text;
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1)
        path = url.path();
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

// Entries saved before this are expired. A period too long to reach back
// from now (the stored setting is any integer) expires nothing.
qint64 expiryCutoff()
{
    qint64 period = 0;
    qint64 cutoff = 0;
    // Both steps are checked because the product alone can exceed 64 bits. The smallest qint64 as
    // cut-off works as "never", since no save time is below it.
    if (__builtin_mul_overflow(SavedAddonImagesStore::_getRetentionDays(), SavedAddonImagesStore::kDayMs, &period) ||
        __builtin_sub_overflow(nowMs(), period, &cutoff))
        return std::numeric_limits<qint64>::min();
    return cutoff;
}

// A missing member and a null one both mean "no value" and are no error. The flag is only ever
// raised, so a caller can read several members with one flag and test it once at the end.
std::optional<QString> textMember(const QJsonObject& object, const char* name, bool* malformed)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString()) {
        *malformed = true;
        return std::nullopt;
    }
    return value.toString();
}

std::optional<qint64> savedAtMember(const QJsonObject& object, bool* malformed)
{
    const QJsonValue value = object.value(QLatin1String("savedAt"));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // JSON numbers arrive as doubles; one that exactInt64 does not accept marks the whole entry as
    // malformed instead of being rounded.
    const std::optional<qint64> savedAt = value.isDouble() ? exactInt64(value.toDouble()) : std::nullopt;
    if (!savedAt)
        *malformed = true;
    return savedAt;
}

QJsonValue optionalText(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// The stored form of one image. An absent file name or original path becomes an empty text, while
// an absent address or file id becomes null, so only the latter two come back from parseList() as
// absent.
QJsonObject toEntry(const ImageModel& image)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("uuid"), image.uuid);
    entry.insert(QStringLiteral("fileName"), image.fileName.value_or(QString()));
    // Without an original name the file name is stored in its place, so a reloaded record can have
    // an original name that it did not have before saving.
    entry.insert(QStringLiteral("originalFileName"),
                 image.originalFileName.value_or(image.fileName.value_or(QString())));
    entry.insert(QStringLiteral("fullPath"), image.fullPath);
    entry.insert(QStringLiteral("originalFullPath"), image.originalFullPath.value_or(QString()));
    entry.insert(QStringLiteral("imageUrl"), optionalText(image.imageUrl));
    entry.insert(QStringLiteral("imageEditedUrl"), image.imageEditedUrl);
    entry.insert(QStringLiteral("fileId"), optionalText(image.fileId));
    // Milliseconds since the epoch are far below 2 to the power of 53, so the double holds them
    // exactly and exactInt64 can read them back.
    entry.insert(QStringLiteral("savedAt"), double(image.savedAt.value_or(nowMs())));
    return entry;
}

// Replaces the complete stored list. Whatever is not in the given list is lost, so callers must
// pass the full cached list and not a part of it.
void saveToStorage(const QString& key, const SavedImageList& list)
{
    QJsonArray array;
    for (const auto& image : list)
        array.append(toEntry(*image));
    KeyValueStore& kv = state().store ? *state().store : KeyValueStore::instance();
    kv.write(QLatin1String(SavedAddonImagesStore::kListKeyPrefix) + key, array);
}

// A linear search, because the lists are kept in order of first use and the name lookup depends on
// that order. The pointer is shared: a change made through it is seen by everyone holding the
// list.
std::shared_ptr<SavedImageList> cachedList(const QString& key)
{
    for (const auto& [k, list] : state().lists) {
        if (k == key)
            return list;
    }
    return nullptr;
}

// One stored list read into records. An element that is not an object, has
// a member of the wrong type, is expired or lost its file (and has no
// address) is dropped. A plain function of its arguments, for the thread
// pool: the cut-off and the time are taken on the UI thread.
struct ParsedList {
    QList<ImageModelPtr> kept;
    // Tells adoptList() that the stored value differs from what was kept and needs rewriting.
    bool dropped = false;
};

ParsedList parseList(const QString& key, const QJsonValue& stored, qint64 cutoff, qint64 now)
{
    ParsedList parsed;
    if (!stored.isArray())
        return parsed;
    for (const QJsonValue& element : stored.toArray()) {
        if (!element.isObject()) {
            parsed.dropped = true;
            continue;
        }
        const QJsonObject object = element.toObject();
        bool malformed = false;
        const auto uuid = textMember(object, "uuid", &malformed);
        const auto fileName = textMember(object, "fileName", &malformed);
        const auto originalFileName = textMember(object, "originalFileName", &malformed);
        const auto fullPath = textMember(object, "fullPath", &malformed);
        const auto originalFullPath = textMember(object, "originalFullPath", &malformed);
        const auto imageUrl = textMember(object, "imageUrl", &malformed);
        const auto imageEditedUrl = textMember(object, "imageEditedUrl", &malformed);
        const auto fileId = textMember(object, "fileId", &malformed);
        const auto savedAtValue = savedAtMember(object, &malformed);
        // One member of the wrong type discards the entire entry; no attempt is made to save the
        // readable members.
        if (malformed) {
            qCWarning(lcSavedImages) << "Skipping a malformed saved image in" << key;
            parsed.dropped = true;
            continue;
        }
        // An entry without a save time counts as saved now and so passes the cut-off.
        const qint64 savedAt = savedAtValue.value_or(now);
        // The comparison is strict, so an entry saved exactly at the cut-off is kept.
        if (savedAt < cutoff) {
            parsed.dropped = true;
            continue;
        }
        // The original path is considered only when the working path is blank. If a working path
        // is given but its file is gone, an existing original does not keep the entry; only an
        // address can.
        QString localPath = trimmedOpt(fullPath);
        if (localPath.isEmpty())
            localPath = trimmedOpt(originalFullPath);
        const QString url = imageUrl.value_or(QString());
        const bool fileThere = !localPath.isEmpty() && QFileInfo(localPath).isFile();
        // A web address is enough to keep an entry whose local file has disappeared.
        const bool keep =
            fileThere || url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"));
        if (!keep) {
            parsed.dropped = true;
            continue;
        }
        // toEntry() writes an absent file name as an empty text, so empty has to be treated like
        // absent here.
        std::optional<QString> name = fileName;
        if (!name || name->isEmpty())
            name = originalFileName;
        std::optional<QString> original = originalFileName;
        // A UUID is handed on as no original name at all, in line with isUsableName().
        if (!original || original->isEmpty() || ZHelperFunctions::isUuidString(*original))
            original = std::nullopt;
        auto image = ImageModel::create(uuid.value_or(QString()), fileId, name, original);
        // The paths are restored as they were stored; the trimmed copy above served only to look
        // for the file.
        image->fullPath = fullPath.value_or(QString());
        image->originalFullPath = originalFullPath.value_or(QString());
        image->imageUrl = imageUrl;
        image->imageEditedUrl = imageEditedUrl.value_or(QString());
        image->savedAt = savedAt;
        parsed.kept.append(image);
    }
    return parsed;
}

// The list of a parsed stored list; the kept elements are written back when
// anything was dropped (a stored value that is no list is left as it is).
std::shared_ptr<SavedImageList> adoptList(const QString& key, KeyValueStore& kv, const ParsedList& parsed)
{
    auto list = std::make_shared<SavedImageList>();
    list->assign(parsed.kept);
    // Without this write the same dead entries would be parsed and dropped again at every load.
    if (parsed.dropped) {
        QJsonArray array;
        for (const auto& image : parsed.kept)
            array.append(toEntry(*image));
        kv.write(QLatin1String(SavedAddonImagesStore::kListKeyPrefix) + key, array);
    }
    return list;
}

// Reads one stored list here and now.
std::shared_ptr<SavedImageList> loadList(const QString& key, KeyValueStore& kv)
{
    const QJsonValue stored = kv.read(QLatin1String(SavedAddonImagesStore::kListKeyPrefix) + key);
    // Sharing parseList() and adoptList() with the background load keeps both ways to the same
    // rules; the difference is that here the file checks block the caller.
    return adoptList(key, kv, parseList(key, stored, expiryCutoff(), nowMs()));
}

// Expires entries of a list that is already in memory, where parseList() no longer looks. An image
// without a save time counts as new, and storage is written only if something went.
void purgeExpiredImages(const QString& key, SavedImageList& list)
{
    const qint64 cutoff = expiryCutoff();
    const qint64 now = nowMs();
    const qsizetype removed =
        list.removeIf([&](const ImageModelPtr& image) { return image->savedAt.value_or(now) < cutoff; });
    if (removed > 0)
        saveToStorage(key, list);
}

// Reads a name-map value: an object {"name", "savedAt"} or a plain text.
bool readMapMember(const QJsonValue& value, qint64 now, QString* name, qint64* savedAt)
{
    // A plain text carries no time, so it is taken as saved now and does not expire on this read.
    if (value.isString()) {
        *name = value.toString().trimmed();
        *savedAt = now;
        return true;
    }
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    bool malformed = false;
    const auto text = textMember(object, "name", &malformed);
    const auto at = savedAtMember(object, &malformed);
    // An object without a name is not refused here; it yields an empty name, which nameMap() then
    // drops as unusable.
    if (malformed)
        return false;
    *name = trimmedOpt(text);
    *savedAt = at.value_or(now);
    return true;
}

// Returns the cached map, reading and pruning the stored one on first use. The reference points
// into the shared hash and may be invalidated when another map is added, so use it at once and do
// not keep it.
QHash<QString, QString>& nameMap(const QString& mapKey)
{
    auto it = state().maps.find(mapKey);
    if (it != state().maps.end())
        return *it;
    KeyValueStore& kv = state().store ? *state().store : KeyValueStore::instance();
    QHash<QString, QString> names;
    const QJsonValue stored = kv.read(mapKey);
    if (stored.isObject()) {
        const QJsonObject object = stored.toObject();
        const qint64 now = nowMs();
        const qint64 cutoff = expiryCutoff();
        QJsonObject keptEntries;
        bool dropped = false;
        for (auto member = object.begin(); member != object.end(); ++member) {
            QString name;
            qint64 savedAt = now;
            // The order of the tests matters: name and savedAt are filled in only when
            // readMapMember() succeeds.
            if (!readMapMember(member.value(), now, &name, &savedAt) || !isUsableName(name) || savedAt < cutoff) {
                dropped = true;
                continue;
            }
            names.insert(member.key(), name);
            keptEntries.insert(member.key(), QJsonObject{{QStringLiteral("name"), name},
                                                         {QStringLiteral("savedAt"), double(savedAt)}});
        }
        // A write happens only when something was dropped, and it also turns the plain texts that
        // survived into objects with a time.
        if (dropped)
            kv.write(mapKey, keptEntries);
    }
    return *state().maps.insert(mapKey, names);
}

// Updates memory and storage together. Calling nameMap() first makes sure that a map not yet
// loaded is read and pruned before the new entry is added.
void saveTimestampedEntry(const QString& mapKey, const QString& key, const QString& name)
{
    nameMap(mapKey).insert(key, name);
    KeyValueStore& kv = state().store ? *state().store : KeyValueStore::instance();
    // The stored object is read again because the cached map holds names without their times, and
    // writing from it would lose every entry's age.
    const QJsonValue stored = kv.read(mapKey);
    QJsonObject object = stored.isObject() ? stored.toObject() : QJsonObject();
    const qint64 now = nowMs();
    object.insert(key, QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("savedAt"), double(now)}});
    const qint64 cutoff = expiryCutoff();
    // Each save also clears out expired entries, so the stored map does not grow without end. The
    // entry just added carries the current time and stays; plain texts have no time to compare and
    // are left alone.
    for (auto member = object.begin(); member != object.end();) {
        if (member.value().isObject()) {
            const QJsonValue at = member.value().toObject().value(QLatin1String("savedAt"));
            const qint64 savedAt = (at.isDouble() ? checkedInt64(at.toDouble()) : std::nullopt).value_or(now);
            if (savedAt < cutoff) {
                // erase() already returns the next member, so the increment below must be skipped
                // or one entry would go unchecked.
                member = object.erase(member);
                continue;
            }
        }
        ++member;
    }
    kv.write(mapKey, object);
}

// The name of a saved or workspace record: its original file name, or its
// file name when it has none at all.
std::optional<QString> recordName(const ImageModel& record)
{
    const std::optional<QString> name = record.originalFileName ? record.originalFileName : record.fileName;
    if (!name || !isUsableName(*name))
        return std::nullopt;
    return name->trimmed();
}

// Compares addresses or paths by file name alone: /in/cat.png and /out/cat.png match. Empty names
// are refused, as otherwise any two addresses ending in a slash would match.
bool baseNamesMatch(const QString& a, const QString& b)
{
    const QString left = baseName(a);
    const QString right = baseName(b);
    return !left.isEmpty() && left == right && !ZHelperFunctions::isUuidString(left);
}

// The search terms of one name lookup, trimmed by findOriginalFileName(). An empty text means "not
// given" and must not be compared, since it would equal the empty member of an unrelated record.
struct LookupArgs {
    QString id, originId, processId, resultUrl, sourceUrl, uuid;
};

// Returns the record's name if one of the search terms points to it. Every successful test returns
// the same name, so the order of the tests affects only the cost, not the result.
std::optional<QString> matchRecord(const ImageModel& record, const LookupArgs& a)
{
    const auto name = recordName(record);
    if (!name)
        return std::nullopt;
    const QString fileId = record.fileId.value_or(QString());
    // Each id is compared with both the uuid and the file id, so it does not matter which kind the
    // caller had at hand.
    for (const QString* key : {&a.uuid, &a.id, &a.originId}) {
        if (!key->isEmpty() && (*key == record.uuid || *key == fileId))
            return name;
    }
    QStringList candidates;
    for (const QString& c :
         {trimmedOpt(record.imageUrl), record.imageEditedUrl.trimmed(), trimmedOpt(record.originalFullPath)}) {
        if (!c.isEmpty())
            candidates.append(c);
    }
    for (const QString* target : {&a.resultUrl, &a.sourceUrl}) {
        if (target->isEmpty())
            continue;
        for (const QString& c : candidates) {
            if (c == *target || baseNamesMatch(c, *target))
                return name;
        }
    }
    return std::nullopt;
}

std::optional<QString> usable(const std::optional<QString>& name)
{
    if (name && isUsableName(*name))
        return name->trimmed();
    return std::nullopt;
}

} // namespace

KeyValueStore& SavedAddonImagesStore::store()
{
    return state().store ? *state().store : KeyValueStore::instance();
}

// Switches the store without taking ownership; null goes back to the shared instance. Lists and
// maps already read stay in memory, so resetCache() is needed before the new store's content shows
// up.
void SavedAddonImagesStore::setStore(KeyValueStore* kv)
{
    state().store = kv;
}

void SavedAddonImagesStore::setServices(ServiceContainer* container)
{
    state().services = container;
}

// Lists handed out earlier stay alive with their holders, but the next request builds a new
// object, and those holders no longer see later changes.
void SavedAddonImagesStore::resetCache()
{
    state().lists.clear();
    state().maps.clear();
}

// The keys searched when memory has no answer, built once on first use. Their order is the search
// order, with the global list in front.
const QStringList& SavedAddonImagesStore::knownAddonKeys()
{
    static const QStringList keys = [] {
        // Kebab-case slug and snake-case key of every add-on, in declared order.
        static const char* const names[] = {
            "upscale",       "restoreColorize",  "backgroundReplace", "idPhoto",        "swapFace",
            "enhanceFace",   "removeObject",     "lightingEffect",    "weatherEffect",  "beautifySurface",
            "beautifyHouse", "inpaintWhiteMask", "productBackground", "productRetouch", "fashionTryon",
            "portrait",      "promptEdit",       "faceRetouch",       "styleTransfer",  "makeupRetouch",
            "skinRetouch",   "reflectedGlass",   "addDetail",         "visualEffect",   "headSwap",
            "bodyShape"};
        // Puts the separator before a capital that follows a small letter or a digit: idPhoto
        // becomes id-photo or id_photo. Capitals in a row are not split.
        auto caseWith = [](const QString& name, QChar separator) {
            QString out;
            for (qsizetype i = 0; i < name.size(); ++i) {
                const QChar c = name.at(i);
                if (i > 0 && c.isUpper() && (name.at(i - 1).isLower() || name.at(i - 1).isDigit()))
                    out.append(separator);
                out.append(c.toLower());
            }
            return out;
        };
        QStringList result{QString::fromLatin1(kGlobalKey), QStringLiteral("addon")};
        for (const char* raw : names) {
            const QString name = QString::fromLatin1(raw);
            // Two names do not follow the pattern: the slug of bodyShape is bodyshape while its
            // key is body_shape, and the key of enhanceFace is ai_enhancement while its slug is
            // enhance-face. These texts are part of stored keys, so changing one would orphan the
            // list saved under it.
            const QString slug =
                name == QLatin1String("bodyShape") ? QStringLiteral("bodyshape") : caseWith(name, QLatin1Char('-'));
            const QString key = name == QLatin1String("enhanceFace") ? QStringLiteral("ai_enhancement")
                                                                     : caseWith(name, QLatin1Char('_'));
            for (const QString& k : {slug, key}) {
                // One-word names such as upscale give the same text both ways and are added once.
                if (!result.contains(k))
                    result.append(k);
            }
        }
        return result;
    }();
    return keys;
}

// Returns the retention period in days, at least 1 on every path, so that expiryCutoff() lies in
// the past unless it overflows.
qint64 SavedAddonImagesStore::_getRetentionDays()
{
    ServiceContainer* container = state().services;
    // The preferences holder's period first, while one is live: its
    // service value, else the number in its label. It is never created for
    // this (a new one would read the key below anyway).
    try {
        if (container && container->hasInstance<RetentionPreference>()) {
            if (RetentionPreference* preference = container->findOrNull<RetentionPreference>()) {
                if (const int days = preference->preferredRetentionDays(); days > 0)
                    return days;
                static const QRegularExpression digits(QStringLiteral("(\\d+)"));
                // Takes the first run of digits, so a label reading "7 days" gives 7. A label
                // without digits, or with a number too big for an int, leaves ok false and falls
                // through to the stored setting.
                const QRegularExpressionMatch match = digits.match(preference->preferredRetentionText());
                bool ok = false;
                const int days = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
                if (ok && days >= 1)
                    return days;
            }
        }
    } catch (...) {
        logUnexpected(QStringLiteral("reading the retention of saved images"), std::current_exception());
        // the stored key decides
    }
    // The signed-in user's own setting, else the device-wide one.
    QString key = QString::fromLatin1(kRetentionKey);
    // The choice of key depends only on whether an e-mail is known. If the user's own key holds
    // nothing, the device-wide one is not consulted and the default of one day applies.
    if (auto* auth = container ? container->findOrNull<AuthenticationRepository>() : nullptr) {
        const auto user = auth->authUser();
        if (user && user->email && !user->email->isEmpty())
            key = *user->email + QStringLiteral("_") + QString::fromLatin1(kRetentionKey);
    }
    const QJsonValue value = store().read(key);
    // Numbers and texts are both accepted. The text "30" gives 30; "abc" converts to 0 and "-5" to
    // -5, and the final maximum lifts both to 1.
    qint64 days = 1;
    if (value.isDouble())
        days = checkedInt64(value.toDouble()).value_or(1);
    else if (value.isString())
        days = value.toString().trimmed().toLongLong();
    return std::max<qint64>(days, 1);
}

// Hands out the one shared list of a key, loading it synchronously on first use. An empty key
// gives a fresh list that is neither cached nor stored, so changes to it go nowhere.
std::shared_ptr<SavedImageList> SavedAddonImagesStore::getRxSavedImages(const QString& key)
{
    if (key.isEmpty())
        return std::make_shared<SavedImageList>();
    if (auto list = cachedList(key))
        return list;
    auto list = loadList(key, store());
    state().lists.append({key, list});
    return list;
}

namespace {

// Puts an image at the front of one list, merging it into the record it matches if there is one,
// then stores its names and the list.
void saveIntoList(const QString& key, const ImageModelPtr& image)
{
    auto list = SavedAddonImagesStore::getRxSavedImages(key);
    // Expired records go first, so the image cannot be merged into one that was due for removal.
    purgeExpiredImages(key, *list);
    const qint64 now = nowMs();
    // This stamps the caller's own object, not a copy.
    image->savedAt = now;

    const QString imageFileId = trimmedOpt(image->fileId);
    qsizetype match = -1;
    for (qsizetype i = 0; i < list->size(); ++i) {
        const ImageModel& r = *list->at(i);
        // The first record sharing a uuid, a working path or a file id is taken as the same image.
        // Each test requires a non-empty value, or two images without a file id would be merged
        // into one.
        if ((!image->uuid.isEmpty() && r.uuid == image->uuid) ||
            (!image->fullPath.isEmpty() && r.fullPath == image->fullPath) ||
            (!imageFileId.isEmpty() && trimmedOpt(r.fileId) == imageFileId)) {
            match = i;
            break;
        }
    }
    std::optional<QString> name;
    if (isUsableName(image->originalFileName.value_or(QString())))
        name = image->originalFileName->trimmed();
    else if (isUsableName(image->fileName.value_or(QString())))
        name = image->fileName->trimmed();

    ImageModelPtr record;
    if (match < 0) {
        // The passed object itself goes into the list. As saveImage() may call this for two lists
        // with the same image, both can hold one object, and a later merge into it then shows in
        // both.
        record = image;
        if (name && (!record->originalFileName || record->originalFileName->isEmpty()))
            record->originalFileName = name;
    } else {
        record = list->at(match);
        // Taken out at its old place and inserted again at the front below, so the list stays
        // ordered by latest save.
        auto items = list->values();
        items.removeAt(match);
        list->assign(items);
        // Only members with content overwrite the old record. Saving a result that has just an
        // address therefore keeps the working path known from before, and the record also keeps
        // its own uuid.
        if (!trimmedOpt(image->imageUrl).isEmpty())
            record->imageUrl = image->imageUrl;
        if (!imageFileId.isEmpty())
            record->fileId = image->fileId;
        if (!image->fullPath.isEmpty())
            record->fullPath = image->fullPath;
        if (!trimmedOpt(image->originalFullPath).isEmpty())
            record->originalFullPath = image->originalFullPath;
        if (!image->imageEditedUrl.trimmed().isEmpty())
            record->imageEditedUrl = image->imageEditedUrl;
        if (image->fileName && !image->fileName->isEmpty())
            record->fileName = image->fileName;
        if (name)
            record->originalFileName = name;
        record->savedAt = now;
    }
    list->insert(0, record);

    // The name is also filed under the file id and both addresses, so it can still be found after
    // the image has been removed from the lists.
    if (name) {
        if (image->fileId && !image->fileId->isEmpty())
            SavedAddonImagesStore::recordFileIdOriginalName(image->fileId, *name);
        if (image->imageUrl && !image->imageUrl->isEmpty())
            SavedAddonImagesStore::recordResultImageOriginalName(image->imageUrl, *name);
        if (!image->imageEditedUrl.isEmpty())
            SavedAddonImagesStore::recordResultImageOriginalName(image->imageEditedUrl, *name);
    }
    saveToStorage(key, *list);
}

} // namespace

// Saves into the list of the key and into the global one, and returns the list of the key.
std::shared_ptr<SavedImageList> SavedAddonImagesStore::saveImage(const QString& key, const ImageModelPtr& image)
{
    if (key.isEmpty())
        return std::make_shared<SavedImageList>();
    // An image with neither a working path nor an address could not be found again, so nothing is
    // saved and the list comes back as it is.
    if (!image || (image->fullPath.isEmpty() && trimmedOpt(image->imageUrl).isEmpty()))
        return getRxSavedImages(key);
    if (!image->fullPath.isEmpty())
        LastImportDirectoryService::rememberDirectory(image->fullPath);
    saveIntoList(key, image);
    // Without this test an image saved under the global key would go through the merge twice.
    if (key != QLatin1String(kGlobalKey))
        saveIntoList(QString::fromLatin1(kGlobalKey), image);
    return getRxSavedImages(key);
}

// Removes the image from the list of this key only. A copy in the global list needs its own call,
// and the name maps are not touched.
std::shared_ptr<SavedImageList> SavedAddonImagesStore::removeImage(const QString& key, const ImageModelPtr& image)
{
    if (key.isEmpty())
        return std::make_shared<SavedImageList>();
    auto list = getRxSavedImages(key);
    if (!image)
        return list;
    const QString fileId = image->fileId.value_or(QString());
    const QString url = image->imageUrl.value_or(QString());
    const QString original = image->originalFullPath.value_or(QString()).trimmed();
    // Every matching record goes, not just the first. As in saving, empty values are never
    // compared, so an image without a file id does not take others without one along.
    list->removeIf([&](const ImageModelPtr& r) {
        return (!image->uuid.isEmpty() && r->uuid == image->uuid) ||
               (!image->fullPath.isEmpty() && r->fullPath == image->fullPath) ||
               (!fileId.isEmpty() && r->fileId.value_or(QString()) == fileId) ||
               (!url.isEmpty() && r->imageUrl.value_or(QString()) == url) ||
               // An entry without a working copy is known by the user's file.
               (!original.isEmpty() && r->fullPath.trimmed().isEmpty() &&
                r->originalFullPath.value_or(QString()).trimmed() == original);
    });
    saveToStorage(key, *list);
    list->refresh();
    return list;
}

// Files one name under up to three keys: the full address, its path and its base name. For a path
// of /out/7/cat.png these are the address, /out/7/cat.png and cat.png. findOriginalFileName()
// tries the same three in that order, so both sides must change together. A later image with the
// same base name replaces the shortest entry.
void SavedAddonImagesStore::recordResultImageOriginalName(const std::optional<QString>& address, const QString& rawName)
{
    const QString url = trimmedOpt(address);
    const QString name = rawName.trimmed();
    if (url.isEmpty() || !isUsableName(name))
        return;
    const QString mapKey = QString::fromLatin1(kUrlNameMapKey);
    saveTimestampedEntry(mapKey, url, name);
    const QUrl parsed(url);
    const QString path = parsed.isValid() ? parsed.path() : QString();
    if (path.isEmpty())
        return;
    saveTimestampedEntry(mapKey, path, name);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString base = slash >= 0 ? path.mid(slash + 1) : path;
    // A base name equal to the name itself would only map a text to itself, so it is left out.
    if (!base.isEmpty() && base != QLatin1String(".") && base != name)
        saveTimestampedEntry(mapKey, base, name);
}

// A blank id does not end the call; the address, if given, is still recorded. Only an unusable
// name stops everything.
void SavedAddonImagesStore::recordFileIdOriginalName(const std::optional<QString>& fileId, const QString& rawName,
                                                     const std::optional<QString>& imageUrl)
{
    const QString id = trimmedOpt(fileId);
    const QString name = rawName.trimmed();
    if (!isUsableName(name))
        return;
    if (!id.isEmpty())
        saveTimestampedEntry(QString::fromLatin1(kFileIdNameMapKey), id, name);
    if (!trimmedOpt(imageUrl).isEmpty())
        recordResultImageOriginalName(imageUrl, name);
}

// Files the name under every identifier known for a process, each independent of the others, so
// that any single one is enough to find the name later.
void SavedAddonImagesStore::recordProcessOriginalName(const QString& processId, const QString& rawName,
                                                      const std::optional<QString>& fileId,
                                                      const std::optional<QString>& sourceAddress,
                                                      const std::optional<QString>& resultImageUrl)
{
    const QString id = processId.trimmed();
    const QString name = rawName.trimmed();
    if (!isUsableName(name))
        return;
    if (!id.isEmpty())
        saveTimestampedEntry(QString::fromLatin1(kProcessNameMapKey), id, name);
    if (!trimmedOpt(fileId).isEmpty())
        recordFileIdOriginalName(fileId, name);
    if (!trimmedOpt(sourceAddress).isEmpty())
        recordResultImageOriginalName(sourceAddress, name);
    if (!trimmedOpt(resultImageUrl).isEmpty())
        recordResultImageOriginalName(resultImageUrl, name);
}

std::optional<QString> SavedAddonImagesStore::rememberedName(const QString& mapKey, const QString& key)
{
    // Callers pass ids on without testing them, so an empty key has to mean "not found" here.
    if (key.isEmpty())
        return std::nullopt;
    const auto& map = nameMap(mapKey);
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return std::nullopt;
    return usable(*it);
}

namespace {

// The single slot for the workspace callback. It starts as an empty function, which
// workspaceImages() treats like a closed workspace.
SavedAddonImagesStore::WorkspaceImagesSource& workspaceSource()
{
    static SavedAddonImagesStore::WorkspaceImagesSource source;
    return source;
}

// The open workspace's images; none when no workspace is open. A failing
// source counts as none.
std::optional<QList<ImageModelPtr>> workspaceImages()
{
    const auto& source = workspaceSource();
    if (!source)
        return std::nullopt;
    try {
        return source();
    } catch (const std::exception& error) {
        // Logged and swallowed, because the lookups have further places to search and should not
        // fail over this one.
        qCDebug(lcSavedImages) << "workspace images unavailable:" << error.what();
    } catch (...) {
        qCDebug(lcSavedImages) << "workspace images unavailable";
    }
    return std::nullopt;
}

// The file name of a database image: its file name when usable, else the
// base name of its full path when that is non-empty and not UUID-like.
std::optional<QString> entityName(const ImageEntity& image)
{
    if (auto name = usable(image.fileName))
        return name;
    const QString base = baseName(image.fullPath.trimmed());
    if (!base.isEmpty() && !ZHelperFunctions::isUuidString(base))
        return base;
    return std::nullopt;
}

// The database step of the name lookup, in one read job.
QCoro::Task<std::optional<QString>> databaseName(LookupArgs a)
{
    auto& service = LocalDatabaseService::instance();
    // A database that is not open is no error for a name lookup; it just has no answer.
    if (!service.isOpen())
        co_return std::nullopt;
    std::optional<QString> found;
    try {
        auto database = service.database();
        // The search terms are copied into the job, which therefore does not depend on this
        // coroutine's variables.
        auto pending = database->read([a](db::Session& s) -> std::optional<QString> {
            if (!a.processId.isEmpty()) {
                auto process = s.findFirst(processEntitys().where(ProcessEntity::processIdEqualTo(a.processId)));
                if (process) {
                    // The linked image must be loaded explicitly before get() can return it.
                    s.load(*process, &ProcessEntity::image);
                    if (const ImageEntity* image = process->image.get()) {
                        // When the process's image has no usable name the search goes on with the
                        // ids instead of ending here.
                        if (auto name = entityName(*image))
                            return name;
                    }
                }
            }
            QStringList keys;
            // The same id often arrives in several arguments; skipping repeats saves queries that
            // would give the same answer.
            for (const QString& key : {a.uuid, a.id, a.originId}) {
                if (!key.isEmpty() && !keys.contains(key))
                    keys.append(key);
            }
            for (const QString& key : keys) {
                // Only the first row found for a key is considered. If its name is unusable, the
                // next key is tried, not another row.
                auto image = s.findFirst(imageEntitys().where(ImageEntity::uuidEqualTo(key) ||
                                                              ImageEntity::remoteIdEqualTo(key) ||
                                                              ImageEntity::jobIdEqualTo(key)));
                if (image) {
                    if (auto name = entityName(*image))
                        return name;
                }
            }
            QStringList addresses;
            for (const QString& address : {a.resultUrl, a.sourceUrl}) {
                if (!address.isEmpty() && !addresses.contains(address))
                    addresses.append(address);
            }
            for (const QString& address : addresses) {
                auto image = s.findFirst(imageEntitys().where(ImageEntity::urlEqualTo(address)));
                if (image) {
                    if (auto name = entityName(*image))
                        return name;
                }
            }
            return std::nullopt;
        });
        // Awaited inside the try block, so an exception from the job is caught too and leaves the
        // result empty.
        found = co_await pending;
    } catch (const std::exception& error) {
        qCDebug(lcSavedImages) << "database name lookup failed:" << error.what();
    } catch (...) {
        qCDebug(lcSavedImages) << "database name lookup failed";
    }
    co_return found;
}

} // namespace

void SavedAddonImagesStore::setWorkspaceImagesSource(WorkspaceImagesSource source)
{
    workspaceSource() = std::move(source);
}

std::optional<QList<ImageModelPtr>> SavedAddonImagesStore::currentWorkspaceImages()
{
    return workspaceImages();
}

QCoro::Task<> SavedAddonImagesStore::loadSavedImages(QStringList keys)
{
    // Every list not yet in memory is parsed and its files checked together
    // on the thread pool; the UI thread only hands over the stored values
    // (shared, not copied) and adopts the records made from them.
    QStringList pending;
    // Runs parallel to pending: the value at an index belongs to the key at the same index, and
    // the parse job relies on that.
    QList<QJsonValue> stored;
    for (const QString& key : keys) {
        // Empty keys, lists already in memory and repeats are skipped. A list must not be loaded
        // twice, since a second object for one key would split its holders.
        if (key.isEmpty() || cachedList(key) || pending.contains(key))
            continue;
        pending.append(key);
        stored.append(store().read(QLatin1String(kListKeyPrefix) + key));
    }
    if (pending.isEmpty())
        co_return;
    // A list written meanwhile is read again here rather than replaced by
    // what was parsed before the write.
    KeyValueStore* kv = &store();
    // The connection ends when this local object is destroyed with the coroutine. The set of
    // written keys is shared, so the slot does not depend on a local variable.
    QObject watcher;
    auto written = std::make_shared<QSet<QString>>();
    QObject::connect(kv, &KeyValueStore::valueChanged, &watcher,
                     [written](const QString& storeKey) { written->insert(storeKey); });
    // The cut-off and the time are evaluated here, before the job starts, because finding them
    // reads the shared state and the preferences, which the pool thread must not touch.
    auto parsing = inBackground([pending, stored, cutoff = expiryCutoff(), now = nowMs()] {
        QList<ParsedList> parsed;
        parsed.reserve(pending.size());
        for (qsizetype i = 0; i < pending.size(); ++i)
            parsed.append(parseList(pending.at(i), stored.at(i), cutoff, now));
        return parsed;
    });
    const QList<ParsedList> parsed = co_await parsing;
    // The store may have been switched during the wait. The parsed records would then belong to
    // the old one, so every list is read again.
    const bool sameStore = kv == &store();
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const QString& key = pending.at(i);
        if (cachedList(key))
            continue; // loaded by a synchronous read while the parse ran
        // Takes the parsed result only if the store is the same and the key was not written in the
        // meantime; otherwise an image saved during the parse would vanish from memory.
        const bool changed = !sameStore || written->contains(QLatin1String(kListKeyPrefix) + key);
        state().lists.append({key, changed ? loadList(key, store()) : adoptList(key, store(), parsed.at(i))});
    }
}

QCoro::Task<std::shared_ptr<SavedImageList>> SavedAddonImagesStore::loadRxSavedImages(QString key)
{
    if (key.isEmpty())
        co_return std::make_shared<SavedImageList>();
    auto loading = loadSavedImages(QStringList{key});
    co_await loading;
    // Normally this just returns the list cached by the load above. If the cache was cleared
    // during the wait, it is read again synchronously.
    co_return getRxSavedImages(key);
}

// Searches from the nearest source to the farthest and stops at the first usable name. The
// arguments are taken by value because the coroutine may outlive the caller's strings.
QCoro::Task<std::optional<QString>> SavedAddonImagesStore::findOriginalFileName(QString id, QString originId,
                                                                                QString processId, QString resultUrl,
                                                                                QString sourceUrl, QString uuid)
{
    const LookupArgs a{id.trimmed(),        originId.trimmed(),  processId.trimmed(),
                       resultUrl.trimmed(), sourceUrl.trimmed(), uuid.trimmed()};
    // With nothing to search for, this return avoids loading every list and asking the database in
    // vain.
    if (a.id.isEmpty() && a.originId.isEmpty() && a.processId.isEmpty() && a.resultUrl.isEmpty() &&
        a.sourceUrl.isEmpty() && a.uuid.isEmpty())
        co_return std::nullopt;

    // 1. The process the result came from.
    if (auto name = rememberedName(QString::fromLatin1(kProcessNameMapKey), a.processId))
        co_return name;
    // 2. The service file ids.
    for (const QString* key : {&a.originId, &a.id, &a.uuid}) {
        if (auto name = rememberedName(QString::fromLatin1(kFileIdNameMapKey), *key))
            co_return name;
    }
    // 3. The addresses, then their paths and base names.
    const QString urlMap = QString::fromLatin1(kUrlNameMapKey);
    // The result address is tried with all its forms before the source address, so the name
    // recorded for the result wins if the two differ.
    for (const QString* address : {&a.resultUrl, &a.sourceUrl}) {
        if (address->isEmpty())
            continue;
        if (auto name = rememberedName(urlMap, *address))
            co_return name;
        // The path helps when the same file is asked for with another query or host than the one
        // recorded; the full address would miss then.
        const QUrl parsed(*address);
        if (!parsed.isValid())
            continue;
        const QString path = parsed.path();
        if (path.isEmpty())
            continue;
        if (auto name = rememberedName(urlMap, path))
            co_return name;
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString base = slash >= 0 ? path.mid(slash + 1) : path;
        if (!base.isEmpty() && base != QLatin1String(".")) {
            if (auto name = rememberedName(urlMap, base))
                co_return name;
        }
    }
    // 4. The lists already in memory, in the order they were first used.
    const auto cached = state().lists;
    for (const auto& [key, list] : cached) {
        for (const auto& record : *list) {
            if (auto name = matchRecord(*record, a))
                co_return name;
        }
    }
    // 5. The open workspace.
    if (const auto images = workspaceImages()) {
        for (const auto& record : *images) {
            if (record) {
                if (auto name = matchRecord(*record, a))
                    co_return name;
            }
        }
    }
    // 6. All known lists, loading those not yet in memory (files checked off
    // the UI thread).
    co_await loadSavedImages(knownAddonKeys());
    // Lists already seen in step 4 are searched again here, which costs time but cannot change the
    // outcome, as they did not match before unless altered during the wait.
    for (const QString& key : knownAddonKeys()) {
        const auto list = getRxSavedImages(key);
        for (const auto& record : *list) {
            if (auto name = matchRecord(*record, a))
                co_return name;
        }
    }
    // 7. The local database.
    const std::optional<QString> name = co_await databaseName(a);
    co_return name;
}

// Collects local paths for an image from the workspace and then from the saved lists, best
// candidates first. Nothing checks that the files exist, so the caller has to try them in turn.
QCoro::Task<QStringList> SavedAddonImagesStore::findLocalOriginalPathCandidates(QString fileIdArg, QString imageUrlArg,
                                                                                QString uuidArg)
{
    const QString fileId = fileIdArg.trimmed();
    const QString url = imageUrlArg.trimmed();
    const QString uuid = uuidArg.trimmed();
    QStringList found;
    if (fileId.isEmpty() && url.isEmpty() && uuid.isEmpty())
        co_return found;
    // Only equal ids or addresses count here. The looser base-name match of matchRecord() is not
    // used, so a different image that happens to share a file name adds no path.
    const auto visit = [&](const ImageModel& r) {
        const bool matches = (!uuid.isEmpty() && r.uuid.trimmed() == uuid) ||
                             (!fileId.isEmpty() && trimmedOpt(r.fileId) == fileId) ||
                             (!url.isEmpty() && (trimmedOpt(r.imageUrl) == url || r.imageEditedUrl.trimmed() == url));
        if (!matches)
            return;
        // The original comes before the working copy, so a caller taking the first entry gets the
        // user's own file where it is known.
        for (const QString& path : {trimmedOpt(r.originalFullPath), r.fullPath.trimmed()}) {
            // A path member can hold a web address, which is no local path, and the same image
            // often sits in several lists, hence the test for repeats.
            if (!path.isEmpty() && !isRemote(path) && !found.contains(path))
                found.append(path);
        }
    };
    if (const auto images = workspaceImages()) {
        for (const auto& record : *images) {
            if (record)
                visit(*record);
        }
    }
    // Loaded beforehand in the background, so that getRxSavedImages() below finds each list in
    // memory and does not check files on the UI thread.
    co_await loadSavedImages(knownAddonKeys());
    for (const QString& key : knownAddonKeys()) {
        const auto list = getRxSavedImages(key);
        for (const auto& record : *list)
            visit(*record);
    }
    co_return found;
}

} // namespace zarvi
