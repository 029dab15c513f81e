#pragma once
// The preferences page ("/previewSetting"): preview quality, data
// management (cache and saved images with their clean-up tools, the
// retention period), the external editor's location and the policy links.
// It keeps no state of its own: every value lives in PreviewSettingController
// and SavedImagesController, and a choice saves at once.
#include "common/widgets/z_dropdown_app.h"
#include "config/app_config.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

class QHBoxLayout;

namespace zarvi {

class PreviewSettingController;
class SavedImagesController;
class ServiceContainer;
class ZButtonBase;

// The product web site the policy links start with: a secure address ending
// in "/", under which "vi", "en" and "zh" each serve "/privacy-policy" and
// "/term-of-service".
inline constexpr const char* kPolicyRootUrl = "https://zarvi.app/";

// A row of the page that, when it can be tapped, is highlighted under the
// pointer, shows the click cursor and acts on a left click released on it.
class PageHoverRow : public QWidget {
    Q_OBJECT
public:
    bool hovered() const { return m_hovered; }

protected:
    explicit PageHoverRow(bool tappable, QWidget* parent = nullptr);
    virtual void tap() = 0;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_tappable;
    bool m_hovered = false;
};

// One row of the data-management box: icon tile, title over description,
// then the trailing element; with a tap action it is highlighted under the
// pointer and shows the click cursor.
class DataManagementRow : public PageHoverRow {
    Q_OBJECT
public:
    DataManagementRow(const QString& icon, const QString& title, const QString& description, QWidget* trailing,
                      std::function<void()> onTap = {}, QWidget* parent = nullptr);

protected:
    void tap() override { m_onTap(); }

private:
    std::function<void()> m_onTap;
};

// One policy link: icon, label and chevron; a tap opens the address in the
// default browser.
class PolicyLink : public PageHoverRow {
    Q_OBJECT
public:
    PolicyLink(const QString& label, const QString& address, const QString& icon, QWidget* parent = nullptr);
    QString address() const { return m_address; }
    void open() const;

protected:
    void tap() override { open(); }

private:
    QString m_address;
};

// The form, built from the holders; drop-downs bound to their texts.
class PreviewSettingForm : public QWidget {
    Q_OBJECT
public:
    struct Options {
        AppEnvironment environment = AppEnvironment::dev;
        QString policyRoot = QString::fromLatin1(kPolicyRootUrl);
    };
    PreviewSettingForm(PreviewSettingController& preferences, SavedImagesController& images, Options options,
                       QWidget* parent = nullptr);

    ZDropdownAppBase* qualityField() const { return m_quality; }
    ZDropdownAppBase* retentionField() const { return m_retention; }
    QString retentionIdentity() const { return m_retentionIdentity; }
    QLabel* cacheValue() const { return m_cacheValue; }
    QLabel* savedImagesValue() const { return m_savedValue; }
    QWidget* cacheFolderButton() const { return m_cacheFolder; }
    QWidget* savedImagesFolderButton() const { return m_savedFolder; }
    QWidget* clearCacheButton() const { return m_clear; }
    QWidget* savedImagesRow() const { return m_savedRow; }
    ZButtonBase* photoshopButton() const { return m_photoshopButton; }
    QLabel* photoshopBadge() const { return m_badge; }
    QLabel* photoshopLine() const { return m_photoshopLine; }
    QList<PolicyLink*> policyLinks() const { return m_links; }

    // The retention entries (label, value) the drop-down offers now.
    static QList<QPair<QString, QString>> retentionEntries(const QStringList& options);
    // What a chosen retention value puts into retentionText.
    static QString retentionTextFor(const QString& chosen);
    // Opens the clear-cache confirmation.
    void confirmClearCache();

private:
    void buildRetention();
    void refreshCache();
    void refreshSavedImages();
    void refreshPhotoshop();
    QPointer<PreviewSettingController> m_preferences;
    QPointer<SavedImagesController> m_images;
    Options m_options;
    ZDropdownAppBase* m_quality = nullptr;
    QVBoxLayout* m_retentionBox = nullptr;
    QPointer<ZDropdownAppBase> m_retention;
    QString m_retentionIdentity;
    QLabel* m_cacheValue = nullptr;
    QLabel* m_savedValue = nullptr;
    QWidget* m_cacheFolder = nullptr;
    QWidget* m_savedFolder = nullptr;
    QWidget* m_clear = nullptr;
    QWidget* m_savedRow = nullptr;
    ZButtonBase* m_photoshopButton = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_photoshopLine = nullptr;
    QList<PolicyLink*> m_links;
};

// The page body: loads the saved images and measures the cache when it
// opens, checks the saved-images warning after the first frame. The
// preferences and the saved-images holder are the ones of `container` (the
// route's bindings register them there).
class PreviewSettingDesktopScreen : public QWidget {
    Q_OBJECT
public:
    explicit PreviewSettingDesktopScreen(ServiceContainer& container, PreviewSettingForm::Options options = {},
                                         QWidget* parent = nullptr);
    PreviewSettingForm* form() const { return m_form; }

private:
    // The form for the current language, in place of the one shown.
    void buildForm();

    ServiceContainer& m_container;
    PreviewSettingForm::Options m_options;
    QHBoxLayout* m_row = nullptr;
    PreviewSettingForm* m_form = nullptr;
};

// The route's page: the signed-in frame around the body.
class PreviewSettingScreen : public QWidget {
    Q_OBJECT
public:
    explicit PreviewSettingScreen(ServiceContainer& container, QWidget* parent = nullptr);
    PreviewSettingDesktopScreen* body() const { return m_body; }

private:
    PreviewSettingDesktopScreen* m_body = nullptr;
};

} // namespace zarvi
