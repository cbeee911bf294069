/*
 * Applies each statement of a db/ script so that running it again leaves an existing database as
 * it is. ApplyScript splits the text with SplitSqlScript and passes each statement to Apply. Apply
 * reads the statement's first tokens and then does one of two things: it asks the system tables,
 * through ObjectExists or ColumnExists, whether the statement is needed, or it runs the statement
 * as written. ApplyCreateTable and ApplyAlterTable cut a table statement down to the columns and
 * clauses still missing. Every outcome goes through Changed or Present, which count it and report
 * it through FSay. The names kept in FTables, FProcedures and FGenerators build up across every
 * script one applier handles, and GrantTo uses them afterwards.
 */
#include "uSchemaApply.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "uDbProvider.h"
#include "uFbConnection.h"
#include "uPlatform.h"

namespace {

// The system table and column that name each kind of object.
const std::map<std::string, std::pair<const char*, const char*>>& Catalog() {
    // TABLE and VIEW share RDB$RELATIONS, so a TABLE lookup also finds a view of that name;
    // GENERATOR and SEQUENCE also share one table. The map is built once, on the first call.
    static const std::map<std::string, std::pair<const char*, const char*>> catalog = {
        {"TABLE", {"RDB$RELATIONS", "RDB$RELATION_NAME"}},
        {"VIEW", {"RDB$RELATIONS", "RDB$RELATION_NAME"}},
        {"INDEX", {"RDB$INDICES", "RDB$INDEX_NAME"}},
        {"GENERATOR", {"RDB$GENERATORS", "RDB$GENERATOR_NAME"}},
        {"SEQUENCE", {"RDB$GENERATORS", "RDB$GENERATOR_NAME"}},
        {"PROCEDURE", {"RDB$PROCEDURES", "RDB$PROCEDURE_NAME"}},
        {"TRIGGER", {"RDB$TRIGGERS", "RDB$TRIGGER_NAME"}},
        {"EXCEPTION", {"RDB$EXCEPTIONS", "RDB$EXCEPTION_NAME"}},
        {"DOMAIN", {"RDB$FIELDS", "RDB$FIELD_NAME"}},
        {"ROLE", {"RDB$ROLES", "RDB$ROLE_NAME"}},
        {"FUNCTION", {"RDB$FUNCTIONS", "RDB$FUNCTION_NAME"}},
        {"PACKAGE", {"RDB$PACKAGES", "RDB$PACKAGE_NAME"}},
        {"CONSTRAINT", {"RDB$RELATION_CONSTRAINTS", "RDB$CONSTRAINT_NAME"}},
    };
    return catalog;
}

bool IsOneOf(const std::string& word, std::initializer_list<const char*> words) {
    // The comparison is exact and case-sensitive, so callers pass words already run through Upper.
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return word == w; });
}

// The statement's opening words, for the lines the command prints.
std::string Head(const std::vector<std::string>& tokens, size_t count) {
    std::string head;
    for (size_t i = 0; i < tokens.size() && i < count; ++i) {
        // Stops at the first bracketed token so a whole column list is not printed; for the tokens
        // CREATE TABLE T (A INT) and a count of 4, the result is "CREATE TABLE T".
        if (tokens[i].front() == '(') break;
        head += (head.empty() ? "" : " ") + tokens[i];
    }
    return head;
}

std::string Quoted(const std::string& name) {
    std::string q = "\"";
    // A quote inside the name is doubled, so a"b becomes "a""b". Quoting keeps the name's case
    // exactly as SqlName stored it.
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// "NOT NULL" taken out of a column definition (outside literals), for a column added
// to a table that has rows.
std::string WithoutNotNull(const std::string& def, bool& removed) {
    std::vector<size_t> ends;
    const auto tokens = SqlTokens(def, 256, &ends);
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (Upper(tokens[i]) == "NOT" && Upper(tokens[i + 1]) == "NULL") {
            removed = true;
            // ends[i] is one past token i, so subtracting its size gives its start. The cut runs
            // from the start of NOT to the end of NULL, so "X INT NOT NULL" becomes "X INT ". Only
            // the first pair is removed. A literal or a bracketed CHECK is a single token, so a
            // NOT NULL inside one is never matched.
            const size_t from = ends[i] - tokens[i].size();
            return def.substr(0, from) + def.substr(ends[i + 1]);
        }
    }
    return def;
}

