#pragma once
// The right-hand column of the workspace: a framed box with the header,
// a divider and the open add-on's settings form, then the action row:
// Apply, Download ("Export file") and the external image editor. What it
// shows and does comes from AddonApplyActions; the panel only follows the
// values those read.
#include "core/request_scope.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace zarvi {

class ButtonPrimary;
class PhotoshopIconButton;
class ServiceContainer;

class ObservableBase;

class AddonSettingsPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;
    // `container`: the workspace's (its holder, queue, tracker and external
    // editor are read there).
    explicit AddonSettingsPanel(ServiceContainer& container, QWidget* parent = nullptr);
    ~AddonSettingsPanel() override;

    QLabel* header() const { return m_header; }
    QWidget* form() const { return m_form; }
    QScrollArea* formScroll() const { return m_formScroll; }
    ButtonPrimary* applyButton() const { return m_apply; }
    ButtonPrimary* downloadButton() const { return m_download; }
    PhotoshopIconButton* editorButton() const { return m_editor; }
    // Runs a refresh of the buttons that is waiting now (tests).
    void flush();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildForm();
    void refreshButtons();
    void scheduleRefresh();
    void followButtonDependencies();

    ServiceContainer& m_container;
    QLabel* m_header = nullptr;
    QVBoxLayout* m_boxColumn = nullptr;
    QWidget* m_box = nullptr;
    QWidget* m_form = nullptr;
    QScrollArea* m_formScroll = nullptr;
    QString m_formKey;
    bool m_formBuilt = false;
    ButtonPrimary* m_apply = nullptr;
    ButtonPrimary* m_download = nullptr;
    PhotoshopIconButton* m_editor = nullptr;
    bool m_refreshPending = false;
    QList<QMetaObject::Connection> m_followed;
    RequestScope m_scope;
};

} // namespace zarvi
