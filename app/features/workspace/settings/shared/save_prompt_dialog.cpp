/*
 * Builds the modal form that saves a new prompt or edits a stored one, and hands the result to the
 * UserPromptRepository. show and showEdit turn their input into one parameter set, from which open
 * builds the dialog before pushing it on a navigator. The tag area is redrawn from m_allTags,
 * m_selectedTags and m_isAddingTag, so handlers change that state first and call rebuildTags
 * afterwards. Picture loading and saving run as coroutines in m_scope; the saving ones check
 * isOpen after their wait, before they touch the form or show a message.
 */
#include "features/workspace/settings/shared/save_prompt_dialog.h"

#include "common/widgets/button_primary.h"
#include "common/widgets/button_secondary.h"
#include "common/widgets/prompts/user_prompt_thumbnail.h"
#include "common/widgets/z_svg_icon.h"
#include "common/widgets/z_text_app_field.h"
#include "core/navigator.h"
#include "data/repositories/user_prompt_repository.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/settings/shared/addon_prompt_section.h"
#include "features/workspace/settings/shared/template_picture.h"
#include "localization/locale_settings.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/formatters/text_limit.h"
#include "utils/helpers/background_task.h"
#include "utils/helpers/shell_services.h"
#include "utils/image/covering_decode.h"
#include "utils/network/network_hooks.h"
#include "utils/network/service_error_rules.h"
#include "utils/popups/z_loaders.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarvi {

namespace {

// The dialog's column inside the panel's padding.
constexpr int kInner = SavePromptDialog::kWidth - 2 * ZDialogPanel::kPadding;
// The leading FF is the alpha byte, which fromRgba keeps, so the area is opaque.
const QColor kPreviewBrown = QColor::fromRgba(0xFF2B211C);

QLabel* sectionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(zText().bodySmall.withSize(13).withWeight(600).font());
    label->setStyleSheet(ZStyleSheets::textColour(zPalette().textPrimary));
    return label;
}

// The preview: a picture cropped to fill, or the placeholder text on a dark
// brown area.
class PromptPreview : public QWidget {
public:
    // Starts at 16:9 of the inner width; the width stays fixed while fitHeight may lower the
    // height later. Multiplying by 9 before dividing by 16 keeps the integer division from losing
    // more than a fraction of a pixel.
    PromptPreview(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("savePromptPreview"));
        setFixedWidth(kInner);
        setFixedHeight(kInner * 9 / 16);
    }
    // Called by the loading coroutines of buildPreview once they have a picture. A null image, as
    // from a failed load, leaves the placeholder on show.
    void setImage(const QImage& image)
    {
        m_image = image;
        update();
    }
    bool showsPicture() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        // The clip is set before either branch paints, so the picture and the placeholder area
        // both get the rounded corners.
        clip.addRoundedRect(QRectF(rect()), ZLayoutMetrics::cardRadius, ZLayoutMetrics::cardRadius);
        painter.setClipPath(clip);
        if (!m_image.isNull()) {
            // Expanding makes the scaled size cover the widget on both axes, and the centred
            // target then overhangs on one of them. A 1000 x 1000 picture in a 480 x 270 widget
            // scales to 480 x 480 and is drawn at y = (270 - 480) / 2 = -105, so 105 pixels are
            // cut at the top and at the bottom.
            const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                               scaled.height());
            painter.drawImage(target, m_image);
            return;
        }
        painter.fillRect(rect(), kPreviewBrown);
        QFont font = zText().bodyMedium.font();
        font.setItalic(true);
        painter.setFont(font);
        painter.setPen(zPalette().textHint);
        painter.drawText(rect(), Qt::AlignCenter,
                         QStringLiteral("[ ") + t().addons().savePromptPreviewPlaceholder() + QStringLiteral(" ]"));
    }

private:
    QImage m_image;
};

