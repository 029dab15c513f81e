/*
 * Exercises the local database service and its sessions against a real file: opening and closing,
 * ids, stored values, links between records, files lacking columns, clearing, and the thread a
 * read runs on. Fixture tests go through read and write helpers that run a lambda on a session and
 * hand its result back, so most expectations look at copies once the transaction has ended. Plain
 * TEST cases build their own folder and service, and await init before asking for the handle.
 * Where the engine's own conversion must not hide an error, rawExec and rawValue reach the file by
 * SQL instead.
 */
#include "features/services/version_check/local_database_access_adapter.h"
#include "tests/local_database/local_db_fixture.h"

#include <QThread>
#include <QTimeZone>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <thread>

using namespace zarvi;
using zarvi::test::LocalDbTest;
using zarvi::test::rawExec;
using zarvi::test::rawValue;

namespace {

// Sets the one field a process can't be stored without. The id stays at kAutoId, so a put assigns
// a new one.
ProcessEntity process(const QString& id)
{
    ProcessEntity p;
    p.processId = id;
    return p;
}

} // namespace

// --- the service -----------------------------------------------------------

TEST(LocalDatabaseServiceLifecycle, ClosedBeforeInitAndAfterCloseReopensFresh)
{
    zarvi::test::TempDir tmp;
    LocalDatabaseService service;
    EXPECT_FALSE(service.isOpen());
    EXPECT_THROW(service.database(), DatabaseStateError);
    awaitTask(service.close()); // never opened: fine

    awaitTask(service.init(tmp.path()));
    ASSERT_TRUE(service.isOpen());
    // Kept until the end of the test to show what happens to a holder that outlives close.
    const auto first = service.database();
    awaitTask(service.init(tmp.path()));
    EXPECT_EQ(service.database(), first) << "a second init keeps the open handle";

    awaitTask(service.close());
    EXPECT_FALSE(service.isOpen());
    EXPECT_THROW(service.database(), DatabaseStateError);
    // close shuts the database object itself rather than just dropping the service's pointer, so
    // other holders see it closed too.
    EXPECT_FALSE(first->isOpen());
    EXPECT_THROW(awaitTask(first->read([](db::Session& s) { return s.count(processEntitys()); })), db::DatabaseError)
        << "a kept handle fails with the engine's error once closed";

    awaitTask(service.init(tmp.path()));
    EXPECT_TRUE(service.isOpen());
    // The old handle is still held here, so its address can't have been reused and unequal
    // pointers do mean a new object.
    EXPECT_NE(service.database(), first);
    // WAL mode is recorded in the database file, so a query from outside the service sees it as
    // well.
    EXPECT_EQ(rawValue(tmp.filePath(QString::fromLatin1(LocalDatabaseService::kFileName)), "PRAGMA journal_mode"),
              QStringLiteral("wal"));
    awaitTask(service.close());
}

namespace {
// Returns the permission bits with the file type masked off: a regular file's 0100600 becomes
// 0600. A failed stat gives -1, which equals no mode and so fails the comparison.
int modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}
} // namespace

// The database, its log and its shared memory are owner-only, also when an
// earlier version left the file readable by others; a folder it makes too.
TEST(LocalDatabaseServiceLifecycle, FilesAreOwnerOnly)
{
    zarvi::test::TempDir tmp;
    // Neither folder level exists yet, so init has to create both.
    const QString folder = tmp.filePath("documents/zarvi");
    const QString path = QDir(folder).filePath(QString::fromLatin1(LocalDatabaseService::kFileName));
    // The order of the passes matters: the first creates the file that the second opens up to 0644
    // before init. The other way round, chmod would find no file.
    for (const bool existedBefore : {false, true}) {
        SCOPED_TRACE(existedBefore ? "file of an earlier version" : "new file");
        if (existedBefore) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        }
        LocalDatabaseService service;
        awaitTask(service.init(folder));
        ASSERT_TRUE(service.isOpen());
        // A committed write makes sure the log and the shared memory file exist. They are checked
        // while the service is open, because SQLite normally deletes both when the last connection
        // closes.
        awaitTask(service.database()->write([](db::Session& s) {
            ProcessEntity row = process(QStringLiteral("p"));
            s.put(row);
        }));
        for (const QString& file : {path, path + "-wal", path + "-shm"}) {
            SCOPED_TRACE(file.toStdString());
            ASSERT_TRUE(QFileInfo::exists(file));
            EXPECT_EQ(modeOf(file), 0600);
        }
        EXPECT_EQ(modeOf(folder), 0700);
        awaitTask(service.close());
    }
}

// With no init before it, clearAll throws out of the awaited task, with the same error type that
// database() uses on a closed service.
TEST(LocalDatabaseServiceLifecycle, ClearAllOnAClosedDatabaseIsTheStateError)
{
    LocalDatabaseService service;
    EXPECT_THROW(awaitTask(service.clearAll()), DatabaseStateError);
}

