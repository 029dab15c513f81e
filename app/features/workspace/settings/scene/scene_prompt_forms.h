#pragma once
// The scene forms without tabs: product retouch (an optional prompt, then
// the editing options) and house beautification (an optional description).
#include <QList>
#include <QWidget>

class QLabel;

namespace zarvi {

class ServiceContainer;

class AddonPromptSection;
class BeautifyHouseSettingsController;
class ProductRetouchSettingsController;
class SceneSettingsController;
class ZOptionCheckbox;

// The label above an optional prompt, white and medium weight.
QLabel* scenePromptLabel(const QString& text, QWidget* parent = nullptr);
// The ten-line prompt field over a scene holder's prompt, at most
// `maxLength` long, with that hint.
AddonPromptSection* scenePromptField(SceneSettingsController* holder, int maxLength, const QString& hint,
                                     QWidget* parent = nullptr);

class ProductRetouchSettingsForm : public QWidget {
    Q_OBJECT
public:
    // Over the holder registered in `container`.
    explicit ProductRetouchSettingsForm(ServiceContainer& container, QWidget* parent = nullptr);
    // The option's label: the known keys' texts, else the key itself.
    static QString optionLabel(const QString& key);

    AddonPromptSection* promptSection() const { return m_prompt; }
    QLabel* heading() const { return m_heading; }
    const QList<ZOptionCheckbox*>& options() const { return m_options; }

private:
    AddonPromptSection* m_prompt = nullptr;
    QLabel* m_heading = nullptr;
    QList<ZOptionCheckbox*> m_options;
};

class BeautifyHouseSettingsForm : public QWidget {
    Q_OBJECT
public:
    // Over the holder registered in `container`.
    explicit BeautifyHouseSettingsForm(ServiceContainer& container, QWidget* parent = nullptr);
    AddonPromptSection* promptSection() const { return m_prompt; }

private:
    AddonPromptSection* m_prompt = nullptr;
};

} // namespace zarvi
