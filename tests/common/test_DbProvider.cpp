/*
 * Google Test cases for a per-thread Firebird database provider and the helpers around it:
 * named-parameter translation, error classification, value conversion, transaction modes, the
 * many-flag GetQuery overload, the TDbTransaction scope object and recovery from a lost
 * connection. Every test in a fixture shares one process-wide provider, reached through
 * GetDbProvider, which keeps one connection per thread id; FreeDbProvider discards it, and the
 * thread's next request opens a new connection. DbEmbedded tests run on the suite's database with
 * T_ITEMS emptied first. DbServer goes through a server so that a local TCP relay can cut the
 * link.
 */
#include <gtest/gtest.h>

#include <future>
#include <iostream>
#include <thread>

#include "DbQueries.h"
#include "FbTestDb.h"
#include "TcpRelay.h"
#include "uDbProvider.h"
#include "uFbConnection.h"
#include "uFbNamedParams.h"
#include "uPlatform.h"

using qortest::Exec;
using qortest::FbLocation;
using qortest::Query;
using qortest::Value;

namespace {

// Table created by the fixture through ExtraSql; the tests rely on NAME being VARCHAR(100) for the
// does-not-fit case, NOTE being a text blob and QTY keeping fractions such as 0.5.
const char* const kTestTables = R"(
CREATE TABLE T_ITEMS (
    ID   INTEGER NOT NULL PRIMARY KEY,
    NAME VARCHAR(100),
    NOTE BLOB SUB_TYPE TEXT,
    QTY  NUMERIC(15,3)
);
)";

// Mixed Cyrillic and punctuation text; the tests expect every character of it to take one byte in
// the database and to survive a round trip through either connection charset.
const char* const kRussian = "Водка «Столичная», 0,5 л — ёЁ";

// Runs fn on a thread of its own and gives back its result.
template <typename F>
auto OnOtherThread(F fn) {
    // std::launch::async forces a new thread, so the provider gives fn a different connection;
    // get() waits for it and rethrows anything fn threw.
    return std::async(std::launch::async, fn).get();
}

// CURRENT_CONNECTION identifies the server attachment, so comparing two results tells whether two
// calls shared a connection.
int64_t ConnectionId() {
    return Value("SELECT CURRENT_CONNECTION FROM RDB$DATABASE").AsInt64();
}
// Runs on the calling thread's connection; called through OnOtherThread it sees only committed
// rows.
int64_t ItemCount() {
    return Value("SELECT COUNT(*) FROM T_ITEMS").AsInt64();
}

// The suite's database with the test table; a test may point the provider elsewhere.
class ProviderTest : public qortest::SuiteDbTest {
protected:
    // Returned to the suite fixture so the test table exists in the database it sets up.
    std::string ExtraSql() const override { return kTestTables; }
    // Freeing right after setting the parameters makes the thread's next request connect with them
    // instead of reusing its open connection.
    static void Use(const TDbParams& params) {
        SetDbParams(params);
        FreeDbProvider();
    }
};

class DbEmbedded : public ProviderTest {
protected:
    // The database is shared across the suite, so each test starts from an empty T_ITEMS; several
    // tests assert a count of 0 or 1 on that basis.
    void SetUp() override {
        ProviderTest::SetUp();
        Exec("DELETE FROM T_ITEMS");
    }
};

}  // namespace

// TranslateNamedParams turns each :NAME into ? and collects the names upper-cased, in order, with
// repeats kept, so ":Id" and ":ID" both give "ID".
TEST(NamedParams, TranslatesOnlyRealParameters) {
    struct Case {
        const char* sql;
        const char* expected;
        std::vector<std::string> names;
    };
    // Colons inside quoted strings, quoted identifiers, comments, q'{...}' literals, a lone ':' or
    // '::' are left alone; in an EXECUTE BLOCK only the header's parameters become ?, while :A and
    // :R in the body stay as local variable references, and a ')' inside a header string does not
    // end the header.
    const Case cases[] = {
        {"SELECT * FROM T WHERE ID = :ID", "SELECT * FROM T WHERE ID = ?", {"ID"}},
        {"UPDATE T SET A=:a, B=:B_2$ WHERE ID=:Id AND X=:ID",
         "UPDATE T SET A=?, B=? WHERE ID=? AND X=?",
         {"A", "B_2$", "ID", "ID"}},
        {"SELECT ':NO', 'it''s :NO' FROM T WHERE A = :YES",
         "SELECT ':NO', 'it''s :NO' FROM T WHERE A = ?",
         {"YES"}},
        {"SELECT \":NO\" FROM T -- :NO\nWHERE A = :A /* :NO */",
         "SELECT \":NO\" FROM T -- :NO\nWHERE A = ? /* :NO */",
         {"A"}},
        {"SELECT q'{:NO '}' FROM T WHERE A=:A", "SELECT q'{:NO '}' FROM T WHERE A=?", {"A"}},
        {"SELECT 1 FROM T WHERE A = : B OR C = ::", "SELECT 1 FROM T WHERE A = : B OR C = ::", {}},
        {"execute block (A integer = :A, S varchar(10) = :S) returns (R integer) as "
         "begin R = :A; select 1 from rdb$database where 'x' = :S into :R; suspend; end",
         "execute block (A integer = ?, S varchar(10) = ?) returns (R integer) as "
         "begin R = :A; select 1 from rdb$database where 'x' = :S into :R; suspend; end",
         {"A", "S"}},
        {" /* c */ EXECUTE BLOCK RETURNS (R INTEGER) AS BEGIN SELECT 1 FROM RDB$DATABASE INTO :R; "
         "END",
         " /* c */ EXECUTE BLOCK RETURNS (R INTEGER) AS BEGIN SELECT 1 FROM RDB$DATABASE INTO :R; "
         "END",
         {}},
        {"EXECUTE BLOCK (S VARCHAR(5) = ')', T INTEGER = :T) AS BEGIN END",
         "EXECUTE BLOCK (S VARCHAR(5) = ')', T INTEGER = ?) AS BEGIN END",
         {"T"}},
    };
    // Streaming c.sql onto each check names the failing case in the output.
    for (const Case& c : cases) {
        TTranslatedSql t = TranslateNamedParams(c.sql);
        EXPECT_EQ(t.Sql, c.expected) << c.sql;
        EXPECT_EQ(t.Names, c.names) << c.sql;
    }
}

