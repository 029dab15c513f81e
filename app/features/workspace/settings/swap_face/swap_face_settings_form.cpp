/*
 * Draws the face-swap form in three steps: choosing persons on the viewed image, supplying the
 * target photo, and assigning a target face to each chosen person. Taps and drops only change the
 * settings holder; its observables, and those of the workspace, then queue one rebuild that makes
 * the face items anew from the current values. The strips themselves and their scroll positions
 * outlive a rebuild. Face pictures come from the holder's cache or from a read that may end after
 * their widget is gone. Holder and workspace may both be missing, so they are tested before use.
 */
#include "features/workspace/settings/swap_face/swap_face_settings_form.h"

#include "common/widgets/upload/upload_drop_zones.h"
#include "common/widgets/z_accessible.h"
#include "common/widgets/z_svg_icon.h"
#include "core/service_container.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/settings/shared/horizontal_wheel_scroll.h"
#include "features/workspace/settings/swap_face/swap_face_settings_controller.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace zarvi {

namespace {

const QString kPersonIcon = QStringLiteral("assets/icons/person-glyph.svg");
// Ring colours by state: idle for a face that is not chosen, light for a mapping row still without
// a target, mapped for a row that has one.
const QColor kRingIdle = QColor::fromRgba(0xFF3A3A3A);
const QColor kRingLight = QColor::fromRgba(0xFF8A8A8A);
const QColor kRingMapped = QColor::fromRgba(0xFF12B76A);
const QColor kStepBox = QColor::fromRgba(0xFF1A1A1C);
// Sets the pen of the ring and also how far the picture is drawn in to leave room for it.
constexpr int kRingWidth = 2;

// Asked for at each use instead of being kept in a constant like the colours above, so newly built
// items take the palette of that moment.
QColor brand()
{
    return zPalette().primary;
}

// The colour goes through the WindowText role, which is the one a QLabel draws its text with.
QLabel* label(const QString& text, int pixelSize, int weight, const QColor& colour, QWidget* parent)
{
    auto* shown = new QLabel(text, parent);
    QFont font = shown->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    shown->setFont(font);
    QPalette palette = shown->palette();
    palette.setColor(QPalette::WindowText, colour);
    shown->setPalette(palette);
    return shown;
}

QWidget* divider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(ZLayoutMetrics::dividerThickness);
    // A plain QWidget does not paint its palette's window colour by itself; without this the line
    // would be invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, zPalette().borderDark);
    line->setPalette(palette);
    return line;
}

// The small red step label over the white step title.
QWidget* stepHeader(const QString& step, const QString& title, QWidget* parent)
{
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("swapStepHeader"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZSpacing::xxs);
    column->addWidget(label(step, 11, 700, brand(), header));
    QLabel* titled = label(title, 14, 600, zPalette().white, header);
    // Lets a long translated title break into lines instead of forcing the form wider.
    titled->setWordWrap(true);
    column->addWidget(titled);
    return header;
}

// Null means that this person cannot be shown or picked: the strips and the picker leave such a
// person out. The pointer is good only while the person's cropParts stay unchanged.
const CropPart* firstFace(const Person& person)
{
    for (const CropPart& part : person.cropParts)
        if (part.type == QLatin1String("face"))
            return &part;
    return nullptr;
}

// Looks at the disk on each call, so a file that has been removed since gives no path, and the
// picture falls back to the person icon.
std::optional<QString> existingReference(const ImageModelPtr& image)
{
    if (!image)
        return std::nullopt;
    const std::optional<QString> path = image->addonUploadReferencePath();
    if (!path || path->trimmed().isEmpty() || !QFileInfo(path->trimmed()).isFile())
        return std::nullopt;
    return path->trimmed();
}

std::optional<SwapFacePicture::Source> faceSource(const ImageModelPtr& image, const Person& person)
{
    const std::optional<QString> path = existingReference(image);
    const CropPart* face = firstFace(person);
    if (!path || !face)
        return std::nullopt;
    // The crop part's own person id is preferred to the person's. These four values are what the
    // holder is asked with, both for the cached picture and for a new read.
    return SwapFacePicture::Source{*path, face->personId.value_or(person.id), face->type, face->xyxy};
}

