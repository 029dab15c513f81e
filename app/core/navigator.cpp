/*
 * Runs a stack of pages and modal layers and keeps the widgets shown and the service container's
 * current route in step with it. Opening by name goes through resolve(), buildPage() and
 * placeOnStack(); showTop() then brings widgets and container into line with the stack. Outside
 * the destructor, a route leaves by beginRouteRemoval() and the stack change, then the observers
 * are told, then retire() ends the removal and hands the result to its awaiters, and stackChanged
 * follows. Routes are addressed by id, and 0 stands for no route.
 */
#include "core/navigator.h"

#include "core/service_container.h"

#include <QDebug>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zarvi {

namespace {
Q_LOGGING_CATEGORY(lcNavigator, "zarvi.navigator")
} // namespace

namespace {

// The navigator built last. It turns null when that one is destroyed; an older one does not come
// back.
QPointer<Navigator> g_current;

// A modal route: the barrier over everything below and the content placed
// on it.
class ModalLayer final : public QWidget {
public:
    ModalLayer(QWidget* parent, QWidget* content, const ModalOptions& options, std::function<void()> dismiss)
        : QWidget(parent), m_content(content), m_options(options), m_dismiss(std::move(dismiss))
    {
        // A click on the barrier puts the focus here, so that Escape reaches keyPressEvent().
        setFocusPolicy(Qt::StrongFocus);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(options.margins);
        // The layout makes `content` a child of the layer, so it is deleted with it.
        layout->addWidget(content, 1, options.alignment);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_options.barrierColor);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept(); // nothing below a modal route takes clicks
        // Geometry and click are both in the layer's coordinates. A click that the content did not
        // accept arrives here too and must not dismiss.
        if (m_options.barrierDismissible && m_content && !m_content->geometry().contains(event->position().toPoint()))
            m_dismiss();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && m_options.barrierDismissible) {
            event->accept();
            m_dismiss();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    QPointer<QWidget> m_content;
    ModalOptions m_options;
    std::function<void()> m_dismiss;
};

} // namespace

Navigator::Navigator(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_pages(new QStackedWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pages);
    g_current = this;
}

Navigator::~Navigator()
{
    // Everything linked to a route leaves with the navigator; observers are
    // not told (they may be gone already).
    auto stack = std::move(m_stack);
    m_stack.clear();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        m_container.beginRouteRemoval(it->info.id);
        m_container.finishRouteRemoval(it->info.id);
        // Awaiters resume with an invalid QVariant instead of staying suspended; by now they find
        // the stack empty.
        it->done.complete(QVariant());
    }
    if (m_container.currentRoute() != 0)
        m_container.setCurrentRoute(0);
}

Navigator* Navigator::current()
{
    return g_current.data();
}

// Replaces the whole table. A Resolved points into it, so this must not be called from a
// middleware, a binding or a page builder.
void Navigator::setRoutes(QList<RouteDefinition> routes)
{
    m_routes = std::move(routes);
}

void Navigator::addObserver(NavigatorObserver* observer)
{
    if (observer && !m_observers.contains(observer))
        m_observers.append(observer);
}

void Navigator::removeObserver(NavigatorObserver* observer)
{
    m_observers.removeAll(observer);
}

bool Navigator::hasRoute(const QString& name) const
{
    for (const RouteDefinition& route : m_routes)
        if (route.name == name)
            return true;
    return false;
}

template <class Fn>
void Navigator::notify(Fn&& fn)
{
    // Works on a copy, since an observer may add or remove observers while it is told. One removed
    // meanwhile is skipped; one added waits for the next event.
    const auto observers = m_observers;
    for (NavigatorObserver* observer : observers)
        if (m_observers.contains(observer))
            fn(observer);
}

// Follows middleware redirects from `name` to the route to open. If A redirects to B and B has no
// middleware, hop 0 finds A and asks for B, and hop 1 finds B and returns it under the name B
// (given a limit above 0). A name without a definition gives the unknown route when one is set,
// else a null definition, for which buildPage() makes an empty page.
Navigator::Resolved Navigator::resolve(const QString& name)
{
    QString requested = name;
    const RouteDefinition* definition = nullptr;
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        definition = nullptr;
        for (const RouteDefinition& route : m_routes)
            if (route.name == requested) {
                definition = &route;
                break;
            }
        if (!definition)
            break;
        // The last hop takes its route without asking the middleware, which ends a circle of
        // redirects.
        if (!definition->middleware || hop == kMaxRedirects)
            return {definition, requested};
        const std::optional<QString> redirect = definition->middleware->redirect(requested);
        if (!redirect || *redirect == requested)
            return {definition, requested};
        requested = *redirect;
    }
    if (m_unknownRoute)
        return {&*m_unknownRoute, m_unknownRoute->name};
    return {nullptr, requested};
}