// Connection loss is recognised from text only when all three fragments appear together, as a
// client joins them with CRLF; the last fragment alone is not enough.
TEST(DbErrors, ConnectionLossIsRecognised) {
    const std::string fragments =
        "Unsuccessful execution caused by a system error that precludes successful execution of "
        "subsequent statements\r\nUnable to complete network request to host \"x\".\r\nFailed to "
        "establish a connection.";
    // EDbError cases are recognised by their gds status codes: a network read error and an
    // attachment shutdown count as loss, a lock conflict does not.
    EXPECT_TRUE(IsConnectionLostError(std::runtime_error(fragments)));
    EXPECT_FALSE(IsConnectionLostError(std::runtime_error("Failed to establish a connection.")));
    EXPECT_TRUE(IsConnectionLostError(
        EDbError("Error reading data from the connection.", -902, {isc_net_read_err})));
    EXPECT_TRUE(IsConnectionLostError(EDbError("shutdown", -902, {isc_att_shutdown})));
    EXPECT_FALSE(IsConnectionLostError(EDbError("lock conflict", -901, {isc_lock_conflict})));
}

// Two calls on one thread give the same CURRENT_CONNECTION and the same TConnection pointer; a
// fresh thread gets another of each.
TEST_F(DbEmbedded, EachThreadHasItsOwnConnection) {
    const int64_t mine = ConnectionId();
    EXPECT_EQ(ConnectionId(), mine);
    // The lookup is keyed by thread id, and it is non-null here because ConnectionId above made
    // the provider connect this thread.
    TConnection* conn = GetDbProvider().FindConnection(platform::CurrentThreadId());
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(GetDbProvider().FindConnection(platform::CurrentThreadId()), conn);

    const auto other = OnOtherThread([] {
        return std::pair(ConnectionId(),
                         GetDbProvider().FindConnection(platform::CurrentThreadId()));
    });
    EXPECT_NE(other.first, mine);
    EXPECT_NE(other.second, conn);
}

