#pragma once
// The page of "/userPrompts": the saved prompts inside the signed-in frame,
// with its layout and sidebar and without the gradient overlay.
#include <QWidget>
#include <functional>

namespace zarvi {

class ServiceContainer;
class ZSiteTemplate;

class UserPromptsScreen : public QWidget {
    Q_OBJECT
public:
    // The saved-prompts page (UserPromptsDesktopScreen) is the content; its
    // owner installs the factory. Until then the page shows its heading.
    using ContentFactory = std::function<QWidget*()>;
    static void setContentFactory(ContentFactory factory);
    static bool hasContentFactory();

    // `container`: the one the frame's header and sidebar work in.
    explicit UserPromptsScreen(ServiceContainer& container, QWidget* parent = nullptr);
    ZSiteTemplate* siteTemplate() const { return m_template; }
    QWidget* content() const { return m_content; }

private:
    ZSiteTemplate* m_template;
    QWidget* m_content;
};

} // namespace zarvi
