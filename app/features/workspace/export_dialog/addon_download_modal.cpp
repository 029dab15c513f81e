/*
 * Builds the download dialog and keeps it in step with an AddonDownloadModalState, which holds the
 * choices. Control goes round in one direction: a tap calls the state, the state emits changed,
 * and refresh() writes the state's values back into the widgets, so handlers don't restyle their
 * own controls. The build functions fill the member pointers that refresh() and fitHeight() use
 * without null checks, so they have to run first. open() puts the dialog on a navigator and ties
 * the state's shown flag to the route. The functions at the end collect the workspace's finished
 * images into the dialog's parameters.
 */
#include "features/workspace/export_dialog/addon_download_modal.h"

#include "common/widgets/layout/z_frame_services.h"
#include "common/widgets/z_accessible.h"
#include "common/widgets/z_dropdown_app.h"
#include "common/widgets/z_option_checkbox.h"
#include "common/widgets/z_spin_animation.h"
#include "common/widgets/z_svg_icon.h"
#include "core/frame.h"
#include "core/navigator.h"
#include "features/services/external_editor/external_editor_presence.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/export_dialog/addon_download_thumbnails.h"
#include "localization/locale_settings.h"
#include "utils/popups/z_loaders.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zarvi {

namespace {

const ZPalette& pal()
{
    // Built on the first call and shared from then on, so the painters can ask for colours on each
    // paint without making a palette.
    static const ZPalette p;
    return p;
}

const QColor kCard = ZPalette::argb(0xFF161618);
const QColor kDialog = ZPalette::argb(0xFF0F0F10);
const QColor kLine = ZPalette::argb(0xFF2A2A2E);
const QColor kInfoText = ZPalette::argb(0xFF9CC8FF);

// The dialog constructed last. The QPointer turns null when that dialog is destroyed, so current()
// can't hand out a dangling pointer.
QPointer<AddonDownloadModal> g_current;

QLabel* label(const QString& text, int size, int weight, const QColor& colour, bool wrap = false)
{
    auto* l = new QLabel(text);
    l->setFont(ZAppTheme::font(size, weight));
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    l->setWordWrap(wrap);
    // A wrapped label needs more height as it gets narrower. The Minimum policy keeps the layout
    // from squeezing it below its hint, and the top alignment keeps the text at the start of any
    // extra room.
    if (wrap) {
        l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    return l;
}

QWidget* divider()
{
    auto* line = new QWidget;
    line->setFixedHeight(ZLayoutMetrics::dividerThickness);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, kLine);
    line->setPalette(palette);
    return line;
}

// A rounded card of the dialog's surface colour.
class Card : public QWidget {
public:
    explicit Card(QColor fill = kCard, QColor border = kLine, QWidget* parent = nullptr)
        : QWidget(parent), m_fill(fill), m_border(border)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_border, 1));
        painter.setBrush(m_fill);
        // The half-pixel inset keeps the one-pixel border wholly inside the widget; on the bare
        // rectangle half of the stroke would fall outside and be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    QColor m_fill, m_border;
};

// A picture of an asset drawn at its widget's size.
class IconView : public QWidget {
public:
    IconView(QString asset, QSize size, QColor tint = {}, QWidget* parent = nullptr)
        : QWidget(parent), m_asset(std::move(asset)), m_tint(tint)
    {
        setFixedSize(size);
    }
    void setOpacity(qreal opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_opacity);
        ZSvgIcon::paint(painter, m_asset, QRectF(rect()), m_tint);
    }

private:
    QString m_asset;
    QColor m_tint;
    qreal m_opacity = 1.0;
};

// The blue note box with an information icon.
QWidget* infoBox(const QList<QWidget*>& lines, bool withIcon)
{
    // The lines come without a parent. Adding them to the layout hands them to the box, and the
    // box belongs to the caller until it is put into a layout itself.
    auto* box = new Card(pal().infoTint, pal().infoBorder);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(ZLayoutMetrics::noticePadding());
    row->setSpacing(ZSpacing::s);
    if (withIcon)
        row->addWidget(new IconView(QStringLiteral("assets/icons/info-icon.svg"), {18, 18}, ZPalette::argb(0xFF2E90FA)),
                       0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(ZSpacing::xs);
    for (QWidget* line : lines)
        column->addWidget(line);
    row->addLayout(column, 1);
    return box;
}

} // namespace

// ---- DownloadTapArea -------------------------------------------------------

DownloadTapArea::DownloadTapArea(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the area when the pointer enters or leaves it. Painters that test
    // underMouse() rely on this, since no enter or leave handler calls update().
    setAttribute(Qt::WA_Hover);
    // Named by the texts it shows, unless named otherwise; marked is selected.
    ZAccessibleControl control = ZAccessibleControl::button([this] { tap(); });
    control.selected = [this] { return m_marked; };
    // Areas that only paint a symbol have no text to read out, so the close button and the
    // chevrons bind a name of their own after construction.
    control.name = [this] { return shownTextsOf(this); };
    makeAccessible(this, std::move(control));
}

// Gates tap() and the cursor only. The widget stays enabled for Qt, so its children aren't greyed
// out and a painter has to show the state itself through isTapEnabled().
void DownloadTapArea::setTapEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void DownloadTapArea::setMarked(bool marked)
{
    // refresh() sets the mark on each state change, so an unchanged value must end here; otherwise
    // assistive technology would hear about areas whose selection stayed the same.
    if (m_marked == marked)
        return;
    // Stored before the announcement, because the accessible control reads the selected state from
    // this field.
    m_marked = marked;
    announceAccessibleChange(this);
    update();
}

// The one way in for mouse releases, the accessible press action and pressExport(), so the enabled
// check holds for all three.
void DownloadTapArea::tap()
{
    if (m_enabled && m_onTap)
        m_onTap();
}

void DownloadTapArea::paintEvent(QPaintEvent*)
{
    // An area without a painter, such as the deselect link, draws nothing of its own and shows
    // just its child labels.
    if (!painter)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    painter(p, *this);
}