// Each value is bound as :V, cast by the server to the listed type and read back, so the out
// column shows the conversion the provider performs on both sides.
TEST_F(DbEmbedded, ValuesRoundTrip) {
    struct Case {
        const char* type;
        TVariant in;
        TVariant out;
    };
    // For example "42" into INTEGER returns 42, the integer 5 into NUMERIC(15,2) returns the
    // double 5.0, 17 into VARCHAR returns "17", CHAR(6) "ab" comes back without padding, TIME
    // takes its time from a 1899-12-30 date, and a null stays null for every type.
    const Case cases[] = {
        {"SMALLINT", 12, 12},
        {"INTEGER", "42", 42},
        {"BIGINT", int64_t(9000000000), int64_t(9000000000)},
        {"NUMERIC(15,2)", 5, 5.0},
        {"NUMERIC(15,2)", 12.34, 12.34},
        {"NUMERIC(4,1)", "-3.5", -3.5},
        {"DOUBLE PRECISION", 1.5, 1.5},
        {"FLOAT", 0.25, 0.25},
        {"VARCHAR(20)", "abc", "abc"},
        {"VARCHAR(20)", 17, "17"},
        {"VARCHAR(60)", kRussian, kRussian},
        {"CHAR(6)", "ab", "ab"},
        {"CHAR(40)", kRussian, kRussian},
        {"BLOB SUB_TYPE TEXT", kRussian, kRussian},
        {"BLOB SUB_TYPE TEXT", std::string(100000, 'x') + kRussian,
         std::string(100000, 'x') + kRussian},
        {"DATE", EncodeDateTime({2024, 2, 29}), EncodeDateTime({2024, 2, 29})},
        {"TIME", EncodeDateTime({1899, 12, 30, 13, 45, 10}),
         EncodeDateTime({1899, 12, 30, 13, 45, 10})},
        {"TIMESTAMP", EncodeDateTime({2024, 2, 29, 13, 45, 10, 123}),
         EncodeDateTime({2024, 2, 29, 13, 45, 10, 123})},
        {"TIMESTAMP", "2024-02-29 13:45:10", EncodeDateTime({2024, 2, 29, 13, 45, 10})},
        {"BOOLEAN", 1, 1},
        {"BOOLEAN", 0, 0},
        {"INTEGER", TVariant(), TVariant()},
        {"VARCHAR(10)", TVariant(), TVariant()},
        {"BLOB SUB_TYPE TEXT", TVariant(), TVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TVariant got = Value(
            std::string("SELECT CAST(:V AS ") + c.type + ") AS V FROM RDB$DATABASE", {{"V", c.in}});
        // Only 200 characters are printed so that the 100000-character blob case keeps a short
        // failure message.
        EXPECT_TRUE(got == c.out) << got.AsString().substr(0, 200);
    }
}

// With A = 21 the block sets X = 42 and R = 'n' || '-' || 42, giving "n-42"; looking the field up
// as "r" shows FieldByName ignores case.
TEST_F(DbEmbedded, ExecuteBlockWithParameters) {
    TQueryPtr q = Query(
        "EXECUTE BLOCK (A INTEGER = :A, S VARCHAR(20) = :S) RETURNS (R VARCHAR(40)) AS "
        "DECLARE X INTEGER; BEGIN X = :A * 2; R = :S || '-' || :X; SUSPEND; END",
        {{"A", 21}, {"S", "n"}});
    ASSERT_FALSE(q->Eof());
    // A block with RETURNS and SUSPEND is opened as a cursor with exactly one row.
    EXPECT_EQ(q->FieldByName("r").AsString(), "n-42");
    q->Next();
    EXPECT_TRUE(q->Eof());

    // A block without RETURNS is executed; its parameter appears twice in the header.
    Exec(
        "EXECUTE BLOCK (ID INTEGER = :ID, ID2 INTEGER = :ID) AS BEGIN "
        "INSERT INTO T_ITEMS (ID, NAME) VALUES (:ID, 'x'); INSERT INTO T_ITEMS (ID) VALUES (:ID2 + "
        "1); END",
        {{"ID", 5}});
    // :ID is bound once but used twice in the header, inserting IDs 5 and 5 + 1, so the sum is 11.
    EXPECT_EQ(Value("SELECT SUM(ID) FROM T_ITEMS").AsInt64(), 11);
}

// The second execution matches on ID 7 and updates that row, so the table still holds one row, now
// named "second".
TEST_F(DbEmbedded, UpdateOrInsertMatching) {
    const char* sql = "UPDATE OR INSERT INTO T_ITEMS (ID, NAME) VALUES (:ID, :NAME) MATCHING (ID)";
    Exec(sql, {{"ID", 7}, {"NAME", "first"}});
    // The same prepared text is executed again with new values.
    Exec(sql, {{"ID", 7}, {"NAME", "second"}});
    EXPECT_EQ(ItemCount(), 1);
    EXPECT_EQ(Value("SELECT NAME FROM T_ITEMS WHERE ID = 7").AsString(), "second");
}

// NAME and NOTE are written through the default connection.
TEST_F(DbEmbedded, RussianTextIsStoredAsWin1251) {
    Exec("INSERT INTO T_ITEMS (ID, NAME, NOTE) VALUES (1, :N, :B)",
         {{"N", kRussian}, {"B", kRussian}});
    // Equal CHAR_LENGTH and OCTET_LENGTH show the database stores the text at one byte per
    // character.
    const int64_t chars = Value("SELECT CHAR_LENGTH(NAME) FROM T_ITEMS").AsInt64();
    EXPECT_EQ(Value("SELECT OCTET_LENGTH(NAME) FROM T_ITEMS").AsInt64(), chars);  // one byte each
    EXPECT_EQ(Value("SELECT OCTET_LENGTH(NOTE) FROM T_ITEMS").AsInt64(), chars);

    // A connection in WIN1251: the provider converts, and both see the same text.
    TDbParams params = Db->Params();
    params.Charset = "WIN1251";
    Use(params);
    EXPECT_EQ(Value("SELECT NAME FROM T_ITEMS WHERE ID = 1").AsString(), kRussian);
    EXPECT_EQ(Value("SELECT NOTE FROM T_ITEMS WHERE ID = 1").AsString(), kRussian);
    const std::string other = std::string("Пиво ") + kRussian;
    // One name used for two columns gets its value bound to both places.
    Exec("INSERT INTO T_ITEMS (ID, NAME, NOTE) VALUES (2, :N, :N)", {{"N", other}});
    // The WHERE parameter is converted the same way as the stored text, so the comparison matches
    // exactly one row.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM T_ITEMS WHERE NAME = :N", {{"N", other}}).AsInt64(), 1);

    // Back on the default charset, text written by the WIN1251 connection reads the same and still
    // takes one byte per character.
    Use(Db->Params());
    TQueryPtr q = Query("SELECT NAME, NOTE, OCTET_LENGTH(NAME) FROM T_ITEMS WHERE ID = 2");
    EXPECT_EQ(q->Field(0).AsString(), other);
    EXPECT_EQ(q->Field(1).AsString(), other);
    EXPECT_EQ(q->Field(2).AsInt64(),
              Value("SELECT CHAR_LENGTH(NAME) FROM T_ITEMS WHERE ID = 2").AsInt64());
}

// In these tests GetQuery(true, false) gives a query whose transaction is started at once and kept
// open until committed, shared with the thread's default transaction; a true second flag gives the
// query a transaction of its own.
TEST_F(DbEmbedded, LongTransactionIsSeenOnlyAfterCommit) {
    TQueryPtr lq = GetDbProvider().GetQuery(true, false);
    ASSERT_NE(lq, nullptr);
    // The transaction is already running before any statement executes.
    EXPECT_TRUE(lq->Transaction().Active());
    lq->SetSQL("INSERT INTO T_ITEMS (ID) VALUES (:ID)");
    lq->SetParam("ID", 1);
    lq->ExecQuery();

    // The thread's other queries on the default transaction share it; one with a
    // transaction of its own and another connection do not see the insert.
    TQueryPtr shared = Query("SELECT COUNT(*) FROM T_ITEMS");
    EXPECT_EQ(shared->Field(0).AsInt64(), 1);
    TQueryPtr own = GetDbProvider().GetQuery(true, true);
    own->SetSQL("SELECT COUNT(*) FROM T_ITEMS");
    own->ExecQuery();
    EXPECT_EQ(own->Field(0).AsInt64(), 0);
    // Another thread's connection cannot see the uncommitted row.
    EXPECT_EQ(OnOtherThread(ItemCount), 0);

    lq->Transaction().Commit();
    EXPECT_EQ(OnOtherThread(ItemCount), 1);

    // Commit ends the transaction, so it must be started again before the query can run.
    lq->Transaction().StartTransaction();
    lq->SetParam("ID", 2);
    lq->ExecQuery();
    lq->Transaction().Rollback();
    EXPECT_EQ(ItemCount(), 1);
    // After Rollback there is no active transaction, and executing raises a provider exception
    // rather than starting one.
    EXPECT_THROW(lq->ExecQuery(), EDbProviderException);  // no transaction any more
}

// GetQuery(false, true) gives a short query: its transaction exists only during each ExecQuery and
// is committed before the call returns.
TEST_F(DbEmbedded, ShortQueryCommitsEachExecution) {
    TQueryPtr q = GetDbProvider().GetQuery(false, true);
    ASSERT_NE(q, nullptr);
    EXPECT_FALSE(q->Transaction().Active());
    q->SetSQL("INSERT INTO T_ITEMS (ID) VALUES (:ID)");
    for (int id : {1, 2}) {
        q->SetParam("ID", id);
        q->ExecQuery();
        EXPECT_FALSE(q->Transaction().Active());
        // For id 1 the other thread sees one row and for id 2 two rows, proving each execution was
        // committed.
        EXPECT_EQ(OnOtherThread(ItemCount), id);
    }
    // A select reads its rows before the commit.
    q->SetSQL("SELECT ID FROM T_ITEMS ORDER BY ID");
    // The rows are fetched before the commit, so they can still be iterated after the transaction
    // has closed.
    q->ExecQuery();
    EXPECT_FALSE(q->Transaction().Active());
    std::vector<int64_t> ids;
    for (; !q->Eof(); q->Next()) ids.push_back(q->FieldByName("ID").AsInt64());
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 2}));
    // For a select, RowsAffected reports the rows read, here 2.
    EXPECT_EQ(q->RowsAffected(), 2);
}