bool HasDefault(const std::string& def) {
    // A column that has a DEFAULT keeps its NOT NULL when ApplyCreateTable adds it to a table with
    // rows.
    for (const auto& t : SqlTokens(def, 256))
        if (Upper(t) == "DEFAULT") return true;
    return false;
}

// The character length a "VARCHAR(n)" / "CHAR(n)" type asks for, with its kind
// (37 VARCHAR, 14 CHAR as RDB$FIELD_TYPE says), or nothing for another type.
std::optional<std::pair<int, int>> CharType(const std::vector<std::string>& tokens, size_t at) {
    if (at >= tokens.size()) return std::nullopt;
    const std::string t = Upper(tokens[at]);
    int kind = 0;
    size_t len = at + 1;
    if (t == "VARCHAR") {
        kind = 37;
    } else if (t == "CHAR" || t == "CHARACTER") {
        kind = 14;
        if (len < tokens.size() && Upper(tokens[len]) == "VARYING") {
            kind = 37;
            ++len;
        }
    } else {
        return std::nullopt;
    }
    // The length must be the very next bracketed token. For "(40)", substr(1) gives "40)" and stoi
    // stops at the bracket, giving 40. Text that is not a number makes stoi throw, and the result
    // is then nothing.
    if (len >= tokens.size() || tokens[len].front() != '(') return std::nullopt;
    try {
        return std::make_pair(kind, std::stoi(tokens[len].substr(1)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// :T and :C are compared with names as stored: uppercase unless they were quoted in the script.
const char* const kColumnExistsSql = R"sql(
    SELECT 1
    FROM RDB$RELATION_FIELDS
    WHERE RDB$RELATION_NAME = :T AND RDB$FIELD_NAME = :C
)sql";
const char* const kColumnTypeSql = R"sql(
    SELECT F.RDB$FIELD_TYPE AS FIELD_TYPE, F.RDB$CHARACTER_LENGTH AS CHARS
    FROM RDB$RELATION_FIELDS RF
      JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE
    WHERE RF.RDB$RELATION_NAME = :T AND RF.RDB$FIELD_NAME = :C
)sql";
const char* const kRecordScriptSql = R"sql(
    UPDATE OR INSERT INTO QOR_SCHEMA_HISTORY (SCRIPT_NAME, SCRIPT_HASH, PROGRAM_VERSION, APPLIED_AT)
    VALUES (:NAME, :HASH, :VERSION, CURRENT_TIMESTAMP)
    MATCHING (SCRIPT_NAME)
)sql";

}  // namespace

bool ObjectExists(const std::string& kind, const std::string& name) {
    auto it = Catalog().find(kind);
    if (it == Catalog().end()) throw ESchemaError("unknown kind of object " + kind);
    // Only the system table and column come from the fixed catalog; the object's name is passed as
    // a parameter. A null value from the query means no row was found.
    const std::string sql = std::string("SELECT 1 FROM ") + it->second.first + " WHERE " +
                            it->second.second + " = :NAME";
    return !NewQuery(TTxMode::Short)->Value(sql, {{"NAME", name}}).IsNull();
}

bool ColumnExists(const std::string& table, const std::string& column) {
    return !NewQuery(TTxMode::Short)
                ->Value(kColumnExistsSql, {{"T", table}, {"C", column}})
                .IsNull();
}

TSchemaApplier::TSchemaApplier(std::function<void(const std::string&)> say, bool verbose)
    : FSay(std::move(say)), FVerbose(verbose) {}

// Each statement gets its own transaction here, which is why every statement commits on its own.
// Commit is reached only when fb::Check does not raise for the statement.
void TSchemaApplier::Run(const std::string& sql) {
    // DDL text as written: procedure bodies name their own ":VARIABLES", which the
    // provider's parameter translation must not touch.
    TDbProvider& db = GetDbProvider();
    db.LockConnection();
    TConnection* conn = db.FindConnection(platform::CurrentThreadId());
    if (!conn) throw ESchemaError("no database connection");
    fb::TFbTransaction tr(*conn);
    tr.StartTransaction();
    ISC_STATUS_ARRAY status;
    isc_dsql_execute_immediate(status, conn->Handle(), tr.Handle(), 0, sql.c_str(), SQL_DIALECT_V6,
                               nullptr);
    fb::Check(status);
    tr.Commit();
}

