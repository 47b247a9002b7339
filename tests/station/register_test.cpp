// SPDX-License-Identifier: Apache-2.0
// The register on both backends, a SQLite file and a PostgreSQL server, from
// one table of cases: rows kept and read back in time order, a day's rows,
// the CSV a spreadsheet reads, a row never taken twice, the schema brought
// up from version 1, a table of another program's refused.  Then what only
// one backend has: a SQLite register another station holds, a journal left
// behind, a server's URL, its station role, a wrong password, a server out
// of reach.
#include "register/register.h"
#include "support/book_entries.h"
#include "support/owner_sql.h"
#ifdef Q_OS_UNIX
#include "support/tcp_proxy.h"
#endif

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tessal::reg {
namespace {

using namespace std::chrono_literals;
using testing::BookEntry;
using testing::entry_uuid;

// The local times below are Belgrade's, whatever the machine's zone.
#ifdef Q_OS_WIN
// Windows' C runtime reads TZ in a form of its own: Central European Time,
// with its summer time.
const bool kZone = qputenv("TZ", "CET-1CEST");
#else
const bool kZone = qputenv("TZ", "Europe/Belgrade");
#endif

// clang-format off
const Record kPassed{"2026-12-05T09:00:00+01:00", "/dev/ttyUSB0", 38400, "Tessal GPRS 2.4.1",
    "356871044629016", "89381030000123456784", 21, "/srv/servis.json", "63a7b821",
    R"([{"field":"ftp.user","state":"unchanged"}])", true, "",
    "/srv/traces/356871044629016_20261205-090000.txt",
    "11111111-2222-4333-8444-555555555501", "stanica-1", "servis", "2026-12-05T08:00:00.250Z",
    R"([{"outcome":"good","reading":"Nivo: 21","stage":"signal"}])", {}};
const Record kFailed{"2026-12-06T10:15:30+01:00", "/dev/ttyUSB1", 9600, "Tessal GPRS 2.4.1",
    "356871044629024", "", std::nullopt, "/srv/servis.json", "63a7b821",
    R"([{"field":"ftp.user","state":"not_written","why":"Not OK!"}])", false,
    "ftp.user: Not OK!; sim: +CME ERROR: 10", "",
    "11111111-2222-4333-8444-555555555502", "stanica-2", "marko", "2026-12-06T09:15:30.000Z", "", {}};
// Made in London, later than kFailed by the clock on the wall, earlier in fact.
const Record kSilent{"2026-12-06T09:30:00+00:00", "/dev/ttyACM0", 0, "=HYPERLINK(\"x\")", "", "",
    std::nullopt, "/srv/servis.json", "63a7b821", "[]", false, "no reply at 38400, 9600 bit/s",
    "/srv/traces/ttyACM0_20261207-110000.txt",
    "11111111-2222-4333-8444-555555555503", "london", "ana", "2026-12-06T09:30:00.000Z", "", {}};
// clang-format on

// Runs `sql` on a connection of its own to `location` (a SQLite file or a
// server's URL), on a thread of its own (a connection stays on its thread),
// and holds the transaction it began for `hold` or until `release` is set;
// returns once the transaction has begun.
std::thread other_station(const QString& location, const QStringList& sql,
                          std::chrono::milliseconds hold,
                          const std::atomic<bool>* release = nullptr) {
    std::atomic<bool> begun{false};
    std::thread thread([&begun, location, sql, hold, release] {
        {
            const bool server = location.startsWith("postgresql:");
            QSqlDatabase db = server ? testing::pg_connect("other", location)
                                     : QSqlDatabase::addDatabase("QSQLITE", "other");
            if (!server) {
                db.setDatabaseName(location);
                db.open();
            }
            for (const QString& statement : sql) {
                QSqlQuery(db).exec(statement);
            }
            begun = true;
            const auto until = std::chrono::steady_clock::now() + hold;
            while (!(release && *release) && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(1ms);
            }
            QSqlQuery(db).exec("COMMIT");
        }
        QSqlDatabase::removeDatabase("other");
    });
    while (!begun) {
        std::this_thread::sleep_for(1ms);
    }
    return thread;
}

// The rows' ports, in the order listed.
std::vector<QString> ports(const std::vector<Record>& rows) {
    std::vector<QString> ports;
    for (const Record& r : rows) {
        ports.push_back(r.port);
    }
    return ports;
}

const char* const kVersion1 =
    "CREATE TABLE devices (id INTEGER PRIMARY KEY, time TEXT NOT NULL, port TEXT NOT NULL,"
    " speed INTEGER, version TEXT NOT NULL, imei TEXT NOT NULL, sim_id TEXT NOT NULL,"
    " signal INTEGER, profile_file TEXT NOT NULL, profile_sha256 TEXT NOT NULL,"
    " apply_result TEXT NOT NULL, result TEXT NOT NULL CHECK (result IN ('PASS', 'FAIL')),"
    " failed TEXT NOT NULL, trace_file TEXT NOT NULL)";
const char* const kVersion1Rows =
    "INSERT INTO devices VALUES"
    " (1, '2026-12-05T09:00:00', '/dev/ttyUSB0', 38400, 'V', '356871044629016', '', 21,"
    " 'p.json', 'ab', '[]', 'PASS', '', ''),"
    " (2, '2026-07-01T10:00:00', '/dev/ttyUSB1', NULL, '', '', '', NULL, 'p.json', 'ab', '[]',"
    " 'FAIL', 'no reply', '')";

// A register of each kind: a file in a folder of the test's, or a database
// of its own on the test server.
class RegisterOnBoth : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (server()) {
            TESSAL_NEED_PG();
            location_ = testing::pg_database();
        } else {
            location_ = dir_.filePath("station/register.sqlite");
        }
    }
    bool server() const { return QLatin1String(GetParam()) == QLatin1String("postgresql"); }
    // Runs `sql` on the register directly.
    bool exec(const QStringList& sql) {
        QDir().mkpath(dir_.filePath("station"));
        const QString error = testing::owner_exec(location_, sql);
        EXPECT_EQ(error.toStdString(), "");
        return error.isEmpty();
    }
    QTemporaryDir dir_;
    QString location_;
};

