#pragma once
// The settings form of "visual-effect": a template, narrowed by one
// category of the add-on's schema, or a prompt, and on both tabs the
// effect amount. It scrolls by itself: the tab content scrolls above the
// amount selector.
#include "features/workspace/settings/scene/scene_settings_form.h"

namespace zarvi {

class ServiceContainer;

class TemplateCategoryChip;
class VisualEffectSettingsController;

// One of the three amount chips; the chosen one has a red tint, a red
// frame and a bolder red text.
class EffectAmountChip : public QWidget {
    Q_OBJECT
public:
    EffectAmountChip(const QString& value, const QString& label, QWidget* parent = nullptr);
    const QString& value() const { return m_value; }
    const QString& label() const { return m_label; }
    bool isChosen() const { return m_chosen; }
    void setChosen(bool chosen);
    void setOnTap(std::function<void()> tap) { m_onTap = std::move(tap); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont chipFont(bool chosen) const;
    QString m_value;
    QString m_label;
    bool m_chosen = false;
    std::function<void()> m_onTap;
};

class VisualEffectSettingsForm : public SceneSettingsForm {
    Q_OBJECT
public:
    // Over the holder registered in `container`.
    explicit VisualEffectSettingsForm(ServiceContainer& container, QWidget* parent = nullptr);

    // The chip line of the template tab; none when it shows no chips.
    QScrollArea* categoryLine() const { return m_categoryLine; }
    QList<TemplateCategoryChip*> categoryChips() const;
    const QList<EffectAmountChip*>& amountChips() const { return m_amountChips; }
    QScrollArea* contentScroll() const { return m_scroll; }

protected:
    QWidget* buildTab(int tab) override;
    QList<const ObservableBase*> tabSources(int tab) const override;
    QVBoxLayout* contentColumn() const override { return m_contentColumn; }

private:
    QWidget* buildCategoryLine();

    VisualEffectSettingsController* m_tool;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_contentColumn = nullptr;
    QPointer<QScrollArea> m_categoryLine;
    QList<EffectAmountChip*> m_amountChips;
};

} // namespace zarvi