// Builds an entry without placing it. While the bindings and the page builder run, the container's
// current route is already the new id. On a std::exception the container is told to remove that
// route, the previous one becomes current again and nullopt is returned; the id is not used again.
std::optional<Navigator::Entry> Navigator::buildPage(const Resolved& resolved, const QVariant& arguments)
{
    Entry entry;
    entry.info.id = m_nextId++;
    entry.info.name = resolved.name;
    entry.info.kind = RouteKind::Page;
    entry.info.arguments = arguments;
    const quint64 previous = m_container.currentRoute();
    m_container.setCurrentRoute(entry.info.id);
    const std::optional<RouteInfo> outerBuild = m_building;
    m_building = entry.info;
    // Restores the outer value on success and failure alike, so a page whose builder opens another
    // page gets its own m_building back.
    struct BuildScope {
        std::optional<RouteInfo>& slot;
        std::optional<RouteInfo> outer;
        ~BuildScope() { slot = outer; }
    } buildScope{m_building, outerBuild};
    try {
        if (resolved.definition)
            for (const auto& binding : resolved.definition->bindings)
                binding->dependencies();
        QWidget* page = resolved.definition && resolved.definition->page ? resolved.definition->page() : new QWidget;
        entry.widget = page;
    } catch (const std::exception& error) {
        qCWarning(lcNavigator).noquote() << "[Navigator] cannot open" << resolved.name << ":" << error.what();
        m_container.beginRouteRemoval(entry.info.id);
        m_container.finishRouteRemoval(entry.info.id);
        m_container.setCurrentRoute(previous);
        return std::nullopt;
    }
    return entry;
}

void Navigator::placeOnStack(Entry entry)
{
    if (!entry.info.isModal() && entry.widget)
        m_pages->addWidget(entry.widget);
    m_stack.append(std::move(entry));
    showTop();
}

quint64 Navigator::topPageId() const
{
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it)
        if (!it->info.isModal())
            return it->info.id;
    return 0;
}

// Must run after each change of the stack. The topmost page is shown, then the modals are raised
// from bottom to top, so the last one ends in front. Modals do not become the container's current
// route: with a dialog over page 3, that stays 3.
void Navigator::showTop()
{
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it)
        if (!it->info.isModal()) {
            if (it->widget)
                m_pages->setCurrentWidget(it->widget);
            break;
        }
    for (const Entry& entry : m_stack)
        if (entry.info.isModal() && entry.widget)
            entry.widget->raise();
    m_container.setCurrentRoute(topPageId());
}

void Navigator::retire(Entry& entry, const QVariant& result)
{
    if (QWidget* widget = entry.widget) {
        if (!entry.info.isModal())
            m_pages->removeWidget(widget);
        widget->hide();
        // Deferred, because the call can come from the layer's own mouse or key handler through
        // m_dismiss.
        widget->deleteLater();
    }
    m_container.finishRouteRemoval(entry.info.id);
    // Resumes the awaiters inside this call, so it comes after the container's clean-up.
    entry.done.complete(result);
}

// Puts the home route at the bottom and opens `initialRoute` above it. On a stack that already has
// routes, only the second step is done.
void Navigator::start(const QString& initialRoute)
{
    if (m_stack.isEmpty()) {
        Entry home;
        home.info.id = m_nextId++;
        home.info.name = QStringLiteral("/");
        home.info.kind = RouteKind::Home;
        home.widget = m_homePage ? m_homePage() : new QWidget;
        const RouteInfo info = home.info;
        placeOnStack(std::move(home));
        notify([&](NavigatorObserver* o) { o->didPush(info, nullptr); });
        emit stackChanged();
    }
    if (!initialRoute.isEmpty() && initialRoute != QStringLiteral("/"))
        toNamed(initialRoute);
}

