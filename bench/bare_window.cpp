// Baseline for the start-up benchmark: the least Qt program that shows a
// window of Zarvi's first size and paints it. The benchmark times it to its
// first painted frame, as it times Zarvi to its first real screen.
#include <QApplication>
#include <QPainter>
#include <QWidget>

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setGeometry(10, 10, 1280, 720);
    window.show();
    return app.exec();
}
