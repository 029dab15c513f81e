#pragma once
// The dialog that stores a prompt text as a saved prompt (create mode, from
// the prompt section) or edits a saved prompt (edit mode, from the saved
// prompts page): name, content, tags and a preview picture.
#include "core/request_scope.h"
#include "data/models/addon_model.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_popup_dialog.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace zarvi {

class ButtonPrimary;
class ButtonSecondary;
class ServiceContainer;
class UserPromptRepository;
class ZTextAppField;

enum class PromptDialogMode { create, edit };

struct SavePromptDialogParams {
    QString content;
    std::optional<QString> previewImagePath; // create mode: a local path or an address
    // Create mode: the workspace's add-on, which names the prompt and its
    // first tag and is the prompt's add-on.
    std::optional<AddonModel> addon;
    PromptDialogMode mode = PromptDialogMode::create;
    std::optional<QString> id; // edit mode
    std::optional<QString> name; // edit mode
    std::optional<QStringList> tags;
};

class SavePromptDialog : public ZDialogPanel {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kContentLimit = 4000;
    static constexpr int kBarrierAlpha = 138; // black at 54 %
    static inline const QString kRouteName = QStringLiteral("SavePromptDialog");

    // Create mode, the add-on and the preview taken from the workspace in
    // `container` (its current add-on and viewed image), saved to the store
    // of that container.
    static ZDialogRef show(ServiceContainer& container, const QString& content);
    // Edit mode with the record's "id", "name", "content" and "tags",
    // updated through `store`.
    static ZDialogRef showEdit(UserPromptRepository& store, const QJsonObject& record);
    static ZDialogRef open(UserPromptRepository& store, SavePromptDialogParams params, Navigator* navigator = nullptr);
    // The viewed image of the workspace in `container` as the preview: its
    // result, else its reduced copy, else its source file.
    static std::optional<QString> workspacePreviewPath(ServiceContainer& container);

    // Saves through `store`.
    SavePromptDialog(UserPromptRepository& store, SavePromptDialogParams params, QWidget* parent = nullptr);

    const SavePromptDialogParams& params() const { return m_params; }
    ZTextAppField* nameField() const { return m_name; }
    ZTextAppField* contentField() const { return m_content; }
    QLabel* nameError() const { return m_nameError; }
    QLabel* counter() const { return m_counter; }
    ButtonPrimary* saveButton() const { return m_saveButton; }
    ButtonSecondary* cancelButton() const { return m_cancelButton; }
    const QStringList& allTags() const { return m_allTags; }
    const QStringList& selectedTags() const { return m_selectedTags; }
    bool isAddingTag() const { return m_isAddingTag; }
    bool isSaving() const { return m_isSaving; }
    QLineEdit* tagInput() const { return m_tagInput; }

    void toggleTag(const QString& tag);
    void startAddingTag();
    void submitNewTag();
    void savePrompt();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildPreview();
    void rebuildTags();
    void onContentChanged(const QString& text);
    void refreshCounter();
    void setSaving(bool saving);
    void setNameError(const std::optional<QString>& error);
    void fitHeight();
    bool isOpen() const;
    void closeDialog();

    QPointer<UserPromptRepository> m_store;
    SavePromptDialogParams m_params;
    ZTextAppField* m_name;
    QLabel* m_nameError;
    ZTextAppField* m_content;
    QLabel* m_counter;
    QWidget* m_tags;
    QLineEdit* m_tagInput = nullptr;
    QWidget* m_preview = nullptr;
    ButtonPrimary* m_saveButton;
    ButtonSecondary* m_cancelButton;
    QStringList m_allTags;
    QStringList m_selectedTags;
    bool m_isAddingTag = false;
    bool m_isSaving = false;
    bool m_cutting = false;
    std::optional<QString> m_addonKey;
    // The save's request: its end never resumes into a panel that went.
    RequestScope m_scope;
};

} // namespace zarvi
