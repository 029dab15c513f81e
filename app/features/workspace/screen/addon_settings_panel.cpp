/*
 * Builds the settings column of the open add-on: a framed box with a header and the add-on's form,
 * and below it the apply, download and editor buttons. A change of key, add-on or language
 * rebuilds the form, while button state is recomputed from the container's services. The panel
 * subscribes to the observables that can affect the buttons, and their signals go through
 * scheduleRefresh, which folds a burst of changes into one queued refreshButtons. Subscriptions
 * depend on the current key and the tracked processes, so they are dropped and made again when
 * either changes.
 */
#include "features/workspace/screen/addon_settings_panel.h"

#include "common/widgets/button_primary.h"
#include "common/widgets/button_solid.h"
#include "common/widgets/photoshop/photoshop_icon_button.h"
#include "core/service_container.h"
#include "features/workspace/addon_apply_actions.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_result_actions.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_steps.h"
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "features/workspace/screen/addon_settings_forms.h"
#include "localization/locale_settings.h"
#include "utils/helpers/shell_services.h"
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

const QColor kBox = QColor(0x16, 0x16, 0x18);
const QColor kBoxEdge = QColor(0x2D, 0x2D, 0x2D);

} // namespace

// ---- AddonSettingsPanel -----------------------------------------------------

AddonSettingsPanel::AddonSettingsPanel(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("addonSettingsPanel"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZSpacing::l);

    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("addonSettingsBox"));
    m_boxColumn = new QVBoxLayout(m_box);
    m_boxColumn->setContentsMargins(20, 16, 20, 16);
    m_boxColumn->setSpacing(ZSpacing::m);
    m_header = new QLabel(m_box);
    m_header->setObjectName(QStringLiteral("addonSettingsHeader"));
    QFont headerFont = m_header->font();
    headerFont.setPointSizeF(20);
    headerFont.setBold(true);
    m_header->setFont(headerFont);
    QPalette palette = m_header->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(0xFFF5F5F5));
    m_header->setPalette(palette);
    m_boxColumn->addWidget(m_header);
    auto* divider = new QWidget(m_box);
    divider->setFixedHeight(ZLayoutMetrics::dividerThickness);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, kBoxEdge);
    divider->setPalette(dividerPalette);
    m_boxColumn->addWidget(divider);
    // The stretch gives the box the spare height and keeps the button row at the bottom.
    column->addWidget(m_box, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(ZSpacing::s);
    m_apply = new ButtonPrimary(QString(), [this] {
        // The container is passed as a parameter, not captured: the lambda is a temporary, so its
        // captures would be gone once the coroutine resumed after a suspension, whereas parameters
        // live in the coroutine frame.
        m_scope.launch([](ServiceContainer& container) -> QCoro::Task<> {
            auto applying = AddonApplyActions::onApply(container);
            co_await applying;
        }(m_container));
    });
    m_apply->setObjectName(QStringLiteral("addonApplyButton"));
    m_apply->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttons->addWidget(m_apply, 1);
    m_download = new ButtonPrimary(QString(), [this] {
        // The image addresses are collected at the click, so the dialog gets the results as they
        // are then.
        AddonApplyActions::openAddonDownloadModal(
            m_container, AddonApplyActions::collectSuccessImageUrls(m_container),
            this);
    });
    m_download->setObjectName(QStringLiteral("addonDownloadButton"));
    m_download->setColor(QColor::fromRgba(0xFF404040));
    m_download->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttons->addWidget(m_download, 1);
    m_editor = new PhotoshopIconButton(
        false, false,
        [this] {
            m_scope.launch([](ServiceContainer& container) -> QCoro::Task<> {
                auto opening = AddonApplyActions::openInPhotoshop(container);
                co_await opening;
            }(m_container));
        },
        this);
    buttons->addWidget(m_editor);
    column->addLayout(buttons);

    auto retranslate = [this] {
        const Translations& tr = t();
        m_header->setText(tr.addons().filterSettings());
        m_apply->setText(tr.general().apply());
        m_download->setText(tr.general().download());
        // The key is unchanged by a language switch, so without this reset rebuildForm would
        // return early and leave the form in the old language.
        m_formBuilt = false;
        rebuildForm();
    };
    // This first run also builds the first form, so the box, its column, the header and both text
    // buttons must exist by now.
    retranslate();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, retranslate);
    if (AddonDetailController* workspace = AddonDetailController::existingIn(container)) {
        connect(&workspace->currentAddonKey, &ObservableBase::changed, this, [this] {
            rebuildForm();
            // The settings holder whose validity and mask are followed is looked up by key, so a
            // new key needs new subscriptions.
            followButtonDependencies();
            scheduleRefresh();
        });
        connect(&workspace->currentAddon, &ObservableBase::changed, this, [this] {
            // The add-on can change while its key stays the same, and its description may be the
            // form's hint, so the rebuild is forced.
            m_formBuilt = false;
            rebuildForm();
            followButtonDependencies();
            scheduleRefresh();
        });
    }
    followButtonDependencies();
    // Called directly, not queued, so the buttons have their proper state before the panel is
    // first shown.
    refreshButtons();
}