// The engine's error comes out of the awaited init, and the failed attempt must not count as open
// afterwards.
TEST(LocalDatabaseServiceLifecycle, UnopenableFileFailsInitAndLeavesItClosed)
{
    zarvi::test::TempDir tmp;
    // The database file's place is taken by a folder.
    QDir(tmp.path()).mkpath(QString::fromLatin1(LocalDatabaseService::kFileName));
    LocalDatabaseService service;
    EXPECT_THROW(awaitTask(service.init(tmp.path())), db::DatabaseError);
    EXPECT_FALSE(service.isOpen());
}

// --- ids -----------------------------------------------------------------------

TEST_F(LocalDbTest, IdsGrowAndAreNeverReused)
{
    ProcessEntity fresh = process(QStringLiteral("p"));
    EXPECT_EQ(fresh.id, kAutoId);
    const auto first = write([](db::Session& s) {
        // putAll writes the assigned ids into the list it is given, so the returned copy carries
        // them.
        QList<ProcessEntity> list{process("a"), process("b"), process("c")};
        s.putAll(list);
        return list;
    });
    EXPECT_LT(first[0].id, first[1].id);
    EXPECT_LT(first[1].id, first[2].id);

    // Removes the highest id on purpose. If the three ids were 1, 2 and 3, a plain SQLite row id
    // would hand out 3 again, while the next put here must give at least 4.
    write([&](db::Session& s) { s.remove<ProcessEntity>(first[2].id); });
    const qint64 afterRemove = write([](db::Session& s) {
        auto p = process("d");
        return s.put(p);
    });
    EXPECT_GT(afterRemove, first[2].id) << "the removed highest id is not handed out again";

    // Emptying the tables must not reset the id counter: the record stored next still gets a
    // higher id than any before it.
    awaitTask(service.clearAll());
    const qint64 afterClear = write([](db::Session& s) {
        auto p = process("e");
        return s.put(p);
    });
    EXPECT_GT(afterClear, afterRemove);
}

// Replacing must not work as a remove followed by an insert: removing a record empties the links
// pointing at it, and the person would lose its image.
TEST_F(LocalDbTest, StoringWithAnIdReplacesAndKeepsOtherRecordsLinks)
{
    const ImageEntity image = storedImage();
    const qint64 personId = write([&](db::Session& s) {
        PersonEntity person;
        person.image.set(image);
        return s.put(person);
    });
    write([&](db::Session& s) {
        // The copy keeps the stored id, and that is what makes this put replace the row instead of
        // adding one.
        ImageEntity changed = image;
        changed.fileName = QStringLiteral("b.jpg");
        s.put(changed);
    });
    const auto person = read([&](db::Session& s) {
        auto p = s.get<PersonEntity>(personId);
        // Loading fetches the target from the database, so the name checked below comes from the
        // replaced row and not from the copy given to set.
        s.load(*p, &PersonEntity::image);
        return *p;
    });
    ASSERT_NE(person.image.get(), nullptr);
    EXPECT_EQ(person.image.get()->fileName, QStringLiteral("b.jpg"));
    // A count of one shows that the second put added no row.
    EXPECT_EQ(read([](db::Session& s) { return s.count(imageEntitys()); }), 1);
}

// The step is stored and its image removed in one transaction, so the clearing has to cover links
// written moments earlier. The step itself stays, with an empty link.
TEST_F(LocalDbTest, RemovingARecordClearsLinksPointingAtItButKeepsTheOthers)
{
    const ImageEntity image = storedImage();
    write([&](db::Session& s) {
        UndoEntity step;
        step.image.set(image);
        s.put(step);
        s.remove<ImageEntity>(image.id);
    });
    const auto steps = read([](db::Session& s) { return s.findAll(undoEntitys()); });
    ASSERT_EQ(steps.size(), 1);
    EXPECT_TRUE(steps[0].image.isEmpty());
}

