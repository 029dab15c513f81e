/*
 * Draws one saved prompt as a clickable card: a thumbnail on top, then the name, the opening lines
 * of the content, and a bottom row with the addon label and the first tag. The constructor reads
 * these values from the prompt's JSON once and keeps the full name, content and addon strings in
 * members. Each resize cuts the label texts again from those members, so a card that grows regains
 * text it had lost. Hovering reveals the edit and delete buttons, which float over the thumbnail
 * outside the layout. Edits and deletions are left to the two callbacks, either of which may be
 * empty.
 */
#include "features/preferences/saved_prompts/prompt_card_widget.h"

#include "common/widgets/prompts/user_prompt_thumbnail.h"
#include "common/widgets/z_svg_icon.h"
#include "core/service_container.h"
#include "data/repositories/user_prompt_repository.h"
#include "features/catalogue/addon_controller.h"
#include "utils/helpers/shell_services.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarvi {

namespace {

const QString kEditIcon = QStringLiteral("assets/icons/edit-icon.svg");
const QString kDeleteIcon = QStringLiteral("assets/icons/trash-icon.svg");
constexpr int kButtonSize = 32;
constexpr int kPadding = 14;

// Accepts both shapes an addon reference can have, a plain string or an object. In an object a
// "key" that is present and not null wins even when it is blank; "function" is read only when
// "key" is absent or null. Other JSON types give an empty string.
QString keyFromValue(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().trimmed();
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        const QString key = UserPromptRepository::textOf(object, QStringLiteral("key"));
        if (object.contains(QStringLiteral("key")) && !object.value(QStringLiteral("key")).isNull())
            return key.trimmed();
        return UserPromptRepository::textOf(object, QStringLiteral("function")).trimmed();
    }
    return {};
}

// The button is in no layout, so placeButtons() has to position it, and it stays hidden until
// setHovered() shows it.
QToolButton* cornerButton(const QString& icon, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setIcon(
        QIcon(ZSvgIcon::pixmap(icon, ZLayoutMetrics::iconSmallSize(), zPalette().white, parent->devicePixelRatioF())));
    button->setIconSize(ZLayoutMetrics::iconSmallSize());
    button->setStyleSheet(QStringLiteral("QToolButton{background:rgba(0,0,0,153);border:1px solid rgba(255,255,255,40);"
                                         "border-radius:8px;}"
                                         "QToolButton:hover{background:rgba(0,0,0,200);}"));
    button->hide();
    return button;
}

// The first `lines` lines of `text` at `width`, the last one cut with an
// ellipsis when more follows.
QString firstLines(const QString& text, const QFont& font, int width, int lines)
{
    if (width <= 0 || text.isEmpty())
        return text;
    const QFontMetrics metrics(font);
    QString prepared = text;
    // QTextLayout does not break at '\n', only at the Unicode line separator, so the text's own
    // line breaks are converted first.
    prepared.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(prepared, font);
    layout.beginLayout();
    QStringList shown;
    int used = 0;
    bool more = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // One line beyond the limit is laid out just to learn whether text remains. With a limit
        // of 2, the third valid line sets `more` and is not shown.
        if (used == lines) {
            more = true;
            break;
        }
        shown << prepared.mid(line.textStart(), line.textLength());
        ++used;
    }
    layout.endLayout();
    if (more && !shown.isEmpty()) {
        // The last line is rebuilt from all the remaining text, not just its own part, so that
        // eliding has something to cut. simplified() turns the separators into spaces, since the
        // result must stay on one line.
        const QString rest = prepared.mid(layout.lineAt(lines - 1).textStart()).simplified();
        shown.last() = metrics.elidedText(rest, Qt::ElideRight, width);
    }
    for (QString& line : shown)
        line = line.trimmed();
    return shown.join(QLatin1Char('\n'));
}

} // namespace

// The first field that is present and not null decides, even if it yields an empty key: a blank
// "addon" does not fall through to "addon_name", nor a blank "addon_name" to "category".
QString PromptCardWidget::addonKeyOf(const QJsonObject& prompt, bool withFallbacks)
{
    if (prompt.contains(QStringLiteral("addon")) && !prompt.value(QStringLiteral("addon")).isNull())
        return keyFromValue(prompt.value(QStringLiteral("addon")));
    if (!withFallbacks)
        return {};
    for (const char* name : {"addon_name", "category"}) {
        const QString key = QLatin1String(name);
        if (prompt.contains(key) && !prompt.value(key).isNull())
            return keyFromValue(prompt.value(key));
    }
    return {};
}

// Without a catalogue, or when no entry has this key, the raw key serves as the label. An empty
// key gives an empty label.
QString PromptCardWidget::addonLabelFor(const AddonController* catalogue, const QString& key)
{
    if (key.isEmpty())
        return {};
    if (catalogue) {
        const QList<AddonModelPtr> list = catalogue->namingCatalogue();
        for (const AddonModelPtr& addon : list)
            if (addon && addon->key == key)
                return addon->getLocalizedName(ShellServices::languageCode());
    }
    return key;
}

