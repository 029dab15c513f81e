#pragma once
// The controls that sit over a mask-painting canvas and do not zoom with
// the picture: the status chip (a click being segmented, the segmentation
// model being prepared), the mask toolbar (undo, redo and clear of the
// viewed image's mask) and the start-over badge of an image with a result
// (also for face swap). Each is a child widget of the canvas panel that
// places itself against the panel's edges and rebuilds from the mask
// tool's and the workspace's observable state; none keeps state of its
// own.
#include "common/widgets/z_button_base.h"
#include "data/models/image_model.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace zarvi {

class AddonDetailController;
class ObservableBase;
class MaskPaintInteraction;
class ResetEditorButton;
class ServiceContainer;
class ZSpinAnimation;

// A dark, fully rounded pill: a spinner, the text and, with a progress,
// the whole percentage in a dimmer colour.
class RemoveObjectSamStatusChip : public QWidget {
    Q_OBJECT
public:
    explicit RemoveObjectSamStatusChip(QWidget* parent = nullptr);

    void setContent(const QString& text, std::optional<double> progress);
    QString text() const { return m_text; }
    std::optional<double> progress() const { return m_progress; }
    // "42%" for a progress of 0.42; empty without one.
    QString percentText() const;
    ZSpinAnimation* spinner() const { return m_spin; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    std::optional<double> m_progress;
    ZSpinAnimation* m_spin = nullptr;
};

// Base of the three: a child of the panel, re-placed when the panel
// resizes; it reads the workspace of `container`.
class MaskCanvasControl : public QObject {
    Q_OBJECT
public:
    static constexpr int kEdgeInset = 8;

    MaskCanvasControl(ServiceContainer& container, QWidget* panel);
    // Shows, changes or hides the control from the state it reads now.
    virtual void rebuild() = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual void place() = 0;
    QWidget* panel() const { return m_panel; }
    ServiceContainer& container() const { return m_container; }
    // Rebuilds on every change of the sources (a null source is skipped);
    // replaces the sources followed before.
    void follow(const QList<const ObservableBase*>& sources);

private:
    ServiceContainer& m_container;
    QPointer<QWidget> m_panel;
    QList<QMetaObject::Connection> m_followed;
};

// "Segmenting…" centred over the panel while a click is segmented, else
// "Preparing image and model…" with the download percentage 8 px above the
// panel's bottom while the remove-object tool prepares its model.
class RemoveObjectMaskFixedStatus : public MaskCanvasControl {
    Q_OBJECT
public:
    enum class Shown { none, segmenting, preparing };

    RemoveObjectMaskFixedStatus(ServiceContainer& container, QWidget* panel);
    ~RemoveObjectMaskFixedStatus() override;

    Shown shown() const { return m_shown; }
    RemoveObjectSamStatusChip* chip() const { return m_chip; }
    void rebuild() override;

protected:
    void place() override;

private:
    Shown m_shown = Shown::none;
    QPointer<RemoveObjectSamStatusChip> m_chip;
};

// A 20 px icon, light when enabled and dark grey when not; a tap runs the
// action only when enabled.
class ToolbarIconButton : public ZButtonBase {
    Q_OBJECT
public:
    static constexpr int kIcon = 20;
    static constexpr int kPadding = 6;

    ToolbarIconButton(QString icon, const QString& tooltip, QWidget* parent = nullptr);
    void setEnabledFlag(bool enabled);
    bool enabledFlag() const { return m_enabledFlag; }
    bool isActive() const override { return m_enabledFlag && hasAction(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    bool m_enabledFlag = true;
};

// A thin vertical line of the icons' height.
class ToolbarDivider : public QWidget {
    Q_OBJECT
public:
    explicit ToolbarDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The trash icon and "Clear mask"; always enabled.
class ClearMaskButton : public ZButtonBase {
    Q_OBJECT
public:
    static constexpr const char* kTrashIcon = "assets/icons/trash-icon.svg";

    explicit ClearMaskButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The dark, fully rounded bar: undo, redo and, with a mask, a divider and
// the clear button.
class RemoveObjectMaskFloatingToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kUndoIcon = "assets/icons/undo-icon.svg";
    static constexpr const char* kRedoIcon = "assets/icons/redo-icon.svg";

    struct Actions {
        std::function<void()> undo;
        std::function<void()> redo;
        std::function<void()> clear;
    };

    explicit RemoveObjectMaskFloatingToolbar(Actions actions, QWidget* parent = nullptr);
    void setState(bool canUndo, bool canRedo, bool hasMask);

    ToolbarIconButton* undoButton() const { return m_undo; }
    ToolbarIconButton* redoButton() const { return m_redo; }
    // Shown only with a mask.
    ClearMaskButton* clearButton() const { return m_clear; }
    ToolbarDivider* divider() const { return m_divider; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ToolbarIconButton* m_undo = nullptr;
    ToolbarIconButton* m_redo = nullptr;
    ToolbarDivider* m_divider = nullptr;
    ClearMaskButton* m_clear = nullptr;
};

// The floating toolbar of the viewed image's mask, 8 px from the panel's
// top and right edges; hidden while the image's job works, while a click
// is segmented, and when there is nothing to undo, redo or clear.
class RemoveObjectMaskFixedToolbar : public MaskCanvasControl {
    Q_OBJECT
public:
    RemoveObjectMaskFixedToolbar(ServiceContainer& container, QWidget* panel);
    ~RemoveObjectMaskFixedToolbar() override;

    void setInputs(const std::optional<QString>& imageUuid, bool working);
    // The bar while it shows, else none.
    RemoveObjectMaskFloatingToolbar* toolbar() const;
    void rebuild() override;

protected:
    void place() override;

private:
    QString m_uuid;
    bool m_working = false;
    QPointer<RemoveObjectMaskFloatingToolbar> m_bar;
    MaskPaintInteraction* m_followedTool = nullptr;
};

// "Start over" 8 px from the panel's right and bottom edges on an image
// with a result; enabled only when nothing targeted for Apply is busy, the
// Apply action is not running and the image's job is not working. A tap
// asks the open add-on's holder to confirm and start the image over.
class MaskPaintStartOverBadge : public MaskCanvasControl {
    Q_OBJECT
public:
    MaskPaintStartOverBadge(ServiceContainer& container, AddonDetailController& holder, QWidget* panel);
    ~MaskPaintStartOverBadge() override;

    void setInputs(const ImageModelPtr& image, bool working);
    // The button while it shows, else none.
    ResetEditorButton* button() const;
    void rebuild() override;

protected:
    void place() override;

private:
    AddonDetailController& m_holder;
    ImageModelPtr m_image;
    bool m_working = false;
    QPointer<ResetEditorButton> m_button;
};

} // namespace zarvi
