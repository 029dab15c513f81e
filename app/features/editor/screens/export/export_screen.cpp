/*
 * Shows the export dialog: a preview and a form side by side, with a strip of thumbnails below.
 * Picking a thumbnail clears the known source path, which brings back the spinner and removes the
 * form, then starts a lookup for the newest merged file; its answer shows the preview and a fresh
 * form. The form keeps its name and folder fields equal to the export controller's values in both
 * directions and lends the controller its validation while it lives. Lookups and decodes finish in
 * no fixed order, so the preview and the pictures number their requests and drop answers that a
 * newer one has replaced.
 */
#include "features/editor/screens/export/export_screen.h"

#include "common/widgets/button_primary.h"
#include "common/widgets/z_dropdown_app.h"
#include "common/widgets/z_loaders.h"
#include "common/widgets/z_svg_icon.h"
#include "common/widgets/z_text_form_field.h"
#include "core/service_container.h"
#include "data/repositories/local/undo_repository.h"
#include "features/editor/controllers/export_controller.h"
#include "localization/locale_settings.h"
#include "utils/helpers/background_task.h"
#include "utils/image/image_pixels.h"
#include "utils/popups/z_clock_animation.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"
#include "utils/validators/z_validator.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarvi {

namespace {

constexpr int kPreviewHeight = 480;
const QString kFolderIcon = QStringLiteral("assets/icons/file-empty-icon.svg");

QImage decodeFor(const QString& path, QSize box, bool cover)
{
    QImage image;
    image_pixels::withReader(path, [&](QImageReader& reader) {
        // Applies the orientation stored in the file, so photos taken sideways come out upright.
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        // A reader can't always tell the size before decoding. In that case the picture is read at
        // full size.
        if (full.isValid() && !full.isEmpty() && !box.isEmpty()) {
            // Cover fills the box and contain fits inside it: 4000 × 3000 for a box of 300 × 300
            // gives 400 × 300 with cover and 300 × 225 with contain.
            const QSize scaled = full.scaled(box, cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
            // The decode only ever shrinks; a picture smaller than the box is read as it is and
            // enlarged when painted. Comparing widths is enough because the ratio is kept.
            if (scaled.width() < full.width())
                reader.setScaledSize(scaled);
        }
        // A failed read gives a null image, which ExportPicture paints as nothing.
        image = reader.read();
    });
    return image;
}

// A tile that can be clicked and shows a highlight that fades in.
class SelectableTile : public QWidget {
public:
    SelectableTile(QSize size, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), m_onTap(std::move(onTap)), m_fade(new ZClockAnimation(180, this))
    {
        setFixedSize(size);
        setCursor(Qt::PointingHandCursor);
        // The animation only changes a number; each step has to ask for a repaint to become
        // visible.
        connect(m_fade, &ZClockAnimation::valueChanged, this, [this] { update(); });
    }
    void setSelected(bool selected)
    {
        // Both selectors set every tile on each choice. Without this test the unchanged ones would
        // start their fade again.
        if (selected == m_selected)
            return;
        m_selected = selected;
        if (selected)
            m_fade->forward();
        else
            m_fade->reverse();
    }
    bool isSelected() const { return m_selected; }
    QString text;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ZPalette& palette = zPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is 2 px wide and half of it falls outside the path, so the path is moved in by 1
        // px to keep the border from being cut off.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        // Only the quality tiles carry text. For a picture tile just the border is painted, and a
        // child widget fills the rest.
        if (!text.isEmpty()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette.surfaceField);
            painter.drawRoundedRect(box, ZLayoutMetrics::cardRadius, ZLayoutMetrics::cardRadius);
            painter.setPen(palette.textPrimary);
            painter.setFont(ZAppTheme::font(14, QFont::Medium));
            painter.drawText(rect(), Qt::AlignCenter, text);
        }
        QColor edge = palette.primary;
        // The highlight's alpha is the fade's progress, so halfway it is half transparent. At
        // exactly 0 the plain chip colour is used, which leaves an unselected tile with an
        // outline.
        edge.setAlphaF(m_fade->curved());
        painter.setPen(QPen(m_fade->curved() > 0 ? edge : palette.borderChip, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, ZLayoutMetrics::cardRadius, ZLayoutMetrics::cardRadius);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release and only inside the tile, so a press can be cancelled by sliding off. An
        // empty handler is tested for because calling an empty std::function throws.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
    ZClockAnimation* m_fade;
    bool m_selected = false;
};

QLabel* requiredLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    // The label is rich text for the sake of the red star, so the translated text is escaped; a
    // "&" or "<" in it would otherwise be read as markup.
    label->setText(text.toHtmlEscaped() +
                   QStringLiteral("<span style=\"color:%1\"> *</span>").arg(zPalette().danger.name()));
    label->setFont(ZAppTheme::font(14, QFont::Medium));
    label->setStyleSheet(ZStyleSheets::textColour(zPalette().textPrimary));
    return label;
}

} // namespace