// The statement is prepared once; ParamNames lists the translated names in statement order, and
// the loop only rebinds values, 2000 times.
TEST_F(DbEmbedded, PreparedStatementIsReusedForManyRows) {
    TQueryPtr q = GetDbProvider().GetQuery(true, true);
    q->SetSQL("INSERT INTO T_ITEMS (ID, NAME, QTY) VALUES (:ID, :NAME, :QTY)");
    q->Prepare();
    EXPECT_EQ(q->ParamNames(), (std::vector<std::string>{"ID", "NAME", "QTY"}));
    for (int i = 1; i <= 2000; ++i) {
        q->SetParam("ID", i);
        // Odd ids get a name and even ids a null, which the select below checks row by row.
        q->SetParam("NAME", i % 2 ? TVariant("n" + std::to_string(i)) : TVariant());
        q->SetParam("QTY", i * 0.5);
        q->ExecQuery();
        ASSERT_EQ(q->RowsAffected(), 1);
    }
    q->Transaction().Commit();

    // A second long query on the default transaction reads back the committed rows.
    TQueryPtr sel = GetDbProvider().GetQuery(true, false);
    sel->SetSQL("SELECT ID, NAME, QTY FROM T_ITEMS WHERE ID > :FROM ORDER BY ID");
    sel->SetParam("FROM", 1990);
    sel->ExecQuery();
    int count = 0;
    double sum = 0;
    for (; !sel->Eof(); sel->Next(), ++count) {
        const int64_t id = sel->Field(0).AsInt64();
        EXPECT_EQ(sel->Field(1), id % 2 ? TVariant("n" + std::to_string(id)) : TVariant());
        sum += sel->FieldByName("qty").AsDouble();
    }
    EXPECT_EQ(count, 10);
    // IDs 1991 to 2000 give 10 rows, and their QTY values sum to 0.5 × (1991 + 2000) × 10 / 2 =
    // 9977.5.
    EXPECT_DOUBLE_EQ(sum, 0.5 * (1991 + 2000) * 10 / 2);
    // Past Eof a known field reads as null, while an unknown field name still throws.
    EXPECT_TRUE(sel->FieldByName("ID").IsNull());  // past the end: an empty record
    EXPECT_THROW(sel->FieldByName("NOPE"), EDbProviderException);
    sel->Transaction().Commit();
}