// An update writes the columns it names and nothing else of the record; it
// refuses a record never stored and a name that is no column, and naming
// nothing writes nothing (no change is announced either).
TEST_F(LocalDbTest, AnUpdateWritesOnlyTheNamedColumns)
{
    ProcessEntity stored = process(QStringLiteral("p-1"));
    stored.status = QStringLiteral("running");
    stored.progress = 10.0;
    // Captured by reference so that put leaves the assigned id in the outer record. The copy made
    // from it below needs that id for update to find the row.
    write([&](db::Session& s) { s.put(stored); });
    int deliveries = 0;
    auto subscription = database()
                            ->liveList<ProcessEntity>(processEntitys())
                            .subscribeChanges([&](const db::ListChange<ProcessEntity>&) { ++deliveries; });
    // Lets pending notifications arrive. The single delivery so far is the starting list, since
    // nothing was written after subscribing.
    settle();
    ASSERT_EQ(deliveries, 1);

    // Both fields differ from the stored row, but just progress is named in the update, so the new
    // status must stay in memory.
    ProcessEntity changed = stored;
    changed.progress = 55.0;
    changed.status = QStringLiteral("not written");
    write([&](db::Session& s) { s.update(changed, {"progress"}); });
    settle();
    auto row = read([](db::Session& s) { return s.findFirst(processEntitys()); });
    ASSERT_TRUE(row);
    EXPECT_EQ(row->progress, 55.0);
    EXPECT_EQ(row->status, QStringLiteral("running"));
    EXPECT_EQ(deliveries, 2) << "the live list hears of the written row";

    // With no columns named there is nothing to write, so the delivery count must stay at two.
    write([&](db::Session& s) { s.update(changed, {}); });
    settle();
    EXPECT_EQ(deliveries, 2);

    // Never put, so its id is still kAutoId and there is no row for the update to change.
    ProcessEntity unsaved = process(QStringLiteral("p-2"));
    EXPECT_THROW(write([&](db::Session& s) { s.update(unsaved, {"progress"}); }), db::DatabaseError);
    EXPECT_THROW(write([&](db::Session& s) { s.update(changed, {"progress", "noSuchColumn"}); }), db::DatabaseError);
    row = read([](db::Session& s) { return s.findFirst(processEntitys()); });
    EXPECT_EQ(row->progress, 55.0) << "a refused update leaves the row as it was";
    EXPECT_EQ(read([](db::Session& s) { return s.count(processEntitys()); }), 1);
}

// Each case leaves out the field it is named after. A valid process is put first in the same
// transaction, so the final count of zero shows that the failure also undid the writes before it.
TEST_F(LocalDbTest, ARequiredFieldWithoutDefaultFailsTheWholeTransaction)
{
    struct Case {
        const char* what;
        std::function<void(db::Session&)> put;
    };
    const Case cases[] = {
        {"collection name",
         [](db::Session& s) {
             CollectionEntity c;
             c.fullPath = "";
             s.put(c);
         }},
        {"process id",
         [](db::Session& s) {
             ProcessEntity p;
             s.put(p);
         }},
        {"crop type",
         [](db::Session& s) {
             PersonEntity p;
             // The crop part has no type. The rule reaches into embedded parts: one incomplete
             // part refuses the whole person.
             p.cropParts.append(CropPartEntity{});
             s.put(p);
         }},
        {"favourite user",
         [](db::Session& s) {
             FavoriteAddonEntity f;
             f.addonId = "a";
             f.name = "n";
             f.function = "upscale";
             s.put(f);
         }},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(write([&](db::Session& s) {
                         auto ok = process("kept-only-if-committed");
                         s.put(ok);
                         c.put(s);
                     }),
                     db::DatabaseError)
            << c.what;
    }
    EXPECT_EQ(read([](db::Session& s) { return s.count(processEntitys()); }), 0);
}

// Reads and writes are handed the same session type, so this compiles. The refusal comes at run
// time, from the engine.
TEST_F(LocalDbTest, WritesOutsideAWriteTransactionFail)
{
    EXPECT_THROW(read([](db::Session& s) {
                     auto p = process("x");
                     return s.put(p);
                 }),
                 db::DatabaseError);
}

// --- stored values -----------------------------------------------------------------

TEST_F(LocalDbTest, DateTimesAreStoredAsUtcMicrosecondsAndReadBackAsLocalTime)
{
    // The three offsets show that the instant is stored and not the wall clock. The last one reads
    // 1969 at five hours behind UTC but is 04:59:59.999 on 1 January 1970 in UTC: 17999999 ms,
    // stored as 17999999000.
    const QDateTime instants[] = {
        QDateTime(QDate(2025, 7, 1), QTime(23, 30, 15, 123), QTimeZone(7 * 3600)),
        QDateTime(QDate(2024, 12, 31), QTime(1, 2, 3, 4), Qt::UTC),
        QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999), QTimeZone(-5 * 3600)),
    };
    for (const QDateTime& instant : instants) {
        const auto stored = write([&](db::Session& s) {
            ProcessEntity p = process("t");
            p.estimationTime = instant;
            s.put(p);
            return *s.get<ProcessEntity>(p.id);
        });
        ASSERT_TRUE(stored.estimationTime);
        // Compared as instants, because the original offset is not kept: the value comes back in
        // local time, whatever zone it was written in.
        EXPECT_EQ(stored.estimationTime->toMSecsSinceEpoch(), instant.toMSecsSinceEpoch());
        EXPECT_EQ(stored.estimationTime->timeSpec(), Qt::LocalTime);
        // Reads the column itself. A wrong unit applied both when writing and when reading would
        // cancel out in the check above.
        const QString raw =
            rawValue(dbPath(),
                     QStringLiteral("SELECT estimationTime FROM processEntitys WHERE id = %1").arg(stored.id).toUtf8());
        EXPECT_EQ(raw.toLongLong(), instant.toMSecsSinceEpoch() * 1000);
    }
}

