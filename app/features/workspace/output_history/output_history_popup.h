#pragma once
// The panel that lists how a result was produced: the add-on, mode,
// template, prompt, reference image, the tool's options and the technical
// details. OutputHistoryPopup is the full-window layer (a press outside the
// panel closes it) holding the panel placed above the output-history
// button; the face-swap add-on gets its own layout, every other one the
// standard layout. Pictures are decoded off the UI thread (network ones
// through the download cache). The texts follow the current locale.
#include "core/request_scope.h"
#include "data/models/image_model.h"
#include "features/workspace/output_history/addon_output_history.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;

namespace zarvi {

class AddonDetailController;
class ClockTimer;
class ServiceContainer;

// The value texts of the panel, apart from the widgets.
struct OutputHistoryFormat {
    OutputHistoryFormat() = delete;

    // The key of the add-on open in `workspace`, trimmed and lower-cased;
    // empty without a workspace.
    static QString currentAddonKey(const AddonDetailController* workspace);
    // "—" for a blank mode; the localised names of the three known modes;
    // any other mode as recorded.
    static QString modeText(const std::optional<QString>& mode);
    // Whether the mode row is shown for this record.
    static bool modeShown(const AddonOutputHistory& history, const QString& addonKey);
    // Template text: a text without ":" as it is; otherwise one line per
    // part (split at commas and line breaks), each "category: value" named
    // from the add-on open in `workspace`.
    static QString templateText(const AddonDetailController* workspace, const QString& text,
                                const QString& languageCode);
    static QString effectAmountText(const QString& amount);
    static QString levelText(int level);
    // "12.3s".
    static QString secondsText(double seconds);
    // The options row's lines; empty when no option is recorded.
    static QStringList optionLines(const AddonOutputHistory& history);
    // Whether the effect-amount and level rows belong to the open add-on.
    static bool effectAmountShown(const QString& addonKey);
    static bool levelShown(const AddonOutputHistory& history, const QString& addonKey);
    // Face swap: the number of swapped faces (none without a list: the
    // summary then reads "—" rather than claim one face), a pair's source
    // and target texts ("→" splits; the target is empty without it).
    static std::optional<int> swappedFaceCount(const AddonOutputHistory& history);
    static QString swappedFacesText(const AddonOutputHistory& history);
    static std::pair<QString, QString> splitPair(const QString& pair);
    // Face swap's technical rows, "—" when unknown.
    static QString resolutionText(const AddonOutputHistory& history, const ImageModelPtr& image);
    static QString jobIdText(const AddonOutputHistory& history, const ImageModelPtr& image);
    // The face-swap layout is used for the record (of an add-on open in
    // `workspace`).
    static bool usesSwapFaceLayout(const AddonOutputHistory& history, const AddonDetailController* workspace);
};

// Text wrapped to the widget's width, cut with an ellipsis after
// `maxLines` lines (0: no limit).
class OutputHistoryText : public QWidget {
    Q_OBJECT
public:
    OutputHistoryText(const QString& text, const QFont& font, const QColor& color, int maxLines,
                      QWidget* parent = nullptr);
    QString text() const { return m_text; }
    // The lines as painted at the current width.
    QStringList shownLines() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesFor(int width) const;

    QString m_text;
    QFont m_font;
    QColor m_color;
    int m_maxLines;
};

// A picture of the panel: a result, an image or a reference, covering its
// box; a grey image icon on the dark background when it cannot be shown.
class OutputHistoryPicture : public QWidget {
    Q_OBJECT
public:
    // `sources` are tried in order: a web address, or a local file that exists.
    OutputHistoryPicture(QStringList sources, QString badge, QWidget* parent = nullptr);
    bool isLoaded() const { return !m_frame.isNull(); }
    bool hasSettled() const { return m_settled; }

signals:
    void settled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void loadNext(int index);

    QStringList m_sources;
    QString m_badge;
    QImage m_frame;
    bool m_settled = false;
    int m_generation = 0;
    // The picture loads: none resumes into a picture that went.
    RequestScope m_scope;
};

// Prompt, cut after 4 lines, with a copy button: a press copies the whole
// prompt to the clipboard, shows the copied look and a toast, and turns
// back 2 s later.
class OutputHistoryPromptRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCopiedLookMs = 2000;
    explicit OutputHistoryPromptRow(const QString& prompt, QWidget* parent = nullptr);
    ~OutputHistoryPromptRow() override;
    bool isCopied() const { return m_copied; }
    bool isHovered() const { return m_hovered; }
    QToolButton* copyButton() const { return m_copy; }
    void copy();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateLook();

    QString m_prompt;
    QToolButton* m_copy = nullptr;
    bool m_copied = false;
    bool m_hovered = false;
    std::unique_ptr<ClockTimer> m_reset;
};

// The full-window layer with the panel.
class OutputHistoryPopup : public QWidget {
    Q_OBJECT
public:
    // `container`: the workspace's (its open add-on decides the layout).
    OutputHistoryPopup(ServiceContainer& container, QWidget* window, QPointer<QWidget> anchor, ImageModelPtr image,
                       AddonOutputHistoryPtr history, std::function<void()> close);
    QWidget* panel() const { return m_panel; }
    bool isSwapFaceLayout() const { return m_swapFace; }
    // Covers the window again and places the panel against the anchor.
    void place();
    // Face swap: the technical details are shown.
    bool technicalExpanded() const { return m_technicalExpanded; }
    void toggleTechnical();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildStandard();
    QWidget* buildSwapFace();
    QWidget* buildTechnicalRows();
    int wantedHeight() const;

    // The workspace whose open add-on the panel is laid out for.
    QPointer<AddonDetailController> m_workspace;
    QPointer<QWidget> m_anchor;
    ImageModelPtr m_image;
    AddonOutputHistoryPtr m_history;
    std::function<void()> m_close;
    QWidget* m_panel = nullptr;
    QWidget* m_technical = nullptr;
    QLabel* m_technicalArrow = nullptr;
    bool m_swapFace = false;
    bool m_technicalExpanded = true;
};

} // namespace zarvi
