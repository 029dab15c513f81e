#pragma once
// The form of "restore-colorize": the prompt tab (where prompts are
// offered), the age field with its arrows, and one check-box row per
// offered switch.
#include <QLineEdit>
#include <QWidget>

namespace zarvi {

class RestoreColorizeSettingsController;
class AddonPromptSection;
class ZOptionCheckbox;

// The age input: digits only, a cake mark in front, arrows at its end. It
// writes the holder's age on every edit and takes the holder's value only
// when that differs from its text, so the cursor stays where the user is.
class RestoreAgeField : public QWidget {
    Q_OBJECT
public:
    explicit RestoreAgeField(RestoreColorizeSettingsController* holder, QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }
    QWidget* upArrow() const { return m_up; }
    QWidget* downArrow() const { return m_down; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* m_edit;
    QWidget* m_up;
    QWidget* m_down;
};

class RestoreColorizeSettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit RestoreColorizeSettingsForm(RestoreColorizeSettingsController* holder, QWidget* parent = nullptr);

    QWidget* tabHeader() const { return m_header; }
    AddonPromptSection* promptSection() const { return m_prompt; }
    RestoreAgeField* ageField() const { return m_age; }
    QList<ZOptionCheckbox*> switchRows() const;

private:
    QWidget* m_header = nullptr;
    AddonPromptSection* m_prompt = nullptr;
    RestoreAgeField* m_age = nullptr;
};

} // namespace zarvi
