#pragma once
// The workspace of one add-on ("/addonDetail"): the title area with the
// back button, the picture above the image strip, the settings panel on
// the right; files dropped on the picture or the strip are imported. The
// page owns the workspace's keyboard: selection, moving between images,
// fitting the view and the space-bar panning of the mask tools. It opens
// the workspace state holder after its first frame and empties it after
// it is gone.
#include "core/observable.h"
#include "data/models/image_model.h"
#include "features/workspace/canvas/image_addon_view.h"
#include "features/workspace/screen/addon_settings_panel.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QKeyEvent;
class QLabel;
class QScrollArea;

namespace zarvi {

class AddonDetailController;
class BottomImageAddonView;
class FileDropRegion;
class ServiceContainer;
class ZSectionHeader;

// The back button: returns to the route the workspace was opened from,
// asking first while AI work runs.
class BackAddonsButton : public QWidget {
    Q_OBJECT
public:
    static inline const QString kIcon = QStringLiteral("assets/icons/arrow-left-icon.svg");
    // `container`: the workspace's (its running work is asked about before leaving).
    BackAddonsButton(ServiceContainer& container, QString returnRoute, QWidget* parent = nullptr);
    const QString& returnRoute() const { return m_returnRoute; }
    QWidget* button() const { return m_button; }
    void press();

private:
    ServiceContainer& m_container;
    QString m_returnRoute;
    QWidget* m_button;
};

// The title area: back button, the add-on's name and description. A tap
// on it ends the selection.
class AddonDetailHeader : public QWidget {
    Q_OBJECT
public:
    // `container`: the workspace's (its holder is read there).
    explicit AddonDetailHeader(ServiceContainer& container, QWidget* parent = nullptr);
    ZSectionHeader* section() const { return m_section; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void rebuild();
    AddonDetailController* workspaceHolder() const;

    ServiceContainer& m_container;
    ZSectionHeader* m_section;
};

class AddonDetailDesktopScreen : public QWidget {
    Q_OBJECT
public:
    // The main row's floor: low enough that at the smallest window the
    // program allows (1024 x 650) the row, and with it Apply, Export and the
    // image strip, fits the visible height without scrolling.
    static constexpr int kMinMainRowHeight = 440;
    static constexpr int kSettingsPanelWidth = AddonSettingsPanel::kWidth;

    // `container`: the workspace's (its holder is read there).
    explicit AddonDetailDesktopScreen(ServiceContainer& container, QWidget* parent = nullptr);
    ~AddonDetailDesktopScreen() override;

    // The workspace's focus node ("AddonDetailKeyboard").
    QWidget* keyboardNode() const { return m_keyboard; }
    Observable<bool>& pointerOverCanvas() { return m_pointerOverCanvas; }
    QScrollArea* scrollArea() const { return m_scroll; }
    AddonDetailHeader* header() const { return m_header; }
    FileDropRegion* dropArea() const { return m_drop; }
    ImageAddonView* imageView() const { return m_imageView; }
    BottomImageAddonView* strip() const { return m_strip; }
    AddonSettingsPanel* settingsPanel() const { return m_panel; }
    QWidget* mainRow() const { return m_mainRow; }

    // The key handler of the focus node: true when it handled the event.
    bool handleAddonKeyEvent(QKeyEvent* event);
    // The shortcut table, for the events the handler left alone.
    bool handleShortcut(QKeyEvent* event);
    bool shouldConsumeMaskPaintSpaceKey() const;
    void ensureKeyboardFocus();
    // The platform's back action (the mouse's Back button).
    void onBackAttempt();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void fitMainRow();
    bool pageScrollLocked() const;
    bool isDialogOpen() const;
    void closePage();
    AddonDetailController* workspaceHolder() const;

    ServiceContainer& m_container;
    Observable<bool> m_pointerOverCanvas{false};
    QWidget* m_keyboard = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    AddonDetailHeader* m_header = nullptr;
    QWidget* m_mainRow = nullptr;
    FileDropRegion* m_drop = nullptr;
    ImageAddonView* m_imageView = nullptr;
    BottomImageAddonView* m_strip = nullptr;
    AddonSettingsPanel* m_panel = nullptr;
};

// The route's page: the signed-in frame around the workspace.
class AddonDetailScreen : public QWidget {
    Q_OBJECT
public:
    // `container`: the one the route's binding registers the workspace in.
    explicit AddonDetailScreen(ServiceContainer& container, QWidget* parent = nullptr);
    ~AddonDetailScreen() override;
    AddonDetailDesktopScreen* content() const { return m_content; }
    bool hasEntered() const { return m_entered; }

private:
    void enter();
    QPointer<ServiceContainer> m_container;
    AddonDetailDesktopScreen* m_content;
    bool m_entered = false;
};

} // namespace zarvi
