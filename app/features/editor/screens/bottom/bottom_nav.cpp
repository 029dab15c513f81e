/*
 * Builds the bar under the editor and keeps it in step with the editor, the step history, the
 * paste holder and the collections list. The constructor lays out the fixed parts and connects the
 * observables; after that, changes arrive at rebuildInfo, which rewrites the texts, or at
 * rebuildActions, which throws the action buttons away and makes them again. The zoom box and the
 * compare button exist only when an editor is registered at construction. The zoom list is a child
 * of the window and not of the box, so the box has to remove it itself.
 */
#include "features/editor/screens/bottom/bottom_nav.h"

#include "common/widgets/button_solid.h"
#include "common/widgets/z_svg_icon.h"
#include "core/service_container.h"
#include "data/repositories/local/process_repository.h"
#include "features/editor/controllers/bottom_nav_controller.h"
#include "features/editor/controllers/collections_controller.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/editor/services/undo_redo_controller.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

namespace zarvi {

namespace {

// Sets both the height of a row and, through the number of levels, the height of the whole list,
// so the two always fit.
constexpr int kRowHeight = 32;

// Gives null when no editor is registered, without creating one. The bar then goes without its
// zoom box and compare button.
EditController* registeredEditor(ServiceContainer& container)
{
    return container.isRegistered<EditController>() ? &container.find<EditController>() : nullptr;
}

QWidget* divider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedSize(1, 24);
    line->setStyleSheet(ZStyleSheets::fill(zPalette().borderGrey));
    return line;
}

QLabel* barLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(ZAppTheme::font(13, QFont::Medium));
    label->setStyleSheet(ZStyleSheets::textColour(zPalette().textMuted));
    return label;
}

// The list of zoom levels, open above the box.
class ZoomList : public QWidget {
public:
    // The parent is the window's layer, so the list can reach beyond the bar, which would clip a
    // child of its own.
    ZoomList(ZoomDropdownWidget* owner, QWidget* layer) : QWidget(layer), m_owner(owner)
    {
        setObjectName(QStringLiteral("zoomList"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(4, 4, 4, 4);
        column->setSpacing(0);
        for (const double level : ZoomDropdownWidget::levels()) {
            auto* row = new ButtonSolid(
                BottomNav::zoomText(level), [owner, level] { owner->_applyScale(level); }, this);
            row->setObjectName(QStringLiteral("zoomRow"));
            row->setFixedHeight(kRowHeight);
            row->setMinimumWidth(row->sizeHint().width());
            row->setBackgroundColor(zPalette().surfaceSolid);
            column->addWidget(row);
        }
        // The 8 is the column's top and bottom margin of 4 each. Six levels of 32 make 192, so the
        // list is 200 high.
        setFixedSize(120, 8 + kRowHeight * int(ZoomDropdownWidget::levels().size()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // The half-pixel inset puts the one-pixel outline wholly inside the widget; on the bare
        // edge half of it would be cut off.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(box, zPalette().surfaceSolid);
        painter.setPen(QPen(zPalette().borderChip, 1));
        painter.drawPath(box);
    }
    void enterEvent(QEnterEvent* event) override
    {
        QWidget::enterEvent(event);
        if (m_owner)
            m_owner->setListHovered(true);
    }
    void leaveEvent(QEvent* event) override
    {
        QWidget::leaveEvent(event);
        if (m_owner)
            m_owner->setListHovered(false);
    }

private:
    // The window owns the list, which may therefore still be there when the box has gone; the
    // pointer then reads null and the hover reports stop.
    QPointer<ZoomDropdownWidget> m_owner;
};

} // namespace

// ---------------------------------------------------------------- zoom

const QList<double>& ZoomDropdownWidget::levels()
{
    static const QList<double> list = {0.5, 1.0, 2.0, 3.0, 4.0, 5.0};
    return list;
}

ZoomDropdownWidget::ZoomDropdownWidget(QString label, EditController& editor, QWidget* parent)
    : QWidget(parent), m_editor(&editor)
{
    setObjectName(QStringLiteral("zoomDropdown"));
    setFixedHeight(32);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(ZLayoutMetrics::itemGap);
    auto* icon = new QLabel(this);
    icon->setPixmap(ZSvgIcon::pixmap(QStringLiteral("assets/icons/search-icon.svg"), ZLayoutMetrics::iconSmallSize(),
                                     zPalette().textMuted, devicePixelRatioF()));
    row->addWidget(icon);
    m_label = barLabel(this);
    m_label->setText(label);
    row->addWidget(m_label);
}

ZoomDropdownWidget::~ZoomDropdownWidget()
{
    // The list would stay in the window after the box is destroyed, since it is not the box's
    // child.
    _removeOverlay();
}

void ZoomDropdownWidget::setLabel(const QString& label)
{
    m_label->setText(label);
}

QList<QWidget*> ZoomDropdownWidget::rows() const
{
    QList<QWidget*> out;
    if (m_list)
        for (QWidget* row : m_list->findChildren<QWidget*>(QStringLiteral("zoomRow")))
            out.append(row);
    return out;
}

void ZoomDropdownWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(box, m_buttonHovered ? zPalette().surfaceInactive : zPalette().surfaceField);
}

void ZoomDropdownWidget::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // Set before the list is opened, so a close check still pending from an earlier exit finds the
    // pointer back and leaves the list open.
    m_buttonHovered = true;
    update();
    _showOverlay();
}

void ZoomDropdownWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_buttonHovered = false;
    update();
    _handleHoverExit();
}

