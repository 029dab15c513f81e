/*
 * Lays out built-in templates as cards in three columns, loads their pictures and turns a tap into
 * a change of the tool's state. The grid passes its options to each card, and a tap comes back
 * through choose(), which writes the selected id and the intensity. The marking is not set by the
 * tap itself but follows the observed selection, so a change from elsewhere shows as well.
 * Pictures are requested once a card is visible and knows its width, and are asked for again when
 * it is resized or shown again. The options hold plain pointers to the list and the observables,
 * which must outlive the grid.
 */
#include "features/editor/screens/panel_tools/template_grid.h"

#include "common/widgets/z_loaders.h"
#include "common/widgets/z_svg_icon.h"
#include "data/repositories/local/undo_repository.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/services/tool_state/tool_settings_holders.h"
#include "features/workspace/settings/shared/template_picture.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <cmath>

namespace zarvi {

namespace {

constexpr qreal kRadius = 6;
constexpr int kNamePx = 12;
const QString kNoPictureIcon = QStringLiteral("assets/icons/broken-image-icon.svg");

// Shared setup of the four eye grids, which differ only in list, holder and tool. It stores the
// address of `list` and of the holder's members, so a temporary must not be passed.
TemplateGridOptions eyeOptions(const QList<BuiltInTemplate>& list, EyeToolController& holder, EditController* editor,
                               FunctionTool tool)
{
    TemplateGridOptions options;
    options.templates = &list;
    options.selectedTemplate = &holder.selectedTemplate;
    options.intensity = &holder.sliderAmount;
    options.switchOffTool = tool;
    options.editor = editor;
    options.fit = TemplateGridOptions::Fit::cover;
    options.shimmer = false;
    return options;
}

} // namespace

// ---------------------------------------------------------------- card

TemplateGridCard::TemplateGridCard(const BuiltInTemplate& entry, const TemplateGridOptions& options, QWidget* parent)
    : QWidget(parent),
      m_entry(entry),
      m_options(options),
      m_state(entry.url.trimmed().isEmpty() ? State::NoPicture : State::Loading)
{
    setObjectName(QStringLiteral("templateGridCard"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(entry.shownName());
    setFixedHeight(kHeight);
    // The accessible name is a stored string and has to be set again, while the painted name is
    // read from the entry on each paint and needs only update().
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] {
        setAccessibleName(m_entry.shownName());
        update();
    });
}

// Takes the unrounded card width, because rounding first would lose pixels: 81.33 at ratio 2 gives
// 163 by 144, whereas 81 would give 162.
QSize TemplateGridCard::pixelsFor(qreal cardWidth, qreal ratio)
{
    // std::lround rounds halves away from zero.
    return {int(std::lround(cardWidth * ratio)), int(std::lround(kPictureHeight * ratio))};
}

QRect TemplateGridCard::pictureRect() const
{
    return QRect(0, 0, width(), kPictureHeight);
}

void TemplateGridCard::setMarked(bool marked)
{
    if (m_marked == marked)
        return;
    m_marked = marked;
    update();
}

// Keeps the fractional width for the picture request, apart from the whole-pixel width of the
// widget. The shimmer is measured from the widget, so the geometry must be set before this call.
void TemplateGridCard::setCardWidth(qreal width)
{
    m_width = width;
    if (m_state == State::Loading && m_options.shimmer) {
        const QSize box = pictureRect().size();
        // The effect receives its size on construction, so a changed picture area needs a new one;
        // an unchanged area keeps the running one.
        if (!m_shimmer || m_shimmer->size() != box) {
            delete m_shimmer;
            m_shimmer = new ZShimmerEffect(box.width(), box.height(), kRadius, this);
            m_shimmer->setGeometry(pictureRect());
            // Lets clicks on the shimmer through to the card, so that a template can be chosen
            // before its picture arrives.
            m_shimmer->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_shimmer->show();
        }
    }
    // A hidden card only remembers its width; showEvent() makes the request later, so closed
    // sections do not load pictures.
    if (isVisible())
        request();
}

void TemplateGridCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    request();
}

void TemplateGridCard::request()
{
    // NoPicture is final: a card with a blank url never gets past this line. Failed does not stop
    // here, so showing or resizing such a card asks again. A width of 0 means the grid has not
    // placed the card yet or has no room for it.
    if (m_state == State::NoPicture || m_width <= 0)
        return;
    const qreal ratio = m_options.pixelRatio > 0 ? m_options.pixelRatio : devicePixelRatioF();
    const QSize pixels = pixelsFor(m_width, ratio);
    // A tiny width can still round to nothing, for example 0.3 at ratio 1 gives 0 pixels.
    if (pixels.isEmpty())
        return;
    // The request is this card's member: it answers only while the card lives.
    m_picture.ask(m_entry.url, pixels, [this](const QImage& image) { settle(image); });
}

