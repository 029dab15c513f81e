#pragma once
#include <QImage>
#include <QList>
#include <QVariant>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

class QLabel;
class QGridLayout;
class QScrollArea;
class QStackedLayout;

namespace zarvi {

class ZSpinAnimation;

// The single-image editor's panel of the selected person's faces, cut from
// the latest edited picture: a 3-column grid of square, rounded face images,
// display only. It shows nothing while there is no image, no file or no
// face part.
class FacesGrid : public QWidget {
    Q_OBJECT
public:
    // One crop part of a detected person: its type ("face", ...) and what
    // the cropper needs to cut it.
    struct Part {
        QString type;
        QVariant data;
    };
    // What the grid is built from: the editor's selected image, the merged
    // image of the newest undo step, and the crop parts of every person in
    // person order, then part order.
    struct Input {
        bool hasSelectedImage = false;
        QString fullPath{};
        QString latestMergedPath{};
        QList<Part> parts{};
    };
    // Cuts the parts out of the file: the encoded face images that could be
    // cut, in part order; throws when the file cannot be read.
    using Cropper = std::function<QCoro::Task<QList<QByteArray>>(QList<Part> parts, QString path)>;

    enum class View { nothing, waiting, failed, empty, grid };

    static constexpr int kColumns = 3;
    static constexpr int kSpacing = 8;
    static constexpr int kMargin = 12;

    explicit FacesGrid(Cropper cropper, QWidget* parent = nullptr);
    // Cuts the faces with the image utilities (imageUtilsCropper).
    explicit FacesGrid(QWidget* parent = nullptr);

    // ZImageUtils::cropPartGetBytes over the parts: each part's data is its
    // CropPartEntity, or its box (x1, y1, x2, y2 in the image's upload-size
    // pixels) as a list of numbers; a part without a four-number box is left
    // out.
    static Cropper imageUtilsCropper();

    // Rebuilds from `input`: every call starts a new crop request.
    void setInput(Input input);
    View view() const { return m_view; }
    int faceCount() const { return int(m_faces.size()); }

    // The file the faces are cut from.
    static QString sourcePath(const Input& input);
    static QList<Part> faceParts(const QList<Part>& parts);

signals:
    void viewChanged(View view);

private:
    QCoro::Task<> request(quint64 generation, QList<Part> parts, QString path);
    void showView(View view);
    void fillGrid();

    Cropper m_cropper;
    quint64 m_generation = 0;
    View m_view = View::nothing;
    QList<QImage> m_faces;
    QStackedLayout* m_stack;
    QWidget* m_nothing;
    QWidget* m_waiting;
    QLabel* m_message;
    QScrollArea* m_scroll;
    QWidget* m_gridPage;
    QGridLayout* m_grid;
};

} // namespace zarvi
