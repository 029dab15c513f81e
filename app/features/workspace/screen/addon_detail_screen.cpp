/*
 * Builds the add-on workspace page (title, canvas, image strip, settings panel) and turns keys,
 * file drops, wheel turns and back presses into calls on the AddonDetailController. That
 * controller is looked up in the container when needed and may be absent, so the handlers test for
 * it. Keys arrive through an application-wide event filter and are offered to
 * handleAddonKeyEvent() first and handleShortcut() second. The outer screen has the controller
 * created before the content is built, enters the add-on one frame later, and has the workspace
 * emptied one frame after its own end.
 */
#include "features/workspace/screen/addon_detail_screen.h"

#include "common/widgets/button_solid.h"
#include "common/widgets/header/z_section_header.h"
#include "common/widgets/layout/z_frame_services.h"
#include "common/widgets/layout/z_site_template.h"
#include "common/widgets/upload/drag_overlay.h"
#include "common/widgets/upload/file_drop_region.h"
#include "common/widgets/z_accessible.h"
#include "common/widgets/z_svg_icon.h"
#include "common/widgets/z_text_app_field.h"
#include "core/frame.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "features/catalogue/addon_controller.h"
#include "features/services/preferences/saved_images_controller.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_mask_paint_rules.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/export_dialog/addon_download_modal.h"
#include "features/workspace/screen/bottom_image_addon_view.h"
#include "localization/locale_settings.h"
#include "utils/helpers/shell_services.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zarvi {

namespace {

// Looser than exactlyCommand(): other modifiers may be held too, so Control+Shift+A passes here
// and fails there.
bool commandHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ControlModifier | Qt::MetaModifier);
}

// Exactly one of Control and Meta, and neither Shift nor Alt.
bool exactlyCommand(Qt::KeyboardModifiers modifiers)
{
    // Bits outside these four, such as the keypad flag, are masked off first. Control and Meta
    // held together equal neither single value and fail.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier);
    return held == Qt::ControlModifier || held == Qt::MetaModifier;
}

bool noModifiers(Qt::KeyboardModifiers modifiers)
{
    // The keypad flag is not among the tested bits, which matters because Qt also sets it for
    // arrow keys on macOS.
    return !(modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier));
}

bool textInputFocused()
{
    return ZTextAppField::focusedCount() > 0;
}

void markAllForDeletion(AddonDetailController& workspace)
{
    workspace.deleteSelection.assign(workspace.workspaceImages.values());
}

// An absent or null argument gives nullopt; any other value is returned as its text, even if that
// text is empty.
std::optional<QString> routeArgumentText(const QVariantMap& arguments, const QString& name)
{
    const QVariant value = arguments.value(name);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

} // namespace

// ---- BackAddonsButton ------------------------------------------------------