int64_t TSchemaApplier::RunRows(const std::string& sql) {
    // Plain DML: the provider's statement, whose parameter translation leaves literals
    // alone, counts the rows.
    TQueryPtr q = NewQuery(TTxMode::Long);
    q->Run(sql);
    const int64_t rows = q->RowsAffected();
    // The long transaction is committed only after RowsAffected has been read.
    q->Transaction().Commit();
    return rows;
}

void TSchemaApplier::Changed(const std::string& what, TScriptResult& result) {
    ++result.Changed;
    FSay("  " + what);
}

void TSchemaApplier::Present(const std::string& what, TScriptResult& result) {
    ++result.Present;
    // Passed-over statements are counted every time but printed only when verbose.
    if (FVerbose) FSay("  already there: " + what);
}

TScriptResult TSchemaApplier::ApplyScript(const std::string& name, const std::string& text) {
    TScriptResult result;
    // Reset for each script. It is true when the history table is missing or has no row for this
    // name. Record writes that row, so it has to follow ApplyScript for a later run to see the
    // script as applied.
    FFirstApplication =
        !ObjectExists("TABLE", "QOR_SCHEMA_HISTORY") ||
        NewQuery(TTxMode::Short)
            ->Value("SELECT 1 FROM QOR_SCHEMA_HISTORY WHERE SCRIPT_NAME = :NAME", {{"NAME", name}})
            .IsNull();
    std::vector<TSqlStatement> statements;
    try {
        statements = SplitSqlScript(text);
    } catch (const std::exception& e) {
        // Split errors, such as an unterminated literal or comment, are raised again with the
        // script's name.
        throw ESchemaError(name + ": " + e.what());
    }
    for (const TSqlStatement& st : statements) {
        try {
            Apply(st, result);
        } catch (const std::exception& e) {
            throw ESchemaError(name + ", line " + std::to_string(st.Line) + ": " +
                               Head(SqlTokens(st.Text, 8), 8) + ": " + e.what());
        }
    }
    return result;
}

