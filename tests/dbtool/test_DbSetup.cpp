// qoregais-db as an operator runs it: on a new database, on a back office's existing
// one, twice in a row, and on a script that fails.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "DbQueries.h"
#include "FbTestDb.h"
#include "Process.h"
#include "TestSupport.h"
#include "uCommon.h"
#include "uDbProvider.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Exit code, standard output and standard error of one run of the tool.
struct TRun {
    int Code;
    std::string Output, Errors;
};

class DbSetup : public ::testing::Test {
protected:
    // Frees the provider so that the embedded database file is released before the next test opens
    // it.
    ~DbSetup() override { FreeDbProvider(); }

    // Runs qoregais-db with an empty home folder, so that no .ini takes part.
    TRun Tool(std::vector<std::string> args) {
        // Without this, the tool could not open an embedded database that the test process still
        // holds.
        FreeDbProvider();  // an embedded database is opened by one process at a time
        qortest::Process p(QOREGAIS_DB_EXE, args, {{"QOREGAIS_HOME", Home.Path().string()}});
        // Input is closed so the tool cannot wait on standard input. Wait gives up after 180
        // seconds and returns the exit code.
        p.CloseInput();
        const int code = p.Wait(180s);
        return {code, p.Output(), p.Errors()};
    }
    std::vector<std::string> On(const fs::path& db, std::vector<std::string> more = {}) {
        // Puts the connection arguments first and appends the extra ones. For example, On(db,
        // {"--create"}) gives seven arguments ending in "--create".
        std::vector<std::string> args = {"--database", db.string(),  "--user",
                                         "SYSDBA",     "--password", "masterkey"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // Points the provider at the database, with the connection character set given.
    void Connect(const fs::path& db, const std::string& charset) {
        // Freed first so that the next query opens a connection with the new parameters.
        FreeDbProvider();
        SetDbParams(TDbParams{db.string(), "SYSDBA", "masterkey", charset});
    }
    // Makes a database with isql, as a back office's own tools would.
    void MakeWithIsql(const fs::path& db, const std::string& sql) {
        // The database gets WIN1251 as its default character set, and the given statements run
        // right after CREATE DATABASE in the same isql script.
        Isql("CREATE DATABASE '" + db.string() +
             "' USER 'SYSDBA' PASSWORD 'masterkey' DEFAULT CHARACTER SET WIN1251;\n" + sql);
    }
    // Runs statements with isql, in a process of its own: the embedded database is
    // opened by one process at a time, and this one runs qoregais-db between.
    void RunWithIsql(const fs::path& db, const std::string& sql) {
        Isql("CONNECT '" + db.string() + "' USER 'SYSDBA' PASSWORD 'masterkey';\n" + sql);
    }
    void Isql(const std::string& script) {
        const fs::path file = Dir.Path() / "isql.sql";
        // COMMIT is appended so that the script's work persists when isql exits.
        qortest::WriteFile(file, script + "\nCOMMIT;\n");
        // -bail stops at the first failing statement, and -ch UTF8 makes the script's Cyrillic
        // literals arrive intact. Standard error is merged into the output so that a failed ASSERT
        // shows isql's messages.
        const std::string cmd =
            "isql-fb -q -bail -ch UTF8 -i '" + file.string() + "' 2>&1 </dev/null";
        FILE* pipe = popen(cmd.c_str(), "r");
        // These ASSERTs return only from Isql, not from the calling test.
        ASSERT_NE(nullptr, pipe);
        std::string out;
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
        // pclose returns isql's exit status, which is nonzero once -bail stops the script.
        ASSERT_EQ(0, pclose(pipe)) << out;
    }

    // Dir holds the databases and scripts. Home stays empty, so no .ini file affects the tool.
    qortest::TempDir Dir, Home;
};

TEST_F(DbSetup, ANewDatabaseIsWin1251AndASecondRunChangesNothing) {
    const fs::path db = Dir.Path() / "new.fdb";
    TRun first = Tool(On(db, {"--create"}));
    ASSERT_EQ(0, first.Code) << first.Output << first.Errors;
    // The tool echoes the statements it runs, so its output shows what it changed.
    EXPECT_NE(std::string::npos, first.Output.find("DEFAULT CHARACTER SET WIN1251"));
    EXPECT_NE(std::string::npos, first.Output.find("CREATE TABLE S_EGAIS_REQUEST"));

    TRun second = Tool(On(db));
    ASSERT_EQ(0, second.Code) << second.Output << second.Errors;
    EXPECT_NE(std::string::npos, second.Output.find("Done: 0 changes")) << second.Output;

    // Exit code 1 on an existing database proves --create refused rather than recreated it.
    TRun again = Tool(On(db, {"--create"}));
    EXPECT_EQ(1, again.Code) << "an existing database is never created over";

    // Cyrillic written by a WIN1251 client reads the same through both character sets.
    Connect(db, "WIN1251");
    EXPECT_EQ("WIN1251",
              Trim(qortest::Value("SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE").AsString()));
    qortest::Exec("INSERT INTO S_EGAIS_COUNTERPART (SHORT_NAME) VALUES (:N)", {{"N", "Ромашка"}});
    EXPECT_EQ("Ромашка", qortest::Value("SELECT SHORT_NAME FROM S_EGAIS_COUNTERPART").AsString());
    Connect(db, "UTF8");
    EXPECT_EQ("Ромашка", qortest::Value("SELECT SHORT_NAME FROM S_EGAIS_COUNTERPART").AsString());
    // CHAR_LENGTH counts characters, so "Ромашка" gives 7 through UTF8, not the 14 bytes it takes
    // in UTF-8.
    EXPECT_EQ(
        7, qortest::Value("SELECT CHAR_LENGTH(SHORT_NAME) FROM S_EGAIS_COUNTERPART").AsInteger());
    // Each applied script leaves one QOR_SCHEMA_HISTORY row, so the count must equal the number of
    // .sql files in db/.
    const auto scripts = qortest::Value("SELECT COUNT(*) FROM QOR_SCHEMA_HISTORY").AsInteger();
    int files = 0;
    for (const auto& e : fs::directory_iterator(qortest::SourceDir() / "db"))
        files += e.path().extension() == ".sql";
    EXPECT_EQ(files, scripts) << "each script recorded once";
}

TEST_F(DbSetup, AnExistingBackOfficeKeepsItsDataAndItsOwnObjects) {
    const fs::path db = Dir.Path() / "backoffice.fdb";
    MakeWithIsql(db, R"(
CREATE TABLE S_EGAIS_SETTINGS (ID INTEGER NOT NULL, PARAM VARCHAR(100),
    CONSTRAINT PK_BO_SETTINGS PRIMARY KEY (ID));
INSERT INTO S_EGAIS_SETTINGS (ID, PARAM) VALUES (7, 'UTM_PORT');
CREATE GENERATOR GEN_S_EGAIS_SETTINGS_ID;
SET GENERATOR GEN_S_EGAIS_SETTINGS_ID TO 100;
CREATE TABLE S_EGAIS_REQUEST (ID BIGINT NOT NULL PRIMARY KEY, EGAIS_DOC_ID BIGINT);
INSERT INTO S_EGAIS_REQUEST (ID, EGAIS_DOC_ID) VALUES (1, 5);
CREATE TABLE S_EGAIS_COUNTERPART (ID BIGINT NOT NULL PRIMARY KEY, SHORT_NAME VARCHAR(255),
    COUNTRY VARCHAR(20));
SET TERM ^ ;
CREATE TRIGGER S_EGAIS_SETTINGS_BI FOR S_EGAIS_SETTINGS ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
    /* the back office's own */
    IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_S_EGAIS_SETTINGS_ID, 10);
END^
SET TERM ; ^
)");
    // The first run must add missing columns to existing tables and create missing tables.
    TRun first = Tool(On(db));
    ASSERT_EQ(0, first.Code) << first.Output << first.Errors;
    for (const char* line : {"ALTER TABLE S_EGAIS_SETTINGS ADD STRING_VALUE",
                             "ALTER TABLE S_EGAIS_REQUEST ADD REQUEST_TYPE (without NOT NULL",
                             "CREATE TABLE RG_EGAIS_DOC_HEAD"})
        EXPECT_NE(std::string::npos, first.Output.find(line)) << line << "\n" << first.Output;
    // A second run over the upgraded database must find nothing left to do.
    TRun second = Tool(On(db));
    ASSERT_EQ(0, second.Code) << second.Output << second.Errors;
    EXPECT_NE(std::string::npos, second.Output.find("Done: 0 changes")) << second.Output;

    Connect(db, "UTF8");
    EXPECT_EQ("UTM_PORT",
              qortest::Value("SELECT PARAM FROM S_EGAIS_SETTINGS WHERE ID = 7").AsString());
    EXPECT_EQ(5,
              qortest::Value("SELECT EGAIS_DOC_ID FROM S_EGAIS_REQUEST WHERE ID = 1").AsInteger());
    // The generator was set to 100 by the back office, and the upgrade must not reset it.
    EXPECT_EQ(
        100,
        qortest::Value("SELECT GEN_ID(GEN_S_EGAIS_SETTINGS_ID, 0) FROM RDB$DATABASE").AsInteger())
        << "a generator's value is never set again";
    EXPECT_NE(std::string::npos, qortest::Value("SELECT RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS WHERE "
                                                "RDB$TRIGGER_NAME = 'S_EGAIS_SETTINGS_BI'")
                                     .AsString()
                                     .find("the back office's own"));
    EXPECT_EQ(20, qortest::Value("SELECT F.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS RF "
                                 "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                                 "WHERE RF.RDB$RELATION_NAME = 'S_EGAIS_COUNTERPART' AND "
                                 "RF.RDB$FIELD_NAME = 'COUNTRY'")
                      .AsInteger())
        << "a wider column is not narrowed";
    // What the service does with the upgraded tables works.
    qortest::Exec("INSERT INTO S_EGAIS_REQUEST (REQUEST_TYPE) VALUES (6)");
    EXPECT_EQ(2, qortest::Value("SELECT COUNT(*) FROM S_EGAIS_REQUEST").AsInteger());
}

TEST_F(DbSetup, TheTemplateOfTheTestsNeedsNoChange) {
    // Every db/ script, written for a new database, re-applies cleanly over itself.
    qortest::FbTestDb copy(qortest::FbLocation::Embedded);
    TRun run = Tool(On(copy.File()));
    ASSERT_EQ(0, run.Code) << run.Output << run.Errors;
    EXPECT_NE(std::string::npos, run.Output.find("Done: 0 changes")) << run.Output;
}

TEST_F(DbSetup, AScriptsInsertsAndUpdatesRunOnlyAtItsFirstApplication) {
    const fs::path db = Dir.Path() / "rows.fdb";
    MakeWithIsql(db, "");
    qortest::TempDir scripts;
    // Only 000_schema.sql from db/ is copied, followed by one test script of rows.
    fs::copy_file(qortest::SourceDir() / "db" / "000_schema.sql",
                  scripts.Path() / "000_schema.sql");
    qortest::WriteFile(scripts.Path() / "010_rows.sql",
                       "CREATE TABLE T (A INTEGER, B VARCHAR(10));\n"
                       "INSERT INTO T (A, B) VALUES (1, 'x');\n"
                       "UPDATE OR INSERT INTO T (A, B) VALUES (2, 'y') MATCHING (A);\n"
                       "UPDATE T SET A = A + 10 WHERE B = 'x';\n"
                       "MERGE INTO T USING RDB$DATABASE ON T.B = 'x'\n"
                       "  WHEN MATCHED THEN UPDATE SET A = A + 100;\n"
                       "SET TERM ^ ;\n"
                       "CREATE OR ALTER PROCEDURE P_T RETURNS (N INTEGER) AS\n"
                       "BEGIN SELECT COUNT(*) FROM T INTO :N; SUSPEND; END^\n"
                       "SET TERM ; ^\n");
    // Two runs: the row statements must take effect on the first run only, while the grants are
    // reported the same way both times.
    for (int run = 0; run < 2; ++run) {
        TRun r = Tool(On(db, {"--scripts", scripts.Path().string(), "--grant", "PUBLIC"}));
        ASSERT_EQ(0, r.Code) << r.Output << r.Errors;
        // What a script replaces with CREATE OR ALTER is granted too.
        EXPECT_NE(std::string::npos,
                  r.Output.find("granted to PUBLIC: 2 tables, 1 procedures, 0 generators"))
            << r.Output;
    }
    Connect(db, "UTF8");
    // Row 'x' starts at A=1, the UPDATE makes it 11 and the MERGE makes it 111. Had the script run
    // twice, the INSERT would add a second 'x' row and the count would be 3.
    EXPECT_EQ(2, qortest::Value("SELECT COUNT(*) FROM T").AsInteger()) << "no row doubled";
    EXPECT_EQ(111, qortest::Value("SELECT A FROM T WHERE B = 'x'").AsInteger())
        << "the UPDATE and the MERGE carried the row over once each";
}

// A database that had every script but the closing's columns takes them with the last
// day's closings carried over from each request's first reply: sent or failed as that
// reply says, never a request reopened since, an older one or a reply of no closing.
TEST_F(DbSetup, AnUpgradeCarriesTheLastDaysClosingsOver) {
    const fs::path db = Dir.Path() / "upgrade.fdb";
    MakeWithIsql(db, "");
    qortest::TempDir before;
    // The old state is every db/ script except 180_request_closing.sql, so the next plain run
    // applies only that script.
    for (const auto& e : fs::directory_iterator(qortest::SourceDir() / "db"))
        if (e.path().extension() == ".sql" && e.path().filename() != "180_request_closing.sql")
            fs::copy_file(e.path(), before.Path() / e.path().filename());
    TRun old = Tool(On(db, {"--scripts", before.Path().string()}));
    ASSERT_EQ(0, old.Code) << old.Output << old.Errors;

    // One request and one reply each: COMPLETE_FLAG, REPLY_TYPE, RESULT_CODE, and the reply time
    // given as hours before now.
    struct TReplyRow {
        int Request, Flag, ReplyType, Code, HoursAgo;
    };
    const TReplyRow replies[] = {
        {1, 1, 6, 1, 2},    // sent two hours ago...
        {1, 1, 16, -1, 1},  // ...then refused by its ticket: still closed as sent
        {2, 1, 8, -1, 3},   // failed
        {3, 1, 6, 1, 30},   // closed before the last day
        {4, 0, 8, -1, 1},   // failed, then reopened by the back office
        {5, 1, 50, 0, 1},   // a reply that closes nothing
        {6, 1, 20, 2, 5},   // done with a code of its own
    };
    std::string rows;
    // UPDATE OR INSERT keeps one request row per ID, so request 1 gets two replies but stays a
    // single row.
    for (const TReplyRow& r : replies)
        rows += fmt::format(
            "UPDATE OR INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, COMPLETE_FLAG) "
            "VALUES ({0}, 6, {1}) MATCHING (ID);\n"
            "INSERT INTO S_EGAIS_REPLY (REPLY_TYPE, REQUEST_ID, RESULT_CODE, REPLY_TIME) "
            "VALUES ({2}, {0}, {3}, DATEADD(-{4} HOUR TO CURRENT_TIMESTAMP));\n",
            r.Request, r.Flag, r.ReplyType, r.Code, r.HoursAgo);
    // The rows go in through isql because the tool needs the embedded database to itself, and the
    // provider is not connected here.
    RunWithIsql(db, rows);
    TRun upgrade = Tool(On(db));
    ASSERT_EQ(0, upgrade.Code) << upgrade.Output << upgrade.Errors;
    // Three requests take a closing: 1, 2 and 6.
    EXPECT_NE(std::string::npos, upgrade.Output.find("MERGE INTO S_EGAIS_REQUEST: 3 rows"))
        << upgrade.Output;

    TRun again = Tool(On(db));
    ASSERT_EQ(0, again.Code) << again.Output << again.Errors;
    EXPECT_NE(std::string::npos, again.Output.find("Done: 0 changes")) << again.Output;

    Connect(db, "UTF8");
    std::string closings;
    for (TQueryPtr q =
             qortest::Query("SELECT ID, QOR_CLOSE_RESULT, "
                            "DATEDIFF(MINUTE FROM QOR_CLOSE_TIME TO CURRENT_TIMESTAMP) / 60 "
                            "FROM S_EGAIS_REQUEST ORDER BY ID");
         !q->Eof(); q->Next())
        closings +=
            q->Field(0).AsString() + ":" +
            (q->Field(1).IsNull() ? "-"
                                  : q->Field(1).AsString() + " " + q->Field(2).AsString() + "h") +
            " ";
    // Request 1 closes with result 1 at 2h from its first reply, not from the later refusal.
    // Request 2 closes with -1 at 3h, and request 6 with 1 at 5h despite its code 2. Request 3 is
    // excluded as older than a day, request 4 by its flag 0, and request 5 by reply type 50. Hours
    // are integer minutes divided by 60.
    EXPECT_EQ("1:1 2h 2:-1 3h 3:- 4:- 5:- 6:1 5h ", closings);
}

TEST_F(DbSetup, AFailingStatementStopsWithItsScriptAndLine) {
    const fs::path db = Dir.Path() / "fail.fdb";
    MakeWithIsql(db, "");
    qortest::TempDir scripts;
    qortest::WriteFile(scripts.Path() / "010_good.sql", "CREATE TABLE T1 (A INTEGER);\n");
    qortest::WriteFile(scripts.Path() / "020_bad.sql",
                       "CREATE TABLE T2 (A INTEGER);\n\nALTER TABLE NO_SUCH ADD B INTEGER;\n"
                       "CREATE TABLE T3 (A INTEGER);\n");
    TRun run = Tool(On(db, {"--scripts", scripts.Path().string()}));
    EXPECT_EQ(1, run.Code);
    EXPECT_NE(std::string::npos, run.Errors.find("020_bad.sql, line 3: ALTER TABLE NO_SUCH"))
        << run.Errors;
    Connect(db, "UTF8");
    // T2, created before the failure in the same script, remains. T3, after it, does not.
    EXPECT_FALSE(
        qortest::Value("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T2'").IsNull());
    EXPECT_TRUE(
        qortest::Value("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T3'").IsNull())
        << "nothing after the failure";

    // A missing database gives exit code 1, while an unknown option gives exit code 2.
    TRun unreachable = Tool({"--database", (Dir.Path() / "missing.fdb").string()});
    EXPECT_EQ(1, unreachable.Code);
    TRun wrong = Tool({"--no-such"});
    EXPECT_EQ(2, wrong.Code);
}

// The rights --grant gives are all a dedicated user needs for the service's work: the
// queue, its triggers' generators, the procedure and the settings.
TEST_F(DbSetup, ADedicatedUserWorksWithTheGrantedRights) {
    qortest::FbTestDb db(qortest::FbLocation::Server);
    // The process ID makes the user name unique, so concurrent runs against the same server do not
    // collide.
    const std::string user = "QORTEST_" + std::to_string(::getpid());
    const std::string password = "qortest1";
    db.RunScript("CREATE USER " + user + " PASSWORD '" + password + "';");
    // The user is dropped when the test ends, even after a failed ASSERT. The provider is freed
    // first so that the user's own connection is closed before the drop.
    struct TDropUser {
        qortest::FbTestDb& Db;
        std::string Name;
        ~TDropUser() {
            FreeDbProvider();
            try {
                Db.RunScript("DROP USER " + Name + ";");
            } catch (const std::exception&) {
                // A user left behind only takes a name.
            }
        }
    } drop{db, user};

    TRun run = Tool({"--database", db.Params().DbName, "--user", "SYSDBA", "--password",
                     qortest::FbServerPassword(), "--grant", user});
    ASSERT_EQ(0, run.Code) << run.Output << run.Errors;
    EXPECT_NE(std::string::npos, run.Output.find("granted to " + user)) << run.Output;

    FreeDbProvider();
    SetDbParams(TDbParams{db.Params().DbName, user, password, "UTF8"});
    // Each statement needs a right that --grant gave: inserts that fill IDs, the procedure call
    // and the settings table.
    qortest::Exec("INSERT INTO S_EGAIS_SETTINGS (PARAM, STRING_VALUE) VALUES ('X', '1')");
    qortest::Exec("INSERT INTO RG_EGAIS_DOC_HEAD (FSRAR_ID, STATUS) VALUES ('1', 0)");
    const auto head = qortest::Value("SELECT MAX(ID) FROM RG_EGAIS_DOC_HEAD").AsInt64();
    qortest::Exec("INSERT INTO S_EGAIS_REQUEST (REQUEST_TYPE, EGAIS_DOC_ID) VALUES (6, :H)",
                  {{"H", head}});
    // The procedure must return the document head's ID that was passed in as :H.
    EXPECT_EQ(head, qortest::Value("SELECT RESULT FROM SPU_UPDATE_EGAIS_DOC_HEAD(1, NULL, NULL, "
                                   "'u', NULL, NULL, NULL, NULL, :H, NULL, NULL, NULL, NULL)",
                                   {{"H", head}})
                        .AsInt64());
    qortest::Exec("INSERT INTO S_EGAIS_UTM_LINKS (UTM_LINK, FSRAR_ID) VALUES ('l', '1')");
    // Closes the user's connection before the DROP USER in the destructor runs.
    FreeDbProvider();
}

}  // namespace