// Picks the file to export. The image is taken by value because the coroutine may outlast the
// caller's object; the store is only referenced and has to live until the lookup ends.
QCoro::Task<QString> exportSourcePath(ImageEntity image, UndoRepository& undo)
{
    // One entry is enough, as only the newest step counts.
    auto looking = undo.getUndoListByImage(image.id, 1);
    const QList<UndoEntity> newest = co_await looking;
    if (!newest.isEmpty() && newest.first().mergedImage.value) {
        const std::optional<QString> merged = newest.first().mergedImage.value->filePath;
        if (merged && !merged->isEmpty())
            co_return *merged;
    }
    // Reached when there is no step, or when the newest one has no merged image or an empty path.
    // The image's own file is exported then.
    co_return image.fullPath;
}

// ---------------------------------------------------------------- picture

ExportPicture::ExportPicture(Fit fit, QWidget* parent) : QWidget(parent), m_fit(fit) {}

void ExportPicture::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    // Drops the old picture at once, so it is never shown for the new path. m_loadedFor has to be
    // cleared too, or load() would return early because the widget's size hasn't changed.
    m_image = QImage();
    m_loadedFor = QSize();
    update();
    load();
}

void ExportPicture::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    load();
}

void ExportPicture::load()
{
    // Measured in device pixels: 400 × 300 on a screen with ratio 1.5 asks for 600 × 450, which
    // keeps the picture sharp.
    const QSize box = (QSizeF(size()) * devicePixelRatioF()).toSize();
    // Without a size there is nothing to decode for yet; resizeEvent() calls again once the layout
    // has given one.
    if (m_path.isEmpty() || box.isEmpty() || box == m_loadedFor)
        return;
    // Set when the decode starts, not when it ends, so further calls for the same size don't start
    // another.
    m_loadedFor = box;
    const int generation = ++m_generation;
    const QString path = m_path;
    const bool cover = m_fit == Fit::cover;
    // Path, size and mode go in as copies, since the widget's own values may change during the
    // decode. The background part works on these copies and never touches the widget.
    m_scope.launch([](ExportPicture* self, QString file, QSize wanted, bool covering, int made) -> QCoro::Task<> {
        auto decoding =
            self->m_scope.whileOpen(inBackground([file, wanted, covering] { return decodeFor(file, wanted, covering); }));
        QImage image = co_await decoding;
        // With path A and then path B the requests are 1 and 2. When A's decode ends the count is
        // already 2, so its picture is dropped even if it comes last.
        if (self->m_generation != made)
            co_return;
        // After a resize the earlier picture stays up, scaled to the new size, until this line
        // replaces it.
        self->m_image = image;
        self->update();
        emit self->loaded();
    }(this, path, box, cover, generation));
}

void ExportPicture::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // Rounds the corners, and with cover also cuts off the part that reaches beyond the widget.
    clip.addRoundedRect(QRectF(rect()), ZLayoutMetrics::cardRadius, ZLayoutMetrics::cardRadius);
    painter.setClipPath(clip);
    const QSizeF image = m_image.size();
    const QSizeF target =
        image.scaled(size(), m_fit == Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    // Centres the picture. Under cover the offset can be negative: 400 × 300 in a widget of 90 ×
    // 90 is drawn 120 × 90 and starts at x = -15.
    const QRectF at((width() - target.width()) / 2, (height() - target.height()) / 2, target.width(), target.height());
    painter.drawImage(at, m_image);
}

// ---------------------------------------------------------------- strip