// A stored date at the ends of the 64-bit range reads back a whole
// millisecond at or below it; written back, it stays in the range.
TEST_F(LocalDbTest, DatesAtTheEndsOfTheRangeAreWrittenBackInIt)
{
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    // Reading rounds down to a millisecond, and writing multiplies by 1000 and holds the result in
    // range. The lowest value ends in 5808, so it rounds down to 6000, which is below the range
    // and is held at the lowest value; 808 higher it ends in 5000 and is already whole. The
    // highest ends in 5807 and becomes 5000, 807 less. -1 becomes -1000, where rounding toward
    // zero would have given 0.
    const struct {
        qint64 stored;
        qint64 writtenBack;
    } cases[] = {
        {kMin, kMin}, // its millisecond is below the lowest whole one
        {kMin + 1, kMin},   {kMin + 807, kMin}, {kMin + 808, kMin + 808}, // a whole millisecond
        {kMax, kMax - 807}, {-1, -1000},
    };
    const qint64 id = write([](db::Session& s) {
        ProcessEntity p = process("edge");
        s.put(p);
        return p.id;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Set by SQL because a QDateTime holds whole milliseconds and could not produce these
        // values through a put.
        rawExec(dbPath(), QStringLiteral("UPDATE processEntitys SET estimationTime = %1 WHERE id = %2")
                              .arg(c.stored)
                              .arg(id)
                              .toUtf8());
        // Reads the edge value, writes it back unchanged and reads it again. Both reads must give
        // the same millisecond even where the stored number moved, so repeated saves don't make
        // the date drift.
        const auto [read, again] = write([id](db::Session& s) {
            ProcessEntity p = *s.get<ProcessEntity>(id);
            s.put(p);
            return std::pair{p, *s.get<ProcessEntity>(id)};
        });
        const QString raw = rawValue(
            dbPath(), QStringLiteral("SELECT estimationTime FROM processEntitys WHERE id = %1").arg(id).toUtf8());
        EXPECT_EQ(raw.toLongLong(), c.writtenBack);
        ASSERT_TRUE(read.estimationTime && again.estimationTime);
        EXPECT_EQ(again.estimationTime->toMSecsSinceEpoch(), read.estimationTime->toMSecsSinceEpoch());
    }
}

// NaN in a real column and the lowest 64-bit integer in an integer column mean "no value". Both
// members are set before the put and empty after it, so neither marker can be kept as data.
TEST_F(LocalDbTest, AbsentMarkersReadBackAsAbsent)
{
    const auto stored = write([](db::Session& s) {
        ProcessEntity p = process("n");
        p.progress = std::nan("");
        p.errorCode = std::numeric_limits<qint64>::min();
        s.put(p);
        return *s.get<ProcessEntity>(p.id);
    });
    EXPECT_FALSE(stored.progress);
    EXPECT_FALSE(stored.errorCode);
}

TEST_F(LocalDbTest, TextsReadBackAsStoredEmptyAndAbsentKeptApart)
{
    struct Case {
        const char* what;
        std::optional<QString> text;
    };
    // The lengths are chosen around eight bytes. In "abcdefgh" plus an accented letter, the first
    // non-ASCII byte is the ninth; after "abcdefg" the letter's two UTF-8 bytes are the eighth and
    // ninth and straddle the boundary. The inner zero is built with an explicit length of 3, as it
    // would otherwise end the text at "a".
    const Case cases[] = {
        {"absent", std::nullopt},
        {"empty", QStringLiteral("")},
        {"ascii", QStringLiteral("running")},
        {"non-ascii", QStringLiteral("Ảnh lỗi · 图片处理 😀")},
        {"inner zero", QString::fromUtf8("a\0b", 3)},
        {"ascii longer than a word", QStringLiteral("processing-step-0123456789")},
        {"non-ascii after a word", QStringLiteral("abcdefgh\u00e9")},
        {"non-ascii across a word's end", QStringLiteral("abcdefg\u00e9xyz")},
        {"latin-1 letters", QStringLiteral("caf\u00e9 cr\u00e8me br\u00fbl\u00e9e")},
        {"control characters", QStringLiteral("tab\there\nline\x7f")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Read twice in one result: the second row's equal text is handed
        // out shared, and must still be the same text.
        const auto rows = write([&](db::Session& s) {
            for (int i = 0; i < 2; ++i) {
                ProcessEntity p = process(QStringLiteral("t-%1").arg(i));
                p.status = c.text;
                // The same text goes into two columns, so a row also repeats a value within
                // itself.
                p.textProcess = c.text;
                s.put(p);
            }
            auto found = s.findAll(processEntitys().where(ProcessEntity::processIdEqualTo(QStringLiteral("t-0"))));
            found += s.findAll(processEntitys().where(ProcessEntity::processIdEqualTo(QStringLiteral("t-1"))));
            // Empties the table for the next case, which uses the same two process ids and would
            // otherwise find this case's rows too. The records already found are copies and stay
            // valid.
            s.clear<ProcessEntity>();
            return found;
        });
        ASSERT_EQ(rows.size(), 2);
        for (const auto& row : rows) {
            EXPECT_EQ(row.status.has_value(), c.text.has_value());
            EXPECT_EQ(row.status, c.text);
            EXPECT_EQ(row.textProcess, c.text);
            if (c.text) {
                // QString compares a null and an empty text as equal, so the equality above would
                // not notice an empty text coming back null.
                EXPECT_FALSE(row.status->isNull());
            }
        }
    }
}

// Row after row of one result: texts that change from row to row (ids,
// names) and texts repeated between them, in a required and in optional
// columns, each read back as stored.
TEST_F(LocalDbTest, TextsThatChangeFromRowToRowReadBackInOneResult)
{
    QList<ProcessEntity> stored;
    // The columns change at different rates, so neighbouring rows agree in some and differ in
    // others. Row 4, for example, has "process-4", "running", "service-1", "Processing" and
    // "xxxx". Odd rows have no service name, and rows 4 and 6 share one. The message grows by one
    // letter a row, from empty to 39.
    for (int i = 0; i < 40; ++i) {
        ProcessEntity p = process(i % 3 ? QStringLiteral("process-%1").arg(i) : QStringLiteral("ảnh-%1-图").arg(i));
        p.status = i < 20 ? QStringLiteral("running") : QStringLiteral("state %1").arg(i);
        p.serviceName = i % 2 ? std::optional<QString>() : QStringLiteral("service-%1").arg(i / 4);
        p.textProcess = i % 5 ? QStringLiteral("Processing") : QStringLiteral("Đang xử lý %1").arg(i);
        p.errorMessage = QString(i, QChar(u'x'));
        stored.append(p);
    }
    const auto rows = write([&](db::Session& s) {
        // putAll writes ids into its argument, so it gets a copy and the expected list stays as
        // built.
        auto list = stored;
        s.putAll(list);
        return s.findAll(processEntitys());
    });
    // Comparing by index relies on findAll, given no sort order, returning the rows in the order
    // they were stored.
    ASSERT_EQ(rows.size(), stored.size());
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].processId, stored[i].processId);
        EXPECT_EQ(rows[i].status, stored[i].status);
        EXPECT_EQ(rows[i].serviceName, stored[i].serviceName);
        EXPECT_EQ(rows[i].textProcess, stored[i].textProcess);
        EXPECT_EQ(rows[i].errorMessage, stored[i].errorMessage);
    }
}

