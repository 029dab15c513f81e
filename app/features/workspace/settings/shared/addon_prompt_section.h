#pragma once
// The prompt input of the add-on forms: the field with its live counter, the
// save-prompt button, an optional suggest button, and the user's saved
// prompts for the current add-on below it.
#include "core/observable.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QTextDocument;
class QVBoxLayout;

namespace zarvi {

class AddonPromptField;
class ServiceContainer;
class ZTextAppField;
class ButtonSecondary;

// The success message of a saved or deleted prompt, with the first
// occurrence of the name in bold; null when the name is empty or not in it.
QWidget* zPromptNameMessage(const QString& message, const QString& name);

// The bookmark button beside the counter: opens the save-prompt dialog
// with the text it was given, for the workspace in `container`.
class SavePromptButton : public QWidget {
    Q_OBJECT
public:
    explicit SavePromptButton(ServiceContainer& container, QWidget* parent = nullptr);
    void setContent(const QString& content) { m_content = content; }
    const QString& content() const { return m_content; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ServiceContainer& m_container;
    QString m_content;
};

// The saved prompts of the current add-on of the workspace in `container`
// (all of them without one).
class SavedPromptsList : public QWidget {
    Q_OBJECT
public:
    SavedPromptsList(ServiceContainer& container, QTextDocument* promptController, QWidget* parent = nullptr);

    // The prompts listed for an add-on key: "addon" equal to it as text, or
    // a map whose "key" or "function" equals it; every prompt without a key.
    static QList<QJsonObject> promptsFor(const QList<QJsonObject>& prompts, const QString& addonKey);
    // The current add-on's key; empty without a workspace or add-on.
    QString currentAddonKey() const;

    const QList<QJsonObject>& shown() const { return m_shown; }
    // The confirmation, the loader and the deletion of one prompt.
    void confirmDelete(const QJsonObject& prompt);

private:
    void rebuild();
    void watchWorkspace();
    QWidget* item(const QJsonObject& prompt);

    ServiceContainer& m_container;
    QPointer<QTextDocument> m_controller;
    QVBoxLayout* m_column;
    QList<QJsonObject> m_shown;
    bool m_built = false;
    int m_builtLocale = -1;
    QMetaObject::Connection m_addonWatch;
};

class AddonPromptSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultMaxLength = 4000;
    static inline const QColor kCounterRed = QColor::fromRgba(0xFFF04437);
    static inline const QColor kCounterGrey = QColor::fromRgba(0xFFA3A3A3);

    struct Params {
        QTextDocument* promptController = nullptr; // the holder's text; required
        Observable<QString>* prompt = nullptr; // the holder's copy of it; required
        int maxLength = kDefaultMaxLength;
        std::optional<QString> hintText;
        int maxLines = 10;
        std::function<void()> onGenerate;
    };

    // `container`: the one of the holder, whose workspace's add-on lists
    // the saved prompts and names a prompt saved here.
    AddonPromptSection(ServiceContainer& container, Params params, QWidget* parent = nullptr);
    // The section over a holder's prompt field, of at most `maxLength`
    // characters; with a suggest button that calls `onGenerate` when set.
    static AddonPromptSection* forField(ServiceContainer& container, AddonPromptField& field, int maxLength,
                                        std::function<void()> onGenerate, QWidget* parent);

    ZTextAppField* field() const { return m_field; }
    QLabel* counter() const { return m_counter; }
    SavePromptButton* saveButton() const { return m_save; }
    ButtonSecondary* generateButton() const { return m_generate; }
    SavedPromptsList* savedPrompts() const { return m_saved; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onFieldChanged(const QString& text);
    void onControllerChanged();
    void refreshCounter();
    void placeOverlay();

    Params m_params;
    QPointer<QTextDocument> m_controller;
    ZTextAppField* m_field;
    QWidget* m_overlay;
    QLabel* m_counter;
    SavePromptButton* m_save;
    ButtonSecondary* m_generate = nullptr;
    SavedPromptsList* m_saved;
    bool m_syncing = false;
};

} // namespace zarvi