// The overload takes the SQL, parameter names, values and five flags; the tests show the first
// flag executes the statement, the fourth releases the query and returns null after success, and
// the last checks that names and values match in count.
TEST_F(DbEmbedded, StatementOverload) {
    auto& db = GetDbProvider();
    const char* insert = "INSERT INTO T_ITEMS (ID, NAME, QTY) VALUES (:ID, :NAME, :QTY)";
    const std::vector<std::string> three = {"ID", "NAME", "QTY"};
    EXPECT_THROW(
        {
            try {
                // Three names against two values fail that check with "Invalid param count" before
                // anything runs, so the table stays empty.
                db.GetQuery(insert, three, {1, "a"}, true, false, false, true, true);
            } catch (const EDbProviderException& e) {
                EXPECT_STREQ(e.what(), "Invalid param count");
                throw;
            }
        },
        EDbProviderException);
    EXPECT_EQ(ItemCount(), 0);

    // Unchecked: the third name stays unassigned (null). NeedRelease gives nil after success.
    EXPECT_EQ(db.GetQuery(insert, three, {1, "a"}, true, false, false, true, false), nullptr);
    EXPECT_TRUE(Value("SELECT QTY FROM T_ITEMS WHERE ID = 1").IsNull());
    EXPECT_EQ(Value("SELECT NAME FROM T_ITEMS WHERE ID = 1").AsString(), "a");

    // A name the statement lacks is skipped; the query is returned executed.
    TQueryPtr q = db.GetQuery("SELECT NAME FROM T_ITEMS WHERE ID = :ID", {"NOPE", "id"}, {5, 1},
                              true, false, false, false, true);
    ASSERT_NE(q, nullptr);
    ASSERT_FALSE(q->Eof());
    EXPECT_EQ(q->Field(0).AsString(), "a");

    // Not opened: prepared, with the values set, for the caller to execute.
    q = db.GetQuery("SELECT NAME FROM T_ITEMS WHERE ID = :ID", {"ID"}, {1}, false, true, false,
                    false, true);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->Eof());
    q->ExecQuery();
    EXPECT_EQ(q->Field(0).AsString(), "a");
    q->Transaction().Commit();

    // A failing statement gives nil; so does a duplicate key.
    EXPECT_EQ(db.GetQuery("SELEC 1", {}, {}, true, false, false, false, true), nullptr);
    EXPECT_EQ(db.GetQuery(insert, three, {1, "b", 1}, true, false, false, false, true), nullptr);
    EXPECT_EQ(ItemCount(), 1);
}

// The caught EDbError carries the SQL code, the client's full message with its CRLF-separated
// lines and the gds status codes.
TEST_F(DbEmbedded, ErrorsCarryTheClientDiagnosis) {
    TQueryPtr q = GetDbProvider().GetQuery(false, false);
    q->SetSQL("SELEC 1 FROM RDB$DATABASE");
    try {
        q->ExecQuery();
        FAIL() << "no error";
    } catch (const EDbError& e) {
        const std::string m = e.what();
        EXPECT_EQ(e.SqlCode(), -104);
        EXPECT_NE(m.find("Invalid token\r\n"), std::string::npos) << m;
        EXPECT_NE(m.find("Token unknown"), std::string::npos) << m;
        EXPECT_FALSE(e.GdsCodes().empty());
        EXPECT_FALSE(IsConnectionLostError(e));
    }
    // After the failed statement, setting a parameter it does not have raises a provider
    // exception.
    EXPECT_THROW(q->SetParam("X", 1), EDbProviderException);
    // The connection's default transaction was not left open by the failure.
    EXPECT_FALSE(q->Transaction().Active());
}

