/*
 * Builds the feedback dialog as a view over FeedbackController. Control runs in a loop: an edit,
 * click or drop writes an observable or starts a controller task, the observable's changed signal
 * calls refresh, and refresh reads the report back into the image areas, the counter and the send
 * button. openFrom lets the controller prepare the report first and creates the dialog in the
 * callback, because the constructor copies the page name and comment into the fields once. The
 * image and send callbacks hold the controller through QPointer, so they do nothing after it is
 * gone.
 */
#include "features/preferences/feedback/feedback_modal.h"

#include "common/widgets/button_primary.h"
#include "common/widgets/header/z_section_header.h"
#include "common/widgets/upload/drag_overlay.h"
#include "common/widgets/z_option_checkbox.h"
#include "common/widgets/z_paint.h"
#include "common/widgets/z_svg_icon.h"
#include "common/widgets/z_text_app_field.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "features/preferences/feedback/feedback_controller.h"
#include "localization/locale_settings.h"
#include "utils/theme/z_app_theme.h"
#include "utils/theme/z_layout_metrics.h"
#include "utils/theme/z_style_sheets.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarvi {

namespace {

// The constructors read these texts once, so an open dialog keeps the language it was opened in.
const Translations& texts()
{
    return LocaleSettings::instance().currentTranslations();
}

// The label is rich text so that the star can have its own colour; the text is escaped so that a
// "<" or "&" in a translation is not read as markup. `required` adds the star and nothing more:
// the check itself is validateForm's.
QLabel* fieldLabel(const QString& text, bool required, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setFont(ZAppTheme::font(14, 500));
    label->setStyleSheet(ZStyleSheets::textColourOnClear(zPalette().textPrimary));
    label->setText(
        text.toHtmlEscaped() +
        (required ? QStringLiteral("<span style='color:%1'> *</span>").arg(zPalette().danger.name()) : QString()));
    return label;
}

// A dashed box of image thumbnails (80 × 80, cropped, with a remove
// cross), or its hint when empty; a click picks, files dropped on it are
// handed over, and the small drop layer covers it while files hover.
class ImageArea : public QWidget {
public:
    // The owner decides what the input does. Each function is tested before it is called, so one
    // may be left empty.
    struct Actions {
        std::function<void()> pick;
        std::function<void(QStringList)> drop;
        std::function<void(bool)> dragging;
        std::function<void(const QString&)> remove;
    };
    ImageArea(QString hint, Actions actions, QWidget* parent) : QWidget(parent), m_actions(std::move(actions))
    {
        setAcceptDrops(true);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(95);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        m_hint = new QLabel(hint, this);
        m_hint->setAlignment(Qt::AlignCenter);
        m_hint->setWordWrap(true);
        m_hint->setFont(ZAppTheme::font(13, 400));
        m_hint->setStyleSheet(ZStyleSheets::textColourOnClear(zPalette().textHint));
        column->addWidget(m_hint);
        m_row = new QWidget(this);
        m_rowLayout = new QHBoxLayout(m_row);
        m_rowLayout->setContentsMargins(0, 0, 0, 0);
        m_rowLayout->setSpacing(ZSpacing::s);
        column->addWidget(m_row);
        // The overlay is in no layout, since it has to cover the hint and the row; setFiles and
        // resizeEvent give it its geometry.
        m_overlay = new DragOverlay(DragOverlay::Config{std::nullopt, SizeVariant::small, 8}, this);
        m_overlay->hide();
    }
    // Called from every refresh, so also for changes that have nothing to do with images. The
    // overlay is brought up to date first, because a drag changes `dragging` while the list stays
    // the same.
    void setFiles(const QStringList& files, bool dragging)
    {
        m_overlay->setVisible(dragging);
        m_overlay->setGeometry(rect());
        m_overlay->raise();
        // Without this return each typed character of the comment would read and scale all the
        // image files again.
        if (files == m_files)
            return;
        m_files = files;
        // Old thumbnails leave the layout and are hidden at once but deleted later, because this
        // can run inside the clicked signal of a cross that sits on one of them. The closing
        // stretch is an item without a widget, hence the test; the layout item itself is ours to
        // delete after takeAt.
        while (QLayoutItem* item = m_rowLayout->takeAt(0)) {
            if (item->widget()) {
                item->widget()->hide();
                item->widget()->deleteLater();
            }
            delete item;
        }
        m_hint->setVisible(files.isEmpty());
        m_row->setVisible(!files.isEmpty());
        for (const QString& path : files) {
            auto* thumb = new QLabel(m_row);
            thumb->setObjectName(QStringLiteral("feedbackThumbnail"));
            thumb->setFixedSize(80, 80);
            const QImage image(path);
            // A file that cannot be read as an image still gets its grey tile and its cross, so it
            // can be removed.
            if (!image.isNull()) {
                // Scales in device pixels until the shorter side fills the square, then cuts out
                // the middle. At a ratio of 2 the target is 160 × 160: a 1920 × 1080 image becomes
                // about 284 × 160, and the copy starts at x = 62, y = 0.
                const QImage covered = image.scaled(QSize(80, 80) * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding,
                                                    Qt::SmoothTransformation);
                QPixmap pixmap = QPixmap::fromImage(covered.copy((covered.width() - 80 * devicePixelRatioF()) / 2,
                                                                 (covered.height() - 80 * devicePixelRatioF()) / 2,
                                                                 80 * devicePixelRatioF(), 80 * devicePixelRatioF()));
                // Makes the 160 device pixels of the example show as 80 logical ones; without it
                // the label would show an enlarged corner of the picture.
                pixmap.setDevicePixelRatio(devicePixelRatioF());
                thumb->setPixmap(pixmap);
            }
            thumb->setStyleSheet(QStringLiteral("background:#262626;border-radius:8px"));
            auto* remove = new QToolButton(thumb);
            remove->setObjectName(QStringLiteral("feedbackRemove"));
            remove->setIcon(
                QIcon(ZSvgIcon::pixmap(QStringLiteral("assets/icons/close-icon.svg"), QSize(12, 12), Qt::white, 2)));
            remove->setIconSize(QSize(12, 12));
            remove->setCursor(Qt::PointingHandCursor);
            // In the 80 px tile this leaves 2 px to the top and right edges (58 + 20 = 78). The
            // radius of 10 in the style is half the size, which makes the button round.
            remove->setGeometry(58, 2, 20, 20);
            remove->setStyleSheet(QStringLiteral("QToolButton{background:rgba(0,0,0,170);color:white;"
                                                 "border-radius:10px;border:none;}"));
            // `path` is captured by value, as the loop's reference ends long before a click.
            QObject::connect(remove, &QToolButton::clicked, this, [this, path] {
                if (m_actions.remove)
                    m_actions.remove(path);
            });
            m_rowLayout->addWidget(thumb);
        }
        m_rowLayout->addStretch(1);
    }
    const QStringList& files() const { return m_files; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen dashed(QColor(0x5C, 0x5C, 0x5C), 1, Qt::DashLine);
        p.setPen(dashed);
        p.setBrush(QColor(0x1A, 0x1A, 0x1C));
        // The half pixel inset centres the 1 px pen on the outermost pixels, so the border is not
        // clipped at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ZLayoutMetrics::cardRadius,
                          ZLayoutMetrics::cardRadius);
    }
    void resizeEvent(QResizeEvent*) override { m_overlay->setGeometry(rect()); }
    // Plain labels pass mouse events on, so a click on the hint or a thumbnail also picks. The
    // cross is a button and keeps its own clicks.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_actions.pick)
            m_actions.pick();
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // An ignored enter means that no drop follows for this drag. Just the presence of URLs is
        // tested here; type and size are checked by the controller after the drop.
        if (!event->mimeData()->hasUrls())
            return event->ignore();
        event->acceptProposedAction();
        if (m_actions.dragging)
            m_actions.dragging(true);
    }
    void dragLeaveEvent(QDragLeaveEvent*) override
    {
        if (m_actions.dragging)
            m_actions.dragging(false);
    }
    void dropEvent(QDropEvent* event) override
    {
        QStringList paths;
        // Links that are not local files, such as an image dragged from a web page, are left out,
        // so the list handed over can be empty.
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        event->acceptProposedAction();
        if (m_actions.drop)
            m_actions.drop(paths);
    }