BackAddonsButton::BackAddonsButton(ServiceContainer& container, QString returnRoute, QWidget* parent)
    : QWidget(parent), m_container(container), m_returnRoute(std::move(returnRoute))
{
    setObjectName(QStringLiteral("backAddonsButton"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The lambda may use `this` freely: the layout makes the button a child, which cannot outlive
    // its parent.
    auto* button = new ButtonSolidIcon(kIcon, [this] { press(); });
    button->setFixedSize(ButtonSolidIcon::kHeight, ButtonSolidIcon::kHeight);
    bindAccessibleName(button, [] { return t().accessibility().back(); });
    m_button = button;
    layout->addWidget(button);
}

void BackAddonsButton::press()
{
    // The leave may wait in a dialog, which keeps it as a plain function:
    // it asks whether this button is still there.
    QPointer<BackAddonsButton> self(this);
    // Copied so that a leave confirmed later reads no member of a button that may be gone.
    const QString target = m_returnRoute;
    auto leave = [self, target] {
        Navigator* navigator = self ? Navigator::current() : nullptr;
        // An empty route, which the header passes when the workspace has none, makes the press do
        // nothing.
        if (navigator && !target.isEmpty())
            navigator->offNamed(target);
    };
    // Without a warning the leave runs at once; otherwise it is handed to the dialog, and the page
    // stays until that calls it.
    if (FrameServices::shouldWarnBeforeLeave(m_container))
        FrameServices::confirmLeaveAiProcessing(m_container, leave);
    else
        leave();
}

// ---- AddonDetailHeader -----------------------------------------------------

AddonDetailHeader::AddonDetailHeader(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("addonDetailHeader"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 20, 0);
    m_section = new ZSectionHeader({});
    layout->addWidget(m_section);
    rebuild();
    // The workspace has to exist by now: without it nothing is bound, and the header is rebuilt
    // only when the language changes.
    if (AddonDetailController* workspace = workspaceHolder())
        bindObservables({&workspace->currentAddon, &workspace->returnRoute}, this, [this] { rebuild(); });
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { rebuild(); });
}

AddonDetailController* AddonDetailHeader::workspaceHolder() const
{
    return AddonDetailController::existingIn(m_container);
}

void AddonDetailHeader::rebuild()
{
    AddonDetailController* workspace = workspaceHolder();
    const std::optional<AddonModel> addon = workspace ? workspace->currentAddon.value() : std::nullopt;
    const QString route = workspace ? workspace->returnRoute.value().value_or(QString()) : QString();
    const QString language = ShellServices::languageCode();
    ZSectionHeader::Options options;
    options.title = addon ? addon->getLocalizedName(language) : QString();
    options.subtitle = addon ? addon->getLocalizedDescription(language) : QString();
    // The factory may run after rebuild() has returned, so it holds its own copy of the route. The
    // container is captured by reference and has to outlive it.
    options.leading =
        makeElement([&container = m_container, route]() -> QWidget* { return new BackAddonsButton(container, route); });
    options.pushToHeader = true;
    m_section->setOptions(options);
}

void AddonDetailHeader::mousePressEvent(QMouseEvent* event)
{
    // A press on the title area drops the selection. The base class then ignores the event, so it
    // travels on to the page content, where the event filter brings the keyboard focus back.
    if (AddonDetailController* workspace = workspaceHolder())
        workspace->clearSelection();
    QWidget::mousePressEvent(event);
}

// ---- AddonDetailDesktopScreen ----------------------------------------------

AddonDetailDesktopScreen::AddonDetailDesktopScreen(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("addonDetailDesktopScreen"));
    const Translations& tr = LocaleSettings::instance().currentTranslations();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // An invisible holder for the focus: zero-sized, yet able to take it, so the page's keys have
    // a receiver inside the page while no control is in use.
    m_keyboard = new QWidget(this);
    m_keyboard->setObjectName(QStringLiteral("AddonDetailKeyboard"));
    m_keyboard->setFocusPolicy(Qt::StrongFocus);
    m_keyboard->setFixedSize(0, 0);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("addonDetailScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps a click or the Tab key from moving the focus onto the scroll area itself and away from
    // m_keyboard.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);
    outer->addWidget(m_scroll);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("addonDetailContent"));
    m_content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(ZLayoutMetrics::pageMargin, 0, 4, ZLayoutMetrics::pageMargin);
    column->setSpacing(ZSpacing::l);
    m_header = new AddonDetailHeader(container);
    column->addWidget(m_header);

    m_mainRow = new QWidget;
    m_mainRow->setObjectName(QStringLiteral("addonDetailMainRow"));
    auto* row = new QHBoxLayout(m_mainRow);
    row->setContentsMargins(0, 0, 20, 0);
    row->setSpacing(ZSpacing::l);

    auto* mainColumn = new QWidget;
    mainColumn->setObjectName(QStringLiteral("addonDetailMainColumn"));
    auto* mainLayout = new QVBoxLayout(mainColumn);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(ZSpacing::l);
    // The canvas and the drop region are this screen's children: their
    // calls never outlive it.
    m_imageView = new ImageAddonView(
        container, [this](bool over) { m_pointerOverCanvas.set(over); }, [this] { ensureKeyboardFocus(); });
    // The stretch factor gives the canvas the spare height; the strip below it has none.
    mainLayout->addWidget(m_imageView, 1);
    m_strip = new BottomImageAddonView(container);
    mainLayout->addWidget(m_strip);
    connect(m_strip, &BottomImageAddonView::pressed, this, &AddonDetailDesktopScreen::ensureKeyboardFocus);

    m_drop = new FileDropRegion;
    m_drop->setObjectName(QStringLiteral("addonDetailDropArea"));
    // The drop region wraps only the canvas and the strip, so files dragged over the settings
    // panel do not enter it.
    m_drop->setContent(mainColumn);
    DragOverlay::Config overlay;
    overlay.subtitle = tr.edit().toProcessImagesWithAddon();
    overlay.size = SizeVariant::normal;
    overlay.radius = 0;
    m_drop->setOverlay(new DragOverlay(overlay));
    m_drop->setOverlayVisible(false);
    m_drop->setOnDragEntered([this](const FileDragEvent&) {
        // While a dialog is open, the page behind it does not announce itself as a drop target.
        if (isDialogOpen())
            return;
        if (AddonDetailController* workspace = workspaceHolder())
            workspace->isDraggingFiles.set(true);
    });
    m_drop->setOnDragExited([this](const FileDragEvent&) {
        // Leaving clears the flag without asking about dialogs; otherwise one that opened in
        // mid-drag would leave the overlay showing.
        if (AddonDetailController* workspace = workspaceHolder())
            workspace->isDraggingFiles.set(false);
    });
    m_drop->setOnDrop([this](const FileDropDetails& details) {
        AddonDetailController* workspace = workspaceHolder();
        if (!workspace)
            return;
        // Files dropped while a dialog is open are refused, but the flag still has to be cleared,
        // since the drag may have entered before the dialog opened.
        if (isDialogOpen()) {
            workspace->isDraggingFiles.set(false);
            return;
        }
        workspace->onDropImages(details.files);
    });
    row->addWidget(m_drop, 1);

    m_panel = new AddonSettingsPanel(container);
    row->addWidget(m_panel);
    column->addWidget(m_mainRow);
    m_scroll->setWidget(m_content);

    if (AddonDetailController* workspace = workspaceHolder()) {
        // The overlay follows the workspace's flag and not the drag callbacks directly, so a
        // change of the flag made elsewhere shows or hides it as well.
        bindObservable(workspace->isDraggingFiles, m_drop,
                       [this, workspace] { m_drop->setOverlayVisible(workspace->isDraggingFiles.value()); });
    }
    // On the application object the filter sees events of widgets all over the program, other
    // windows included. That is why eventFilter() has to check the receiver before it acts.
    qApp->installEventFilter(this);
    m_content->installEventFilter(this);
    m_header->installEventFilter(this);
}

