#pragma once
#include "core/controller.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <qcoro/qcorotask.h>

namespace zarvi {

// A lookup of a type that has no registration.
class ServiceNotFound : public std::runtime_error {
public:
    explicit ServiceNotFound(const QString& typeName);
    const QString& typeName() const { return m_typeName; }

private:
    QString m_typeName;
};

enum class ServiceKind {
    Permanent, // created by the caller, started at once, removed only explicitly
    LazyRecreated, // created at the first lookup; after disposal the factory stays
    LazyOneShot, // created at the first lookup; disposal removes the registration
};

// The application's one type-keyed service container (one instance per
// type, UI thread only).
//
// - Registering a type that is registered already changes nothing, unless
//   that registration is leaving with its route (see below): then the new
//   registration takes its place and the pending removal disposes only the
//   old instance.
// - Starting an instance runs its init hook inside the registration
//   (permanent, put) or the lookup (lazy); its ready hook after the next
//   frame. Disposal runs its close hook and deletes the instance.
// - A non-permanent instance is linked to the route current when it was
//   started; when that route leaves the navigation stack it is disposed by
//   its kind. Instances started while no route exists, permanent ones and
//   services (Controller::isService) are never disposed that way.
// - remove() is always forced: a permanent registration is gone, a lazy
//   re-created one loses its instance and keeps its factory.
// - alias<Interface, Impl>() lets code find a registered Impl by one of its
//   interfaces; the alias follows the Impl's registration.
class ServiceContainer : public QObject {
    Q_OBJECT
public:
    static ServiceContainer& instance();

    explicit ServiceContainer(QObject* parent = nullptr);
    ~ServiceContainer() override;

    // Registers an instance created now: permanent, or linked to the current
    // route. Takes ownership; when the type is registered already the new
    // instance is deleted and the registered one returned.
    template <class T>
    T* put(T* instance, bool permanent = false)
    {
        Entry entry = makeEntry<T>(permanent ? ServiceKind::Permanent : ServiceKind::LazyOneShot);
        entry.instance = instance;
        entry.createdByPut = true;
        if (!insertEntry(key<T>(), std::move(entry))) {
            ops<T>().destroy(instance);
            return findOrNull<T>();
        }
        startInstance(key<T>());
        return static_cast<T*>(entryFor(key<T>())->instance);
    }

    // Registers a factory run at the first lookup. `recreate` keeps the
    // registration after a disposal (a fresh instance at the next lookup).
    template <class T>
    void lazyPut(std::function<T*()> factory, bool recreate = false)
    {
        Entry entry = makeEntry<T>(recreate ? ServiceKind::LazyRecreated : ServiceKind::LazyOneShot);
        entry.factory = [factory = std::move(factory)]() -> void* { return factory(); };
        insertEntry(key<T>(), std::move(entry));
    }
    template <class T>
    void lazyPut(bool recreate = false)
    {
        lazyPut<T>([] { return new T; }, recreate);
    }

    // Like lazyPut, for an instance that lives outside the container (a
    // process-wide single object): every lookup yields what `factory`
    // returns; disposal only forgets it and runs no hooks.
    template <class T>
    void lazyPutShared(std::function<T*()> factory)
    {
        Entry entry = makeEntry<T>(ServiceKind::LazyRecreated);
        entry.borrowed = true;
        entry.factory = [factory = std::move(factory)]() -> void* { return factory(); };
        insertEntry(key<T>(), std::move(entry));
    }

    // Awaits `factory` and registers what it returns, as put() does.
    template <class T>
    QCoro::Task<T*> putAsync(std::function<QCoro::Task<T*>()> factory, bool permanent = false)
    {
        T* created = co_await factory();
        co_return put<T>(created, permanent);
    }

    template <class Interface, class Impl>
    void alias()
    {
        static_assert(std::is_base_of_v<Interface, Impl>);
        m_aliases.insert_or_assign(key<Interface>(), Alias{key<Impl>(), [](void* p) -> void* {
                                                               return static_cast<Interface*>(static_cast<Impl*>(p));
                                                           }});
    }

    // Registered, and not about to vanish with a leaving route.
    template <class T>
    bool isRegistered() const
    {
        return isRegisteredKey(resolve(key<T>()));
    }
    // An instance exists now (no lookup is made).
    template <class T>
    bool hasInstance() const
    {
        const Entry* entry = entryFor(resolve(key<T>()));
        return entry && entry->instance;
    }