TEST_P(RegisterOnBoth, KeepsRowsInTimeOrderOnceEachAndGivesTheSameText) {
    QString error;
    {
        Register book;
        ASSERT_TRUE(book.open(location_, error)) << error.toStdString();
        ASSERT_TRUE(book.add(kPassed, error) && book.add(kSilent, error)) << error.toStdString();
    }
    Register book; // opened again, the rows stay and more go on
    ASSERT_TRUE(book.open(location_, error) && book.add(kFailed, error)) << error.toStdString();
    EXPECT_TRUE(book.add(kSilent, error)); // there already: not taken twice
    EXPECT_EQ(book.list({}, error), (std::vector<Record>{kPassed, kFailed, kSilent}));
    EXPECT_EQ(ports(*book.list(QDate(2026, 12, 6), error)),
              (std::vector<QString>{"/dev/ttyUSB1", "/dev/ttyACM0"}));
    EXPECT_EQ(book.list(QDate(2026, 12, 8), error), std::vector<Record>{});

    const QString csv_file = dir_.filePath("devices.csv");
    Failure failure;
    EXPECT_EQ(book.export_csv(csv_file, failure), 3u);
    QFile csv(csv_file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(
        csv.readAll().toStdString(),
        "\xEF\xBB\xBFtime,port,speed,version,imei,sim_id,signal,profile_file,profile_sha256,"
        "apply_result,result,failed,trace_file,id,station,user,utc,check_result\r\n"
        R"("2026-12-05T09:00:00+01:00","/dev/ttyUSB0",38400,"Tessal GPRS 2.4.1","'356871044629016",)"
        R"("'89381030000123456784",21,"/srv/servis.json","63a7b821",)"
        R"("[{""field"":""ftp.user"",""state"":""unchanged""}]","PASS","",)"
        R"("/srv/traces/356871044629016_20261205-090000.txt",)"
        R"("11111111-2222-4333-8444-555555555501","stanica-1","servis","2026-12-05T08:00:00.250Z",)"
        R"("[{""outcome"":""good"",""reading"":""Nivo: 21"",""stage"":""signal""}]")"
        "\r\n"
        R"("2026-12-06T10:15:30+01:00","/dev/ttyUSB1",9600,"Tessal GPRS 2.4.1",)"
        R"("'356871044629024","",,"/srv/servis.json","63a7b821",)"
        R"("[{""field"":""ftp.user"",""state"":""not_written"",""why"":""Not OK!""}]","FAIL",)"
        R"("ftp.user: Not OK!; sim: +CME ERROR: 10","",)"
        R"("11111111-2222-4333-8444-555555555502","stanica-2","marko","2026-12-06T09:15:30.000Z","")"
        "\r\n"
        R"c("2026-12-06T09:30:00+00:00","/dev/ttyACM0",,"'=HYPERLINK(""x"")","","",,)c"
        R"("/srv/servis.json","63a7b821","[]",)"
        R"("FAIL","no reply at 38400, 9600 bit/s","/srv/traces/ttyACM0_20261207-110000.txt",)"
        R"("11111111-2222-4333-8444-555555555503","london","ana","2026-12-06T09:30:00.000Z","")"
        "\r\n");
}

TEST_P(RegisterOnBoth, BringsVersion1UpKeepingEveryRow) {
    ASSERT_TRUE(exec({kVersion1, "CREATE INDEX devices_by_time ON devices (time)", kVersion1Rows,
                      server() ? "SELECT 1" : "PRAGMA user_version = 1"}));
    QString error;
    Register book;
    ASSERT_TRUE(book.open(location_, error)) << error.toStdString();
    std::vector<Record> rows = *book.list({}, error);
    ASSERT_EQ(rows.size(), 2u);
    // The old rows: a fresh id each, their time with the offset of its day.
    EXPECT_EQ(rows[0].time, "2026-07-01T10:00:00+02:00");
    EXPECT_EQ(rows[0].utc, "2026-07-01T08:00:00.000Z");
    EXPECT_EQ(rows[1].time, "2026-12-05T09:00:00+01:00");
    EXPECT_EQ(rows[1].utc, "2026-12-05T08:00:00.000Z");
    EXPECT_EQ(rows[0].id.size(), 36);
    EXPECT_NE(rows[0].id, rows[1].id);
    EXPECT_EQ(QStringList({rows[1].port, QString::number(rows[1].speed), rows[1].imei,
                           rows[1].failed, rows[0].failed, rows[0].station})
                  .join('|'),
              "/dev/ttyUSB0|38400|356871044629016||no reply|");
    ASSERT_TRUE(book.add(kPassed, error)) << error.toStdString();
    Register again; // once brought up, as any register of this version
    ASSERT_TRUE(again.open_for_reading(location_, error)) << error.toStdString();
    EXPECT_EQ(ports(*again.list({}, error)),
              (std::vector<QString>{"/dev/ttyUSB1", "/dev/ttyUSB0", "/dev/ttyUSB0"}));
}

TEST_P(RegisterOnBoth, RefusesATableOfAnotherProgramBeforeAnyDevice) {
    ASSERT_TRUE(exec({"CREATE TABLE devices (name TEXT, price INTEGER)",
                      server() ? "CREATE TABLE register_schema (version INTEGER NOT NULL)"
                               : "PRAGMA user_version = 2",
                      server() ? "INSERT INTO register_schema VALUES (2)" : "SELECT 1"}));
    QString error;
    Register book;
    EXPECT_FALSE(book.open(location_, error));
    EXPECT_TRUE(error.startsWith(server() ? "the database is not a register: " + location_
                                          : "the file is not a register (another program made "
                                            "it): " +
                                                location_))
        << error.toStdString();
}

// An entry of the book (`id` the last digits of its UUID): opened,
// `changes` values (the first not read before, the others read empty), ended.
std::vector<Row> entry_rows(const QString& imei, const QString& id, int changes) {
    BookEntry e{id, imei, "08", "Petar Petrovic", ";A-0042", {}, "pass"};
    e.changes.assign(changes, {"ftp.user", "", "tech", "confirmed", "tech"});
    e.changes[0][1] = "?";
    return testing::rows_of(e);
}

TEST_P(RegisterOnBoth, NumbersADevicesEntriesFromOneWithoutGapWhoeverWrites) {
    QString error;
    ASSERT_TRUE(Register().open(location_, error)) << error.toStdString();
    // Three writers at once, four entries each, for one device; one entry
    // of another device and one of a device not identified between.
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        writers.emplace_back([this, w] {
            Register book;
            QString failed;
            ASSERT_TRUE(book.open(location_, failed)) << failed.toStdString();
            for (int e = 0; e < 4; ++e) {
                const QString id = QString("%1%2").arg(w).arg(e);
                for (const Row& row : entry_rows("356871044629016", id, 2)) {
                    ASSERT_EQ(book.record(row).where, Kept::Where::recorded) << w << e;
                }
            }
        });
    }
    Register book;
    ASSERT_TRUE(book.open(location_, error)) << error.toStdString();
    for (const auto& [imei, id] :
         {std::pair<QString, QString>{"356871044629024", "a1"}, {"", "b1"}}) {
        for (const Row& row : entry_rows(imei, id, 1)) {
            EXPECT_EQ(book.record(row).where, Kept::Where::recorded);
        }
    }
    for (std::thread& w : writers) {
        w.join();
    }
    const std::vector<Entry> entries = *book.book("356871044629016", error);
    ASSERT_EQ(entries.size(), 12u) << error.toStdString();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].opened.entry, static_cast<int>(i + 1));
        ASSERT_EQ(entries[i].changes.size(), 2u);
        EXPECT_EQ(entries[i].changes[0].before, std::nullopt);               // not read: unknown
        EXPECT_EQ(entries[i].changes[1].before, std::optional<QString>("")); // read: empty
        EXPECT_EQ(entries[i].changes[1].seq, 2);
        ASSERT_TRUE(entries[i].ended);
        EXPECT_EQ(entries[i].ended->seals_applied, "A-0042");
    }
    EXPECT_EQ(entries[0].opened.technician, "Petar Petrovic");
    const std::vector<Entry> other = *book.book("356871044629024", error);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].opened.entry, 1);
    EXPECT_EQ(book.entry_of("00000000-0000-4000-8000-0000000000a1", error), 1);
    EXPECT_EQ(book.entry_of("00000000-0000-4000-8000-0000000000b1", error), std::nullopt);
    // A row sent twice is taken once.
    EXPECT_EQ(book.record(entry_rows("356871044629024", "a1", 1)[0]).where, Kept::Where::recorded);
    EXPECT_EQ(book.book("356871044629024", error)->size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, RegisterOnBoth, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

class RegisterTest : public ::testing::Test {
  protected:
    QString path(const QString& name = "station/register.sqlite") { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

// Another station holds the register: a write waits for it within the busy
// time-out; past it, add() gives up without harm and record() keeps the row
// in the local register, sent later, once, in lots: a backlog longer than
// one lot is sent whole.
TEST_F(RegisterTest, WaitsForAnotherStationsWriteThenKeepsTheRowLocallyAndSendsItOnce) {
    QString error;
    {
        Register patient;
        ASSERT_TRUE(patient.open(path(), error)) << error.toStdString();
        std::thread other = other_station(path(), {"BEGIN EXCLUSIVE"}, 600ms);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(patient.add(kSilent, error)) << error.toStdString();
        EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
        other.join();
    }
    Place place;
    place.location = path();
    place.local = path("local/register.sqlite");
    place.chained = false; // the rows compared whole with the rows given
    Register book;
    ASSERT_TRUE(book.open(place, error, 200)) << error.toStdString();
    std::thread other = other_station(path(), {"BEGIN EXCLUSIVE"}, 1500ms);
    EXPECT_FALSE(book.add(kFailed, error));
    const Kept kept = book.record(kPassed);
    other.join();
    EXPECT_EQ(error.toStdString(), "the register is in use by another station; gave up after "
                                   "200 ms: " +
                                       path().toStdString());
    EXPECT_EQ(kept.where, Kept::Where::waiting);
    EXPECT_EQ(kept.waiting, 1);
    EXPECT_EQ(kept.why, error);
    EXPECT_EQ(book.list({}, error), std::vector<Record>{kSilent});
    Register local;
    ASSERT_TRUE(local.open_for_reading(path("local/register.sqlite"), error));
    EXPECT_EQ(local.list({}, error), std::vector<Record>{kPassed});
    // 250 more copies of the waiting row, each with an id of its own.
    const QString columns = "time, port, speed, version, imei, sim_id, signal, profile_file, "
                            "profile_sha256, apply_result, result, failed, trace_file, %1, "
                            "station, os_user, utc";
    ASSERT_EQ(
        testing::owner_exec(
            path("local/register.sqlite"),
            {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
             "250) INSERT INTO devices (" +
                 columns.arg("uuid") + ") SELECT " +
                 columns.arg("printf('00000000-0000-4000-8000-%012d', i)") + " FROM devices, n",
             "INSERT INTO waiting (uuid, register) SELECT uuid, (SELECT register FROM "
             "waiting) FROM devices WHERE uuid LIKE '00000000-%'"}),
        "");
    EXPECT_EQ(book.waiting(), 251);
    EXPECT_EQ(book.send_waiting(error), 251) << error.toStdString();
    EXPECT_EQ(book.waiting(), 0);
    EXPECT_EQ(book.send_waiting(error), 0);
    EXPECT_EQ(book.record(kFailed).where, Kept::Where::recorded);
    const std::vector<Record> rows = *book.list({}, error);
    ASSERT_EQ(rows.size(), 253U);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), kPassed), 1);
    EXPECT_EQ(rows.end()[-2], kFailed);
    EXPECT_EQ(rows.back(), kSilent);
}