AddonDetailDesktopScreen::~AddonDetailDesktopScreen()
{
    // Taken off before the members and child widgets go, so events sent during the teardown no
    // longer reach this page's filter through the application.
    qApp->removeEventFilter(this);
}

AddonDetailController* AddonDetailDesktopScreen::workspaceHolder() const
{
    return AddonDetailController::existingIn(m_container);
}

bool AddonDetailDesktopScreen::isDialogOpen() const
{
    Navigator* navigator = Navigator::current();
    // Without a navigator there can be no modal route, which counts as no dialog.
    return navigator && navigator->isModalOpen();
}

void AddonDetailDesktopScreen::ensureKeyboardFocus()
{
    if (m_keyboard && !m_keyboard->hasFocus())
        m_keyboard->setFocus(Qt::OtherFocusReason);
}

void AddonDetailDesktopScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ensureKeyboardFocus();
    fitMainRow();
}

void AddonDetailDesktopScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitMainRow();
}

void AddonDetailDesktopScreen::fitMainRow()
{
    // The rest of the visible height below the title area, at least the floor.
    const int visible = m_scroll->viewport()->height();
    // The height the title area takes: its layout never gives it less than
    // its minimum, which can exceed its preferred height.
    const int header = std::max(m_header->sizeHint().height(), m_header->minimumSizeHint().height());
    // With a viewport 900 high, a title area of 80 and a page margin of, say, 24, the row gets 900
    // - 80 - 16 - 24 = 780. Below the floor the row keeps the floor height, and the page becomes
    // taller than the viewport and scrolls.
    const int below = visible - header - 16 - ZLayoutMetrics::pageMargin;
    m_mainRow->setFixedHeight(std::max(kMinMainRowHeight, below));
}

