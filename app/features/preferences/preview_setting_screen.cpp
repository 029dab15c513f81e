/*
 * Builds the preferences page as a form of labels, drop-downs, rows and buttons over two
 * controllers that hold the values. A choice writes to a controller and starts a save, the
 * controller's observable reports the change, and a refresh method reads the value back into the
 * widgets. PreviewSettingDesktopScreen makes sure the controllers are registered, starts loading
 * and measuring, and then builds the form. On a change of language it builds a new form and drops
 * the old one, which loses nothing because the values stay in the controllers.
 * PreviewSettingScreen puts that body into the site frame.
 */
#include "features/preferences/preview_setting_screen.h"

#include "common/widgets/button_primary.h"
#include "common/widgets/button_solid.h"
#include "common/widgets/header/z_section_header.h"
#include "common/widgets/layout/z_site_template.h"
#include "common/widgets/z_dropdown_app.h"
#include "common/widgets/z_svg_icon.h"
#include "core/frame.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "features/preferences/cache_folder_menu.h"
#include "features/preferences/page_parts.h"
#include "features/services/preferences/preview_setting_controller.h"
#include "features/services/preferences/saved_images_controller.h"
#include "localization/locale_settings.h"
#include "platform/plugins.h"
#include "platform/url_launcher.h"
#include "utils/constants/z_routes.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace zarvi {
namespace {

const QString kStorageIcon = QStringLiteral("assets/icons/storage-icon.svg");
const QString kImageIcon = QStringLiteral("assets/icons/image-glyph.svg");
const QString kTrashIcon = QStringLiteral("assets/icons/trash-icon.svg");
const QString kFolderIcon = QStringLiteral("assets/icons/folder-icon.svg");
const QString kChevronRight = QStringLiteral("assets/icons/chevron-right.svg");
const QString kLockIcon = QStringLiteral("assets/icons/lock.svg");
const QString kDocumentIcon = QStringLiteral("assets/icons/file-empty-icon.svg");
// A PNG, while the other icons are SVG files: the form resolves its path and scales it through
// QPixmap instead of asking ZSvgIcon::pixmap.
const QString kEditorIcon = QStringLiteral("assets/icons/adobe-photoshop-icon.png");
// An upper limit in pixels, applied by buildForm(); on a narrower page the form shrinks with the
// page.
constexpr int kFormWidth = 640;

QWidget* thinLine()
{
    auto* line = new QWidget;
    line->setFixedHeight(ZLayoutMetrics::dividerThickness);
    // A plain QWidget paints no background of its own, so without this flag the palette colour set
    // below would not show.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, zPalette().borderChip);
    line->setPalette(p);
    return line;
}

// The margin goes above and below the line, inside the returned widget, so with the default the
// divider takes 48 px plus the line's own thickness. The widgets are made without a parent; the
// layouts they are added to give them one.
QWidget* divider(int margin = 24)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, margin, 0, margin);
    layout->addWidget(thinLine());
    return box;
}

// One line of text cut with an ellipsis to the width it is given.
class ElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the whole text apart from the shown one. elide() starts from m_full each time, so a
    // label that was cut while narrow gets its text back when it widens, and the tooltip offers
    // the full text in either case.
    void setFullText(const QString& text)
    {
        m_full = text;
        setToolTip(text);
        elide();
    }

protected:
    // A new width needs a new cut; without this the text would stay fitted to the width it had
    // when setFullText() ran.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width()))); }
    QString m_full;
};

// The folder button of the development builds; a secondary click has its
// own action.
class FolderButton final : public ButtonSolidIcon {
public:
    FolderButton(Action primary, std::function<void(QPoint)> secondary)
        : ButtonSolidIcon(kFolderIcon, std::move(primary)), m_secondary(std::move(secondary))
    {
    }

protected:
    // Acts on the press, and passes the global position because the handler opens a menu there. A
    // right press that is handled ends here; other presses, and right presses without a secondary
    // action, take the base button's path.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::RightButton && m_secondary) {
            m_secondary(event->globalPosition().toPoint());
            event->accept();
            return;
        }
        ButtonSolidIcon::mousePressEvent(event);
    }

private:
    std::function<void(QPoint)> m_secondary;
};