quint64 Navigator::toNamed(const QString& name, const QVariant& arguments)
{
    std::optional<Entry> built;
    try {
        // buildPage() handles a failing page itself; the catch below is for what resolve() lets
        // through, such as an exception from a middleware.
        built = buildPage(resolve(name), arguments);
    } catch (const std::exception& error) {
        qCWarning(lcNavigator).noquote() << "[Navigator] cannot open" << name << ":" << error.what();
        return 0;
    }
    if (!built)
        return 0;
    // Read after the build, because a page builder can itself navigate and change the top.
    const std::optional<RouteInfo> previous = top();
    const RouteInfo info = built->info;
    placeOnStack(std::move(*built));
    notify([&](NavigatorObserver* o) { o->didPush(info, previous ? &*previous : nullptr); });
    emit stackChanged();
    return info.id;
}

quint64 Navigator::offNamed(const QString& name, const QVariant& arguments)
{
    if (m_stack.isEmpty())
        return toNamed(name, arguments);
    const quint64 oldId = m_stack.last().info.id;
    // Marked as leaving before the build, so that the new page can take over the old route's
    // registrations.
    m_container.beginRouteRemoval(oldId);
    std::optional<Entry> built;
    try {
        built = buildPage(resolve(name), arguments);
    } catch (const std::exception& error) {
        qCWarning(lcNavigator).noquote() << "[Navigator] cannot open" << name << ":" << error.what();
    }
    if (!built) {
        // The old route stays; what replaced its registrations meanwhile
        // keeps its place, the rest is no longer leaving.
        m_container.cancelRouteRemoval(oldId);
        showTop();
        return 0;
    }
    Entry old = m_stack.takeLast();
    const RouteInfo oldInfo = old.info;
    const RouteInfo info = built->info;
    placeOnStack(std::move(*built));
    notify([&](NavigatorObserver* o) { o->didReplace(&info, &oldInfo); });
    // Retired after the new page is in place, so code awaiting the old route resumes with the new
    // one already on the stack.
    retire(old, QVariant());
    emit stackChanged();
    return info.id;
}

// Builds the new page before it touches the stack, so a failure only has to undo the removal
// marks. With home, A and B open, offAllNamed(C) leaves C alone: observers get didPush for C with
// B as the previous route, then didRemove for B, A and home, and the three are retired in that
// order.
quint64 Navigator::offAllNamed(const QString& name, const QVariant& arguments)
{
    for (const Entry& entry : m_stack)
        m_container.beginRouteRemoval(entry.info.id);
    std::optional<Entry> built;
    try {
        built = buildPage(resolve(name), arguments);
    } catch (const std::exception& error) {
        qCWarning(lcNavigator).noquote() << "[Navigator] cannot open" << name << ":" << error.what();
    }
    if (!built) {
        for (const Entry& entry : m_stack)
            m_container.cancelRouteRemoval(entry.info.id);
        showTop();
        return 0;
    }
    const std::optional<RouteInfo> previous = top();
    auto removed = std::move(m_stack);
    m_stack.clear();
    const RouteInfo info = built->info;
    placeOnStack(std::move(*built));
    notify([&](NavigatorObserver* o) { o->didPush(info, previous ? &*previous : nullptr); });
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        const RouteInfo removedInfo = it->info;
        notify([&](NavigatorObserver* o) { o->didRemove(removedInfo, &info); });
    }
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        retire(*it, QVariant());
    emit stackChanged();
    return info.id;
}

bool Navigator::back(const QVariant& result)
{
    if (!canPop())
        return false;
    Entry popped = m_stack.takeLast();
    m_container.beginRouteRemoval(popped.info.id);
    // The page below is shown while a popped page is still in m_pages, so taking that out later
    // does not change the page on screen.
    showTop();
    const RouteInfo poppedInfo = popped.info;
    const std::optional<RouteInfo> now = top();
    notify([&](NavigatorObserver* o) { o->didPop(poppedInfo, now ? &*now : nullptr); });
    retire(popped, result);
    emit stackChanged();
    return true;
}

