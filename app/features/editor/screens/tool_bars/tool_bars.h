#pragma once
// The editor's two tool bars and the left panel. The left bar floats over
// the image view's top-left corner: Home and Ai Auto leave the editor,
// Preset opens the left panel. The right bar stands beside the panel host:
// its tools open the host's sections, Back undoes, History switches the
// host to the step history. Both bars and the panels read the same
// `activeTools` of their controller.
#include "utils/constants/enums.h"

#include <QList>
#include <QWidget>

namespace zarvi {

class ExpandSection;
class LeftToolController;
class RightToolController;
class ServiceContainer;
class ZChoiceChip;
class ZToolItem;
enum class LeftFunctionTool;

class LeftTool : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 50;

    // `container`: where the bar's state holder is registered.
    explicit LeftTool(ServiceContainer& container, QWidget* parent = nullptr);

    LeftToolController& controller() const { return m_controller; }
    // Home, Preset, Ai Auto.
    const QList<ZToolItem*>& items() const { return m_items; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZToolItem* item(const QString& icon, const QString& label, LeftFunctionTool tool);

    LeftToolController& m_controller;
    QList<ZToolItem*> m_items;
};

class ZRightTool : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 50;

    struct Entry {
        QString label;
        FunctionTool tool;
        QString icon;
    };
    // The bar's tools in their order; a divider follows Pen, Lip and Body
    // Shape.
    static const QList<Entry>& entries();

    explicit ZRightTool(ServiceContainer& container, QWidget* parent = nullptr);

    RightToolController& controller() const { return m_controller; }
    const QList<ZToolItem*>& items() const { return m_items; }
    ZToolItem* item(FunctionTool tool) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RightToolController& m_controller;
    QList<ZToolItem*> m_items;
};

// The body of the "Presets" section: two chips that do nothing, a divider,
// "All presets" and a plus sign that do nothing either.
class PresetPanel : public QWidget {
    Q_OBJECT
public:
    explicit PresetPanel(QWidget* parent = nullptr);
    const QList<ZChoiceChip*>& chips() const { return m_chips; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<ZChoiceChip*> m_chips;
};

// The left panel: shown while Preset is open, 280 wide, its sections
// ("Presets", "LUT") open while their tool is in the left bar's list.
class LeftPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;

    explicit LeftPanel(ServiceContainer& container, QWidget* parent = nullptr);

    LeftToolController& controller() const { return m_controller; }
    const QList<ExpandSection*>& sections() const { return m_sections; }

    // As tall as its sections; the editor limits it to the window.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ExpandSection* _renderTool(const QString& label, QWidget* view, LeftFunctionTool tool);
    void follow(bool animate);

    LeftToolController& m_controller;
    QList<ExpandSection*> m_sections;
    QList<LeftFunctionTool> m_tools;
    QWidget* m_list = nullptr;
};

} // namespace zarvi
