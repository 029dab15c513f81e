/*
 * Builds the tabbed settings panels of the scene add-ons and keeps them in step with a holder
 * object. A subclass constructor looks the holder up in the container and ends with start(), which
 * makes the tab strip and binds it to the holder's current tab. From there showTab() handles a tab
 * switch and follow() connects the tab's sources, drops the old content and asks the virtual
 * buildTab() for new content. Taps go to the holder, and the change it raises comes back as either
 * a rebuild or an update in place through refreshTab(). Without a holder the form stays empty.
 */
#include "features/workspace/settings/scene/scene_settings_form.h"

#include "common/widgets/upload/saved_addon_image_upload_zone.h"
#include "common/widgets/z_loaders.h"
#include "core/service_container.h"
#include "features/workspace/settings/scene/background_replace_settings_controller.h"
#include "features/workspace/settings/scene/beautify_surface_settings_controller.h"
#include "features/workspace/settings/scene/lighting_effect_settings_controller.h"
#include "features/workspace/settings/scene/product_background_settings_controller.h"
#include "features/workspace/settings/scene/style_transfer_settings_controller.h"
#include "features/workspace/settings/scene/weather_effect_settings_controller.h"
#include "features/workspace/settings/shared/addon_prompt_section.h"
#include "features/workspace/settings/shared/addon_tab_header.h"
#include "features/workspace/settings/shared/addon_template_grid.h"
#include "features/workspace/settings/shared/addon_template_selector.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarvi {

namespace {

constexpr int kTabGap = 16; // between the strip and the content

} // namespace

// ---- shared parts -----------------------------------------------------------

namespace scene_forms {

// The stretches on both sides share the spare width equally, which keeps the loader centred at any
// panel width. The result has no parent unless one is passed; follow() gives it one when it
// becomes the tab's content.
QWidget* progressIndicator(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("sceneFormProgress"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 24, 0, 24);
    row->addStretch(1);
    row->addWidget(new ZCircularLoader(box));
    row->addStretch(1);
    return box;
}

QWidget* centredText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("sceneFormEmptyText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setContentsMargins(0, 24, 0, 24);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, zPalette().textHint);
    label->setPalette(palette);
    return label;
}

// A plain QWidget paints no background of its own, so the line shows only because
// autoFillBackground is on and the palette's Window colour is set.
QWidget* divider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("sceneFormDivider"));
    line->setFixedHeight(ZLayoutMetrics::dividerThickness);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(0x2D, 0x2D, 0x2D));
    line->setPalette(palette);
    return line;
}

// Takes ownership of `content`, which becomes a child of the viewport. Give `content` its layout
// before calling this, as QScrollArea needs it there by setWidget(); the callers below do so.
// Because the area is resizable, the content follows the viewport's width and grows to at least
// its height, so a trailing stretch inside it has room to push widgets to the top.
QScrollArea* scrollArea(QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette clear = area->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    area->setPalette(clear);
    // The viewport is a widget of its own and covers the area, so it needs the transparent colours
    // as well; otherwise it could hide the panel behind it.
    area->viewport()->setPalette(clear);
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    area->setWidget(content);
    return area;
}

} // namespace scene_forms

// ---- NoRunrayOption ---------------------------------------------------------

