#pragma once
// The detail page's information panel, 360 px wide beside the canvas: how
// the photo was made (add-on, template, status, render time, date and the
// settings only some add-ons have) over the actions Export, Share and the
// external editor. It shows one photo and is rebuilt for another; only the
// action row follows the detail state (link copy running, several photos
// selected) and the editor's busy flag.
#include "data/models/image_model.h"
#include "utils/response/render_photo_response.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace zarvi {

class ButtonSolid;
class ClockTimer;
class PhotoshopIconButton;
class RenderPhotoDetailController;
class ServiceContainer;

// The small copy button of a copyable value: copied (green check) for 2 s
// after a copy, on the Clock; each copy starts its own wait. The copy's
// toast goes to the lifecycle prompts of `container`.
class RenderPhotoCopyButton : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kCopiedMs = 2000;
    static constexpr int kSide = 24;
    RenderPhotoCopyButton(ServiceContainer& container, QString text, QWidget* parent = nullptr);
    bool isCopied() const { return m_copied; }
    bool isHovered() const { return m_hovered; }
    void copy();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refreshTooltip();
    ServiceContainer& m_container;
    QString m_text;
    bool m_copied = false;
    bool m_hovered = false;
};

class RenderPhotoInfoPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 360;
    static constexpr int kActionHeight = 44;

    explicit RenderPhotoInfoPanel(RenderPhotoDetailController& detail, QWidget* parent = nullptr);
    ~RenderPhotoInfoPanel() override;

    void setPhoto(const RenderPhotoModel& photo);
    const RenderPhotoModel& photo() const { return m_photo; }

    // ---- what is shown (the texts of the rows and sections, in order)
    QStringList rowTexts() const;
    QStringList sectionTexts() const;
    ButtonSolid* downloadButton() const { return m_download; }
    ButtonSolid* shareButton() const { return m_share; }
    PhotoshopIconButton* editorButton() const { return m_editor; }
    QWidget* body() const { return m_body; }

    // The workspace record the editor opens for a photo.
    static ImageModelPtr editorImageFor(const RenderPhotoModel& photo);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void refreshActions();
    void addRow(const QString& icon, const QString& label, const QString& value);
    void addSectionTitle(QVBoxLayout* into, const QString& text);
    void addOptions(QVBoxLayout* into, const QString& title, const QStringList& options);
    void addColumn(QVBoxLayout* into, const QString& label, const QString& value, QWidget* trailing, bool copyable);
    QWidget* referenceBox(const QString& url);

    QPointer<RenderPhotoDetailController> m_detail;
    // The detail's container: the result opener and the catalogue are
    // looked up there.
    ServiceContainer& m_container;
    RenderPhotoModel m_photo;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QStringList m_rowTexts;
    QStringList m_sectionTexts;
    ButtonSolid* m_download = nullptr;
    ButtonSolid* m_share = nullptr;
    PhotoshopIconButton* m_editor = nullptr;
    QMetaObject::Connection m_openingSubscription;
};

} // namespace zarvi
