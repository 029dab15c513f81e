/*
 * Builds the detail page's side panel from one photo record. setPhoto stores the photo, rebuild
 * empties the scrolled body and fills it again through addRow, addOptions and addColumn, and
 * refreshActions then sets the action buttons. The helpers also note the plain texts in m_rowTexts
 * and m_sectionTexts, so those lists are cleared and refilled together with the body. Changes of
 * the sharing, selection or opening state reach refreshActions alone and leave the body as it is.
 * The small painted widgets look after themselves: the reference picture loads in a coroutine
 * bound to its own scope, and the copy button times its own mark.
 */
#include "features/gallery/detail/render_photo_info_panel.h"

#include "common/widgets/button_solid.h"
#include "common/widgets/images/network_image_source.h"
#include "common/widgets/photoshop/photoshop_icon_button.h"
#include "common/widgets/z_paint.h"
#include "common/widgets/z_svg_icon.h"
#include "core/clock.h"
#include "core/exception_text.h"
#include "core/request_scope.h"
#include "core/service_container.h"
#include "features/catalogue/addon_controller.h"
#include "features/gallery/detail/render_photo_detail_controller.h"
#include "features/gallery/detail/render_photo_info.h"
#include "features/services/external_editor/photoshop_open_action.h"
#include "features/services/external_editor/photoshop_result_opener.h"
#include "localization/locale_settings.h"
#include "platform/clipboard.h"
#include "platform/plugins.h"
#include "utils/helpers/shell_services.h"
#include "utils/image/render_photo_thumbnail_url.h"
#include "utils/popups/lifecycle_prompts.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace zarvi {

namespace {

const Translations& texts()
{
    return LocaleSettings::instance().currentTranslations();
}

const char* kGrey = "#A3A3A3";

// Plain text format matters here: prompts and option names come from data, and with Qt's automatic
// format a text such as "<b>" could be read as markup instead of being shown. Word wrap is on by
// default, so callers that need one line (the size badge, the colour code) turn it off themselves.
QLabel* textLabel(const QString& text, int size, int weight, const char* colour, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setFont(ZAppTheme::font(size, weight));
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(QLatin1String(colour)));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A box that shows a picture fitted inside it, whole.
class ReferencePicture : public QWidget {
public:
    ReferencePicture(QString url, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("renderPhotoReferenceImage"));
        const qreal ratio = devicePixelRatioF();
        RenderPhotoThumbnailSize size;
        // The thumbnail is asked for in device pixels so that it stays sharp on scaled screens: at
        // a ratio of 1.5 the 400 × 300 box becomes 600 × 450.
        size.width = int(std::lround(400 * ratio));
        size.height = int(std::lround(300 * ratio));
        const QString address = buildRenderPhotoThumbnailUrl(url, size);
        // The lambda captures nothing and gets its values as arguments, because a coroutine keeps
        // its arguments in its own frame, while captures would go with the temporary lambda at the
        // first suspension. The bare self pointer relies on m_scope, which belongs to the same
        // widget.
        m_scope.launch([](ReferencePicture* self, QString address, QSize size) -> QCoro::Task<> {
            QImage picture;
            try {
                auto loading =
                    self->m_scope.whileOpen(NetworkImageSource::current().load(address, size, ImageFit::contain));
                picture = co_await loading;
            } catch (const std::exception&) {
                // The image source answers no picture rather than fail: a fault of ours.
                logUnexpected(QStringLiteral("the detail information picture"), std::current_exception());
            }
            // Reached after success and after a caught exception alike. From here on a null
            // picture means that the load failed, which is how paintEvent and failed() tell
            // failure from waiting.
            self->m_loading = false;
            self->m_picture = std::move(picture);
            self->update();
        }(this, address, QSize(size.width, size.height)));
    }
    // Keeps the box at 4:3, the shape of the requested thumbnail: a width of 320 gives a height of
    // 240.
    int heightForWidth(int width) const override { return width * 3 / 4; }
    bool hasHeightForWidth() const override { return true; }
    bool failed() const { return !m_loading && m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        zpaint::roundedRect(p, QRectF(rect()), 8, QColor(0x1F, 0x1F, 0x22));
        // The half pixel inset puts the middle of the 1 px line on pixel centres, so the border is
        // neither blurred nor cut off at the widget's edge.
        zpaint::roundedBorder(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, QColor(0x2D, 0x2D, 0x2D), 1);
        if (!m_picture.isNull()) {
            const QRectF inner = QRectF(rect()).adjusted(4, 4, -4, -4);
            // Scales to the largest size that fits without cropping, and the rectangle below
            // centres it. In a 400 × 300 box the inner room is 392 × 292, so a 600 × 300 picture
            // is drawn 392 × 196 with free bands above and below.
            const QSizeF fitted = QSizeF(m_picture.size()).scaled(inner.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(inner.center().x() - fitted.width() / 2, inner.center().y() - fitted.height() / 2,
                               fitted.width(), fitted.height()),
                        m_picture);
        } else if (m_loading) {
            const QRectF ring(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16);
            zpaint::spinnerArc(p, ring, 2, 0, 270, zPalette().textHint);
        } else {
            p.setPen(zPalette().textHint);
            p.setFont(ZAppTheme::font(13, 400));
            p.drawText(rect(), Qt::AlignCenter, texts().renderPhoto().imageUnavailable());
        }
    }

private:
    QImage m_picture;
    bool m_loading = true;
    // The picture's load: it ends with the picture.
    RequestScope m_scope;
};

