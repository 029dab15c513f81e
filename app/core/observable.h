#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <concepts>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

namespace zarvi {

// The one observable-state mechanism of the application. Controllers keep
// their state in observable values (value, nullable value, list, set, map);
// each emits changed() after its content changed, and widgets update from it
// through bindObservable(). An assignment of an equal value emits nothing;
// an in-place change announces itself with update() or refresh().
class ObservableBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Announces a change made in place (for example to a shared record).
    void refresh() { emit changed(); }

signals:
    void changed();
};

namespace observable_detail {
template <class T>
bool same(const T& a, const T& b)
{
    if constexpr (std::equality_comparable<T>)
        return a == b;
    else
        return false;
}
} // namespace observable_detail

// A value that is always present.
template <class T>
class Observable : public ObservableBase {
public:
    explicit Observable(T initial = T{}, QObject* parent = nullptr)
        : ObservableBase(parent), m_value(std::move(initial))
    {
    }

    const T& value() const { return m_value; }
    const T& operator()() const { return m_value; }

    void set(T value)
    {
        if (observable_detail::same(m_value, value))
            return;
        m_value = std::move(value);
        emit changed();
    }
    Observable& operator=(T value)
    {
        set(std::move(value));
        return *this;
    }
    // Changes the value in place and announces it.
    template <class Fn>
    void update(Fn&& change)
    {
        std::forward<Fn>(change)(m_value);
        emit changed();
    }

private:
    T m_value;
};

// A value that may be absent.
template <class T>
class NullableObservable : public ObservableBase {
public:
    explicit NullableObservable(std::optional<T> initial = std::nullopt, QObject* parent = nullptr)
        : ObservableBase(parent), m_value(std::move(initial))
    {
    }

    const std::optional<T>& value() const { return m_value; }
    bool hasValue() const { return m_value.has_value(); }

    void set(std::optional<T> value)
    {
        if (observable_detail::same(m_value, value))
            return;
        m_value = std::move(value);
        emit changed();
    }
    void clear() { set(std::nullopt); }
    template <class Fn>
    void update(Fn&& change)
    {
        std::forward<Fn>(change)(m_value);
        emit changed();
    }

private:
    std::optional<T> m_value;
};

// An ordered list.
template <class T>
class ObservableList : public ObservableBase {
public:
    explicit ObservableList(QList<T> initial = {}, QObject* parent = nullptr)
        : ObservableBase(parent), m_items(std::move(initial))
    {
    }

    const QList<T>& values() const { return m_items; }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const T& at(qsizetype index) const { return m_items.at(index); }
    auto begin() const { return m_items.cbegin(); }
    auto end() const { return m_items.cend(); }

    void assign(QList<T> items)
    {
        if (observable_detail::same(m_items, items))
            return;
        m_items = std::move(items);
        emit changed();
    }
    void append(T item)
    {
        m_items.append(std::move(item));
        emit changed();
    }
    void insert(qsizetype index, T item)
    {
        m_items.insert(index, std::move(item));
        emit changed();
    }
    void replace(qsizetype index, T item)
    {
        m_items.replace(index, std::move(item));
        emit changed();
    }
    void removeAt(qsizetype index)
    {
        m_items.removeAt(index);
        emit changed();
    }
    // Removes every item for which `predicate` holds; announces only a change.
    template <class Pred>
    qsizetype removeIf(Pred&& predicate)
    {
        const qsizetype removed = m_items.removeIf(std::forward<Pred>(predicate));
        if (removed > 0)
            emit changed();
        return removed;
    }
    void clear()
    {
        if (m_items.isEmpty())
            return;
        m_items.clear();
        emit changed();
    }
    template <class Fn>
    void update(Fn&& change)
    {
        std::forward<Fn>(change)(m_items);
        emit changed();
    }

private:
    QList<T> m_items;
};

// An unordered set.
template <class T>
class ObservableSet : public ObservableBase {
public:
    explicit ObservableSet(QSet<T> initial = {}, QObject* parent = nullptr)
        : ObservableBase(parent), m_items(std::move(initial))
    {
    }

    const QSet<T>& values() const { return m_items; }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    bool contains(const T& item) const { return m_items.contains(item); }

    void assign(QSet<T> items)
    {
        if (m_items == items)
            return;
        m_items = std::move(items);
        emit changed();
    }
    // True when the item was not in the set.
    bool insert(const T& item)
    {
        if (m_items.contains(item))
            return false;
        m_items.insert(item);
        emit changed();
        return true;
    }
    bool remove(const T& item)
    {
        if (!m_items.remove(item))
            return false;
        emit changed();
        return true;
    }
    void clear()
    {
        if (m_items.isEmpty())
            return;
        m_items.clear();
        emit changed();
    }

private:
    QSet<T> m_items;
};

// A map that keeps its keys in insertion order.
template <class K, class V>
class ObservableMap : public ObservableBase {
public:
    explicit ObservableMap(QObject* parent = nullptr) : ObservableBase(parent) {}

    qsizetype size() const { return m_keys.size(); }
    bool isEmpty() const { return m_keys.isEmpty(); }
    bool contains(const K& key) const { return m_values.contains(key); }
    // Keys in insertion order.
    const QList<K>& keys() const { return m_keys; }
    V value(const K& key, const V& fallback = V{}) const { return m_values.value(key, fallback); }
    const V* find(const K& key) const
    {
        auto it = m_values.constFind(key);
        return it == m_values.cend() ? nullptr : &it.value();
    }

    // A new key goes to the end; an existing one keeps its place.
    void insert(const K& key, V value)
    {
        auto it = m_values.find(key);
        if (it != m_values.end()) {
            if (observable_detail::same(it.value(), value))
                return;
            it.value() = std::move(value);
        } else {
            m_keys.append(key);
            m_values.insert(key, std::move(value));
        }
        emit changed();
    }
    bool remove(const K& key)
    {
        if (!m_values.remove(key))
            return false;
        m_keys.removeOne(key);
        emit changed();
        return true;
    }
    void clear()
    {
        if (m_keys.isEmpty())
            return;
        m_keys.clear();
        m_values.clear();
        emit changed();
    }
    // Changes one entry in place and announces it; false when the key is absent.
    template <class Fn>
    bool update(const K& key, Fn&& change)
    {
        auto it = m_values.find(key);
        if (it == m_values.end())
            return false;
        std::forward<Fn>(change)(it.value());
        emit changed();
        return true;
    }

private:
    QList<K> m_keys;
    QHash<K, V> m_values;
};

// Runs `update` now and after every change of `source`, on `target`'s
// thread. The binding ends by itself when either side is destroyed; the
// returned connection ends it earlier.
template <class Fn>
QMetaObject::Connection bindObservable(const ObservableBase& source, QObject* target, Fn update)
{
    update();
    return QObject::connect(&source, &ObservableBase::changed, target, std::move(update));
}

// The same for several sources: `update` runs once now and after a change
// of any of them.
template <class Fn>
QList<QMetaObject::Connection> bindObservables(std::initializer_list<const ObservableBase*> sources, QObject* target,
                                               Fn update)
{
    update();
    QList<QMetaObject::Connection> connections;
    for (const ObservableBase* source : sources)
        connections.append(QObject::connect(source, &ObservableBase::changed, target, update));
    return connections;
}

} // namespace zarvi