// A face picture with its caption; the strip or the row calls its tap.
class FaceItem : public QWidget {
public:
    FaceItem(SwapFacePicture* picture, const QString& caption, const QColor& captionColour, QWidget* parent = nullptr)
        : QWidget(parent), m_picture(picture)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(2, 0, 2, 0);
        column->setSpacing(ZSpacing::xs);
        // The picture arrives without a parent; from here on the item owns it.
        picture->setParent(this);
        column->addWidget(picture, 0, Qt::AlignHCenter);
        // With no caption no label is made and caption() is empty. The picker does this and sets
        // an accessible name instead.
        if (!caption.isEmpty()) {
            m_caption = label(caption, 11, 500, captionColour, this);
            m_caption->setAlignment(Qt::AlignHCenter);
            column->addWidget(m_caption, 0, Qt::AlignHCenter);
        }
        // Named by its caption: a face that is chosen or not is a check box,
        // one that only acts (opens the face picker, picks) a button, and
        // one that does nothing (a placeholder) a picture.
        ZAccessibleControl control;
        // Worked out at the time of asking, because onTap and the "chosen" property are set only
        // after the constructor has run. The mere presence of "chosen" makes a check box, even
        // when its value is false.
        control.roleNow = [this] {
            if (!onTap)
                return QAccessible::Graphic;
            return property("chosen").isValid() ? QAccessible::CheckBox : QAccessible::Button;
        };
        // A press from assistive technology runs the tap directly, past the mouse handling of the
        // item and the strip.
        control.press = [this] {
            if (onTap)
                onTap();
        };
        control.checked = [this] { return property("chosen").toBool(); };
        control.name = [this] { return this->caption(); };
        makeAccessible(this, std::move(control));
    }
    // Left unset for items that only show something; they then take no presses and are announced
    // as pictures.
    std::function<void()> onTap;
    SwapFacePicture* picture() const { return m_picture; }
    QString caption() const { return m_caption ? m_caption->text() : QString(); }

protected:
    // A release outside the item cancels the tap. The tap changes the holder, whose rebuild is
    // queued, so this item is not deleted while its handler is still running.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Items outside a strip (mapping rows, the picker) take their own taps.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap &&
            !property("inStrip").toBool())
            onTap();
    }
    // An ignored press travels on to the parent widgets and so reaches the strip; an accepted one
    // stays with the item.
    void mousePressEvent(QMouseEvent* event) override
    {
        // In a strip the strip decides between a tap and a drag.
        if (property("inStrip").toBool() || !onTap)
            event->ignore();
        else
            event->accept();
    }

private:
    SwapFacePicture* m_picture;
    QLabel* m_caption = nullptr;
};

// The result has no parent yet and has to be handed to a FaceItem, which adopts it.
SwapFacePicture* facePicture(int diameter, const QColor& ring, const std::optional<SwapFacePicture::Source>& source,
                             SwapFaceSettingsController* holder)
{
    return new SwapFacePicture(diameter, ring, source, holder);
}

} // namespace

// ---- SwapFacePicture

SwapFacePicture::SwapFacePicture(int diameter, QColor ring, std::optional<Source> source,
                                 SwapFaceSettingsController* holder, QWidget* parent)
    : QWidget(parent), m_diameter(diameter), m_ring(std::move(ring)), m_iconColour(zPalette().iconGrey)
{
    setObjectName(QStringLiteral("swapFacePicture"));
    setFixedSize(diameter, diameter);
    // Without a source or a holder nothing is read: the widget stays on the person icon, as
    // placeholders do.
    if (!source || !holder)
        return;
    // A cached picture is decoded at once, so a rebuild does not flash the waiting arc for faces
    // that were already shown.
    if (const std::optional<QByteArray> cached =
            holder->getCachedSourceFaceThumbBytes(source->path, source->personId, source->cropType, source->box)) {
        m_picture = QImage::fromData(*cached, "PNG");
        return;
    }
    // Set before the coroutine is started, as that one may run to its end at once and clear the
    // flag.
    m_reading = true;
    QPointer<SwapFacePicture> self(this);
    // The lambda captures nothing; what it needs is passed as parameters, which live in the
    // coroutine's frame across the wait. The holder and the widget are guarded separately, since
    // either can go first.
    auto reading = [](QPointer<SwapFacePicture> picture, QPointer<SwapFaceSettingsController> from,
                      Source asked) -> QCoro::Task<> {
        if (!from)
            co_return;
        auto waiting = from->getSourceFaceThumbFuture(asked.path, asked.personId, asked.cropType, asked.box);
        const std::optional<QByteArray> bytes = co_await waiting;
        // Shown only while this picture still is.
        if (!picture)
            co_return;
        // Cleared even when no bytes came, so the arc gives way to the icon instead of staying for
        // good. Bytes that cannot be decoded leave a null image and end the same way.
        picture->m_reading = false;
        if (bytes)
            picture->m_picture = QImage::fromData(*bytes, "PNG");
        picture->update();
    }(self, holder, *source);
    // The task is not kept: the read goes on without it, and the widget's destruction does not
    // wait for it.
    Q_UNUSED(reading);
}

