#pragma once
// The forms of head swap (a hint, then the reference image) and fashion
// try-on (a template, the outfit image or a prompt). Neither keeps state:
// they follow their holders.
#include "features/workspace/settings/scene/scene_settings_form.h"

#include <QStringList>

namespace zarvi {

class ServiceContainer;

class FashionTryonSettingsController;
class HeadSwapSettingsController;

class HeadSwapSettingsForm : public QWidget {
    Q_OBJECT
public:
    // Over the holder registered in `container`.
    explicit HeadSwapSettingsForm(ServiceContainer& container, QWidget* parent = nullptr);
    SavedAddonImageUploadZone* imageZone() const { return m_zone; }
#ifndef Q_MOC_RUN
    void launchTask(QCoro::Task<> task)
    {
        m_scope.launch(std::move(task));
    }
#endif

private:
    SavedAddonImageUploadZoneConfig zoneConfig();

    HeadSwapSettingsController* m_tool;
    SavedAddonImageUploadZone* m_zone = nullptr;
    RequestScope m_scope;
};

class FashionTryonSettingsForm : public SceneImageTabForm {
    Q_OBJECT
public:
    // Over the holder registered in `container`.
    explicit FashionTryonSettingsForm(ServiceContainer& container, QWidget* parent = nullptr);
    AddonTemplateSelector* selector() const { return m_selector; }

protected:
    QWidget* buildTab(int tab) override;
    ReferenceImageChoice& imageChoice() const override;
    scene_forms::ReferenceZoneLook zoneLook() const override;
    QList<const ObservableBase*> refreshSources(int tab) const override;
    void refreshTab(int tab) override;

private:
    void updateSelector();
    FashionTryonSettingsController* m_tool;
    QPointer<AddonTemplateSelector> m_selector;
};

class ReferenceToolForms {
public:
    ReferenceToolForms() = delete;
    // Registers both forms with the settings panel, over the holders
    // registered in `container` (made only while those are registered).
    static void install(ServiceContainer& container);
};

} // namespace zarvi