void TSchemaApplier::Apply(const TSqlStatement& st, TScriptResult& result) {
    std::vector<size_t> ends;
    // Twelve tokens are enough to dispatch on. ends gives the offsets that the ALTER TABLE branch
    // slices by.
    const std::vector<std::string> t = SqlTokens(st.Text, 12, &ends);
    auto word = [&](size_t i) { return i < t.size() ? Upper(t[i]) : std::string(); };
    const std::string w0 = word(0), w1 = word(1);

    if (w0 == "COMMIT") return;  // every statement commits on its own
    if (w0 == "SET" && IsOneOf(w1, {"SQL", "NAMES", "AUTODDL", "ECHO", "BAIL", "LIST", "WARNINGS",
                                    "COUNT", "STATS", "PLAN", "TIME", "BLOBDISPLAY", "HEADING"}))
        return;  // isql's own settings
    if (IsOneOf(w0, {"CONNECT", "INPUT", "QUIT", "EXIT"}) ||
        (w0 == "CREATE" && IsOneOf(w1, {"DATABASE", "SCHEMA"})))
        throw ESchemaError(w0 + " does not belong in a db/ script");

    if ((w0 == "CREATE" && w1 == "OR") || w0 == "RECREATE") {
        // CREATE OR ALTER kind name, RECREATE kind name: the service's own, replaced.
        const size_t k = w0 == "RECREATE" ? 1 : 3;
        // This is refused only when the table already exists; a new table may be recreated freely.
        if (w0 == "RECREATE" && w1 == "TABLE" && t.size() > 2 &&
            ObjectExists("TABLE", SqlName(t[2])))
            throw ESchemaError("RECREATE TABLE would drop the rows of " + SqlName(t[2]) +
                               "; write CREATE TABLE and ALTER TABLE ... ADD");
        Remember(word(k), k + 1 < t.size() ? SqlName(t[k + 1]) : "");
        Run(st.Text);
        return Changed(Head(t, k + 2), result);
    }
    // t[3] is the whole bracketed column list as one token. GLOBAL TEMPORARY tables fall to the
    // next branch, because there w1 is GLOBAL.
    if (w0 == "CREATE" && w1 == "TABLE" && t.size() >= 4 && t[3].front() == '(') {
        ApplyCreateTable(SqlName(t[2]), t[2], t[3], st.Text, result);
        return;
    }
    if (w0 == "CREATE") {
        // CREATE [UNIQUE] [ASC|DESC] INDEX name, CREATE GLOBAL TEMPORARY TABLE name, and
        // CREATE kind name.
        size_t k = 1;
        // For CREATE UNIQUE DESC INDEX IX, k stops at 3, so the kind is INDEX and the name is
        // t[4].
        while (IsOneOf(word(k),
                       {"UNIQUE", "ASC", "ASCENDING", "DESC", "DESCENDING", "GLOBAL", "TEMPORARY"}))
            ++k;
        const std::string kind = word(k);
        // A package body is checked by nobody here: it runs as written.
        const bool packageBody = kind == "PACKAGE" && word(k + 1) == "BODY";
        // A CONSTRAINT, a package body, an unknown kind or a statement with no name falls through
        // to the plain Run at the end.
        if (Catalog().count(kind) && kind != "CONSTRAINT" && !packageBody && k + 1 < t.size()) {
            const std::string name = SqlName(t[k + 1]);
            Remember(kind, name);
            if (ObjectExists(kind, name)) return Present(Head(t, k + 2), result);
            Run(st.Text);
            Changed(Head(t, k + 2), result);
            // A generator made in this run may then have its value set by later statements,
            // including those in later scripts. StartAfterExistingRows may restart it at once.
            if (kind == "GENERATOR" || kind == "SEQUENCE") {
                FCreatedGenerators.insert(name);
                StartAfterExistingRows(name, result);
            }
            return;
        }
    }
    if ((w0 == "SET" && w1 == "GENERATOR") ||
        (w0 == "ALTER" && IsOneOf(w1, {"SEQUENCE", "GENERATOR"}))) {
        // Setting a generator's value again would hand out its numbers a second time.
        const std::string name = t.size() > 2 ? SqlName(t[2]) : "";
        if (!FCreatedGenerators.count(name)) return Present(Head(t, 3) + " (value kept)", result);
        Run(st.Text);
        return Changed(Head(t, 3), result);
    }
    if (w0 == "ALTER" && w1 == "TABLE" && t.size() >= 4) {
        // The rest of the text after the table-name token holds the clauses; "ALTER TABLE T ADD A
        // INT, DROP B" gives " ADD A INT, DROP B". The size check guarantees that ends[2] exists.
        ApplyAlterTable(SqlName(t[2]), t[2], st.Text.substr(ends[2]), result);
        return;
    }
    if (w0 == "DROP" && t.size() >= 3 && Catalog().count(w1) && w1 != "CONSTRAINT") {
        // A DROP of something already gone is passed over; DROP CONSTRAINT is not handled here and
        // runs at the end.
        if (!ObjectExists(w1, SqlName(t[2]))) return Present(Head(t, 3) + " (gone)", result);
        Run(st.Text);
        return Changed(Head(t, 3), result);
    }
    // Rows a script adds or carries over (INSERT, UPDATE, MERGE) belong to its first
    // application, where a statement that touches no row changes nothing; UPDATE OR
    // INSERT ... MATCHING makes sure of rows and runs every time.
    if (w0 == "INSERT" || w0 == "MERGE" || (w0 == "UPDATE" && w1 != "OR")) {
        if (!FFirstApplication)
            return Present(Head(t, 3) + " (rows of a script applied before)", result);
        const int64_t rows = RunRows(st.Text);
        // On a first application, a statement that touched no rows counts as present, not changed.
        if (rows == 0) return Present(Head(t, 3) + " (no rows)", result);
        return Changed(Head(t, 3) + ": " + std::to_string(rows) + " rows", result);
    }
    if (w0 == "GRANT") {
        // Granting again is harmless; it is not counted as a change.
        Run(st.Text);
        return Present(Head(t, 8), result);
    }
    // Everything else runs as written, for example UPDATE OR INSERT, CREATE PACKAGE BODY and the
    // remaining ALTERs.
    Run(st.Text);
    Changed(Head(t, 4), result);
}

void TSchemaApplier::Remember(const std::string& kind, const std::string& name) {
    // Only tables, views, procedures and generators are kept, since GrantTo grants only on those.
    // A statement with no name is ignored.
    if (name.empty()) return;
    if (kind == "TABLE" || kind == "VIEW") FTables.insert(name);
    if (kind == "PROCEDURE") FProcedures.insert(name);
    if (kind == "GENERATOR" || kind == "SEQUENCE") FGenerators.insert(name);
}