// Takes the text by value, so the removal works on a copy. "After 14 days" gives "14", and a text
// without digits gives an empty string. Digits of separate numbers run together ("7-14" gives
// "714"), so callers should pass texts with one number.
QString onlyDigits(QString text)
{
    static const QRegularExpression nonDigits(QStringLiteral("[^0-9]"));
    return text.remove(nonDigits);
}

// The field shows the entry of the period in `text` (its number decides),
// or the text itself when no entry has it.
void showRetention(ZDropdownAppBase* field, const QString& text)
{
    // Comparing digits instead of whole texts makes the match independent of the language: a
    // stored "After 7 days" finds the entry "Sau 7 ngày", since both reduce to "7".
    const QString days = onlyDigits(text);
    for (int i = 0; i < field->count(); ++i) {
        // The empty check keeps a text without a number from matching an entry that has none
        // either. The first entry with the same number wins.
        if (!days.isEmpty() && onlyDigits(field->itemText(i)) == days) {
            field->setCurrentIndex(i);
            return;
        }
    }
    // No entry has this number, so the choice is cleared first and the raw text is then put into
    // the field if it can be edited.
    field->setCurrentIndex(-1);
    if (field->isEditable())
        field->setEditText(text);
}

} // namespace

// ---- PageHoverRow

PageHoverRow::PageHoverRow(bool tappable, QWidget* parent) : QWidget(parent), m_tappable(tappable)
{
    // A row that cannot be tapped keeps the normal cursor; paintEvent() and mouseReleaseEvent()
    // test the same flag, so it also gets no highlight and no action.
    if (m_tappable) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
}

void PageHoverRow::paintEvent(QPaintEvent*)
{
    if (!m_tappable || !m_hovered)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // White at 14 of 255, about 5 percent, so the surface below still shows through. The rectangle
    // stays 2 px inside the row.
    p.setBrush(QColor(255, 255, 255, 14));
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 10, 10);
}

void PageHoverRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void PageHoverRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
}

// Qt sends the release to the widget on which the button went down, even when the pointer has left
// it. The test against rect() therefore lets the user cancel by dragging off the row before
// letting go. Nothing here touches the row after tap(), which matters because a tap may navigate
// away from the page.
void PageHoverRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_tappable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

// ---- DataManagementRow