HorizontalImageList::HorizontalImageList(QList<ImageEntity> images, int initialIndex, std::function<void(int)> onSelect,
                                         UndoRepository& undo, QWidget* parent)
    : QWidget(parent), m_images(std::move(images)), m_onSelect(std::move(onSelect))
{
    // An index out of range is brought to the nearest end, so 5 with three images becomes 2. The
    // empty list is handled apart because std::clamp needs a low bound that isn't above the high
    // one.
    m_selected = m_images.isEmpty() ? 0 : std::clamp(initialIndex, 0, int(m_images.size()) - 1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(kItemSize + 14);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#qt_scrollarea_viewport { background: transparent; }"));
    auto* row = new QWidget(scroll);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ZSpacing::s);
    for (int i = 0; i < m_images.size(); ++i) {
        auto* tile = new SelectableTile(
            QSize(kItemSize, kItemSize), [this, i] { select(i); }, row);
        auto* picture = new ExportPicture(ExportPicture::Fit::cover, tile);
        // The 3 px margin keeps the picture off the tile's 2 px border; a child is painted over
        // its parent and would hide the highlight.
        picture->setGeometry(3, 3, kItemSize - 6, kItemSize - 6);
        // Clicks have to reach the tile below, which holds the tap handler.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        picture->lower();
        // The image's own file until the lookup answers.
        picture->setPath(m_images[i].fullPath);
        // This lookup isn't bound to a scope, so the picture may be gone when it answers; the
        // guard covers that. For an unedited image the answer is the path already set, and
        // setPath() then decodes nothing again.
        QPointer<ExportPicture> guard(picture);
        [](QPointer<ExportPicture> target, ImageEntity image, UndoRepository* steps) -> QCoro::Task<> {
            auto looking = exportSourcePath(image, *steps);
            const QString path = co_await looking;
            if (target)
                target->setPath(path);
        }(guard, m_images[i], &undo);
        // Marks the tile directly and not through select(), so building the strip doesn't call the
        // handler.
        tile->setSelected(i == m_selected);
        layout->addWidget(tile);
        m_tiles.append(tile);
        m_pictures.append(picture);
    }
    layout->addStretch(1);
    scroll->setWidget(row);
    outer->addWidget(scroll);
}

void HorizontalImageList::select(int index)
{
    if (index < 0 || index >= m_tiles.size())
        return;
    m_selected = index;
    // The cast holds because only SelectableTile objects are put into m_tiles. The handler runs
    // last, when the strip already shows the new choice.
    for (int i = 0; i < m_tiles.size(); ++i)
        static_cast<SelectableTile*>(m_tiles[i])->setSelected(i == index);
    if (m_onSelect)
        m_onSelect(index);
}

// ---------------------------------------------------------------- quality

QualitySelector::QualitySelector(std::function<void(int)> onChange, QWidget* parent)
    : QWidget(parent), m_onChange(std::move(onChange))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ZSpacing::s);
    const QStringList labels = {QStringLiteral("HD"), QStringLiteral("2k"), QStringLiteral("4k")};
    for (int i = 0; i < labels.size(); ++i) {
        auto* tile = new SelectableTile(
            QSize(74, 40), [this, i] { select(i); }, this);
        tile->text = labels[i];
        tile->setAccessibleName(labels[i]);
        // HD is marked from the start, without calling the handler.
        tile->setSelected(i == 0);
        row->addWidget(tile);
        m_tiles.append(tile);
    }
    row->addStretch(1);
}

void QualitySelector::select(int index)
{
    // Exactly one tile ends up selected: the loop sets the chosen one and clears the others.
    m_selected = index;
    for (int i = 0; i < m_tiles.size(); ++i)
        static_cast<SelectableTile*>(m_tiles[i])->setSelected(i == index);
    if (m_onChange)
        m_onChange(index);
}

// ---------------------------------------------------------------- form

