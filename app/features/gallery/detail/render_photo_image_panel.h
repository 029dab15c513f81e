#pragma once
// The image panel of the photo detail page: a card with the title row (the
// way back and "Photo Detail") over the compare canvas of the current photo,
// with the compare and fit buttons in its lower right corner. It sets the
// detail state's zoom reset while it lives.
#include "utils/response/render_photo_response.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace zarvi {

class CompareButton;
class FitScreenButton;
class RenderPhotoCompareCanvas;
class RenderPhotoDetailController;

class RenderPhotoImagePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRadius = 12;

    explicit RenderPhotoImagePanel(RenderPhotoDetailController& detail, QWidget* parent = nullptr);
    ~RenderPhotoImagePanel() override;

    QWidget* canvasArea() const { return m_area; }
    RenderPhotoCompareCanvas* canvas() const { return m_canvas; }
    CompareButton* compareButton() const { return m_compare; }
    FitScreenButton* fitButton() const { return m_fit; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showPhoto();
    void placeButtons();

    QPointer<RenderPhotoDetailController> m_detail;
    QWidget* m_area = nullptr;
    RenderPhotoCompareCanvas* m_canvas = nullptr;
    CompareButton* m_compare = nullptr;
    FitScreenButton* m_fit = nullptr;
    std::shared_ptr<std::function<void()>> m_reset;
    QString m_shownKey;
};

} // namespace zarvi
