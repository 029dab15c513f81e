/*
 * Builds the widgets for two reference tools and keeps them in line with their holders. install()
 * registers a factory for each; a factory looks its holder up when it is called and makes a form
 * only if it finds one. The head swap form is a fixed column whose image zone gets a new config
 * when an observable changes. The fashion try-on form builds one tab at a time through the
 * overrides of its base, and refreshes the template selector in place.
 */
#include "features/workspace/settings/reference/reference_tool_forms.h"

#include "core/service_container.h"
#include "features/workspace/screen/addon_settings_forms.h"
#include "features/workspace/settings/reference/fashion_tryon_settings_controller.h"
#include "features/workspace/settings/reference/head_swap_settings_controller.h"
#include "features/workspace/settings/scene/scene_prompt_forms.h"
#include "features/workspace/settings/shared/addon_prompt_section.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace zarvi {

namespace {

// The zone's texts of head swap and fashion try-on, which name the same
// parts.
template <class Texts>
scene_forms::ReferenceZoneLook referenceLook(const Texts& texts)
{
    // Works for any texts type that has these six methods. Designated initialisers must keep the
    // order in which the struct declares its members.
    return {.uploadTitle = texts.dragDropHint(),
            .pickLabel = texts.chooseFromDevice(),
            .replaceLabel = texts.replaceImage(),
            .removeLabel = texts.removeImage(),
            .selectedLabel = texts.referenceSelected(),
            .processingLabel = texts.uploading(),
            .previewHeight = 220};
}

} // namespace

// ---- HeadSwapSettingsForm -------------------------------------------------------

