#include "tests/local_database/local_db_fixture.h"

using namespace zarvi;
using zarvi::test::LiveRecorder;
using zarvi::test::LocalDbTest;

namespace {

ProcessEntity process(const QString& id)
{
    ProcessEntity p;
    p.processId = id;
    return p;
}

QStringList processIds(const QList<ProcessEntity>& list)
{
    QStringList out;
    for (const auto& p : list)
        out.append(p.processId);
    return out;
}

} // namespace

// --- live queries -------------------------------------------------------------

class LiveQueryTest : public LocalDbTest {
protected:
    db::LiveQuery<QList<ProcessEntity>> activeProcesses()
    {
        return database()->live<QList<ProcessEntity>>(
            [](db::Session& s) { return s.findAll(processEntitys().where(ProcessEntity::isActiveEqualTo(true))); });
    }
};

TEST_F(LiveQueryTest, DeliversAtOnceEvenWhenEmptyThenAfterEachCommit)
{
    LiveRecorder recorder(activeProcesses());
    ASSERT_TRUE(recorder.waitForCount(1));
    EXPECT_TRUE(recorder.deliveries[0].isEmpty());

    write([](db::Session& s) {
        auto a = process("a");
        auto b = process("b");
        s.put(a);
        s.put(b);
    });
    ASSERT_TRUE(recorder.waitForCount(2));
    EXPECT_EQ(processIds(recorder.deliveries[1]), (QStringList{"a", "b"})) << "one delivery per transaction";
    settle();
    EXPECT_EQ(recorder.deliveries.size(), 2);
}

TEST_F(LiveQueryTest, RolledBackSilentAndUnrelatedWritesDeliverNothing)
{
    LiveRecorder recorder(activeProcesses());
    ASSERT_TRUE(recorder.waitForCount(1));

    EXPECT_THROW(write([](db::Session& s) {
        auto a = process("rolled back");
        s.put(a);
        throw std::runtime_error("the change is abandoned");
    }),
                 db::DatabaseError);
    awaitTask(database()->write(
        [](db::Session& s) {
            auto a = process("silent");
            s.put(a);
        },
        true));
    write([](db::Session& s) {
        FavoriteAddonEntity f;
        f.userId = "u";
        f.addonId = "a";
        f.name = "n";
        f.function = "upscale";
        s.put(f);
    });
    settle();
    EXPECT_EQ(recorder.deliveries.size(), 1);

    write([](db::Session& s) {
        auto a = process("next");
        s.put(a);
    });
    ASSERT_TRUE(recorder.waitForCount(2));
    EXPECT_EQ(processIds(recorder.deliveries[1]), (QStringList{"silent", "next"}))
        << "the silent write is in the next result, the rolled-back one never";
}

TEST_F(LiveQueryTest, ACancelledSubscriptionGetsNothingMore)
{
    LiveRecorder recorder(activeProcesses());
    ASSERT_TRUE(recorder.waitForCount(1));
    recorder.subscription.cancel();
    write([](db::Session& s) {
        auto a = process("a");
        s.put(a);
    });
    settle();
    EXPECT_EQ(recorder.deliveries.size(), 1);
}

TEST_F(LiveQueryTest, FollowsTheLinkedTablesItReads)
{
    const ImageEntity image = storedImage();
    write([&](db::Session& s) {
        auto p = process("linked");
        p.image.set(image);
        s.put(p);
    });
    LiveRecorder recorder(database()->live<QList<ProcessEntity>>([](db::Session& s) {
        auto list = s.findAll(processEntitys());
        s.load(list, &ProcessEntity::image);
        return list;
    }));
    ASSERT_TRUE(recorder.waitForCount(1));
    write([&](db::Session& s) {
        auto changed = image;
        changed.cropError = QStringLiteral("no face");
        s.put(changed);
    });
    ASSERT_TRUE(recorder.waitForCount(2));
    ASSERT_NE(recorder.deliveries[1][0].image.get(), nullptr);
    EXPECT_EQ(recorder.deliveries[1][0].image.get()->cropError, QStringLiteral("no face"));
}

// --- the query vocabulary --------------------------------------------------------

class QueryTest : public LocalDbTest {};