// Every column of a record is read back into its own member: records of
// several column types with every value set, and with none, each read by id
// and in a list.
TEST_F(LocalDbTest, EveryColumnReadsBackIntoItsOwnMember)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'123'456LL);
    // The values differ between members of the same type, so two columns swapped on reading would
    // show.
    ProcessEntity full = process(QStringLiteral("full"));
    full.status = QStringLiteral("status");
    full.serviceName = QStringLiteral("service");
    full.progress = 42.5;
    full.textProcess = QStringLiteral("text");
    full.estimationTime = at;
    // False on purpose: a process whose isActive is missing reads as active, so true could also
    // come from a column that was never read.
    full.isActive = false;
    full.errorCode = 7;
    full.errorMessage = QStringLiteral("message");
    // Has its required id and nothing else, so its optional columns must come back absent rather
    // than with values left over from the full row.
    ProcessEntity bare = process(QStringLiteral("bare"));

    PersonEntity person;
    person.remoteId = QStringLiteral("remote");
    CropPartEntity face;
    face.type = QStringLiteral("face");
    face.position = {1, 2};
    person.cropParts = {face};
    person.age = 31;
    person.gender = QStringLiteral("female");
    person.uuid = QStringLiteral("uuid");
    person.mimetype = QStringLiteral("image/png");
    person.size = 2048;
    person.isUploaded = true;

    MergedImageEntity merged;
    merged.filePath = QStringLiteral("/a/b.png");
    merged.size = 99;
    merged.createdAt = at;
    merged.lastAccessedAt = at.addSecs(60);
    merged.overlayOpacity = 0.25;
    merged.baseSource = QStringLiteral("base");

    struct Read {
        QList<ProcessEntity> processes;
        QList<PersonEntity> persons;
        QList<MergedImageEntity> merged;
    };
    const auto read = write([&](db::Session& s) {
        // put needs records it can write ids into, and those ids are used for the reads by id
        // below.
        ProcessEntity a = full;
        ProcessEntity b = bare;
        PersonEntity p = person;
        // A person with nothing set can be stored, unlike a process, which needs its id text.
        PersonEntity q;
        MergedImageEntity m = merged;
        MergedImageEntity n;
        s.put(a);
        s.put(b);
        s.put(p);
        s.put(q);
        s.put(m);
        s.put(n);
        Read r;
        // The two reads by id come first, full then bare, and the list read adds the same pair in
        // id order. That gives full, bare, full, bare, so even positions are full and odd ones
        // bare in all three lists.
        r.processes = {*s.get<ProcessEntity>(a.id), *s.get<ProcessEntity>(b.id)};
        r.processes += s.findAll(processEntitys());
        r.persons = {*s.get<PersonEntity>(p.id), *s.get<PersonEntity>(q.id)};
        r.persons += s.findAll(personEntitys());
        r.merged = {*s.get<MergedImageEntity>(m.id), *s.get<MergedImageEntity>(n.id)};
        r.merged += s.findAll(mergedImageEntitys());
        return r;
    });

    ASSERT_EQ(read.processes.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ProcessEntity& want = i % 2 ? bare : full;
        const ProcessEntity& got = read.processes[i];
        EXPECT_EQ(got.processId, want.processId);
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.serviceName, want.serviceName);
        EXPECT_EQ(got.progress, want.progress);
        EXPECT_EQ(got.textProcess, want.textProcess);
        EXPECT_EQ(got.estimationTime, want.estimationTime);
        EXPECT_EQ(got.isActive, want.isActive);
        EXPECT_EQ(got.errorCode, want.errorCode);
        EXPECT_EQ(got.errorMessage, want.errorMessage);
    }
    ASSERT_EQ(read.persons.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const PersonEntity want = i % 2 ? PersonEntity() : person;
        const PersonEntity& got = read.persons[i];
        EXPECT_EQ(got.remoteId, want.remoteId);
        ASSERT_EQ(got.cropParts.size(), want.cropParts.size());
        // The bare person has no crop parts, so there is no first element to compare.
        if (!want.cropParts.isEmpty()) {
            EXPECT_EQ(got.cropParts[0].type, want.cropParts[0].type);
            EXPECT_EQ(got.cropParts[0].position, want.cropParts[0].position);
        }
        EXPECT_EQ(got.age, want.age);
        EXPECT_EQ(got.gender, want.gender);
        EXPECT_EQ(got.uuid, want.uuid);
        EXPECT_EQ(got.mimetype, want.mimetype);
        EXPECT_EQ(got.size, want.size);
        EXPECT_EQ(got.isUploaded, want.isUploaded);
    }
    ASSERT_EQ(read.merged.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const MergedImageEntity want = i % 2 ? MergedImageEntity() : merged;
        const MergedImageEntity& got = read.merged[i];
        EXPECT_EQ(got.filePath, want.filePath);
        EXPECT_EQ(got.size, want.size);
        EXPECT_EQ(got.createdAt, want.createdAt);
        EXPECT_EQ(got.lastAccessedAt, want.lastAccessedAt);
        EXPECT_EQ(got.overlayOpacity, want.overlayOpacity);
        EXPECT_EQ(got.baseSource, want.baseSource);
    }
}

