#pragma once
// The forms of the retouch add-ons: face and makeup (template and prompt
// tabs; face retouch keeps one choice per category) and skin (enhancement
// flags and a prompt with Generate).
#include "core/observable.h"

#include <QWidget>

class QVBoxLayout;

namespace zarvi {

class AddonPromptSection;
class AddonTabHeader;
class AddonTemplateSelector;
class FaceMakeupRetouchSettingsController;
class SkinRetouchSettingsController;

class FaceMakeupRetouchSettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit FaceMakeupRetouchSettingsForm(FaceMakeupRetouchSettingsController* holder, QWidget* parent = nullptr);

    AddonTabHeader* tabHeader() const { return m_header; }
    AddonTemplateSelector* selector() const { return m_selector; }
    AddonPromptSection* promptSection() const { return m_prompt; }

private:
    void rebuild();

    FaceMakeupRetouchSettingsController* m_holder;
    AddonTabHeader* m_header;
    QVBoxLayout* m_content;
    AddonTemplateSelector* m_selector = nullptr;
    AddonPromptSection* m_prompt = nullptr;
};

// One flag of the skin form: a check box, the title over the subtitle; a
// tap anywhere on the row toggles the flag.
class SkinOptionTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBox = 20;
    SkinOptionTile(QString title, QString subtitle, Observable<bool>* flag, QWidget* parent = nullptr);
    const QString& title() const { return m_title; }
    bool isChecked() const { return m_flag && m_flag->value(); }
    QRect boxRect() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect textRect(int width) const;
    QString m_title;
    QString m_subtitle;
    Observable<bool>* m_flag;
};

class SkinRetouchSettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit SkinRetouchSettingsForm(SkinRetouchSettingsController* holder, QWidget* parent = nullptr);

    AddonTabHeader* tabHeader() const { return m_header; }
    AddonPromptSection* promptSection() const { return m_prompt; }
    QList<SkinOptionTile*> tiles() const;

private:
    void rebuild();

    SkinRetouchSettingsController* m_holder;
    AddonTabHeader* m_header;
    QVBoxLayout* m_content;
    AddonPromptSection* m_prompt = nullptr;
};

} // namespace zarvi
