/*
 * Shows a holder's prompt in an edit field and carries changes both ways: typing goes from the
 * field to the document and its observable copy, and text set by the program goes from the
 * document to the field. A flag held during each transfer stops the echo from starting another
 * one. Typed text is cut to the limit, program text is not. Below the field the saved prompts of
 * the current add-on are listed; a tap writes one into the document, so it reaches the field by
 * the same path. A deletion runs as a coroutine once the user confirms it.
 */
#include "features/workspace/settings/shared/addon_prompt_section.h"

#include "common/widgets/button_secondary.h"
#include "common/widgets/prompts/user_prompt_thumbnail.h"
#include "common/widgets/z_svg_icon.h"
#include "common/widgets/z_text_app_field.h"
#include "core/service_container.h"
#include "data/repositories/user_prompt_repository.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/settings/shared/addon_prompt_field.h"
#include "features/workspace/settings/shared/save_prompt_dialog.h"
#include "localization/locale_settings.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/formatters/text_limit.h"
#include "utils/network/service_error_rules.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

namespace zarvi {

namespace {

QString textOf(const QJsonObject& record, const char* key)
{
    return UserPromptRepository::textOf(record, QLatin1String(key));
}

QString htmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

QWidget* zPromptNameMessage(const QString& message, const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    // The search is by exact, case-sensitive text, so a message that changes the name's spelling
    // gives null.
    const qsizetype at = message.indexOf(name);
    if (at < 0)
        return nullptr;
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("promptNameMessage"));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // Each piece is escaped by itself because the label reads rich text: a name such as "<i>"
    // appears as typed. For "Prompt Sky deleted" and "Sky", at is 7, so the pieces are "Prompt ",
    // the bold "Sky" and, from 10 on, " deleted". The label has no parent; the caller has to pass
    // it on to an owner.
    label->setText(htmlEscaped(message.left(at)) + QStringLiteral("<b>") + htmlEscaped(name) + QStringLiteral("</b>") +
                   htmlEscaped(message.mid(at + name.size())));
    label->setFont(zText().bodySmall.font());
    label->setStyleSheet(ZStyleSheets::textColour(zPalette().white));
    return label;
}

// ---- SavePromptButton ------------------------------------------------------

SavePromptButton::SavePromptButton(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container)
{
    setObjectName(QStringLiteral("savePromptButton"));
    setCursor(Qt::PointingHandCursor);
}

QSize SavePromptButton::sizeHint() const
{
    const QFontMetrics metrics(zText().bodySmall.withSize(12).font());
    // Icon 16, gap 4, the text and 4 to spare. paintEvent starts the text at x = 20 for the same
    // reason, so the two must change together.
    return {16 + 4 + metrics.horizontalAdvance(t().addons().savePrompt()) + 4, 20};
}

void SavePromptButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage icon(QStringLiteral(":/zarvi/icons/bookmark.png"));
    // Centres the icon vertically: at the hinted height of 20 it starts at y = 2.
    painter.drawImage(QRectF(0, (height() - 16) / 2.0, 16, 16), icon);
    painter.setFont(zText().bodySmall.withSize(12).font());
    painter.setPen(zPalette().textPrimary);
    painter.drawText(QRect(20, 0, width() - 20, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     t().addons().savePrompt());
}

void SavePromptButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The release has to fall inside the button, so dragging off it before letting go cancels the
    // tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        SavePromptDialog::show(m_container, m_content);
    QWidget::mouseReleaseEvent(event);
}

// ---- SavedPromptsList ------------------------------------------------------

SavedPromptsList::SavedPromptsList(ServiceContainer& container, QTextDocument* promptController, QWidget* parent)
    : QWidget(parent), m_container(container), m_controller(promptController), m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("savedPromptsList"));
    m_column->setContentsMargins(0, 16, 0, 0);
    m_column->setSpacing(ZLayoutMetrics::itemGap);
    // Asked before the next line, which would make the answer true in every case. Only a store
    // that was there already is fetched from here.
    const bool registered = m_container.isRegistered<UserPromptRepository>();
    UserPromptRepository& repository = UserPromptRepository::in(m_container); // registers it when missing
    if (registered) {
        // The store is passed as a parameter, not captured: the lambda is a temporary that is gone
        // after this statement, while parameters live in the coroutine's own frame until it ends.
        [](QPointer<UserPromptRepository> store) -> QCoro::Task<> {
            if (!store)
                co_return;
            auto fetching = store->fetchUserPrompts();
            co_await fetching;
        }(&repository);
    }
    connect(&repository.prompts, &ObservableBase::changed, this, [this] { rebuild(); });
    connect(&m_container, &ServiceContainer::registrationChanged, this, [this] { watchWorkspace(); });
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { rebuild(); });
    watchWorkspace();
}