// A tag chip, or the add chip.
class TagChip : public QWidget {
public:
    // A chip's look is fixed when it is made: toggling a tag does not alter the chip, rebuildTags
    // replaces it with a new one.
    TagChip(const QString& text, bool chosen, bool addChip, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), m_text(text), m_chosen(chosen), m_addChip(addChip), m_onTap(std::move(onTap))
    {
        setObjectName(addChip ? QStringLiteral("savePromptAddTag") : QStringLiteral("savePromptTag"));
        setCursor(Qt::PointingHandCursor);
        const QFontMetrics metrics(font());
        // Measured with the same font() that paintEvent draws with, which is heavier for a chosen
        // chip; two different fonts here would clip the text. The 24 extra pixels leave 12 on each
        // side.
        setFixedSize(metrics.horizontalAdvance(m_text) + 24, 30);
        setToolTip(m_text);
    }
    const QString& text() const { return m_text; }
    bool isChosen() const { return m_chosen; }
    QFont font() const { return zText().bodySmall.withSize(13).withWeight(m_chosen ? 600 : 400).font(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ZPalette& palette = zPalette();
        // Moved in by half a pixel so that the 1 wide outline lies wholly inside the widget
        // instead of being cut at its edges.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_chosen) {
            painter.setPen(QPen(palette.primary, 1));
            painter.setBrush(QColor(0xD9, 0x2D, 0x20, 0x26));
        } else {
            QPen pen(palette.borderGrey, 1);
            if (m_addChip)
                pen.setStyle(Qt::DashLine);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
        }
        painter.drawRoundedRect(box, 15, 15);
        painter.setFont(font());
        painter.setPen(m_chosen ? palette.textRed : (m_addChip ? palette.textHint : palette.textPrimary));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only a left release inside the chip counts, so dragging off the chip before letting go
        // cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
        // The tap may have run rebuildTags, which retires this very chip. The call is still valid
        // because the chip is removed with deleteLater and not deleted on the spot.
        QWidget::mouseReleaseEvent(event);
    }

private:
    QString m_text;
    bool m_chosen;
    bool m_addChip;
    std::function<void()> m_onTap;
};

// Children placed in lines, 8 apart, wrapping at the width.
class FlowBox : public QWidget {
public:
    // The height depends on how many lines the children need, so the size policy has to announce
    // height-for-width for the surrounding layout to ask heightForWidth.
    explicit FlowBox(QWidget* parent) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override { return {kInner, arrange(kInner, false)}; }
    QSize minimumSizeHint() const override { return {0, arrange(width() > 0 ? width() : kInner, false)}; }
    // Needed after children are added, removed or resized, since none of that sends this widget a
    // resize event. updateGeometry then tells the parent layout that the needed height may have
    // changed.
    void relayout()
    {
        arrange(width() > 0 ? width() : kInner, true);
        updateGeometry();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        arrange(width(), true);
    }

private:
    // Walks the children once for both jobs: with place false it only measures, with place true it
    // also moves them. The result is the total height, 0 without children. At width 200, children
    // 90, 80 and 60 wide and 30 high go to x = 0 and x = 98; the third would end at 186 + 60 =
    // 246, so it wraps to y = 38 and the height is 68.
    int arrange(int width, bool place) const
    {
        int x = 0, y = 0, line = 0;
        QList<QWidget*> children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        // Drops the chips that rebuildTags has hidden but Qt has not deleted yet. isHidden, unlike
        // isVisible, is false for a shown child of a window not yet on screen, so measuring works
        // before the dialog appears.
        children.removeIf([](QWidget* child) { return child->isHidden(); });
        // Child order is creation order, which is wrong once the tag input outlives a rebuild and
        // the chips around it are newer. The flowOrder property decides instead.
        std::stable_sort(children.begin(), children.end(), [](QWidget* a, QWidget* b) {
            return a->property("flowOrder").toInt() < b->property("flowOrder").toInt();
        });
        for (QWidget* child : std::as_const(children)) {
            const QSize size = child->size().isEmpty() ? child->sizeHint() : child->size();
            // The x > 0 test lets a child wider than the whole line stay at the start of its line;
            // without it such a child would leave an empty line above itself.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += line + 8;
                line = 0;
            }
            if (place)
                child->move(x, y);
            x += size.width() + 8;
            line = std::max(line, size.height());
        }
        return y + line;
    }
};

} // namespace

// ---- opening ---------------------------------------------------------------

