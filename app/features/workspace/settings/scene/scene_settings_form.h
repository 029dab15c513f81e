#pragma once
// The settings forms of the scene add-ons with tabs: background
// replacement, product background, surface beautification, lighting,
// weather and style transfer. Each form keeps no state of its own: it reads
// its holder, found in the container it is given when the form is made, and
// rebuilds the part that shows a value whenever that value changes.
#include "common/widgets/upload/saved_addon_image_upload_zone.h"
#include "core/observable.h"
#include "core/request_scope.h"
#include "data/models/addon_model.h"
#include "features/workspace/settings/scene/reference_image_choice.h"
#include "features/workspace/settings/shared/addon_template_selector.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace zarvi {

class ServiceContainer;

class AddonPromptSection;
class AddonTabHeader;
class AddonTemplateGrid;
class BackgroundReplaceSettingsController;
class BeautifySurfaceSettingsController;
class LightingEffectSettingsController;
class ProductBackgroundSettingsController;
class SceneSettingsController;
class StyleTransferSettingsController;
class WeatherEffectSettingsController;

namespace scene_forms {

// A progress indicator centred in the width.
QWidget* progressIndicator(QWidget* parent = nullptr);
// A grey text centred in the width ("No templates available").
QWidget* centredText(const QString& text, QWidget* parent = nullptr);
// A 1 px line across.
QWidget* divider(QWidget* parent = nullptr);
// A scroll area without frame or horizontal bar over the panel's colour.
QScrollArea* scrollArea(QWidget* content, QWidget* parent = nullptr);

// The texts and the preview height of a reference image's upload zone.
struct ReferenceZoneLook {
    QString uploadTitle;
    QString pickLabel;
    QString replaceLabel;
    QString removeLabel;
    QString selectedLabel;
    QString processingLabel;
    int previewHeight = 220;
};

#ifndef Q_MOC_RUN
// The upload zone over a holder's image choice: its add-on, image and
// flags, and its hands: select, pick and drop go to the choice (the tasks
// run in the form's scope); a drag entering sets the choice's drag flag
// (the zone has turned the workspace's own overlay off by then), leaving
// clears it.
template <class Form>
SavedAddonImageUploadZoneConfig referenceZoneConfig(ReferenceImageChoice& images, Form* form, ReferenceZoneLook look)
{
    SavedAddonImageUploadZoneConfig config;
    config.addonKey = images.addonKey();
    config.selectedImage = images.chosen();
    config.processing = images.isUploading();
    config.draggingOver = images.isDraggingOver();
    config.uploadTitle = std::move(look.uploadTitle);
    config.pickLabel = std::move(look.pickLabel);
    config.replaceLabel = std::move(look.replaceLabel);
    config.removeLabel = std::move(look.removeLabel);
    config.selectedLabel = std::move(look.selectedLabel);
    config.processingLabel = std::move(look.processingLabel);
    config.previewHeight = look.previewHeight;
    const QPointer<ReferenceImageChoice> choice(&images);
    const QPointer<Form> owner(form);
    config.onSelect = [choice](const ImageModelPtr& image) {
        if (choice)
            choice->select(image);
    };
    config.onPick = [choice, owner] {
        if (choice && owner)
            owner->launchTask(choice->pick());
    };
    config.onDrop = [choice, owner](const FileDropDetails& details) {
        if (choice && owner)
            owner->launchTask(choice->onDrop(details.files));
    };
    config.onDragEntered = [choice](const FileDragEvent&) {
        if (choice)
            choice->setDraggingOver(true);
    };
    config.onDragExited = [choice](const FileDragEvent&) {
        if (choice)
            choice->setDraggingOver(false);
    };
    return config;
}

// The template selector's parameters over a holder with category filters:
// a tap on a card or a filter goes to the holder while it lives.
template <class Holder>
AddonTemplateSelector::Params filteredSelectorParams(Holder* tool)
{
    const QPointer<Holder> holder(tool);
    AddonTemplateSelector::Params params;
    params.templates = tool->templates.values();
    params.selectedTemplateId = tool->selectedTemplateId.value();
    params.onTemplateSelected = [holder](const AddonTemplateModel& model) {
        if (holder)
            holder->tapTemplate(model);
    };
    params.addon = tool->currentAddon();
    params.selectedFilters = tool->selectedFilters.values();
    params.onFilterTap = [holder](const QString& value) {
        if (holder)
            holder->toggleFilter(value);
    };
    params.filteredTemplates = tool->filteredTemplates();
    return params;
}
#endif

} // namespace scene_forms