void SavedPromptsList::watchWorkspace()
{
    // The old connection goes first. Otherwise each registration change would add another one, and
    // a single add-on change would rebuild the list several times or follow a workspace that is no
    // longer current.
    disconnect(m_addonWatch);
    if (AddonDetailController* workspace = AddonDetailController::existingIn(m_container))
        m_addonWatch = connect(&workspace->currentAddon, &ObservableBase::changed, this, [this] { rebuild(); });
    // The workspace itself may have changed, and with it the key that filters the list, so the
    // rows are worked out again even without an add-on signal.
    rebuild();
}

QString SavedPromptsList::currentAddonKey() const
{
    AddonDetailController* workspace = AddonDetailController::existingIn(m_container);
    if (!workspace || !workspace->currentAddon.hasValue())
        return {};
    return workspace->currentAddon.value()->key;
}

QList<QJsonObject> SavedPromptsList::promptsFor(const QList<QJsonObject>& prompts, const QString& addonKey)
{
    if (addonKey.isEmpty())
        return prompts;
    QList<QJsonObject> listed;
    for (const QJsonObject& prompt : prompts) {
        const QJsonValue addon = prompt.value(QStringLiteral("addon"));
        bool matches = false;
        // An "addon" that is missing or of another type, such as a number, matches no key, so that
        // prompt is listed only when the key is empty. The order of the prompts is kept.
        if (addon.isString()) {
            matches = addon.toString() == addonKey;
        } else if (addon.isObject()) {
            const QJsonObject map = addon.toObject();
            matches = UserPromptRepository::textOf(map, QStringLiteral("key")) == addonKey ||
                      UserPromptRepository::textOf(map, QStringLiteral("function")) == addonKey;
        }
        if (matches)
            listed.append(prompt);
    }
    return listed;
}

