// Baseline for the start-up benchmark: the least Qt program that shows a
// window and reports its first painted frame the way Zarvi's host does.
#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <cstdio>

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Qt::black);
        if (!m_reported) {
            m_reported = true;
            std::fprintf(stderr, "[Host] first frame\n");
            std::fflush(stderr);
        }
    }

private:
    bool m_reported = false;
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
