#pragma once
// The settings forms of the two mask-painting add-ons: the remove-object
// form (tool buttons, the brush and click sliders, the selection shapes)
// and the inpaint form (the object prompt, the brush). Both keep no state:
// they read their holder, found in the service container when the form is
// made, and rebuild the part that shows a value when it changes. Undo,
// redo, clear and start-over live on the canvas.
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace zarvi {

class AddonPromptSection;
class ServiceContainer;
class InpaintWhiteMaskSettingsController;
class RemoveObjectSettingsController;

// A tool button: the icon above a one-line label (or beside it, or a label
// alone for the selection shapes), brand red on a 20 % red ground with a
// bold label while active, grey otherwise. Buttons that share a row share
// its width equally.
class MaskToolButton : public QWidget {
    Q_OBJECT
public:
    enum class Layout { iconAbove, iconBeside, labelOnly };

    MaskToolButton(QString icon, QString label, Layout layout, std::function<bool()> active,
                   std::function<void()> onTap, QWidget* parent = nullptr);
    bool isActive() const { return m_active && m_active(); }
    QString label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The label whose lines set the height: the longest of a row, so the
    // buttons of a row stand equally tall.
    void setHeightLabel(const QString& label) { m_heightLabel = label; }
    // A shape label that does not fit its width takes two lines.
    bool hasHeightForWidth() const override { return m_layout == Layout::labelOnly; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_icon;
    QString m_label;
    QString m_heightLabel;
    Layout m_layout;
    std::function<bool()> m_active;
    std::function<void()> m_onTap;
};

class RemoveObjectSettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit RemoveObjectSettingsForm(RemoveObjectSettingsController* holder, QWidget* parent = nullptr);

    QLabel* hint() const { return m_hint; }
    QList<MaskToolButton*> toolButtons() const { return m_tools; }
    // The options of the current tool: sliders, shape chips and hints.
    QWidget* options() const { return m_options; }

private:
    void refreshHint();
    void rebuildOptions();

    RemoveObjectSettingsController* m_holder;
    QLabel* m_hint = nullptr;
    QList<MaskToolButton*> m_tools;
    QWidget* m_options = nullptr;
    QVBoxLayout* m_optionsColumn = nullptr;
};

class InpaintWhiteMaskSettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit InpaintWhiteMaskSettingsForm(InpaintWhiteMaskSettingsController* holder, QWidget* parent = nullptr);

    AddonPromptSection* promptSection() const { return m_prompt; }
    MaskToolButton* drawButton() const { return m_draw; }
    QWidget* options() const { return m_options; }

private:
    void rebuildOptions();

    InpaintWhiteMaskSettingsController* m_holder;
    AddonPromptSection* m_prompt = nullptr;
    MaskToolButton* m_draw = nullptr;
    QWidget* m_options = nullptr;
    QVBoxLayout* m_optionsColumn = nullptr;
};

class MaskToolForms {
public:
    MaskToolForms() = delete;
    // The forms of "remove-object" and "inpaint-white-mask", made while
    // their holders are registered in `container`.
    static void install(ServiceContainer& container);
};

} // namespace zarvi