std::optional<QString> SavePromptDialog::workspacePreviewPath(ServiceContainer& container)
{
    // Picks the picture for the preview of a new prompt: the edited one, else the preview, else
    // the original. No controller, no value or a null image gives no path, and the dialog then
    // shows its placeholder.
    AddonDetailController* workspace = AddonDetailController::existingIn(container);
    if (!workspace || !workspace->viewingImage.hasValue() || !*workspace->viewingImage.value())
        return std::nullopt;
    const ImageModel& image = **workspace->viewingImage.value();
    if (!image.imageEditedUrl.isEmpty())
        return image.imageEditedUrl;
    if (image.previewFullPath)
        return image.previewFullPath;
    return image.originalFullPath;
}

// Opens the form for a new prompt. The preview path and the add-on come from the workspace when it
// exists; without it the form still opens, with neither a picture nor a suggested name.
ZDialogRef SavePromptDialog::show(ServiceContainer& container, const QString& content)
{
    SavePromptDialogParams params;
    params.content = content;
    params.previewImagePath = workspacePreviewPath(container);
    if (AddonDetailController* workspace = AddonDetailController::existingIn(container))
        params.addon = workspace->currentAddon.value();
    params.mode = PromptDialogMode::create;
    return open(UserPromptRepository::in(container), std::move(params));
}

// Opens the form on a stored record. No preview path is set here, because buildPreview finds the
// picture through the id. When the record has no tags array, params.tags stays unset and the form
// starts without tags.
ZDialogRef SavePromptDialog::showEdit(UserPromptRepository& store, const QJsonObject& record)
{
    SavePromptDialogParams params;
    params.mode = PromptDialogMode::edit;
    params.id = UserPromptRepository::textOf(record, QStringLiteral("id"));
    params.name = UserPromptRepository::textOf(record, QStringLiteral("name"));
    params.content = UserPromptRepository::textOf(record, QStringLiteral("content"));
    if (record.value(QStringLiteral("tags")).isArray()) {
        QStringList tags;
        // textOf reads a field of an object, so a tag that is not a string is wrapped in a small
        // object under the key t to get its text the same way as the other fields.
        for (const QJsonValue& tag : record.value(QStringLiteral("tags")).toArray())
            tags << (tag.isString() ? tag.toString() : UserPromptRepository::textOf(QJsonObject{{"t", tag}}, "t"));
        params.tags = tags;
    }
    return open(store, std::move(params));
}

ZDialogRef SavePromptDialog::open(UserPromptRepository& store, SavePromptDialogParams params, Navigator* navigator)
{
    if (!navigator)
        navigator = Navigator::current();
    // Checked before the dialog is made, so that no widget without a parent is left over. The
    // caller gets an empty reference and has to allow for that.
    if (!navigator) {
        Network::debug(QStringLiteral("[SavePromptDialog] no screen, cannot open the dialog"));
        return {};
    }
    auto* dialog = new SavePromptDialog(store, std::move(params));
    ModalOptions options;
    options.name = kRouteName;
    options.barrierDismissible = true;
    options.barrierColor = QColor(0, 0, 0, kBarrierAlpha);
    const quint64 id = navigator->pushModal(dialog, options);
    return ZDialogRef(navigator, id);
}

// ---- the dialog ------------------------------------------------------------

