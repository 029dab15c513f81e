/*
 * Fetches the add-on catalogue, quota and rendered photos from the service, keeps favourites in
 * the local database and submits add-on batches. The fetching calls run a coroutine lambda under
 * ServiceErrors::guard with a rule for their kind of request. Submissions go from the generated
 * methods through submit to postAddonBatch, which sorts its errors itself and hands a readable
 * refusal back as an ordinary reply. toggleFavorite writes the records that getAllAddons later
 * matches against the catalogue.
 */
#include "data/repositories/addon_repository.h"

#include "core/clock.h"
#include "core/service_container.h"
#include "data/local/local_database_service.h"
#include "data/local/stored_records.h"
#include "data/repositories/repository_hooks.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/network/http_client.h"
#include "utils/network/network_hooks.h"
#include "utils/network/service_error_rules.h"
#include "utils/network/z_api_utils.h"
#include "utils/response/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace zarvi {

namespace {

// One row of the submit table. The path is relative to "ai-addons/", and a null logPrefix means
// that submit writes no log line for the add-on.
struct SubmitRoute {
    Addons addon;
    const char* path;
    const char* logPrefix; // the body is written to the debug log first
};

// The submit path of every add-on. Two paths are written without the
// hyphen of the add-on's slug.
constexpr SubmitRoute kSubmitRoutes[] = {
    {Addons::skinRetouch, "skin-retouch", "skinRetouch data "},
    {Addons::makeupRetouch, "makeup-retouch", "makeupRetouch data "},
    {Addons::faceRetouch, "face-retouch", "faceRetouch data "},
    {Addons::styleTransfer, "style-transfer", nullptr},
    {Addons::swapFace, "swapface", "swapFace data "},
    {Addons::inpaintWhiteMask, "inpaint-white-mask", nullptr},
    {Addons::removeObject, "remove-object", nullptr},
    {Addons::addDetail, "add-detail", nullptr},
    {Addons::reflectedGlass, "reflected-glass", nullptr},
    {Addons::enhanceFace, "enhance-face", "enhanceFace data "},
    {Addons::idPhoto, "id-photo", nullptr},
    {Addons::bodyShape, "bodyshape", nullptr},
    {Addons::headSwap, "head-swap", nullptr},
    {Addons::fashionTryon, "fashion-tryon", nullptr},
    {Addons::productRetouch, "product-retouch", nullptr},
    {Addons::productBackground, "product-background", nullptr},
    {Addons::beautifyHouse, "beautify-house", nullptr},
    {Addons::beautifySurface, "beautify-surface", nullptr},
    {Addons::visualEffect, "visual-effect", nullptr},
    {Addons::weatherEffect, "weather-effect", nullptr},
    {Addons::lightingEffect, "lighting-effect", nullptr},
    {Addons::portrait, "portrait", nullptr},
    {Addons::backgroundReplace, "background-replace", nullptr},
    {Addons::restoreColorize, "restore-colorize", nullptr},
    {Addons::promptEdit, "prompt-edit", nullptr},
    {Addons::upscale, "upscale", nullptr},
};

// Searches the table in order and returns a reference into static storage, so it stays valid for
// as long as the program runs. An add-on without a row throws. As submit is no coroutine, that
// exception reaches its caller at the call itself and not through the returned task.
const SubmitRoute& routeOf(Addons addon)
{
    for (const SubmitRoute& route : kSubmitRoutes)
        if (route.addon == addon)
            return route;
    throw std::logic_error("no submit path for the add-on");
}

// Wraps the option maps as {"data": [...]} in the order given; an empty list gives an empty array.
// Both the log line and the request are built here, so they show the same body.
QJsonObject batchBody(const AddonRepository::OptionMaps& data)
{
    QJsonArray list;
    for (const QJsonObject& options : data)
        list.append(options);
    return {{QStringLiteral("data"), list}};
}

QString connectionErrorText()
{
    return Network::text(QStringLiteral("general.connectionError"),
                         QStringLiteral("Unable to connect to the server. Please check your network connection and try "
                                        "again."));
}

// A refusal that the queue can read: a map holding one of the members of a
// batch reply.
bool hasBatchShape(const QJsonValue& body)
{
    if (!body.isObject())
        return false;
    const QJsonObject object = body.toObject();
    // One known member is enough, whatever its value: {"error": null} passes, while {"message":
    // "x"} does not and is later reported as a connection error.
    for (const char* member : {"results", "process_ids", "summary", "success", "error"})
        if (object.contains(QLatin1String(member)))
            return true;
    return false;
}

} // namespace