// Painted from back to front: the dark disc, then the face, the waiting arc or the icon, and the
// ring last.
void SwapFacePicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // For a diameter of 44 the outer circle is 42 wide and the inner one 36. The ring of 2 is
    // stroked just inside the outer edge, which leaves a gap of one pixel between ring and
    // picture.
    const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QRectF inner = outer.adjusted(kRingWidth + 1, kRingWidth + 1, -kRingWidth - 1, -kRingWidth - 1);
    QPainterPath circle;
    circle.addEllipse(inner);
    painter.fillPath(circle, QColor::fromRgba(0xFF262626));
    if (!m_picture.isNull()) {
        // The clip must end before the ring is drawn, as the ring lies outside the inner circle
        // and would be cut away.
        painter.save();
        painter.setClipPath(circle);
        // Cover the circle with the face, centred.
        const QSizeF size = QSizeF(m_picture.size()).scaled(inner.size(), Qt::KeepAspectRatioByExpanding);
        // A picture of 20 by 40 in an inner circle of 36 is scaled to 36 by 72 and starts 36 above
        // the centre; the clip cuts off what stands out at top and bottom.
        const QRectF target(inner.center().x() - size.width() / 2, inner.center().y() - size.height() / 2, size.width(),
                            size.height());
        painter.drawImage(target, m_picture);
        painter.restore();
    } else if (m_reading && !m_iconWhileReading) {
        QPen pen(zPalette().iconGrey, 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const qreal r = inner.width() * 0.22;
        // Qt counts arc angles in sixteenths of a degree and counter-clockwise: from the top over
        // left and bottom to the right, which leaves the upper right quarter open.
        painter.drawArc(QRectF(inner.center().x() - r, inner.center().y() - r, 2 * r, 2 * r), 90 * 16, 270 * 16);
    } else {
        const qreal side = inner.width() * 0.55;
        ZSvgIcon::paint(painter, kPersonIcon,
                        QRectF(inner.center().x() - side / 2, inner.center().y() - side / 2, side, side), m_iconColour);
    }
    QColor ring = m_ring;
    // Multiplies the colour's own alpha, so a ring that is already translucent gets fainter rather
    // than being set to a fixed opacity.
    ring.setAlphaF(ring.alphaF() * m_ringOpacity);
    painter.setPen(QPen(ring, kRingWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path is moved in by half the ring's width to keep the
    // stroke within the outer circle.
    painter.drawEllipse(outer.adjusted(kRingWidth / 2.0, kRingWidth / 2.0, -kRingWidth / 2.0, -kRingWidth / 2.0));
}

// ---- SwapFaceStrip

SwapFaceStrip::SwapFaceStrip(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("swapFaceStrip"));
    setFrameShape(QFrame::NoFrame);
    // The bars are only hidden: they still hold the range and the position, which offset() and
    // setOffset() work through.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps its natural width, with the fixed-size constraint on its layout below.
    // Were it resized to the viewport, there would be nothing to scroll.
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_row = new QHBoxLayout(m_content);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(ZSpacing::s);
    m_row->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(m_content);
    // The sink hears of each change of the position, also of one that Qt makes because the range
    // has shrunk. That is why the form takes the sink off before it replaces the items.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_sink)
            m_sink(value);
    });
}

// Takes over the new items and deletes the old ones at once, not later, so it must not run while
// one of them is handling an event. The queued rebuild of the form sees to that for taps.
void SwapFaceStrip::setItems(const QList<QWidget*>& items)
{
    for (QWidget* old : std::as_const(m_items))
        delete old;
    m_items = items;
    int height = 0;
    for (QWidget* item : items) {
        // Tells a FaceItem to leave presses and taps to the strip.
        item->setProperty("inStrip", true);
        m_row->addWidget(item);
        height = std::max(height, item->sizeHint().height());
    }
    m_content->adjustSize();
    // As high as the tallest item, and one pixel for an empty list, so the height never becomes
    // zero.
    setFixedHeight(std::max(height, 1));
}

int SwapFaceStrip::offset() const
{
    return horizontalScrollBar()->value();
}

int SwapFaceStrip::maximumOffset() const
{
    return horizontalScrollBar()->maximum();
}

void SwapFaceStrip::setOffset(int offset)
{
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    horizontalScrollBar()->setValue(std::clamp(offset, 0, std::max(0, maximumOffset())));
}