quint64 Navigator::pushModal(QWidget* content, const ModalOptions& options)
{
    Entry entry;
    entry.info.id = m_nextId++;
    entry.info.name = options.name;
    // Any kind other than Popup becomes Dialog, so a modal never enters the stack as a page.
    entry.info.kind = options.kind == RouteKind::Popup ? RouteKind::Popup : RouteKind::Dialog;
    const quint64 id = entry.info.id;
    // The layer keeps the id, not the entry: a dismissal finds its route wherever it lies by then,
    // and does nothing once it has gone.
    auto* layer = new ModalLayer(this, content, options, [this, id] { removeRoute(id); });
    layer->setGeometry(rect());
    entry.widget = layer;
    const std::optional<RouteInfo> previous = top();
    const RouteInfo info = entry.info;
    placeOnStack(std::move(entry));
    layer->show();
    layer->raise();
    layer->setFocus();
    notify([&](NavigatorObserver* o) { o->didPush(info, previous ? &*previous : nullptr); });
    emit stackChanged();
    return id;
}

QCoro::Task<QVariant> Navigator::showModal(QWidget* content, ModalOptions options)
{
    const quint64 id = pushModal(content, options);
    co_return co_await result(id);
}

// The top route goes through back() and its canPop() check; one further down is taken out in place
// and reported as didRemove. With ids 1, 2 and 3 on the stack, removeRoute(2) finds index 1,
// leaves 1 and 3, and names 1 as the route below.
bool Navigator::removeRoute(quint64 id, const QVariant& result)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_stack.size(); ++i)
        if (m_stack.at(i).info.id == id)
            index = i;
    if (index < 0)
        return false;
    if (index == m_stack.size() - 1) {
        if (!canPop())
            return false;
        return back(result);
    }
    Entry removed = m_stack.takeAt(index);
    m_container.beginRouteRemoval(id);
    showTop();
    const RouteInfo removedInfo = removed.info;
    const std::optional<RouteInfo> below =
        index > 0 ? std::optional<RouteInfo>(m_stack.at(index - 1).info) : std::nullopt;
    notify([&](NavigatorObserver* o) { o->didRemove(removedInfo, below ? &*below : nullptr); });
    retire(removed, result);
    emit stackChanged();
    return true;
}

// An id that is not on the stack gives an invalid QVariant at once, so the result has to be asked
// for before the route leaves.
QCoro::Task<QVariant> Navigator::result(quint64 id)
{
    for (const Entry& entry : m_stack)
        if (entry.info.id == id) {
            // Copies share their state, so this one still gets the result after the entry has left
            // the stack.
            const Completer<QVariant> done = entry.done;
            co_return co_await done.future();
        }
    co_return QVariant();
}

std::optional<RouteInfo> Navigator::top() const
{
    if (m_stack.isEmpty())
        return std::nullopt;
    return m_stack.last().info;
}

std::optional<RouteInfo> Navigator::topPage() const
{
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it)
        if (!it->info.isModal())
            return it->info;
    return std::nullopt;
}

QString Navigator::currentRouteName() const
{
    const auto page = topPage();
    return page ? page->name : QString();
}

std::optional<RouteInfo> Navigator::route(quint64 id) const
{
    for (const Entry& entry : m_stack)
        if (entry.info.id == id)
            return entry.info;
    return std::nullopt;
}

QList<RouteInfo> Navigator::routes() const
{
    QList<RouteInfo> result;
    for (const Entry& entry : m_stack)
        result.append(entry.info);
    return result;
}

bool Navigator::isModalOpen() const
{
    for (const Entry& entry : m_stack)
        if (entry.info.isModal())
            return true;
    return false;
}

// Climbs from `widget` through its parents to the first one that is a route's widget. A page still
// being built has no entry yet and gives 0.
quint64 Navigator::routeOf(const QWidget* widget) const
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        for (const Entry& entry : m_stack)
            if (entry.widget == w)
                return entry.info.id;
    return 0;
}

// For a modal route this is the layer with the barrier, not the content given to pushModal().
QWidget* Navigator::widgetOf(quint64 id) const
{
    for (const Entry& entry : m_stack)
        if (entry.info.id == id)
            return entry.widget;
    return nullptr;
}

void Navigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the modal layers, unlike the pages, so they are fitted by hand.
    for (const Entry& entry : m_stack)
        if (entry.info.isModal() && entry.widget)
            entry.widget->setGeometry(rect());
}

} // namespace zarvi