SavePromptDialog::SavePromptDialog(UserPromptRepository& store, SavePromptDialogParams params, QWidget* parent)
    : ZDialogPanel(kWidth, parent), m_store(&store), m_params(std::move(params))
{
    // Lays the form out from top to bottom, then fills it, and only then sets the change
    // callbacks. rebuildTags comes last because it needs m_tags, m_preview and the tag lists.
    setObjectName(QStringLiteral("savePromptDialog"));
    const Translations& tr = t();
    const bool edit = m_params.mode == PromptDialogMode::edit;
    QVBoxLayout* column = this->column();
    column->setSpacing(ZSpacing::l);

    // Header.
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(edit ? tr.addons().editPromptTitle() : tr.addons().savePromptTitle(), this);
    title->setObjectName(QStringLiteral("savePromptTitle"));
    title->setFont(zText().titleMedium.withSize(18).withWeight(600).font());
    title->setStyleSheet(ZStyleSheets::textColour(zPalette().textPrimary));
    header->addWidget(title, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("savePromptClose"));
    close->setCursor(Qt::PointingHandCursor);
    close->setAutoRaise(true);
    close->setIcon(QIcon(ZSvgIcon::pixmap(QStringLiteral("assets/icons/close-icon.svg"),
                                          ZLayoutMetrics::iconLargeSize(), zPalette().textHint, devicePixelRatioF())));
    close->setIconSize(ZLayoutMetrics::iconLargeSize());
    close->setFixedSize(ZLayoutMetrics::iconButtonSize());
    connect(close, &QToolButton::clicked, this, [this] { closeDialog(); });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    // The preview gives up height when the window is too low for all.
    auto* body = this;
    m_preview = buildPreview();
    column->addWidget(m_preview);
    auto* fields = new QVBoxLayout;
    fields->setSpacing(ZSpacing::s);
    column->addLayout(fields);
    fields->addWidget(sectionLabel(tr.addons().savePromptNameLabel(), body));
    ZTextAppField::Options nameOptions;
    nameOptions.hint = tr.addons().savePromptNameHint();
    nameOptions.maxLines = 1;
    nameOptions.fillColor = zPalette().surfaceField;
    nameOptions.textStyle = zText().bodyMedium.withColor(zPalette().textPrimary);
    m_name = new ZTextAppField(nameOptions, body);
    m_name->setObjectName(QStringLiteral("savePromptName"));
    fields->addWidget(m_name);
    // Stays hidden, and so takes no room of its own, until setNameError gives it a text.
    m_nameError = new QLabel(body);
    m_nameError->setObjectName(QStringLiteral("savePromptNameError"));
    m_nameError->setFont(zText().bodySmall.withSize(12).font());
    m_nameError->setStyleSheet(ZStyleSheets::textColour(zPalette().borderFocusedError));
    m_nameError->hide();
    fields->addWidget(m_nameError);
    fields->addSpacing(ZSpacing::s);

    fields->addWidget(sectionLabel(tr.addons().savePromptContentLabel(), body));
    ZTextAppField::Options contentOptions;
    contentOptions.maxLines = 8;
    contentOptions.fillColor = zPalette().surfaceField;
    contentOptions.textStyle = zText().bodyMedium.withColor(zPalette().textPrimary);
    // The larger bottom padding of 30 keeps the typed text clear of the counter that lies over the
    // field's lower right corner.
    contentOptions.contentPadding = QMargins(14, 12, 14, 30);
    m_content = new ZTextAppField(contentOptions, body);
    m_content->setObjectName(QStringLiteral("savePromptContent"));
    fields->addWidget(m_content);
    // A child of the field and in no layout: refreshCounter places it by hand, and the event
    // filter calls that again when the field is resized.
    m_counter = new QLabel(m_content);
    m_counter->setObjectName(QStringLiteral("savePromptCounter"));
    m_counter->setFont(zText().bodySmall.withSize(12).font());
    m_content->installEventFilter(this);
    fields->addSpacing(ZSpacing::s);

    fields->addWidget(sectionLabel(tr.addons().savePromptTagLabel(), body));
    m_tags = new FlowBox(body);
    m_tags->setObjectName(QStringLiteral("savePromptTags"));
    fields->addWidget(m_tags);

    // Buttons at the right.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(ZSpacing::m);
    buttons->addStretch(1);
    m_cancelButton = new ButtonSecondary(tr.general().cancel(), [this] { closeDialog(); });
    m_cancelButton->setObjectName(QStringLiteral("savePromptCancel"));
    m_cancelButton->setFixedButtonWidth(100);
    m_saveButton = new ButtonPrimary(tr.addons().savePromptSave(), [this] { savePrompt(); });
    m_saveButton->setObjectName(QStringLiteral("savePromptSave"));
    m_saveButton->setFixedButtonWidth(100);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_saveButton);
    column->addLayout(buttons);

    // Start.
    m_cutting = true;
    // The starting content goes through the same cut as typed text, so a long stored or passed
    // prompt obeys kContentLimit from the start.
    m_content->setText(TextLimit::cut(m_params.content, kContentLimit));
    m_cutting = false;
    if (edit) {
        m_name->setText(m_params.name.value_or(QString()));
        m_allTags = m_params.tags.value_or(QStringList{});
        // All stored tags start as chosen, so saving without touching them sends the same list
        // back.
        m_selectedTags = m_allTags;
    } else if (m_params.addon) {
        const AddonModel& addon = *m_params.addon;
        // Kept for createPrompt. The add-on's localized name also becomes the suggested name and
        // the first chosen tag, unless it is empty.
        m_addonKey = addon.key;
        const QString name = addon.getLocalizedName(ShellServices::languageCode());
        m_name->setText(name);
        if (!name.isEmpty()) {
            m_allTags = {name};
            m_selectedTags = {name};
        }
    }
    // Set after the fields are filled, so the starting texts do not run it. Typing clears the
    // message about a missing name; savePrompt checks the name again.
    m_name->setOnChanged([this](const QString&) {
        if (!m_nameError->isHidden())
            setNameError(std::nullopt);
    });
    m_content->setOnChanged([this](const QString& text) { onContentChanged(text); });
    refreshCounter();
    rebuildTags();
}