DataManagementRow::DataManagementRow(const QString& icon, const QString& title, const QString& description,
                                     QWidget* trailing, std::function<void()> onTap, QWidget* parent)
    : PageHoverRow(bool(onTap), parent), m_onTap(std::move(onTap))
{
    // The base class is initialized before m_onTap, so bool(onTap) tests the function before it is
    // moved into the member. Without a function the row is not tappable, and mouseReleaseEvent()
    // then does not call tap(), which would invoke an empty m_onTap.
    const ZPalette& pal = zPalette();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(ZLayoutMetrics::cardPadding());
    row->setSpacing(14);
    auto* tile = new QLabel;
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(ZSvgIcon::pixmap(icon, ZLayoutMetrics::iconLargeSize(), pal.textPrimary));
    tile->setStyleSheet(QStringLiteral("background: #222226; border-radius: 10px;"));
    row->addWidget(tile, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(ZSpacing::xxs);
    texts->addWidget(pageLabel(title, 15, pal.textPrimary, true));
    auto* desc = pageLabel(description, 13, pal.textHint);
    desc->setWordWrap(true);
    texts->addWidget(desc);
    // The stretch gives the spare width to the texts, where the description can wrap, while the
    // tile and the trailing element keep their own widths.
    row->addLayout(texts, 1);
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
}

// ---- PolicyLink

PolicyLink::PolicyLink(const QString& text, const QString& address, const QString& icon, QWidget* parent)
    : PageHoverRow(true, parent), m_address(address)
{
    const ZPalette& pal = zPalette();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(ZLayoutMetrics::cardPadding());
    row->setSpacing(ZSpacing::m);
    auto* picture = new QLabel;
    picture->setPixmap(ZSvgIcon::pixmap(icon, ZLayoutMetrics::iconLargeSize(), pal.textPrimary));
    row->addWidget(picture);
    row->addWidget(pageLabel(text, 15, pal.textPrimary), 1);
    auto* chevron = new QLabel;
    chevron->setPixmap(ZSvgIcon::pixmap(kChevronRight, ZLayoutMetrics::iconMediumSize(), pal.textHint));
    row->addWidget(chevron);
}

void PolicyLink::open() const
{
    // Nothing is shown when the address cannot be opened.
    if (platform::UrlLauncher* launcher = platform::plugin<platform::UrlLauncher>())
        launcher->launchUrl(QUrl(m_address));
}

// ---- PreviewSettingForm

QList<QPair<QString, QString>> PreviewSettingForm::retentionEntries(const QStringList& options)
{
    // Each entry pairs the label to show with the value handed to the choice callback. With no
    // options from the controller, the periods 7, 14 and 30 are offered, already worded in the
    // current language.
    const auto& texts = t().previewSetting();
    QStringList values = options;
    if (values.isEmpty())
        for (const char* days : {"7", "14", "30"})
            values.append(texts.afterDays({QString::fromLatin1(days)}));
    QList<QPair<QString, QString>> entries;
    for (const QString& value : values) {
        // Recognizes values that are already worded, by their Vietnamese or English beginning or
        // their Chinese ending, and keeps them as their own label. A bare value such as "14" is
        // worded here for display, while the pair still carries "14" as its value.
        const bool afterForm = value.startsWith(QStringLiteral("Sau ")) || value.startsWith(QStringLiteral("After ")) ||
                               value.endsWith(QStringLiteral("后"));
        entries.append({afterForm ? value : texts.afterDays({onlyDigits(value)}), value});
    }
    return entries;
}

// Brings both kinds of entry value to one form: "14" and "After 14 days" are stored as the current
// language's wording for 14. A text without digits has no period to word and is stored as it is.
QString PreviewSettingForm::retentionTextFor(const QString& chosen)
{
    const QString digits = onlyDigits(chosen);
    return digits.isEmpty() ? chosen : t().previewSetting().afterDays({digits});
}

// Creates the widgets from top to bottom, connects the observables, and then runs the refresh
// methods once by hand. That last step is needed because the connections report only later
// changes, while several labels and the editor button are created with empty texts.
PreviewSettingForm::PreviewSettingForm(PreviewSettingController& preferences, SavedImagesController& images,
                                       Options options, QWidget* parent)
    : QWidget(parent), m_preferences(&preferences), m_images(&images), m_options(std::move(options))
{
    const Translations& tr = t();
    const auto& texts = tr.previewSetting();
    const ZPalette& pal = zPalette();
    const bool dev = m_options.environment == AppEnvironment::dev;
    // The callbacks below capture these guarded pointers and not the references, so a click that
    // comes after a controller is gone does nothing instead of reaching a deleted object.
    QPointer<PreviewSettingController> holder(&preferences);
    QPointer<SavedImagesController> saved(&images);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    ZSectionHeader::Options header;
    header.title = tr.routes().previewSetting();
    header.pushToHeader = true;
    column->addWidget(new ZSectionHeader(header));
    column->addSpacing(ZSpacing::l);

    // Preview quality.
    column->addWidget(pageLabel(texts.title(), 15, pal.textPrimary, true));
    column->addSpacing(ZSpacing::s);
    QList<ZDropdownApp<QString>::Entry> qualities;
    for (const char* quality : {"HD", "Full HD", "2K"})
        qualities.append({QString::fromLatin1(quality), QString::fromLatin1(quality)});
    ZDropdownOptions qualityOptions;
    qualityOptions.hintText = tr.profile().selectQuality();
    qualityOptions.menuHeight = 500;
    qualityOptions.enableFilter = true;
    qualityOptions.enableSearch = true;
    auto* quality = new ZDropdownApp<QString>(
        qualities, preferences.qualityText.value(),
        [holder](const QString& chosen) {
            if (!holder)
                return;
            // The value is set before the save starts, so that the save can find the new choice in
            // the controller.
            holder->qualityText.set(chosen);
            holder->startSaving();
        },
        qualityOptions);
    m_quality = quality;
    column->addWidget(quality);
    column->addSpacing(ZSpacing::s);
    column->addWidget(pageLabel(texts.qualityNotAffectToImages(), 13, pal.textHint));
    column->addWidget(divider());

    // Data management.
    column->addWidget(pageLabel(texts.dataManagement(), 18, pal.textPrimary, true));
    column->addSpacing(ZSpacing::m);
    auto* box = new PageFrame;
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(ZLayoutMetrics::rowInset());
    boxColumn->setSpacing(0);

    auto* cacheTrailing = new QWidget;
    auto* cacheRow = new QHBoxLayout(cacheTrailing);
    cacheRow->setContentsMargins(0, 0, 0, 0);
    cacheRow->setSpacing(ZSpacing::s);
    m_cacheValue = pageLabel(QString(), 14, pal.textPrimary, true);
    cacheRow->addWidget(m_cacheValue);
    // The form's own parts and connections call back only while it is there.
    auto* clear = new ButtonSolidIcon(kTrashIcon, [this] { confirmClearCache(); });
    m_clear = clear;
    cacheRow->addWidget(clear);
    // The folder buttons exist in the development environment only. Elsewhere m_cacheFolder and
    // m_savedFolder stay null, and users of their accessors have to expect that.
    if (dev) {
        auto* folder = new FolderButton(
            [holder] {
                if (holder)
                    holder->startOpeningCacheFolder(QStringLiteral("all"));
            },
            [this, holder](QPoint at) {
                if (holder) {
                    auto menu = showCacheFolderMenu(this, *holder, at);
                    // The menu runs as a task. Connecting it with an empty handler lets this click
                    // handler return while the task goes on, and the form as context ties the
                    // connection to the form's lifetime.
                    QCoro::connect(std::move(menu), this, [] {});
                }
            });
        folder->setTooltipText(texts.devOpenAllCacheFolders());
        m_cacheFolder = folder;
        cacheRow->addWidget(folder);
    }
    boxColumn->addWidget(new DataManagementRow(kStorageIcon, texts.cacheData(), texts.cacheDataDesc(), cacheTrailing));
    boxColumn->addWidget(thinLine());

    auto* savedTrailing = new QWidget;
    auto* savedRow = new QHBoxLayout(savedTrailing);
    savedRow->setContentsMargins(0, 0, 0, 0);
    savedRow->setSpacing(ZSpacing::s);
    m_savedValue = pageLabel(QString(), 14, pal.textPrimary, true);
    savedRow->addWidget(m_savedValue);
    if (dev) {
        auto* folder = new ButtonSolidIcon(kFolderIcon, [saved] {
            if (saved)
                saved->startOpeningFolders();
        });
        folder->setTooltipText(texts.devOpenSavedImagesFolder());
        m_savedFolder = folder;
        savedRow->addWidget(folder);
    }
    auto* chevron = new QLabel;
    chevron->setPixmap(ZSvgIcon::pixmap(kChevronRight, ZLayoutMetrics::iconMediumSize(), pal.textHint));
    savedRow->addWidget(chevron);
    auto* savedImagesRow =
        new DataManagementRow(kImageIcon, texts.savedImages(), texts.savedImagesDesc(), savedTrailing, [saved] {
            // The reload is requested before the navigation, so the list is already being
            // refreshed when its page opens. The two checks are separate: the page is opened even
            // if the images holder is gone.
            if (saved)
                saved->reload();
            if (Navigator* navigator = Navigator::current())
                navigator->toNamed(ZRoutes::savedImages);
        });
    m_savedRow = savedImagesRow;
    boxColumn->addWidget(savedImagesRow);
    column->addWidget(box);
    column->addSpacing(20);
    column->addWidget(pageLabel(texts.autoClearCache(), 15, pal.textPrimary, true));
    column->addSpacing(ZSpacing::s);
    auto* retentionHolder = new QWidget;
    // The drop-down gets a layout of its own, so buildRetention() can replace it later without
    // searching for its place in the column. This must be set before the call to buildRetention()
    // below.
    m_retentionBox = new QVBoxLayout(retentionHolder);
    m_retentionBox->setContentsMargins(0, 0, 0, 0);
    column->addWidget(retentionHolder);
    buildRetention();
    column->addWidget(divider());

    // External editor.
    column->addWidget(pageLabel(texts.photoshopSectionTitle(), 18, pal.textPrimary, true));
    column->addSpacing(ZSpacing::m);
    auto* card = new PageFrame;
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(ZLayoutMetrics::cardPadding());
    cardRow->setSpacing(14);
    auto* editorIcon = new QLabel;
    editorIcon->setPixmap(
        QPixmap(ZSvgIcon::resolve(kEditorIcon)).scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    editorIcon->setFixedSize(40, 40);
    cardRow->addWidget(editorIcon);
    auto* cardTexts = new QVBoxLayout;
    cardTexts->setSpacing(ZSpacing::xs);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(ZSpacing::s);
    nameRow->addWidget(pageLabel(QStringLiteral("Photoshop"), 15, pal.textPrimary, true));
    m_badge = pageLabel(QString(), 12, pal.white, true);
    m_badge->setContentsMargins(8, 2, 8, 2);
    nameRow->addWidget(m_badge);
    nameRow->addStretch(1);
    cardTexts->addLayout(nameRow);
    auto* line = new ElidedLabel;
    {
        QFont font = line->font();
        font.setPixelSize(13);
        line->setFont(font);
        QPalette p = line->palette();
        p.setColor(QPalette::WindowText, pal.textHint);
        line->setPalette(p);
    }
    // Stored through the plain label type, but it has to stay an ElidedLabel, because
    // refreshPhotoshop() casts it back.
    m_photoshopLine = line;
    m_photoshopLine->setMinimumWidth(80);
    // A label normally asks for the width of its text, so a long path would push the card wider.
    // Ignoring that wish lets the layout decide the width, down to the minimum of 80, and the
    // label cuts its text to fit.
    m_photoshopLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cardTexts->addWidget(m_photoshopLine);
    cardRow->addLayout(cardTexts, 1);
    auto* pick = new ButtonPrimary(QString(), [holder] {
        if (holder)
            holder->startPickingPhotoshop();
    });
    m_photoshopButton = pick;
    cardRow->addWidget(pick);
    column->addWidget(card);
    column->addWidget(divider());

    // Policies.
    column->addWidget(pageLabel(texts.policyTitle(), 18, pal.textPrimary, true));
    column->addSpacing(ZSpacing::m);
    auto* links = new PageFrame;
    auto* linksColumn = new QVBoxLayout(links);
    linksColumn->setContentsMargins(ZLayoutMetrics::rowInset());
    linksColumn->setSpacing(0);
    // The language code becomes part of both policy addresses when the form is built. The links
    // follow a change of language because the screen then builds a new form.
    const QString code = QLatin1String(appLocaleLanguageCode(LocaleSettings::instance().currentLocale()).data());
    auto* privacy = new PolicyLink(texts.privacyPolicy(),
                                   m_options.policyRoot + code + QStringLiteral("/privacy-policy"), kLockIcon);
    auto* terms = new PolicyLink(texts.termsOfService(),
                                 m_options.policyRoot + code + QStringLiteral("/term-of-service"), kDocumentIcon);
    m_links = {privacy, terms};
    linksColumn->addWidget(privacy);
    linksColumn->addWidget(thinLine());
    linksColumn->addWidget(terms);
    column->addWidget(links);
    column->addSpacing(48);

    connect(&preferences.cacheUsedBytes, &ObservableBase::changed, this, &PreviewSettingForm::refreshCache);
    connect(&preferences.cacheSizeText, &ObservableBase::changed, this, &PreviewSettingForm::refreshCache);
    connect(&preferences.autoClearCacheText, &ObservableBase::changed, this, &PreviewSettingForm::refreshCache);
    connect(&images.items, &ObservableBase::changed, this, &PreviewSettingForm::refreshSavedImages);
    connect(&preferences.retentionOptions, &ObservableBase::changed, this, &PreviewSettingForm::buildRetention);
    // A new retention text only changes what the existing field shows; the field itself is
    // replaced by buildRetention(). The guarded pointer covers a field that has been deleted.
    connect(&preferences.retentionText, &ObservableBase::changed, this, [this] {
        if (m_retention && m_preferences)
            showRetention(m_retention, m_preferences->retentionText.value());
    });
    connect(&preferences.qualityText, &ObservableBase::changed, this, [this] {
        if (m_preferences)
            m_quality->setEditText(m_preferences->qualityText.value());
    });
    // The three observables hold different value types, so the list has to name their common base
    // class to loop over them.
    for (ObservableBase* value : std::initializer_list<ObservableBase*>{
             &preferences.photoshopDetected, &preferences.photoshopPath, &preferences.isPickingPhotoshop})
        connect(value, &ObservableBase::changed, this, &PreviewSettingForm::refreshPhotoshop);
    refreshCache();
    refreshSavedImages();
    refreshPhotoshop();
}

void PreviewSettingForm::buildRetention()
{
    if (!m_preferences)
        return;
    const QList<QPair<QString, QString>> entries = retentionEntries(m_preferences->retentionOptions.values());
    // The number of entries names the field: three entries give "retention_3". The name is also
    // set as the object name and returned by retentionIdentity().
    const QString identity = QStringLiteral("retention_%1").arg(entries.size());
    // Made anew when the number of entries changes.
    if (m_retention && identity == m_retentionIdentity)
        return;
    // Deleted at once and not later, so the old field has left the layout before the new one is
    // added and the two do not stand there together. On the first call the pointer is null, and
    // deleting null does nothing.
    delete m_retention.data();
    m_retentionIdentity = identity;
    QList<ZDropdownApp<QString>::Entry> list;
    for (const auto& [entryLabel, value] : entries)
        list.append({entryLabel, value});
    ZDropdownOptions options;
    options.hintText = t().previewSetting().afterDays({QStringLiteral("7")});
    options.menuHeight = 500;
    options.enableFilter = true;
    options.enableSearch = true;
    QPointer<PreviewSettingController> holder = m_preferences;
    auto* field = new ZDropdownApp<QString>(
        list, std::nullopt,
        [holder](const QString& chosen) {
            if (!holder)
                return;
            // The callback receives the entry's value, which may be a bare number, so it is worded
            // before it is stored. The change then comes back through the connection on
            // retentionText and selects the matching entry.
            holder->retentionText.set(retentionTextFor(chosen));
            holder->startSaving();
        },
        options);
    field->setObjectName(identity);
    // The field is created with no initial choice, because the stored text may be worded
    // differently from the entry values. showRetention() finds the entry by its number instead.
    showRetention(field, m_preferences->retentionText.value());
    m_retention = field;
    m_retentionBox->addWidget(field);
}

void PreviewSettingForm::refreshCache()
{
    if (!m_preferences)
        return;
    // A ready-made size text has priority; when it is empty or blank, the byte count is formatted
    // instead. A size of "1.2 GB" with a total of "5 GB" reads "1.2 GB / 5 GB".
    const QString size = m_preferences->cacheSizeText.value().trimmed();
    const QString used =
        size.isEmpty() ? PreviewSettingController::formatBytes(m_preferences->cacheUsedBytes.value()) : size;
    m_cacheValue->setText(used + QStringLiteral(" / ") + m_preferences->formattedTotalCacheStorage());
}

void PreviewSettingForm::refreshSavedImages()
{
    if (!m_images)
        return;
    m_savedValue->setText(m_images->formattedUsedStorage() + QStringLiteral(" / ") +
                          QString::fromLatin1(SavedImagesAllowance::kLimitText));
}

// Derives the badge, the line below the name and the button from one flag, so that they agree with
// each other. The stored path is shown only when the editor is detected; otherwise a notice takes
// its place.
void PreviewSettingForm::refreshPhotoshop()
{
    if (!m_preferences)
        return;
    const auto& texts = t().previewSetting();
    const ZPalette& pal = zPalette();
    const bool detected = m_preferences->photoshopDetected.value();
    m_badge->setText(detected ? texts.photoshopDetected() : texts.photoshopNotDetected());
    m_badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 9px; color: white;")
                               .arg(detected ? QStringLiteral("#12B76A") : pal.danger.name()));
    const QString line = detected ? m_preferences->photoshopPath.value() : texts.photoshopNotFoundOnDevice();
    // This has to go through setFullText(). A plain setText() would be overwritten on the next
    // resize, when elide() starts again from the old m_full.
    static_cast<ElidedLabel*>(m_photoshopLine)->setFullText(line);
    auto* button = static_cast<ButtonPrimary*>(m_photoshopButton);
    const QString text = detected ? texts.photoshopChangePath() : texts.photoshopSelectExe();
    button->setText(text);
    QFont font = button->font();
    font.setPixelSize(15);
    // The button has a fixed width and its two texts differ in length, so the width is measured
    // anew on each refresh: a text 100 px wide at the 15 px font gives 148.
    button->setFixedButtonWidth(QFontMetrics(font).horizontalAdvance(text) + 48);
    button->setLoading(m_preferences->isPickingPhotoshop.value());
}

void PreviewSettingForm::confirmClearCache()
{
    const auto& texts = t().previewSetting();
    // The dialog's callback holds the controller and not the form, so a confirmation still works
    // if the form has been replaced in the meantime, for example by a change of language.
    QPointer<PreviewSettingController> holder = m_preferences;
    ZPopupDialogOptions options;
    options.secondaryText = t().general().cancel();
    options.onPressSecondaryButton = [](const ZDialogRef& dialog) { ZFullScreenLoader::closeDialog(dialog); };
    ZFullScreenLoader::openPopupDialog(
        nullptr,
        [holder](const ZDialogRef& dialog) {
            ZFullScreenLoader::closeDialog(dialog);
            if (holder)
                holder->startClearingCache();
        },
        t().general().delete_(), texts.clearCacheConfirmSubText(), texts.clearCacheConfirmTitle(), options);
}

// ---- PreviewSettingDesktopScreen

namespace {

// The preferences of `container`, put there for the page when none are.
PreviewSettingController& preferencesIn(ServiceContainer& container)
{
    // Registers a new controller only when there is none, so a page opened with an existing one
    // keeps its values. It runs before buildForm(), which looks the controller up without this
    // check.
    if (!container.isRegistered<PreviewSettingController>())
        container.put(new PreviewSettingController(container));
    return container.find<PreviewSettingController>();
}

} // namespace

PreviewSettingDesktopScreen::PreviewSettingDesktopScreen(ServiceContainer& container,
                                                         PreviewSettingForm::Options options, QWidget* parent)
    : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("PreviewSettingDesktopScreen"));
    PreviewSettingController& preferences = preferencesIn(container);
    SavedImagesController& images = SavedImagesController::ensureRegistered(container);
    // Both are started before the form exists. The form reads what is there when it is built and
    // takes later results from the observables.
    images.reload();
    preferences.startMeasuringCache();

    // buildForm() copies m_options into each form it makes, so they have to be stored before the
    // first call.
    m_options = std::move(options);
    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(24, 16, 24, 0);
    m_row = new QHBoxLayout;
    // The stretch takes what the form cannot use: in a row 1000 px wide the form gets its 640 and
    // the remaining 360 stay empty on the right. buildForm() inserts at position 0 to stay in
    // front of it.
    m_row->addStretch(0);
    pageLayout->addLayout(m_row);
    buildForm();
    // Every text of the form follows a change of the language at once.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { buildForm(); });
    pageLayout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    QPointer<SavedImagesController> saved(&images);
    afterNextFrame(this, [this, saved] {
        // By now the page may have been hidden or the holder removed, and in either case the
        // warning is skipped.
        if (saved && isVisible())
            saved->checkStorageWarning(this);
    });
}

// Puts the new form in first and then hides the old one, which takes it out of the row's layout at
// once. The deletion waits for the event loop, so a form whose own code is still running is not
// destroyed under it. On the first call m_form is null and there is nothing to replace.
void PreviewSettingDesktopScreen::buildForm()
{
    auto* form = new PreviewSettingForm(m_container.find<PreviewSettingController>(),
                                        SavedImagesController::ensureRegistered(m_container), m_options);
    form->setMaximumWidth(kFormWidth);
    m_row->insertWidget(0, form, 1);
    if (m_form) {
        m_form->hide();
        m_form->deleteLater();
    }
    m_form = form;
}

// ---- PreviewSettingScreen

PreviewSettingScreen::PreviewSettingScreen(ServiceContainer& container, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PreviewSettingScreen"));
    PreviewSettingForm::Options options;
    // The options default to the development environment, which would show the folder buttons, so
    // the real environment has to be filled in here. The policy root keeps its default.
    options.environment = AppConfig::instance().environment();
    m_body = new PreviewSettingDesktopScreen(container, options);
    ZSiteTemplate::Options site;
    site.content = m_body;
    site.showGradientOverlay = true;
    auto* frame = new ZSiteTemplate(container, site);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
}

} // namespace zarvi
