#pragma once
#include <QWidget>

namespace zarvi {

// The screen shown while the application starts.
class FirstScreen : public QWidget {
    Q_OBJECT
public:
    explicit FirstScreen(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zarvi