// True means the event is used up here. A break leads to the scroll area's own handling, for
// instance for other mouse buttons or a move without a press.
bool SwapFaceStrip::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        setOffset(
            HorizontalWheelScroll::nextOffset(offset(), maximumOffset(), wheel->angleDelta(), wheel->pixelDelta()));
        // Accepted even when the strip is already at its end, so the wheel does not go on to
        // scroll an area around it.
        wheel->accept();
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        m_pressed = true;
        m_dragged = false;
        // Kept in global coordinates, which do not shift when the content moves under the pointer
        // during a drag.
        m_pressAt = mouse->globalPosition().toPoint();
        m_pressOffset = offset();
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_pressed)
            break;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int dx = mouse->globalPosition().toPoint().x() - m_pressAt.x();
        // Once past the slop the gesture stays a drag, even if the pointer comes back to where it
        // began. A distance exactly equal to the slop is still a tap.
        if (std::abs(dx) > kTapSlop)
            m_dragged = true;
        // Counted from the position at the press, not added up move by move: pressed at offset 100
        // and dragged 30 to the left, dx is -30 and the offset 130.
        if (m_dragged)
            setOffset(m_pressOffset - dx);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_pressed)
            break;
        m_pressed = false;
        if (m_dragged)
            return true; // a drag taps nothing
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Mapping into the content takes the scrolling into account: at offset 100, a point 20
        // from the viewport's left edge is 120 in the content, and the items' geometry is in those
        // coordinates.
        const QPoint inContent = m_content->mapFrom(viewport(), mouse->position().toPoint());
        for (QWidget* item : std::as_const(m_items)) {
            if (!item->geometry().contains(inContent))
                continue;
            // Items are held as plain widgets, so the cast finds those that can be tapped; one
            // without onTap does nothing.
            if (auto* face = dynamic_cast<FaceItem*>(item); face && face->onTap) {
                // Copied before the call, so the function stays alive even if the tap gets its
                // item deleted.
                const std::function<void()> tap = face->onTap;
                tap();
            }
            break;
        }
        return true;
    }
    default:
        break;
    }
    return QScrollArea::viewportEvent(event);
}

// ---- SwapFaceSettingsForm

SwapFaceSettingsForm::SwapFaceSettingsForm(ServiceContainer& container, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("swapFaceSettingsForm"));
    // Registers the holder only where none is registered yet, so settings made earlier survive a
    // new form. The factory refers to the container, which therefore has to outlive the
    // registration.
    if (!container.isRegistered<SwapFaceSettingsController>())
        container.lazyPut<SwapFaceSettingsController>(
            [&container] { return new SwapFaceSettingsController(container); }, true);
    m_holder = SwapFaceSettingsController::instance(container);
    m_workspace = AddonDetailController::existingIn(container);

    const Translations& tr = t();
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(ZSpacing::m);

    // Step 1
    m_column->addWidget(stepHeader(tr.addons().swapStep1(), tr.addons().swapSelectOriginalPerson(), this));
    m_step1Body = new QWidget(this);
    m_step1Layout = new QVBoxLayout(m_step1Body);
    m_step1Layout->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_step1Body);
    // Left empty here; rebuildSourceStrip writes the count of chosen people into it.
    m_selected = label(QString(), 12, 600, brand(), this);
    m_selected->setObjectName(QStringLiteral("swapSelectedLabel"));
    m_column->addWidget(m_selected);
    m_column->addWidget(divider(this));

    // Step 2
    m_column->addWidget(stepHeader(tr.addons().swapStep2(), tr.addons().swapReplacementFaceImage(), this));
    // Starts with an empty configuration; applyDropZone gives it texts and callbacks during the
    // first rebuild below.
    m_drop = new ImageUploadDropZone({}, this);
    m_drop->setObjectName(QStringLiteral("swapTargetDropZone"));
    m_column->addWidget(m_drop);
    m_targetBody = new QWidget(this);
    m_targetLayout = new QVBoxLayout(m_targetBody);
    m_targetLayout->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_targetBody);

    // Step 3
    m_step3Divider = divider(this);
    m_column->addWidget(m_step3Divider);
    m_step3 = new QWidget(this);
    m_step3->setObjectName(QStringLiteral("swapStepThree"));
    m_step3Layout = new QVBoxLayout(m_step3);
    m_step3Layout->setContentsMargins(0, 0, 0, 0);
    m_step3Layout->setSpacing(ZLayoutMetrics::groupGap);
    m_column->addWidget(m_step3);
    m_column->addStretch(1);

    // Following comes before the first build, so a change made while building still leads to
    // another rebuild. That first build is direct, not queued, so the form is complete when the
    // constructor returns.
    follow();
    rebuild();
}

SwapFaceSettingsForm::~SwapFaceSettingsForm() = default;