void ZoomDropdownWidget::hideEvent(QHideEvent* event)
{
    // Hiding the box does not hide a list that belongs to the window, so it is taken down here.
    QWidget::hideEvent(event);
    _removeOverlay();
}

void ZoomDropdownWidget::setListHovered(bool hovered)
{
    m_listHovered = hovered;
    if (!hovered)
        _handleHoverExit();
}

void ZoomDropdownWidget::_showOverlay()
{
    // Coming back to the box while the list is open keeps that list; a second one would cover it
    // and the first would lose its only pointer.
    if (m_list)
        return;
    QWidget* layer = window();
    auto* list = new ZoomList(this, layer);
    // The box's corner is turned into window coordinates, as the list is placed in the window.
    // With the corner at y = 700 and a list 200 high, the list starts at 496 and ends 4 pixels
    // above the box.
    const QPoint topLeft = mapTo(layer, QPoint(0, 0));
    list->move(topLeft.x(), topLeft.y() - list->height() - 4);
    list->show();
    list->raise();
    m_list = list;
}

void ZoomDropdownWidget::_removeOverlay()
{
    if (!m_list)
        return;
    QWidget* list = m_list;
    // Cleared before the list is hidden, so a call that returns here during the hiding finds
    // nothing to do. The hover flag is reset too, as a removed list may never report that the
    // pointer left.
    m_list = nullptr;
    m_listHovered = false;
    list->hide();
    // A choice of level gets here from inside the press handler of one of the list's own rows.
    // Deleting at once would destroy that button while its handler is still running.
    list->deleteLater();
}

void ZoomDropdownWidget::_handleHoverExit()
{
    // The timer's context is this widget: it does not fire after it went.
    m_closeCheck = Clock::instance().start(kCloseDelayMs, this, [this] {
        // The flags are read when the delay ends, not when it starts. A pointer that crosses the
        // 4-pixel gap from box to list within that time has set the other flag, and the list
        // stays.
        if (!m_buttonHovered && !m_listHovered)
            _removeOverlay();
    });
}

void ZoomDropdownWidget::_applyScale(double level)
{
    if (m_editor)
        m_editor->applyScale(level);
    _removeOverlay();
}

// ---------------------------------------------------------------- compare

EditorCompareButton::EditorCompareButton(EditController& editor, QWidget* parent) : QWidget(parent), m_editor(&editor)
{
    setObjectName(QStringLiteral("compareButton"));
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Compare"));
    // The disc is drawn from the editor's value and not from a press flag of its own, so a change
    // made elsewhere shows as well.
    connect(&editor.isComparing, &ObservableBase::changed, this, [this] { update(); });
}

void EditorCompareButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool held = m_editor && m_editor->isComparing.value();
    painter.setPen(Qt::NoPen);
    painter.setBrush(held ? zPalette().nearBlack : zPalette().surfaceInactive);
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    ZSvgIcon::paint(painter, QStringLiteral("assets/icons/compare-icon.svg"), QRectF(9, 9, 18, 18), zPalette().white);
}

void EditorCompareButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_editor)
        m_editor->isComparing.set(true);
}

void EditorCompareButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Released anywhere, on the button or after sliding off it.
    if (event->button() == Qt::LeftButton && m_editor)
        m_editor->isComparing.set(false);
}

void EditorCompareButton::hideEvent(QHideEvent* event)
{
    // A button that is hidden while held may not get the release, and the editor would go on
    // comparing. The value is set only when it is on, so an ordinary hide announces nothing.
    QWidget::hideEvent(event);
    if (m_editor && m_editor->isComparing.value())
        m_editor->isComparing.set(false);
}

// ---------------------------------------------------------------- bar

QString BottomNav::processText(int count)
{
    // Zero and below give an empty string, so the singular form is left for exactly one.
    if (count <= 0)
        return {};
    return count == 1 ? QStringLiteral("1 Process") : QString::number(count) + QStringLiteral(" Processes");
}

QString BottomNav::zoomText(double scale)
{
    // Rounding to a whole number keeps decimals out of the label: 0.5 gives "50 %" and 1.256 gives
    // "126 %".
    return QString::number(std::lround(scale * 100)) + QStringLiteral(" %");
}

// The editor is looked up once, here, and kept in a guarded pointer. The step history and the
// paste holder are looked up again on each rebuild of the actions.
BottomNav::BottomNav(ServiceContainer& container, CollectionEntity collection, QWidget* parent)
    : QWidget(parent),
      m_container(container),
      m_collection(std::move(collection)),
      m_editor(registeredEditor(container))
{
    setObjectName(QStringLiteral("bottomNav"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(ZLayoutMetrics::barInset());
    row->setSpacing(ZSpacing::m);
    if (m_editor) {
        m_zoom = new ZoomDropdownWidget(zoomText(m_editor->currentScale()), *m_editor, this);
        row->addWidget(m_zoom);
        row->addWidget(divider(this));
    }
    m_fileInfo = barLabel(this);
    row->addWidget(m_fileInfo);
    row->addWidget(divider(this));
    m_fileName = barLabel(this);
    m_fileName->setMaximumWidth(kFileNameWidth);
    row->addWidget(m_fileName);
    row->addStretch(1);
    m_process = barLabel(this);
    m_process->setObjectName(QStringLiteral("processCount"));
    row->addWidget(m_process);
    m_compare = m_editor ? new EditorCompareButton(*m_editor, this) : nullptr;
    if (m_compare)
        row->addWidget(m_compare);
    m_actions = new QWidget(this);
    m_actionsLayout = new QHBoxLayout(m_actions);
    m_actionsLayout->setContentsMargins(0, 0, 0, 0);
    m_actionsLayout->setSpacing(ZSpacing::s);
    row->addWidget(m_actions);

    // The running jobs of this collection, for as long as the bar lives.
    QPointer<QLabel> count(m_process);
    m_processes = m_container.find<ProcessRepository>()
                      .watchActiveAllProcesses(m_collection.id)
                      .subscribe([count](const QList<ProcessEntity>& rows) {
                          // The callback holds a guarded pointer to the label and not the bar, so
                          // a result that comes after the label has gone is dropped.
                          if (count) {
                              count->setText(processText(int(rows.size())));
                              count->setVisible(!rows.isEmpty());
                          }
                      });
    m_process->setVisible(false);

    if (m_editor) {
        // The transformation is watched along with the image because rebuildInfo also writes the
        // current zoom into the zoom box.
        bindObservables({&m_editor->selectedImage, &m_editor->transformationController()}, this,
                        [this] { rebuildInfo(); });
        // Upload and face detection decide whether Retry is shown, and processing decides whether
        // Apply is dimmed. A newly selected image can alter what the whole group offers.
        QList<const ObservableBase*> sources = {&m_editor->isUploaded, &m_editor->isFaceDetected,
                                                &m_editor->isProcessing, &m_editor->selectedImage};
        for (const ObservableBase* source : sources)
            connect(source, &ObservableBase::changed, this, [this] { rebuildActions(); });
    }
    if (auto* steps = m_container.findOrNull<UndoRedoController>())
        connect(&steps->undoList, &ObservableBase::changed, this, [this] { rebuildActions(); });
    // One value decides whether Paste is there and the other whether it is dimmed, so both lead to
    // a rebuild.
    if (BottomNavController* nav = pasteHolder()) {
        connect(&nav->canPaste, &ObservableBase::changed, this, [this] { rebuildActions(); });
        connect(&nav->isPasting, &ObservableBase::changed, this, [this] { rebuildActions(); });
    }
    if (CollectionsController* collections = m_container.findOrNull<CollectionsController>())
        connect(&collections->collections, &ObservableBase::changed, this, [this] { rebuildInfo(); });
    // The panels' choices decide Apply: they live in the holders, so the
    // group looks again whenever a holder changes anything.
    connect(&m_container, &ServiceContainer::registrationChanged, this, [this] { rebuildActions(); });
    // The connections act only on later changes, so the first set of buttons has to be made by
    // hand.
    rebuildActions();
}

BottomNav::~BottomNav()
{
    // Ends the watch on the running jobs before the bar's child widgets are destroyed.
    m_processes.cancel();
}

void BottomNav::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), zPalette().surfaceToolPanel);
    painter.fillRect(QRect(0, 0, width(), 1), zPalette().borderChip);
}