void AddonDetailDesktopScreen::mousePressEvent(QMouseEvent* event)
{
    ensureKeyboardFocus();
    QWidget::mousePressEvent(event);
}

bool AddonDetailDesktopScreen::pageScrollLocked() const
{
    // Over the canvas the wheel must not move the page, whatever the add-on. Elsewhere the page is
    // locked only while a mask-painting add-on reports that its space-bar pan is held.
    if (m_pointerOverCanvas.value())
        return true;
    AddonDetailController* workspace = workspaceHolder();
    if (!workspace || !isMaskPaintingAddon(workspace->currentAddonKey.value().value_or(QString())))
        return false;
    MaskPaintInteraction* masks = resolveMaskPaintInteraction(m_container);
    const Observable<bool>* pan = masks ? masks->spacePanPressed() : nullptr;
    return pan && pan->value();
}

bool AddonDetailDesktopScreen::shouldConsumeMaskPaintSpaceKey() const
{
    // A focused text field needs the key for typing a space, so the pan handling must not take it.
    if (textInputFocused())
        return false;
    AddonDetailController* workspace = workspaceHolder();
    if (!workspace)
        return false;
    return isMaskPaintingAddon(workspace->currentAddonKey.value().value_or(QString())) &&
           resolveMaskPaintInteraction(m_container) != nullptr;
}

// Returns true when the key is used up. False hands it to handleShortcut(), so with a dialog open
// the keys still get there.
bool AddonDetailDesktopScreen::handleAddonKeyEvent(QKeyEvent* event)
{
    if (isDialogOpen())
        return false;
    AddonDetailController* workspace = workspaceHolder();
    // Handled before the test for key presses below, because the pan has to see the release as
    // well as the press; filtering it out would leave the pan held.
    if (event->key() == Qt::Key_Space && shouldConsumeMaskPaintSpaceKey()) {
        if (MaskPaintInteraction* masks = resolveMaskPaintInteraction(m_container))
            masks->handleSpacePanKeyEvent(*event);
        return true;
    }
    // Auto-repeat stops here but not in handleShortcut(): a held arrow key takes its first step in
    // this method and the repeated ones there.
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat() || !workspace)
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool command = commandHeld(modifiers);
    const int key = event->key();
    if (command && key == Qt::Key_A) {
        // In delete mode "select all" marks the images for deletion and leaves the normal
        // selection alone.
        if (workspace->isDeleteMode.value())
            markAllForDeletion(*workspace);
        else
            workspace->onSelectAll();
        return true;
    }
    if (command && key == Qt::Key_0) { // the main row's 0 and the keypad's
        workspace->resetTransformation();
        return true;
    }
    // Escape undoes one state at a time: delete mode first, then a selection of several images.
    // With one image selected or none it returns false, and handleShortcut() takes the key.
    if (key == Qt::Key_Escape) {
        if (workspace->isDeleteMode.value()) {
            workspace->exitDeleteMode();
            return true;
        }
        if (workspace->selectedImages.size() > 1) {
            workspace->clearSelectionKeepViewingImage();
            return true;
        }
        return false;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        // Arrows are swallowed in delete mode, so the viewed image stays where it is.
        if (workspace->isDeleteMode.value())
            return true;
        if (textInputFocused())
            return false;
        // The argument is true for a plain arrow and false with Control or Meta held;
        // handleShortcut() calls the same value forceView.
        if (key == Qt::Key_Left)
            workspace->selectPreviousImage(!command);
        else
            workspace->selectNextImage(!command);
        return true;
    }
    return false;
}

