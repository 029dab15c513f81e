// The zoomable image: fitted size, scale limits, the vertical clamp, and
// the reset when the image changes.
#include "common/widgets/zoomable_container.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QImage>
#include <cmath>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {
QMatrix4x4 at(qreal scale, qreal tx, qreal ty)
{
    QMatrix4x4 m;
    m.translate(float(tx), float(ty), 0);
    m.scale(float(scale), float(scale), float(scale));
    return m;
}
} // namespace

TEST(ZoomableContainer, FittedSizeIsTheContainFit)
{
    EXPECT_EQ(ZoomableContainer::containedSize({4000, 3000}, {1000, 600}), QSizeF(800, 600));
    EXPECT_EQ(ZoomableContainer::containedSize({1000, 500}, {500, 500}), QSizeF(500, 250));
    EXPECT_EQ(ZoomableContainer::containedSize({0, 0}, {500, 500}), QSizeF(0, 0));
}

TEST(ZoomableContainer, VerticalClampOnlyWhileTheImageFits)
{
    struct Case {
        const char* name;
        qreal fitted, box, scale, ty, expectedTy;
    };
    const Case cases[] = {
        {"same height at 1x is pinned", 600, 600, 1, 80, 0},
        {"same height at 1x pulled up", 600, 600, 1, -80, 0},
        {"taller than the view at 2x is free", 600, 600, 2, -300, -300},
        {"shorter image stays above the bottom", 300, 400, 1, 150, 100},
        {"shorter image stays below the top", 300, 400, 1, -20, 0},
        {"shorter image inside the range", 300, 400, 1, 60, 60},
        {"unfitted image counts as no height", 0, 400, 1, 500, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QMatrix4x4 out = ZoomableContainer::constrained(at(c.scale, 37, c.ty), c.fitted, c.box);
        EXPECT_NEAR(out(1, 3), c.expectedTy, 1e-3);
        EXPECT_NEAR(out(0, 3), 37, 1e-3); // never clamped across
        EXPECT_NEAR(ZoomableContainer::maxScaleOnAxis(out), c.scale, 1e-4);
    }
    QMatrix4x4 broken = at(1, 0, 0);
    broken(0, 3) = std::nanf("");
    const QMatrix4x4 mended = ZoomableContainer::constrained(broken, 100, 400);
    EXPECT_FALSE(std::isnan(mended(0, 3)));
}

TEST(ZoomableContainer, ZoomStopsAtTheLimits)
{
    QMatrix4x4 m;
    for (int i = 0; i < 40; ++i)
        m = ZoomableContainer::zoomedAround(m, {100, 100}, 1.5);
    EXPECT_NEAR(ZoomableContainer::maxScaleOnAxis(m), 5.0, 1e-4);
    for (int i = 0; i < 80; ++i)
        m = ZoomableContainer::zoomedAround(m, {100, 100}, 0.5);
    EXPECT_NEAR(ZoomableContainer::maxScaleOnAxis(m), 0.2, 1e-4);
    // Zooming around a point keeps that point in place.
    const QMatrix4x4 z = ZoomableContainer::zoomedAround(QMatrix4x4(), {50, 80}, 2);
    EXPECT_NEAR(z.map(QPointF(50, 80)).x(), 50, 1e-3);
    EXPECT_NEAR(z.map(QPointF(50, 80)).y(), 80, 1e-3);
}

class ZoomableWidget : public ::testing::Test {
protected:
    QString image(const QString& name, QSize size)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(img.save(path));
        return path;
    }
    ZoomableContainer::Config config(const QString& path)
    {
        return {path, &transformation, &boundary, &contained, [this](const QMatrix4x4& m) { reported.append(m); }};
    }
    test::TempDir dir;
    Observable<QMatrix4x4> transformation;
    Observable<QSizeF> boundary{QSizeF(0, 0)};
    Observable<QSizeF> contained{QSizeF(0, 0)};
    QList<QMatrix4x4> reported;
};

TEST_F(ZoomableWidget, PublishesSizesClampsPansAndResetsOnANewImage)
{
    ZoomableContainer view(config(image("a.png", {4000, 3000})));
    view.resize(1000, 600);
    transformation.set(at(3, 10, 10));
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return view.isFitted(); }));
    EXPECT_EQ(boundary.value(), QSizeF(1000, 600));
    EXPECT_EQ(view.fittedSize(), QSizeF(800, 600));
    EXPECT_EQ(contained.value(), QSizeF(800, 600));
    EXPECT_TRUE(transformation.value().isIdentity());

    view.panBy({250, 90});
    EXPECT_NEAR(transformation.value()(0, 3), 250, 1e-3);
    EXPECT_NEAR(transformation.value()(1, 3), 0, 1e-3);
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.last(), transformation.value());

    view.zoomBy({500, 300}, 2);
    view.panBy({0, -150});
    EXPECT_NEAR(ZoomableContainer::maxScaleOnAxis(transformation.value()), 2, 1e-4);
    const qreal ty = transformation.value()(1, 3);
    view.panBy({0, -50});
    EXPECT_NEAR(transformation.value()(1, 3), ty - 50, 1e-3); // taller than the view: free

    // Another image: zoom and pan go back, the new fit is published.
    view.setConfig(config(image("b.png", {500, 1000})));
    ASSERT_TRUE(test::waitUntil([&] { return view.isFitted() && contained.value() == QSizeF(300, 600); }));
    EXPECT_TRUE(transformation.value().isIdentity());

    // The same path again changes nothing.
    transformation.set(at(1.5, 5, 0));
    view.setConfig(config(view.config().imagePath));
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(transformation.value().isIdentity());
}

TEST_F(ZoomableWidget, DestroyedWhileDecodingIgnoresTheResult)
{
    const QString path = image("big.png", {3000, 2000});
    {
        ZoomableContainer view(config(path));
        view.resize(300, 200);
        view.show();
        QApplication::processEvents();
    }
    // Whatever was still decoding finishes into nothing.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(contained.value(), QSizeF(0, 0));
}
