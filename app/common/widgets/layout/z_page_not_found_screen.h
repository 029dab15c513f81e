#pragma once
#include <QWidget>

namespace zarvi {

class ServiceContainer;
class ZButtonBase;
class ZSiteTemplate;

// The page of a route name the route table does not hold: an empty
// illustration area, a title, a message and "Take Me Home!", which clears
// the navigation stack and opens the catalogue. No sidebar, no header; its
// texts are fixed English texts.
class ZPageNotFoundScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Oops! You've Ventured into the Abyss of the Internet!");
    static inline const QString kButton = QStringLiteral("Take Me Home!");
    static QString message();

    explicit ZPageNotFoundScreen(ServiceContainer& container, QWidget* parent = nullptr);

    ZButtonBase* homeButton() const { return m_home; }
    ZSiteTemplate* siteTemplate() const { return m_template; }

private:
    ZButtonBase* m_home;
    ZSiteTemplate* m_template;
};

} // namespace zarvi