void TSchemaApplier::ApplyCreateTable(const std::string& table, const std::string& tableToken,
                                      const std::string& body, const std::string& text,
                                      TScriptResult& result) {
    // The table is remembered for GrantTo even when nothing about it changes.
    FTables.insert(table);
    if (!ObjectExists("TABLE", table)) {
        Run(text);
        return Changed("CREATE TABLE " + table, result);
    }
    const bool hasRows =
        !NewQuery(TTxMode::Short)->Value("SELECT FIRST 1 1 FROM " + Quoted(table)).IsNull();
    int added = 0;
    // The bracket-stripped body is split at commas outside nested brackets, so NUMERIC(15, 2)
    // stays whole. The first token of each part is the column name.
    for (const std::string& part : SplitTopLevel(body)) {
        const auto p = SqlTokens(part, 2);
        if (p.empty()) continue;
        // The table's own keys and checks stay as the back office made them.
        if (IsOneOf(Upper(p[0]), {"CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN", "CHECK"})) continue;
        const std::string column = SqlName(p[0]);
        if (ColumnExists(table, column)) continue;
        std::string def = part;
        bool relaxed = false;
        // With rows present and no DEFAULT, the existing rows get no value for the new column, so
        // NOT NULL is removed.
        if (hasRows && !HasDefault(def)) def = WithoutNotNull(def, relaxed);
        // tableToken is used as written so a quoted table name keeps its quotes.
        Run("ALTER TABLE " + tableToken + " ADD " + def);
        ++added;
        Changed("ALTER TABLE " + table + " ADD " + column +
                    (relaxed ? " (without NOT NULL: the table has rows)" : ""),
                result);
    }
    // The table counts as present only when not a single column had to be added.
    if (added == 0) Present("CREATE TABLE " + table, result);
}

void TSchemaApplier::StartAfterExistingRows(const std::string& generator, TScriptResult& result) {
    // GEN_<table>_ID numbers the rows of <table>: on a table that has rows already, a
    // new generator must not hand out their IDs again.
    const std::string prefix = "GEN_", suffix = "_ID";
    // Takes only names of the form GEN_<table>_ID with a non-empty table part; GEN_ORDERS_ID names
    // the table ORDERS.
    if (generator.size() <= prefix.size() + suffix.size() || generator.rfind(prefix, 0) != 0 ||
        generator.compare(generator.size() - suffix.size(), suffix.size(), suffix) != 0)
        return;
    const std::string table =
        generator.substr(prefix.size(), generator.size() - prefix.size() - suffix.size());
    if (!ObjectExists("TABLE", table) || !ColumnExists(table, "ID")) return;
    const TVariant highest =
        NewQuery(TTxMode::Short)->Value("SELECT MAX(ID) FROM " + Quoted(table));
    // A missing table, a missing ID column, an empty table or a highest ID of 0 or below leaves
    // the generator as created. With MAX(ID) = 120, it restarts with 120.
    if (highest.IsNull() || highest.AsInt64() <= 0) return;
    Run("ALTER SEQUENCE " + Quoted(generator) + " RESTART WITH " +
        std::to_string(highest.AsInt64()));
    Changed("ALTER SEQUENCE " + generator + " RESTART WITH " + std::to_string(highest.AsInt64()) +
                " (the highest ID of " + table + ")",
            result);
}

bool TSchemaApplier::NeedsTypeChange(const std::string& table, const std::string& column,
                                     const std::string& clause) {
    // TYPE must be among the first eight tokens of the clause. "(40)" is its own token after
    // VARCHAR, as CharType expects.
    const auto c = SqlTokens(clause, 8);
    size_t at = 0;
    while (at < c.size() && Upper(c[at]) != "TYPE") ++at;
    const auto wanted = CharType(c, at + 1);
    // A type other than CHAR or VARCHAR cannot be compared here, so the clause always runs.
    if (!wanted) return true;
    TQueryPtr q = NewQuery(TTxMode::Short);
    q->Run(kColumnTypeSql, {{"T", table}, {"C", column}});
    if (q->Eof()) return true;  // the server says what is wrong
    const int type = int(q->Int64("FIELD_TYPE").value_or(0));
    const int length = int(q->Int64("CHARS").value_or(0));
    // A column as long or longer stays: a back office may have widened it, and Firebird
    // never shortens one.
    return !(type == wanted->first && length >= wanted->second);
}