BottomNavController* BottomNav::pasteHolder() const
{
    return m_container.isRegistered<BottomNavController>() ? &m_container.find<BottomNavController>() : nullptr;
}

void BottomNav::rebuildInfo()
{
    // Starts from the collection the bar was given and takes the count of the listed collection
    // with the same id when there is one. Images added later are counted that way, since
    // m_collection itself is not updated.
    int images = int(m_collection.images.list().size());
    if (CollectionsController* collections = m_container.findOrNull<CollectionsController>())
        for (const CollectionEntity& listed : collections->collections)
            if (listed.id == m_collection.id)
                images = int(listed.images.list().size());
    m_fileInfo->setText(QString::number(images) + QStringLiteral(" photos / 1 selected"));
    const QString name = m_editor && m_editor->selectedImage.hasValue()
                             ? m_editor->selectedImage.value()->fileName.value_or(QString())
                             : QString();
    // The label shows the name cut to its maximum width, and the tool tip keeps it whole. With no
    // editor, no image or no file name both are empty.
    m_fileName->setText(m_fileName->fontMetrics().elidedText(name, Qt::ElideRight, kFileNameWidth));
    m_fileName->setToolTip(name);
    if (m_zoom && m_editor)
        m_zoom->setLabel(zoomText(m_editor->currentScale()));
}

QStringList BottomNav::actionLabels() const
{
    QStringList out;
    for (ButtonSolid* button : m_buttons)
        out.append(button->text());
    return out;
}

// Compares with the text on the button, so Retry has to be asked for in the current language. The
// first match wins and null means that the action is not shown.
ButtonSolid* BottomNav::action(const QString& label) const
{
    for (ButtonSolid* button : m_buttons)
        if (button->text() == label)
            return button;
    return nullptr;
}

bool BottomNav::showsLeadingDivider() const
{
    return m_leadingDivider != nullptr;
}