NoRunrayOption::NoRunrayOption(Observable<bool>* value, QWidget* parent) : QWidget(parent), m_value(value)
{
    setObjectName(QStringLiteral("noRunrayOption"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    // The check box is painted, not laid out, so the left margin keeps its place free: 20 for the
    // box plus 12 of gap puts the texts at x = 32.
    row->setContentsMargins(kBox + 12, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(ZSpacing::xxs);
    auto* title = new QLabel(t().addons().lightingNoRunray(), this);
    title->setObjectName(QStringLiteral("noRunrayTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(14);
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, zPalette().white);
    title->setPalette(titlePalette);
    auto* description = new QLabel(t().addons().lightingNoRunrayDescription(), this);
    description->setObjectName(QStringLiteral("noRunrayDescription"));
    description->setWordWrap(true);
    QFont descriptionFont = description->font();
    descriptionFont.setPointSizeF(12);
    description->setFont(descriptionFont);
    QPalette descriptionPalette = description->palette();
    descriptionPalette.setColor(QPalette::WindowText, zPalette().textHint);
    description->setPalette(descriptionPalette);
    texts->addWidget(title);
    texts->addWidget(description);
    row->addLayout(texts, 1);
    // The labels cover most of the row. Letting mouse events pass through them delivers press and
    // release to the row itself, with positions in its own coordinates, as mouseReleaseEvent()
    // expects.
    for (QLabel* label : {title, description})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The value belongs to the caller and is held by plain pointer. A null one is allowed: the box
    // then stays unchecked and taps do nothing.
    if (m_value)
        bindObservable(*m_value, this, [this] { update(); });
}

QRect NoRunrayOption::boxRect() const
{
    return {0, 2, kBox, kBox};
}

void NoRunrayOption::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset turns the 20 x 20 box at (0, 2) into a 19 x 19 frame starting at (0.5,
    // 2.5), so the outline runs along pixel centres and not along the widget's edge.
    const QRectF box = QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 4, 4);
    if (isChecked()) {
        painter.fillPath(path, zPalette().primary);
        QPen pen(zPalette().white, 2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        // The tick is drawn relative to the inset corner: with o = (0.5, 2.5) it runs from (5.5,
        // 12.5) down to (9, 16) and up to (15.5, 9). Change these offsets together with kBox, as
        // they do not scale with it.
        const QPointF o = box.topLeft();
        painter.drawPolyline(QPolygonF{o + QPointF(5, 10), o + QPointF(8.5, 13.5), o + QPointF(15, 6.5)});
    } else {
        painter.setPen(QPen(zPalette().textHint, 1.5));
        painter.drawPath(path);
    }
}

void NoRunrayOption::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that took the press, even when the pointer has left it.
    // Testing the position lets the user cancel a tap by dragging off the row.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) || !m_value)
        return;
    // No update() is needed here: the binding made in the constructor repaints the row, also when
    // the value is changed from elsewhere.
    m_value->set(!m_value->value());
}

// ---- SceneSettingsForm ------------------------------------------------------

SceneSettingsForm::SceneSettingsForm(SceneSettingsController* holder, QStringList labels, QWidget* parent)
    : QWidget(parent), m_holder(holder), m_labels(std::move(labels))
{
    // Only the empty column is made here. Building a tab calls the pure virtual buildTab(), which
    // cannot reach the subclass while this base constructor runs, so that waits for start().
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(kTabGap);
}

// start() reads the spacing once, when it creates the strip, so a later call changes nothing on
// screen.
void SceneSettingsForm::setTabSpacing(int spacing)
{
    m_tabSpacing = spacing;
}

void SceneSettingsForm::start()
{
    // The methods below use m_holder unchecked. They are reached through the binding at the end of
    // start(), so this test is what protects them when the container has no such holder.
    if (!m_holder)
        return;
    // A tap on the strip only writes the holder's current tab. The strip's mark and the content
    // then change through showTab(), the same path a tab change made in code takes. The QPointer
    // covers a holder destroyed before the form.
    m_header = new AddonTabHeader(
        m_labels, m_holder->currentTab.value(),
        [holder = QPointer<SceneSettingsController>(m_holder)](int tab) {
            if (holder)
                holder->changeTab(tab);
        },
        AddonTabStyle::accentBar(m_tabSpacing), this);
    m_column->insertWidget(0, m_header);
    // Content that does not fill the height sits at the top.
    if (contentStretch() == 0 && contentColumn() == m_column)
        m_column->addStretch(1);
    // This is start()'s only route to showTab(), so the first tab's content comes through it too.
    // It has to stay last: showTab() uses m_header, and the content is inserted relative to the
    // strip.
    bindObservable(m_holder->currentTab, this, [this] { showTab(); });
}

// A change here replaces the whole content, so the list holds just what decides which kind of
// content is shown: indicator, empty state or grid. The selected template is left to
// refreshSources(), so that tapping a card keeps the grid widget in place. Called with a live
// holder.
QList<const ObservableBase*> SceneSettingsForm::tabSources(int tab) const
{
    if (tab == 0)
        return {&m_holder->templates, &m_holder->isLoadingTemplates};
    return {};
}

QList<const ObservableBase*> SceneSettingsForm::refreshSources(int tab) const
{
    if (tab == 0)
        return {&m_holder->selectedTemplateId};
    return {};
}

// m_grid is null while the indicator or the empty text is shown. A selection made then is not
// lost, as buildTemplateGrid() reads the holder's value when the grid is made.
void SceneSettingsForm::refreshTab(int tab)
{
    if (tab == 0 && m_grid)
        m_grid->setSelectedTemplateId(m_holder->selectedTemplateId.value());
}

void SceneSettingsForm::showTab()
{
    const int tab = m_holder->currentTab.value();
    m_header->setCurrent(tab);
    // A repeated notice for the tab already shown keeps its content. When that tab produced no
    // widget, m_content is null and the build is tried again.
    if (m_content && tab == m_shownTab)
        return;
    // The old tab's connections must go before follow() adds the new ones. Going from tab 0 to 1,
    // for instance, a later change of the template list would otherwise still reach this form.
    for (const QMetaObject::Connection& connection : std::as_const(m_tabConnections))
        disconnect(connection);
    m_tabConnections.clear();
    m_shownTab = tab;
    follow();
}

// Connects first and builds afterwards, so a tab whose build yields no widget still follows its
// sources and can appear later, for example once templates arrive. Callers must have emptied
// m_tabConnections and set m_shownTab.
void SceneSettingsForm::follow()
{
    const int tab = m_shownTab;
    for (const ObservableBase* source : tabSources(tab))
        m_tabConnections.append(connect(source, &ObservableBase::changed, this, [this, tab] {
            if (m_shownTab != tab)
                return;
            // follow() connects all sources again, so the old connections, including the one now
            // running, are dropped first. If they stayed, a change of the templates would cause
            // two rebuilds the next time and four the time after.
            for (const QMetaObject::Connection& connection : std::as_const(m_tabConnections))
                disconnect(connection);
            m_tabConnections.clear();
            follow();
        }));
    for (const ObservableBase* source : refreshSources(tab))
        m_tabConnections.append(connect(source, &ObservableBase::changed, this, [this, tab] {
            if (m_shownTab == tab)
                refreshTab(tab);
        }));
    if (m_content) {
        // Later: the rebuild may come from a tap inside the old content.
        contentColumn()->removeWidget(m_content);
        // Deletion waits for the event loop, so the old content is hidden at once to keep it from
        // showing beside its replacement.
        m_content->hide();
        m_content->deleteLater();
    }
    // Both are plain pointers into the old content, which is about to be deleted. Clearing them
    // before buildTab() leaves them null unless the new tab sets them, and refreshTab() relies on
    // that.
    m_grid = nullptr;
    m_prompt = nullptr;
    m_content = buildTab(tab);
    if (m_content) {
        m_content->setParent(this);
        // Right below the strip (in the column of its own, at its top).
        contentColumn()->insertWidget(contentColumn() == m_column ? 1 : 0, m_content, contentStretch());
        m_content->show();
    }
}

// Registers the new grid in m_grid so that refreshTab() can find it. A tap goes to the holder's
// tapTemplate(); the highlight then returns through selectedTemplateId and refreshTab(), so the
// holder decides whether the tap chose or cleared the card.
QWidget* SceneSettingsForm::buildTemplateGrid(const QList<AddonTemplateModel>& templates)
{
    auto* grid = new AddonTemplateGrid;
    grid->setObjectName(QStringLiteral("sceneTemplateGrid"));
    grid->setTemplates(templates);
    grid->setSelectedTemplateId(m_holder->selectedTemplateId.value());
    grid->setOnTemplateSelected(
        [holder = QPointer<SceneSettingsController>(m_holder)](const AddonTemplateModel& model) {
            if (holder)
                holder->tapTemplate(model);
        });
    m_grid = grid;
    return grid;
}

QWidget* SceneSettingsForm::buildTemplateTab(NoTemplates empty)
{
    // Loading is tested before the list, so templates still held from an earlier fetch are not
    // shown while a new one runs.
    if (m_holder->isLoadingTemplates.value())
        return scene_forms::progressIndicator();
    const QList<AddonTemplateModel>& templates = m_holder->templates.values();
    if (templates.isEmpty()) {
        switch (empty) {
        case NoTemplates::EmptyGrid:
            return buildTemplateGrid(templates);
        case NoTemplates::Text:
            return scene_forms::centredText(t().addons().noTemplatesAvailable());
        case NoTemplates::Nothing:
            return nullptr;
        }
    }
    return buildTemplateGrid(templates);
}

// The section edits the holder's own document, so the typed text outlives the section and is there
// again when the user returns to the tab. An empty sample leaves onGenerate unset.
AddonPromptSection* SceneSettingsForm::buildPromptSection(const QString& samplePrompt)
{
    AddonPromptSection::Params params;
    params.promptController = m_holder->promptController;
    params.prompt = &m_holder->prompt;
    params.maxLength = SceneSettingsController::kPromptLimit;
    params.maxLines = 10;
    // The sample is captured by value because the parameter may refer to a temporary, such as the
    // result of ProductBackgroundSettingsForm::samplePrompt(), that is gone when the action runs.
    if (!samplePrompt.isEmpty())
        params.onGenerate = [holder = QPointer<SceneSettingsController>(m_holder), samplePrompt] {
            if (holder)
                holder->setPromptText(samplePrompt);
        };
    m_prompt = new AddonPromptSection(m_holder->container(), std::move(params));
    return m_prompt;
}

// ---- SceneImageTabForm ------------------------------------------------------

QWidget* SceneImageTabForm::buildImageTab()
{
    // The form is passed as owner of the zone's tasks: pick and drop run through its launchTask().
    // The zone itself has no parent until follow() inserts it.
    m_zone = new SavedAddonImageUploadZone(holder()->container(),
                                           scene_forms::referenceZoneConfig(imageChoice(), this, zoneLook()));
    m_zone->setObjectName(QStringLiteral("sceneImageZone"));
    return m_zone;
}

// The numbers must match the order of the labels the subclass constructors pass: template, upload,
// prompt. Another number gives no content, which follow() accepts.
QWidget* SceneImageTabForm::buildTemplateImageOrPromptTab(int tab, NoTemplates empty, const QString& samplePrompt)
{
    switch (tab) {
    case 0:
        return buildTemplateTab(empty);
    case 1:
        return buildImageTab();
    case 2:
        return buildPromptSection(samplePrompt);
    default:
        return nullptr;
    }
}

// The image tab has no rebuild sources, so what its choice reports is applied in place. This keeps
// the same zone widget while an image is picked, dragged over it or uploaded.
QList<const ObservableBase*> SceneImageTabForm::refreshSources(int tab) const
{
    if (tab == 1)
        return imageChoice().sources();
    return SceneSettingsForm::refreshSources(tab);
}

void SceneImageTabForm::refreshTab(int tab)
{
    if (tab == 1) {
        // The whole configuration is made anew, texts included, because zoneLook() may depend on
        // the holder's state.
        if (m_zone)
            m_zone->setConfig(scene_forms::referenceZoneConfig(imageChoice(), this, zoneLook()));
        return;
    }
    SceneSettingsForm::refreshTab(tab);
}

// ---- BackgroundReplaceSettingsForm --------------------------------------------

BackgroundReplaceSettingsForm::BackgroundReplaceSettingsForm(ServiceContainer& container, QWidget* parent)
    : SceneImageTabForm(container.findOrNull<BackgroundReplaceSettingsController>(),
                        {t().addons().template_(), t().general().upload(), t().addons().prompt()}, parent),
      m_tool(static_cast<BackgroundReplaceSettingsController*>(holder()))
{
    // The cast in the initialiser list holds because the base was given a holder of exactly this
    // type; a null holder stays null. start() comes last, when m_tool is set and virtual calls
    // reach this class.
    setObjectName(QStringLiteral("backgroundReplaceSettingsForm"));
    start();
}

QWidget* BackgroundReplaceSettingsForm::buildTab(int tab)
{
    return buildTemplateImageOrPromptTab(tab, NoTemplates::EmptyGrid, kSamplePrompt);
}

ReferenceImageChoice& BackgroundReplaceSettingsForm::imageChoice() const
{
    return m_tool->imageChoice();
}

scene_forms::ReferenceZoneLook BackgroundReplaceSettingsForm::zoneLook() const
{
    const auto& texts = t().addons().backgroundReplace();
    // The title depends on the upload flag at the moment of the call: the loading text while it is
    // set, else the invitation to upload. It changes on screen only when refreshTab() or a rebuild
    // asks for the look again.
    return {.uploadTitle = m_tool->isUploadingTarget.value() ? texts.loading() : texts.uploadBackground(),
            .pickLabel = t().addons().swapDragDropOrCreateToUpload(),
            .replaceLabel = texts.changeImage(),
            .removeLabel = texts.removeImage(),
            .selectedLabel = texts.backgroundSelected(),
            .processingLabel = texts.loading(),
            .previewHeight = 260};
}

// ---- ProductBackgroundSettingsForm --------------------------------------------

ProductBackgroundSettingsForm::ProductBackgroundSettingsForm(ServiceContainer& container, QWidget* parent)
    : SceneImageTabForm(container.findOrNull<ProductBackgroundSettingsController>(),
                        {t().addons().template_(), t().general().upload(), t().addons().prompt()}, parent),
      m_tool(static_cast<ProductBackgroundSettingsController*>(holder()))
{
    setObjectName(QStringLiteral("productBackgroundSettingsForm"));
    start();
}

QString ProductBackgroundSettingsForm::samplePrompt()
{
    return t().addons().productBackgroundSamplePrompt();
}

QWidget* ProductBackgroundSettingsForm::buildTab(int tab)
{
    // The sample is fetched at each build, so a prompt tab built after a language change offers
    // the text in the new language. An empty template list shows a text here, where background
    // replacement shows an empty grid.
    return buildTemplateImageOrPromptTab(tab, NoTemplates::Text, samplePrompt());
}

ReferenceImageChoice& ProductBackgroundSettingsForm::imageChoice() const
{
    return m_tool->imageChoice();
}

scene_forms::ReferenceZoneLook ProductBackgroundSettingsForm::zoneLook() const
{
    const auto& texts = t().addons().productBackground();
    return {.uploadTitle = texts.dragDropHint(),
            .pickLabel = texts.chooseFromDevice(),
            .replaceLabel = texts.changeImage(),
            .removeLabel = texts.removeImage(),
            .selectedLabel = texts.referenceSelected(),
            .processingLabel = texts.uploading(),
            .previewHeight = 220};
}

// ---- TemplateOrPromptSettingsForm ---------------------------------------------

TemplateOrPromptSettingsForm::TemplateOrPromptSettingsForm(SceneSettingsController* holder, QString samplePrompt,
                                                           QWidget* parent)
    : SceneSettingsForm(holder, {t().addons().template_(), t().addons().prompt()}, parent),
      m_sample(std::move(samplePrompt))
{
}

// With two labels the prompt is tab 1, not 2 as in the image forms. m_sample is set before a
// subclass calls start(), so it is ready for the first build.
QWidget* TemplateOrPromptSettingsForm::buildTab(int tab)
{
    switch (tab) {
    case 0:
        return buildTemplateTab(NoTemplates::Text);
    case 1:
        return buildPromptSection(m_sample);
    default:
        return nullptr;
    }
}

BeautifySurfaceSettingsForm::BeautifySurfaceSettingsForm(ServiceContainer& container, QWidget* parent)
    : TemplateOrPromptSettingsForm(container.findOrNull<BeautifySurfaceSettingsController>(), kSamplePrompt, parent)
{
    setObjectName(QStringLiteral("beautifySurfaceSettingsForm"));
    start();
}

WeatherEffectSettingsForm::WeatherEffectSettingsForm(ServiceContainer& container, QWidget* parent)
    : TemplateOrPromptSettingsForm(container.findOrNull<WeatherEffectSettingsController>(), kSamplePrompt, parent)
{
    setObjectName(QStringLiteral("weatherEffectSettingsForm"));
    start();
}

// ---- LightingEffectSettingsForm -----------------------------------------------

LightingEffectSettingsForm::LightingEffectSettingsForm(ServiceContainer& container, QWidget* parent)
    : SceneSettingsForm(container.findOrNull<LightingEffectSettingsController>(),
                        {t().addons().template_(), t().addons().prompt()}, parent),
      m_tool(static_cast<LightingEffectSettingsController*>(holder()))
{
    setObjectName(QStringLiteral("lightingEffectSettingsForm"));
    start();
}

// Does not use buildTemplateTab(), since the option row has to stay outside the scrolling part.
// The content gets stretch 1 in the form's column, so the scroll areas take the full height and
// start() adds no trailing stretch.
QWidget* LightingEffectSettingsForm::buildTab(int tab)
{
    // The old option row is still alive until its deferred deletion, so the QPointer would not be
    // null yet. Clearing it makes noRunrayOption() return null on tabs and states without the row.
    m_option = nullptr;
    if (tab == 1) {
        auto* inner = new QWidget;
        auto* innerColumn = new QVBoxLayout(inner);
        innerColumn->setContentsMargins(0, 0, 0, 0);
        innerColumn->addWidget(buildPromptSection(kSamplePrompt));
        innerColumn->addStretch(1);
        QScrollArea* area = scene_forms::scrollArea(inner);
        area->setObjectName(QStringLiteral("lightingPromptScroll"));
        return area;
    }
    if (tab != 0)
        return nullptr;
    if (m_tool->isLoadingTemplates.value())
        return scene_forms::progressIndicator();
    if (m_tool->templates.isEmpty())
        return scene_forms::centredText(t().addons().noTemplatesAvailable());
    auto* tabBox = new QWidget;
    auto* tabColumn = new QVBoxLayout(tabBox);
    tabColumn->setContentsMargins(0, 0, 0, 0);
    tabColumn->setSpacing(ZSpacing::m);
    auto* inner = new QWidget;
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(0, 0, 0, 0);
    innerColumn->addWidget(buildTemplateGrid(m_tool->templates.values()));
    innerColumn->addStretch(1);
    QScrollArea* area = scene_forms::scrollArea(inner, tabBox);
    area->setObjectName(QStringLiteral("lightingTemplateScroll"));
    // The scroll area takes all the spare height, which pins the divider and the option row to the
    // bottom however many templates there are.
    tabColumn->addWidget(area, 1);
    tabColumn->addWidget(scene_forms::divider(tabBox));
    // The row writes straight into the holder's value, so the choice survives tab switches and
    // rebuilds. That value is not among the tab's sources: the row repaints itself and the grid
    // stays untouched.
    m_option = new NoRunrayOption(&m_tool->noRunray, tabBox);
    tabColumn->addWidget(m_option);
    return tabBox;
}

// ---- StyleTransferSettingsForm ------------------------------------------------

StyleTransferSettingsForm::StyleTransferSettingsForm(ServiceContainer& container, QWidget* parent)
    : SceneSettingsForm(container.findOrNull<StyleTransferSettingsController>(),
                        {t().addons().template_(), t().addons().prompt()}, parent),
      m_tool(static_cast<StyleTransferSettingsController*>(holder()))
{
    setObjectName(QStringLiteral("styleTransferSettingsForm"));
    start();
}

// Replaces the base list, so the selected template has to be named again beside the filters. The
// template list and the loading flag still come from the base tabSources() and cause a rebuild.
QList<const ObservableBase*> StyleTransferSettingsForm::refreshSources(int tab) const
{
    if (tab == 0)
        return {&m_tool->selectedTemplateId, &m_tool->selectedFilters};
    return {};
}

void StyleTransferSettingsForm::refreshTab(int tab)
{
    if (tab == 0)
        updateSelector();
}

// Hands over a full set of parameters, because a filter tap changes both the marked filters and
// the filtered templates. There is no selector while loading or with an empty list, and the next
// build reads the current values anyway.
void StyleTransferSettingsForm::updateSelector()
{
    if (!m_selector)
        return;
    m_selector->setParams(scene_forms::filteredSelectorParams(m_tool));
}

QWidget* StyleTransferSettingsForm::buildTab(int tab)
{
    m_selector = nullptr;
    // No sample is passed, so this prompt section has no suggest action.
    if (tab == 1)
        return buildPromptSection();
    if (tab != 0)
        return nullptr;
    if (m_tool->isLoadingTemplates.value())
        return scene_forms::progressIndicator();
    // An empty list leaves the space below the strip blank. follow() has already connected the
    // template list, so the selector appears when templates arrive.
    if (m_tool->templates.isEmpty())
        return nullptr;
    m_selector = new AddonTemplateSelector;
    m_selector->setObjectName(QStringLiteral("styleTransferSelector"));
    // m_selector must be set before this call, which fills the new selector by the same path as
    // later updates.
    updateSelector();
    return m_selector;
}

} // namespace zarvi
