/*
 * Turns one output-history record into the panel the user reads, with pictures beside labelled
 * rows. The popup is a layer over the whole window that picks one of two layouts once, in its
 * constructor, then sizes the panel from the height of its content. Formatting functions decide
 * what a value reads as and whether its row is shown, partly by the open add-on's key; missing
 * values drop out in the standard layout and become dashes in the face-swap one. Texts wrap and
 * shorten themselves to the width they get, and pictures try their sources in order until one
 * loads.
 */
#include "features/workspace/output_history/output_history_popup.h"

#include "common/widgets/z_svg_icon.h"
#include "core/clock.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_history_settings.h"
#include "features/workspace/canvas/canvas_picture_loader.h"
#include "features/workspace/output_history/addon_output_history_inferer.h"
#include "features/workspace/output_history/output_history_popup_controller.h"
#include "localization/locale_settings.h"
#include "platform/clipboard.h"
#include "platform/plugins.h"
#include "utils/formatters/z_formatter.h"
#include "utils/helpers/shell_services.h"
#include "utils/popups/z_loaders.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarvi {

namespace {

const QString kImageIcon = QStringLiteral(":/zarvi/icons/image-glyph.svg");
const QString kCopyIcon = QStringLiteral(":/zarvi/icons/copy-icon.svg");
const QString kCheckIcon = QStringLiteral(":/zarvi/icons/check-icon.svg");
const QString kCloseIcon = QStringLiteral(":/zarvi/icons/close-icon.svg");
const QString kArrowDownIcon = QStringLiteral(":/zarvi/icons/chevron-down.svg");
const QString kArrowRightIcon = QStringLiteral(":/zarvi/icons/chevron-right.svg");
const QString kCircleCheckIcon = QStringLiteral(":/zarvi/icons/circle-check-icon.svg");

const QColor kPanelBackground = QColor(0x1A, 0x1A, 0x1C);
const QColor kPanelBorder = QColor(0x2D, 0x2D, 0x2D);
const QColor kPaneBackground = QColor(0x11, 0x11, 0x13);
const QColor kLabelGrey = QColor(0xA3, 0xA3, 0xA3);
const QColor kSwapGreen = QColor(0x32, 0xD5, 0x83);
// The fourth argument is alpha: 0x33 of 0xFF is 51 of 255, so the green covers at 20 percent.
const QColor kCopiedTint = QColor(0x32, 0xD5, 0x83, 0x33);
constexpr int kPanelPadding = 16;
constexpr int kPreviewWidth = 220;
constexpr int kPreviewHeight = 340;
constexpr int kSwapPaneHeight = 155;

const Translations& texts()
{
    return LocaleSettings::instance().currentTranslations();
}

bool blank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

QString trimmed(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

// Brings both spellings of an add-on key to one before comparing: "remove_object" becomes
// "remove-object". The key is taken by value because replace() changes the string in place. Letter
// case is left alone; currentAddonKey() has already lowered it.
QString normalisedKey(QString key)
{
    return key.replace(QLatin1Char('_'), QLatin1Char('-'));
}

QLabel* titleLabel(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = zText().titleSmall.withWeight(600).font();
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, zPalette().textPrimary);
    label->setPalette(palette);
    return label;
}

QFont valueFont()
{
    return zText().bodySmall.font();
}

// One label and value line: the label in grey takes a third of the width,
// the value two thirds, 6 apart.
QWidget* historyRow(const QString& label, const QString& value, int maxLines, const QString& name = {})
{
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ZLayoutMetrics::itemGap);
    auto* left = new OutputHistoryText(label, valueFont(), kLabelGrey, 0);
    left->setObjectName(QStringLiteral("historyRowLabel"));
    auto* right = new OutputHistoryText(value, valueFont(), zPalette().white, maxLines);
    right->setObjectName(QStringLiteral("historyRowValue"));
    // The stretch factors alone set the widths, as OutputHistoryText ignores its own width hint.
    // In a row 306 wide, 300 is left after the gap of 6: 100 for the label and 200 for the value.
    // Top alignment keeps the label level with the first line of a value that wraps.
    layout->addWidget(left, 1, Qt::AlignTop);
    layout->addWidget(right, 2, Qt::AlignTop);
    return row;
}

QWidget* divider()
{
    auto* line = new QFrame;
    line->setFixedHeight(ZLayoutMetrics::dividerThickness);
    line->setStyleSheet(ZStyleSheets::fill(kPanelBorder));
    return line;
}

QScrollArea* scrollColumn(QWidget* content)
{
    auto* scroll = new QScrollArea;
    // wantedHeight() looks the scroll area up by this name, so a change here has to be made there
    // too.
    scroll->setObjectName(QStringLiteral("outputHistoryColumn"));
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(ZStyleSheets::clearScrollArea());
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() turns the content's background filling on, so it is turned off after that call;
    // otherwise the content would paint over the panel's colour.
    content->setAutoFillBackground(false);
    return scroll;
}

// Lists where the result picture may come from, in the order OutputHistoryPicture tries them: the
// edited result's address first, then the canvas display path if it is a local one. A null image
// gives an empty list, for which the picture shows its placeholder icon.
QStringList resultSources(const ImageModelPtr& image)
{
    QStringList sources;
    const QString edited = image ? image->imageEditedUrl.trimmed() : QString();
    if (!edited.isEmpty())
        sources.append(edited);
    if (image)
        if (const std::optional<QString> display = image->addonCanvasDisplayPath())
            if (!CanvasPictureLoader::isWebAddress(*display))
                sources.append(*display);
    return sources;
}