// Chooses the source by mode: an edited prompt with an id uses its stored thumbnail, other cases
// load the preview path from the network or from disk. An empty path, or one that is neither a web
// address nor a file, keeps the placeholder.
QWidget* SavePromptDialog::buildPreview()
{
    const QSize size(kInner, kInner * 9 / 16);
    if (m_params.mode == PromptDialogMode::edit && m_params.id && !m_params.id->isEmpty()) {
        QWidget* thumbnail = buildUserPromptThumbnail(m_store, *m_params.id, size.width(), size.height(), 8);
        thumbnail->setObjectName(QStringLiteral("savePromptPreview"));
        // Lifts whatever size limits the thumbnail came with and then fixes only its width,
        // leaving the height to fitHeight.
        thumbnail->setMinimumSize(0, 0);
        thumbnail->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        thumbnail->setFixedWidth(size.width());
        return thumbnail;
    }
    auto* preview = new PromptPreview(nullptr);
    const QString path = m_params.previewImagePath.value_or(QString()).trimmed();
    if (path.isEmpty())
        return preview;
    const QSize pixels = TemplatePicture::pixelsFor(size, devicePixelRatioF());
    // The preview becomes this dialog's child: its load ends with the
    // dialog's scope.
    if (path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"))) {
        // The lambda captures nothing on purpose. Its closure is gone once launch's argument has
        // been used, while the coroutine may still be suspended; parameters are copied into the
        // coroutine's frame and live as long as it does.
        m_scope.launch([](SavePromptDialog* self, PromptPreview* into, QString address, QSize wanted) -> QCoro::Task<> {
            auto loading = TemplateImageSource::current().load(address, wanted);
            QImage image = co_await self->m_scope.whileOpen(std::move(loading));
            into->setImage(image);
        }(this, preview, path, pixels));
    } else if (QFileInfo(path).isFile()) {
        m_scope.launch([](SavePromptDialog* self, PromptPreview* into, QString file, QSize wanted) -> QCoro::Task<> {
            const QString path = file; // locals, not the parameters (g++ 12)
            const QSize pixels = wanted;
            // The file is read and decoded in the background so that a large picture does not
            // block the interface; the widget is touched only after the wait.
            auto decoding = inBackground([path, pixels] { return readCovering(path, pixels); });
            QImage image = co_await self->m_scope.whileOpen(std::move(decoding));
            into->setImage(image);
        }(this, preview, path, pixels));
    }
    return preview;
}

void SavePromptDialog::showEvent(QShowEvent* event)
{
    ZDialogPanel::showEvent(event);
    // The constructor cannot fit the preview, because open makes the dialog without a parent and
    // so without a host height to measure against.
    fitHeight();
}

