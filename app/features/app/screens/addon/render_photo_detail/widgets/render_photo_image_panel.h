#pragma once
// The image panel of the photo detail page: a card with the title row (the
// way back and "Photo Detail") over the picture of the current photo.
#include "utils/response/render_photo_response.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace zarvi {

class RenderPhotoDetailController;

class RenderPhotoImagePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRadius = 12;

    explicit RenderPhotoImagePanel(RenderPhotoDetailController& detail, QWidget* parent = nullptr);
    ~RenderPhotoImagePanel() override;

    QWidget* canvasArea() const { return m_area; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showPhoto();

    QPointer<RenderPhotoDetailController> m_detail;
    QWidget* m_area = nullptr;
    QString m_shownKey;
};

} // namespace zarvi
