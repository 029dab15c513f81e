#include "bootstrap/segmentation_hooks.h"

#include "features/services/shutdown/app_shutdown_service.h"
#include "utils/segmentation/sam_model_downloader.h"
#include "utils/segmentation/sam_segment_service.h"
#include "utils/segmentation/segmentation_log.h"

#include <QFile>

namespace zarvi {

namespace {

QCoro::Task<> disposeSharedSegmentation()
{
    if (SamSegmentService* service = SamSegmentService::existing())
        co_await service->dispose();
}

// A model list given by the configuration (any build): its files carry
// their sizes and digests, so what is downloaded is checked all the same.
void takeConfiguredManifest()
{
    const QString path = qEnvironmentVariable("ZARVI_SAM_MODEL_MANIFEST");
    if (path.isEmpty())
        return;
    QFile file(path);
    std::optional<SamModelManifest> manifest;
    if (file.size() < 64 * 1024 && file.open(QIODevice::ReadOnly))
        manifest = SamModelManifest::fromJson(file.readAll());
    if (!manifest) {
        qCWarning(lcSegmentation).noquote() << QStringLiteral("[SamModelDownloader] ignoring the manifest in ") + path;
        return;
    }
    SamModelDownloader::setManifest(*manifest);
    qCInfo(lcSegmentation).noquote()
        << QStringLiteral("[SamModelDownloader] models from ") +
               manifest->encoder.url.adjusted(QUrl::RemoveFilename | QUrl::RemoveUserInfo).toString();
}

} // namespace

void installSegmentationHooks()
{
    AppShutdownService::steps().disposeSegmentation = &disposeSharedSegmentation;
    takeConfiguredManifest();
}

} // namespace zarvi