private:
    Actions m_actions;
    QLabel* m_hint;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    DragOverlay* m_overlay;
    QStringList m_files;
};

// The terms row: a tap on "terms of service" shows them, a tap anywhere
// else toggles the box.
class TermsRow : public QWidget {
public:
    // The box gets the address of the report's termsAccepted, the same observable that a click on
    // the row toggles, so the two share one state.
    TermsRow(FeedbackController& report, QWidget* parent) : QWidget(parent), m_report(&report)
    {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(ZSpacing::s);
        m_box = new ZOptionCheckbox(QString(), &report.termsAccepted, this);
        row->addWidget(m_box);
        const auto& f = texts().feedback();
        text = new QLabel(this);
        text->setObjectName(QStringLiteral("feedbackTermsText"));
        text->setTextFormat(Qt::RichText);
        text->setFont(ZAppTheme::font(14, 400));
        text->setStyleSheet(ZStyleSheets::textColourOnClear(zPalette().textPrimary));
        text->setText(f.agreeTerms().toHtmlEscaped() +
                      QStringLiteral("<a href='terms' style='color:%1;text-decoration:none'>%2</a>")
                          .arg(zPalette().danger.name(), f.terms().toHtmlEscaped()));
        QPointer<FeedbackController> guard(&report);
        QObject::connect(text, &QLabel::linkActivated, this, [this, guard] {
            // Marks the click as used by the link, so that the release, if it reaches the row as
            // well, does not also toggle the agreement.
            m_onLink = true;
            if (guard)
                guard->showTerms();
        });
        row->addWidget(text);
        row->addStretch(1);
    }
    // Public so that the dialog can hand the label out through termsText().
    QLabel* text = nullptr;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (m_onLink) {
            m_onLink = false;
            return;
        }
        if (event->button() == Qt::LeftButton && m_report)
            m_report->termsAccepted.set(!m_report->termsAccepted.value());
    }

