#pragma once
#include "core/controller.h"
#include "core/observable.h"
#include "core/shell_services.h"

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace zarvi {

class ServiceContainer;

// A piece of interface handed from a page to the header: it builds a fresh
// widget wherever it is shown (in place or in the header). Two elements are
// the same only when they are the same object.
using ZElementBuilder = std::function<QWidget*()>;
using ZElement = std::shared_ptr<const ZElementBuilder>;
inline ZElement makeElement(ZElementBuilder build)
{
    return std::make_shared<const ZElementBuilder>(std::move(build));
}

// The page title the header shows on desktop-wide windows: filled by the
// page's section header after its first frame, cleared by the route observer
// on every page change. One instance for the run.
class ZHeaderController : public Service, public PageHeader {
    Q_OBJECT
public:
    ZHeaderController();

    // The controller registered in `container`; registers a permanent one
    // (also under PageHeader) when none is.
    static ZHeaderController& instance(ServiceContainer& container);

    Observable<QString>& title() { return m_title; }
    Observable<QString>& subtitle() { return m_subtitle; }
    Observable<ZElement>& action() { return m_action; }
    Observable<ZElement>& leading() { return m_leading; }

    void setHeader(const QString& title, const QString& subtitle = {}, ZElement action = {}, ZElement leading = {});
    void clearHeader() override;

signals:
    // After every setHeader or clearHeader that changed a field.
    void headerChanged();

private:
    Observable<QString> m_title{QString()};
    Observable<QString> m_subtitle{QString()};
    Observable<ZElement> m_action{ZElement()};
    Observable<ZElement> m_leading{ZElement()};
    bool m_batch = false;
};

} // namespace zarvi