AddonSettingsPanel::~AddonSettingsPanel() = default;

void AddonSettingsPanel::rebuildForm()
{
    // The flag is needed beside the key comparison because an equal key alone doesn't prove that a
    // form exists or that its texts are current.
    const QString key = AddonApplyActions::addonFunction(m_container);
    if (m_formBuilt && key == m_formKey)
        return;
    m_formBuilt = true;
    m_formKey = key;
    // A scrolled form goes with its scroll area.
    if (m_formScroll)
        delete m_formScroll;
    else
        delete m_form;
    // Both pointers are cleared because the self-scrolling path below leaves m_formScroll null,
    // and the next rebuild uses that to decide which of the two to delete. Deleting the form after
    // its scroll area would free it twice.
    m_formScroll = nullptr;
    m_form = nullptr;

    QString description;
    if (AddonDetailController* workspace = AddonDetailController::existingIn(m_container))
        if (const auto addon = workspace->currentAddon.value())
            description = addon->getLocalizedDescription(ShellServices::languageCode());
    // The result needs no null check, since create falls back to the generic form. That form
    // brings its own object name, which the next line keeps; only unnamed forms get the common
    // one.
    m_form = AddonSettingsForms::create(key, description);
    m_form->setObjectName(m_form->objectName().isEmpty() ? QStringLiteral("addonSettingsForm") : m_form->objectName());
    // A form that scrolls by itself goes straight into the box and takes its spare height. Inside
    // another scroll area it would be laid out at full length instead of scrolling.
    if (AddonApplyActions::isSelfScrollingAddon(key)) {
        m_form->setParent(m_box);
        m_boxColumn->addWidget(m_form, 1);
        return;
    }
    m_formScroll = new QScrollArea(m_box);
    m_formScroll->setObjectName(QStringLiteral("addonSettingsFormScroll"));
    m_formScroll->setWidgetResizable(true);
    m_formScroll->setFrameShape(QFrame::NoFrame);
    m_formScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The box's own colour shows through.
    QPalette clear = m_formScroll->palette();
    // The holder inherits this palette through the viewport, so a background filled there still
    // paints transparent.
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    m_formScroll->setPalette(clear);
    m_formScroll->viewport()->setPalette(clear);
    m_formScroll->viewport()->setAutoFillBackground(false);
    m_formScroll->setAutoFillBackground(false);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    holderColumn->addWidget(m_form);
    // The resizable scroll area stretches the holder to at least the viewport's height; this
    // stretch takes the surplus, so a short form stays at the top at its own height.
    holderColumn->addStretch(1);
    m_formScroll->setWidget(holder);
    m_boxColumn->addWidget(m_formScroll, 1);
}