AddonRepository::AddonRepository(HttpClient& client) : m_client(client) {}

std::shared_ptr<db::Database> AddonRepository::database() const
{
    // A database source set on the repository takes precedence over the application's shared one,
    // and the choice is made anew at each call.
    if (m_database)
        return m_database();
    return LocalDatabaseService::instance().database();
}

// The calls keep only what outlives the repository (the application's one
// REST client, the database): a repository made for a route is disposed with
// it, possibly while a call of it is still on its way.
QCoro::Task<QList<AddonModel>> AddonRepository::getAllAddons()
{
    // database() is evaluated here, while the repository is certain to exist, and the lambda keeps
    // the shared pointer. Calling it inside the coroutine would need this after a suspension.
    return ServiceErrors::guard<QList<AddonModel>>(
        ServiceErrorRule::catalogue(), [client = &m_client, db = database()]() -> QCoro::Task<QList<AddonModel>> {
            // The favourites come first, before the token is read.
            QSet<QString> favourites;
            // Without a signed-in user the set stays empty and the catalogue is still fetched,
            // only with no favourites added from the database.
            if (const std::optional<QString> userId = Repositories::currentUserId(client->store())) {
                const QString id = *userId;
                // The job is named before it is awaited: GCC 12 destroys a
                // temporary inside a co_await expression twice, and with it the
                // texts the function captured.
                auto reading = db->read([id](db::Session& session) {
                    return session.findTexts(favoriteAddonEntitys().where(FavoriteAddonEntity::userIdEqualTo(id)),
                                             FavoriteAddonEntity::addonIdProperty);
                });
                const QStringList addonIds = co_await reading;
                favourites = QSet<QString>(addonIds.begin(), addonIds.end());
            }

            const HttpResponse response = co_await client->get(QStringLiteral("ai-addons/list-addons"));
            const QJsonValue data = ServiceErrors::checkedData(response, QStringLiteral("addons"));
            // A null or absent list is let through and read as an empty catalogue, since toArray
            // then gives an empty array. Any other kind is reported as a type error instead of
            // passing for an empty list.
            if (!data.isNull() && !data.isUndefined() && !data.isArray())
                json::typeError(QStringLiteral("data"), "a list", data);

            QList<AddonModel> addons;
            for (const QJsonValue& element : data.toArray()) {
                AddonModel addon = AddonModel::fromJson(json::objectElement(element, QStringLiteral("data")));
                // The flag is only ever raised here, so a value set by AddonModel::fromJson is not
                // cleared. An add-on without an id cannot be matched.
                if (addon.id && favourites.contains(*addon.id))
                    addon.isFavoriteAddon = true;
                addons.append(std::move(addon));
            }
            co_return addons;
        });
}

QCoro::Task<AddonModel> AddonRepository::getAddonDetails(QString addonId)
{
    return ServiceErrors::guard<AddonModel>(
        ServiceErrorRule::catalogue(), [client = &m_client, addonId]() -> QCoro::Task<AddonModel> {
            const HttpResponse response = co_await client->get(ZApiUtils::addonDetail(addonId));
            const QJsonValue data = ServiceErrors::checkedData(response, QStringLiteral("addon details"));
            // Stricter than the catalogue: null or absent data is a type error here, because there
            // is no empty add-on to return.
            if (!data.isObject())
                json::typeError(QStringLiteral("data"), "an object", data);
            co_return AddonModel::fromJson(data.toObject());
        });
}

QCoro::Task<std::optional<QuotaData>> AddonRepository::getQuota()
{
    return ServiceErrors::guard<std::optional<QuotaData>>(
        ServiceErrorRule::quotaAndPhotos(), [client = &m_client]() -> QCoro::Task<std::optional<QuotaData>> {
            const HttpResponse response = co_await client->get(QStringLiteral("ai-addons/quota"));
            // Called for its check only. The data it returns is dropped, and QuotaResponse reads
            // the whole body instead; the result is none when that body has no quota.
            ServiceErrors::checkedData(response, QStringLiteral("quota"));
            co_return QuotaResponse::fromJson(response.data.toObject()).data;
        });
}