// Returns at most one source: the first of the four fields that is not blank, from the canvas
// display path down to the image URL. The full path is wrapped in an optional because a braced
// list in a range loop needs one type for its elements.
QStringList imageSources(const ImageModelPtr& image)
{
    if (!image)
        return {};
    for (const std::optional<QString>& candidate : {image->addonCanvasDisplayPath(), image->originalFullPath,
                                                    std::optional<QString>(image->fullPath), image->imageUrl})
        if (candidate && !candidate->trimmed().isEmpty())
            return {candidate->trimmed()};
    return {};
}

QWidget* referenceRow(const AddonOutputHistory& history)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("outputHistoryReferenceImageRow"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZLayoutMetrics::itemGap);
    column->addWidget(
        new OutputHistoryText(texts().addons().outputHistoryReferenceImage(), valueFont(), kLabelGrey, 1));
    auto* row = new QHBoxLayout;
    row->setSpacing(ZLayoutMetrics::groupGap);
    auto* thumbnail = new OutputHistoryPicture(
        blank(history.referenceImagePath) ? QStringList{} : QStringList{trimmed(history.referenceImagePath)}, {});
    thumbnail->setObjectName(QStringLiteral("referenceThumbnail"));
    thumbnail->setFixedSize(105, 60); // aspect ratio 1.75
    row->addWidget(thumbnail, 0, Qt::AlignTop);
    // From here on this local hides the function texts(), so the heading above has to fetch its
    // translation before this line.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(ZSpacing::xxs);
    texts->addWidget(new OutputHistoryText(trimmed(history.referenceImageName), valueFont(), zPalette().white, 2));
    if (history.referenceImageWidth && history.referenceImageHeight)
        texts->addWidget(new OutputHistoryText(
            QStringLiteral("%1 x %2").arg(*history.referenceImageWidth).arg(*history.referenceImageHeight), valueFont(),
            kLabelGrey, 1));
    if (!blank(history.referenceFileSize))
        texts->addWidget(new OutputHistoryText(trimmed(history.referenceFileSize), valueFont(), kLabelGrey, 1));
    texts->addStretch(1);
    row->addLayout(texts, 1);
    column->addLayout(row);
    return box;
}

} // namespace

// ---- OutputHistoryFormat -------------------------------------------------------

QString OutputHistoryFormat::currentAddonKey(const AddonDetailController* workspace)
{
    if (!workspace)
        return {};
    // The stored key wins; a blank one falls back to the open add-on's own key. The result is in
    // lower case, as modeShown(), effectAmountShown() and levelShown() compare it with lower-case
    // names. An empty result means that no add-on is known, which does not stop the last two from
    // showing their rows.
    QString key = workspace->currentAddonKey.value().value_or(QString());
    if (key.trimmed().isEmpty() && workspace->currentAddon.value())
        key = workspace->currentAddon.value()->key;
    return key.trimmed().toLower();
}

// Translates the three known modes whatever their case or outer spaces, so " Template " matches
// too. A mode it does not know is shown as stored, trimmed but with its case kept, and a blank one
// gives a dash.
QString OutputHistoryFormat::modeText(const std::optional<QString>& mode)
{
    if (blank(mode))
        return QStringLiteral("—");
    const QString value = mode->trimmed().toLower();
    if (value == QLatin1String("template"))
        return texts().addons().outputHistoryTemplate();
    if (value == QLatin1String("prompt"))
        return texts().addons().outputHistoryPrompt();
    if (value == QLatin1String("device_image"))
        return texts().addons().outputHistoryDeviceImage();
    return mode->trimmed();
}

// Shows a mode only where the record backs it: a template needs its label, a prompt its text, a
// device image a name or a path. The brush mode depends on the add-on instead and passes for two
// keys, in either spelling. Other modes pass if they are not blank.
bool OutputHistoryFormat::modeShown(const AddonOutputHistory& history, const QString& addonKey)
{
    if (blank(history.mode))
        return false;
    const QString mode = history.mode->trimmed().toLower();
    if (mode == QLatin1String("brush")) {
        const QString key = normalisedKey(addonKey);
        return key == QLatin1String("remove-object") || key == QLatin1String("inpaint-white-mask");
    }
    if (mode == QLatin1String("template"))
        return !blank(history.templateLabel);
    if (mode == QLatin1String("prompt"))
        return !blank(history.prompt);
    if (mode == QLatin1String("device_image"))
        return !blank(history.referenceImageName) || !blank(history.referenceImagePath);
    return true;
}