#ifdef Q_OS_UNIX
// A station killed while its row was being committed leaves a journal
// behind: a reader rolls it back and reads what was committed.
TEST_F(RegisterTest, ReadsARegisterWhoseJournalWasLeftBehind) {
    QString error;
    {
        Register book;
        ASSERT_TRUE(book.open(path(), error) && book.add(kPassed, error)) << error.toStdString();
    }
    const pid_t child = fork();
    if (child == 0) {
        // Rows enough to spill from a small cache into the file, then gone
        // without a commit.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "killed");
        db.setDatabaseName(path());
        db.open();
        QSqlQuery q(db);
        q.exec("PRAGMA cache_size = 2");
        q.exec("BEGIN IMMEDIATE");
        for (int i = 0; i < 400; ++i) {
            q.exec("INSERT INTO devices (time, port, version, imei, sim_id, profile_file,"
                   " profile_sha256, apply_result, result, failed, trace_file, uuid) VALUES"
                   " ('t', '" +
                   QString(300, 'p') +
                   "', '', '', '', '', '', '', 'PASS', '', '',"
                   " '" +
                   QString::number(i) + "')");
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(QFile::exists(path() + "-journal"));
    Register reader;
    ASSERT_TRUE(reader.open_for_reading(path(), error)) << error.toStdString();
    EXPECT_EQ(reader.list({}, error), std::vector<Record>{kPassed}) << error.toStdString();
}
#endif

TEST_F(RegisterTest, RefusesARegisterThatCannotBeUsed) {
    const auto write = [this](const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(write("plain.txt", "") && write("text.sqlite", QByteArray(200, 'x')));
    QString error;
    ASSERT_TRUE(Register().open(path("newer.sqlite"), error));
    other_station(path("newer.sqlite"), {"PRAGMA user_version = 6"}, 0ms).join();
    ASSERT_TRUE(
        testing::owner_exec(path("foreign.sqlite"), {"CREATE TABLE prices (name TEXT)"}).isEmpty());
    const struct {
        QString location;
        bool read_only;
        QString error;
    } rows[] = {
        {path("plain.txt/register.sqlite"), false,
         "the register's folder cannot be made: " + path("plain.txt")},
        {path("text.sqlite"), false,
         "the register cannot be read: " + path("text.sqlite") + ": file is not a database"},
        {path("newer.sqlite"), true,
         "the register was made by a newer program (schema 6): " + path("newer.sqlite")},
        {path("missing.sqlite"), true, "there is no register at " + path("missing.sqlite")},
        {path("foreign.sqlite"), false,
         "the file is not a register (another program made it): " + path("foreign.sqlite")},
        {"postgresql://station:geheim@db.example/tessal", false,
         "the register's URL must not hold a password; put it in the password file "
         "(PGPASSFILE, ~/.pgpass, %APPDATA%\\postgresql\\pgpass.conf) or give --password-file"},
        {"postgresql://station@db.example/tessal?password=geheim", true,
         "the register's URL has a parameter that is not used: password"},
    };
    for (const auto& row : rows) {
        Register book;
        EXPECT_FALSE(row.read_only ? book.open_for_reading(row.location, error)
                                   : book.open(row.location, error));
        EXPECT_EQ(error.toStdString(), row.error.toStdString());
    }
}

// The server's own: the station's role, a password refused, a server out of
// reach, one that stops answering or holds its table, a URL edited.
class ServerTest : public RegisterTest {
  protected:
    void SetUp() override {
        TESSAL_NEED_PG();
        owner_ = testing::pg_database();
        QUrl station(owner_);
        station.setUserName("station_test");
        station_ = station.toString();
        place_.location = station_;
        place_.local = path("local/register.sqlite");
        place_.chained = false; // the rows compared whole with the rows given
        QString error;
        ASSERT_TRUE(Register().open(owner_, error)) << error.toStdString();
    }
#ifdef Q_OS_UNIX
    // The place of the register at `owner` through `proxy`, the owner's
    // password in a file, rows waiting in `local`.
    Place through(const testing::TcpProxy& proxy, const QString& owner, const QString& local) {
        EXPECT_TRUE(testing::pg_owner_password_file(path("owner-password")));
        Place place;
        place.location = proxy.url(owner);
        place.password_file = path("owner-password");
        place.local = local;
        place.chained = false; // the rows compared whole with the rows given
        return place;
    }
#endif
    QString owner_;
    QString station_;
    Place place_;
};

TEST_F(ServerTest, AStationWithOnlyInsertAndReadAddsAndListsButChangesNothing) {
    // The role's rights as the README gives them.
    for (const QString& grant :
         {"CONNECT ON DATABASE " + QUrl(owner_).path().mid(1),
          QString("SELECT, INSERT ON devices, interventions, changes, intervention_ends, "
                  "checkpoints"),
          QString("SELECT ON register_schema, trusted_keys")}) {
        ASSERT_EQ(testing::pg_exec("GRANT " + grant + " TO station_test", owner_), "");
    }
    QString error;
    Register book;
    place_.chained = true;
    ASSERT_TRUE(book.open(place_, error)) << error.toStdString();
    EXPECT_EQ(book.record(kPassed).where, Kept::Where::recorded);
    std::vector<Record> listed = book.list({}, error).value_or(std::vector<Record>{});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].link.seq, 1);
    listed[0].link = {};
    EXPECT_EQ(listed[0], kPassed);
    for (const Row& row : entry_rows("356871044629016", "c1", 1)) {
        EXPECT_EQ(book.record(row).where, Kept::Where::recorded)
            << book.last_failure().toStdString();
    }
    EXPECT_EQ(book.book("356871044629016", error)->size(), 1u) << error.toStdString();
    // The station signs its chain and reads it back whole.
    ASSERT_TRUE(book.checkpoint());
    EXPECT_EQ(book.verify({}, error).value_or(reg::Verdict{}).chains.size(), 1u)
        << error.toStdString();
    EXPECT_TRUE(
        testing::pg_exec("UPDATE changes SET wanted = ''", station_).contains("permission denied"));
    EXPECT_TRUE(testing::pg_exec("DELETE FROM devices", station_).contains("permission denied"));
    EXPECT_TRUE(
        testing::pg_exec("UPDATE devices SET port = ''", station_).contains("permission denied"));
}

TEST_F(ServerTest, AWrongPasswordIsToldAndTheRowKeptOnlyLocally) {
    QString error;
    QFile wrong(path("wrong-password"));
    ASSERT_TRUE(wrong.open(QIODevice::WriteOnly) && wrong.write("not-the-password\n") > 0);
    wrong.close();
    place_.password_file = path("wrong-password");
    Register book;
    ASSERT_TRUE(book.open(place_, error)) << error.toStdString();
    const Kept kept = book.record(kPassed);
    EXPECT_EQ(kept.where, Kept::Where::waiting);
    EXPECT_EQ(kept.why, book.last_failure());
    error = book.last_failure();
    EXPECT_EQ(error.toStdString(),
              "the register server 127.0.0.1:" + std::to_string(testing::pg_port()) +
                  " refused user station_test: connection to server at \"127.0.0.1\", port " +
                  std::to_string(testing::pg_port()) +
                  " failed: FATAL: password authentication failed for user \"station_test\"");
    EXPECT_FALSE(error.contains("not-the-password"));
    Register owner;
    ASSERT_TRUE(owner.open_for_reading(owner_, error));
    EXPECT_EQ(owner.list({}, error), std::vector<Record>{});
    Register local;
    ASSERT_TRUE(local.open_for_reading(place_.local, error));
    EXPECT_EQ(local.list({}, error), std::vector<Record>{kPassed});
}

TEST_F(ServerTest, AServerOutOfReachKeepsTheRowLocallyWithinTwoSeconds) {
    // A port where nothing listens, and an address that never answers.
    for (const char* location : {"postgresql://station@127.0.0.1:1/tessal",
                                 "postgresql://station@10.255.255.1:5432/tessal"}) {
        SCOPED_TRACE(location);
        place_.location = location;
        QTemporaryDir local;
        place_.local = local.filePath("register.sqlite");
        QString error;
        Register book;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(book.open(place_, error)) << error.toStdString();
        Kept kept = book.record(kPassed);
        EXPECT_EQ(kept.where, Kept::Where::waiting);
        EXPECT_TRUE(kept.why.startsWith("the register server ")) << kept.why.toStdString();
        kept = book.record(kFailed); // not asked again at once
        EXPECT_EQ(kept.waiting, 2);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    }
}

// Rows wait for a server, not for the text of its URL: the TLS setting
// mended (the server has none), the row that waited for it goes; one kept
// for another database is named, never taken there.
TEST_F(ServerTest, RowsWaitForTheServerWhateverItsUrlsParametersSay) {
    QString error;
    place_.location = owner_ + "?sslmode=require";
    {
        Register book;
        ASSERT_TRUE(book.open(place_, error)) << error.toStdString();
        const Kept kept = book.record(kPassed);
        EXPECT_EQ(kept.where, Kept::Where::waiting);
        EXPECT_EQ(kept.why.toStdString(),
                  "the register server 127.0.0.1:" + std::to_string(testing::pg_port()) +
                      " refused the connection: server does not support SSL, but SSL was "
                      "required");
    }
    QUrl other(owner_);
    other.setPath("/another_database");
    place_.location = other.toString();
    {
        Register book; // a server out of reach for it: asked again later
        book.open(place_, error);
        book.record(kFailed);
    }
    place_.location = owner_ + "?sslmode=disable&application_name=servis";
    Register book;
    ASSERT_TRUE(book.open(place_, error)) << error.toStdString();
    EXPECT_EQ(book.waiting(), 1);
    EXPECT_EQ(book.send_waiting(error), 1) << error.toStdString();
    EXPECT_EQ(book.waiting(), 0);
    const std::vector<Elsewhere> elsewhere = book.waiting_elsewhere();
    ASSERT_EQ(elsewhere.size(), 1u);
    EXPECT_EQ(elsewhere[0].target.toStdString(),
              "postgresql://tessal_owner@127.0.0.1:" + std::to_string(testing::pg_port()) +
                  "/another_database");
    EXPECT_EQ(elsewhere[0].rows, 1);
    Register owner;
    ASSERT_TRUE(owner.open_for_reading(owner_, error));
    EXPECT_EQ(owner.list({}, error), std::vector<Record>{kPassed});
}

#ifdef Q_OS_UNIX
// The server stopped hard in the middle of an entry and started again: the
// rows that waited go once, in order, the entries numbered without a gap.
TEST_F(ServerTest, TheServerStoppedMidEntryGetsEveryRowOnceNumberedWithoutGap) {
    QString error;
    Register book;
    place_.location = owner_;
    ASSERT_TRUE(book.open(place_, error)) << error.toStdString();
    std::vector<Row> rows = entry_rows("356871044629016", "01", 3);
    for (const Row& row : entry_rows("356871044629016", "02", 1)) {
        rows.push_back(row);
    }
    // The entry opened and its first change reach the server; then it is
    // stopped until the second entry has ended.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_TRUE(i != 2 || testing::pg_control("halt"));
        const Kept kept = book.record(rows[i]);
        EXPECT_EQ(kept.where, i < 2 ? Kept::Where::recorded : Kept::Where::waiting) << i;
    }
    EXPECT_EQ(book.waiting(), 6);
    ASSERT_TRUE(testing::pg_control("resume"));
    EXPECT_EQ(book.send_waiting(error), 6) << error.toStdString();
    EXPECT_EQ(book.send_waiting(error), 0) << error.toStdString();
    Register reader;
    ASSERT_TRUE(reader.open_for_reading(owner_, error)) << error.toStdString();
    const std::vector<Entry> entries = *reader.book("356871044629016", error);
    ASSERT_EQ(entries.size(), 2u) << error.toStdString();
    EXPECT_EQ(entries[0].opened.entry, 1);
    EXPECT_EQ(entries[0].changes.size(), 3u);
    EXPECT_TRUE(entries[0].ended);
    EXPECT_EQ(entries[1].opened.entry, 2);
    EXPECT_EQ(entries[1].changes.size(), 1u);
}