// Takes the answer to a request, where a null image means failure. It moves the card to Picture or
// Failed and emits settled(), except when an earlier picture is kept.
void TemplateGridCard::settle(const QImage& image)
{
    // A picture already shown stays when a later request fails.
    if (image.isNull() && m_state == State::Picture)
        return;
    m_image = image;
    m_state = image.isNull() ? State::Failed : State::Picture;
    if (m_shimmer) {
        // Hidden at once, so that it does not cover the picture until deleteLater() takes effect.
        // With the state no longer Loading, setCardWidth() does not build another.
        m_shimmer->hide();
        m_shimmer->deleteLater();
        m_shimmer = nullptr;
    }
    update();
    emit settled();
}

// Acts on release inside the card, so dragging off before letting go cancels the choice.
void TemplateGridCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap(m_entry);
}

void TemplateGridCard::paintEvent(QPaintEvent*)
{
    const ZPalette& palette = zPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = QRectF(pictureRect());
    QPainterPath clip;
    clip.addRoundedRect(box, kRadius, kRadius);

    // A failed picture gets the grey box only in grids with a shimmer. In the others the area
    // stays blank both while loading and after a failure.
    const bool greyBox = m_state == State::NoPicture || (m_state == State::Failed && m_options.shimmer);
    if (m_state == State::Picture) {
        painter.save();
        painter.setClipPath(clip);
        if (m_options.fit == TemplateGridOptions::Fit::fill) {
            painter.drawImage(box, m_image);
        } else {
            // Crops to the centre instead of distorting. A 200 by 100 image in an 81 by 72 box
            // scales to 144 by 72, so sx and sy are about 1.39, and the source becomes x 43.75, y
            // 0, width 112.5, height 100 in image pixels.
            const QSizeF covered = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            const qreal sx = m_image.width() / covered.width();
            const qreal sy = m_image.height() / covered.height();
            const QRectF source((covered.width() - box.width()) / 2 * sx, (covered.height() - box.height()) / 2 * sy,
                                box.width() * sx, box.height() * sy);
            painter.drawImage(box, m_image, source);
        }
        painter.restore();
    } else if (greyBox) {
        painter.fillPath(clip, palette.surfaceInactive);
        const QRectF icon(box.center().x() - 12, box.center().y() - 12, 24, 24);
        ZSvgIcon::paint(painter, kNoPictureIcon, icon, palette.iconGrey);
    }
    if (m_marked) {
        QPen pen(palette.primary, kFrame);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so the path moves in by half the frame, 1 pixel, to keep
        // the whole 2 pixel line within the picture area.
        painter.drawRoundedRect(box.adjusted(kFrame / 2.0, kFrame / 2.0, -kFrame / 2.0, -kFrame / 2.0), kRadius,
                                kRadius);
    }

    painter.setPen(palette.textPrimary);
    const QFont font = ZAppTheme::font(kNamePx, QFont::Normal);
    painter.setFont(font);
    const QRect nameRect(0, kPictureHeight, width(), kHeight - kPictureHeight);
    const QString name = QFontMetrics(font).elidedText(m_entry.shownName(), Qt::ElideRight, width());
    painter.drawText(nameRect, Qt::AlignCenter | Qt::TextSingleLine, name);
}

// ---------------------------------------------------------------- grid

