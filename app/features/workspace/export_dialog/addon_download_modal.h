#pragma once
// The export dialog: the preview and the strip of exportable result images
// on the left, the export settings and the export button on the right. It
// is a modal route that a click beside it or its close button closes (Esc
// never does: the strip takes it). Opened by the workspace's download
// action and by the gallery; it writes no file itself but hands the chosen
// images to the export queue.
#include "core/observable.h"
#include "core/request_scope.h"
#include "features/workspace/export_dialog/addon_download_modal_state.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;

namespace zarvi {

class DownloadPreviewArea;
class DownloadThumbnailStrip;
class Navigator;
class ZOptionCheckbox;
template <class T>
class ZDropdownApp;

// A card of the dialog that reports taps (the output modes, the quality
// tiles, the name entries, the switch, the chevrons, the links).
class DownloadTapArea : public QWidget {
    Q_OBJECT
public:
    explicit DownloadTapArea(QWidget* parent = nullptr);
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    void setTapEnabled(bool enabled);
    bool isTapEnabled() const { return m_enabled; }
    void tap();
    // Drawn marked (selected, outlined, switched on).
    void setMarked(bool marked);
    bool isMarked() const { return m_marked; }
    std::function<void(QPainter&, DownloadTapArea&)> painter;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_onTap;
    bool m_enabled = true;
    bool m_marked = false;
};

class AddonDownloadModal : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 980;
    static constexpr int kSettingsWidth = 300;
    static constexpr int kPanelGap = 12;
    static inline const QString kRouteName = QStringLiteral("AddonDownloadModal");

    AddonDownloadModal(AddonDownloadModalParams params, AddonDownloadModalServices services, QWidget* parent = nullptr);
    ~AddonDownloadModal() override;

    // Shows the dialog as a modal route a click outside closes; the route's id.
    static quint64 open(AddonDownloadModalParams params, Navigator* navigator, AddonDownloadModalServices services);
    // The same with the application's parts registered in `container`.
    static quint64 open(ServiceContainer& container, AddonDownloadModalParams params, Navigator* navigator = nullptr);
    // The open dialog (the last one opened and still shown), or null.
    static AddonDownloadModal* current();

    AddonDownloadModalState* state() const { return m_state; }
    DownloadPreviewArea* preview() const { return m_preview; }
    DownloadThumbnailStrip* strip() const { return m_strip; }
    // The dialog's keyboard focus node (the strip).
    QWidget* stripFocusNode() const;
    quint64 routeId() const { return m_routeId; }

    // ---- parts, for the tests and the pictures
    DownloadTapArea* modeCard(AddonExportOutputMode mode) const;
    DownloadTapArea* qualityTile(const QString& quality) const;
    DownloadTapArea* fileNameField() const { return m_nameField; }
    DownloadTapArea* fileNameEntry(ExportFileNameOption option) const;
    DownloadTapArea* photoshopSwitch() const { return m_psSwitch; }
    DownloadTapArea* exportButton() const { return m_exportButton; }
    DownloadTapArea* closeButton() const { return m_close; }
    QWidget* highDetailFields() const { return m_highDetail; }
    QWidget* quickNote() const { return m_quickNote; }
    QWidget* photoshopInfo() const { return m_psInfo; }
    QLabel* photoshopNotDetected() const { return m_psMissing; }
    QLabel* thumbnailsTitle() const { return m_thumbTitle; }
    QLabel* counter() const { return m_counter; }
    ZOptionCheckbox* selectAllBox() const { return m_selectAll; }
    QWidget* formatField() const;
    void selectFormat(const QString& format);
    void openFileNameMenu(bool open);

    void _closeModal();
    // Presses the export button (ignored while it is disabled).
    void pressExport();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildPreviewCard();
    QWidget* buildThumbnailsCard();
    QWidget* _buildExportSettingCard();
    QWidget* buildModeCard(AddonExportOutputMode mode, const QString& title, const QString& text);
    QWidget* _buildFileFormatField();
    QWidget* _buildQualityField();
    QWidget* _buildFileNameOptionField();
    QWidget* _buildPhotoshopExportOption();
    QWidget* _buildExportButton();
    void refresh();
    void _ensureKeyboardFocus();
    void fitHeight();

    AddonDownloadModalState* m_state;
    QPointer<Navigator> m_navigator;
    quint64 m_routeId = 0;
    QScrollArea* m_scroll = nullptr;
    DownloadTapArea* m_close = nullptr;
    DownloadPreviewArea* m_preview = nullptr;
    DownloadThumbnailStrip* m_strip = nullptr;
    QLabel* m_thumbTitle = nullptr;
    QLabel* m_counter = nullptr;
    DownloadTapArea* m_prev = nullptr;
    DownloadTapArea* m_next = nullptr;
    ZOptionCheckbox* m_selectAll = nullptr;
    Observable<bool> m_allSelected{false};
    DownloadTapArea* m_highDetailCard = nullptr;
    DownloadTapArea* m_quickCard = nullptr;
    QWidget* m_highDetail = nullptr;
    ZDropdownApp<QString>* m_format = nullptr;
    QList<DownloadTapArea*> m_qualityTiles;
    DownloadTapArea* m_nameField = nullptr;
    QLabel* m_nameTitle = nullptr;
    QLabel* m_nameDesc = nullptr;
    QWidget* m_nameMenu = nullptr;
    DownloadTapArea* m_autoEntry = nullptr;
    DownloadTapArea* m_keepEntry = nullptr;
    QWidget* m_quickNote = nullptr;
    QWidget* m_psIcon = nullptr;
    QLabel* m_psMissing = nullptr;
    DownloadTapArea* m_psSwitch = nullptr;
    QWidget* m_psInfo = nullptr;
    DownloadTapArea* m_exportButton = nullptr;
    QList<QMetaObject::Connection> m_watch;
    // The profile refresh on coming back: it never resumes into a dialog
    // that went.
    RequestScope m_scope;
};

class AddonDetailController;

// What the workspace opens the dialog with: the result URLs of its
// processed images, the viewed image's result first when it is one of
// them, its add-on key and the images that have a result.
AddonDownloadModalParams workspaceDownloadParams(const AddonDetailController& workspace);
// The workspace's download action: opens the dialog for its results, with
// the parts registered in `container`; 0 (and a warning) when no image has
// a result yet.
quint64 openWorkspaceDownloadModal(ServiceContainer& container, const AddonDetailController& workspace,
                                   Navigator* navigator = nullptr);

} // namespace zarvi
