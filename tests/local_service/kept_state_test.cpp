// A service that keeps its state in a folder carries on when it is started
// again on that folder: the accounts and their sessions, the uploads, the
// finished results and the jobs that were running, which finish by
// themselves from the step they had reached. A damaged state file is said
// so in the log and set aside; the service starts all the same.
#include "tests/local_service/picture_calls.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tools/local_service/auth_state.h"
#include "tools/local_service/job_runner.h"
#include "tools/local_service/service_state.h"
#include "tools/local_service/state_folder.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

namespace zarvi::test {
namespace {

using local_service::LocalPhotoService;
using local_service::ServiceState;
using local_service::StateFolder;

// Starts the local service on a folder, stops it, starts it again on the same folder and checks
// what came back. KeptState does this inside the test process: startOnFolder replaces the running
// service and aims the request helpers at the new one. DamagedState builds on it and writes a bad
// file between the two starts. Two further tests run the built program as a child process, to
// cover a kill and an end by signal. The port changes between starts, so kept addresses are
// compared and fetched by their path.
const QString kEmail = QStringLiteral("kept@zarvi.test");
const QString kPassword = QStringLiteral("Kept@1234");
// So long that no paced step comes while the first service runs.
constexpr int kHourMs = 3600 * 1000;

// The log lines of the state folder while a test runs.
class StateLog {
public:
    // Qt's message handler is a plain function without an object, so the lines are static. They
    // are emptied here for each new log, and two logs must not live at the same time.
    StateLog()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&StateLog::record);
    }
    ~StateLog() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    // Takes the place of the former handler without calling it, so messages of other categories
    // are dropped while a StateLog lives.
    static void record(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (QLatin1String(context.category) == QLatin1String("zarvi.local_service.state"))
            s_lines.append(message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

class KeptState : public PictureCallsFixture {
protected:
    void TearDown() override
    {
        // The request helpers must let go of the service before it is destroyed. It goes while
        // `activity` and `folder` still exist, since its log callback writes into the one and its
        // state lies in the other.
        aimAt(nullptr);
        running.reset();
        PictureCallsFixture::TearDown();
    }

    // Starts a service on the test's folder and aims the calls at it; its
    // activity goes to `activity`. The one before stops first, once the new
    // one listens (so their ports differ).
    LocalPhotoService& startOnFolder(std::optional<int> paceMs)
    {
        auto next = std::make_unique<LocalPhotoService>();
        // Set before the folder is attached, because jobs found there resume and must already run
        // at this pace.
        local_service::JobRunner::of(*next).setPace(paceMs);
        EXPECT_TRUE(next->start());
        aimAt(nullptr);
        // The old service is gone before the new one takes up the folder, so the two never keep
        // their state there at once.
        running.reset();
        running = std::move(next);
        // Emptied after the old service has ended and filled again before keep(), so the list
        // holds only the new service's lines, including the "resumed" ones.
        activity.clear();
        running->setActivityLog([this](const QString& line) { activity.append(line); });
        EXPECT_TRUE(StateFolder::keep(*running, folder.path()));
        aimAt(running.get());
        return *running;
    }

    HttpReply call(const QString& path, const QJsonObject& body) { return postJson(path, body); }

    // Returns an empty string when the sign-in fails. ASSERT cannot be used in a function that
    // returns a value, so callers check the token themselves.
    QString signIn(const QString& email, const QString& password)
    {
        const HttpReply reply = call(QStringLiteral("auth/signin"),
                                     {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        return reply.body.value(QStringLiteral("token")).toString();
    }

    // Sends a single item at scale 2 and returns the id of its job, empty if the reply lists none.
    QString submitUpscale(const Upload& uploaded)
    {
        const HttpReply reply =
            call(QStringLiteral("ai-addons/upscale"),
                 {{QStringLiteral("data"), QJsonArray{QJsonObject{{QStringLiteral("image_url"), uploaded.url},
                                                                  {QStringLiteral("file_id"), uploaded.fileId},
                                                                  {QStringLiteral("scale"), 2}}}}});
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        return reply.body.value(QStringLiteral("process_ids")).toArray().first().toString();
    }

    // Not a mere read: asking about an unfinished job can move it on a step, so each call counts
    // in a test that follows the progress.
    QJsonObject lookUp(const QString& processId)
    {
        return getJson(QStringLiteral("ai/get-image-process/") + processId)
            .body.value(QStringLiteral("data"))
            .toObject();
    }

    // The entry's permissions as the file system's mode bits (0700, …).
    static int modeOf(const QFileInfo& entry)
    {
        // Qt keeps each group of three permission bits in a hex digit of its own: owner, user,
        // group, other. The user digit is skipped. Read and write for the owner is 0x6600: the
        // owner digit 6 moves to 6 << 6, group and other are 0, and the result is 0600.
        const int flags = int(entry.permissions());
        return ((flags >> 12) & 7) << 6 | ((flags >> 4) & 7) << 3 | (flags & 7);
    }

    // The path of an address on whichever port it names.
    static QString pathOf(const QString& address) { return QUrl(address).path().mid(1); }

    TempDir folder;
    std::unique_ptr<LocalPhotoService> running;
    QStringList activity;
};

TEST_F(KeptState, AServiceStartedAgainOnItsFolderCarriesOn)
{
    // At this pace no job moves by its timer, so the lookups alone decide how far each one gets
    // before the stop.
    startOnFolder(kHourMs);
    // An account of its own, confirmed with its code, and signed in.
    ASSERT_EQ(call(QStringLiteral("auth/signup"),
                   {{QStringLiteral("email"), kEmail}, {QStringLiteral("password"), kPassword}})
                  .status,
              200);
    // The code is read from the service's own state, in place of the mail a user would get.
    const std::optional<QString> code =
        local_service::AuthState::of(*running).pendingCode(QStringLiteral("verify-email"), kEmail);
    ASSERT_TRUE(code.has_value());
    ASSERT_EQ(call(QStringLiteral("auth/verify-verification-code"),
                   {{QStringLiteral("email"), kEmail}, {QStringLiteral("code"), *code}})
                  .status,
              200);
    const QString token = signIn(kEmail, kPassword);
    ASSERT_FALSE(token.isEmpty());
    // An upload, a job that finished and whose result was fetched, and one
    // that is half way when the service stops.
    const QByteArray photo = encoded(quarters(QSize(120, 80)), "PNG");
    const Upload uploaded = upload(QStringLiteral("upscale"), QStringLiteral("photo.png"), photo);
    const QString finished = submitUpscale(uploaded);
    const QString resultUrl = resultOf(finished);
    ASSERT_FALSE(resultUrl.isEmpty());
    const Download result = download(resultUrl);
    ASSERT_EQ(result.status, 200);
    const QString half = submitUpscale(uploaded);
    const QJsonObject halfWay = lookUp(half); // a lookup moves it one step
    ASSERT_EQ(halfWay.value(QStringLiteral("status")).toString(), QStringLiteral("processing"));
    // The restarted service must name this progress when it resumes the job.
    const double stoppedAt = halfWay.value(QStringLiteral("progress")).toDouble();
    // Read now, because startOnFolder destroys this service.
    const quint16 firstPort = running->port();

    // Started again, on another port, with jobs paced at once.
    LocalPhotoService& again = startOnFolder(0);
    ASSERT_NE(again.port(), firstPort);
    // The token was issued by the first service, so it is valid here only if the session was kept
    // in the folder.
    const HttpReply session = getJson(QStringLiteral("auth/check-session"), token);
    EXPECT_EQ(session.status, 200) << "the session is gone: " << session.raw.toStdString();
    EXPECT_EQ(session.body.value("data").toObject().value("session_status").toString(), QStringLiteral("valid"));
    EXPECT_EQ(getJson(QStringLiteral("auth/user-info"), token).body.value("data").toObject().value("email").toString(),
              kEmail);
    EXPECT_FALSE(signIn(kEmail, kPassword).isEmpty()) << "the password is kept";

    const Download file = download(address(pathOf(uploaded.url)).toString());
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.bytes, photo);
    const QJsonObject done = lookUp(finished);
    EXPECT_EQ(done.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
    const QString movedUrl =
        done.value(QStringLiteral("photo")).toArray().first().toObject().value(QStringLiteral("image_url")).toString();
    EXPECT_EQ(movedUrl, address(pathOf(resultUrl)).toString()) << "the result's address is on the new port";
    const Download served = download(movedUrl);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.bytes, result.bytes);

    // The job that was running finishes by itself, from where it was.
    ASSERT_TRUE(waitUntil([&] {
        // Looks into the state directly and not through lookUp, which could itself push the job
        // forward and hide that it does not finish alone.
        const ServiceState::Process* process = ServiceState::of(again).process(half);
        return process && process->status == QLatin1String("success");
    }));
    const QStringList steps = activity.filter(QRegularExpression(QStringLiteral("^job %1 ").arg(half)));
    // The progress is rounded to a whole percent, so 33.4 would be expected as "resumed 33%".
    EXPECT_EQ(steps.first(), QStringLiteral("job %1 upscale: resumed %2%").arg(half).arg(qRound(stoppedAt)));
    // A pending line would mean the job had begun again from the start.
    EXPECT_EQ(steps.filter(QStringLiteral(": pending ")).size(), 0) << steps.join('\n').toStdString();
    // One step was taken by the lookup before the stop; a job that lost its place would show more
    // than these two.
    EXPECT_EQ(steps.filter(QStringLiteral(": processing ")).size(), 2) << "the two steps left";
    EXPECT_EQ(steps.last(), QStringLiteral("job %1 upscale: success 100%").arg(half));
    const QString halfUrl =
        lookUp(half).value(QStringLiteral("photo")).toArray().first().toObject().value("image_url").toString();
    // The upload is 120 by 80 and the job asked for scale 2, hence 240 by 160.
    EXPECT_EQ(readerView(download(halfUrl).bytes).second, QSize(240, 160));

    // Only its owner reaches into the folder.
    EXPECT_EQ(modeOf(QFileInfo(folder.path())), 0700);
    int files = 0;
    // Hidden entries and subfolders are included, so that nothing the service writes escapes the
    // check of its mode.
    for (QDirIterator it(folder.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QFileInfo entry(it.next());
        EXPECT_EQ(modeOf(entry), entry.isDir() ? 0700 : 0600) << entry.filePath().toStdString();
        // Adds 1 for a file and 0 for a folder.
        files += entry.isFile();
    }
    // Without a lower bound the walk would also pass on a folder where hardly anything was
    // written.
    EXPECT_GE(files, 8) << "the parts, the upload and two results";
}

// The program itself, killed without a chance to clean up, and started
// again on its folder: the signed-in client stays signed in.
TEST_F(KeptState, TheProgramKilledAndStartedAgainKeepsTheSession)
{
    // Port 0 lets the system choose a free port, which the program prints after LISTENING. Output
    // may arrive in pieces, so it is gathered in `out` and searched again each time. If the
    // program ends or the wait runs out, nothing is captured and the result is 0, which the
    // callers treat as a failed start.
    const auto startProgram = [this](QProcess& program) -> quint16 {
        program.start(binDir() + QStringLiteral("/zarvi-local-service"),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--state"), folder.path()});
        QByteArray out;
        const QRegularExpression listening(QStringLiteral("LISTENING (\\d+)"));
        QRegularExpressionMatch match;
        waitUntil([&] {
            out += program.readAllStandardOutput();
            match = listening.match(QString::fromLatin1(out));
            return match.hasMatch() || program.state() == QProcess::NotRunning;
        });
        return quint16(match.captured(1).toUInt());
    };
    QProcess first;
    const quint16 firstPort = startProgram(first);
    ASSERT_NE(firstPort, 0) << first.readAllStandardError().toStdString();
    const auto at = [](quint16 port, const QString& path) {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path);
    };
    QNetworkAccessManager network;
    // A null body makes a GET and any other a POST, so the session check passes QByteArray(). An
    // empty token sends no Authorization header.
    const auto send = [&network](const QString& address, const QByteArray& token, const QByteArray& body) {
        QNetworkRequest request{QUrl(address)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        QNetworkReply* reply = body.isNull() ? network.get(request) : network.post(request, body);
        waitUntil([reply] { return reply->isFinished(); });
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        // The reply belongs to the caller of get or post. Its answer has been read by now, so it
        // can be left to the event loop to delete.
        reply->deleteLater();
        return answer;
    };
    const QByteArray credentials =
        QJsonDocument(
            QJsonObject{{QStringLiteral("email"), QString::fromLatin1(local_service::AuthState::kDemoEmail)},
                        {QStringLiteral("password"), QString::fromLatin1(local_service::AuthState::kDemoPassword)}})
            .toJson();
    const QByteArray token = send(at(firstPort, QStringLiteral("auth/signin")), {}, credentials)
                                 .value(QStringLiteral("token"))
                                 .toString()
                                 .toLatin1();
    ASSERT_FALSE(token.isEmpty());
    first.kill(); // SIGKILL: nothing is written on the way out
    // The first program must have ended before the second opens the same folder.
    first.waitForFinished();

    QProcess second;
    const quint16 secondPort = startProgram(second);
    ASSERT_NE(secondPort, 0) << second.readAllStandardError().toStdString();
    const QJsonObject session = send(at(secondPort, QStringLiteral("auth/check-session")), token, QByteArray());
    // Since the kill left no time for a last write, the session must have reached the folder while
    // the first program was still running.
    EXPECT_EQ(session.value("data").toObject().value("session_status").toString(), QStringLiteral("valid"))
        << QJsonDocument(session).toJson().toStdString();
    second.kill();
    second.waitForFinished();
}

// cutShort, notJson and otherFormat replace the contents of a state file. stray leaves those files
// whole and puts an unfinished extra file beside them.
enum class Damage { cutShort, notJson, otherFormat, stray };

// Stopped as the run command and the walks stop it (TERM, or INT from a
// terminal), the program ends normally and takes its temporary folder with
// it: nothing is left in the temporary root it was given.
#ifdef Q_OS_UNIX
TEST(LocalServiceProgram, StoppedWithTermOrIntEndsNormallyAndLeavesNoTemporaryFolder)
{
    for (const int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        // A new temporary root for each signal, so what one round leaves behind cannot affect the
        // other.
        TempDir temporary;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Qt takes its temporary path from TMPDIR on Unix. The rest of the environment is passed
        // on unchanged.
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        program.setProcessEnvironment(environment);
        program.start(binDir() + QStringLiteral("/zarvi-local-service"), {QStringLiteral("--port"), QStringLiteral("0")});
        QByteArray out;
        ASSERT_TRUE(waitUntil([&] {
            out += program.readAllStandardOutput();
            // Also stops waiting when the program has ended, so a failed start is reported at once
            // with its error output.
            return out.contains("LISTENING") || program.state() == QProcess::NotRunning;
        }));
        ASSERT_TRUE(out.contains("LISTENING")) << program.readAllStandardError().toStdString();
        // The folder must be seen before the stop; otherwise the empty root at the end would prove
        // nothing.
        ASSERT_FALSE(temporary.dir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
            << "the service keeps its uploads in a folder of the temporary root";
        ::kill(pid_t(program.processId()), number);
        ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }));
        // A process that a signal kills outright is reported as CrashExit. NormalExit with code 0
        // shows that the program caught the signal and returned by itself.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_EQ(temporary.dir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
    }
}
#endif

struct DamageCase {
    const char* name;
    const char* file; // in the state folder
    Damage damage;
    bool uploadKept; // the upload is still served afterwards
};

void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.name;
}

// Reuses the start and stop of KeptState and runs once for each DamageCase.
class DamagedState : public KeptState, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedState, IsSetAsideWithALogLineAndTheServiceStarts)
{
    const DamageCase& c = GetParam();
    startOnFolder(std::nullopt);
    ASSERT_FALSE(signIn(QString::fromLatin1(local_service::AuthState::kDemoEmail),
                        QString::fromLatin1(local_service::AuthState::kDemoPassword))
                     .isEmpty());
    const QByteArray photo = encoded(quarters(QSize(40, 30)), "PNG");
    const Upload uploaded = upload(QStringLiteral("upscale"), QStringLiteral("photo.png"), photo);
    // Waits for a finished result, so that the folder holds an account session, an upload and a
    // completed job before one part is damaged.
    ASSERT_FALSE(resultOf(submitUpscale(uploaded)).isEmpty());
    aimAt(nullptr);
    // The service must be gone before its files are touched, or it could write over the damage.
    running.reset();

    const QString path = folder.filePath(QLatin1String(c.file));
    QByteArray damaged;
    switch (c.damage) {
    case Damage::cutShort: {
        QFile whole(path);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        // Half the bytes of a JSON object lack its closing brace, so the file can no longer be
        // parsed.
        damaged = whole.readAll().left(whole.size() / 2); // a write that stopped half way
        break;
    }
    case Damage::notJson:
        // The length is given because the first byte is zero and would otherwise end the string at
        // once: 2 bytes and 15 characters make 17.
        damaged = QByteArray("\x00\x13not json at all", 17);
        break;
    case Damage::otherFormat:
        // Well-formed JSON, so only the format number can make the service turn it down.
        damaged = R"({"format": 99, "users": []})";
        break;
    case Damage::stray:
        damaged = R"({"format": 1, "processes": [)";
        break;
    }
    {
        // The inner block closes the file, and so writes it out, before the service starts and
        // reads it.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(damaged);
    }

    // Installed before the start, since the folder is read and the line logged during it.
    const StateLog log;
    LocalPhotoService& again = startOnFolder(std::nullopt);
    EXPECT_EQ(get(QStringLiteral("health")).status, 200);
    const StateFolder* kept = StateFolder::of(again);
    ASSERT_NE(kept, nullptr);
    QStringList aside;
    // A file set aside keeps its name and gets a further ending after a dot. The prefix picks out
    // the one this case damaged from whatever else was moved.
    for (const QString& moved : kept->setAside())
        if (QFileInfo(moved).fileName().startsWith(QLatin1String(c.file) + QLatin1Char('.')))
            aside.append(moved);
    ASSERT_EQ(aside.size(), 1) << kept->setAside().join('\n').toStdString();
    QFile setAside(aside.first());
    ASSERT_TRUE(setAside.open(QIODevice::ReadOnly));
    // Compared byte for byte: the service may move the file but not repair or shorten it.
    EXPECT_EQ(setAside.readAll(), damaged) << "kept as it was, for a look";
    // One line must name both the old path and the new one, so that whoever reads the log can find
    // the file.
    EXPECT_EQ(log.lines().filter(path).filter(QStringLiteral("set aside as ") + aside.first()).size(), 1)
        << log.lines().join('\n').toStdString();

    // The damaged part starts anew; the rest is there.
    EXPECT_FALSE(signIn(QString::fromLatin1(local_service::AuthState::kDemoEmail),
                        QString::fromLatin1(local_service::AuthState::kDemoPassword))
                     .isEmpty());
    // Only a damaged uploads.json loses the upload: the service no longer knows its address and
    // answers 404. Damage to the accounts or the jobs leaves it served.
    EXPECT_EQ(download(address(pathOf(uploaded.url)).toString()).status, c.uploadKept ? 200 : 404);
    // What is written from now on is whole again.
    ASSERT_EQ(getJson(QStringLiteral("ai-addons/quota")).status, 200);
    // A part that was set aside is written anew under its own name. The stray file is no part of
    // the state, so its name must stay unused.
    if (c.damage != Damage::stray) {
        QFile rewritten(path);
        ASSERT_TRUE(rewritten.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QJsonDocument::fromJson(rewritten.readAll()).isObject());
    } else {
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

// Each case's name becomes the end of its test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedState,
    ::testing::Values(DamageCase{"ProcessesCutShort", "processes.json", Damage::cutShort, true},
                      DamageCase{"AccountsNotJson", "accounts.json", Damage::notJson, true},
                      DamageCase{"UploadsInAnotherFormat", "uploads.json", Damage::otherFormat, false},
                      DamageCase{"StrayTemporaryFile", "processes.json.a1B2c3", Damage::stray, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zarvi::test