TEST_F(QueryTest, TextEqualityIsExactAndAbsentMatchesNothing)
{
    write([](db::Session& s) {
        for (auto user : {std::optional<QString>("Alice"), std::optional<QString>("alice"), std::optional<QString>()}) {
            CollectionEntity c;
            c.collectionName = "Trip";
            c.fullPath = "";
            c.userId = user;
            s.put(c);
        }
    });
    struct Case {
        QString asked;
        int expected;
    };
    const Case cases[] = {{"Alice", 1}, {"alice", 1}, {"ALICE", 0}, {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(read([&](db::Session& s) {
                      return s.count(collectionEntitys().where(CollectionEntity::userIdEqualTo(c.asked)));
                  }),
                  c.expected)
            << c.asked.toStdString();
    EXPECT_EQ(read([](db::Session& s) { return s.count(collectionEntitys()); }), 3)
        << "two names alike but for case are both stored";
}

TEST_F(QueryTest, AnyOfOverAnEmptyListMatchesNothing)
{
    const ImageEntity image = storedImage();
    write([&](db::Session& s) {
        UndoEntity step;
        step.image.set(image);
        s.put(step);
        PersonEntity person;
        person.image.set(image);
        s.put(person);
    });
    const QList<qint64> none;
    EXPECT_EQ(read([&](db::Session& s) {
                  return s.count(undoEntitys().where(
                      db::anyOf<UndoEntity>(none, [](qint64 id) { return UndoEntity::idEqualTo(id); })));
              }),
              0);
    EXPECT_EQ(read([&](db::Session& s) {
                  return s.count(personEntitys().where(PersonEntity::image_(
                      db::anyOf<ImageEntity>(none, [](qint64 id) { return ImageEntity::idEqualTo(id); }))));
              }),
              0);
    const QList<qint64> mine{image.id, 999};
    EXPECT_EQ(read([&](db::Session& s) {
                  return s.count(personEntitys().where(PersonEntity::image_(
                      db::anyOf<ImageEntity>(mine, [](qint64 id) { return ImageEntity::idEqualTo(id); }))));
              }),
              1);
}

TEST_F(QueryTest, LinkConditionsNeedALinkedRecordThatMatches)
{
    const ImageEntity withSteps = storedImage();
    const ImageEntity withoutSteps = storedImage();
    write([&](db::Session& s) {
        PersonEntity unlinked;
        s.put(unlinked);
        PersonEntity linked;
        linked.image.set(withSteps);
        s.put(linked);
        UndoEntity active;
        active.image.set(withSteps);
        s.put(active);
        UndoEntity undone;
        undone.image.set(withSteps);
        undone.isActive = false;
        s.put(undone);
        UndoEntity otherUndone;
        otherUndone.image.set(withoutSteps);
        otherUndone.isActive = false;
        s.put(otherUndone);
    });
    const auto persons = read([&](db::Session& s) {
        return s.findAll(personEntitys().where(PersonEntity::image_(ImageEntity::idEqualTo(withSteps.id))));
    });
    ASSERT_EQ(persons.size(), 1);
    EXPECT_EQ(persons[0].image.targetId, withSteps.id);

    const auto images = read([](db::Session& s) {
        return s.findIds(imageEntitys().where(ImageEntity::undo_(UndoEntity::isActiveEqualTo(true))));
    });
    EXPECT_EQ(images, (QList<qint64>{withSteps.id}));
}

TEST_F(QueryTest, ElementConditionMatchesPersonsHoldingAGivenCrop)
{
    write([](db::Session& s) {
        for (const char* uuid : {"c-1", "c-2"}) {
            PersonEntity p;
            CropPartEntity part;
            part.type = "face";
            part.uuid = QString::fromLatin1(uuid);
            p.cropParts = {part};
            s.put(p);
        }
    });
    const QStringList wanted{"c-2", "c-3"};
    const auto persons = read([&](db::Session& s) {
        return s.findAll(personEntitys().where(PersonEntity::cropPartsElement(
            db::anyOf<CropPartEntity>(wanted, [](const QString& u) { return CropPartEntity::uuidEqualTo(u); }))));
    });
    ASSERT_EQ(persons.size(), 1);
    EXPECT_EQ(persons[0].cropParts[0].uuid, QStringLiteral("c-2"));
}

TEST_F(QueryTest, FindFirstIsTheLowestIdAndTheSortOrdersNewestFirst)
{
    write([](db::Session& s) {
        for (int day : {3, 1, 2}) {
            CollectionEntity c;
            c.collectionName = QStringLiteral("day %1").arg(day);
            c.fullPath = "";
            c.createdAt = QDateTime(QDate(2025, 1, day), QTime(8, 0));
            s.put(c);
        }
    });
    const auto first = read([](db::Session& s) { return s.findFirst(collectionEntitys()); });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->collectionName, QStringLiteral("day 3"));
    const auto sorted = read([](db::Session& s) {
        auto query = collectionEntitys();
        return s.findAll(CollectionEntity::sortByCreatedAtDesc(query));
    });
    QStringList names;
    for (const auto& c : sorted)
        names.append(c.collectionName);
    EXPECT_EQ(names, (QStringList{"day 3", "day 2", "day 1"}));
}

TEST_F(QueryTest, ProjectionsAndDeleteAll)
{
    write([](db::Session& s) {
        for (const char* addon : {"upscale", "swap-face"}) {
            FavoriteAddonEntity f;
            f.userId = "u";
            f.addonId = QString::fromLatin1(addon);
            f.name = "n";
            f.function = QString::fromLatin1(addon);
            s.put(f);
        }
    });
    EXPECT_EQ(read([](db::Session& s) {
                  return s.findTexts(favoriteAddonEntitys().where(FavoriteAddonEntity::userIdEqualTo("u")),
                                     FavoriteAddonEntity::addonIdProperty);
              }),
              (QStringList{"upscale", "swap-face"}));
    EXPECT_EQ(write([](db::Session& s) {
                  return s.deleteAll(favoriteAddonEntitys().where(FavoriteAddonEntity::addonIdEqualTo("upscale")));
              }),
              1);
    EXPECT_EQ(read([](db::Session& s) { return s.count(favoriteAddonEntitys()); }), 1);
}