QString OutputHistoryFormat::templateText(const AddonDetailController* workspace, const QString& text,
                                          const QString& languageCode)
{
    // Text without a colon holds no pairs of category and value and is returned untouched, commas
    // and line breaks included.
    if (!text.contains(QLatin1Char(':')))
        return text;
    static const QRegularExpression separators(QStringLiteral(",\\s*|\\n"));
    QStringList lines;
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
        const QStringList pieces = part.split(QLatin1Char(':'));
        // Exactly one colon makes a pair. For "hair_color:3, soft light" the first part gets a
        // category label and whatever name the inferer finds for 3, and the second is kept as it
        // is, on a line of its own. A part such as "a:b:c" has three pieces and is kept whole as
        // well.
        if (pieces.size() == 2) {
            const QString category = pieces.at(0).trimmed();
            const QString value = pieces.at(1).trimmed();
            QList<AddonTemplateModel> templates;
            if (AddonHistorySettings* faceRetouch = historySettingsOf(AddonSettingsHolderKind::FaceRetouch))
                templates = faceRetouch->historyTemplates();
            lines.append(AddonOutputHistoryInferer::resolveCategoryLabel(workspace, category, languageCode) +
                         QStringLiteral(": ") +
                         AddonOutputHistoryInferer::resolveTemplateValLabel(workspace, category, value, languageCode,
                                                                            templates));
        } else if (!part.trimmed().isEmpty()) {
            lines.append(part.trimmed());
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString OutputHistoryFormat::effectAmountText(const QString& amount)
{
    const QString value = amount.trimmed().toLower();
    if (value == QLatin1String("low"))
        return texts().addons().effectAmountLow();
    if (value == QLatin1String("medium"))
        return texts().addons().effectAmountMedium();
    if (value == QLatin1String("high"))
        return texts().addons().effectAmountHigh();
    return amount;
}

// Levels 1 to 4 have a name and a subtitle, put together as "name (subtitle)". Any other number, 0
// and negative ones included, goes through the numbered text.
QString OutputHistoryFormat::levelText(int level)
{
    const auto& body = texts().addons().bodyShape();
    switch (level) {
    case 1:
        return body.level1() + QStringLiteral(" (") + body.level1Sub() + QLatin1Char(')');
    case 2:
        return body.level2() + QStringLiteral(" (") + body.level2Sub() + QLatin1Char(')');
    case 3:
        return body.level3() + QStringLiteral(" (") + body.level3Sub() + QLatin1Char(')');
    case 4:
        return body.level4() + QStringLiteral(" (") + body.level4Sub() + QLatin1Char(')');
    default:
        return body.levelN({.level = level});
    }
}

// One decimal and the unit: 12.34 gives "12.3s". QString::number() ignores the locale, so the
// decimal sign is a point in every language.
QString OutputHistoryFormat::secondsText(double seconds)
{
    return QString::number(seconds, 'f', 1) + QLatin1Char('s');
}

QStringList OutputHistoryFormat::optionLines(const AddonOutputHistory& history)
{
    const auto& a = texts().addons();
    QStringList lines;
    // There are two kinds of line. yesNo prints as soon as the value is set, so a stored false
    // still gets its label, with the word for no; flag prints the bare label for true and nothing
    // for false or unset. The order of the calls below is the order of the lines.
    const auto yesNo = [&](const QString& label, const std::optional<bool>& value) {
        if (value)
            lines.append(label + QStringLiteral(" (") +
                         (*value ? a.outputHistoryStatusYes() : a.outputHistoryStatusNo()) + QLatin1Char(')'));
    };
    const auto flag = [&](const QString& label, const std::optional<bool>& value) {
        if (value && *value)
            lines.append(label);
    };
    yesNo(a.keepGlasses(), history.removeGlasses);
    yesNo(a.keepBlemishes(), history.keepBlemishes);
    yesNo(a.keepOriginalOutfit(), history.keepClothes);
    flag(a.restoreDrawHair(), history.drawHair);
    flag(a.restoreAsianFace(), history.asian);
    flag(a.restoreDrawClothing(), history.drawClothing);
    flag(a.restoreEnhanceBackground(), history.enhanceBackground);
    flag(a.restoreFollowFaceDetails(), history.followFaceDetails);
    flag(a.restoreSignature(), history.signature);
    flag(a.productRetouch().options().removeScratches(), history.removeScratches);
    flag(a.productRetouch().options().removeDust(), history.removeDust);
    flag(a.productRetouch().options().polishSurface(), history.polishSurface);
    flag(a.smoothSkin(), history.smoothSkin);
    flag(a.skinLighting(), history.skinLightening);
    flag(a.whitePinkSkin(), history.whitePinkSkin);
    flag(a.enhanceDetail(), history.facialDetail);
    flag(a.evenSkinTone(), history.skinTone);
    yesNo(a.lightingNoRunray(), history.noRunray);
    return lines;
}

bool OutputHistoryFormat::effectAmountShown(const QString& addonKey)
{
    return addonKey.isEmpty() || normalisedKey(addonKey) == QLatin1String("visual-effect");
}

bool OutputHistoryFormat::levelShown(const AddonOutputHistory& history, const QString& addonKey)
{
    if (!history.level)
        return false;
    // Two names are compared because normalising cannot join them: "body_shape" becomes
    // "body-shape", while "bodyshape" has no sign to change. An empty key lets the level through.
    const QString key = normalisedKey(addonKey);
    return addonKey.isEmpty() || key == QLatin1String("bodyshape") || key == QLatin1String("body-shape");
}

// No list and an empty list differ: the first gives no count, the second gives 0.
// swappedFacesText() relies on this to print a dash for the one and the counted text for the
// other.
std::optional<int> OutputHistoryFormat::swappedFaceCount(const AddonOutputHistory& history)
{
    if (!history.swapPairs)
        return std::nullopt;
    return int(history.swapPairs->size());
}

QString OutputHistoryFormat::swappedFacesText(const AddonOutputHistory& history)
{
    const std::optional<int> count = swappedFaceCount(history);
    if (!count)
        return QStringLiteral("—");
    return texts().addons().outputHistorySwappedFacesCount({.count = *count});
}

std::pair<QString, QString> OutputHistoryFormat::splitPair(const QString& pair)
{
    // The first arrow splits the pair: "A → B" gives "A" and "B". The arrow is a single UTF-16
    // unit, so one position is skipped after it; later arrows stay in the second half. Without an
    // arrow the whole text is the first half and the second is empty.
    const qsizetype arrow = pair.indexOf(QStringLiteral("→"));
    if (arrow < 0)
        return {pair.trimmed(), QString()};
    return {pair.left(arrow).trimmed(), pair.mid(arrow + 1).trimmed()};
}

QString OutputHistoryFormat::resolutionText(const AddonOutputHistory& history, const ImageModelPtr& image)
{
    if (!blank(history.outputResolution))
        return trimmed(history.outputResolution);
    if (image && image->imageWidth && image->imageHeight)
        return AddonOutputHistory::formatResolution(*image->imageWidth, *image->imageHeight);
    return QStringLiteral("—");
}

// Goes from the record's job id to the image's job id and then to the image's uuid, and takes the
// first that is not blank.
QString OutputHistoryFormat::jobIdText(const AddonOutputHistory& history, const ImageModelPtr& image)
{
    if (!blank(history.jobId))
        return trimmed(history.jobId);
    if (image && !blank(image->jobId))
        return trimmed(image->jobId);
    if (image && !image->uuid.trimmed().isEmpty())
        return image->uuid.trimmed();
    return QStringLiteral("—");
}

bool OutputHistoryFormat::usesSwapFaceLayout(const AddonOutputHistory& history, const AddonDetailController* workspace)
{
    // Recorded pairs decide on their own, so a record with pairs gets the face-swap layout
    // whichever add-on is open now. Without pairs the open add-on decides, under either of two
    // spellings; this key is compared as stored, with no change of case.
    if (history.swapPairs && !history.swapPairs->isEmpty())
        return true;
    const std::optional<AddonModel> addon = workspace ? workspace->currentAddon.value() : std::nullopt;
    return addon && (addon->key == QLatin1String("swapface") || addon->key == QLatin1String("swap-face"));
}

// ---- OutputHistoryText ---------------------------------------------------------

OutputHistoryText::OutputHistoryText(const QString& text, const QFont& font, const QColor& color, int maxLines,
                                     QWidget* parent)
    : QWidget(parent), m_text(text), m_font(font), m_color(color), m_maxLines(maxLines)
{
    // Ignored means the layout hands out the width without asking the text, and the
    // height-for-width flag makes it call heightForWidth(), so a row grows when its text wraps.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFont(font);
}

// Breaks the text into the lines that fit the given width. Measuring and painting both go through
// here with the same font, so the height a layout reserves matches what is drawn. Line breaks in
// the text start new paragraphs; a width of 0 or less gives no lines.
QStringList OutputHistoryText::linesFor(int width) const
{
    QStringList lines;
    if (width <= 0)
        return lines;
    const QFontMetrics metrics(m_font);
    const QStringList paragraphs = m_text.split(QLatin1Char('\n'));
    bool cut = false;
    for (const QString& paragraph : paragraphs) {
        QTextLayout layout(paragraph, m_font);
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // A line's length is known only after its width is set, so the text is read after this
            // call. Trimming drops the space at which the line was broken.
            line.setLineWidth(width);
            lines.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        if (paragraph.isEmpty())
            lines.append(QString());
        // One line over the limit is enough to know that the text must be shortened, so later
        // paragraphs are not laid out.
        if (m_maxLines > 0 && lines.size() > m_maxLines) {
            cut = true;
            break;
        }
    }
    // A word longer than the line is cut too.
    for (QString& line : lines)
        if (metrics.horizontalAdvance(line) > width)
            line = metrics.elidedText(line, Qt::ElideRight, width);
    // Folds everything from the last permitted line on into that one line. With a limit of 2 and
    // the lines A, B, C and D, the rest is "B C D", A stays, and "B C D …" is shortened to the
    // width. With a limit of 1 no line stays and all the text goes into the one.
    if (m_maxLines > 0 && (cut || lines.size() > m_maxLines)) {
        const QString rest = QStringList(lines.mid(m_maxLines - 1)).join(QLatin1Char(' '));
        lines = lines.mid(0, m_maxLines - 1);
        lines.append(metrics.elidedText(rest + QStringLiteral(" …"), Qt::ElideRight, width));
        if (!lines.last().endsWith(QStringLiteral("…")))
            lines.last() = metrics.elidedText(lines.last() + QString(width, QLatin1Char('W')), Qt::ElideRight, width);
    }
    return lines;
}

QStringList OutputHistoryText::shownLines() const
{
    return linesFor(width());
}

int OutputHistoryText::heightForWidth(int width) const
{
    // At least one line is counted, so a width of 0 still gives a row some height.
    const int count = std::max<qsizetype>(1, linesFor(width).size());
    return count * QFontMetrics(m_font).lineSpacing();
}

QSize OutputHistoryText::sizeHint() const
{
    // A widget that has not been laid out has no useful width yet, so the height is estimated for
    // at least 120. The width hint covers the first line of the text only.
    const int width = std::max(this->width(), 120);
    return {QFontMetrics(m_font).horizontalAdvance(m_text.section(QLatin1Char('\n'), 0, 0)), heightForWidth(width)};
}

QSize OutputHistoryText::minimumSizeHint() const
{
    return {0, QFontMetrics(m_font).lineSpacing()};
}

void OutputHistoryText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(m_font);
    painter.setPen(m_color);
    const QFontMetrics metrics(m_font);
    // drawText() takes the baseline and not the top, so the first line starts one ascent down;
    // each further line moves by the spacing that heightForWidth() counts with.
    int y = metrics.ascent();
    for (const QString& line : linesFor(width())) {
        painter.drawText(0, y, line);
        y += metrics.lineSpacing();
    }
}

// ---- OutputHistoryPicture ------------------------------------------------------

OutputHistoryPicture::OutputHistoryPicture(QStringList sources, QString badge, QWidget* parent)
    : QWidget(parent), m_sources(std::move(sources)), m_badge(std::move(badge))
{
    loadNext(0);
}

void OutputHistoryPicture::loadNext(int index)
{
    // Each call takes a new number, and a running load keeps the one it started with. If another
    // call has come in the meantime, the numbers differ and the older load ends without touching
    // the frame.
    const int generation = ++m_generation;
    // Local paths with no file behind them are skipped at once. A web address cannot be checked
    // this way and is accepted, to be judged by the result of the load.
    while (index < m_sources.size()) {
        const QString source = m_sources.at(index);
        if (CanvasPictureLoader::isWebAddress(source) || QFileInfo(source).isFile())
            break;
        ++index;
    }
    // The list is used up. Being settled with no frame is the state that paints the placeholder
    // icon, and an empty list gets here straight from the constructor.
    if (index >= m_sources.size()) {
        m_settled = true;
        emit settled();
        update();
        return;
    }
    const QString source = m_sources.at(index);
    // The lambda captures nothing and gets its values as parameters: a coroutine copies its
    // parameters into its own frame, whereas captures would live in the lambda object, which is
    // gone once this statement ends.
    m_scope.launch([](OutputHistoryPicture* self, QString source, int index, int generation) -> QCoro::Task<> {
        auto loading = CanvasPictureLoader::load(source, QStringLiteral("1080p"));
        const std::optional<CanvasPicture> picture = co_await self->m_scope.whileOpen(std::move(loading));
        if (self->m_generation != generation)
            co_return;
        // A failed load and an empty frame both move on to the next source. That call takes its
        // own number and reports its own outcome, so this run ends without emitting settled.
        if (!picture || picture->frame.isNull()) {
            self->loadNext(index + 1);
            co_return;
        }
        self->m_frame = picture->frame;
        self->m_settled = true;
        emit self->settled();
        self->update();
    }(this, source, index, generation));
}

void OutputHistoryPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    QPainterPath clip;
    clip.addRoundedRect(box, ZLayoutMetrics::cardRadius, ZLayoutMetrics::cardRadius);
    painter.setClipPath(clip);
    painter.fillRect(box, kPaneBackground);
    if (!m_frame.isNull()) {
        const QSizeF frame = m_frame.size();
        // The larger ratio makes the frame cover the box, and the clip cuts off what sticks out. A
        // 440 x 340 frame in a 220 x 340 box has the ratios 0.5 and 1, is drawn at 1, and loses
        // 110 on the left and on the right.
        const qreal scale = std::max(box.width() / frame.width(), box.height() / frame.height());
        const QSizeF drawn = frame * scale;
        const QRectF target(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2, drawn.width(),
                            drawn.height());
        painter.drawImage(target, m_frame);
    } else if (m_settled) {
        // Reached only when loading has ended without a frame; while it runs the pane stays plain.
        // The icon is 28 wide at most and half the shorter side in small boxes: 28 in a box of 105
        // x 60, where half would be 30, but 20 if the height were 40.
        const qreal side = std::min<qreal>(28, std::min(box.width(), box.height()) / 2);
        ZSvgIcon::paint(painter, kImageIcon,
                        QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side),
                        zPalette().iconGrey);
    }
    if (!m_badge.isEmpty()) {
        const QFont font = zText().bodySmall.withSize(12).withWeight(600).font();
        painter.setFont(font);
        const QFontMetrics metrics(font);
        // The chip sits 8 in from the corner, with 8 on each side of the text and 3 above and
        // below. A radius of half its height gives it round ends.
        const QRectF chip(8, 8, metrics.horizontalAdvance(m_badge) + 16, metrics.height() + 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(zPalette().captionScrim);
        painter.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
        painter.setPen(zPalette().white);
        painter.drawText(chip, Qt::AlignCenter, m_badge);
    }
}

