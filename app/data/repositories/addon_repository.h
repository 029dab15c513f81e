#pragma once
// The add-on side of the photo service: the catalogue and one add-on's
// details, the usage counters, the rendered-photo list, the 26 add-on batch
// submits, and the user's favourite add-ons kept in the local database.
#include "data/models/addon_model.h"
#include "utils/constants/enums.h"
#include "utils/response/addon_batch_submit_response.h"
#include "utils/response/quota_response.h"
#include "utils/response/render_photo_response.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvi {

class HttpClient;
namespace db {
class Database;
} // namespace db

class AddonRepository {
public:
    using OptionMaps = QList<QJsonObject>;
    static constexpr int kRenderPhotoPageSize = 20;

    explicit AddonRepository(HttpClient& client);
    // The local database holding the favourites; by default the one the
    // local database service has open, looked up at each use.
    void setDatabase(std::function<std::shared_ptr<db::Database>()> database) { m_database = std::move(database); }

    // Failures: the missing-token ZExceptions unchanged, else a ServiceError
    // with the text to show.
    QCoro::Task<QList<AddonModel>> getAllAddons();
    QCoro::Task<AddonModel> getAddonDetails(QString addonId);
    QCoro::Task<std::optional<QuotaData>> getQuota();
    QCoro::Task<QList<RenderPhotoModel>> getRenderPhotos(int page);

    // Flips the add-on's favourite state for the signed-in user and sets its
    // isFavoriteAddon to match once the transaction has completed. `addon`
    // must stay alive until the call completes. A database failure reaches
    // the caller unchanged and leaves the flag as it was.
    QCoro::Task<> toggleFavorite(AddonModel& addon);

    // ---- batch submits: one request with one option map per image. A
    // refusal whose body has the shape of a batch reply is returned as the
    // reply; other failures are a ServiceError (or the missing-token
    // ZExceptions).
    QCoro::Task<AddonBatchSubmitResponse> skinRetouch(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> makeupRetouch(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> faceRetouch(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> styleTransfer(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> swapFace(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> inpaintWhiteMask(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> removeObject(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> addDetail(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> reflectedGlass(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> enhanceFace(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> idPhoto(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> bodyShape(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> headSwap(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> fashionTryon(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> productRetouch(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> productBackground(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> beautifyHouse(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> beautifySurface(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> visualEffect(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> weatherEffect(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> lightingEffect(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> portrait(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> backgroundReplace(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> restoreColorize(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> promptEdit(OptionMaps data);
    QCoro::Task<AddonBatchSubmitResponse> upscale(OptionMaps data);

    // The operation of `addon`, as the apply queue picks it.
    QCoro::Task<AddonBatchSubmitResponse> submit(Addons addon, OptionMaps data);
    // "ai-addons/" and the add-on's submit path ("swapface", "bodyshape"
    // without a hyphen).
    static QString submitPath(Addons addon);

private:
    QCoro::Task<AddonBatchSubmitResponse> postAddonBatch(OptionMaps data, QString path);
    std::shared_ptr<db::Database> database() const;

    HttpClient& m_client;
    std::function<std::shared_ptr<db::Database>()> m_database;
};

} // namespace zarvi