private:
    QPointer<FeedbackController> m_report;
    ZOptionCheckbox* m_box = nullptr;
    bool m_onLink = false;
};

} // namespace

// Creates the controls from top to bottom, then connects them to the report. refresh uses the
// areas, the counter and the button without null checks, so all of them must exist before the
// first connection is made.
FeedbackModal::FeedbackModal(FeedbackController& report, QWidget* parent) : QWidget(parent), m_report(&report)
{
    setObjectName(QStringLiteral("feedbackModal"));
    setFixedWidth(kWidth);
    const auto& f = texts().feedback();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(ZSpacing::l);

    QPointer<FeedbackModal> self(this);
    ZSectionHeader::Options header;
    header.title = f.title();
    header.subtitle = f.subtitle();
    // The button is made by a function that the header calls, so it refers to the dialog through a
    // QPointer and not through `this`.
    header.action = makeElement([self] {
        auto* closeButton = new QToolButton;
        closeButton->setObjectName(QStringLiteral("feedbackClose"));
        closeButton->setCursor(Qt::PointingHandCursor);
        closeButton->setAutoRaise(true);
        closeButton->setIcon(QIcon(ZSvgIcon::pixmap(QStringLiteral("assets/icons/close-icon.svg"),
                                                    ZLayoutMetrics::iconLargeSize(), Qt::white, 2)));
        closeButton->setIconSize(ZLayoutMetrics::iconLargeSize());
        QObject::connect(closeButton, &QToolButton::clicked, closeButton, [self] {
            if (self)
                self->close();
        });
        return closeButton;
    });
    column->addWidget(new ZSectionHeader(header, this));

    // Only the form scrolls; the header above and the send button below are in the outer column
    // and stay in view when the dialog is low. Both scroll bars are hidden.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(ZSpacing::s);
    scroll->setWidget(body);
    body->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    form->addWidget(fieldLabel(f.currentScreen(), true, body));
    ZTextAppFieldOptions screenOptions;
    screenOptions.hint = f.currentScreenHint();
    screenOptions.maxLines = 1;
    screenOptions.fillColor = zPalette().surfaceField;
    m_screen = new ZTextAppField(screenOptions, body);
    // Set before the callback is installed, so the starting text is not reported back as an edit.
    // The comment field below keeps the same order.
    m_screen->setText(report.currentScreen.value());
    // The modal's own fields call back only while it is there.
    m_screen->setOnChanged([this](const QString& text) {
        if (!m_report)
            return;
        m_report->currentScreen.set(text);
        m_report->validateForm();
    });
    form->addWidget(m_screen);

    auto* contentRow = new QHBoxLayout;
    contentRow->addWidget(fieldLabel(f.content(), true, body));
    contentRow->addStretch(1);
    m_counter = new QLabel(body);
    m_counter->setObjectName(QStringLiteral("feedbackCounter"));
    m_counter->setFont(ZAppTheme::font(13, 400));
    m_counter->setStyleSheet(ZStyleSheets::textColourOnClear(zPalette().textHint));
    contentRow->addWidget(m_counter);
    form->addSpacing(ZSpacing::s);
    form->addLayout(contentRow);
    ZTextAppFieldOptions commentOptions;
    commentOptions.hint = f.contentHint();
    commentOptions.maxLines = 5;
    commentOptions.fillColor = zPalette().surfaceField;
    m_comment = new ZTextAppField(commentOptions, body);
    m_comment->setText(report.comment.value());
    m_comment->setOnChanged([this](const QString& text) { onCommentEdited(text); });
    form->addWidget(m_comment);

    form->addSpacing(ZSpacing::s);
    form->addWidget(fieldLabel(f.screenshots(), true, body));
    ImageArea::Actions shots;
    QPointer<FeedbackController> state(&report);
    shots.pick = [state] {
        if (state)
            state->run(state->pickScreenshots());
    };
    shots.drop = [state](QStringList paths) {
        if (state)
            state->run(state->onDropImages(paths));
    };
    shots.dragging = [state](bool on) {
        if (state)
            state->isDraggingScreenshots.set(on);
    };
    shots.remove = [state](const QString& path) {
        if (!state)
            return;
        // The automatic capture and the chosen screenshots share this area but are separate fields
        // of the report, so the path decides which one is cleared.
        if (state->autoScreenshot.value() == std::optional<QString>(path))
            state->autoScreenshot.set(std::nullopt);
        else
            state->removeScreenshot(path);
    };
    m_shots = new ImageArea(f.screenshotsHint(), shots, body);
    m_shots->setObjectName(QStringLiteral("feedbackScreenshots"));
    form->addWidget(m_shots);

    form->addSpacing(ZSpacing::s);
    form->addWidget(fieldLabel(f.mainImageUrl(), false, body));
    ImageArea::Actions main;
    main.pick = [state] {
        if (state)
            state->run(state->pickMainImages());
    };
    main.drop = [state](QStringList paths) {
        if (state)
            state->run(state->onDropMainImages(paths));
    };
    main.dragging = [state](bool on) {
        if (state)
            state->isDraggingMainImage.set(on);
    };
    // This area shows at most one file, so the path is not needed.
    main.remove = [state](const QString&) {
        if (state)
            state->removeMainImage();
    };
    m_main = new ImageArea(f.currentScreenshotHint(), main, body);
    m_main->setObjectName(QStringLiteral("feedbackMainImage"));
    form->addWidget(m_main);

    form->addSpacing(ZSpacing::s);
    auto* logRow = new QHBoxLayout;
    logRow->addWidget(fieldLabel(f.logFile(), false, body));
    logRow->addStretch(1);
    logRow->addWidget(new ZOptionCheckbox(QString(), &report.attachLogs, body));
    form->addLayout(logRow);

    auto* terms = new TermsRow(report, body);
    m_terms = terms;
    m_termsText = terms->text;
    form->addWidget(m_terms);
    form->addStretch(1);

    m_send = new ButtonPrimary(f.submit(), [state] {
        if (state)
            state->run(state->submitFeedback());
    });
    m_send->setObjectName(QStringLiteral("feedbackSend"));
    m_send->setFixedButtonWidth(160);
    column->addWidget(m_send, 0, Qt::AlignLeft);

    // currentScreen and comment are not in the list, because refresh does not write the text
    // fields. The dialog is the context of each connection, so they end with it.
    for (const ObservableBase* source : std::initializer_list<const ObservableBase*>{
             &report.screenshots, &report.autoScreenshot, &report.mainImage, &report.isDraggingScreenshots,
             &report.isDraggingMainImage, &report.isFormValid, &report.isSubmitting, &report.commentLength,
             &report.termsAccepted, &report.attachLogs})
        connect(source, &ObservableBase::changed, this, [this] { refresh(); });
    connect(&report, &FeedbackController::sent, this, [this] { close(); });
    // Brings isFormValid up to date for the report as it was prepared. The refresh after it is
    // still needed: if validation changes nothing, no signal arrives to fill the controls for the
    // first time.
    report.validateForm();
    refresh();
}

