#include "bootstrap/external_editor_wiring.h"

#include "core/service_container.h"
#include "features/services/external_editor/external_editor_presence.h"
#include "features/services/external_editor/photoshop_open_service.h"
#include "features/services/external_editor/photoshop_result_opener.h"
#include "features/services/preferences/preview_setting_controller.h"
#include "features/workspace/export_queue/export_psd_sidecar.h"
#include "features/workspace/photoshop_editor_launcher.h"

namespace zarvi {
namespace {

// The editor buttons' view of the open service.
class OpenServiceOpener final : public PhotoshopResultOpener {
public:
    explicit OpenServiceOpener(ServiceContainer& container) : m_container(container) {}
    Observable<bool>& openingFlag() override { return PhotoshopOpenService::registeredIn(m_container).isOpening; }
    QCoro::Task<PhotoshopOpenOutcome> openResult(ImageModelPtr image) override
    {
        auto opening = PhotoshopOpenService::registeredIn(m_container).openAddonImage(std::move(image));
        PhotoshopOpenOutcome outcome = co_await opening;
        co_return outcome;
    }

private:
    ServiceContainer& m_container;
};

// The export queue's view of it: the PSD beside an export.
class OpenServicePsdSidecar final : public ExportPsdSidecar {
public:
    explicit OpenServicePsdSidecar(ServiceContainer& container) : m_container(container) {}
    QCoro::Task<> exportPsdAlongside(ImageModelPtr image, QString savedPath, QString psdPath) override
    {
        auto exporting =
            PhotoshopOpenService::registeredIn(m_container).exportPsdAlongside(std::move(image), savedPath, psdPath);
        co_await exporting;
    }

private:
    ServiceContainer& m_container;
};

// The export dialog's view of the preferences' editor-found flag: the
// registered holder's (made at this lookup when it is registered lazily),
// else a flag that stays false.
class PreferencesEditorPresence final : public ExternalEditorPresence {
public:
    Observable<bool>& editorFound() override
    {
        ServiceContainer& container = ServiceContainer::instance();
        if (container.isRegistered<PreviewSettingController>())
            return container.find<PreviewSettingController>().photoshopDetected;
        return m_none;
    }

private:
    Observable<bool> m_none{false};
};

} // namespace

void installExternalEditor()
{
    // The preferences' holder asks for it once it has started.
    PreviewSettingController::hooks().loadPhotoshopInstallDir = [] {
        if (auto* preferences = ServiceContainer::instance().findOrNull<PreviewSettingController>())
            preferences->loadPhotoshopInstallDir();
    };
    ServiceContainer& container = ServiceContainer::instance();
    container.lazyPut<PhotoshopResultOpener>([&container] { return new OpenServiceOpener(container); }, true);
    container.lazyPut<ExportPsdSidecar>([&container] { return new OpenServicePsdSidecar(container); }, true);
    container.lazyPut<ExternalEditorPresence>([] { return new PreferencesEditorPresence; }, true);
    container.lazyPut<ExternalEditorLauncher>([&container] { return new PhotoshopEditorLauncher(container); }, true);
}

} // namespace zarvi
