/*
 * Shows the face crops of the selected image as a grid of square cells, with stacked pages for
 * nothing, waiting and messages. setInput() picks the source file, keeps the face parts and starts
 * request(), which awaits the cropper, decodes the returned bytes and hands over to showView().
 * Each call to setInput() raises m_generation, and an answer carrying an older number is dropped.
 * The cropper is passed in, so the widget does not depend on how the crops are made.
 */
#include "common/widgets/faces_grid.h"

#include "common/widgets/z_loaders.h"
#include "common/widgets/z_paint.h"
#include "common/widgets/z_spin_animation.h"
#include "common/widgets/z_widget_texts.h"
#include "data/local/stored_records.h"
#include "utils/image/z_image_utils.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>

namespace zarvi {

namespace {
// A face image covering its square cell, with rounded corners.
class FaceCell : public QWidget {
public:
    FaceCell(QImage image, QWidget* parent) : QWidget(parent), m_image(std::move(image))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w; }
    QSize sizeHint() const override { return {64, 64}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // Forces the square whatever height the layout gave. Setting the height causes another
        // resize, and the comparison ends that loop once both sides agree.
        if (height() != width())
            setFixedHeight(width());
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF cell = rect();
        QPainterPath clip;
        clip.addRoundedRect(cell, 8, 8);
        p.setClipPath(clip);
        if (m_image.isNull())
            return;
        const QSizeF src = m_image.size();
        // The larger ratio makes the image cover the cell: 200 x 100 in a 50 cell gives max(0.25,
        // 0.5) = 0.5, so 100 x 50 is drawn and the clip cuts 25 from each side.
        const qreal s = std::max(cell.width() / src.width(), cell.height() / src.height());
        const QSizeF shown = src * s;
        p.drawImage(QRectF(cell.center().x() - shown.width() / 2, cell.center().y() - shown.height() / 2, shown.width(),
                           shown.height()),
                    m_image);
    }

private:
    QImage m_image;
};

// A small spinner, centred.
class SmallSpinner : public QWidget {
public:
    explicit SmallSpinner(QWidget* parent) : QWidget(parent)
    {
        m_spin = new ZSpinAnimation(this, 1000);
        m_spin->setRunning(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRectF box(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20);
        zpaint::spinnerArc(p, box, 2, m_spin->progress() * 360, 270, zPalette().white);
    }

private:
    ZSpinAnimation* m_spin;
};
} // namespace

FacesGrid::FacesGrid(Cropper cropper, QWidget* parent) : QWidget(parent), m_cropper(std::move(cropper))
{
    m_stack = new QStackedLayout(this);
    m_nothing = new QWidget(this);
    m_waiting = new SmallSpinner(this);
    m_message = new QLabel(this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setFont(zText().bodySmall.font());
    QPalette pal = m_message->palette();
    pal.setColor(QPalette::WindowText, zPalette().textMuted);
    m_message->setPalette(pal);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    m_gridPage = new QWidget;
    m_grid = new QGridLayout(m_gridPage);
    m_grid->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_grid->setSpacing(kSpacing);
    m_grid->setAlignment(Qt::AlignTop);
    m_scroll->setWidget(m_gridPage);
    // The casts give the braced list a single element type, without which the loop does not
    // compile.
    for (QWidget* w : {m_nothing, m_waiting, static_cast<QWidget*>(m_message), static_cast<QWidget*>(m_scroll)})
        m_stack->addWidget(w);
    m_stack->setCurrentWidget(m_nothing);
}

FacesGrid::FacesGrid(QWidget* parent) : FacesGrid(imageUtilsCropper(), parent) {}

FacesGrid::Cropper FacesGrid::imageUtilsCropper()
{
    // The parameters are taken by value so that they live in the coroutine's frame and outlast the
    // caller across the suspension.
    return [](QList<Part> parts, QString path) -> QCoro::Task<QList<QByteArray>> {
        QList<CropPartEntity> crops;
        for (const Part& part : parts) {
            CropPartEntity crop;
            // A part may carry a ready CropPartEntity or a plain list of numbers; the second form
            // is rebuilt from the part's type and the list.
            if (part.data.metaType() == QMetaType::fromType<CropPartEntity>()) {
                crop = part.data.value<CropPartEntity>();
            } else {
                crop.type = part.type;
                for (const QVariant& value : part.data.toList()) {
                    bool ok = false;
                    const double number = value.toDouble(&ok);
                    // Values that do not convert are left out, so the later ones move up: 1, "x",
                    // 3 gives the positions 1, 3.
                    if (ok)
                        crop.position.append(number);
                }
            }
            crops.append(std::move(crop));
        }
        QList<QByteArray> bytes = co_await ZImageUtils::cropPartGetBytes(std::move(crops), std::move(path));
        co_return bytes;
    };
}

QString FacesGrid::sourcePath(const Input& input)
{
    // The latest merged picture wins over the full one whenever its path is set; whether the file
    // exists is checked in setInput().
    return input.latestMergedPath.isEmpty() ? input.fullPath : input.latestMergedPath;
}

QList<FacesGrid::Part> FacesGrid::faceParts(const QList<Part>& parts)
{
    QList<Part> faces;
    for (const Part& part : parts)
        if (part.type == QLatin1String("face"))
            faces.append(part);
    return faces;
}

void FacesGrid::setInput(Input input)
{
    // Raised before the early returns, so that input which shows nothing also discards an answer
    // still on its way for the previous image.
    const quint64 generation = ++m_generation;
    if (!input.hasSelectedImage) {
        showView(View::nothing);
        return;
    }
    const QString path = sourcePath(input);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        showView(View::nothing);
        return;
    }
    QList<Part> faces = faceParts(input.parts);
    // An empty cropper must be caught here, as calling an empty std::function throws.
    if (faces.isEmpty() || !m_cropper) {
        showView(View::nothing);
        return;
    }
    // Must come before request(): the coroutine starts running at once and may finish without
    // suspending, and its result would then be covered by the spinner.
    showView(View::waiting);
    request(generation, std::move(faces), path);
}

QCoro::Task<> FacesGrid::request(quint64 generation, QList<Part> parts, QString path)
{
    // The widget can be destroyed during the await, so after it members are reached only through
    // this pointer.
    QPointer<FacesGrid> self(this);
    QList<QByteArray> encoded;
    bool failed = false;
    try {
        encoded = co_await m_cropper(std::move(parts), std::move(path));
    } catch (...) {
        // Only noted here; the stale check comes first, so the failure of an outdated request does
        // not replace the current view.
        failed = true;
    }
    // A newer rebuild, or the panel's end, makes this answer stale.
    if (!self || generation != self->m_generation)
        co_return;
    if (failed) {
        self->showView(View::failed);
        co_return;
    }
    self->m_faces.clear();
    for (const QByteArray& bytes : encoded) {
        QImage image;
        // Bytes that do not decode are skipped. If none decode, the view becomes empty rather than
        // failed.
        if (image.loadFromData(bytes))
            self->m_faces.append(image);
    }
    self->showView(self->m_faces.isEmpty() ? View::empty : View::grid);
}

void FacesGrid::fillGrid()
{
    // takeAt() gives null once the layout is empty. Deleting a layout item does not delete its
    // widget, so the old cell is deleted separately.
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Fills row by row: with three columns, index 7 would land in row 2, column 1, both counted
    // from 0.
    for (int i = 0; i < m_faces.size(); ++i)
        m_grid->addWidget(new FaceCell(m_faces.at(i), m_gridPage), i / kColumns, i % kColumns);
    // Equal stretch keeps the columns equally wide, even when there are fewer faces than columns.
    for (int c = 0; c < kColumns; ++c)
        m_grid->setColumnStretch(c, 1);
}

// The single place where the page changes. Failed and empty share one label, so the text is set
// before that page is raised.
void FacesGrid::showView(View view)
{
    m_view = view;
    switch (view) {
    case View::nothing:
        m_stack->setCurrentWidget(m_nothing);
        break;
    case View::waiting:
        m_stack->setCurrentWidget(m_waiting);
        break;
    case View::failed:
        m_message->setText(ZWidgetTexts::facesFailed());
        m_stack->setCurrentWidget(m_message);
        break;
    case View::empty:
        m_message->setText(ZWidgetTexts::facesEmpty());
        m_stack->setCurrentWidget(m_message);
        break;
    case View::grid:
        // Reads m_faces, so request() has to store the new images before it asks for this view.
        fillGrid();
        m_stack->setCurrentWidget(m_scroll);
        break;
    }
    // Sent last, so listeners find the new page already in place; it is sent even when the view is
    // the same as before.
    emit viewChanged(view);
}

} // namespace zarvi