// Cuts the text to the limit, writes the cut text back into the field and then stores it. With
// 1000 characters present, pasting 30 in the middle keeps the first 1000 of the 1030, so the last
// 30 of the old text drop out. Lengths are QString units, in which many emoji count as two.
void FeedbackModal::onCommentEdited(const QString& text)
{
    if (!m_report || m_editing)
        return;
    QString kept = text;
    if (kept.size() > FeedbackController::kMaxComment) {
        kept.truncate(FeedbackController::kMaxComment);
        // setText can call this method again through the field's callback; the flag makes that
        // inner call return, so the cut text is stored once, below.
        m_editing = true;
        m_comment->setText(kept);
        // The caret goes to the end of the text after a cut, wherever the edit was made.
        if (QPlainTextEdit* editor = m_comment->textEdit()) {
            QTextCursor caret = editor->textCursor();
            caret.movePosition(QTextCursor::End);
            editor->setTextCursor(caret);
        }
        m_editing = false;
    }
    m_report->comment.set(kept);
    m_report->commentLength.set(int(kept.size()));
    m_report->validateForm();
}

void FeedbackModal::refresh()
{
    if (!m_report)
        return;
    FeedbackController& r = *m_report;
    QStringList shots;
    // The capture comes first, in the order in which the files are sent.
    if (r.autoScreenshot.hasValue())
        shots.append(*r.autoScreenshot.value());
    shots.append(r.screenshots.values());
    // The members are plain QWidget pointers because ImageArea is local to this source and the
    // header cannot name it. The casts hold as long as the constructor puts nothing but ImageArea
    // objects there.
    static_cast<ImageArea*>(m_shots)->setFiles(shots, r.isDraggingScreenshots.value());
    static_cast<ImageArea*>(m_main)->setFiles(
        r.mainImage.hasValue() ? QStringList{*r.mainImage.value()} : QStringList{}, r.isDraggingMainImage.value());
    // The limit is written out here, so a change of kMaxComment has to be made in this text too.
    m_counter->setText(QString::number(r.commentLength.value()) + QStringLiteral("/1000"));
    m_send->setDisabledFlag(!r.isFormValid.value());
    m_send->setLoading(r.isSubmitting.value());
    update();
}