QCoro::Task<QList<RenderPhotoModel>> AddonRepository::getRenderPhotos(int page)
{
    return ServiceErrors::guard<QList<RenderPhotoModel>>(
        ServiceErrorRule::quotaAndPhotos(), [client = &m_client, page]() -> QCoro::Task<QList<RenderPhotoModel>> {
            const QJsonObject body{{QStringLiteral("page"), page},
                                   {QStringLiteral("limit"), kRenderPhotoPageSize},
                                   {QStringLiteral("order_by"), QStringLiteral("created_at")}};
            const HttpResponse response =
                co_await client->post(QStringLiteral("ai-addons/list-render-photos"), RequestBody::fromJson(body));
            const QJsonValue rawData = ServiceErrors::checkedData(response, QStringLiteral("render photos"));
            if (!rawData.isNull() && !rawData.isUndefined() && !rawData.isArray())
                json::typeError(QStringLiteral("data"), "a list", rawData);
            // The untouched elements are kept beside the parsed ones, because a RenderPhotoModel
            // is built from both.
            const QJsonArray rawList = rawData.toArray();
            const RenderPhotoResponse parsed = RenderPhotoResponse::fromJson(response.data.toObject());

            QList<RenderPhotoModel> photos;
            const QList<RenderPhotoItem> items = parsed.data.value_or(QList<RenderPhotoItem>{});
            // Items are paired with raw elements by position, item 2 with raw element 2. This
            // holds only while RenderPhotoResponse keeps one item per element in the same order; a
            // parser that skipped elements would shift the pairs.
            for (qsizetype i = 0; i < items.size(); ++i) {
                std::optional<QJsonObject> raw;
                // The item is still added when its raw element is missing or is no object, then
                // without raw data.
                if (i < rawList.size() && rawList.at(i).isObject())
                    raw = rawList.at(i).toObject();
                photos.append(RenderPhotoModel::fromItem(items.at(i), raw));
            }
            co_return photos;
        });
}

// Adds the add-on to the user's favourites or takes it out again. The add-on is held by reference
// and written after the database job, so it must outlive the returned task.
QCoro::Task<> AddonRepository::toggleFavorite(AddonModel& addon)
{
    const std::optional<QString> userId = Repositories::currentUserId(m_client.store());
    // Both ids form the key of a favourite. If either is missing, the database and the add-on are
    // left as they were.
    if (!userId || !addon.id)
        co_return;
    FavoriteAddonEntity made;
    made.userId = *userId;
    made.addonId = *addon.id;
    // Required texts are stored empty, never absent.
    made.name = addon.name.isNull() ? QStringLiteral("") : addon.name;
    made.imageUrl = addon.imageUrl;
    made.function = addon.key.isNull() ? QStringLiteral("") : addon.key;
    made.description = addon.description;
    made.createdAt = Clock::instance().now();

    // Named before it is awaited (see getAllAddons): the captured record
    // shares its texts with `addon`.
    auto writing = database()->write([made](db::Session& session) mutable {
        // The stored record decides the direction, not addon.isFavoriteAddon. Looking up and
        // changing happen in the same write job. If the flag says false but a record exists, the
        // record is removed and the flag stays false.
        const std::optional<FavoriteAddonEntity> found = session.findFirst(favoriteAddonEntitys().where(
            FavoriteAddonEntity::userIdEqualTo(made.userId) && FavoriteAddonEntity::addonIdEqualTo(made.addonId)));
        if (!found) {
            session.put(made);
            return true;
        }
        // Removal goes by the id of the record that was found, as made was never stored and has no
        // such id.
        session.remove<FavoriteAddonEntity>(found->id);
        return false;
    });
    const bool favourite = co_await writing;
    // Set only after the job has finished, so a failed write leaves the flag unchanged.
    addon.isFavoriteAddon = favourite;
}

// For Addons::swapFace this gives "ai-addons/swapface". Throws like routeOf for an add-on without
// a row.
QString AddonRepository::submitPath(Addons addon)
{
    return QStringLiteral("ai-addons/") + QLatin1String(routeOf(addon).path);
}

QCoro::Task<AddonBatchSubmitResponse> AddonRepository::submit(Addons addon, OptionMaps data)
{
    const SubmitRoute& route = routeOf(addon);
    // The log line has to be written before the return below, which moves the data away.
    if (route.logPrefix) {
        Network::debug(QLatin1String(route.logPrefix) +
                       QString::fromUtf8(QJsonDocument(batchBody(data)).toJson(QJsonDocument::Compact)));
    }
    return postAddonBatch(std::move(data), submitPath(addon));
}