void SavedPromptsList::rebuild()
{
    // A registration change leads here too, so the store may be gone by now; the rows then stay as
    // they are.
    if (!m_container.isRegistered<UserPromptRepository>())
        return;
    const QList<QJsonObject> listed =
        promptsFor(m_container.find<UserPromptRepository>().prompts.values(), currentAddonKey());
    // A fetch that brings the same prompts changes nothing on screen.
    if (m_built && listed == m_shown && m_builtLocale == int(LocaleSettings::instance().currentLocale()))
        return;
    // Without this flag a first build with no prompts would equal the empty m_shown, return early
    // and never hide the list. The locale is remembered as well because the title and the menu
    // text are translated: the same prompts in another language need new rows.
    m_built = true;
    m_builtLocale = int(LocaleSettings::instance().currentLocale());
    // takeAt hands over the layout entry but not its widget, so the two are deleted separately.
    // The widget is hidden at once and deleted later, from the event loop, in case the rebuild was
    // started by one of its own handlers.
    while (QLayoutItem* entry = m_column->takeAt(0)) {
        if (QWidget* widget = entry->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete entry;
    }
    m_shown = listed;
    // Hidden when empty, so that the top margin of 16 takes no room under the field.
    setVisible(!listed.isEmpty());
    if (listed.isEmpty())
        return;
    auto* title = new QLabel(t().addons().savedPrompts(), this);
    title->setObjectName(QStringLiteral("savedPromptsTitle"));
    title->setFont(zText().titleSmall.withSize(14).withWeight(600).font());
    title->setStyleSheet(ZStyleSheets::textColour(zPalette().textPrimary));
    m_column->addWidget(title);
    for (const QJsonObject& prompt : listed)
        m_column->addWidget(item(prompt));
}

namespace {

// One saved prompt: picture, name and content on one line each, a menu.
class SavedPromptItem : public QWidget {
public:
    SavedPromptItem(const UserPromptRepository* store, const QJsonObject& prompt, std::function<void()> onTap,
                    QWidget* parent)
        : QWidget(parent), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("savedPromptItem"));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#savedPromptItem { background: %1; border-radius: 8px; }")
                          .arg(zPalette().surfaceField.name()));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 8, 4, 8);
        row->setSpacing(ZLayoutMetrics::groupGap);
        const QString id = textOf(prompt, "id");
        row->addWidget(buildUserPromptThumbnail(store, id, 44, 44, 6, this));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(ZSpacing::xxs);
        m_name = new QLabel(this);
        m_name->setObjectName(QStringLiteral("savedPromptName"));
        m_name->setFont(zText().bodySmall.withSize(13).withWeight(600).font());
        m_name->setStyleSheet(ZStyleSheets::textColour(zPalette().textPrimary));
        m_content = new QLabel(this);
        m_content->setObjectName(QStringLiteral("savedPromptContent"));
        m_content->setFont(zText().bodySmall.withSize(12).font());
        m_content->setStyleSheet(ZStyleSheets::textColour(zPalette().textHint));
        // With the Ignored policy the width of the text has no say in the layout: a long name or
        // content is cut instead of widening the form.
        for (QLabel* label : {m_name, m_content}) {
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            label->setMinimumWidth(0);
        }
        m_fullName = textOf(prompt, "name");
        // Folds line breaks and runs of blanks into single blanks, so "a\n  b" shows as "a b".
        // This is for display only. Both labels stay empty until the first resizeEvent, which
        // knows the width to cut to.
        m_fullContent = textOf(prompt, "content").simplified();
        texts->addWidget(m_name);
        texts->addWidget(m_content);
        row->addLayout(texts, 1);
    }
    void addMenu(QWidget* menu) { static_cast<QHBoxLayout*>(layout())->addWidget(menu, 0, Qt::AlignVCenter); }
    QString fullName() const { return m_fullName; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The text is cut anew from the full strings each time, not from what the labels show, so
        // a wider row brings back what a narrow one cut.
        QWidget::resizeEvent(event);
        // Each on one line, cut with an ellipsis.
        for (auto [label, text] : {std::pair{m_name, m_fullName}, std::pair{m_content, m_fullContent}})
            label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, label->width())));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
    QLabel* m_name;
    QLabel* m_content;
    QString m_fullName;
    QString m_fullContent;
};

} // namespace

QWidget* SavedPromptsList::item(const QJsonObject& prompt)
{
    // Taken as stored, with its line breaks, not in the folded form that the row shows. Setting it
    // on the document makes AddonPromptSection::onControllerChanged bring it into the field.
    const QString content = textOf(prompt, "content");
    auto* widget = new SavedPromptItem(
        m_container.findOrNull<UserPromptRepository>(), prompt,
        [this, content] {
            // Put in by the program: not cut to the limit.
            if (m_controller)
                m_controller->setPlainText(content);
        },
        this);
    ZPopupMenuEntry entry;
    entry.text = t().addons().deletePrompt();
    entry.iconPath = QStringLiteral("assets/icons/trash-icon.svg");
    entry.destructive = true;
    // The callback is held by the menu, so it checks that the list still exists before it calls
    // back.
    QPointer<SavedPromptsList> self(this);
    entry.onTap = [self, prompt] {
        if (self)
            self->confirmDelete(prompt);
    };
    QWidget* menu = ZFullScreenLoader::customPopupMenu({entry}, widget);
    menu->setObjectName(QStringLiteral("savedPromptMenu"));
    widget->addMenu(menu);
    return widget;
}

