#pragma once
// The body-shape section of the editor's panel host: one slider from "fat"
// (−100) to "thin" (100) over the holder's amount. The value stays in the
// holder; no edit job sends it.
#include "features/editor/screens/panel_tools/tool_panel_frame.h"

namespace zarvi {

class BodyShapeController;
class ServiceContainer;
class SliderTool;

class BodyShapePanel : public ToolPanelFrame {
    Q_OBJECT
public:
    static inline const QString kFatIcon = QStringLiteral("assets/icons/right_tool/fat.svg");
    static inline const QString kThinIcon = QStringLiteral("assets/icons/right_tool/thin.svg");

    // `container`: where the editor's state is registered.
    explicit BodyShapePanel(ServiceContainer& container, QWidget* parent = nullptr);

    BodyShapeController& bodyController() const { return m_holder; }
    SliderTool* slider() const { return m_slider; }
    // The slider's finished-change callback; the value needs nothing more.
    void handelBodyShapeChanged(double value);
    int changeCallbacks() const { return m_callbacks; }

private:
    BodyShapeController& m_holder;
    SliderTool* m_slider;
    int m_callbacks = 0;
};

} // namespace zarvi