// Gives the preview what is left of the host's height after the other content and a margin of 32,
// between 96 and the full 16:9 height. With a full height of 270 and 400 for the rest, a host of
// 700 gives 268, one of 500 gives 68, raised to 96, and one of 1000 gives 270. std::clamp needs
// the full height to be at least 96, which means a kInner of 171 or more.
void SavePromptDialog::fitHeight()
{
    const int full = kInner * 9 / 16;
    int height = full;
    if (QWidget* host = parentWidget()) {
        // What the rest of the dialog needs, with the preview at no height.
        m_preview->setFixedHeight(0);
        const int rest = column()->sizeHint().height();
        height = std::clamp(host->height() - 32 - rest, 96, full);
    }
    m_preview->setFixedHeight(height);
}

// Asks the navigator's reference instead of the widget's visibility, since the widget can still
// exist after its dialog has closed. A panel that belongs to no dialog counts as closed.
bool SavePromptDialog::isOpen() const
{
    const ZDialogRef dialog = ZDialogRef::of(this);
    return !dialog.isNull() && dialog.isOpen();
}

void SavePromptDialog::closeDialog()
{
    const ZDialogRef dialog = ZDialogRef::of(this);
    if (!dialog.isNull())
        dialog.close();
}

// Keeps the text within kContentLimit after a change. setText in here can report a change of its
// own, and m_cutting makes that nested call return at once.
void SavePromptDialog::onContentChanged(const QString& text)
{
    if (m_cutting)
        return;
    if (text.size() > kContentLimit) {
        m_cutting = true;
        m_content->setText(TextLimit::cut(text, kContentLimit));
        // Replacing the whole text loses the place of the cursor, so it is put at the end.
        if (QPlainTextEdit* edit = m_content->textEdit())
            edit->moveCursor(QTextCursor::End);
        m_cutting = false;
    }
    refreshCounter();
}

void SavePromptDialog::refreshCounter()
{
    // size counts UTF-16 units, so an emoji outside the basic plane adds two. The counter and the
    // limit in onContentChanged use the same measure.
    const qsizetype count = m_content->text().size();
    m_counter->setText(QString::number(count) + QStringLiteral(" / ") + QString::number(kContentLimit));
    // Red appears when the limit is reached, not only beyond it, because longer text is cut back.
    const QColor colour = count >= kContentLimit ? AddonPromptSection::kCounterRed : AddonPromptSection::kCounterGrey;
    m_counter->setStyleSheet(ZStyleSheets::textColour(colour));
    // Has to come before the move, which works from the label's new size. In a field of 400 x 180
    // a counter of 60 x 15 lands at 328, 157, which is 12 from the right and 8 from the bottom.
    m_counter->adjustSize();
    m_counter->move(m_content->width() - m_counter->width() - 12, m_content->height() - m_counter->height() - 8);
}

// Serves two watched widgets: the content field, for its resizes, and the tag input, for Enter and
// loss of focus. While no tag is being added m_tagInput is null and matches nothing.
bool SavePromptDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::Resize)
        refreshCounter();
    if (watched == m_tagInput && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            submitNewTag();
            // Enter is swallowed here so that it only ends the tag and is not handled further by
            // the input or the dialog.
            return true;
        }
    }
    // Queued because submitting removes the input, which should not happen in the middle of its
    // own focus event. If Enter or a press has submitted meanwhile, submitNewTag finds
    // m_isAddingTag false and returns.
    if (watched == m_tagInput && event->type() == QEvent::FocusOut)
        QMetaObject::invokeMethod(
            this, [this] { submitNewTag(); }, Qt::QueuedConnection);
    return ZDialogPanel::eventFilter(watched, event);
}

void SavePromptDialog::mousePressEvent(QMouseEvent* event)
{
    // A tap anywhere outside the tag input submits it.
    if (m_isAddingTag)
        submitNewTag();
    ZDialogPanel::mousePressEvent(event);
}

// ---- tags ------------------------------------------------------------------