void SwapFaceSettingsForm::follow()
{
    // The form is the context of each connection, so the lambdas stop being called once it is
    // destroyed.
    const auto watch = [this](const ObservableBase& source) {
        m_followed.append(connect(&source, &ObservableBase::changed, this, [this] { scheduleRefresh(); }));
    };
    if (m_workspace) {
        watch(m_workspace->workspaceImages);
        watch(m_workspace->viewingImage);
    }
    if (m_holder) {
        watch(m_holder->targetImage);
        watch(m_holder->isDetectingTargetFaces);
        watch(m_holder->isDraggingOverTarget);
        watch(m_holder->selectedSourceFaceIds);
        watch(m_holder->targetFaceBySourceFace);
        watch(m_holder->openTargetPickerSourceId);
    }
}

// Gathers the changes of one turn into one rebuild: clearSourceSelection alone touches the choice,
// the mapping and the open picker. Queuing also lets a tap handler finish before the rebuild
// deletes its item.
void SwapFaceSettingsForm::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is already down if refreshNow() rebuilt in the meantime, and then this call
            // has nothing left to do.
            if (m_refreshPending)
                rebuild();
        },
        Qt::QueuedConnection);
}

void SwapFaceSettingsForm::refreshNow()
{
    rebuild();
}

void SwapFaceSettingsForm::toggleSourceFace(SwapFaceSettingsController& holder, const QString& personId)
{
    holder.toggleSourceFace(personId);
}

// The holder keeps a single open id, so opening the picker of one row closes that of another; the
// same row again closes its own.
void SwapFaceSettingsForm::togglePicker(SwapFaceSettingsController& holder, const QString& sourceId)
{
    if (holder.openTargetPickerSourceId.value() == sourceId)
        holder.closeTargetPicker();
    else
        holder.openTargetPickerSourceId.set(sourceId);
}

void SwapFaceSettingsForm::chooseTarget(SwapFaceSettingsController& holder, const QString& sourceId,
                                        const QString& targetId)
{
    // The mapping is written before the picker closes; both changes fall into the same queued
    // rebuild.
    holder.setTargetForSource(sourceId, targetId);
    holder.closeTargetPicker();
}

// The kept number is read and written long after this call has returned, so it must point to a
// member of the form and not to a local.
void SwapFaceSettingsForm::restoreOffset(SwapFaceStrip* strip, int* kept)
{
    // New items are shown after this turn, and only then does the strip
    // know its full width: the kept position is put back then.
    QPointer<SwapFaceStrip> guarded = strip;
    // Two rebuilds in one turn queue two of these calls, say with generations 4 and 5. The
    // property then holds 5, so the first call does nothing and cannot attach a sink for the wrong
    // kept number, as when placeholders give way to real faces. An unset property reads as 0.
    const quint64 generation = strip->property("offsetGeneration").toULongLong() + 1;
    strip->setProperty("offsetGeneration", generation);
    QMetaObject::invokeMethod(
        this,
        [guarded, kept, generation] {
            if (!guarded || guarded->property("offsetGeneration").toULongLong() != generation)
                return;
            // The sink comes after the offset is set, so a clamped position is not stored: with
            // 300 kept and a maximum of 200 the strip shows 200, and 300 stays kept until the
            // strip moves again.
            guarded->setOffset(*kept);
            guarded->setOffsetSink([kept](int value) { *kept = value; });
        },
        Qt::QueuedConnection);
}

// The flag is lowered first, so a change that happens during the build can queue the next one.
// Both images are read once here, so all the steps show the same pair.
void SwapFaceSettingsForm::rebuild()
{
    m_refreshPending = false;
    const ImageModelPtr viewed = m_workspace ? m_workspace->viewingImage.value().value_or(nullptr) : nullptr;
    const ImageModelPtr target = m_holder ? m_holder->targetImage.value().value_or(nullptr) : nullptr;
    rebuildSourceStrip(viewed);
    applyDropZone();
    rebuildTargetStrip(target);
    rebuildStepThree(viewed, target);
}