// Hides QWidget::close: the dialog is a page of the navigator, so it goes by removing its own
// route. Without a navigator, or with a route of 0, nothing happens.
void FeedbackModal::close()
{
    Navigator* navigator = Navigator::current();
    if (!navigator)
        return;
    if (const quint64 route = navigator->routeOf(this))
        navigator->removeRoute(route);
}

void FeedbackModal::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    zpaint::roundedRect(p, QRectF(rect()), 16, QColor(0x16, 0x16, 0x18));
}

// The controller is registered once and found again on later calls, so state such as the time of
// the last send lasts from one dialog to the next.
void FeedbackModal::openFrom(ServiceContainer& container, QWidget* context)
{
    Q_UNUSED(context);
    if (!container.isRegistered<FeedbackController>())
        container.put(new FeedbackController(container), true);
    FeedbackController& report = container.find<FeedbackController>();
    QPointer<FeedbackController> state(&report);
    // Preparing takes time, so the controller and the navigator are looked up again when the
    // dialog is due; if either is gone, none is shown.
    report.prepareThen([state] {
        Navigator* navigator = Navigator::current();
        if (!state || !navigator)
            return;
        auto* modal = new FeedbackModal(*state);
        // Leaves 40 px of the navigator's height free, within 400 to 830: a height of 900 gives
        // 830, 700 gives 660 and 420 gives 400.
        modal->setFixedHeight(std::min(kMaxHeight, std::max(400, navigator->height() - 40)));
        ModalOptions options;
        options.name = kRouteName;
        navigator->pushModal(modal, options);
    });
}

} // namespace zarvi