void SavedPromptsList::confirmDelete(const QJsonObject& prompt)
{
    const QString id = textOf(prompt, "id");
    const QString name = textOf(prompt, "name");
    // The store of this list's container, kept for when the deletion is confirmed.
    QPointer<UserPromptRepository> store(&UserPromptRepository::in(m_container));
    ZPopupDialogOptions options;
    options.secondaryText = t().general().cancel();
    options.onPressSecondaryButton = [](const ZDialogRef& dialog) { dialog.close(); };
    ZFullScreenLoader::openPopupDialog(
        nullptr,
        [id, name, store](const ZDialogRef& dialog) {
            // The question is closed before the loader opens, so the two are not on screen
            // together.
            dialog.close();
            if (!store)
                return;
            // The id, the name and the store are copied into the coroutine's frame, since the
            // deletion goes on after this callback has returned and its captures may be gone. No
            // row is removed here: the list rebuilds when the store's prompts change.
            [](QString promptId, QString promptName, QPointer<UserPromptRepository> owner) -> QCoro::Task<> {
                ZFullScreenLoader::popUpCircular();
                try {
                    auto deleting = owner->deletePrompt(promptId);
                    const bool deleted = co_await deleting;
                    // A false result shows no message; only the loader goes away.
                    if (deleted) {
                        const QString message = t().addons().deletePromptSuccess({.name = promptName});
                        ZLoaders::successSnackBar(t().success().title(), message,
                                                  zPromptNameMessage(message, promptName));
                    }
                } catch (const ZExceptions& error) {
                    ZLoaders::errorSnackBar(t().error().general().title(), error.message);
                } catch (const ServiceError& error) {
                    ZLoaders::errorSnackBar(t().error().general().title(), error.message());
                } catch (const std::exception& error) {
                    ZLoaders::errorSnackBar(t().error().general().title(), QString::fromUtf8(error.what()));
                }
                // Stands after the handlers, so the loader is taken down after a success, a false
                // result or a caught error alike. A return added above it would leave the loader
                // up.
                ZFullScreenLoader::stopLoading();
            }(id, name, store);
        },
        t().general().delete_(), t().addons().deletePromptConfirm(), t().addons().deletePromptTitle(), options);
}

// ---- AddonPromptSection ----------------------------------------------------

AddonPromptSection* AddonPromptSection::forField(ServiceContainer& container, AddonPromptField& field, int maxLength,
                                                 std::function<void()> onGenerate, QWidget* parent)
{
    // Params keeps plain addresses into the field, among them that of its observable copy, so the
    // field has to outlive the section. The hint and the line count keep their defaults.
    Params params;
    params.promptController = field.promptController;
    params.prompt = &field.prompt;
    params.maxLength = maxLength;
    params.onGenerate = std::move(onGenerate);
    return new AddonPromptSection(container, std::move(params), parent);
}