void SwapFaceSettingsForm::rebuildSourceStrip(const ImageModelPtr& viewed)
{
    const Translations& tr = t();
    const bool placeholders = !viewed || viewed->persons.isEmpty();
    // The strip is made once and refilled afterwards; only its items change from one rebuild to
    // the next.
    if (!m_sourceStrip) {
        m_sourceStrip = new SwapFaceStrip(m_step1Body);
        m_step1Layout->addWidget(m_sourceStrip);
    }
    m_sourceStrip->setObjectName(placeholders ? QStringLiteral("swapPlaceholderStrip")
                                              : QStringLiteral("swapSourceStrip"));
    // Taken off before the items change: an emptied strip jumps to 0, and the sink would store
    // that over the kept position. restoreOffset puts a sink back.
    m_sourceStrip->setOffsetSink(nullptr);
    QList<QWidget*> items;
    const QStringList selected = m_holder ? m_holder->selectedSourceFaceIds.values() : QStringList{};
    if (placeholders) {
        for (int i = 0; i < kPlaceholders; ++i) {
            // No source, no holder and no tap: a placeholder shows the icon, reads nothing and
            // cannot be chosen.
            auto* item = new FaceItem(facePicture(kStripFace, kRingIdle, std::nullopt, nullptr),
                                      tr.addons().swapPersonIndex({.index = i + 1}), zPalette().textMuted);
            item->setObjectName(QStringLiteral("swapPlaceholderItem"));
            items.append(item);
        }
    } else {
        QPointer<SwapFaceSettingsController> holder = m_holder;
        // The caption counts all persons, also those without a face: if only the first and third
        // have one, they are captioned 1 and 3. Step three numbers them the same way.
        for (qsizetype i = 0; i < viewed->persons.size(); ++i) {
            const Person& person = viewed->persons.at(i);
            if (!firstFace(person))
                continue; // keeps its place in the numbering
            const bool chosen = selected.contains(person.id);
            auto* item = new FaceItem(
                facePicture(kStripFace, chosen ? brand() : kRingIdle, faceSource(viewed, person), m_holder),
                tr.addons().swapPersonIndex({.index = int(i) + 1}), chosen ? zPalette().white : zPalette().textMuted);
            item->setObjectName(QStringLiteral("swapSourceItem"));
            item->setProperty("personId", person.id);
            // Set for faces that are not chosen as well, since its presence is what makes the item
            // a check box.
            item->setProperty("chosen", chosen);
            // Copied, because person refers into the record's list and the tap can come after that
            // list has changed.
            const QString id = person.id;
            item->onTap = [holder, id] {
                if (holder)
                    toggleSourceFace(*holder, id);
            };
            items.append(item);
        }
    }
    m_sourceStrip->setItems(items);
    // Placeholders and real faces keep separate positions, so scrolling the one does not move the
    // other.
    restoreOffset(m_sourceStrip, placeholders ? &m_placeholderOffset : &m_sourceOffset);
    m_selected->setText(tr.addons().swapSelectedLabel() + tr.addons().swapPeopleCount({.count = int(selected.size())}));
}

// The configuration is built anew each time, so the texts and the busy state match the holder's
// present values. The callbacks hold guarded pointers, as the holder and the workspace may go
// before the drop area does.
void SwapFaceSettingsForm::applyDropZone()
{
    const Translations& tr = t();
    UploadDropZoneConfig config;
    const bool detecting = m_holder && m_holder->isDetectingTargetFaces.value();
    QPointer<SwapFaceSettingsController> holder = m_holder;
    QPointer<AddonDetailController> workspace = m_workspace;
    config.busy = detecting;
    config.dragging = m_holder && m_holder->isDraggingOverTarget.value();
    config.title = detecting ? tr.addons().swapDetectingFaces() : tr.addons().swapChooseReplacementImage();
    config.secondText = detecting ? tr.addons().swapPleaseWait() : tr.addons().swapDragDropOrCreateToUpload();
    config.onTap = [holder] {
        // Asks the holder at the moment of the tap rather than using the value read at the
        // rebuild, which may be out of date while a refresh is still queued.
        if (!holder || holder->isDetectingTargetFaces.value())
            return;
        auto picking = holder->pickAndUploadImageTarget();
        Q_UNUSED(picking);
    };
    // A drop is taken at any time, also while a detection runs.
    config.onDrop = [holder](const FileDropDetails& details) {
        if (!holder)
            return;
        auto dropping = holder->onDropTargetImage(details.files);
        Q_UNUSED(dropping);
    };
    config.onDragEntered = [holder, workspace](const FileDragEvent&) {
        // Only this area shows the drag overlay.
        if (workspace)
            workspace->isDraggingFiles = false;
        if (holder)
            holder->isDraggingOverTarget = true;
    };
    config.onDragExited = [holder](const FileDragEvent&) {
        if (holder)
            holder->isDraggingOverTarget = false;
    };
    m_drop->setConfig(config);
}

