#pragma once
#include <QWidget>

class QPushButton;

namespace zarvi {

// The page shown for a route name the route table does not hold (and, until
// their screens exist, for routes without a screen). "Take Me Home!" clears
// the navigation stack and opens the catalogue.
class ZPageNotFound : public QWidget {
    Q_OBJECT
public:
    explicit ZPageNotFound(QWidget* parent = nullptr);

    QPushButton* homeButton() const { return m_home; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* m_home;
};

} // namespace zarvi