// Drops the previous subscriptions before making new ones, so it can be called repeatedly without
// one change arriving several times. It only subscribes: callers that need the buttons updated
// must also schedule or run a refresh.
void AddonSettingsPanel::followButtonDependencies()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_followed))
        disconnect(connection);
    m_followed.clear();
    auto follow = [this](const ObservableBase* source) {
        // Null sources are skipped, so optional observables can be passed in unchecked.
        if (source)
            m_followed.append(connect(source, &ObservableBase::changed, this, [this] { scheduleRefresh(); }));
    };
    AddonDetailController* workspace = AddonDetailController::existingIn(m_container);
    if (!workspace)
        return;
    // The casts give the members one common pointer type, which the braced list needs.
    for (const ObservableBase* value : {static_cast<const ObservableBase*>(&workspace->selectedImages),
                                        static_cast<const ObservableBase*>(&workspace->viewingImage),
                                        static_cast<const ObservableBase*>(&workspace->workspaceImages),
                                        static_cast<const ObservableBase*>(&workspace->isApplyRunning),
                                        static_cast<const ObservableBase*>(&workspace->uploadingUuids)})
        follow(value);
    if (AddonLocalApplyQueueController* queue = AddonLocalApplyQueueController::existingIn(m_container))
        follow(&queue->queue);
    if (AddonProcessManagementController* tracker = AddonProcessManagementController::existingIn(m_container)) {
        follow(&tracker->processStates);
        follow(&tracker->processStatesByUuid);
        // A process ending frees its images.
        for (const QString& id : tracker->processStates.keys())
            if (const ProcessStatePtr state = tracker->processStates.value(id))
                m_followed.append(connect(state.get(), &ProcessState::changed, this, [this] { scheduleRefresh(); }));
        // A change to the map can bring in states that have no connection yet, so everything is
        // followed again. The call is queued because it disconnects and clears m_followed,
        // including this very connection, which should not happen while the signal is still being
        // delivered.
        m_followed.append(connect(&tracker->processStates, &ObservableBase::changed, this, [this] {
            QMetaObject::invokeMethod(
                this, [this] { followButtonDependencies(); }, Qt::QueuedConnection);
        }));
    }
    const QString key = AddonApplyActions::addonFunction(m_container);
    if (AddonSettingsHolder* holder = AddonSettingsHolders::forSlug(key)) {
        // Reporting validity changes is an optional interface of a holder, hence the runtime
        // check.
        if (auto* changes = dynamic_cast<AddonApplyValidityChanges*>(holder))
            follow(changes->applyValidityChanges());
        if (MaskPaintInteraction* mask = holder->maskPaintInteraction())
            follow(mask->maskRevision());
    }
    if (auto* launcher = m_container.findOrNull<ExternalEditorLauncher>())
        follow(&launcher->isOpening());
}

void AddonSettingsPanel::scheduleRefresh()
{
    // Only the first change queues a call. If the selection, the running flag and the uploads
    // change in one event loop turn, the buttons are refreshed once, after all three have settled.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this, [this] { flush(); }, Qt::QueuedConnection);
}

void AddonSettingsPanel::flush()
{
    // Cleared before the refresh, so a change raised while the buttons update queues another pass
    // instead of being swallowed.
    m_refreshPending = false;
    refreshButtons();
}

void AddonSettingsPanel::refreshButtons()
{
    m_apply->setVisible(AddonApplyActions::showApply(m_container));
    m_apply->setDisabledFlag(!AddonApplyActions::applyEnabled(m_container));
    // Results alone don't show these two buttons: download also needs a dialog to open, and the
    // editor button needs an external editor.
    const bool results = AddonApplyActions::showResultActions(m_container);
    m_download->setVisible(results && AddonApplyActions::hasDownloadDialog());
    m_editor->setVisible(results && AddonApplyActions::hasExternalEditor(m_container));
    const bool enabled = AddonApplyActions::externalEditorEnabled(m_container);
    auto* launcher = m_container.findOrNull<ExternalEditorLauncher>();
    // Without a registered launcher nothing can be opening, so the busy state is off.
    const bool opening = launcher && launcher->isOpening().value();
    m_editor->setEnabled(enabled);
    m_editor->setState(!enabled, opening);
}

void AddonSettingsPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    // The panel paints the frame behind its child box, whose geometry is already in panel
    // coordinates. The half-pixel inset centres the 1-pixel pen on whole pixels: an edge at x = 0
    // is drawn at 0.5 and covers 0 to 1, so the outline stays sharp and inside the box.
    frame.addRoundedRect(QRectF(m_box->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), ZLayoutMetrics::panelRadius,
                         ZLayoutMetrics::panelRadius);
    painter.fillPath(frame, kBox);
    painter.setPen(QPen(kBoxEdge, 1));
    painter.drawPath(frame);
}

} // namespace zarvi