void SwapFaceSettingsForm::rebuildTargetStrip(const ImageModelPtr& target)
{
    const Translations& tr = t();
    if (!m_targetStrip) {
        m_targetStrip = new SwapFaceStrip(m_targetBody);
        m_targetStrip->setObjectName(QStringLiteral("swapTargetStrip"));
        m_targetLayout->addWidget(m_targetStrip);
    }
    // As in the source strip, the kept position must not be overwritten while the items are
    // replaced.
    m_targetStrip->setOffsetSink(nullptr);
    QList<QWidget*> items;
    if (target) {
        for (qsizetype i = 0; i < target->persons.size(); ++i) {
            const Person& person = target->persons.at(i);
            if (!firstFace(person))
                continue;
            // These items get no tap: the strip only shows which faces were found, and choosing
            // among them is done in the picker of step three.
            auto* item = new FaceItem(facePicture(kStripFace, kRingIdle, faceSource(target, person), m_holder),
                                      tr.addons().swapFaceIndex({.index = int(i) + 1}), zPalette().textMuted);
            item->setObjectName(QStringLiteral("swapTargetItem"));
            item->setProperty("personId", person.id);
            items.append(item);
        }
    }
    m_targetStrip->setItems(items);
    // Without a target, or with no face found on it, the empty strip is hidden instead of leaving
    // a blank line.
    m_targetStrip->setVisible(!items.isEmpty());
    restoreOffset(m_targetStrip, &m_targetOffset);
}

// Returned without a parent; adding it to the layout of step three gives it one.
QWidget* SwapFaceSettingsForm::picker(const QString& sourceId, const ImageModelPtr& target)
{
    const Translations& tr = t();
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("swapTargetPicker"));
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, kStepBox);
    box->setPalette(palette);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(10, 8, 10, 10);
    column->setSpacing(ZSpacing::s);
    // The local file is asked for too, since the face pictures are cut from it; without it the
    // picker shows its notice even when persons are known.
    const bool hasFaces = target && existingReference(target) && !target->persons.isEmpty();
    if (!hasFaces) {
        QLabel* none = label(tr.addons().swapNoFaceFromTarget(), 12, 400, zPalette().textMuted, box);
        none->setWordWrap(true);
        column->addWidget(none);
        return box;
    }
    QLabel* hint = label(tr.addons().swapChooseFaceOnTarget(), 12, 500, zPalette().textMuted, box);
    hint->setWordWrap(true);
    column->addWidget(hint);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(ZSpacing::s);
    grid->setVerticalSpacing(ZSpacing::s);
    // Empty when nothing is assigned yet, and then no face gets the brand ring.
    const QString mapped = m_holder ? m_holder->getTargetForSource(sourceId).value_or(QString()) : QString();
    QPointer<SwapFaceSettingsController> holder = m_holder;
    // Counts only the faces that are shown, while index counts all persons. The grid therefore has
    // no holes, and the accessible number still agrees with the captions of the target strip.
    int cell = 0;
    for (qsizetype index = 0; index < target->persons.size(); ++index) {
        const Person& person = target->persons.at(index);
        if (!firstFace(person))
            continue;
        SwapFacePicture* picture =
            facePicture(kStripFace, person.id == mapped ? brand() : kRingIdle, faceSource(target, person), m_holder);
        picture->setPersonIconColour(zPalette().white);
        // Shows the person icon instead of the waiting arc while the picture is being read.
        picture->setIconWhileReading(true);
        auto* item = new FaceItem(picture, QString(), zPalette().textMuted);
        item->setObjectName(QStringLiteral("swapPickerItem"));
        item->setProperty("personId", person.id);
        // No caption under a picker face: its number names it.
        item->setAccessibleName(t().addons().swapFaceIndex({.index = int(index) + 1}));
        const QString id = person.id;
        item->onTap = [holder, sourceId, id] {
            if (holder)
                chooseTarget(*holder, sourceId, id);
        };
        // Cells fill up row by row: with four columns, for example, cell 5 would go to row 1,
        // column 1, both counted from 0.
        grid->addWidget(item, cell / kPickerColumns, cell % kPickerColumns, Qt::AlignLeft);
        ++cell;
    }
    // The unused column after the last one takes the spare width, so the faces stay together on
    // the left.
    grid->setColumnStretch(kPickerColumns, 1);
    column->addLayout(grid);
    return box;
}