// Both a string over the 100-character limit and characters the database charset cannot hold count
// as does-not-fit errors.
TEST_F(DbEmbedded, AValueThatDoesNotFitItsColumnIsRecognisedAndTheTransactionGoesOn) {
    Exec("INSERT INTO T_ITEMS (ID, NAME) VALUES (1, 'a')");
    const std::string lookup = "SELECT ID FROM T_ITEMS WHERE NAME = :NAME";
    struct Case {
        std::string Name;
        bool DoesNotFit;
    };
    const Case cases[] = {
        {std::string(101, 'a'), true},  // longer than VARCHAR(100)
        {"日本語", true},               // no such character in the database's WIN1251
        {std::string(100, 'a'), false},
        {kRussian, false},
    };
    // One transaction is used for every case; the lookup after each case still finds row 1,
    // showing that a failed statement leaves the transaction usable.
    TDbTransaction tx;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            tx.Run(lookup, {{"NAME", c.Name}});
            EXPECT_FALSE(c.DoesNotFit) << "no error";
        } catch (const std::exception& e) {
            EXPECT_TRUE(c.DoesNotFit) << e.what();
            EXPECT_TRUE(IsValueDoesNotFitError(e)) << e.what();
        }
        // Runs whether or not the case failed, so it proves the transaction survived.
        EXPECT_EQ(1, tx.Value(lookup, {{"NAME", "a"}}).AsInt64());
    }
    try {
        tx.Run("SELEC 1 FROM RDB$DATABASE");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_FALSE(IsValueDoesNotFitError(e)) << e.what();
    }
    // Only the database's own error qualifies; an unrelated message does not.
    EXPECT_FALSE(IsValueDoesNotFitError(std::runtime_error("arithmetic exception")));
}

// LockConnection connects the thread's connection before any query asks for it.
TEST_F(DbEmbedded, LockAndUnlockConnection) {
    auto& db = GetDbProvider();
    db.LockConnection();
    TConnection* conn = db.FindConnection(platform::CurrentThreadId());
    ASSERT_NE(conn, nullptr);
    EXPECT_TRUE(conn->Connected());
    const int64_t before = ConnectionId();
    TQueryPtr lq = db.GetQuery(true, false);
    lq->SetSQL("INSERT INTO T_ITEMS (ID) VALUES (1)");
    lq->ExecQuery();

    // Unlocking disconnects, rolls back the long transaction with its insert, and leaves the query
    // unusable until a new transaction starts.
    db.UnlockConnection();  // what was left open is rolled back
    EXPECT_FALSE(conn->Connected());
    EXPECT_FALSE(lq->Transaction().Active());
    EXPECT_THROW(lq->ExecQuery(), EDbProviderException);
    EXPECT_EQ(db.FindConnection(platform::CurrentThreadId()), conn);  // kept for reuse

    // The next request reconnects the same TConnection object, giving a new CURRENT_CONNECTION and
    // no row, since the insert was rolled back.
    EXPECT_EQ(ItemCount(), 0);  // GetQuery connects it again
    EXPECT_NE(ConnectionId(), before);
    EXPECT_EQ(db.FindConnection(platform::CurrentThreadId()), conn);
}