ExportForm::ExportForm(ExportController& controller, std::function<void()> onExport, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_owner(&controller)
{
    setFixedWidth(kWidth);
    const auto& texts = t().export_();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZSpacing::s);

    column->addWidget(requiredLabel(texts.fileName(), this));
    m_name = new ZTextFormField(this);
    m_name->setObjectName(QStringLiteral("exportFileName"));
    // The fields are filled before their signals are connected, so the starting values aren't
    // written back to the controller.
    m_name->setText(controller.fileName.value());
    // The validator outlives this constructor, so it keeps its own copy of the label.
    const QString nameLabel = texts.fileName();
    m_name->setValidator([nameLabel](const QString& text) { return ZValidator::validateEmptyText(nameLabel, text); });
    column->addWidget(m_name);

    column->addWidget(requiredLabel(texts.exportTo(), this));
    m_folder = new ZTextFormField(this);
    m_folder->setObjectName(QStringLiteral("exportFolder"));
    m_folder->setText(controller.folder.value());
    const QString folderLabel = texts.exportTo();
    m_folder->setValidator(
        [folderLabel](const QString& text) { return ZValidator::validateEmptyText(folderLabel, text); });
    auto* pick = new QToolButton;
    pick->setObjectName(QStringLiteral("exportPickFolder"));
    pick->setCursor(Qt::PointingHandCursor);
    pick->setAutoRaise(true);
    pick->setIcon(QIcon(
        ZSvgIcon::pixmap(kFolderIcon, ZLayoutMetrics::iconMediumSize(), zPalette().textMuted, devicePixelRatioF())));
    // Shared by the handlers below. The controller can be gone while the form is still shown, and
    // they then do nothing.
    QPointer<ExportController> owner(&controller);
    connect(pick, &QToolButton::clicked, this, [owner] {
        if (owner)
            owner->selectDirectory(); // not awaited
    });
    m_folder->setSuffix(pick);
    column->addWidget(m_folder);

    column->addWidget(requiredLabel(texts.fileFormat(), this));
    QList<ZDropdownApp<QString>::Entry> entries;
    for (const QString& format : ExportController::formats())
        entries.append({format, format});
    auto* dropdown = new ZDropdownApp<QString>(
        entries, controller.format.value(),
        [owner](const QString& value) {
            if (owner)
                owner->format.set(value);
        },
        {}, this);
    dropdown->setObjectName(QStringLiteral("exportFormat"));
    m_format = dropdown;
    column->addWidget(dropdown);

    column->addWidget(requiredLabel(texts.quality(), this));
    m_quality = new QualitySelector([](int) {}, this);
    column->addWidget(m_quality);
    column->addSpacing(ZSpacing::s);
    m_export = new ButtonPrimary(
        texts.export_(), [onExport] { onExport(); }, this);
    m_export->setObjectName(QStringLiteral("exportButton"));
    column->addWidget(m_export);
    column->addStretch(1);

    // The fields and the controller's values are one.
    connect(m_name->lineEdit(), &QLineEdit::textChanged, this, [owner](const QString& text) {
        // Each keystroke goes straight to the controller, so it holds the current name without
        // asking the form.
        if (owner)
            owner->fileName.set(text);
    });
    connect(m_folder->lineEdit(), &QLineEdit::textChanged, this, [owner](const QString& text) {
        if (owner)
            owner->folder.set(text);
    });
    connect(&controller.fileName, &ObservableBase::changed, this, [this] {
        // Breaks the loop between field and controller: typed text comes back through this signal,
        // finds the field already equal and stops. Setting it again would also move the cursor to
        // the end.
        if (m_name->text() != m_controller.fileName.value())
            m_name->setText(m_controller.fileName.value());
    });
    // The way back for the folder: a value set on the controller from elsewhere appears in the
    // field.
    connect(&controller.folder, &ObservableBase::changed, this, [this] {
        if (m_folder->text() != m_controller.folder.value())
            m_folder->setText(m_controller.folder.value());
    });
    // The controller can't see the fields, so it is lent this function. It holds a bare `this` and
    // must not be called after the form is gone.
    controller.validateForm = [this] { return validate(); };
}

// Takes back the function lent in the constructor; a controller that lives longer would otherwise
// call into a deleted form.
ExportForm::~ExportForm()
{
    // The controller may have left first (sign-out while the dialog shows).
    if (m_owner)
        m_owner->validateForm = {};
}

bool ExportForm::validate()
{
    // Both fields are checked before the results are combined. With && on the calls themselves, an
    // empty name would leave the folder unchecked and without its message.
    const bool name = m_name->validate();
    const bool folder = m_folder->validate();
    return name && folder;
}

// ---------------------------------------------------------------- screen

