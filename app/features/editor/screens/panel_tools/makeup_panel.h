#pragma once
// The makeup and lip sections of the editor's panel host. The makeup panel
// chooses whom the makeup is for (three chips, exactly one selected) and one
// of the built-in looks; the lip panel one of the built-in lipsticks. Both
// register their holder when built (or use the registered one) and are
// dimmed while the selected image's edit job is in flight.
#include "features/editor/screens/panel_tools/tool_panel_frame.h"

#include <QList>

class QLabel;

namespace zarvi {

class LipController;
class ServiceContainer;
class MakeupController;
class TemplateGrid;
enum class GenderOption;

class MakeupPanel : public ToolPanelFrame {
    Q_OBJECT
public:
    // `container`: where the editor's state is registered.
    explicit MakeupPanel(ServiceContainer& container, QWidget* parent = nullptr);

    MakeupController& makeupController() const { return m_holder; }
    // The chips in the order male, female, face.
    const QList<ZChoiceChip*>& genderChips() const { return m_chips; }
    TemplateGrid* grid() const { return m_grid; }

private:
    QWidget* _buildGenderChoice();
    ZChoiceChip* _buildChoiceItem(GenderOption option);
    void retranslate();

    MakeupController& m_holder;
    QList<ZChoiceChip*> m_chips;
    QLabel* m_templateLabel = nullptr;
    TemplateGrid* m_grid = nullptr;
};

class LipPanel : public ToolPanelFrame {
    Q_OBJECT
public:
    // `container`: where the editor's state is registered.
    explicit LipPanel(ServiceContainer& container, QWidget* parent = nullptr);

    LipController& lipController() const { return m_holder; }
    TemplateGrid* grid() const { return m_grid; }

private:
    LipController& m_holder;
    TemplateGrid* m_grid;
};

} // namespace zarvi