// A server that stops answering on an open connection, or whose owner holds
// its table: the row is kept locally within the deadline, the register is
// asked again later and takes it once; an ending program cuts the wait at
// once.
TEST_F(ServerTest, AStalledServerOrAHeldTableHoldsNoRowPastTheDeadline) {
    enum class Stall { frozen, table_held, cut_off };
    // `sent`: the rows sent once the server answers again (none after a
    // cut-off); `rows`: the register's rows then.
    const struct {
        Stall stall;
        const char* why;
        std::chrono::milliseconds within;
        int sent;
        std::size_t rows;
    } kCases[] = {
        {Stall::frozen, "did not answer within 5 s", 7s, 1, 2},
        {Stall::table_held, "canceling statement due to lock timeout", 5s, 2, 3},
        {Stall::cut_off, "was not waited for: the program is ending", 1500ms, 0, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        const QString owner = testing::pg_database();
        testing::TcpProxy proxy(testing::pg_port());
        QTemporaryDir local;
        const Place place = through(proxy, owner, local.filePath("register.sqlite"));
        QString error;
        Register book;
        ASSERT_TRUE(book.open(place, error)) << error.toStdString();
        ASSERT_EQ(book.record(kPassed).where, Kept::Where::recorded)
            << book.last_failure().toStdString();

        std::atomic<bool> release{false};
        std::thread holder;
        if (c.stall == Stall::table_held) {
            holder = other_station(owner, {"BEGIN", "LOCK TABLE devices IN ACCESS EXCLUSIVE MODE"},
                                   30s, &release);
        } else {
            proxy.freeze(true);
        }
        std::thread cutter;
        if (c.stall == Stall::cut_off) {
            cutter = std::thread([&book] {
                std::this_thread::sleep_for(300ms);
                book.cut_off();
            });
        }
        const auto start = std::chrono::steady_clock::now();
        const Kept kept = book.record(kFailed);
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.within);
        EXPECT_EQ(kept.where, Kept::Where::waiting);
        EXPECT_EQ(kept.waiting, 1);
        EXPECT_TRUE(kept.why.contains(c.why)) << kept.why.toStdString();
        if (c.stall == Stall::table_held) {
            // Read while held: a register that cannot be read, not another
            // program's table.
            Register reader;
            EXPECT_FALSE(reader.open_for_reading(owner, error));
            EXPECT_TRUE(error.startsWith("the register cannot be read: ")) << error.toStdString();
            // A station that starts meanwhile goes on, its rows kept locally.
            Register late;
            EXPECT_TRUE(late.open(place, error)) << error.toStdString();
            EXPECT_EQ(late.record(kSilent).where, Kept::Where::waiting);
        }
        release = true;
        if (cutter.joinable()) {
            cutter.join();
        }
        if (holder.joinable()) {
            holder.join();
        }
        proxy.freeze(false);
        if (c.stall != Stall::cut_off) {
            EXPECT_EQ(book.send_waiting(error), c.sent) << error.toStdString();
        }
        Register reader;
        ASSERT_TRUE(reader.open_for_reading(owner, error));
        EXPECT_EQ(reader.list({}, error)->size(), c.rows) << error.toStdString();
    }
}
#endif

} // namespace
} // namespace tessal::reg