// The no-light-rays option of the lighting form: a 20 x 20 check box in the
// brand red, a title and a description below it; a tap anywhere on the row
// toggles the value.
class NoRunrayOption : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBox = 20;
    explicit NoRunrayOption(Observable<bool>* value, QWidget* parent = nullptr);
    bool isChecked() const { return m_value && m_value->value(); }
    QRect boxRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Observable<bool>* m_value;
};

class SceneSettingsForm : public QWidget {
    Q_OBJECT
public:
    // What the template tab shows when the add-on has no templates.
    enum class NoTemplates { EmptyGrid, Text, Nothing };

    SceneSettingsController* holder() const { return m_holder; }
    AddonTabHeader* tabHeader() const { return m_header; }
    // The content of the current tab; none for a number without a tab.
    QWidget* tabContent() const { return m_content; }
    // The template grid shown now, if any.
    AddonTemplateGrid* templateGrid() const { return m_grid; }
    // The prompt section shown now, if any.
    AddonPromptSection* promptSection() const { return m_prompt; }
#ifndef Q_MOC_RUN
    // Runs a task of the holder's for this form (a drop, a pick).
    void launchTask(QCoro::Task<> task)
    {
        m_scope.launch(std::move(task));
    }
#endif

protected:
    // `labels`: the tab labels in tab order.
    SceneSettingsForm(SceneSettingsController* holder, QStringList labels, QWidget* parent = nullptr);
    // Builds the strip and the current tab and starts following the holder;
    // the subclass calls it at the end of its constructor.
    void start();

    // The content of a tab; none for a number without a tab.
    virtual QWidget* buildTab(int tab) = 0;
    // The values whose change rebuilds that tab's content while it shows.
    virtual QList<const ObservableBase*> tabSources(int tab) const;
    // The values a shown tab follows in place (no rebuild), and the update.
    virtual QList<const ObservableBase*> refreshSources(int tab) const;
    virtual void refreshTab(int tab);
    // The room between the tab labels (before start()).
    void setTabSpacing(int spacing);
    // The column that holds the strip and the content.
    QVBoxLayout* column() const
    {
        return m_column;
    }
    // Where the tab content goes: the column, or (overridden) a column of
    // the subclass's own.
    virtual QVBoxLayout* contentColumn() const
    {
        return m_column;
    }
    virtual int contentStretch() const
    {
        return 0;
    }

    // The template tab: the indicator while loading, else the grid of the
    // templates; `empty` says what an empty list shows.
    QWidget* buildTemplateTab(NoTemplates empty);
    QWidget* buildTemplateGrid(const QList<AddonTemplateModel>& templates);
    // The prompt tab; a sample prompt gives the suggest action.
    AddonPromptSection* buildPromptSection(const QString& samplePrompt = {});

    AddonTemplateGrid* m_grid = nullptr;
    AddonPromptSection* m_prompt = nullptr;

private:
    void showTab();
    void follow();

    SceneSettingsController* m_holder;
    QStringList m_labels;
    QVBoxLayout* m_column;
    AddonTabHeader* m_header = nullptr;
    QPointer<QWidget> m_content;
    int m_shownTab = -1;
    int m_tabSpacing = 24;
    QList<QMetaObject::Connection> m_tabConnections;
    RequestScope m_scope;
};

