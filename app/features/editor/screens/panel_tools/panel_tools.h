#pragma once
// The editor's panel host, between the image view and the right tool bar:
// the five tool panels as expandable sections (skin retouch, makeup, eye,
// lip, body shape), each open exactly while its tool is in the right bar's
// `activeTools`; while History is there, the step history instead. A
// section's body is dimmed to 50 % and inert until the selected image is
// uploaded and face detected; the headers keep working.
#include "features/editor/screens/panel_tools/tool_panel_frame.h"
#include "utils/constants/enums.h"

#include <QList>

class QLabel;
class QScrollArea;
class QStackedLayout;

namespace zarvi {

class EditorReadyDimmer;
class ExpandSection;
class HistoryPanel;
class RightToolController;
class ServiceContainer;
class SkinRetouchController;

// The skin retouch section: four switches, one service each.
class SkinRetouchPanel : public ToolPanelFrame {
    Q_OBJECT
public:
    // `container`: where the editor's state is registered.
    explicit SkinRetouchPanel(ServiceContainer& container, QWidget* parent = nullptr);

    SkinRetouchController& controller() const { return m_controller; }
    // The switch rows in their order.
    QList<QWidget*> switches() const { return m_switches; }
    QList<QLabel*> labels() const { return m_labels; }

private:
    QWidget* _buildApplyTool(Observable<bool>& flag);
    void retranslate();

    SkinRetouchController& m_controller;
    QList<QWidget*> m_switches;
    QList<QLabel*> m_labels;
};

class PanelTools : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;

    struct ToolItem {
        QString title;
        QWidget* panel = nullptr;
        FunctionTool tool;
    };

    // `container`: where the editor's state holders are registered.
    explicit PanelTools(ServiceContainer& container, QWidget* parent = nullptr);

    RightToolController& controller() const { return m_controller; }
    const QList<ToolItem>& tools() const { return m_tools; }
    const QList<ExpandSection*>& sections() const { return m_sections; }
    ExpandSection* section(FunctionTool tool) const;
    // The history view while History is open, else null.
    HistoryPanel* history() const { return m_history; }
    bool showsHistory() const { return m_history != nullptr; }
    // The body dimmer of a section.
    EditorReadyDimmer* readyDimmer(FunctionTool tool) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _renderTool();
    HistoryPanel* _renderHistory();
    void follow(bool animate);

    ServiceContainer& m_container;
    RightToolController& m_controller;
    QList<ToolItem> m_tools;
    QList<ExpandSection*> m_sections;
    QList<EditorReadyDimmer*> m_dimmers;
    QScrollArea* m_scroll;
    QWidget* m_sectionsView;
    HistoryPanel* m_history = nullptr;
    QStackedLayout* m_stack;
};

} // namespace zarvi