void TSchemaApplier::ApplyAlterTable(const std::string& table, const std::string& tableToken,
                                     const std::string& clauses, TScriptResult& result) {
    FTables.insert(table);
    std::vector<std::string> needed;
    std::vector<std::string> done;
    // The clauses are wrapped in brackets so SplitTopLevel splits them at top-level commas.
    for (const std::string& clause : SplitTopLevel("(" + clauses + ")")) {
        const auto c = SqlTokens(clause, 4);
        auto word = [&](size_t i) { return i < c.size() ? Upper(c[i]) : std::string(); };
        bool present = false;
        // An ADD of an unnamed PRIMARY KEY, UNIQUE, FOREIGN KEY or CHECK never counts as present
        // and always runs.
        if (word(0) == "ADD" && word(1) == "CONSTRAINT" && c.size() > 2) {
            present = ObjectExists("CONSTRAINT", SqlName(c[2]));
        } else if (word(0) == "ADD" && c.size() > 1 &&
                   !IsOneOf(word(1), {"PRIMARY", "UNIQUE", "FOREIGN", "CHECK"})) {
            present = ColumnExists(table, SqlName(c[1]));
        } else if (word(0) == "DROP" && word(1) == "CONSTRAINT" && c.size() > 2) {
            present = !ObjectExists("CONSTRAINT", SqlName(c[2]));
        } else if (word(0) == "DROP" && c.size() > 1) {
            present = !ColumnExists(table, SqlName(c[word(1) == "COLUMN" ? 2 : 1]));
        } else if (word(0) == "ALTER" && c.size() > 2) {
            const size_t at = word(1) == "COLUMN" ? 2 : 1;
            const std::string column = SqlName(c[at]);
            if (word(at + 1) == "TYPE")
                present = !NeedsTypeChange(table, column, clause);
            else if (word(at + 1) == "TO" && at + 2 < c.size())
                present = !ColumnExists(table, column) && ColumnExists(table, SqlName(c[at + 2]));
        }
        // An ALTER that is neither a TYPE change nor a rename, such as a default or a position,
        // stays not present and runs.
        const std::string what = "ALTER TABLE " + table + " " + Head(c, 4);
        if (present) {
            Present(what, result);
        } else {
            needed.push_back(clause);
            done.push_back(what);
        }
    }
    if (needed.empty()) return;
    // The needed clauses run as one ALTER TABLE, for example "ALTER TABLE T ADD B INT, DROP C".
    // Changes are reported only after it succeeds.
    std::string sql = "ALTER TABLE " + tableToken + " ";
    for (size_t i = 0; i < needed.size(); ++i) sql += (i ? ", " : "") + needed[i];
    Run(sql);
    for (const auto& what : done) Changed(what, result);
}

void TSchemaApplier::Record(const std::string& name, const std::string& text,
                            const std::string& version) {
    // Without the history table, nothing is recorded, and every application of the script counts
    // as the first.
    if (!ObjectExists("TABLE", "QOR_SCHEMA_HISTORY")) return;
    uint64_t h = 1469598103934665603ull;  // FNV-1a of the script's text
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char hash[17];
    // Sixteen hex digits plus the terminator fill the 17 bytes.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(h));
    // MATCHING keeps one row per script name and overwrites the hash and version when the script
    // is recorded again.
    NewQuery(TTxMode::Short)
        ->Run(kRecordScriptSql,
              {{"NAME", name}, {"HASH", std::string(hash)}, {"VERSION", version}});
}

void TSchemaApplier::GrantTo(const std::string& user) {
    const std::string grantee = Quoted(SqlName(user));
    // Each name is checked before granting, since a later script may have dropped it. Views are in
    // FTables too, and the TABLE lookup finds them as well.
    for (const auto& table : FTables)
        if (ObjectExists("TABLE", table))
            Run("GRANT SELECT, INSERT, UPDATE, DELETE ON " + Quoted(table) + " TO " + grantee);
    for (const auto& proc : FProcedures)
        if (ObjectExists("PROCEDURE", proc))
            Run("GRANT EXECUTE ON PROCEDURE " + Quoted(proc) + " TO " + grantee);
    for (const auto& gen : FGenerators)
        if (ObjectExists("GENERATOR", gen))
            Run("GRANT USAGE ON SEQUENCE " + Quoted(gen) + " TO " + grantee);
    // The counts are of the names remembered, including any skipped above because they no longer
    // exist.
    FSay("  granted to " + SqlName(user) + ": " + std::to_string(FTables.size()) + " tables, " +
         std::to_string(FProcedures.size()) + " procedures, " + std::to_string(FGenerators.size()) +
         " generators");
}