// Makes the whole group anew from the present state and not by patching it, so buttons cannot be
// left over from an earlier one. The order of the add calls below is the order on screen and in
// actionLabels.
void BottomNav::rebuildActions()
{
    for (ButtonSolid* button : m_buttons) {
        button->hide();
        // A press can change a watched value and so lead here while that very button is still
        // handling it; deletion therefore waits for the event loop. Hiding first keeps old and new
        // buttons from showing side by side.
        button->deleteLater();
    }
    m_buttons.clear();
    if (m_leadingDivider) {
        m_leadingDivider->hide();
        m_leadingDivider->deleteLater();
        m_leadingDivider = nullptr;
    }
    UndoRedoController* steps = m_container.findOrNull<UndoRedoController>();
    BottomNavController* nav = pasteHolder();
    const bool hasSteps = steps && !steps->undoList.isEmpty();
    const bool canPaste = nav && nav->canPaste.value();
    // Also true when there is no editor at all, and false only when the image is uploaded and a
    // face was found.
    const bool notReady = !(m_editor && m_editor->isUploaded.value() && m_editor->isFaceDetected.value());
    const bool hasChanges = m_editor && m_editor->isAnyChanges();
    // Apply alone does not bring the divider: it belongs to Reset, Copy, Retry and Paste.
    if (hasSteps || canPaste || notReady) {
        m_leadingDivider = divider(m_actions);
        m_actionsLayout->addWidget(m_leadingDivider);
    }
    auto add = [this](const QString& label, const QString& icon, std::function<void()> press) {
        auto* button = new ButtonSolid(label, std::move(press), m_actions);
        if (!icon.isEmpty())
            button->setPicture(icon);
        button->setFixedHeight(ZLayoutMetrics::compactButtonHeight);
        // Never squeezed below its text.
        button->setMinimumWidth(button->sizeHint().width());
        m_actionsLayout->addWidget(button);
        m_buttons.append(button);
        return button;
    };
    // The buttons can outlive the objects they act on, so each press handler holds a guarded
    // pointer and does nothing once its object has gone.
    QPointer<UndoRedoController> stepsGuard(steps);
    QPointer<BottomNavController> navGuard(nav);
    QPointer<EditController> editor(m_editor);
    if (hasSteps) {
        ButtonSolid* reset =
            add(QStringLiteral("Reset all changes"), QStringLiteral("assets/icons/refresh-icon.svg"), [stepsGuard] {
                if (stepsGuard)
                    stepsGuard->resetAllUndo();
            });
        reset->setPictureColor(zPalette().danger);
        add(QStringLiteral("Copy"), QStringLiteral("assets/icons/copy-icon.svg"), [navGuard] {
            if (navGuard)
                navGuard->handleCopy(); // not awaited
        });
    }
    if (notReady)
        add(t().general().retry(), QStringLiteral("assets/icons/refresh-icon.svg"), [navGuard] {
            if (navGuard)
                navGuard->handleUploadImage(); // not awaited
        });
    if (hasChanges) {
        // The editor needs no test here, because hasChanges is true only when there is one.
        const bool busy = m_editor->isProcessing.value();
        ButtonSolid* apply = add(QStringLiteral("Apply changes"), QString(), [editor] {
            // Inert while a job is being prepared and sent.
            if (editor && !editor->isProcessing.value())
                editor->applyChanges(); // not awaited
        });
        apply->setTextColor(QColor(0x4A, 0xDE, 0x80));
        // The button is faded but stays enabled; the test inside its press handler is what stops a
        // second job.
        if (busy) {
            auto* fade = new QGraphicsOpacityEffect(apply);
            fade->setOpacity(0.5);
            apply->setGraphicsEffect(fade);
        }
    }
    if (canPaste && nav->isFaceDetected()) {
        ButtonSolid* paste = add(QStringLiteral("Paste"), QStringLiteral("assets/icons/copy-icon.svg"), [navGuard] {
            // Checked again at the press, since pasting may have begun after the button was made.
            if (navGuard && !navGuard->isPasting.value())
                navGuard->handlePaste(); // not awaited
        });
        if (nav->isPasting.value()) {
            auto* fade = new QGraphicsOpacityEffect(paste);
            fade->setOpacity(0.5);
            paste->setGraphicsEffect(fade);
        }
    }
}

} // namespace zarvi
