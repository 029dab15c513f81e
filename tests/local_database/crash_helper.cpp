// Opens the local database in the folder given as the only argument, commits
// five processes, then starts a write transaction of many more and stops in
// the middle of it (waiting on its standard input) until it is killed.
#include "data/local/local_database_service.h"
#include "data/local/stored_records.h"

#include <QCoreApplication>
#include <cstdio>

#include <qcoro/qcorotask.h>

using namespace zarvi;

namespace {

QCoro::Task<> run(LocalDatabaseService& service, QString folder)
{
    auto pending1 = service.init(folder);
    co_await pending1;
    auto database = service.database();
    auto pending2 = database->write([](db::Session& s) {
        for (int i = 0; i < 5; ++i) {
            ProcessEntity p;
            p.processId = QStringLiteral("committed-%1").arg(i);
            s.put(p);
        }
    });
    co_await pending2;
    std::fputs("COMMITTED\n", stderr);
    auto pending3 = database->write([](db::Session& s) {
        // Enough rows that pages spill into the journal before the commit.
        for (int i = 0; i < 20000; ++i) {
            ProcessEntity p;
            p.processId = QStringLiteral("uncommitted-%1").arg(i);
            p.textProcess = QString(200, QLatin1Char('x'));
            s.put(p);
        }
        std::fputs("IN_TRANSACTION\n", stderr);
        std::fflush(stderr);
        std::fgetc(stdin); // the test kills the process here
        throw std::runtime_error("never committed");
    });
    co_await pending3;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    LocalDatabaseService service;
    auto task = run(service, QString::fromLocal8Bit(argv[1]));
    return app.exec();
}