// Loading has to mark a link even when it has no target. A null target on a loaded link then means
// there is none, not that it was never fetched.
TEST_F(LocalDbTest, LoadingALinkOfAListMarksEveryRecordAndResolvesEachTarget)
{
    const ImageEntity first = storedImage();
    const ImageEntity second = storedImage();
    struct Case {
        const char* what;
        QList<std::optional<qint64>> targets; // per record, in id order
    };
    const Case cases[] = {
        {"no record has a target", {std::nullopt, std::nullopt, std::nullopt}},
        {"some have one", {std::nullopt, first.id, std::nullopt, second.id, first.id}},
        {"all have the same", {second.id, second.id}},
        {"no records", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rows = write([&](db::Session& s) {
            for (const auto& target : c.targets) {
                ProcessEntity p = process(QStringLiteral("l"));
                // Sets just the target's id, without handing over the image, so the image seen
                // later must come from load.
                p.image.targetId = target;
                s.put(p);
            }
            auto list = s.findAll(processEntitys());
            // Fills the links of the whole list in one call; an empty list must pass as well. It
            // has to come before the clear, and the records then carry their targets out of the
            // transaction.
            s.load(list, &ProcessEntity::image);
            s.clear<ProcessEntity>();
            return list;
        });
        ASSERT_EQ(rows.size(), c.targets.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const auto& link = rows[i].image;
            EXPECT_TRUE(link.loaded) << i;
            EXPECT_EQ(link.targetId, c.targets[i]) << i;
            if (c.targets[i]) {
                ASSERT_NE(link.get(), nullptr) << i;
                EXPECT_EQ(link.get()->id, *c.targets[i]) << i;
            } else {
                EXPECT_EQ(link.get(), nullptr) << i;
            }
        }
    }
}

// The image bytes of a crop part are not stored with the person: they are set before the put and
// absent after it, while type, position, uuid and size survive.
TEST_F(LocalDbTest, EmbeddedCropPartsRoundTripWithoutTheirBytes)
{
    const auto stored = write([](db::Session& s) {
        PersonEntity person;
        CropPartEntity face;
        face.type = "face";
        face.position = {1.5, 2, 30, 40.25};
        face.uuid = "u-1";
        face.size = 1234;
        face.cropBytes = QByteArray("png bytes");
        CropPartEntity body;
        body.type = "body";
        person.cropParts = {face, body};
        s.put(person);
        return *s.get<PersonEntity>(person.id);
    });
    ASSERT_EQ(stored.cropParts.size(), 2);
    EXPECT_EQ(stored.cropParts[0].type, QStringLiteral("face"));
    EXPECT_EQ(stored.cropParts[0].position, (QList<double>{1.5, 2, 30, 40.25}));
    EXPECT_EQ(stored.cropParts[0].uuid, QStringLiteral("u-1"));
    EXPECT_EQ(stored.cropParts[0].size, 1234);
    EXPECT_FALSE(stored.cropParts[0].cropBytes);
    // The second part has just a type, so what it leaves out must read as absent or empty and not
    // take over the first part's values.
    EXPECT_FALSE(stored.cropParts[1].uuid);
    EXPECT_TRUE(stored.cropParts[1].position.isEmpty());
}

// A file written by an earlier version lacks columns: its rows read the
// missing properties by the records' rules.
TEST(LocalDatabaseOlderFile, MissingPropertiesReadByTheRecordsRules)
{
    zarvi::test::TempDir tmp;
    const QString path = tmp.filePath(QString::fromLatin1(LocalDatabaseService::kFileName));
    // Creates the file before init, so the service meets existing tables that hold an id and one
    // other column each.
    rawExec(path, "CREATE TABLE processEntitys (id INTEGER PRIMARY KEY AUTOINCREMENT, processId TEXT);"
                  "INSERT INTO processEntitys (processId) VALUES ('old');"
                  "CREATE TABLE undoEntitys (id INTEGER PRIMARY KEY AUTOINCREMENT, functionTool TEXT);"
                  "INSERT INTO undoEntitys (functionTool) VALUES ('makeup');"
                  "CREATE TABLE imageEntitys (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT);"
                  "INSERT INTO imageEntitys (uuid) VALUES ('x');");
    LocalDatabaseService service;
    awaitTask(service.init(tmp.path()));
    auto database = service.database();
    // Dereferenced without a check, because the script above put exactly one row into each table.
    const auto process = awaitTask(database->read([](db::Session& s) { return *s.findFirst(processEntitys()); }));
    const auto step = awaitTask(database->read([](db::Session& s) { return *s.findFirst(undoEntitys()); }));
    const auto image = awaitTask(database->read([](db::Session& s) { return *s.findFirst(imageEntitys()); }));
    EXPECT_TRUE(process.isActive) << "a process lacking isActive reads as active";
    EXPECT_FALSE(step.isActive) << "an undo step lacking isActive reads as inactive";
    // Members that can't be absent fall back to a fixed value: an empty text, time zero, false.
    // The null check is separate because a null QString also equals "".
    EXPECT_EQ(image.fullPath, QStringLiteral(""));
    EXPECT_FALSE(image.fullPath.isNull());
    EXPECT_EQ(image.createdAt.toMSecsSinceEpoch(), 0);
    EXPECT_FALSE(image.isUploaded);
    awaitTask(service.close());
}

// --- clear all -------------------------------------------------------------------------

class ClearAllTest : public LocalDbTest {
protected:
    // Stores one record in each of the seven collections and links several of them, so clearing
    // has to cope with records that point at each other. The merged image's path lies in the swept
    // folder, but no file is made here; tests that need one create it.
    void fillEveryCollection()
    {
        const CollectionEntity collection = storedCollection();
        const ImageEntity image = storedImage(collection.id);
        write([&](db::Session& s) {
            PersonEntity person;
            person.image.set(image);
            s.put(person);
            MergedImageEntity merged;
            merged.filePath = merged_images::ensureRoot() + "/m.png";
            // Stored before the undo step links to it, since the link needs the id that put
            // assigns.
            s.put(merged);
            UndoEntity step;
            step.image.set(image);
            step.mergedImage.set(merged);
            s.put(step);
            ProcessEntity p = process("p");
            s.put(p);
            FavoriteAddonEntity f;
            f.userId = "u";
            f.addonId = "a";
            f.name = "Upscale";
            f.function = "upscale";
            s.put(f);
        });
    }
    // The order is fixed and callers index into it: collections, images, persons, merged images,
    // undo steps, processes, favourites. Position 5 is the processes.
    QList<int> counts()
    {
        return read([](db::Session& s) {
            return QList<int>{s.count(collectionEntitys()),   s.count(imageEntitys()), s.count(personEntitys()),
                              s.count(mergedImageEntitys()),  s.count(undoEntitys()),  s.count(processEntitys()),
                              s.count(favoriteAddonEntitys())};
        });
    }
};

TEST_F(ClearAllTest, EmptiesEveryCollectionAndSweepsTheMergedImagesFolder)
{
    fillEveryCollection();
    QFile file(merged_images::rootPath() + "/m.png");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(counts(), (QList<int>{1, 1, 1, 1, 1, 1, 1}));
    awaitTask(service.clearAll());
    EXPECT_EQ(counts(), (QList<int>{0, 0, 0, 0, 0, 0, 0}));
    // Looks at files only, so a subfolder left behind would not fail the check.
    EXPECT_TRUE(QDir(merged_images::rootPath()).isEmpty(QDir::Files));
}

TEST_F(ClearAllTest, AFailureChangesNothingKeepsTheFilesAndTheDatabaseUsable)
{
    // The trigger below fires per deleted row, so it needs the favourite stored here; on an empty
    // table the delete would go through.
    fillEveryCollection();
    QFile file(merged_images::rootPath() + "/m.png");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The last collection refuses to be emptied.
    rawExec(dbPath(), "CREATE TRIGGER refuse BEFORE DELETE ON favoriteAddonEntitys "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_THROW(awaitTask(service.clearAll()), db::DatabaseError);
    // The other collections are still full too, so whatever was deleted before the refusal was
    // rolled back with it.
    EXPECT_EQ(counts(), (QList<int>{1, 1, 1, 1, 1, 1, 1}));
    // The file survives as well, so a refused clear must not sweep the folder: the stored records
    // still refer to it.
    EXPECT_TRUE(file.exists());
    EXPECT_TRUE(service.isOpen());
    write([](db::Session& s) {
        auto p = process("after");
        s.put(p);
    });
    // One process from the filling and the one just written. The connection still takes writes
    // after the rollback.
    EXPECT_EQ(counts()[5], 2);
}

TEST_F(ClearAllTest, StartUpReachesTheServiceThroughItsAccessInterface)
{
    fillEveryCollection();
    LocalDatabaseServiceAccess access(service);
    // Calls go through the interface, as start-up makes them, while the counts are read through
    // the fixture's own service. Zeros there show that both reach the same database.
    LocalDatabaseAccess& startUp = access;
    EXPECT_TRUE(startUp.isOpen());
    awaitTask(startUp.clearAll());
    EXPECT_EQ(counts(), (QList<int>{0, 0, 0, 0, 0, 0, 0}));
}

// A blocking read waits for its turn on the database thread: it is never
// run on the waiting thread next to a job the database thread is still
// running (both would use the connection at once).
TEST(LocalDatabaseServiceLifecycle, ABlockingReadRunsOnTheDatabaseThreadBehindARunningJob)
{
    zarvi::test::TempDir tmp;
    LocalDatabaseService service;
    awaitTask(service.init(tmp.path()));
    const std::shared_ptr<db::Database> database = service.database();

    // Shared between the test's threads and the database thread without a lock, hence atomic.
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<QThread*> databaseThread{nullptr};
    // Needs a thread of its own, because readSync blocks its caller until the job ends, and this
    // job spins until it is released.
    std::thread first([&] {
        database->readSync([&](db::Session&) {
            // Stored before started is set, so whoever sees started also finds the thread filled
            // in.
            databaseThread = QThread::currentThread();
            started = true;
            while (!release)
                std::this_thread::yield();
        });
    });
    // Without this wait the second read could be queued first and would find no running job to
    // wait behind.
    while (!started)
        std::this_thread::yield();
    // Let go of the first job only once the second one waits behind it.
    std::thread releaser([&] {
        // The main thread is blocked in the second readSync and can't release the first job
        // itself. The delay gives that read time to line up.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release = true;
    });
    QThread* secondRanOn = nullptr;
    const auto count = database->readSync([&](db::Session& s) {
        // A plain pointer is enough: the job writes it, and it is read only after readSync has
        // returned.
        secondRanOn = QThread::currentThread();
        return s.count(processEntitys());
    });
    // Both threads use locals of this test by reference, and destroying a std::thread that was not
    // joined ends the program.
    releaser.join();
    first.join();
    EXPECT_EQ(count, 0);
    EXPECT_EQ(secondRanOn, databaseThread.load());
    // Rules out the shortcut in which the waiting thread runs the job itself.
    EXPECT_NE(secondRanOn, QThread::currentThread());
    awaitTask(service.close());
}
