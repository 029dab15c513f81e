#pragma once
// The forms of "portrait" (template and prompt tabs) and "prompt-edit" (the
// prompt section alone).
#include <QWidget>

class QVBoxLayout;

namespace zarvi {

class AddonPromptSection;
class AddonTabHeader;
class AddonTemplateGrid;
class PortraitSettingsController;
class PromptEditSettingsController;

class PortraitSettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit PortraitSettingsForm(PortraitSettingsController* holder, QWidget* parent = nullptr);

    AddonTabHeader* tabHeader() const { return m_header; }
    // The current tab's content; null parts are not shown.
    AddonTemplateGrid* grid() const { return m_grid; }
    AddonPromptSection* promptSection() const { return m_prompt; }

private:
    void rebuild();

    PortraitSettingsController* m_holder;
    AddonTabHeader* m_header;
    QVBoxLayout* m_content;
    AddonTemplateGrid* m_grid = nullptr;
    AddonPromptSection* m_prompt = nullptr;
};

class PromptEditSettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit PromptEditSettingsForm(PromptEditSettingsController* holder, QWidget* parent = nullptr);
    AddonPromptSection* promptSection() const { return m_prompt; }

private:
    AddonPromptSection* m_prompt;
};

} // namespace zarvi