void SavePromptDialog::rebuildTags()
{
    for (QWidget* child : m_tags->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The input is kept over a rebuild so that its text, cursor and focus survive when a chip
        // is toggled.
        if (child == m_tagInput)
            continue;
        // Hiding takes the old chip out of FlowBox's arrangement at once. Deletion waits for the
        // event loop, because the rebuild may have been started by this chip's own mouse handler.
        child->hide();
        child->deleteLater();
    }
    int order = 0;
    for (const QString& tag : std::as_const(m_allTags)) {
        // The tap captures its tag by value, since m_allTags may change while the chip exists.
        auto* chip = new TagChip(
            tag, m_selectedTags.contains(tag), false, [this, tag] { toggleTag(tag); }, m_tags);
        chip->setProperty("flowOrder", order++);
        chip->show();
    }
    if (m_isAddingTag) {
        if (!m_tagInput) {
            m_tagInput = new QLineEdit(m_tags);
            m_tagInput->setObjectName(QStringLiteral("savePromptTagInput"));
            m_tagInput->setPlaceholderText(t().addons().savePromptAddTagHint());
            m_tagInput->setFont(zText().bodySmall.withSize(13).font());
            m_tagInput->setStyleSheet(
                QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 15px; "
                               "padding: 0 10px; }")
                    .arg(zPalette().textPrimary.name(), zPalette().surfaceField.name(), zPalette().primary.name()));
            m_tagInput->setFixedHeight(30);
            m_tagInput->installEventFilter(this);
            // Fits the input to its text, or to the placeholder while empty, within 70 to 160. A
            // text 20 wide asks for 54 and gets 70, one of 100 gets 134, one of 200 stops at 160.
            // The lines are then arranged again, as the new width may cause a wrap.
            auto grow = [this] {
                const int text = m_tagInput->fontMetrics().horizontalAdvance(
                    m_tagInput->text().isEmpty() ? m_tagInput->placeholderText() : m_tagInput->text());
                m_tagInput->setFixedWidth(std::clamp(text + 34, 70, 160));
                static_cast<FlowBox*>(m_tags)->relayout();
            };
            connect(m_tagInput, &QLineEdit::textChanged, this, grow);
            grow();
        }
        // The input is the last one of the line.
        m_tagInput->setProperty("flowOrder", int(m_allTags.size()));
        m_tagInput->show();
    } else {
        if (m_tagInput) {
            // The filter goes first: hiding an input that has the focus sends FocusOut, which
            // would queue another submitNewTag.
            m_tagInput->removeEventFilter(this);
            m_tagInput->hide();
            m_tagInput->deleteLater();
            // Cleared at once, although the widget lives on until the event loop deletes it, so
            // that the next round makes a new, empty input.
            m_tagInput = nullptr;
        }
        auto* add = new TagChip(
            t().addons().savePromptAddTag(), false, true, [this] { startAddingTag(); }, m_tags);
        add->setObjectName(QStringLiteral("savePromptAddTag"));
        // order now equals the number of tags, one past the last chip, so the add chip ends the
        // line.
        add->setProperty("flowOrder", order);
        add->show();
    }
    static_cast<FlowBox*>(m_tags)->relayout();
    // A changed number of tag lines alters the room left for the preview. Before the dialog is
    // visible this is left to showEvent.
    if (m_preview && isVisible())
        fitHeight();
}

// A tag chosen again goes to the end of m_selectedTags, so the saved order follows the choosing,
// while the chips keep the order of m_allTags.
void SavePromptDialog::toggleTag(const QString& tag)
{
    if (m_selectedTags.contains(tag))
        m_selectedTags.removeAll(tag);
    else
        m_selectedTags.append(tag);
    rebuildTags();
}

