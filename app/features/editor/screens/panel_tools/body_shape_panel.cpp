/*
 * Puts one slider into the frame and hands it the address of the controller's amount, so the panel
 * keeps no copy of the value. A finished change comes back through the callback and only raises a
 * counter.
 */
#include "features/editor/screens/panel_tools/body_shape_panel.h"

#include "common/widgets/slider_tool.h"
#include "features/services/tool_state/tool_settings_holders.h"

#include <QVBoxLayout>

namespace zarvi {

BodyShapePanel::BodyShapePanel(ServiceContainer& container, QWidget* parent)
    : ToolPanelFrame(container, parent), m_holder(ensureEditorHolder<BodyShapeController>(container))
{
    setObjectName(QStringLiteral("bodyShapePanel"));
    SliderTool::Config config;
    // The slider gets an address, not a number, so the holder has to outlive the slider.
    config.value = &m_holder.sliderAmount;
    config.label = QString();
    config.minimum = -100;
    config.maximum = 100;
    config.labelDigits = 0;
    config.leadingIcon = kFatIcon;
    config.trailingIcon = kThinIcon;
    config.onChangeEnd = [this](double value) { handelBodyShapeChanged(value); };
    m_slider = new SliderTool(config, content());
    contentLayout()->addWidget(m_slider);
}

void BodyShapePanel::handelBodyShapeChanged(double)
{
    // Counted only, so the callback can be seen to arrive.
    ++m_callbacks;
}

} // namespace zarvi