// A 20 × 20 colour swatch.
class Swatch : public QWidget {
public:
    Swatch(QColor colour, QWidget* parent) : QWidget(parent), m_colour(colour) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        zpaint::roundedRect(p, QRectF(rect()), 4, m_colour);
        // The translucent white edge keeps a swatch visible when its colour is close to the dark
        // panel behind it.
        zpaint::roundedBorder(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, QColor(255, 255, 255, 60), 1);
    }

private:
    QColor m_colour;
};

// The check mark of an option: a small red square with a white tick.
class OptionMark : public QWidget {
public:
    explicit OptionMark(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        zpaint::roundedRect(p, QRectF(rect()), 4, zPalette().danger);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // These points are absolute and fit only the fixed 16 × 16 size; a different size needs
        // new points.
        p.drawPolyline(QList<QPointF>{{4, 8.5}, {7, 11.5}, {12, 5}});
    }
};

} // namespace

// ---- RenderPhotoCopyButton -----------------------------------------------------

RenderPhotoCopyButton::RenderPhotoCopyButton(ServiceContainer& container, QString text, QWidget* parent)
    : QWidget(parent), m_container(container), m_text(std::move(text))
{
    setObjectName(QStringLiteral("renderPhotoCopyButton"));
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    refreshTooltip();
}

void RenderPhotoCopyButton::refreshTooltip()
{
    const auto& a = texts().addons();
    setToolTip(m_copied ? a.outputHistoryCopyPromptSuccess() : a.outputHistoryCopyPrompt());
}

// Puts the text on the clipboard, turns the mark on, shows the toast and starts the wait that
// turns the mark off. An empty text returns before all of this, so it gives neither mark nor
// toast.
void RenderPhotoCopyButton::copy()
{
    if (m_text.isEmpty())
        return;
    if (auto* clipboard = platform::plugin<platform::Clipboard>())
        clipboard->setText(m_text);
    // Set before refreshTooltip and update, since both the tooltip and the painting read this
    // flag.
    m_copied = true;
    refreshTooltip();
    update();
    m_container.find<LifecyclePrompts>().customToast(texts().addons().outputHistoryCopyPromptSuccess());
    // Each copy starts its own wait; the first one to end clears the mark.
    // The wait's context is this button: it does not fire after it went.
    Clock::instance().singleShot(kCopiedMs, this, [this] {
        // For example, copies at 0 ms and at 1500 ms clear the mark at 2000 ms; the second wait
        // ends at 3500 ms and finds it already off unless another copy came in between.
        m_copied = false;
        refreshTooltip();
        update();
    });
}

void RenderPhotoCopyButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor icon = zPalette().iconGrey;
    QString asset = QStringLiteral("assets/icons/copy-icon.svg");
    // The copied look is tested first, so it wins over the hover look; right after a click the
    // pointer is normally still on the button, and the green check would otherwise not be seen.
    if (m_copied) {
        zpaint::roundedRect(p, QRectF(rect()), 6, QColor(0x34, 0xA8, 0x53, 40));
        icon = QColor(0x34, 0xA8, 0x53);
        asset = QStringLiteral("assets/icons/check-icon.svg");
    } else if (m_hovered) {
        zpaint::roundedRect(p, QRectF(rect()), 6, QColor(0x2D, 0x2D, 0x2D));
        icon = Qt::white;
    }
    const QPixmap pixmap = ZSvgIcon::pixmap(asset, QSize(14, 14), icon, devicePixelRatioF());
    // The pixmap is rendered at the screen's pixel ratio but drawn into a 14 × 14 logical square;
    // 5 px on either side of it make up the 24 px of kSide.
    p.drawPixmap(QRectF(5, 5, 14, 14), pixmap, pixmap.rect());
}

void RenderPhotoCopyButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void RenderPhotoCopyButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void RenderPhotoCopyButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Acts on release and only inside the button, so a user can press, slide off and let go
    // without copying.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        copy();
}

// ---- RenderPhotoInfoPanel ---------------------------------------------------------