void DownloadTapArea::mouseReleaseEvent(QMouseEvent* event)
{
    // Acting on release lets the user back out: dragging off the area before letting go of the
    // button does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

// ---- AddonDownloadModal ----------------------------------------------------

AddonDownloadModal::AddonDownloadModal(AddonDownloadModalParams params, AddonDownloadModalServices services,
                                       QWidget* parent)
    : QWidget(parent), m_state(new AddonDownloadModalState(std::move(params), std::move(services), this))
{
    setObjectName(kRouteName);
    setMaximumWidth(kMaxWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAutoFillBackground(false);
    // A dialog to assistive technology, named by its title.
    ZAccessibleControl dialog;
    dialog.role = QAccessible::Dialog;
    makeAccessible(this, std::move(dialog));
    bindAccessibleName(this, [] { return t().addons().downloadTitle(); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 20);
    outer->setSpacing(ZSpacing::m);
    outer->addWidget(buildHeader());

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->verticalScrollBar()->setStyleSheet(ZStyleSheets::thinVerticalScrollBar(8));
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kPanelGap);
    auto* left = new QVBoxLayout;
    left->setSpacing(ZSpacing::m);
    left->addWidget(buildPreviewCard());
    left->addWidget(buildThumbnailsCard());
    // The stretch takes up spare height, so the cards stay at the top at their own size when the
    // settings column is the taller one.
    left->addStretch();
    row->addLayout(left, 1);
    // The settings column has a fixed width and the left column the stretch factor, so a change in
    // the dialog's width goes to the preview and thumbnails.
    QWidget* settings = _buildExportSettingCard();
    settings->setFixedWidth(kSettingsWidth);
    auto* right = new QVBoxLayout;
    right->addWidget(settings);
    right->addStretch();
    row->addLayout(right);
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
    outer->addWidget(m_scroll, 1);

    connect(m_state, &AddonDownloadModalState::changed, this, &AddonDownloadModal::refresh);
    // Put off by a frame instead of running inside the signal, so the strip scrolls after the
    // change that asked for it has been laid out.
    connect(m_state, &AddonDownloadModalState::scrollStripRequested, this,
            [this](int index) { afterNextFrame(this, [this, index] { m_strip->_scrollStripToIndex(index); }); });
    connect(m_state, &AddonDownloadModalState::focusStripRequested, this,
            [this] { afterNextFrame(this, [this] { _ensureKeyboardFocus(); }); });
    connect(m_state, &AddonDownloadModalState::closeRequested, this, &AddonDownloadModal::_closeModal);

    // The service may be an empty function or may return null. Both simply mean no subscription,
    // and the dialog then updates on its other triggers.
    if (HeaderQuotaReadings* quota = m_state->services().quota ? m_state->services().quota() : nullptr)
        m_watch.append(connect(&quota->quotaChanges(), &ObservableBase::changed, this, [this] { refresh(); }));
    if (ExternalEditorPresence* presence =
            m_state->services().editorPresence ? m_state->services().editorPresence() : nullptr)
        m_watch.append(connect(&presence->editorFound(), &ObservableBase::changed, this, [this] { refresh(); }));
    // Coming back to the application may follow a change made elsewhere, so the profile is asked
    // for again on each activation. Without a refreshProfile service the activation is ignored.
    m_watch.append(connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive || !m_state->services().refreshProfile)
            return;
        // The coroutine takes the dialog and the function as arguments instead of capturing them.
        // Arguments are copied into the coroutine's frame, whereas captures live in this temporary
        // lambda, which is gone once the call returns, while the coroutine may still be suspended.
        m_scope.launch([](AddonDownloadModal* self, std::function<QCoro::Task<>()> refreshing) -> QCoro::Task<> {
            auto asking = refreshing();
            co_await self->m_scope.whileOpen(std::move(asking));
            // The dialog may have been closed during the wait, so the shown flag is read again
            // before the widgets are touched.
            if (self->m_state->isShown())
                self->refresh();
        }(this, m_state->services().refreshProfile));
    }));
    // m_allSelected is written from two sides. When refresh() copies the state into it, the values
    // agree and this returns, which stops a loop. When the user ticks the box, they differ and the
    // state is told to select or deselect everything.
    connect(&m_allSelected, &ObservableBase::changed, this, [this] {
        if (m_allSelected.value() == m_state->_isAllThumbnailsSelected())
            return;
        if (m_allSelected.value())
            m_state->_selectAllThumbnails();
        else
            m_state->_deselectAllThumbnails();
    });
    // Installed on the application because a press on a child widget isn't delivered to the
    // dialog; eventFilter() picks out the ones that belong here.
    qApp->installEventFilter(this);
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { refresh(); });
    // Comes after the widgets are built and the handlers connected, since it fills in texts, marks
    // and visibility that the build functions left empty.
    refresh();
    g_current = this;

    // With no images there is nothing to scroll to. Otherwise the first preview is brought into
    // view and the strip gets the keyboard a frame later, once the dialog has had a chance to be
    // laid out.
    if (m_state->imageCount() > 0)
        afterNextFrame(this, [this] {
            m_strip->_scrollStripToIndex(m_state->previewIndex());
            _ensureKeyboardFocus();
        });
}

AddonDownloadModal::~AddonDownloadModal()
{
    // The state is a child object, so it is still alive here and is deleted afterwards by the base
    // destructor. Clearing the flag first lets work that is still running see that the dialog is
    // gone.
    m_state->setShown(false);
    // qApp is null if the application object has already been destroyed, as can happen at
    // shutdown.
    if (qApp)
        qApp->removeEventFilter(this);
}

quint64 AddonDownloadModal::open(ServiceContainer& container, AddonDownloadModalParams params, Navigator* navigator)
{
    return open(std::move(params), navigator, AddonDownloadModalServices::application(container));
}