HeadSwapSettingsForm::HeadSwapSettingsForm(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_tool(container.findOrNull<HeadSwapSettingsController>())
{
    setObjectName(QStringLiteral("headSwapSettingsForm"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZSpacing::s);
    // Without a holder the form stays an empty column and m_zone stays null. The return has to
    // come before zoneConfig(), which dereferences m_tool.
    if (!m_tool)
        return;
    const auto& texts = t().addons().headSwap();
    column->addWidget(new BaseSettingsForm(texts.note(), this));
    column->addSpacing(6);
    column->addWidget(scene_forms::divider(this));
    column->addSpacing(6);
    QLabel* heading = scenePromptLabel(texts.headImageOptional(), this);
    heading->setObjectName(QStringLiteral("headSwapHeading"));
    column->addWidget(heading);
    m_zone = new SavedAddonImageUploadZone(container, zoneConfig(), this);
    m_zone->setObjectName(QStringLiteral("headSwapImageZone"));
    column->addWidget(m_zone);
    // Bound last because the callback uses m_zone. A change of any of the three replaces the
    // zone's whole config.
    bindObservables({&m_tool->referenceImage, &m_tool->isUploadingReference, &m_tool->isDraggingOver}, this,
                    [this] { m_zone->setConfig(zoneConfig()); });
}

SavedAddonImageUploadZoneConfig HeadSwapSettingsForm::zoneConfig()
{
    return scene_forms::referenceZoneConfig(m_tool->imageChoice(), this, referenceLook(t().addons().headSwap()));
}

// ---- FashionTryonSettingsForm -----------------------------------------------------

FashionTryonSettingsForm::FashionTryonSettingsForm(ServiceContainer& container, QWidget* parent)
    : SceneImageTabForm(container.findOrNull<FashionTryonSettingsController>(),
                        {t().addons().template_(), t().general().upload(), t().addons().prompt()}, parent),
      m_tool(static_cast<FashionTryonSettingsController*>(holder()))
{
    setObjectName(QStringLiteral("fashionTryonSettingsForm"));
    setTabSpacing(8);
    // m_tool is set only after the base constructor has finished, and the overrides below
    // dereference it unchecked, so start() comes at the end of this constructor. The form
    // therefore needs a registered holder, which install() checks before making one.
    start();
}

ReferenceImageChoice& FashionTryonSettingsForm::imageChoice() const
{
    return m_tool->imageChoice();
}

QList<const ObservableBase*> FashionTryonSettingsForm::refreshSources(int tab) const
{
    // The selector's content depends on the selected template and the filters; the other tabs keep
    // the base's sources.
    if (tab == 0)
        return {&m_tool->selectedTemplateId, &m_tool->selectedFilters};
    return SceneImageTabForm::refreshSources(tab);
}

void FashionTryonSettingsForm::refreshTab(int tab)
{
    if (tab == 0) {
        // The existing selector gets new parameters and is not rebuilt.
        updateSelector();
        return;
    }
    SceneImageTabForm::refreshTab(tab);
}

scene_forms::ReferenceZoneLook FashionTryonSettingsForm::zoneLook() const
{
    return referenceLook(t().addons().fashionTryon());
}

void FashionTryonSettingsForm::updateSelector()
{
    // There is no selector while tab 0 shows the progress indicator or nothing, or while another
    // tab is built. The QPointer also turns null once the widget is deleted.
    if (!m_selector)
        return;
    AddonTemplateSelector::Params params = scene_forms::filteredSelectorParams(m_tool);
    // The selector keeps this callback, so it holds the controller weakly: if the controller is
    // gone, a reported category is dropped.
    QPointer<FashionTryonSettingsController> tool(m_tool);
    params.onCategory = [tool](const QString& category) {
        if (tool)
            tool->category = category;
    };
    m_selector->setParams(std::move(params));
}

QWidget* FashionTryonSettingsForm::buildTab(int tab)
{
    // Cleared first, so that a path which makes no selector leaves none for updateSelector() to
    // fill.
    m_selector = nullptr;
    switch (tab) {
    case 0: {
        // Asked before the empty check; otherwise a first load, with no templates yet, would show
        // nothing in place of the indicator.
        if (m_tool->isLoadingTemplates.value())
            return scene_forms::progressIndicator();
        if (m_tool->templates.isEmpty())
            return nullptr;
        m_selector = new AddonTemplateSelector;
        m_selector->setObjectName(QStringLiteral("fashionTryonSelector"));
        // Filled before it is returned, so the selector does not wait for the first refresh to get
        // its parameters.
        updateSelector();
        return m_selector;
    }
    case 1: {
        auto* box = new QWidget;
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(ZSpacing::s);
        QLabel* heading = scenePromptLabel(t().addons().fashionTryon().modelImageOptional(), box);
        heading->setObjectName(QStringLiteral("fashionTryonHeading"));
        boxColumn->addWidget(heading);
        boxColumn->addWidget(buildImageTab());
        return box;
    }
    case 2: {
        const auto& texts = t().addons().fashionTryon();
        auto* box = new QWidget;
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(ZSpacing::m);
        QLabel* label = scenePromptLabel(texts.promptOptional(), box);
        label->setObjectName(QStringLiteral("fashionTryonPromptLabel"));
        boxColumn->addWidget(label);
        // The limit is read when the tab is built and handed to the field as a number.
        m_prompt = scenePromptField(m_tool, m_tool->maxPromptLength(), texts.hintPrompt(), box);
        boxColumn->addWidget(m_prompt);
        return box;
    }
    default:
        return nullptr;
    }
}

// ---- ReferenceToolForms ---------------------------------------------------------

void ReferenceToolForms::install(ServiceContainer& container)
{
    // Both spellings of the key lead to the same form. The lambda holds the container by
    // reference, so the container must outlive this registration.
    AddonSettingsForms::install({QStringLiteral("head-swap"), QStringLiteral("head_swap")}, [&container]() -> QWidget* {
        if (!container.findOrNull<HeadSwapSettingsController>())
            return nullptr;
        return new HeadSwapSettingsForm(container);
    });
    AddonSettingsForms::install({QStringLiteral("fashion-tryon")}, [&container]() -> QWidget* {
        // This check protects the constructor's overrides, which use the holder without testing it
        // for null.
        if (!container.findOrNull<FashionTryonSettingsController>())
            return nullptr;
        return new FashionTryonSettingsForm(container);
    });
}

} // namespace zarvi