RenderPhotoInfoPanel::RenderPhotoInfoPanel(RenderPhotoDetailController& detail, QWidget* parent)
    : QWidget(parent), m_detail(&detail), m_container(detail.container())
{
    setObjectName(QStringLiteral("renderPhotoInfoPanel"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(ZSpacing::m);
    column->addWidget(textLabel(texts().renderPhoto().photoInfo(), 16, 600, "#F5F5F5", this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("renderPhotoInfoScroll"));
    // The body follows the viewport's width, which the word-wrapped labels need: they break their
    // lines to the panel instead of making the body wider, and the horizontal bar can stay off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->verticalScrollBar()->setStyleSheet(ZStyleSheets::thinVerticalScrollBar(6));
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("renderPhotoInfoBody"));
    m_body->setAutoFillBackground(false);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(ZLayoutMetrics::groupGap);
    scroll->setWidget(m_body);
    m_body->setAutoFillBackground(false); // the scroll area turns it on
    column->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(ZSpacing::s);
    // The callbacks hold a guarded pointer, not a reference, because the controller is not owned
    // here and may go before the buttons do. A click after that does nothing.
    QPointer<RenderPhotoDetailController> state(&detail);
    m_download = new ButtonSolid(texts().general().download(), [state] {
        if (state)
            state->openDownloadModal();
    });
    m_download->setObjectName(QStringLiteral("renderPhotoDownload"));
    m_download->setBackgroundColor(zPalette().danger);
    m_download->setFixedHeight(kActionHeight);
    m_download->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The callback tests isSharing itself as well as refreshActions disabling the button, so a
    // second click cannot start another share while one is running.
    m_share = new ButtonSolid(texts().renderPhoto().share(), [state] {
        if (state && !state->isSharing.value())
            state->launchShare();
    });
    m_share->setObjectName(QStringLiteral("renderPhotoShare"));
    m_share->setFixedHeight(kActionHeight);
    m_share->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    actions->addWidget(m_download, 1);
    actions->addWidget(m_share, 1);
    // The button goes into this panel's layout: its callback goes with it.
    m_editor = new PhotoshopIconButton(false, false, [this] {
        // m_photo is read at the moment of the click, so the button follows whatever setPhoto
        // stored last and needs no new wiring when the photo changes.
        PhotoshopOpenAction::openInPhotoshop(editorImageFor(m_photo), m_container); // not awaited
    });
    m_editor->setObjectName(QStringLiteral("renderPhotoEditor"));
    actions->addWidget(m_editor);
    column->addLayout(actions);

    connect(&detail.isSharing, &ObservableBase::changed, this, [this] { refreshActions(); });
    connect(&detail.selectedIndexes, &ObservableBase::changed, this, [this] { refreshActions(); });
    // The opener may be registered after the panel is built, or be replaced, so this runs once now
    // and again on every registration change. The old subscription is dropped first; otherwise
    // repeated registrations would pile up connections and refreshActions would run several times
    // per change.
    auto followOpening = [this] {
        QObject::disconnect(m_openingSubscription);
        if (auto* opener = m_container.findOrNull<PhotoshopResultOpener>())
            m_openingSubscription =
                connect(&opener->openingFlag(), &ObservableBase::changed, this, [this] { refreshActions(); });
        refreshActions();
    };
    // Must come after the three buttons are created, because it ends in refreshActions, which uses
    // m_share and m_editor without testing them.
    followOpening();
    connect(&m_container, &ServiceContainer::registrationChanged, this, followOpening);
    // Comes last since it fills m_bodyLayout and updates the buttons, all of which must exist by
    // now. Later photos are not followed from here; they have to be passed to setPhoto.
    setPhoto(detail.currentPhoto.value());
}

RenderPhotoInfoPanel::~RenderPhotoInfoPanel() = default;

void RenderPhotoInfoPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    zpaint::roundedRect(p, QRectF(rect()), 12, QColor(0x16, 0x16, 0x18));
}

// Maps a photo to the editor's record. With a before picture "a.jpg" and a render "b.jpg",
// imageUrl and originalFullPath become "a.jpg" and imageEditedUrl "b.jpg". Without a before
// picture both addresses are "b.jpg" and originalFullPath is left as create made it. An address of
// blanks only counts as missing, because both are trimmed first.
ImageModelPtr RenderPhotoInfoPanel::editorImageFor(const RenderPhotoModel& photo)
{
    ImageModelPtr image = ImageModel::create(
        photo.uuid, std::nullopt, photo.fileName.isEmpty() ? std::nullopt : std::optional<QString>(photo.fileName));
    const QString before = photo.beforeImageUrl.value_or(QString()).trimmed();
    image->imageUrl = before.isEmpty() ? photo.imageUrl.trimmed() : before;
    image->imageEditedUrl = photo.imageUrl.trimmed();
    if (!before.isEmpty())
        image->originalFullPath = before;
    return image;
}

// Does not compare with the photo already shown, so passing the same one again also rebuilds the
// body. refreshActions is needed too, as the editor button's visibility depends on the photo's
// address.
void RenderPhotoInfoPanel::setPhoto(const RenderPhotoModel& photo)
{
    m_photo = photo;
    rebuild();
    refreshActions();
}

// Derives the whole state of the share and editor buttons from the current values, so it can be
// called at any time and in any order by the connections. Once the controller is gone it returns
// early and the buttons keep their last look.
void RenderPhotoInfoPanel::refreshActions()
{
    if (!m_detail)
        return;
    const bool sharing = m_detail->isSharing.value();
    // An alpha of 153 out of 255 is 60 %, which dims the button while a share is running.
    m_share->setBackgroundColor(sharing ? QColor(0x2D, 0x2D, 0x2D, 153) : QColor(0x2D, 0x2D, 0x2D));
    m_share->setEnabled(!sharing);
    const bool several = m_detail->selectedIndexes.size() >= 2;
    const bool opening = PhotoshopOpenAction::isOpening(m_container);
    // The first flag is raised by either cause, a selection of two or more photos or an opening
    // under way; the second one is raised by the opening alone.
    m_editor->setState(several || opening, opening);
    m_editor->setVisible(!m_photo.imageUrl.trimmed().isEmpty());
}

QStringList RenderPhotoInfoPanel::rowTexts() const
{
    return m_rowTexts;
}

QStringList RenderPhotoInfoPanel::sectionTexts() const
{
    return m_sectionTexts;
}

// Adds an icon and a "label: value" line straight to the body layout, not to a section's own
// layout, and notes the line in m_rowTexts.
void RenderPhotoInfoPanel::addRow(const QString& icon, const QString& label, const QString& value)
{
    auto* row = new QWidget(m_body);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(ZSpacing::s);
    auto* picture = new QLabel(row);
    picture->setPixmap(
        ZSvgIcon::pixmap(icon, ZLayoutMetrics::iconSmallSize(), zPalette().iconGrey, devicePixelRatioF()));
    picture->setFixedSize(16, 18);
    line->addWidget(picture, 0, Qt::AlignTop);
    auto* text = new QLabel(row);
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setFont(ZAppTheme::font(14, 400));
    text->setStyleSheet(ZStyleSheets::textColourOnClear(zPalette().textPrimary));
    // The label is rich text so that its two halves can differ in colour, hence both strings must
    // be escaped: a value "a<b" would otherwise start a tag. The three-argument arg() fills all
    // places in one pass, so a "%1" inside a value stays as it is.
    text->setText(QStringLiteral("<span style='color:%1'>%2: </span>%3")
                      .arg(QLatin1String(kGrey), label.toHtmlEscaped(), value.toHtmlEscaped()));
    line->addWidget(text, 1);
    m_bodyLayout->addWidget(row);
    // Notes the unescaped strings, so rowTexts gives what the user reads and not the markup.
    m_rowTexts.append(label + QStringLiteral(": ") + value);
}

// Adds the label only. Callers must append the title to m_sectionTexts themselves, as addOptions
// and the reference image section do.
void RenderPhotoInfoPanel::addSectionTitle(QVBoxLayout* into, const QString& text)
{
    into->addWidget(textLabel(text, 13, 500, kGrey, m_body));
}

// An empty list leaves out the title as well, so callers can pass whatever options there are
// without testing first.
void RenderPhotoInfoPanel::addOptions(QVBoxLayout* into, const QString& title, const QStringList& options)
{
    if (options.isEmpty())
        return;
    addSectionTitle(into, title);
    m_sectionTexts.append(title);
    for (const QString& option : options) {
        auto* row = new QHBoxLayout;
        row->setSpacing(ZSpacing::s);
        row->addWidget(new OptionMark(m_body));
        row->addWidget(textLabel(option, 14, 400, "#F5F5F5", m_body), 1);
        into->addLayout(row);
        m_sectionTexts.append(option);
    }
}

// Lays out a label, with the copy button at its right if wanted, then the value, then the trailing
// widget. With an empty value only the label and the trailing widget appear; a caller that shows
// its text inside the trailing widget must add that text to m_sectionTexts itself.
void RenderPhotoInfoPanel::addColumn(QVBoxLayout* into, const QString& label, const QString& value, QWidget* trailing,
                                     bool copyable)
{
    auto* head = new QHBoxLayout;
    head->addWidget(textLabel(label, 13, 500, kGrey, m_body), 1);
    // A lone dash stands for "no value" here, so it gets no copy button, just like an empty
    // string.
    if (copyable && !value.isEmpty() && value != QStringLiteral("—"))
        head->addWidget(new RenderPhotoCopyButton(m_container, value, m_body));
    into->addLayout(head);
    m_sectionTexts.append(label);
    if (!value.isEmpty()) {
        QLabel* shown = textLabel(value, 14, 400, "#F5F5F5", m_body);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        into->addWidget(shown);
        m_sectionTexts.append(value);
    }
    if (trailing)
        into->addWidget(trailing);
}

void RenderPhotoInfoPanel::rebuild()
{
    m_rowTexts.clear();
    m_sectionTexts.clear();
    // The old content goes at once from view and layout, and later from
    // memory (a copy button may be the one running now).
    std::function<void(QLayout*)> clear = [&clear](QLayout* layout) {
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                // Taking an item out of the layout does not remove its widget from m_body, and
                // deleteLater acts only when control is back in the event loop. Without hide() the
                // old widgets would stay visible over the new ones until then.
                widget->hide();
                widget->deleteLater();
            } else if (QLayout* inner = item->layout()) {
                clear(inner);
            }
            // For a nested layout the item is the layout object itself, so it may be deleted only
            // after the recursive call has emptied it. Spacers take neither branch and are simply
            // deleted.
            delete item;
        }
    };
    clear(m_bodyLayout);
    const RenderPhotoModel& photo = m_photo;
    const auto& r = texts().renderPhoto();
    const QString language = ShellServices::languageCode();
    auto* catalogueHolder = m_container.findOrNull<AddonController>();
    const QList<AddonModelPtr> catalogue =
        catalogueHolder ? catalogueHolder->namingCatalogue() : QList<AddonModelPtr>{};
    // A null pointer says that there is no catalogue holder, which the formatters can tell from a
    // catalogue that is empty. It points at the local list above, which therefore has to live
    // until the last use of shown.
    const QList<AddonModelPtr>* shown = catalogueHolder ? &catalogue : nullptr;

    // The add-on, status, render time and creation rows are added for every photo; the template
    // and light position rows between them appear only when the photo has such a value.
    addRow(QStringLiteral("assets/icons/addon-icon.svg"), texts().general().addon(),
           RenderPhotoInfo::_formatAddonName(photo.serviceName, shown, language));
    if (photo.templateId)
        addRow(QStringLiteral("assets/icons/collection-addon-icon.svg"), r.template_(),
               RenderPhotoInfo::_formatTemplateName(photo.serviceName, photo.templateId, shown, language));
    if (!RenderPhotoInfo::lightPosition(photo).isEmpty())
        addRow(QStringLiteral("assets/icons/idea-icon.svg"), r.lightPosition(),
               RenderPhotoInfo::_fallback(RenderPhotoInfo::lightPosition(photo)));
    addRow(QStringLiteral("assets/icons/check-circle-outline-icon.svg"), r.status(),
           RenderPhotoInfo::_formatStatus(photo.status));
    addRow(QStringLiteral("assets/icons/clock-icon.svg"), r.renderTime(),
           RenderPhotoInfo::_formatRenderTime(photo.processTime));
    addRow(QStringLiteral("assets/icons/photo-icon.svg"), r.renderCreate(),
           RenderPhotoInfo::_formatCreateTime(photo.createdAt));

    const QList<RenderPhotoInfo::Section> sections = RenderPhotoInfo::sectionsWithData(photo);
    // The divider separates the fixed rows from the sections, so without sections it is left out
    // together with its spacing.
    if (!sections.isEmpty()) {
        auto* divider = new QWidget(m_body);
        divider->setFixedHeight(ZLayoutMetrics::dividerThickness);
        divider->setAttribute(Qt::WA_StyledBackground, true);
        divider->setStyleSheet(ZStyleSheets::fill(zPalette().borderChip));
        m_bodyLayout->addSpacing(ZSpacing::xs);
        m_bodyLayout->addWidget(divider);
        m_bodyLayout->addSpacing(ZSpacing::xs);
    }
    const auto& a = texts().addons();
    const QString prompt = RenderPhotoInfo::prompt(photo);
    for (RenderPhotoInfo::Section section : sections) {
        // Each section fills a layout of its own, which joins the body after the switch. Its
        // widgets already have m_body as parent, so nothing needs to be adopted later.
        auto* part = new QVBoxLayout;
        part->setSpacing(ZSpacing::s);
        switch (section) {
        case RenderPhotoInfo::Section::restoration:
            // Age and options are tested apart, so a restored photo may show either one, both or
            // neither.
            if (!RenderPhotoInfo::age(photo).isEmpty())
                addColumn(part, RenderPhotoInfo::ageLabel(), RenderPhotoInfo::age(photo), nullptr, false);
            addOptions(part, r.restoreSettings(), RenderPhotoInfo::restoreOptions(photo));
            break;
        case RenderPhotoInfo::Section::productRetouch:
            addOptions(part, a.productRetouch().editingOptions(), RenderPhotoInfo::productRetouchOptions(photo));
            break;
        case RenderPhotoInfo::Section::referenceImage: {
            addSectionTitle(part, r.referenceImage());
            m_sectionTexts.append(r.referenceImage());
            part->addWidget(new ReferencePicture(RenderPhotoInfo::referenceImage(photo), m_body));
            break;
        }
        case RenderPhotoInfo::Section::effectAmount:
            // addRow writes to the body layout at once, so the row still lands in section order
            // while part stays empty. Its text is found in rowTexts, not in sectionTexts; the
            // slimming section works the same way.
            addRow(QStringLiteral("assets/icons/enhance-user-ai.svg"), a.effectAmount(),
                   RenderPhotoInfo::_formatEffectAmount(RenderPhotoInfo::effectAmount(photo)));
            break;
        case RenderPhotoInfo::Section::slimming:
            // The level is dereferenced without a test, so sectionsWithData must list this section
            // only for photos that have a level.
            addRow(QStringLiteral("assets/icons/person-glyph.svg"), a.bodyShape().levelTitle(),
                   RenderPhotoInfo::_formatBodyShapeLevel(*RenderPhotoInfo::slimmingLevel(photo)));
            break;
        case RenderPhotoInfo::Section::skin:
            addOptions(part, a.optionsLabel(), RenderPhotoInfo::skinOptions(photo));
            break;
        case RenderPhotoInfo::Section::lighting:
            addOptions(part, a.optionsLabel(), {a.lightingNoRunray()});
            break;
        case RenderPhotoInfo::Section::prompt:
            addColumn(part, r.prompt(), prompt, nullptr, true);
            break;
        case RenderPhotoInfo::Section::idPhoto: {
            part->setSpacing(ZSpacing::l);
            const QString size = RenderPhotoInfo::settingText(photo, QStringLiteral("size"));
            if (!size.isEmpty()) {
                auto* trailing = new QWidget(m_body);
                auto* line = new QHBoxLayout(trailing);
                line->setContentsMargins(0, 0, 0, 0);
                line->setSpacing(ZSpacing::s);
                QLabel* badge = textLabel(size, 12, 700, "#F5F5F5", trailing);
                badge->setWordWrap(false);
                badge->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:4px;padding:2px 6px")
                                         .arg(zPalette().textPrimary.name(), zPalette().borderChip.name()));
                line->addWidget(badge);
                QLabel* plain = textLabel(size, 14, 400, "#F5F5F5", trailing);
                plain->setWordWrap(false);
                line->addWidget(plain);
                line->addStretch(1);
                // The value is passed empty because the trailing widget shows the size; the next
                // line notes the text that addColumn could not.
                addColumn(part, r.ratioLabel(), QString(), trailing, false);
                m_sectionTexts.append(size);
            }
            // Within this section the prompt is optional, so it is tested here, whereas the prompt
            // section above adds it without a test.
            if (!prompt.isEmpty())
                addColumn(part, r.prompt(), prompt, nullptr, true);
            const QString colour = RenderPhotoInfo::settingText(photo, QStringLiteral("color"));
            if (!colour.isEmpty()) {
                auto* trailing = new QWidget(m_body);
                auto* line = new QHBoxLayout(trailing);
                line->setContentsMargins(0, 0, 0, 0);
                line->setSpacing(ZSpacing::s);
                // A colour text that cannot be parsed loses only its swatch; the text itself is
                // still shown beside it.
                if (const std::optional<QColor> parsed = RenderPhotoInfo::_parseColor(colour)) {
                    auto* swatch = new Swatch(*parsed, trailing);
                    swatch->setObjectName(QStringLiteral("renderPhotoColourSwatch"));
                    line->addWidget(swatch);
                }
                // Upper case is for display alone: "#ffcc00" is shown as "#FFCC00", while the
                // parser above got the text as stored.
                QLabel* upper = textLabel(colour.toUpper(), 14, 400, "#F5F5F5", trailing);
                upper->setWordWrap(false);
                line->addWidget(upper);
                line->addStretch(1);
                addColumn(part, a.idPhotoBackgroundColor(), QString(), trailing, false);
                m_sectionTexts.append(colour.toUpper());
            }
            addOptions(part, a.optionsLabel(), RenderPhotoInfo::idPhotoOptions(photo));
            break;
        }
        }
        m_bodyLayout->addLayout(part);
        m_bodyLayout->addSpacing(6);
    }
    // Takes up the height left over, so a short list of rows stays at the top instead of being
    // spread over the viewport. The next rebuild removes it with the other items.
    m_bodyLayout->addStretch(1);
}

} // namespace zarvi