quint64 AddonDownloadModal::open(AddonDownloadModalParams params, Navigator* navigator,
                                 AddonDownloadModalServices services)
{
    // The navigator is settled before the dialog is created, so the failing path returns 0 with
    // nothing to clean up.
    Navigator* nav = navigator ? navigator : Navigator::current();
    if (!nav)
        return 0;
    auto* dialog = new AddonDownloadModal(std::move(params), std::move(services));
    ModalOptions modal;
    modal.name = kRouteName;
    modal.kind = RouteKind::Dialog;
    modal.barrierDismissible = true;
    modal.margins = QMargins(40, 24, 40, 24);
    // The navigator is stored before the push and the route id after it, because the id exists
    // only then. Until then m_routeId doesn't name a route, and _closeModal() treats 0 as not
    // being on a navigator.
    dialog->m_navigator = nav;
    const quint64 id = nav->pushModal(dialog, modal);
    dialog->m_routeId = id;
    // Off the stack (closed by any means): the state is no longer shown.
    QPointer<AddonDownloadModal> guard(dialog);
    // The dialog is the connection's context, so the connection ends with it. Asking the navigator
    // whether the id still exists covers a barrier click, a programmatic removal and the close
    // button alike.
    connect(nav, &Navigator::stackChanged, dialog, [guard, nav, id] {
        if (guard && !nav->route(id))
            guard->m_state->setShown(false);
    });
    // Done after the push, when the dialog has the parent whose size limits it. The filter on that
    // same parent then reports later resizes to eventFilter().
    dialog->fitHeight();
    if (QWidget* layer = dialog->parentWidget())
        layer->installEventFilter(dialog);
    return id;
}

AddonDownloadModal* AddonDownloadModal::current()
{
    // The shown flag is checked as well as the pointer, since a closed dialog can outlive its
    // route for a while and shouldn't be returned as the current one.
    return g_current && g_current->m_state->isShown() ? g_current.data() : nullptr;
}

QWidget* AddonDownloadModal::stripFocusNode() const
{
    return m_strip;
}

DownloadTapArea* AddonDownloadModal::modeCard(AddonExportOutputMode mode) const
{
    return mode == AddonExportOutputMode::quick ? m_quickCard : m_highDetailCard;
}

DownloadTapArea* AddonDownloadModal::qualityTile(const QString& quality) const
{
    // Tiles are found by the property set when they were built. A quality with no tile gives null,
    // which callers have to handle.
    for (DownloadTapArea* tile : m_qualityTiles)
        if (tile->property("quality").toString() == quality)
            return tile;
    return nullptr;
}

DownloadTapArea* AddonDownloadModal::fileNameEntry(ExportFileNameOption option) const
{
    return option == ExportFileNameOption::autoName ? m_autoEntry : m_keepEntry;
}

// On a navigator, removing the route is enough: the stackChanged handler from open() then clears
// the shown flag. A dialog used without one clears the flag and closes as a plain widget. A second
// call finds the flag cleared and does nothing.
void AddonDownloadModal::_closeModal()
{
    if (!m_state->isShown())
        return;
    if (m_navigator && m_routeId != 0 && m_navigator->route(m_routeId)) {
        m_navigator->removeRoute(m_routeId);
        return;
    }
    m_state->setShown(false);
    close();
}

void AddonDownloadModal::pressExport()
{
    // Goes through tap() instead of calling the state, so a disabled button refuses this press
    // just as it refuses a click.
    m_exportButton->tap();
}

void AddonDownloadModal::_ensureKeyboardFocus()
{
    // This often runs later than it was asked for, after a frame or through the event queue, so
    // the dialog may have been closed in between.
    if (m_strip && m_state->isShown())
        m_strip->setFocus(Qt::OtherFocusReason);
}

bool AddonDownloadModal::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == parentWidget())
        fitHeight();
    // A press anywhere inside the dialog gives the keyboard to the strip.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // A press on the strip itself is left to the strip. isAncestorOf() is false across
        // windows, so a press in a separate popup window doesn't pull the focus away from it. The
        // queued call lets the pressed widget handle the press first and gives the strip the last
        // word on focus.
        if (widget != m_strip && (widget == this || isAncestorOf(widget)))
            QMetaObject::invokeMethod(
                this, [this] { _ensureKeyboardFocus(); }, Qt::QueuedConnection);
    }
    // The filter only watches; the event goes on to its receiver in each of these cases.
    return QWidget::eventFilter(watched, event);
}

// dispatchKey() stands first in the condition, so Esc is offered to the state's key map before it
// is swallowed. Keys that the map doesn't take go on to the base class.
void AddonDownloadModal::keyPressEvent(QKeyEvent* event)
{
    // Keys that reach the dialog from another child go to the same map;
    // Esc stops here, so the barrier never sees it.
    if (m_state->dispatchKey(event->key(), event->modifiers()) || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AddonDownloadModal::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kLine, 1));
    painter.setBrush(kDialog);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

void AddonDownloadModal::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The dialog is measured again on show, because sizes taken before that may predate the final
    // fonts and styles.
    fitHeight();
}

void AddonDownloadModal::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}

// Fixes the dialog's size from its host and its content. It runs on show, when the host resizes
// and, queued, after each refresh(), because hiding or showing a settings block changes the wanted
// height. Content taller than the limit scrolls inside m_scroll.
void AddonDownloadModal::fitHeight()
{
    // At most 980 wide within the insets, at most 90 % of the height.
    QWidget* host = parentWidget();
    // A dialog without a parent measures against the screen, and without a screen against a
    // nominal size that still allows the full width.
    const QSize available =
        host ? host->size() : (screen() ? screen()->availableGeometry().size() : QSize(kMaxWidth + 80, 900));
    // Room for 40 on each side. A host 1200 wide leaves 1120 and gives 980; one 600 wide leaves
    // 520, and the floor raises that to 560.
    const int width = std::max(560, std::min(kMaxWidth, available.width() - 80));
    // The smaller of the two limits wins. A host 800 high gives min(720, 752) = 720, while one 400
    // high gives min(360, 352) = 352, where the 24 above and below counts for more. The floor of
    // 300 comes last.
    const int cap = std::max(300, std::min(int(available.height() * 0.9), available.height() - 48));
    // The content's height at the width it gets (wrapped texts included).
    QWidget* content = m_scroll->widget();
    // The 40 are the outer layout's left and right margins of 20 each, so a change to those
    // margins has to be made here too.
    const int contentWidth = width - 40;
    // Qt returns -1 when nothing in the layout depends on the width; the size hint stands in then.
    const int forWidth = content->heightForWidth(contentWidth);
    const int contentHeight = forWidth > 0 ? forWidth : content->sizeHint().height();
    const int header = m_close->height();
    // The scroll area's own hint doesn't follow its content, so the height is added up by hand. 16
    // and 20 are the outer layout's top and bottom margins.
    const int wanted = contentHeight + header + 16 + 20 + 12 + 2;
    // Setting a fixed size keeps the host's layout from stretching the dialog, and replaces the
    // maximum width set in the constructor.
    setFixedSize(width, std::min(cap, wanted));
}