TemplateGrid::TemplateGrid(TemplateGridOptions options, QWidget* parent) : QWidget(parent), m_options(options)
{
    setObjectName(QStringLiteral("templateGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (m_options.templates) {
        for (const BuiltInTemplate& entry : *m_options.templates) {
            auto* card = new TemplateGridCard(entry, m_options, this);
            card->setOnTap([this](const BuiltInTemplate& tapped) { choose(tapped); });
            m_cards.append(card);
        }
    }
    // Bound after the cards are created, because markSelected() walks m_cards.
    if (m_options.selectedTemplate)
        bindObservable(*m_options.selectedTemplate, this, [this] { markSelected(); });
    placeCards();
}

// Sets neither switchOffTool nor editor, so choose() stops after the two observables and leaves
// the undo steps alone.
TemplateGrid* TemplateGrid::makeup(MakeupController& holder, QWidget* parent)
{
    TemplateGridOptions options;
    options.templates = &makeupTemplates();
    options.selectedTemplate = &holder.selectedTemplate;
    options.intensity = &holder.sliderMakeup;
    options.fit = TemplateGridOptions::Fit::cover;
    options.shimmer = true;
    return new TemplateGrid(options, parent);
}

TemplateGrid* TemplateGrid::lip(LipController& holder, EditController* editor, QWidget* parent)
{
    TemplateGridOptions options;
    options.templates = &lipstickTemplates();
    options.selectedTemplate = &holder.selectedTemplate;
    options.intensity = &holder.sliderAmount;
    options.switchOffTool = FunctionTool::lip;
    options.editor = editor;
    options.fit = TemplateGridOptions::Fit::fill;
    options.shimmer = true;
    return new TemplateGrid(options, parent);
}

// Shares out what the two gaps leave: 256 gives (256 - 12) / 3 = 81.33. Below 12 the result would
// be negative, so it is held at 0, and the cards then request nothing.
qreal TemplateGrid::cardWidth(int availableWidth)
{
    return std::max<qreal>(0, (availableWidth - (kColumns - 1) * kSpacing) / qreal(kColumns));
}

// Stores the "none" entry as an empty id, which markSelected() reads as no selection. The undo
// steps are touched only for that entry, and only if a tool is set, the editor still exists and an
// image is selected.
void TemplateGrid::choose(const BuiltInTemplate& entry)
{
    const bool none = entry.id == kNoTemplateId;
    if (m_options.selectedTemplate)
        m_options.selectedTemplate->set(none ? QString() : entry.id);
    if (m_options.intensity)
        m_options.intensity->set(0.0);
    if (!none || !m_options.switchOffTool || !m_options.editor || !m_options.editor->selectedImage.hasValue())
        return;
    UndoRepository& undo = m_options.undo ? *m_options.undo : m_options.editor->undoRepository();
    // The image id is read at the moment of the tap, so the steps belong to the image that was
    // selected then.
    m_scope.launch(
        undo.deactivateByImageAndTool(m_options.editor->selectedImage.value()->id, enumName(*m_options.switchOffTool)));
}

void TemplateGrid::markSelected()
{
    const QString selected = m_options.selectedTemplate ? m_options.selectedTemplate->value() : QString();
    bool found = false;
    for (TemplateGridCard* card : m_cards) {
        // Once one card matches, `found` keeps later cards with the same id unmarked. The loop
        // still visits them all, to clear old marks.
        const bool marked = !found && !selected.isEmpty() && card->entry().id == selected;
        found = found || marked;
        card->setMarked(marked);
    }
}

// The width is ignored because rows have a fixed height. The division rounds up: 7 cards make 3
// rows, so 3 * 90 + 2 * 6 = 282.
int TemplateGrid::heightForWidth(int) const
{
    const int rows = (int(m_cards.size()) + kColumns - 1) / kColumns;
    return rows == 0 ? 0 : rows * TemplateGridCard::kHeight + (rows - 1) * kSpacing;
}

QSize TemplateGrid::sizeHint() const
{
    return {256, heightForWidth(256)};
}

QSize TemplateGrid::minimumSizeHint() const
{
    return {3 * 40 + 2 * kSpacing, heightForWidth(0)};
}

void TemplateGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCards();
}

void TemplateGrid::placeCards()
{
    const qreal w = cardWidth(width());
    for (int i = 0; i < m_cards.size(); ++i) {
        const int column = i % kColumns;
        const int row = i / kColumns;
        // Both edges are rounded from the exact position, so errors do not add up across the row.
        // At width 256 the cards span 0 to 81, 87 to 169 and 175 to 256: one is a pixel wider, but
        // the gaps stay at 6 and the last card ends at the edge.
        const int left = int(std::lround(column * (w + kSpacing)));
        const int right = int(std::lround(column * (w + kSpacing) + w));
        m_cards[i]->setGeometry(left, row * (TemplateGridCard::kHeight + kSpacing), right - left,
                                TemplateGridCard::kHeight);
        m_cards[i]->setCardWidth(w);
    }
}

// ---------------------------------------------------------------- eye grids

EyeBrowsTemplateGrid::EyeBrowsTemplateGrid(EyeBrowsController& holder, EditController* editor, QWidget* parent)
    : TemplateGrid(eyeOptions(eyeBrowsTemplates(), holder, editor, FunctionTool::eyeBrows), parent)
{
}

// The holder goes to eyeOptions() as an EyeToolController, so the base grid needs no knowledge of
// the particular eye tool.
EyeLashesTemplateGrid::EyeLashesTemplateGrid(EyeLashesController& holder, EditController* editor, QWidget* parent)
    : TemplateGrid(eyeOptions(eyeLashesTemplates(), holder, editor, FunctionTool::eyeLashes), parent)
{
}

EyeLinerTemplateGrid::EyeLinerTemplateGrid(EyeLinerController& holder, EditController* editor, QWidget* parent)
    : TemplateGrid(eyeOptions(eyeLinerTemplates(), holder, editor, FunctionTool::eyeLiner), parent)
{
}

EyeShadowTemplateGrid::EyeShadowTemplateGrid(EyeShadowController& holder, EditController* editor, QWidget* parent)
    : TemplateGrid(eyeOptions(eyeShadowTemplates(), holder, editor, FunctionTool::eyeShadow), parent)
{
}

} // namespace zarvi