// ---- OutputHistoryPromptRow ----------------------------------------------------

OutputHistoryPromptRow::OutputHistoryPromptRow(const QString& prompt, QWidget* parent)
    : QWidget(parent), m_prompt(prompt.trimmed())
{
    setObjectName(QStringLiteral("outputHistoryPromptRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ZLayoutMetrics::itemGap);
    layout->addWidget(new OutputHistoryText(texts().addons().outputHistoryPrompt(), valueFont(), kLabelGrey, 0), 1,
                      Qt::AlignTop);
    auto* value = new QHBoxLayout;
    value->setSpacing(ZLayoutMetrics::itemGap);
    // The shown text stops after four lines; copy() uses m_prompt, so the clipboard gets the
    // prompt in full.
    auto* text = new OutputHistoryText(m_prompt, valueFont(), zPalette().white, 4);
    text->setObjectName(QStringLiteral("promptText"));
    value->addWidget(text, 1, Qt::AlignTop);
    m_copy = new QToolButton;
    m_copy->setObjectName(QStringLiteral("copyPromptButton"));
    m_copy->setFixedSize(26, 26);
    m_copy->setIconSize(QSize(14, 14));
    m_copy->setCursor(Qt::PointingHandCursor);
    m_copy->setAutoRaise(true);
    // The icon is a pixmap in a fixed tint, so hover has to reach updateLook() as an event; a
    // hover rule in the style sheet would not retint it.
    m_copy->installEventFilter(this);
    connect(m_copy, &QToolButton::clicked, this, &OutputHistoryPromptRow::copy);
    value->addWidget(m_copy, 0, Qt::AlignTop);
    layout->addLayout(value, 2);
    updateLook();
}

OutputHistoryPromptRow::~OutputHistoryPromptRow() = default;

void OutputHistoryPromptRow::copy()
{
    if (auto* clipboard = platform::plugin<platform::Clipboard>())
        clipboard->setText(m_prompt);
    m_copied = true;
    updateLook();
    ZLoaders::customToast(texts().addons().outputHistoryCopyPromptSuccess());
    // The timer belongs to the row: gone with it, nothing turns back.
    m_reset = Clock::instance().start(kCopiedLookMs, this, [this] {
        // m_hovered is kept apart from m_copied, so the button falls back to the look that fits
        // where the pointer is by then.
        m_copied = false;
        updateLook();
    });
}

bool OutputHistoryPromptRow::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only noted and then passed to the base class, not swallowed, so the button
    // still handles it itself.
    if (watched == m_copy && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        m_hovered = event->type() == QEvent::Enter;
        updateLook();
    }
    return QWidget::eventFilter(watched, event);
}

void OutputHistoryPromptRow::updateLook()
{
    // The copied state outranks hover here and in the background below, so moving the pointer does
    // not hide the confirmation.
    const QColor tint = m_copied ? kSwapGreen : (m_hovered ? zPalette().white : kLabelGrey);
    m_copy->setIcon(
        QIcon(ZSvgIcon::pixmap(m_copied ? kCheckIcon : kCopyIcon, QSize(14, 14), tint, devicePixelRatioF())));
    const QColor background = m_copied ? kCopiedTint : (m_hovered ? zPalette().hoverOverlay : zPalette().transparent);
    // HexArgb keeps the alpha, which a plain colour name would drop: the copied tint is written as
    // "#3332d583".
    m_copy->setStyleSheet(
        QStringLiteral("QToolButton{background:%1;border:1px solid %2;border-radius:6px;}")
            .arg(background.name(QColor::HexArgb), (m_copied ? kSwapGreen : kPanelBorder).name(QColor::HexArgb)));
    m_copy->setToolTip(m_copied ? texts().addons().outputHistoryCopyPromptSuccess()
                                : texts().addons().outputHistoryCopyPrompt());
}

// ---- OutputHistoryPopup --------------------------------------------------------

OutputHistoryPopup::OutputHistoryPopup(ServiceContainer& container, QWidget* window, QPointer<QWidget> anchor,
                                       ImageModelPtr image, AddonOutputHistoryPtr history, std::function<void()> close)
    : QWidget(window),
      m_workspace(AddonDetailController::existingIn(container)),
      m_anchor(std::move(anchor)),
      m_image(std::move(image)),
      m_history(history ? std::move(history) : std::make_shared<const AddonOutputHistory>()),
      m_close(std::move(close))
{
    setObjectName(QStringLiteral("outputHistoryLayer"));
    // The choice of layout comes first, since both the building and wantedHeight() depend on it.
    // m_history is never null by now: a missing record has been replaced with an empty one, so the
    // builders use it untested. m_workspace may still be null.
    m_swapFace = OutputHistoryFormat::usesSwapFaceLayout(*m_history, m_workspace);
    m_panel = m_swapFace ? buildSwapFace() : buildStandard();
    m_panel->setParent(this);
    m_panel->setObjectName(QStringLiteral("outputHistoryPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground, true);
    m_panel->setStyleSheet(ZStyleSheets::panel(QStringLiteral("outputHistoryPanel"), kPanelBackground, kPanelBorder,
                                               ZLayoutMetrics::panelRadius));
    place();
}

void OutputHistoryPopup::place()
{
    QWidget* window = parentWidget();
    if (!window)
        return;
    setGeometry(window->rect());
    // The box stays empty when the anchor is gone or sits in another window. mapTo() needs its
    // target to be an ancestor of the anchor, which the window test ensures.
    QRect anchorBox;
    if (m_anchor && m_anchor->window() == window)
        anchorBox = QRect(m_anchor->mapTo(window, QPoint(0, 0)), m_anchor->size());
    const QRect box = OutputHistoryPopupController::panelGeometry(anchorBox, window->size(), wantedHeight());
    m_panel->setGeometry(box);
    raise();
}

int OutputHistoryPopup::wantedHeight() const
{
    if (!m_panel || !m_panel->layout())
        return OutputHistoryPopupController::kPanelMaxHeight;
    int wanted = m_panel->layout()->totalHeightForWidth(OutputHistoryPopupController::kPanelWidth);
    if (wanted <= 0)
        wanted = m_panel->sizeHint().height();
    // The scroll column asks for nothing of its own: its content does.
    const auto* scroll = m_panel->findChild<QScrollArea*>(QStringLiteral("outputHistoryColumn"));
    if (scroll && scroll->widget()) {
        // A scroll area wider than 100 is measured by its viewport. Otherwise the width is worked
        // out as the panel's width less 268: the preview's 220 and three paddings of 16, at both
        // sides and between the columns. At least 120 is used either way.
        const int columnWidth = std::max(120, scroll->width() > 100 ? scroll->viewport()->width()
                                                                    : OutputHistoryPopupController::kPanelWidth -
                                                                          kPreviewWidth - 3 * kPanelPadding);
        const int content = scroll->widget()->layout()->totalHeightForWidth(columnWidth);
        // The content's full height has to fit with 16 above and below, and the face-swap layout
        // adds 48 for the header row, which lies outside the scroll column. Content of 400 asks
        // for 432, or 480 with the header. What goes beyond the maximum height is scrolled.
        wanted = std::max(wanted, content + 2 * kPanelPadding + (m_swapFace ? 48 : 0));
    }
    return std::min(wanted, OutputHistoryPopupController::kPanelMaxHeight);
}

void OutputHistoryPopup::mousePressEvent(QMouseEvent* event)
{
    // A press on a bare part of the panel reaches this layer too, because a widget that does not
    // handle a press passes it to its parent. The test keeps such a press from closing the panel.
    if (!m_panel->geometry().contains(event->position().toPoint())) {
        event->accept();
        if (m_close)
            m_close();
        return;
    }
    QWidget::mousePressEvent(event);
}

void OutputHistoryPopup::paintEvent(QPaintEvent*)
{
    // Nothing is dimmed; the layer only takes the presses outside the panel.
}

// Builds the layout with one tall preview. A row is added only if its value is there and, for the
// mode, the effect amount and the level, if it fits the open add-on. An empty record leaves the
// two titles and the divider. The order of the calls is the order on screen.
QWidget* OutputHistoryPopup::buildStandard()
{
    const AddonOutputHistory& h = *m_history;
    const auto& a = texts().addons();
    const QString key = OutputHistoryFormat::currentAddonKey(m_workspace);
    const QString language = ShellServices::languageCode();
    auto* panel = new QWidget;
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
    row->setSpacing(kPanelPadding);
    auto* preview = new OutputHistoryPicture(resultSources(m_image), {});
    preview->setObjectName(QStringLiteral("resultPreview"));
    preview->setFixedSize(kPreviewWidth, kPreviewHeight);
    row->addWidget(preview, 0, Qt::AlignTop);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(ZLayoutMetrics::groupGap);
    column->addWidget(titleLabel(a.outputHistoryProcessingInfo()));
    if (!blank(h.addonName))
        column->addWidget(historyRow(a.outputHistoryAddon(), trimmed(h.addonName), 2, QStringLiteral("rowAddon")));
    if (OutputHistoryFormat::modeShown(h, key))
        column->addWidget(
            historyRow(a.outputHistoryMode(), OutputHistoryFormat::modeText(h.mode), 2, QStringLiteral("rowMode")));
    // There is no line limit here, as templateText() may return a line for each category.
    if (!blank(h.templateLabel))
        column->addWidget(historyRow(a.outputHistoryTemplate(),
                                     OutputHistoryFormat::templateText(m_workspace, *h.templateLabel, language), 0,
                                     QStringLiteral("rowTemplate")));
    if (!blank(h.prompt))
        column->addWidget(new OutputHistoryPromptRow(*h.prompt));
    if (!blank(h.referenceImageName))
        column->addWidget(referenceRow(h));
    if (!blank(h.scale))
        column->addWidget(historyRow(a.outputHistoryScale(), trimmed(h.scale), 2, QStringLiteral("rowScale")));
    if (!blank(h.photoSize))
        column->addWidget(historyRow(a.idPhotoSize(), trimmed(h.photoSize), 2, QStringLiteral("rowPhotoSize")));
    if (!blank(h.backgroundColor))
        column->addWidget(historyRow(a.idPhotoBackgroundColor(), trimmed(h.backgroundColor).toUpper(), 2,
                                     QStringLiteral("rowBackgroundColor")));
    if (h.age)
        column->addWidget(historyRow(a.age(), QString::number(*h.age), 2, QStringLiteral("rowAge")));
    if (!blank(h.effectAmount) && OutputHistoryFormat::effectAmountShown(key))
        column->addWidget(historyRow(a.effectAmount(), OutputHistoryFormat::effectAmountText(*h.effectAmount), 2,
                                     QStringLiteral("rowEffectAmount")));
    if (OutputHistoryFormat::levelShown(h, key))
        column->addWidget(historyRow(a.bodyShape().levelTitle(), OutputHistoryFormat::levelText(*h.level), 2,
                                     QStringLiteral("rowLevel")));
    // All options share one row, one to a line and without a limit; with none there is no row, so
    // the label does not stand alone.
    const QStringList options = OutputHistoryFormat::optionLines(h);
    if (!options.isEmpty())
        column->addWidget(
            historyRow(a.optionsLabel(), options.join(QLatin1Char('\n')), 0, QStringLiteral("rowOptions")));
    column->addWidget(divider());
    column->addWidget(titleLabel(a.outputHistoryOtherInfo()));
    if (h.processingTimeSec)
        column->addWidget(historyRow(a.outputHistoryProcessingTime(),
                                     OutputHistoryFormat::secondsText(*h.processingTimeSec), 2,
                                     QStringLiteral("rowProcessingTime")));
    if (h.createdAt)
        column->addWidget(historyRow(a.outputHistoryCreatedAt(), ZFormatter::formatDateTimeLocale(*h.createdAt), 2,
                                     QStringLiteral("rowCreatedAt")));
    if (!blank(h.outputResolution))
        column->addWidget(
            historyRow(a.outputHistoryResolution(), trimmed(h.outputResolution), 2, QStringLiteral("rowResolution")));
    // Takes up the spare height when the rows are shorter than the view, so they stay together at
    // the top.
    column->addStretch(1);
    row->addWidget(scrollColumn(content), 1);
    return panel;
}

// These rows are fixed, unlike those of the standard layout: a value that is missing shows a dash.
// Resolution and job id may also come from the image when the record lacks them.
QWidget* OutputHistoryPopup::buildTechnicalRows()
{
    const AddonOutputHistory& h = *m_history;
    const auto& a = texts().addons();
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("technicalRows"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ZSpacing::s);
    column->addWidget(
        historyRow(a.outputHistoryProcessingTime(),
                   h.processingTimeSec ? OutputHistoryFormat::secondsText(*h.processingTimeSec) : QStringLiteral("—"),
                   2, QStringLiteral("rowProcessingTime")));
    column->addWidget(historyRow(a.outputHistoryCreatedAt(),
                                 h.createdAt ? ZFormatter::formatDateTimeLocale(*h.createdAt) : QStringLiteral("—"), 2,
                                 QStringLiteral("rowCreatedAt")));
    column->addWidget(historyRow(a.outputHistoryResolution(), OutputHistoryFormat::resolutionText(h, m_image), 2,
                                 QStringLiteral("rowResolution")));
    column->addWidget(
        historyRow(a.outputHistoryJobId(), OutputHistoryFormat::jobIdText(h, m_image), 1, QStringLiteral("rowJobId")));
    return box;
}

// Builds the face-swap layout: a header with its own close button, two stacked pictures, and
// beside them the summary of pairs over technical rows that can be folded away. Only the column
// with the summary and the rows scrolls, so the close button stays in view.
QWidget* OutputHistoryPopup::buildSwapFace()
{
    const AddonOutputHistory& h = *m_history;
    const auto& a = texts().addons();
    auto* panel = new QWidget;
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(kPanelPadding, 12, kPanelPadding, kPanelPadding);
    outer->setSpacing(ZSpacing::m);
    auto* header = new QHBoxLayout;
    header->addWidget(titleLabel(a.outputHistoryProcessingInfo()), 1);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("outputHistoryCloseButton"));
    close->setFixedSize(ZLayoutMetrics::iconButtonSize());
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(a.outputHistoryClose());
    close->setIcon(
        QIcon(ZSvgIcon::pixmap(kCloseIcon, ZLayoutMetrics::iconSmallSize(), kLabelGrey, devicePixelRatioF())));
    close->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:6px;}"
                                        "QToolButton:hover{background:%1;}")
                             .arg(zPalette().hoverOverlay.name(QColor::HexArgb)));
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_close)
            m_close();
    });
    header->addWidget(close);
    outer->addLayout(header);

    auto* body = new QHBoxLayout;
    body->setSpacing(kPanelPadding);
    auto* panes = new QVBoxLayout;
    panes->setSpacing(ZSpacing::s);
    auto* result = new OutputHistoryPicture(resultSources(m_image), a.outputHistoryResultImage());
    result->setObjectName(QStringLiteral("resultPreview"));
    result->setFixedSize(kPreviewWidth, kSwapPaneHeight);
    auto* reference = new OutputHistoryPicture(imageSources(m_image), a.outputHistoryReferenceImage());
    reference->setObjectName(QStringLiteral("imagePreview"));
    reference->setFixedSize(kPreviewWidth, kSwapPaneHeight);
    panes->addWidget(result);
    panes->addWidget(reference);
    panes->addStretch(1);
    body->addLayout(panes);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(ZLayoutMetrics::groupGap);
    auto* summary = new QWidget;
    summary->setObjectName(QStringLiteral("swapSummary"));
    summary->setAttribute(Qt::WA_StyledBackground, true);
    summary->setStyleSheet(ZStyleSheets::panel(QStringLiteral("swapSummary"), kPaneBackground, kPanelBorder, 8));
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(ZLayoutMetrics::noticePadding());
    summaryColumn->setSpacing(ZLayoutMetrics::itemGap);
    auto* countRow = new QHBoxLayout;
    countRow->setSpacing(ZSpacing::s);
    auto* check = new QLabel;
    check->setPixmap(
        ZSvgIcon::pixmap(kCircleCheckIcon, ZLayoutMetrics::iconSmallSize(), kSwapGreen, devicePixelRatioF()));
    countRow->addWidget(check, 0, Qt::AlignTop);
    auto* count = new OutputHistoryText(OutputHistoryFormat::swappedFacesText(h),
                                        zText().bodySmall.withWeight(600).font(), zPalette().white, 2);
    count->setObjectName(QStringLiteral("swappedFacesCount"));
    countRow->addWidget(count, 1);
    summaryColumn->addLayout(countRow);
    // With no recorded pairs the loop runs over an empty list, and the card holds just the count
    // row.
    for (const QString& pair : h.swapPairs.value_or(QStringList())) {
        const auto [source, target] = OutputHistoryFormat::splitPair(pair);
        // The label reads its text as HTML, so the names are escaped; a name with "<b>" in it
        // would otherwise be taken as markup. All five values go into one arg() call, which fills
        // the places in a single pass, so a name containing "%5" is left as it is.
        auto* line = new QLabel(QStringLiteral("<span style=\"color:%1\">%2</span>&nbsp;&nbsp;"
                                               "<span style=\"color:%3\">→</span>&nbsp;&nbsp;"
                                               "<span style=\"color:%4\">%5</span>")
                                    .arg(zPalette().white.name(), source.toHtmlEscaped(), kLabelGrey.name(),
                                         kSwapGreen.name(), target.toHtmlEscaped()));
        line->setObjectName(QStringLiteral("swapPair"));
        line->setTextFormat(Qt::RichText);
        line->setFont(valueFont());
        line->setWordWrap(true);
        summaryColumn->addWidget(line);
    }
    column->addWidget(summary);

    auto* heading = new QToolButton;
    heading->setObjectName(QStringLiteral("technicalHeading"));
    heading->setCursor(Qt::PointingHandCursor);
    heading->setAutoRaise(true);
    heading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(ZLayoutMetrics::rowInset());
    headingRow->setSpacing(ZLayoutMetrics::itemGap);
    m_technicalArrow = new QLabel;
    headingRow->addWidget(m_technicalArrow);
    auto* headingText = titleLabel(a.outputHistoryTechnicalInfo());
    // Presses on the text go through to the button beneath, so the heading reacts there as well.
    headingText->setAttribute(Qt::WA_TransparentForMouseEvents);
    headingRow->addWidget(headingText, 1);
    // A tool button takes its size hint from its own text and icon, and this one has neither, so
    // the height is set from the label: its hint plus 8.
    heading->setMinimumHeight(headingText->sizeHint().height() + 8);
    heading->setStyleSheet(QStringLiteral("QToolButton{border:none;}"));
    connect(heading, &QToolButton::clicked, this, &OutputHistoryPopup::toggleTechnical);
    column->addWidget(heading);
    m_technical = buildTechnicalRows();
    column->addWidget(m_technical);
    column->addStretch(1);
    body->addWidget(scrollColumn(content), 1);
    outer->addLayout(body, 1);
    // Flipping the flag and then toggling it back keeps its starting value but runs the code that
    // sets the arrow and the visibility. A flag that starts false goes to true and back to false,
    // which hides the rows beside a right arrow. Both widgets have to exist by now.
    m_technicalExpanded = !m_technicalExpanded;
    toggleTechnical();
    return panel;
}

// Changes the visibility and the arrow but not the panel's geometry, so after a click the panel
// keeps its height and the column scrolls if the rows need more room. The first run comes before
// place(), so rows folded at the start do not add to the height.
void OutputHistoryPopup::toggleTechnical()
{
    m_technicalExpanded = !m_technicalExpanded;
    if (m_technical)
        m_technical->setVisible(m_technicalExpanded);
    if (m_technicalArrow)
        m_technicalArrow->setPixmap(ZSvgIcon::pixmap(m_technicalExpanded ? kArrowDownIcon : kArrowRightIcon,
                                                     QSize(14, 14), kLabelGrey, devicePixelRatioF()));
}

} // namespace zarvi