void SwapFaceSettingsForm::rebuildStepThree(const ImageModelPtr& viewed, const ImageModelPtr& target)
{
    const Translations& tr = t();
    // Deleting a layout item does not delete the widget in it, so both are deleted. This happens
    // before the visibility test, so a hidden step keeps no old rows.
    while (QLayoutItem* item = m_step3Layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Needs persons on both images; until then neither the step nor its divider is shown.
    const bool shown = viewed && !viewed->persons.isEmpty() && target && !target->persons.isEmpty();
    m_step3->setVisible(shown);
    m_step3Divider->setVisible(shown);
    if (!shown)
        return;
    m_step3Layout->addWidget(stepHeader(tr.addons().swapStep3(), tr.addons().swapAssignReplacementFace(), m_step3));
    const QStringList selected = m_holder ? m_holder->selectedSourceFaceIds.values() : QStringList{};
    if (selected.isEmpty()) {
        auto* box = new QWidget(m_step3);
        box->setObjectName(QStringLiteral("swapSelectPersonBox"));
        box->setAutoFillBackground(true);
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, kStepBox);
        box->setPalette(palette);
        auto* inside = new QVBoxLayout(box);
        inside->setContentsMargins(ZLayoutMetrics::noticePadding());
        QLabel* text = label(tr.addons().swapPleaseSelectAtLeastOnePerson(), 12, 400, zPalette().textMuted, box);
        text->setWordWrap(true);
        inside->addWidget(text);
        m_step3Layout->addWidget(box);
        return;
    }
    // Empty when no picker is open, which matches no row below.
    const QString open = m_holder ? m_holder->openTargetPickerSourceId.value().value_or(QString()) : QString();
    QPointer<SwapFaceSettingsController> holder = m_holder;
    // Rows follow the order in which the faces were chosen, not their order in the image; the
    // caption still carries the person's number in the image.
    for (const QString& sourceId : selected) {
        qsizetype sourceIndex = -1;
        for (qsizetype i = 0; i < viewed->persons.size(); ++i)
            if (viewed->persons.at(i).id == sourceId)
                sourceIndex = i;
        // An id that the viewed image does not have gets no row; the choice itself is not changed
        // here.
        if (sourceIndex < 0)
            continue;
        const Person& person = viewed->persons.at(sourceIndex);
        auto* row = new QWidget(m_step3);
        row->setObjectName(QStringLiteral("swapMappingRow"));
        row->setProperty("sourceId", sourceId);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(ZSpacing::s);
        SwapFacePicture* sourcePicture = facePicture(kRowFace, brand(), faceSource(viewed, person), m_holder);
        sourcePicture->setRingOpacity(0.6);
        auto* source = new FaceItem(sourcePicture, tr.addons().swapPersonIndex({.index = int(sourceIndex) + 1}),
                                    zPalette().textMuted, row);
        source->setObjectName(QStringLiteral("swapRowSource"));
        line->addWidget(source);

        // The red line with its arrow.
        class Arrow : public QWidget {
        public:
            // As high as the row's face pictures and aligned to the top, so the line, drawn at
            // half the height, runs level with their centres and not with the captions.
            explicit Arrow(QWidget* parent) : QWidget(parent) { setFixedSize(40, kRowFace); }

        protected:
            void paintEvent(QPaintEvent*) override
            {
                QPainter painter(this);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(zPalette().primary, 2, Qt::SolidLine, Qt::RoundCap));
                const qreal y = height() / 2.0;
                painter.drawLine(QPointF(2, y), QPointF(width() - 4, y));
                painter.drawLine(QPointF(width() - 10, y - 5), QPointF(width() - 4, y));
                painter.drawLine(QPointF(width() - 10, y + 5), QPointF(width() - 4, y));
            }
        };
        line->addWidget(new Arrow(row), 0, Qt::AlignTop);

        const QString mappedId = m_holder ? m_holder->getTargetForSource(sourceId).value_or(QString()) : QString();
        qsizetype targetIndex = -1;
        // An assigned id that is not among the target's persons finds no index, and the row then
        // asks for a face as if none had been assigned.
        for (qsizetype i = 0; i < target->persons.size(); ++i)
            if (!mappedId.isEmpty() && target->persons.at(i).id == mappedId) {
                targetIndex = i;
                break;
            }
        FaceItem* targetItem = nullptr;
        if (targetIndex >= 0) {
            targetItem = new FaceItem(
                facePicture(kRowFace, kRingMapped, faceSource(target, target->persons.at(targetIndex)), m_holder),
                tr.addons().swapFaceIndex({.index = int(targetIndex) + 1}), zPalette().white, row);
        } else {
            // Looks like a placeholder, but gets a tap below and so acts as the button that opens
            // the picker.
            targetItem = new FaceItem(facePicture(kRowFace, kRingLight, std::nullopt, nullptr),
                                      tr.addons().swapSelectFace(), zPalette().textMuted, row);
        }
        targetItem->setObjectName(QStringLiteral("swapRowTarget"));
        targetItem->setCursor(Qt::PointingHandCursor);
        targetItem->onTap = [holder, sourceId] {
            if (holder)
                togglePicker(*holder, sourceId);
        };
        line->addWidget(targetItem);
        line->addStretch(1);
        m_step3Layout->addWidget(row);
        // The picker goes directly under the row it belongs to. If the open id has no row, none is
        // shown.
        if (open == sourceId)
            m_step3Layout->addWidget(picker(sourceId, target));
    }
}

} // namespace zarvi
