#pragma once
#ifndef Q_MOC_RUN // moc cannot read the coroutine headers
#include "core/completer.h"

#include <qcoro/qcorotask.h>
#endif

#include <QColor>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;

namespace zarvi {

class ServiceContainer;

enum class RouteKind {
    Home, // the page beneath everything ("/")
    Page, // a page opened by name from the route table (also the unknown-route page)
    Dialog,
    Popup, // menus, sheets, loaders: modal like a dialog, but not a dialog
};

struct RouteInfo {
    quint64 id = 0;
    QString name; // empty for unnamed routes
    RouteKind kind = RouteKind::Page;
    QVariant arguments;
    bool isPage() const { return kind == RouteKind::Page; }
    bool isModal() const { return kind == RouteKind::Dialog || kind == RouteKind::Popup; }
};

// Registers the controllers of a route before its page is built; runs each
// time the route is opened.
class Binding {
public:
    virtual ~Binding() = default;
    virtual void dependencies() = 0;
};

// Decides, before a route opens, whether another route opens instead.
class RouteMiddleware {
public:
    virtual ~RouteMiddleware() = default;
    // The route to open instead, or none.
    virtual std::optional<QString> redirect(const std::optional<QString>& route) = 0;
};

struct RouteDefinition {
    QString name;
    std::function<QWidget*()> page;
    QList<std::shared_ptr<Binding>> bindings;
    std::shared_ptr<RouteMiddleware> middleware;
};

// Told about every change of the navigation stack, after it happened.
class NavigatorObserver {
public:
    virtual ~NavigatorObserver() = default;
    virtual void didPush(const RouteInfo& route, const RouteInfo* previous) {}
    virtual void didPop(const RouteInfo& route, const RouteInfo* previous) {}
    virtual void didReplace(const RouteInfo* newRoute, const RouteInfo* oldRoute) {}
    // A route taken out of the stack without being popped.
    virtual void didRemove(const RouteInfo& route, const RouteInfo* previous) {}
};

struct ModalOptions {
    QString name;
    RouteKind kind = RouteKind::Dialog;
    bool barrierDismissible = true;
    QColor barrierColor = QColor(0, 0, 0, 138);
    Qt::Alignment alignment = Qt::AlignCenter;
    QMargins margins; // kept free around aligned content
};

// The application's navigator: a stack of routes shown in one widget. Named
// pages come from the route table (guard, then bindings, then the page);
// dialogs, popups and loaders are routes on the same stack, drawn above the
// pages over a barrier. Only the top page is visible. The service container
// links new instances to the top page route; when a route leaves the stack,
// what is linked to it is disposed.
class Navigator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 8;

    explicit Navigator(ServiceContainer& container, QWidget* parent = nullptr);
    ~Navigator() override;

    // The application's navigator (the one created last and still alive).
    static Navigator* current();

    void setRoutes(QList<RouteDefinition> routes);
    void setHomePage(std::function<QWidget*()> page) { m_homePage = std::move(page); }
    void setUnknownRoute(RouteDefinition route) { m_unknownRoute = std::move(route); }
    void addObserver(NavigatorObserver* observer);
    void removeObserver(NavigatorObserver* observer);
    bool hasRoute(const QString& name) const;

    // Opens the home page, then `initialRoute` above it.
    void start(const QString& initialRoute);

    // Each returns the id of the route opened (0 when the navigation failed).
    quint64 toNamed(const QString& name, const QVariant& arguments = {});
    // Replaces the top route.
    quint64 offNamed(const QString& name, const QVariant& arguments = {});
    // Removes every route, then opens `name`.
    quint64 offAllNamed(const QString& name, const QVariant& arguments = {});
    // Pops the top route (page or modal); never the last one.
    bool back(const QVariant& result = {});
    bool canPop() const { return m_stack.size() > 1; }

    // Shows `content` (the navigator takes it) as a modal route.
    quint64 pushModal(QWidget* content, const ModalOptions& options = {});
    // The same, completing with the route's result when it leaves.
    QCoro::Task<QVariant> showModal(QWidget* content, ModalOptions options = {});
    // Takes a route out of the stack wherever it is (a pop when on top).
    bool removeRoute(quint64 id, const QVariant& result = {});
    // Completes with the route's result once it has left the stack.
    QCoro::Task<QVariant> result(quint64 id);

    std::optional<RouteInfo> top() const;
    std::optional<RouteInfo> topPage() const; // the top page or home route
    QString currentRouteName() const; // name of the top page or home route
    std::optional<RouteInfo> route(quint64 id) const;
    QList<RouteInfo> routes() const;
    bool isModalOpen() const;
    // The route whose widget holds `widget`, or 0.
    quint64 routeOf(const QWidget* widget) const;
    QWidget* widgetOf(quint64 id) const;
    // While a page's bindings and widget are being built: that route (its
    // name and arguments); none otherwise. The route it was opened from is
    // top() at that moment.
    std::optional<RouteInfo> routeBeingBuilt() const { return m_building; }

signals:
    void stackChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry {
        RouteInfo info;
        QPointer<QWidget> widget;
        Completer<QVariant> done;
    };
    struct Resolved {
        const RouteDefinition* definition;
        QString name;
    };

    Resolved resolve(const QString& name);
    // Runs bindings and builds the page; the entry is not yet on the stack.
    std::optional<Entry> buildPage(const Resolved& resolved, const QVariant& arguments);
    void placeOnStack(Entry entry);
    void showTop();
    void retire(Entry& entry, const QVariant& result);
    quint64 topPageId() const;
    template <class Fn>
    void notify(Fn&& fn);

    ServiceContainer& m_container;
    QStackedWidget* m_pages;
    QList<RouteDefinition> m_routes;
    std::function<QWidget*()> m_homePage;
    std::optional<RouteDefinition> m_unknownRoute;
    QList<NavigatorObserver*> m_observers;
    QList<Entry> m_stack;
    quint64 m_nextId = 1;
    std::optional<RouteInfo> m_building;
};

} // namespace zarvi