void SavePromptDialog::startAddingTag()
{
    if (m_isAddingTag)
        return;
    m_isAddingTag = true;
    rebuildTags();
    // After the next frame the input takes the keyboard.
    QPointer<QLineEdit> input(m_tagInput);
    // Two guards cover the delay: the QPointer turns null if the input is deleted first, and with
    // this as the context Qt drops the call if the dialog is destroyed.
    QMetaObject::invokeMethod(
        this,
        [input] {
            if (input)
                input->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

// Ends the adding of a tag, whether by Enter, loss of focus or a press elsewhere. An empty text or
// a tag already listed only closes the input; a listed tag that was not chosen stays so. The
// comparison is case-sensitive, so "Logo" and "logo" are two tags.
void SavePromptDialog::submitNewTag()
{
    if (!m_isAddingTag || !m_tagInput)
        return;
    const QString tag = m_tagInput->text().trimmed();
    if (!tag.isEmpty() && !m_allTags.contains(tag)) {
        m_allTags.append(tag);
        m_selectedTags.append(tag);
    }
    // Has to be reset before rebuildTags, which reads it to decide between the input and the add
    // chip.
    m_isAddingTag = false;
    rebuildTags();
}

// ---- saving ----------------------------------------------------------------

void SavePromptDialog::setNameError(const std::optional<QString>& error)
{
    m_nameError->setText(error.value_or(QString()));
    m_nameError->setVisible(error.has_value());
}

// Locks Save and Cancel while a request runs. The close button in the header stays usable; after
// closing that way the answer is dropped.
void SavePromptDialog::setSaving(bool saving)
{
    m_isSaving = saving;
    m_saveButton->setLoading(saving);
    m_saveButton->setDisabledFlag(saving);
    m_cancelButton->setEnabled(!saving);
}

// Checks the name, locks the buttons and starts the update or the creation. Only the name is
// required: empty content is passed on as it is.
void SavePromptDialog::savePrompt()
{
    // A second call during a running save would send the prompt twice.
    if (m_isSaving || !m_store)
        return;
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        setNameError(t().addons().savePromptNameRequired());
        return;
    }
    setNameError(std::nullopt);
    setSaving(true);
    UserPromptRepository& repository = *m_store;
    const QString content = m_content->text().trimmed();
    // With no tag chosen the repository gets no list at all, not an empty one.
    const std::optional<QStringList> tags =
        m_selectedTags.isEmpty() ? std::nullopt : std::optional<QStringList>(m_selectedTags);

    if (m_params.mode == PromptDialogMode::edit) {
        m_scope.launch([](SavePromptDialog* self, UserPromptRepository* store, QString text, QString id, QString title,
                          std::optional<QStringList> chosen) -> QCoro::Task<> {
            auto updating = store->updatePrompt(text, id, title, chosen);
            const bool updated = co_await self->m_scope.whileOpen(std::move(updating));
            // The frame closes the dialog without telling the panel, which
            // stays until the frame goes: a closed one drops the answer.
            if (!self->isOpen())
                co_return;
            // Unlike a failed creation, a failed update closes the form too, so the buttons need
            // no unlocking. The messages after this line use nothing of the dialog.
            self->closeDialog();
            if (updated)
                ZLoaders::successSnackBar(t().success().title(), t().addons().updatePromptSuccess());
            else
                ZLoaders::errorSnackBar(t().error().general().title(), t().addons().updatePromptFailed());
        }(this, &repository, content, m_params.id.value_or(QString()), name, tags));
        return;
    }

    m_scope.launch([](SavePromptDialog* self, UserPromptRepository* store, std::optional<QString> key, QString text,
                      QString title, std::optional<QStringList> chosen,
                      std::optional<QString> preview) -> QCoro::Task<> {
        // The handlers only record the text, so that success and failure both pass the isOpen
        // check below before anything is shown.
        std::optional<QString> failure;
        try {
            auto creating = store->createPrompt(key, text, title, chosen, preview);
            co_await self->m_scope.whileOpen(std::move(creating));
        } catch (const ZExceptions& error) {
            failure = error.message;
        } catch (const ServiceError& error) {
            failure = error.message();
        } catch (const std::exception& error) {
            failure = QStringLiteral("Unexpected error: ") + QString::fromUtf8(error.what());
        }
        // Closed by its frame meanwhile (see above): the answer is dropped.
        if (!self->isOpen())
            co_return;
        if (failure) {
            // Unlocks the buttons so that the user can try again with the same name, content and
            // tags.
            self->setSaving(false); // the input stays
            ZLoaders::errorSnackBar(t().error().general().title(), *failure);
            co_return;
        }
        self->closeDialog();
        // title is the coroutine's own copy, so the message does not depend on the fields of the
        // dialog just closed.
        const QString message = t().addons().savePromptSuccess({.name = title});
        ZLoaders::successSnackBar(t().success().title(), message, zPromptNameMessage(message, title));
    }(this, &repository, m_addonKey, content, name, tags, m_params.previewImagePath));
}

} // namespace zarvi