// Second chance for keys that handleAddonKeyEvent() passed on: auto-repeated ones, those pressed
// while a dialog is open, and Escape without a multiple selection. Its modifier tests are
// stricter, so Control+Shift+A does not match here.
bool AddonDetailDesktopScreen::handleShortcut(QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    AddonDetailController* workspace = workspaceHolder();
    if (!workspace)
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const int key = event->key();
    if (key == Qt::Key_A && exactlyCommand(modifiers)) {
        // The key is still consumed while a dialog is open, but the page behind it is left
        // unchanged.
        if (isDialogOpen())
            return true;
        if (workspace->isDeleteMode.value())
            markAllForDeletion(*workspace);
        else
            workspace->onSelectAll();
        return true;
    }
    if (key == Qt::Key_0 && exactlyCommand(modifiers & ~Qt::KeypadModifier)) {
        if (!isDialogOpen())
            workspace->resetTransformation();
        return true;
    }
    // Reached with at most one image selected, or on a repeated Escape. The key is consumed even
    // when there is nothing left to clear.
    if (key == Qt::Key_Escape && noModifiers(modifiers)) {
        if (workspace->isDeleteMode.value())
            workspace->exitDeleteMode();
        else
            workspace->clearSelectionKeepViewingImage();
        return true;
    }
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && noModifiers(modifiers & ~Qt::KeypadModifier)) {
        // Enabled only while no text input has the focus; otherwise the key
        // goes on to the text input.
        if (textInputFocused())
            return false;
        if (workspace->isDeleteMode.value())
            return true;
        const bool forceView = !commandHeld(modifiers);
        if (key == Qt::Key_Left)
            workspace->selectPreviousImage(forceView);
        else
            workspace->selectNextImage(forceView);
        return true;
    }
    return false;
}

void AddonDetailDesktopScreen::closePage()
{
    Navigator* navigator = Navigator::current();
    if (!navigator)
        return;
    // An id of 0 means that the navigator has no route for this page, and then nothing is removed.
    if (const quint64 route = navigator->routeOf(this))
        navigator->removeRoute(route);
}

// Each back press undoes one thing: delete mode, then a selection of two or more images, and only
// then the page itself. With three images selected outside delete mode, the first press clears the
// selection and the next one closes the page.
void AddonDetailDesktopScreen::onBackAttempt()
{
    AddonDetailController* workspace = workspaceHolder();
    if (!workspace) {
        closePage();
        return;
    }
    if (workspace->isDeleteMode.value()) {
        workspace->exitDeleteMode();
        return;
    }
    if (workspace->selectedImages.size() < 2) {
        // The dialog keeps the call as a plain function: it asks whether
        // this screen is still there.
        QPointer<AddonDetailDesktopScreen> self(this);
        // While results are still being produced, the page closes only through the confirmation;
        // otherwise it closes at once.
        if (workspace->isApplying())
            FrameServices::confirmLeaveAiProcessing(m_container, [self] {
                if (self)
                    self->closePage();
            });
        else
            closePage();
        return;
    }
    workspace->clearSelectionKeepViewingImage();
}

// Serves the application-wide filter and the ones on the viewport, the content and the header. It
// returns true, which stops the event, only for a locked wheel, a back press and a handled key;
// the other cases just react and let the event continue.
bool AddonDetailDesktopScreen::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == m_scroll->viewport() && type == QEvent::Wheel && pageScrollLocked())
        return true; // the page stands still over the canvas and while panning
    if (watched == m_content && type == QEvent::MouseButtonPress)
        ensureKeyboardFocus(); // a tap that no control inside took
    // The title area is rebuilt for each add-on: its height decides the row's.
    if (watched == m_header && (type == QEvent::LayoutRequest || type == QEvent::Resize))
        fitMainRow();
    if (type == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // The window object behind the widgets can receive the same release, but the cast to
        // QWidget gives null for it, so one press is not counted twice. Releases in other windows
        // or outside this page are left alone.
        if (mouse->button() == Qt::BackButton && widget && widget->window() == window() &&
            (widget == this || isAncestorOf(widget)) && isVisible()) {
            onBackAttempt();
            return true;
        }
    }
    // Back from a file dialog (or another window) with nothing focused: the
    // page's keys come back to it.
    if (type == QEvent::WindowActivate && watched == window() && isVisible() && !window()->focusWidget())
        ensureKeyboardFocus();
    // Key events alone get past this point, which the cast to QKeyEvent below relies on.
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only the keys whose focus lies in this page, seen once: at their
    // first receiver, the focused widget (not again as they travel up).
    // With nothing focused they go to the window, which holds the page.
    QWidget* focused = QApplication::focusWidget();
    if (!widget || !isVisible() || widget != (focused ? focused : window()))
        return false;
    // A focused widget outside this page, for instance in a dialog, keeps its keys.
    if (focused && !(widget == this || isAncestorOf(widget)))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The second handler runs only if the first declined, so one key event never triggers both. Of
    // the key releases, only Space can be consumed.
    const bool handled = handleAddonKeyEvent(key) || handleShortcut(key);
    if (handled)
        event->accept();
    return handled;
}