// Sends one batch and sorts the outcome into a reply or an exception. The parameters are taken by
// value so that the coroutine owns them while the request is under way.
QCoro::Task<AddonBatchSubmitResponse> AddonRepository::postAddonBatch(OptionMaps data, QString path)
{
    // Control gets past the try block only with exactly one of these two set: a refusal that could
    // be read, or a failure still to be worded. The other ways out return or throw directly.
    std::optional<AddonBatchSubmitResponse> refusal;
    std::exception_ptr failure;
    try {
        RequestOptions options;
        options.sendAppVersion = true;
        const HttpResponse response = co_await m_client.post(path, RequestBody::fromJson(batchBody(data)), options);
        // This ServiceError is thrown inside the try and caught by the ServiceError handler below,
        // which passes it on with its text unchanged. Without that handler it would be worded a
        // second time.
        if (!response.data.isObject())
            throw ServiceError(QStringLiteral("Unexpected error occurred: invalid response"));
        AddonBatchSubmitResponse reply = AddonBatchSubmitResponse::fromJson(response.data.toObject());
        // The quota is refreshed only after an accepted batch. A reply with success false is still
        // returned normally.
        if (reply.success)
            Repositories::refreshQuota();
        co_return reply;
    } catch (const ZExceptions& error) {
        // Only a log line is written for this code; the exception itself goes on to the caller
        // like the other ZExceptions.
        if (error.code == QLatin1String("login-token-notfound"))
            Network::debug(QStringLiteral("Token not found, logging out user..."));
        throw;
    } catch (const ServiceError&) {
        throw;
    } catch (const RequestError& error) {
        // With no response, or with a body that is no batch reply, the caller gets the connection
        // text. A throw from this handler leaves the function and is not caught by the catch-all
        // beside it.
        if (!error.hasResponse() || !hasBatchShape(error.response()->data))
            throw ServiceError(connectionErrorText());
        try {
            // A body such as {"success": false} with an error status becomes a normal reply here,
            // so callers must look at its success member and not rely on exceptions alone.
            refusal = AddonBatchSubmitResponse::fromJson(error.response()->data.toObject());
        } catch (...) {
            failure = std::current_exception(); // an unreadable refusal, worded below
        }
    } catch (...) {
        failure = std::current_exception(); // worded below
    }
    if (refusal)
        co_return *refusal; // the service's refusal, for the queue to read
    try {
        // Throwing the stored failure again allows it to be sorted by type: a std::exception adds
        // its own message, anything else gets a fixed text. It must not be null here, which the
        // refusal check above ensures.
        std::rethrow_exception(failure);
    } catch (const std::exception& other) {
        throw ServiceError(QStringLiteral("Unexpected error occurred: ") + QString::fromUtf8(other.what()));
    } catch (...) {
        throw ServiceError(QStringLiteral("Unexpected error occurred: unknown failure"));
    }
}

// Defines a method whose name is also the enumerator it submits, so the two must be spelled alike.
#define ZARVI_ADDON_SUBMIT(name)                                                                                       \
    QCoro::Task<AddonBatchSubmitResponse> AddonRepository::name(OptionMaps data)                                       \
    {                                                                                                                  \
        return submit(Addons::name, std::move(data));                                                                  \
    }
// A name listed here also needs a row in kSubmitRoutes. Without one the code still compiles, but
// the method throws from routeOf when it is called.
ZARVI_ADDON_SUBMIT(skinRetouch)
ZARVI_ADDON_SUBMIT(makeupRetouch)
ZARVI_ADDON_SUBMIT(faceRetouch)
ZARVI_ADDON_SUBMIT(styleTransfer)
ZARVI_ADDON_SUBMIT(swapFace)
ZARVI_ADDON_SUBMIT(inpaintWhiteMask)
ZARVI_ADDON_SUBMIT(removeObject)
ZARVI_ADDON_SUBMIT(addDetail)
ZARVI_ADDON_SUBMIT(reflectedGlass)
ZARVI_ADDON_SUBMIT(enhanceFace)
ZARVI_ADDON_SUBMIT(idPhoto)
ZARVI_ADDON_SUBMIT(bodyShape)
ZARVI_ADDON_SUBMIT(headSwap)
ZARVI_ADDON_SUBMIT(fashionTryon)
ZARVI_ADDON_SUBMIT(productRetouch)
ZARVI_ADDON_SUBMIT(productBackground)
ZARVI_ADDON_SUBMIT(beautifyHouse)
ZARVI_ADDON_SUBMIT(beautifySurface)
ZARVI_ADDON_SUBMIT(visualEffect)
ZARVI_ADDON_SUBMIT(weatherEffect)
ZARVI_ADDON_SUBMIT(lightingEffect)
ZARVI_ADDON_SUBMIT(portrait)
ZARVI_ADDON_SUBMIT(backgroundReplace)
ZARVI_ADDON_SUBMIT(restoreColorize)
ZARVI_ADDON_SUBMIT(promptEdit)
ZARVI_ADDON_SUBMIT(upscale)
#undef ZARVI_ADDON_SUBMIT

} // namespace zarvi