// A TDbTransaction left without Commit rolls back when destroyed, whether it goes out of scope or
// is unwound by an exception.
TEST_F(DbEmbedded, ATransactionIsRolledBackUnlessCommitted) {
    const char* insert = "INSERT INTO T_ITEMS (ID, NAME) VALUES (:ID, :NAME)";
    {
        TDbTransaction tx;
        tx.Run(insert, {{"ID", 1}, {"NAME", "a"}});
        EXPECT_EQ(int64_t(1), tx.Value("SELECT COUNT(*) FROM T_ITEMS").AsInt64());
    }
    EXPECT_EQ(0, ItemCount()) << "left without Commit";
    try {
        TDbTransaction tx;
        tx.Run(insert, {{"ID", 2}, {"NAME", "b"}});
        // The exception unwinds tx, which rolls back row 2.
        throw std::runtime_error("the caller fails half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(0, ItemCount()) << "left by an error";
    TDbTransaction tx;
    tx.Run(insert, {{"ID", 3}, {"NAME", "c"}});
    tx.Commit();
    EXPECT_FALSE(tx.Active());
    EXPECT_EQ(1, ItemCount());
}

// Statement(text) returns the transaction's one query for that text, preparing it the first time;
// Run executes it and returns it for reading rows.
TEST_F(DbEmbedded, TransactionStatementsArePreparedOnceAndKeepTheirRows) {
    TDbTransaction tx;
    const char* insert = "INSERT INTO T_ITEMS (ID, NAME, QTY) VALUES (:ID, :NAME, :QTY)";
    TQuery& first = tx.Statement(insert);
    for (int i = 1; i <= 3; ++i)
        tx.Run(insert, {{"ID", i}, {"NAME", i == 2 ? TVariant() : TVariant("n")}, {"QTY", 1.5}});
    EXPECT_EQ(&first, &tx.Statement(insert)) << "one query per statement text";

    TQuery& rows = tx.Run("SELECT ID, NAME FROM T_ITEMS ORDER BY ID");
    EXPECT_EQ(std::optional<int64_t>(1), rows.Int64("ID"));
    // Another statement of the same transaction leaves these rows where they are.
    EXPECT_TRUE(tx.Value("SELECT NAME FROM T_ITEMS WHERE ID = :ID", {{"ID", 99}}).IsNull());
    rows.Next();
    EXPECT_EQ(std::optional<int64_t>(2), rows.Int64("ID"));
    EXPECT_EQ("", rows.Text("NAME")) << "null reads as empty text";
    EXPECT_TRUE(
        tx.Run("SELECT CAST(NULL AS INTEGER) AS N, CAST(NULL AS DATE) AS D FROM RDB$DATABASE")
            .Int64("N") == std::nullopt);
    // Statement on a text already run returns that executed query without running it again, so its
    // null D is read from the current row.
    EXPECT_EQ(std::nullopt,
              tx.Statement("SELECT CAST(NULL AS INTEGER) AS N, CAST(NULL AS DATE) AS D "
                           "FROM RDB$DATABASE")
                  .Date("D"));
    // A DATE reads as the encoded date-time, equal within 1e-9.
    EXPECT_NEAR(EncodeDateTime({2024, 2, 29}).Value,
                tx.Run("SELECT DATE '2024-02-29' AS D FROM RDB$DATABASE").Date("D")->Value, 1e-9);
}

// A statement text a transaction ran is kept prepared on the connection: the next
// transaction of the thread takes it, with its parameters null and its own data in view.
TEST_F(DbEmbedded, ALaterTransactionTakesTheStatementTheLastOneRan) {
    const char* insert = "INSERT INTO T_ITEMS (ID, NAME) VALUES (:ID, :NAME)";
    const char* count = "SELECT COUNT(*) FROM T_ITEMS WHERE ID >= :FROM";
    // Used only for address comparison after its transaction ends.
    const TQuery* kept = nullptr;
    {
        TDbTransaction tx;
        kept = &tx.Statement(insert);
        tx.Run(insert, {{"ID", 1}, {"NAME", "a"}});
        EXPECT_EQ(int64_t(1), tx.Value(count, {{"FROM", 0}}).AsInt64());
        tx.Commit();
    }
    {
        TDbTransaction tx;
        EXPECT_EQ(kept, &tx.Statement(insert)) << "taken again, not prepared anew";
        // The reused statement starts with all parameters null, so NAME does not keep "a" from the
        // earlier run; the check below confirms this.
        tx.Run(insert, {{"ID", 2}});  // NAME is not given: it must be null, not "a"
        // Two transactions at once each get a statement of their own for one text.
        TDbTransaction other;
        // A text already held by one open transaction is prepared separately for another, so the
        // two never share cursor or parameters.
        EXPECT_NE(&tx.Statement(count), &other.Statement(count));
        EXPECT_EQ(int64_t(1), other.Value(count, {{"FROM", 0}}).AsInt64()) << "not committed";
        EXPECT_EQ(int64_t(2), tx.Value(count, {{"FROM", 0}}).AsInt64());
        tx.Commit();
    }
    EXPECT_TRUE(Value("SELECT NAME FROM T_ITEMS WHERE ID = 2").IsNull());

    // A discarded connection keeps nothing: the thread's next transaction prepares anew on
    // the new connection and works.
    FreeDbProvider();
    TDbTransaction tx;
    EXPECT_EQ(int64_t(2), tx.Value(count, {{"FROM", 0}}).AsInt64());
}

// A read-only transaction reads what others committed and refuses to write; what waits
// for the commit runs after a commit only.
TEST_F(DbEmbedded, AReadOnlyTransactionOnlyReadsAndActionsWaitForTheCommit) {
    // Exec commits, so the read-only transaction below sees the row.
    Exec("INSERT INTO T_ITEMS (ID) VALUES (1)");
    {
        TDbTransaction ro(TTxAccess::ReadOnly);
        EXPECT_EQ(int64_t(1), ro.Value("SELECT COUNT(*) FROM T_ITEMS").AsInt64());
        // The server rejects writes in a read-only transaction with EDbError.
        EXPECT_THROW(ro.Run("INSERT INTO T_ITEMS (ID) VALUES (2)"), EDbError);
        EXPECT_THROW(ro.Run("DELETE FROM T_ITEMS"), EDbError);
        ro.Commit();
    }
    EXPECT_EQ(1, ItemCount());

    int done = 0;
    {
        TDbTransaction tx;
        // A rollback discards pending AfterCommit actions, and a later Commit with nothing open
        // runs none.
        tx.AfterCommit([&] { ++done; });
        tx.Rollback();
        tx.Commit();  // nothing is left to commit: the action went with the rollback
    }
    {
        TDbTransaction tx;
        // Destruction without Commit also drops the action, so done stays 0.
        tx.AfterCommit([&] { ++done; });
    }  // left without a commit
    EXPECT_EQ(0, done);
    TDbTransaction tx;
    tx.Run("INSERT INTO T_ITEMS (ID) VALUES (3)");
    // The action runs after the commit has finished: another thread already counts rows 1 and 3.
    tx.AfterCommit([&] {
        ++done;
        EXPECT_EQ(2, OnOtherThread(ItemCount)) << "runs once the rows are committed";
    });
    tx.Commit();
    EXPECT_EQ(1, done);
}

// With a database path that cannot be opened, the error names the path so the cause is visible.
TEST_F(DbEmbedded, ANewQueryThatCannotConnectSaysWhy) {
    TDbParams broken = Db->Params();
    broken.DbName = "/nonexistent-folder/missing.fdb";
    Use(broken);
    try {
        NewQuery(TTxMode::Short);
        ADD_FAILURE() << "no error";
    } catch (const EDbProviderException& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("/nonexistent-folder/missing.fdb"))
            << e.what();
    }
    // Constructing a TDbTransaction connects at once and fails the same way.
    EXPECT_THROW(TDbTransaction(), EDbProviderException);
}

// The two promises force the order: the worker inserts, main frees the provider while the worker
// still holds its query, then the worker continues.
TEST_F(DbEmbedded, FreeDbProviderLeavesAThreadsConnectionToIt) {
    std::promise<void> gotQuery, freed;
    std::future<void> freedSignal = freed.get_future();
    auto worker = std::async(std::launch::async, [&] {
        TQueryPtr q = GetDbProvider().GetQuery(true, false);
        q->SetSQL("INSERT INTO T_ITEMS (ID) VALUES (:ID)");
        q->SetParam("ID", 1);
        q->ExecQuery();
        const int64_t first = ConnectionId();
        gotQuery.set_value();
        // Blocks until FreeDbProvider has run on the main thread.
        freedSignal.wait();
        // The held query and its transaction still work on the old connection...
        q->SetParam("ID", 2);
        q->ExecQuery();
        q->Transaction().Commit();
        // ...and the thread's next request opens a new one.
        const int64_t second = ConnectionId();
        return std::pair(first, second);
    });
    gotQuery.get_future().wait();
    FreeDbProvider();
    freed.set_value();
    const auto [first, second] = worker.get();
    EXPECT_NE(first, second);
    EXPECT_EQ(ItemCount(), 2);
}

namespace {

// A server location is needed so the connection can be routed through a TCP relay.
class DbServer : public ProviderTest {
protected:
    FbLocation Location() const override { return FbLocation::Server; }
};

}  // namespace

// The provider connects through the relay's port, so cutting the relay breaks the link under an
// open query.
TEST_F(DbServer, CutAndDownConnectionsAreConnectionLoss_Server) {
    qortest::TcpRelay relay;
    Use(Db->ParamsViaPort(relay.Port()));
    TQueryPtr q = GetDbProvider().GetQuery(false, false);
    ASSERT_NE(q, nullptr);
    q->SetSQL("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    q->ExecQuery();
    const int64_t before = q->Field(0).AsInt64();

    // After Cut, the query's next execution must raise an error recognised as connection loss.
    relay.Cut();
    try {
        q->ExecQuery();
        FAIL() << "the cut connection still answers";
    } catch (const EDbError& e) {
        std::cout << "[ lost connection ] " << e.what() << "\n";
        EXPECT_TRUE(IsConnectionLostError(e)) << e.what();
    }
    // While the relay refuses, as a server that is down, there is no new connection: the
    // provider gives nil, and LockConnection raises the loss.
    FreeDbProvider();
    // With the relay refusing, each GetQuery form returns null, NewQuery throws, and
    // LockConnection raises the connect error itself.
    auto& db = GetDbProvider();
    EXPECT_EQ(db.GetQuery(false, false), nullptr);
    EXPECT_EQ(db.GetQuery(true, true), nullptr);
    EXPECT_EQ(db.GetQuery("SELECT 1 FROM RDB$DATABASE", {}, {}, true, false, false, false, true),
              nullptr);
    EXPECT_THROW(NewQuery(TTxMode::Short, TTxOwner::Connection), EDbProviderException);
    try {
        db.LockConnection();
        FAIL() << "connected through a cut relay";
    } catch (const EDbError& e) {
        std::cout << "[ refused connection ] " << e.what() << "\n";
        const std::string m = e.what();
        EXPECT_NE(m.find("error that precludes successful execution of subsequent statements"),
                  std::string::npos);
        EXPECT_NE(m.find("Failed to establish a connection"), std::string::npos);
        EXPECT_TRUE(IsConnectionLostError(e)) << m;
    }

    // After Restore, freeing again and dropping the query tied to the cut connection let the next
    // request connect anew with a different CURRENT_CONNECTION.
    relay.Restore();
    FreeDbProvider();
    q.reset();
    TQueryPtr again = GetDbProvider().GetQuery(false, false);
    ASSERT_NE(again, nullptr);
    again->SetSQL("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    again->ExecQuery();
    EXPECT_NE(again->Field(0).AsInt64(), before);
}