namespace tessal::reg {
namespace {

// A small book: device A's three entries (the last not ended), device B's
// one, and one of a device not identified.
const char kA[] = "356871044629016";
const char kB[] = "356871044629024";
// clang-format off
const std::vector<BookEntry> kBook = {
    {"a1", kA, "01", "Ana Petrović", "S-0412;S-0413",
     {{"ftp.user", "?", "tech", "confirmed", "tech"},
      {"sim.password", "********", "********", "confirmed", "********"}}, "pass"},
    {"b1", kB, "03", "Marko", "S-0413;", {}, "", "89381030000999999999"},
    {"a2", kA, "05", "Bo", "S-0413;S-0500",
     {{"ftp.user", "tech", "ana", "confirmed", "ana"},
      {"jad.A", "1", "2", "read_back_differs", "3"},
      {"clock", "?", "09.12.26 10:00", "not_written", ""}}, "fail"},
    {"a3", kA, "08", "Ana Petrović", "S-0500;",
     {{"ftp.server", "?", "ftp.x", "written", ""},
      {"sim.password", "********", "********", "confirmed", "********"}}},
    {"e1", "", "09", "", ";", {{"ftp.user", "?", "y", "written", ""}}, "", ""},
};
// clang-format on

// The entries a filter chooses as "a1 a2": each one's id.
QString chosen(const Register& book, const BookFilter& filter) {
    QStringList ids;
    QString error;
    EXPECT_TRUE(book.each_entry(
        filter, [&ids](const Entry& e) { ids << e.opened.id.right(2); }, error))
        << error.toStdString();
    return ids.join(' ');
}

TEST_P(RegisterOnBoth, FindsEntriesByDeviceSimSealTimeAndTechnician) {
    Register book;
    QString error;
    ASSERT_TRUE(book.open(location_, error)) << error.toStdString();
    testing::write_book(book, kBook);
    const struct {
        BookFilter filter;
        const char* ids;
    } cases[] = {
        {{}, "a1 b1 a2 a3 e1"},
        {{.device = kA}, "a1 a2 a3"},
        {{.device = kA, .from = 2, .to = 2}, "a2"},
        {{.device = QString(kB).left(14)}, ""},
        {{.id = entry_uuid("b1")}, "b1"},
        {{.imei = "4629016"}, "a1 a2 a3"},
        {{.imei = "356871044629"}, "a1 b1 a2 a3"},
        {{.imei = kB}, "b1"},
        {{.imei = "35687104462901"}, "a1 a2 a3"},
        {{.sim = "99999"}, "b1"},
        {{.sim = "893810300001234567"}, "a1 a2 a3"},
        {{.seal = "0413"}, "a1 b1 a2"},
        {{.seal = "%"}, ""},
        {{.technician = "ana petrović"}, "a1 a3"},
        {{.since = QDate(2026, 12, 5)}, "a2 a3 e1"},
        {{.imei = "4629016", .technician = "Bo"}, "a2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chosen(book, c.filter), c.ids)
            << c.filter.imei.toStdString() << c.filter.sim.toStdString()
            << c.filter.seal.toStdString();
    }
    // An entry whole: its changes in order, its end.
    const std::vector<Entry> a = *book.book(kA, error);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[1].opened.entry, 2);
    ASSERT_EQ(a[1].changes.size(), 3u);
    EXPECT_EQ(a[1].changes[2].field, "clock");
    EXPECT_EQ(a[1].ended->seals_applied, "S-0500");
    EXPECT_FALSE(a[2].ended);
}

TEST_P(RegisterOnBoth, TellsWhatDiffersBetweenTwoEntriesOfADevice) {
    Register book;
    QString error;
    ASSERT_TRUE(book.open(location_, error)) << error.toStdString();
    testing::write_book(book, kBook);
    const struct {
        int a, b;
        const char* differences; // "field: from -> to; ...", a secret "field: changed"
    } cases[] = {
        {1, 2, "ftp.user: tech -> ana; jad.A: ? -> 3"},
        {1, 3,
         "ftp.server: ? -> ftp.x; ftp.user: tech -> ana; jad.A: ? -> 3; sim.password: "
         "changed"},
        {3, 1,
         "ftp.server: ftp.x -> ?; ftp.user: ana -> tech; jad.A: 3 -> ?; sim.password: "
         "changed"},
        {2, 2, ""},
    };
    for (const auto& c : cases) {
        Failure failure;
        QStringList told;
        const auto differences = book.differences(kA, c.a, c.b, failure);
        ASSERT_TRUE(differences) << failure.text.toStdString();
        for (const Difference& d : *differences) {
            told << d.field + ": " +
                        (d.secret ? QString("changed")
                                  : d.from.value_or("?") + " -> " + d.to.value_or("?"));
        }
        EXPECT_EQ(told.join("; "), c.differences) << c.a << " " << c.b;
    }
    Failure failure;
    EXPECT_EQ(book.differences(kA, 1, 4, failure), std::nullopt);
    EXPECT_EQ(failure.kind, Failure::Kind::not_in_book);
    EXPECT_EQ(failure.text, QString("the device %1 has no entry 4 in the register").arg(kA));
}

} // namespace
} // namespace tessal::reg