// ---- AddonDetailScreen -----------------------------------------------------

namespace {
// The route's binding registers the state holder lazily; the page creates
// it (linked to its route) before any part of it looks for it.
AddonDetailDesktopScreen* createContent(ServiceContainer& container)
{
    // Called for its side effect: find() brings the controller into being, and the content's
    // constructor binds to it. A container without the registration is left as it is, and the page
    // is then built without a workspace.
    if (container.isRegistered<AddonDetailController>())
        (void)container.find<AddonDetailController>();
    return new AddonDetailDesktopScreen(container);
}
} // namespace

AddonDetailScreen::AddonDetailScreen(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_container(&container), m_content(createContent(container))
{
    setObjectName(QStringLiteral("addonDetailScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ZSiteTemplate::Options options;
    options.content = m_content;
    layout->addWidget(new ZSiteTemplate(container, options));
    // Put off by a frame because enter() asks the navigator for this page's route, and the
    // navigator cannot hold the page while its constructor still runs. The saved images are
    // reloaded only after the add-on has been entered.
    afterNextFrame(this, [this] {
        enter();
        SavedImagesController::ensureRegistered(*m_container).reloadAndCheck(this);
    });
}

AddonDetailScreen::~AddonDetailScreen()
{
    // After the current frame: the workspace empties and the settings
    // holders go back to their first values.
    afterNextFrame(QCoreApplication::instance(), [container = m_container] {
        // The call is tied to the application object and captures the container instead of `this`,
        // since the page is gone when it runs. The controller is looked up only then and may no
        // longer exist.
        AddonDetailController* workspace = container ? AddonDetailController::existingIn(*container) : nullptr;
        if (workspace) {
            workspace->resetAddonWorkspace();
            AddonDetailController::resetAllAddonSettingsControllers();
        }
    });
}

void AddonDetailScreen::enter()
{
    // A page that is neither visible nor placed in a parent after that frame is not in use, so the
    // workspace is left untouched.
    if (!isVisible() && !parentWidget())
        return;
    std::optional<AddonModel> addon;
    std::optional<QString> currentRoute;
    if (Navigator* navigator = Navigator::current()) {
        if (const quint64 id = navigator->routeOf(this)) {
            const std::optional<RouteInfo> route = navigator->route(id);
            const QVariantMap arguments = route ? route->arguments.toMap() : QVariantMap{};
            const QVariant value = arguments.value(QStringLiteral("addon"));
            // The argument carries a shared pointer, and the model is copied out of it. If it is
            // missing, of another type or null, `addon` stays empty and onEnterAddon() is still
            // called.
            if (value.canConvert<AddonModelPtr>())
                if (const AddonModelPtr chosen = value.value<AddonModelPtr>())
                    addon = *chosen;
            currentRoute = routeArgumentText(arguments, QStringLiteral("currentRoute"));
        }
    }
    m_entered = true;
    if (AddonDetailController* workspace = AddonDetailController::existingIn(*m_container)) {
        // The settings holders are reset on entry as well as after the page's end, and only once
        // the workspace has taken the new add-on.
        workspace->onEnterAddon(addon, currentRoute);
        AddonDetailController::resetAllAddonSettingsControllers();
    }
}

} // namespace zarvi