    // The instance of T, created and started when its registration is lazy
    // and none is live. Throws ServiceNotFound.
    template <class T>
    T& find()
    {
        const std::type_index k = key<T>();
        auto alias = m_aliases.find(k);
        if (alias != m_aliases.end())
            return *static_cast<T*>(alias->second.cast(lookup(alias->second.target, typeName<T>())));
        return *static_cast<T*>(lookup(k, typeName<T>()));
    }
    template <class T>
    T* findOrNull()
    {
        if (!isRegisteredOrLeaving(resolve(key<T>())))
            return nullptr;
        return &find<T>();
    }

    // Forced removal; false when nothing was registered.
    template <class T>
    bool remove()
    {
        return removeKey(resolve(key<T>()));
    }

    // Navigation. Route 0 means "no route".
    void setCurrentRoute(quint64 routeId) { m_currentRoute = routeId; }
    quint64 currentRoute() const { return m_currentRoute; }
    // Marks every registration linked to the route as leaving.
    void beginRouteRemoval(quint64 routeId);
    // The route stays after all: its registrations are no longer leaving.
    void cancelRouteRemoval(quint64 routeId);
    // Disposes what is linked to the route (and what a new registration
    // replaced while it was leaving).
    void finishRouteRemoval(quint64 routeId);
    // The route an instance of T is linked to (0 for none or no instance).
    template <class T>
    quint64 linkedRoute() const
    {
        const Entry* entry = entryFor(resolve(key<T>()));
        return entry && entry->instance ? entry->route : 0;
    }

    // Disposes every instance and forgets every registration (tests, shutdown).
    void clear();

signals:
    void registrationChanged();

private:
    struct Ops {
        void (*destroy)(void*);
        Controller* (*controller)(void*);
    };
    struct Entry {
        ServiceKind kind = ServiceKind::LazyOneShot;
        QString typeName;
        Ops ops{};
        std::function<void*()> factory;
        void* instance = nullptr;
        quint64 route = 0;
        bool leaving = false;
        bool createdByPut = false;
        bool borrowed = false;
    };
    struct Retired {
        quint64 route;
        Entry entry;
    };
    struct Alias {
        std::type_index target;
        void* (*cast)(void*);
    };

    template <class T>
    static std::type_index key()
    {
        return std::type_index(typeid(T));
    }
    template <class T>
    static QString typeName()
    {
        if constexpr (std::is_base_of_v<QObject, T>)
            return QString::fromLatin1(T::staticMetaObject.className());
        else
            return demangle(typeid(T).name());
    }
    static QString demangle(const char* name);

    template <class T>
    static Ops ops()
    {
        Ops result;
        result.destroy = [](void* p) {
            T* typed = static_cast<T*>(p);
            if constexpr (std::is_base_of_v<QObject, T>) {
                // Deleted on the next turn of the event loop, so a disposal
                // started from the instance's own signal stays safe.
                if (QCoreApplication::instance())
                    typed->deleteLater();
                else
                    delete typed;
            } else {
                delete typed;
            }
        };
        result.controller = [](void* p) -> Controller* {
            if constexpr (std::is_base_of_v<Controller, T>)
                return static_cast<Controller*>(static_cast<T*>(p));
            else
                return nullptr;
        };
        return result;
    }
    template <class T>
    static Entry makeEntry(ServiceKind kind)
    {
        Entry entry;
        entry.kind = kind;
        entry.typeName = typeName<T>();
        entry.ops = ops<T>();
        return entry;
    }

    std::type_index resolve(std::type_index k) const;
    const Entry* entryFor(std::type_index k) const;
    Entry* entryFor(std::type_index k);
    bool isRegisteredKey(std::type_index k) const;
    bool isRegisteredOrLeaving(std::type_index k) const;
    bool insertEntry(std::type_index k, Entry entry);
    void startInstance(std::type_index k);
    void* lookup(std::type_index k, const QString& typeName);
    bool removeKey(std::type_index k);
    static void disposeInstance(Entry& entry);

    std::unordered_map<std::type_index, Entry> m_entries;
    std::unordered_map<std::type_index, Alias> m_aliases;
    std::vector<Retired> m_retired;
    quint64 m_currentRoute = 0;
};

} // namespace zarvi