// ---- header and left panel

QWidget* AddonDownloadModal::buildHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title = label(t().addons().downloadTitle(), 20, 600, pal().textPrimary);
    title->setObjectName(QStringLiteral("downloadTitle"));
    row->addWidget(title, 1);
    // fitHeight() takes this button's height as the height of the whole header, so a taller title
    // or another header widget would need a change there.
    m_close = new DownloadTapArea;
    m_close->setObjectName(QStringLiteral("downloadClose"));
    m_close->setFixedSize(32, 32);
    m_close->painter = [](QPainter& p, DownloadTapArea& area) {
        if (area.underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(pal().hoverOverlay);
            p.drawEllipse(QRectF(area.rect()));
        }
        ZSvgIcon::paint(p, QStringLiteral("assets/icons/close-icon.svg"), QRectF(area.rect()).adjusted(6, 6, -6, -6),
                        pal().danger);
    };
    m_close->setOnTap([this] { _closeModal(); });
    bindAccessibleName(m_close, [] { return t().accessibility().close(); });
    row->addWidget(m_close);
    return header;
}

QWidget* AddonDownloadModal::buildPreviewCard()
{
    auto* card = new Card;
    card->setObjectName(QStringLiteral("downloadPreviewCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(ZLayoutMetrics::groupGap);
    column->addWidget(label(t().processingComplete().preview(), 16, 600, pal().textPrimary));
    column->addWidget(divider());
    m_preview = new DownloadPreviewArea(m_state);
    column->addWidget(m_preview);
    return card;
}

QWidget* AddonDownloadModal::buildThumbnailsCard()
{
    auto* card = new Card;
    card->setObjectName(QStringLiteral("downloadThumbnailsCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(ZLayoutMetrics::groupGap);

    auto* header = new QHBoxLayout;
    header->setSpacing(ZLayoutMetrics::itemGap);
    m_thumbTitle = label(QString(), 15, 600, pal().textPrimary);
    m_thumbTitle->setObjectName(QStringLiteral("downloadThumbnailsTitle"));
    header->addWidget(m_thumbTitle, 1);
    // Makes either arrow from one shape. For the left one d is 3, which puts the tip 3 to the left
    // of the centre and both ends 3 to the right; -3 mirrors it.
    const auto chevron = [](bool left) {
        auto* area = new DownloadTapArea;
        area->setFixedSize(ZLayoutMetrics::iconButtonSize());
        area->painter = [left](QPainter& p, DownloadTapArea& a) {
            const QColor colour = a.isTapEnabled() ? pal().textPrimary : pal().surfaceInactive;
            QPen pen(colour, 2);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            const QPointF c = QRectF(a.rect()).center();
            const qreal d = left ? 3 : -3;
            p.drawPolyline(QPolygonF{c + QPointF(d, -6), c + QPointF(-d, 0), c + QPointF(d, 6)});
        };
        return area;
    };
    m_prev = chevron(true);
    m_prev->setObjectName(QStringLiteral("downloadPrevious"));
    // No range check is needed at this spot, since refresh() enables the button only from index 1
    // up: a tap at 1 goes to 0, and there the button is off. The next button is held below the
    // last index in the same way.
    m_prev->setOnTap([this] { m_state->_setPreviewIndex(m_state->previewIndex() - 1); });
    bindAccessibleName(m_prev, [] { return t().accessibility().previousPhoto(); });
    m_next = chevron(false);
    m_next->setObjectName(QStringLiteral("downloadNext"));
    m_next->setOnTap([this] { m_state->_setPreviewIndex(m_state->previewIndex() + 1); });
    bindAccessibleName(m_next, [] { return t().accessibility().nextPhoto(); });
    m_counter = label(QString(), 14, 500, pal().textMuted);
    m_counter->setObjectName(QStringLiteral("downloadCounter"));
    header->addWidget(m_prev);
    header->addWidget(m_counter);
    header->addWidget(m_next);
    column->addLayout(header);
    column->addWidget(divider());

    m_strip = new DownloadThumbnailStrip(m_state);
    column->addWidget(m_strip);

    auto* footer = new QHBoxLayout;
    // The box works on m_allSelected, not on the state. The changed handler in the constructor
    // carries a tick over to the state, and refresh() carries the state back.
    m_selectAll = new ZOptionCheckbox(t().addons().selectAll(), &m_allSelected);
    m_selectAll->setObjectName(QStringLiteral("downloadSelectAll"));
    footer->addWidget(m_selectAll);
    footer->addStretch(1);
    auto* deselect = new DownloadTapArea;
    deselect->setObjectName(QStringLiteral("downloadDeselectAll"));
    auto* deselectRow = new QHBoxLayout(deselect);
    deselectRow->setContentsMargins(4, 2, 4, 2);
    deselectRow->addWidget(label(t().processingComplete().deselectAll(), 14, 500, pal().textRed));
    // Goes straight to the state and leaves the checkbox alone; the box is brought into line by
    // the next refresh().
    deselect->setOnTap([this] { m_state->_deselectAllThumbnails(); });
    footer->addWidget(deselect);
    column->addLayout(footer);
    return card;
}

// ---- settings panel

QWidget* AddonDownloadModal::_buildExportSettingCard()
{
    auto* card = new Card;
    card->setObjectName(QStringLiteral("downloadSettingsCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(ZSpacing::m);
    column->addWidget(label(t().processingComplete().exportSetting(), 16, 600, pal().textPrimary));
    auto* qualityLine = new QHBoxLayout;
    qualityLine->setSpacing(ZLayoutMetrics::itemGap);
    qualityLine->addWidget(label(t().processingComplete().outputQuality(), 14, 500, pal().textMuted));
    auto* info = new IconView(QStringLiteral("assets/icons/info-icon.svg"), {16, 16}, pal().iconGrey);
    info->setToolTip(t().processingComplete().exportOptionsDesc());
    qualityLine->addWidget(info);
    qualityLine->addStretch();
    column->addLayout(qualityLine);

    column->addWidget(buildModeCard(AddonExportOutputMode::highDetail, t().processingComplete().exportHighDetailTitle(),
                                    t().processingComplete().exportHighDetailDesc()));
    column->addWidget(buildModeCard(AddonExportOutputMode::quick, t().processingComplete().exportQuickTitle(),
                                    t().processingComplete().exportQuickDesc()));

    // Format and quality share one container so that refresh() can hide both at once in quick
    // mode. The file name and Photoshop options stay outside it and show in both modes.
    m_highDetail = new QWidget;
    auto* detail = new QVBoxLayout(m_highDetail);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(ZSpacing::m);
    detail->addWidget(_buildFileFormatField());
    detail->addWidget(_buildQualityField());
    column->addWidget(m_highDetail);

    column->addWidget(_buildFileNameOptionField());

    auto* note = label(t().processingComplete().exportQuickNote(), 13, 400, kInfoText, true);
    // Built in every case and only shown in quick mode, so changing the mode toggles visibility
    // and rebuilds nothing.
    m_quickNote = infoBox({note}, true);
    m_quickNote->setObjectName(QStringLiteral("downloadQuickNote"));
    column->addWidget(m_quickNote);

    column->addWidget(_buildPhotoshopExportOption());
    column->addWidget(_buildExportButton());
    return card;
}

QWidget* AddonDownloadModal::buildModeCard(AddonExportOutputMode mode, const QString& title, const QString& text)
{
    auto* card = new DownloadTapArea;
    card->setObjectName(mode == AddonExportOutputMode::quick ? QStringLiteral("downloadModeQuick")
                                                             : QStringLiteral("downloadModeHighDetail"));
    auto* row = new QHBoxLayout(card);
    // The left margin of 40 leaves room for the radio circle, which the painter draws from 14 to
    // 30 without a widget of its own.
    row->setContentsMargins(40, 10, 12, 10);
    auto* column = new QVBoxLayout;
    column->setSpacing(ZSpacing::xxs);
    column->addWidget(label(title, 14, 600, pal().textPrimary, true));
    column->addWidget(label(text, 12, 400, pal().textHint, true));
    column->addStretch(1);
    row->addLayout(column, 1);
    card->painter = [](QPainter& p, DownloadTapArea& area) {
        const bool marked = area.isMarked();
        p.setPen(QPen(marked ? pal().primary : kLine, marked ? 1.5 : 1));
        // The leading byte is the alpha: 0x1A is 26 of 255, about a tenth, so a marked card gets a
        // faint tint over the settings card behind it.
        p.setBrush(marked ? ZPalette::argb(0x1AD92D20) : ZPalette::argb(0xFF1C1C1F));
        // The inset is half of the thicker 1.5 border, so marking a card doesn't clip its outline.
        p.drawRoundedRect(QRectF(area.rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
        const QRectF radio(14, 13, 16, 16);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(marked ? pal().primary : pal().borderGrey, 1.5));
        p.drawEllipse(radio);
        if (marked) {
            p.setPen(Qt::NoPen);
            p.setBrush(pal().primary);
            // Takes 4 off each side of the 16-wide circle, leaving a centred dot 8 across.
            p.drawEllipse(radio.adjusted(4, 4, -4, -4));
        }
    };
    // Only the state changes here. The radio mark moves when refresh() runs, which keeps exactly
    // one of the two cards marked.
    card->setOnTap([this, mode] { m_state->setOutputMode(mode); });
    (mode == AddonExportOutputMode::quick ? m_quickCard : m_highDetailCard) = card;
    return card;
}

QWidget* AddonDownloadModal::_buildFileFormatField()
{
    auto* field = new QWidget;
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZLayoutMetrics::itemGap);
    auto* caption =
        label(t().processingComplete().fileFormat() + QStringLiteral(" <span style=\"color:#D93232\">*</span>"), 13,
              500, pal().textMuted);
    // Needed for the coloured star. The translated caption is read as rich text as well, so a
    // character such as < in a translation would be taken as markup.
    caption->setTextFormat(Qt::RichText);
    column->addWidget(caption);
    ZDropdownOptions options;
    options.heightConstraints = std::make_pair(40, 40);
    // The field is given the state's format once, when it is built, and writes to the state from
    // then on. refresh() doesn't touch it.
    m_format = new ZDropdownApp<QString>(
        {{QStringLiteral("JPEG"), QStringLiteral("JPEG")}, {QStringLiteral("PNG"), QStringLiteral("PNG")}},
        m_state->selectedFormat(), [this](const QString& format) { m_state->setSelectedFormat(format); }, options);
    m_format->setObjectName(QStringLiteral("downloadFormat"));
    column->addWidget(m_format);
    return field;
}

QWidget* AddonDownloadModal::formatField() const
{
    return m_format;
}

void AddonDownloadModal::selectFormat(const QString& format)
{
    const int index = m_format->findText(format);
    // A text the field doesn't offer leaves both the field and the state as they were.
    if (index < 0)
        return;
    // The index is set first, so whoever listens to entrySelected finds the field already on the
    // new entry. The signal is emitted by hand to run the same path as a pick.
    m_format->setCurrentIndex(index);
    emit m_format->entrySelected(index);
}

QWidget* AddonDownloadModal::_buildQualityField()
{
    auto* field = new QWidget;
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZLayoutMetrics::itemGap);
    auto* caption =
        label(t().processingComplete().quality() + QStringLiteral(" <span style=\"color:#D93232\">*</span>"), 13, 500,
              pal().textMuted);
    caption->setTextFormat(Qt::RichText);
    column->addWidget(caption);
    auto* row = new QHBoxLayout;
    row->setSpacing(ZSpacing::s);
    for (const QString& quality : {QStringLiteral("HD"), QStringLiteral("2K"), QStringLiteral("4K")}) {
        auto* tile = new DownloadTapArea;
        tile->setObjectName(QStringLiteral("downloadQuality") + quality);
        tile->setAccessibleName(quality);
        tile->setFixedSize(60, 60);
        // qualityTile() and refresh() compare this property with the state's quality, so the
        // spelling here has to match the state's values exactly.
        tile->setProperty("quality", quality);
        // Captured by value, since the painter and the tap handler run long after the loop
        // variable is gone.
        tile->painter = [quality](QPainter& p, DownloadTapArea& area) {
            const bool marked = area.isMarked();
            p.setPen(QPen(marked ? pal().primary : kLine, marked ? 1.5 : 1));
            p.setBrush(marked ? ZPalette::argb(0x26D92D20) : ZPalette::argb(0xFF1C1C1F));
            p.drawRoundedRect(QRectF(area.rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
            const QColor ink = marked ? pal().textRed : pal().textPrimary;
            if (quality == QStringLiteral("HD")) {
                // A 28-wide icon in a 60-wide tile leaves 16 on each side. HD has a drawing of its
                // own; the other qualities are written as text.
                ZSvgIcon::paint(p, QStringLiteral("assets/icons/hd-icon.svg"), QRectF(16, 16, 28, 28), ink);
                return;
            }
            p.setPen(ink);
            p.setFont(ZAppTheme::font(16, 700));
            p.drawText(area.rect(), Qt::AlignCenter, quality);
        };
        // The tap reports the quality and sets no mark. Which tile is marked follows from
        // selectedQuality() in refresh(), so a choice the state doesn't adopt is never shown as
        // chosen.
        tile->setOnTap([this, quality] { m_state->_onQualityTap(quality); });
        m_qualityTiles.append(tile);
        row->addWidget(tile);
    }
    row->addStretch();
    column->addLayout(row);
    return field;
}

QWidget* AddonDownloadModal::_buildFileNameOptionField()
{
    auto* field = new QWidget;
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZLayoutMetrics::itemGap);
    auto* captionRow = new QHBoxLayout;
    captionRow->setSpacing(ZSpacing::s);
    captionRow->addWidget(label(t().processingComplete().downloadFileName(), 13, 500, pal().textMuted));
    auto* badge = new Card(pal().danger, pal().danger);
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(ZLayoutMetrics::badgePadding());
    badgeRow->addWidget(label(t().processingComplete().newBadge(), 10, 700, pal().white));
    captionRow->addWidget(badge);
    captionRow->addStretch();
    column->addLayout(captionRow);

    m_nameField = new DownloadTapArea;
    m_nameField->setObjectName(QStringLiteral("downloadFileNameField"));
    auto* fieldRow = new QHBoxLayout(m_nameField);
    // The right margin of 36 keeps the text clear of the chevron, which the painter draws from 30
    // to 12 before the right edge.
    fieldRow->setContentsMargins(12, 8, 36, 8);
    auto* fieldText = new QVBoxLayout;
    fieldText->setSpacing(ZSpacing::xxs);
    m_nameTitle = label(QString(), 14, 500, pal().textPrimary, true);
    m_nameDesc = label(QString(), 12, 400, pal().textHint, true);
    fieldText->addWidget(m_nameTitle);
    fieldText->addWidget(m_nameDesc);
    fieldRow->addLayout(fieldText, 1);
    m_nameField->painter = [this](QPainter& p, DownloadTapArea& area) {
        // isVisibleTo() asks whether the menu would show if the dialog did, so the answer is right
        // even while the dialog itself is hidden. The null test is there because the menu is
        // created after this painter is set.
        const bool open = m_nameMenu && m_nameMenu->isVisibleTo(this);
        p.setPen(QPen(open ? pal().primary : kLine, 1.2));
        p.setBrush(pal().surfaceField);
        p.drawRoundedRect(QRectF(area.rect()).adjusted(0.6, 0.6, -0.6, -0.6), ZLayoutMetrics::controlRadius,
                          ZLayoutMetrics::controlRadius);
        const QRectF chevron(area.width() - 30, area.height() / 2.0 - 9, 18, 18);
        ZSvgIcon::paint(p, QStringLiteral(":/zarvi/icons/") + (open ? "chevron-up.svg" : "chevron-down.svg"), chevron,
                        pal().textMuted);
    };
    // The same question as in the painter decides the toggle, so the chevron and the next tap
    // agree on whether the menu is open.
    m_nameField->setOnTap([this] { openFileNameMenu(!m_nameMenu->isVisibleTo(this)); });
    column->addWidget(m_nameField);

    // The menu is an ordinary child in the column, not a popup window. Opening it pushes the rows
    // below it down, and presses in it count as presses inside the dialog.
    m_nameMenu = new Card(ZPalette::argb(0xFF1C1C1F), kLine);
    m_nameMenu->setObjectName(QStringLiteral("downloadFileNameMenu"));
    m_nameMenu->setMaximumHeight(200);
    auto* menu = new QVBoxLayout(m_nameMenu);
    menu->setContentsMargins(4, 4, 4, 4);
    menu->setSpacing(ZSpacing::xxs);
    // Both entries are made the same way and differ in the option they capture by value. Neither
    // keeps a mark of its own; refresh() sets it from the state.
    const auto entry = [this](ExportFileNameOption option, const QString& title, const QString& text) {
        auto* item = new DownloadTapArea;
        auto* row = new QHBoxLayout(item);
        row->setContentsMargins(10, 6, 32, 6);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(ZSpacing::xxs);
        lines->addWidget(label(title, 14, 500, pal().textPrimary, true));
        lines->addWidget(label(text, 12, 400, pal().textHint, true));
        row->addLayout(lines, 1);
        item->painter = [](QPainter& p, DownloadTapArea& area) {
            if (area.underMouse()) {
                p.setPen(Qt::NoPen);
                p.setBrush(pal().hoverOverlay);
                p.drawRoundedRect(QRectF(area.rect()), 6, 6);
            }
            if (area.isMarked())
                ZSvgIcon::paint(p, QStringLiteral("assets/icons/check-icon.svg"),
                                QRectF(area.width() - 26, area.height() / 2.0 - 8, 16, 16), pal().primary);
        };
        item->setOnTap([this, option] {
            m_state->setFileNameOption(option);
            // Choosing an entry closes the menu, even when it was the one already marked.
            openFileNameMenu(false);
        });
        return item;
    };
    m_autoEntry = entry(ExportFileNameOption::autoName, t().processingComplete().autoNameOption(),
                        t().processingComplete().autoNameOptionDesc());
    m_keepEntry = entry(ExportFileNameOption::keepOriginal, t().processingComplete().keepOriginalNameOption(),
                        t().processingComplete().keepOriginalNameOptionDesc());
    menu->addWidget(m_autoEntry);
    menu->addWidget(m_keepEntry);
    // Hidden explicitly, because a child that was never hidden would appear together with the
    // dialog.
    m_nameMenu->hide();
    column->addWidget(m_nameMenu);
    return field;
}

void AddonDownloadModal::openFileNameMenu(bool open)
{
    m_nameMenu->setVisible(open);
    // The field's border and chevron are drawn from the menu's visibility, and changing that
    // doesn't repaint the field by itself.
    m_nameField->update();
}

QWidget* AddonDownloadModal::_buildPhotoshopExportOption()
{
    auto* option = new QWidget;
    option->setObjectName(QStringLiteral("downloadPhotoshopOption"));
    auto* column = new QVBoxLayout(option);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZSpacing::s);
    auto* row = new QHBoxLayout;
    row->setSpacing(ZLayoutMetrics::groupGap);
    auto* icon = new IconView(QStringLiteral("assets/icons/photoshop-icon.svg"), {28, 28});
    // refresh() casts this pointer to IconView with a static_cast to dim it, so the widget stored
    // here has to stay an IconView.
    m_psIcon = icon;
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(ZSpacing::xxs);
    texts->addWidget(label(t().processingComplete().exportWithPhotoshop(), 14, 500, pal().textPrimary, true));
    m_psMissing = label(t().previewSetting().photoshopNotDetected(), 12, 500, pal().textRed);
    m_psMissing->setObjectName(QStringLiteral("downloadPhotoshopMissing"));
    texts->addWidget(m_psMissing);
    row->addLayout(texts, 1);
    m_psSwitch = new DownloadTapArea;
    m_psSwitch->setObjectName(QStringLiteral("downloadPhotoshopSwitch"));
    m_psSwitch->setFixedSize(ZLayoutMetrics::switchSize());
    m_psSwitch->painter = [](QPainter& p, DownloadTapArea& area) {
        const bool on = area.isMarked();
        // The opacity applies to the track and the knob together, so a switch that can't be used
        // fades as a whole but still shows its position.
        p.setOpacity(area.isTapEnabled() ? 1.0 : 0.45);
        p.setPen(Qt::NoPen);
        p.setBrush(on ? pal().primary : pal().surfaceInactive);
        p.drawRoundedRect(QRectF(area.rect()), 11, 11);
        p.setBrush(pal().white);
        // The knob is 18 wide and keeps a gap of 2 at either end: it starts at 2 when off, and at
        // 20 before the right edge when on.
        const qreal x = on ? area.width() - 20 : 2;
        p.drawEllipse(QRectF(x, 2, 18, 18));
    };
    // Flips the stored wish, whereas the mark comes from photoshopSwitchShownOn(), so the two are
    // read separately. Without a detected editor the area is disabled and the tap is dropped.
    m_psSwitch->setOnTap([this] { m_state->setExportPhotoshopFile(!m_state->exportPhotoshopFile()); });
    row->addWidget(m_psSwitch, 0, Qt::AlignVCenter);
    column->addLayout(row);

    auto* infoTitle = label(t().processingComplete().exportWithPhotoshopInfoTitle(), 13, 600, kInfoText, true);
    auto* image =
        label(QStringLiteral("• ") + t().processingComplete().exportWithPhotoshopInfoImage(), 12, 400, kInfoText, true);
    auto* psd =
        label(QStringLiteral("• ") + t().processingComplete().exportWithPhotoshopInfoPsd(), 12, 400, kInfoText, true);
    auto* requires_ = label(t().processingComplete().exportWithPhotoshopInfoRequirePs(), 12, 400, kInfoText, true);
    m_psInfo = infoBox({infoTitle, image, psd, requires_}, false);
    m_psInfo->setObjectName(QStringLiteral("downloadPhotoshopInfo"));
    column->addWidget(m_psInfo);
    return option;
}

QWidget* AddonDownloadModal::_buildExportButton()
{
    m_exportButton = new DownloadTapArea;
    m_exportButton->setObjectName(QStringLiteral("downloadExportButton"));
    m_exportButton->setFixedHeight(40);
    auto* spin = new ZSpinAnimation(m_exportButton, 1000);
    auto* text = label(t().processingComplete().download(), 14, 600, pal().white);
    text->setObjectName(QStringLiteral("downloadExportText"));
    auto* row = new QHBoxLayout(m_exportButton);
    row->setContentsMargins(ZLayoutMetrics::barInset());
    row->setSpacing(ZSpacing::s);
    row->addStretch();
    auto* icon = new IconView(QStringLiteral("assets/icons/download-glyph.svg"), {18, 18}, pal().white);
    row->addWidget(icon);
    row->addWidget(text);
    row->addStretch();
    // Kept as a property so that refresh() can find the animation again without a member. It is
    // stored as a plain QObject pointer and cast back there.
    m_exportButton->setProperty("spin", QVariant::fromValue<QObject*>(spin));
    m_exportButton->painter = [this, spin](QPainter& p, DownloadTapArea& area) {
        // While a download runs the button can't be tapped, but it stays at full strength so that
        // the ring is easy to see; otherwise a disabled button fades to 0.4.
        p.setOpacity(area.isTapEnabled() || m_state->isDownloading() ? 1.0 : 0.4);
        p.setPen(Qt::NoPen);
        p.setBrush(pal().danger);
        p.drawRoundedRect(QRectF(area.rect()), ZLayoutMetrics::controlRadius, ZLayoutMetrics::controlRadius);
        if (m_state->isDownloading()) {
            const QRectF ring(QRectF(area.rect()).center() - QPointF(9, 9), QSizeF(18, 18));
            QPen pen(pal().white, 2.2);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise. The minus sign makes
            // the ring turn clockwise: a progress of 0.25 starts it at -1440, which is -90
            // degrees. The span of 270 degrees leaves a quarter open.
            p.drawArc(ring, int(-spin->progress() * 360 * 16), 270 * 16);
        }
    };
    m_exportButton->setOnTap([this] {
        // The state is asked again at the moment of the tap, because the area's enabled flag is
        // only as fresh as the last refresh().
        if (m_state->exportButtonEnabled())
            m_state->_onDownload(); // not awaited: it goes on after a close
    });
    return m_exportButton;
}

// ---- refresh

void AddonDownloadModal::refresh()
{
    // Writes the whole state into the widgets and keeps nothing from the previous run, so it can
    // be called on any trigger and as often as needed. The height is fitted through the event
    // queue at the end, after the visibility changes made here have reached the layout.
    AddonDownloadModalState& s = *m_state;
    const int n = s.imageCount();
    m_thumbTitle->setText(s._getTitleText());
    // The index counts from 0 and the display from 1: index 0 of 5 reads 1/5. An empty dialog
    // reads 0/0 instead of 1/0.
    m_counter->setText(QStringLiteral("%1/%2").arg(n == 0 ? 0 : s.previewIndex() + 1).arg(n));
    m_prev->setTapEnabled(s.previewIndex() >= 1);
    // With no images n - 1 is -1, so the button is off at index 0 without a case of its own.
    m_next->setTapEnabled(s.previewIndex() < n - 1);
    // Setting this fires the constructor's handler, which finds the state already in agreement and
    // stops there.
    m_allSelected.set(s._isAllThumbnailsSelected());
    m_selectAll->setEnabled(n > 0);

    const bool quick = s.outputMode() == AddonExportOutputMode::quick;
    m_quickCard->setMarked(quick);
    m_highDetailCard->setMarked(!quick);
    m_highDetail->setVisible(!quick);
    m_quickNote->setVisible(quick);
    // The const view keeps the range loop from detaching, and so copying, the Qt list.
    for (DownloadTapArea* tile : std::as_const(m_qualityTiles))
        tile->setMarked(tile->property("quality").toString() == s.selectedQuality());

    const bool autoName = s.fileNameOption() == ExportFileNameOption::autoName;
    m_nameTitle->setText(autoName ? t().processingComplete().autoNameOption()
                                  : t().processingComplete().keepOriginalNameOption());
    m_nameDesc->setText(autoName ? t().processingComplete().autoNameOptionDesc()
                                 : t().processingComplete().keepOriginalNameOptionDesc());
    m_autoEntry->setMarked(autoName);
    m_keepEntry->setMarked(!autoName);

    const bool found = s.editorFound();
    // Without a detected editor the icon is dimmed, the missing text appears, the switch is
    // disabled and its tooltip gives the reason.
    static_cast<IconView*>(m_psIcon)->setOpacity(found ? 1.0 : 0.4);
    m_psMissing->setVisible(!found);
    m_psSwitch->setTapEnabled(found);
    m_psSwitch->setMarked(s.photoshopSwitchShownOn());
    m_psSwitch->setToolTip(found ? QString() : t().previewSetting().photoshopNotFoundOnDevice());
    m_psInfo->setVisible(s.photoshopSwitchShownOn());

    const bool downloading = s.isDownloading();
    m_exportButton->setTapEnabled(s.exportButtonEnabled());
    if (auto* spin = qobject_cast<ZSpinAnimation*>(m_exportButton->property("spin").value<QObject*>()))
        spin->setRunning(downloading);
    // The icon and the text are hidden while the ring spins in their place. The ring is painted by
    // the button itself, so it stays, and the fixed height keeps the button from collapsing.
    for (QWidget* child : m_exportButton->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setVisible(!downloading);
    m_exportButton->update();
    m_strip->update();
    // The settings may have grown or shrunk the content (the notes).
    if (parentWidget())
        QMetaObject::invokeMethod(
            this, [this] { fitHeight(); }, Qt::QueuedConnection);
}

// ---- the workspace's download action

AddonDownloadModalParams workspaceDownloadParams(const AddonDetailController& workspace)
{
    AddonDownloadModalParams params;
    for (const ImageModelPtr& image : workspace.workspaceImages.values()) {
        if (!image)
            continue;
        // A result of nothing but spaces counts as none, so such an image is left out like one
        // that was never processed.
        const QString result = image->imageEditedUrl.trimmed();
        if (result.isEmpty())
            continue;
        // The images are all kept but each address is listed once, so the two lists can differ in
        // length: results a, b, a give three images and two addresses.
        params.images.append(image);
        if (!params.imageUrls.contains(result))
            params.imageUrls.append(result);
    }
    // Either the observable's value or the pointer inside it can be missing; both end as null here
    // and as an empty result below.
    const ImageModelPtr viewed = workspace.viewingImage.value().value_or(nullptr);
    const QString viewedResult = viewed ? viewed->imageEditedUrl.trimmed() : QString();
    // Empty results are never put in the list, so a viewed image without one isn't found and the
    // first address is used. value(0) gives an empty string for an empty list, where an index
    // would be out of range.
    params.initialUrl = params.imageUrls.contains(viewedResult) ? viewedResult : params.imageUrls.value(0);
    params.addonFunction = workspace.currentAddonKey.value().value_or(QString());
    return params;
}

quint64 openWorkspaceDownloadModal(ServiceContainer& container, const AddonDetailController& workspace,
                                   Navigator* navigator)
{
    AddonDownloadModalParams params = workspaceDownloadParams(workspace);
    // Checked before anything is opened, so the user gets a message instead of an empty dialog.
    // The 0 returned is the same answer open() gives when there is no navigator.
    if (params.imageUrls.isEmpty()) {
        ZLoaders::warningSnackBar(t().general().retry(), t().processingComplete().noImageToDownload());
        return 0;
    }
    return AddonDownloadModal::open(container, std::move(params), navigator);
}

} // namespace zarvi