ExportScreen::ExportScreen(ServiceContainer& container, QList<ImageEntity> images, ImageEntity selected,
                           UndoRepository* undo, QWidget* parent)
    : QWidget(parent),
      m_container(container),
      m_images(std::move(images)),
      m_selected(std::move(selected)),
      m_undo(undo),
      m_controller(ExportController::ensureRegistered(container))
{
    setObjectName(QStringLiteral("exportScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(ZSpacing::l);
    m_title = new QLabel(t().export_().exportSetting(), this);
    m_title->setFont(ZAppTheme::font(20, QFont::DemiBold));
    m_title->setStyleSheet(ZStyleSheets::textColour(zPalette().textPrimary));
    column->addWidget(m_title);

    auto* rowBox = new QWidget(this);
    // The row of preview and form stays between 320 and 480 px high, so a tall window doesn't
    // stretch the preview without end.
    rowBox->setMaximumHeight(kPreviewHeight);
    rowBox->setMinimumHeight(320);
    m_row = new QHBoxLayout(rowBox);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(20);
    auto* previewBox = new QWidget(rowBox);
    auto* previewStack = new QVBoxLayout(previewBox);
    previewStack->setContentsMargins(0, 0, 0, 0);
    m_preview = new ExportPicture(ExportPicture::Fit::contain, previewBox);
    m_preview->setObjectName(QStringLiteral("exportPreview"));
    previewStack->addWidget(m_preview);
    // Spinner and preview share one box, and showPath() shows exactly one of them.
    m_spinner = new ZCircularLoader(previewBox);
    previewStack->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_row->addWidget(previewBox, 1);
    column->addWidget(rowBox, 1);

    // Stays 0 when the selected image isn't in the list, so the first tile is marked.
    int initial = 0;
    for (int i = 0; i < m_images.size(); ++i)
        if (m_images[i].id == m_selected.id)
            initial = i;
    m_strip = new HorizontalImageList(
        m_images, initial, [this](int index) { selectImage(index); }, undoStore(), this);
    column->addWidget(m_strip);

    // Must come before the form exists, since the form reads its first name from the controller.
    // Building the strip doesn't call selectImage(), so the first image's steps are done by hand
    // here.
    m_controller.updateFileNameFromImage(m_selected.fileName);
    // The path isn't known yet, so this shows the spinner and builds no form.
    showPath();
    _loadSelectedImagePath(m_selected);
}

QSize ExportScreen::sizeHint() const
{
    return {kWidth, 680};
}

UndoRepository& ExportScreen::undoStore() const
{
    // A store given to the constructor goes before the container's.
    return m_undo ? *m_undo : m_container.find<UndoRepository>();
}

void ExportScreen::selectImage(int index)
{
    if (index < 0 || index >= m_images.size())
        return;
    m_selected = m_images[index];
    m_controller.updateFileNameFromImage(m_selected.fileName);
    // Cleared before showPath(), which reads an empty path as "still looking" and puts the spinner
    // up. Otherwise the form could export the new image from the old file.
    m_path.reset();
    showPath();
    _loadSelectedImagePath(m_selected);
}

void ExportScreen::_loadSelectedImagePath(const ImageEntity& image)
{
    // Only the newest lookup may answer, and only while the dialog is shown.
    const quint64 lookup = ++m_lookup;
    // The image is copied into the coroutine, because m_selected may change while the lookup runs.
    m_scope.launch([](ExportScreen* self, ImageEntity of, UndoRepository* undo, quint64 made) -> QCoro::Task<> {
        auto looking = self->m_scope.whileOpen(exportSourcePath(of, *undo));
        const QString path = co_await looking;
        // The constructor's lookup is number 1. If two tiles are then tapped quickly they get 2
        // and 3, and the answer to 2 finds m_lookup at 3 and is dropped.
        if (self->m_lookup != made || self->m_selected.id != of.id)
            co_return;
        self->m_path = path;
        self->showPath();
    }(this, image, &undoStore(), lookup));
}

void ExportScreen::showPath()
{
    // m_path alone decides the state: empty means waiting, set means the preview and the form are
    // shown.
    const bool known = m_path.has_value();
    m_spinner->setVisible(!known);
    m_preview->setVisible(known);
    if (known)
        m_preview->setPath(*m_path);
    // The form is made only once the path is known, so its button always has a file to work on,
    // and each newly picked image gets a form filled with its own name.
    if (known && !m_form) {
        m_form = new ExportForm(
            m_controller,
            [this] {
                if (!m_path)
                    return;
                // The export itself goes on when the dialog closes: only
                // the wait for its end is the dialog's.
                m_scope.launch([](ExportScreen* screen, ExportController* controller, ImageEntity image,
                                  QString path) -> QCoro::Task<> {
                    // Image and path were copied at the click, so picking another image during the
                    // export doesn't change what is written.
                    auto running = screen->m_scope.whileOpen(controller->exportImage(image, path));
                    const std::optional<QString> written = co_await running;
                    // The outcome is stored as it came, empty or not, and the count tells that an
                    // export has ended even when the outcome is the same as before.
                    screen->m_lastWritten = written;
                    ++screen->m_finished;
                }(this, &m_controller, m_selected, *m_path));
            },
            this);
        m_row->addWidget(m_form);
    } else if (!known && m_form) {
        // deleteLater() leaves the form alive until the event loop runs, so it is taken out of the
        // row and hidden now. The null pointer lets the next answer build a new one.
        m_row->removeWidget(m_form);
        m_form->deleteLater();
        m_form->hide();
        m_form = nullptr;
    }
}

} // namespace zarvi