AddonPromptSection::AddonPromptSection(ServiceContainer& container, Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)), m_controller(m_params.promptController)
{
    setObjectName(QStringLiteral("addonPromptSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    ZTextAppField::Options options;
    options.hint = m_params.hintText.value_or(t().addons().hintPrompt());
    // At least two lines, whatever the caller asks for: 1 becomes 2 and 10 stays 10.
    options.maxLines = std::max(2, m_params.maxLines);
    options.contentPadding = QMargins(14, 12, 14, 36); // room for the counter
    options.fillColor = zPalette().surfaceField;
    options.textStyle = zText().bodyMedium.withColor(zPalette().textPrimary);
    m_field = new ZTextAppField(options, this);
    m_field->setObjectName(QStringLiteral("promptField"));
    column->addWidget(m_field);

    // A child of the field but in no layout of it, so that it can lie over the text area.
    // placeOverlay positions it by hand.
    m_overlay = new QWidget(m_field);
    m_overlay->setObjectName(QStringLiteral("promptCounterRow"));
    auto* overlayRow = new QHBoxLayout(m_overlay);
    overlayRow->setContentsMargins(0, 0, 0, 0);
    overlayRow->setSpacing(ZSpacing::m);
    m_save = new SavePromptButton(container, m_overlay);
    overlayRow->addWidget(m_save);
    m_counter = new QLabel(m_overlay);
    m_counter->setObjectName(QStringLiteral("promptCounter"));
    m_counter->setFont(zText().bodySmall.withSize(12).font());
    overlayRow->addWidget(m_counter);
    // No layout moves the counter row, so the field's resize and show events have to.
    m_field->installEventFilter(this);

    if (m_params.onGenerate) {
        column->addSpacing(ZSpacing::m);
        // Created without a parent; adding it to the column makes it a child of this section.
        m_generate = new ButtonSecondary(t().addons().generate(), m_params.onGenerate);
        m_generate->setObjectName(QStringLiteral("generatePromptButton"));
        column->addWidget(m_generate);
    }
    m_saved = new SavedPromptsList(container, m_params.promptController, this);
    column->addWidget(m_saved);

    if (m_controller) {
        m_syncing = true;
        // Filled before either change handler is attached, so an initial text over the limit is
        // shown whole instead of being cut.
        m_field->setText(m_controller->toPlainText());
        m_syncing = false;
        connect(m_controller, &QTextDocument::contentsChanged, this, [this] { onControllerChanged(); });
        // The holder's copy follows its text.
        if (m_params.prompt)
            m_params.prompt->set(m_controller->toPlainText());
    }
    m_field->setOnChanged([this](const QString& text) { onFieldChanged(text); });
    // Covers a copy that the holder changes directly: the counter and the save button follow it
    // even when neither the field nor the document has changed.
    if (m_params.prompt)
        connect(m_params.prompt, &ObservableBase::changed, this, [this] { refreshCounter(); });
    refreshCounter();
}

void AddonPromptSection::onFieldChanged(const QString& text)
{
    // Set while this class itself writes to the field; handling that echo would cut program text
    // and write it back to the document.
    if (m_syncing)
        return;
    QString kept = text;
    // With a limit of 4000, a text of 4000 passes unchanged and one of 4001 is cut.
    if (text.size() > m_params.maxLength) {
        kept = TextLimit::cut(text, m_params.maxLength);
        m_syncing = true;
        m_field->setText(kept);
        // Replacing the whole text loses the cursor's place, so it is put at the end, where typing
        // goes on.
        if (QPlainTextEdit* edit = m_field->textEdit())
            edit->moveCursor(QTextCursor::End);
        m_syncing = false;
    }
    // Compared first, because setting the same text again would reset the document and signal a
    // change for nothing.
    if (m_controller && m_controller->toPlainText() != kept) {
        m_syncing = true;
        m_controller->setPlainText(kept);
        m_syncing = false;
    }
    // Done even when the document already held the text, so the copy matches before the counter
    // reads it.
    if (m_params.prompt)
        m_params.prompt->set(kept);
    refreshCounter();
}

void AddonPromptSection::onControllerChanged()
{
    // The flag is set when the change came from onFieldChanged, which updates the copy and the
    // counter itself.
    if (m_syncing || !m_controller)
        return;
    // Text put in by the program is shown as it is, longer than the limit too.
    const QString text = m_controller->toPlainText();
    // Keeps onFieldChanged from cutting this text. The user's next edit does go through it, so a
    // prompt of 4200 under a limit of 4000 stays whole only until it is edited.
    m_syncing = true;
    // An equal text is not set again, which leaves the cursor where the user has it.
    if (m_field->text() != text) {
        m_field->setText(text);
        if (QPlainTextEdit* edit = m_field->textEdit())
            edit->moveCursor(QTextCursor::End);
    }
    m_syncing = false;
    if (m_params.prompt)
        m_params.prompt->set(text);
    refreshCounter();
}

void AddonPromptSection::refreshCounter()
{
    const QString value = m_params.prompt ? m_params.prompt->value() : m_field->text();
    // Counts UTF-16 units, as the cut in onFieldChanged does: one emoji may count as 2. Blanks at
    // the ends count too, while AddonPromptField::filled trims them, so a prompt of three blanks
    // shows 3 and is still not filled.
    const qsizetype count = value.size();
    m_counter->setText(QString::number(count) + QStringLiteral(" / ") + QString::number(m_params.maxLength));
    // The limit itself is still grey: 4000 of 4000 is grey, 4001 is red.
    const QColor colour = count > m_params.maxLength ? kCounterRed : kCounterGrey;
    m_counter->setStyleSheet(ZStyleSheets::textColour(colour));
    // The button keeps its own copy of the text for the dialog, so it must be handed over on each
    // change.
    m_save->setContent(value);
    m_save->setVisible(!value.isEmpty());
    // Comes last, since a longer count or a save button that appears or goes changes the width of
    // the row.
    placeOverlay();
}

void AddonPromptSection::placeOverlay()
{
    m_overlay->adjustSize();
    const QSize size = m_overlay->sizeHint();
    // Keeps the row 12 from the right edge and 8 from the bottom. In a field of 400 by 200, a row
    // of 150 by 20 goes to x = 238, y = 172; its 28 from the bottom fit into the 36 of bottom
    // padding.
    m_overlay->setGeometry(m_field->width() - size.width() - 12, m_field->height() - size.height() - 8, size.width(),
                           size.height());
    // Keeps the row above the field's other children, which would otherwise be able to cover it.
    m_overlay->raise();
}

bool AddonPromptSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeOverlay();
    // The event is only watched, not consumed: the field still handles its own resize and show.
    return QWidget::eventFilter(watched, event);
}

} // namespace zarvi