PromptCardWidget::PromptCardWidget(QJsonObject prompt, const AddonController* catalogue, std::function<void()> onEdit,
                                   std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), m_prompt(std::move(prompt)), m_onEdit(std::move(onEdit)), m_onDelete(std::move(onDelete))
{
    setObjectName(QStringLiteral("promptCard"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    const QString id = UserPromptRepository::textOf(m_prompt, QStringLiteral("id"));
    m_nameText = UserPromptRepository::textOf(m_prompt, QStringLiteral("name"));
    m_contentText = UserPromptRepository::textOf(m_prompt, QStringLiteral("content"));
    const QJsonArray tags = m_prompt.value(QStringLiteral("tags")).toArray();
    const QString firstTag = tags.isEmpty() ? QString() : tags.first().toString();
    m_addonLabel = addonLabelFor(catalogue, addonKeyOf(m_prompt, true));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The repository is looked up through the catalogue's container, so a card built without a
    // catalogue passes null here. An empty id is passed as no id at all.
    m_thumbnail = new UserPromptThumbnail(catalogue ? catalogue->container().findOrNull<UserPromptRepository>() : nullptr,
                                          id.isEmpty() ? std::nullopt : std::optional<QString>(id), 340, kPictureHeight,
                                          kRadius);
    m_thumbnail->setUpperCornersOnly(true);
    // The thumbnail and the text area let mouse events through, so a click on them reaches the
    // card's own mouseReleaseEvent().
    m_thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(m_thumbnail);

    auto* lower = new QWidget;
    lower->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* text = new QVBoxLayout(lower);
    text->setContentsMargins(kPadding, 12, kPadding, kPadding);
    text->setSpacing(ZLayoutMetrics::itemGap);
    m_name = new QLabel;
    m_name->setObjectName(QStringLiteral("promptName"));
    m_name->setFont(zText().titleSmall.withWeight(600).font());
    m_name->setStyleSheet(ZStyleSheets::textColour(zPalette().textPrimary));
    m_content = new QLabel;
    m_content->setObjectName(QStringLiteral("promptContent"));
    m_content->setFont(zText().bodySmall.font());
    m_content->setStyleSheet(ZStyleSheets::textColour(zPalette().textHint));
    m_content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->addWidget(m_name);
    text->addWidget(m_content, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(ZSpacing::s);
    m_addon = new QLabel;
    m_addon->setObjectName(QStringLiteral("promptAddon"));
    m_addon->setFont(zText().bodySmall.font());
    m_addon->setStyleSheet(ZStyleSheets::textColour(zPalette().textMuted));
    // Ignoring the size hint keeps a long addon label from demanding width; it takes what the tag
    // leaves, and elide() cuts it to match.
    m_addon->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_tag = new QLabel(firstTag);
    m_tag->setObjectName(QStringLiteral("promptTag"));
    m_tag->setFont(zText().bodySmall.withSize(11).font());
    m_tag->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:6px;padding:2px 8px;")
                             .arg(zPalette().textPrimary.name(), zPalette().borderChip.name()));
    // A tag that merely repeats the addon label is hidden, ignoring case: "Portrait" beside
    // "portrait" shows once.
    m_tag->setVisible(!firstTag.isEmpty() && firstTag.toLower() != m_addonLabel.toLower());
    bottom->addWidget(m_addon, 1);
    bottom->addWidget(m_tag, 0, Qt::AlignRight | Qt::AlignVCenter);
    text->addLayout(bottom);
    column->addWidget(lower, 1);

    m_editButton = cornerButton(kEditIcon, QStringLiteral("editPrompt"), this);
    m_deleteButton = cornerButton(kDeleteIcon, QStringLiteral("deletePrompt"), this);
    connect(m_editButton, &QToolButton::clicked, this, [this] {
        if (m_onEdit)
            m_onEdit();
    });
    connect(m_deleteButton, &QToolButton::clicked, this, [this] {
        if (m_onDelete)
            m_onDelete();
    });
    // The name, content and addon labels have no text until this call, which needs all of them and
    // the tag to exist.
    elide();
}

void PromptCardWidget::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    m_editButton->setVisible(hovered);
    m_deleteButton->setVisible(hovered);
    if (hovered) {
        // The thumbnail covers the same corner, so the buttons must be above it to be seen and
        // clicked.
        m_editButton->raise();
        m_deleteButton->raise();
    }
    update();
}

void PromptCardWidget::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void PromptCardWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void PromptCardWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // The widget that took the press also receives the release, even outside its bounds, so the
    // position check lets a user cancel by dragging off the card.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onEdit)
        m_onEdit();
}

void PromptCardWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel border on whole pixels; without it the outer half
    // of the stroke would be clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, kRadius, kRadius);
    painter.fillPath(path, m_hovered ? QColor(0x22, 0x22, 0x24) : QColor(0x1A, 0x1A, 0x1C));
    painter.setPen(QPen(m_hovered ? QColor(0x5C, 0x5C, 0x5C) : zPalette().borderChip, 1));
    painter.drawPath(path);
}

void PromptCardWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_thumbnail->setFixedSize(width(), kPictureHeight);
    placeButtons();
    elide();
}

// Places the buttons from the right edge. At width 300 delete starts at 290 - 32 = 258 and edit at
// 290 - 64 - 6 = 220, leaving a gap of 6 between them.
void PromptCardWidget::placeButtons()
{
    const int top = 10;
    const int right = width() - 10;
    m_deleteButton->move(right - kButtonSize, top);
    m_editButton->move(right - 2 * kButtonSize - 6, top);
}

void PromptCardWidget::elide()
{
    const int inner = width() - 2 * kPadding;
    const QFontMetrics nameMetrics(m_name->font());
    m_name->setText(nameMetrics.elidedText(m_nameText, Qt::ElideRight, inner));
    m_content->setText(firstLines(m_contentText, m_content->font(), inner, kContentLines));
    // isVisibleTo() is used because isVisible() is false until the card itself is shown, which
    // would leave the tag out of the sum. At width 300 the inner width is 272; a tag 60 wide
    // reserves 68, leaving 204 for the addon label.
    const int tagWidth = m_tag->isVisibleTo(this) ? m_tag->sizeHint().width() + 8 : 0;
    const QFontMetrics addonMetrics(m_addon->font());
    m_addon->setText(addonMetrics.elidedText(m_addonLabel, Qt::ElideRight, qMax(0, inner - tagWidth)));
}

} // namespace zarvi
