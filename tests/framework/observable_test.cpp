#include "core/observable.h"

#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

using namespace zarvi;

TEST(Observable, AnnouncesChangesButNotEqualAssignments)
{
    Observable<int> count(1);
    QSignalSpy spy(&count, &ObservableBase::changed);
    count.set(1);
    EXPECT_EQ(spy.count(), 0);
    count = 2;
    count.update([](int& value) { value += 3; });
    EXPECT_EQ(count.value(), 5);
    EXPECT_EQ(spy.count(), 2);

    NullableObservable<QString> name;
    QSignalSpy nameSpy(&name, &ObservableBase::changed);
    name.clear(); // already absent
    name.set(QStringLiteral("a"));
    name.clear();
    EXPECT_FALSE(name.hasValue());
    EXPECT_EQ(nameSpy.count(), 2);
}

TEST(Observable, CollectionsAnnounceOnlyRealChanges)
{
    ObservableList<int> list;
    ObservableSet<QString> set;
    ObservableMap<QString, int> map;
    QSignalSpy listSpy(&list, &ObservableBase::changed);
    QSignalSpy setSpy(&set, &ObservableBase::changed);
    QSignalSpy mapSpy(&map, &ObservableBase::changed);

    list.append(1);
    list.append(2);
    EXPECT_EQ(list.removeIf([](int v) { return v > 5; }), 0);
    list.clear();
    list.clear();
    EXPECT_EQ(listSpy.count(), 3);

    EXPECT_TRUE(set.insert(QStringLiteral("x")));
    EXPECT_FALSE(set.insert(QStringLiteral("x")));
    EXPECT_FALSE(set.remove(QStringLiteral("y")));
    EXPECT_EQ(setSpy.count(), 1);

    map.insert(QStringLiteral("b"), 1);
    map.insert(QStringLiteral("a"), 2);
    map.insert(QStringLiteral("b"), 3); // keeps its place
    map.insert(QStringLiteral("b"), 3); // no change
    EXPECT_EQ(map.keys(), (QList<QString>{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(map.value(QStringLiteral("b")), 3);
    EXPECT_EQ(mapSpy.count(), 3);
}

TEST(Observable, BindingRunsAtOnceAndEndsWithEitherSide)
{
    auto* source = new Observable<int>(7);
    auto* widget = new QWidget;
    int seen = 0;
    int runs = 0;
    bindObservable(*source, widget, [&] {
        seen = source->value();
        ++runs;
    });
    EXPECT_EQ(seen, 7);
    source->set(8);
    EXPECT_EQ(seen, 8);
    delete widget; // the widget is gone: the binding must not run any more
    source->set(9);
    EXPECT_EQ(runs, 2);
    delete source;

    auto* second = new Observable<int>(1);
    QWidget target;
    bindObservable(*second, &target, [&] { ++runs; });
    delete second; // the source is gone first: nothing dangles
    EXPECT_EQ(runs, 3);
}