// The image tab of background replacement, product background and fashion
// try-on: the upload zone over the holder's image choice.
class SceneImageTabForm : public SceneSettingsForm {
    Q_OBJECT
public:
    SavedAddonImageUploadZone* imageZone() const { return m_zone; }

protected:
    using SceneSettingsForm::SceneSettingsForm;
    virtual ReferenceImageChoice& imageChoice() const = 0;
    // The zone's texts and height, read at each update.
    virtual scene_forms::ReferenceZoneLook zoneLook() const = 0;
    QWidget* buildImageTab();
    // Template (0), image (1) or prompt (2).
    QWidget* buildTemplateImageOrPromptTab(int tab, NoTemplates empty, const QString& samplePrompt);
    QList<const ObservableBase*> refreshSources(int tab) const override;
    void refreshTab(int tab) override;

    QPointer<SavedAddonImageUploadZone> m_zone;
};

class BackgroundReplaceSettingsForm : public SceneImageTabForm {
    Q_OBJECT
public:
    static inline const QString kSamplePrompt = QStringLiteral("beach sunset with palm trees");
    // Over the holder registered in `container`.
    explicit BackgroundReplaceSettingsForm(ServiceContainer& container, QWidget* parent = nullptr);

protected:
    QWidget* buildTab(int tab) override;
    ReferenceImageChoice& imageChoice() const override;
    scene_forms::ReferenceZoneLook zoneLook() const override;

private:
    BackgroundReplaceSettingsController* m_tool;
};

class ProductBackgroundSettingsForm : public SceneImageTabForm {
    Q_OBJECT
public:
    // The suggested prompt, in the user's language.
    static QString samplePrompt();
    // Over the holder registered in `container`.
    explicit ProductBackgroundSettingsForm(ServiceContainer& container, QWidget* parent = nullptr);

protected:
    QWidget* buildTab(int tab) override;
    ReferenceImageChoice& imageChoice() const override;
    scene_forms::ReferenceZoneLook zoneLook() const override;

private:
    ProductBackgroundSettingsController* m_tool;
};

// Beautify surface and weather: a template or a prompt.
class TemplateOrPromptSettingsForm : public SceneSettingsForm {
    Q_OBJECT
protected:
    TemplateOrPromptSettingsForm(SceneSettingsController* holder, QString samplePrompt, QWidget* parent);
    QWidget* buildTab(int tab) override;

private:
    QString m_sample;
};

class BeautifySurfaceSettingsForm : public TemplateOrPromptSettingsForm {
    Q_OBJECT
public:
    static inline const QString kSamplePrompt =
        QStringLiteral("lush, vibrant fresh green, rich, dense, and realistic grass texture");
    // Over the holder registered in `container`.
    explicit BeautifySurfaceSettingsForm(ServiceContainer& container, QWidget* parent = nullptr);
};

class WeatherEffectSettingsForm : public TemplateOrPromptSettingsForm {
    Q_OBJECT
public:
    static inline const QString kSamplePrompt = QStringLiteral("snow falling, winter scene");
    // Over the holder registered in `container`.
    explicit WeatherEffectSettingsForm(ServiceContainer& container, QWidget* parent = nullptr);
};

// Scrolls by itself: the grid scrolls above the no-light-rays option.
class LightingEffectSettingsForm : public SceneSettingsForm {
    Q_OBJECT
public:
    static inline const QString kSamplePrompt = QStringLiteral("golden hour lighting, warm sunset glow");
    // Over the holder registered in `container`.
    explicit LightingEffectSettingsForm(ServiceContainer& container, QWidget* parent = nullptr);
    NoRunrayOption* noRunrayOption() const { return m_option; }

protected:
    QWidget* buildTab(int tab) override;
    int contentStretch() const override { return 1; }

private:
    LightingEffectSettingsController* m_tool;
    QPointer<NoRunrayOption> m_option;
};

class StyleTransferSettingsForm : public SceneSettingsForm {
    Q_OBJECT
public:
    // Over the holder registered in `container`.
    explicit StyleTransferSettingsForm(ServiceContainer& container, QWidget* parent = nullptr);
    AddonTemplateSelector* selector() const { return m_selector; }

protected:
    QWidget* buildTab(int tab) override;
    QList<const ObservableBase*> refreshSources(int tab) const override;
    void refreshTab(int tab) override;

private:
    void updateSelector();
    StyleTransferSettingsController* m_tool;
    QPointer<AddonTemplateSelector> m_selector;
};

} // namespace zarvi
