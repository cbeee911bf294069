// Old and new statement texts side by side: they may differ only in whitespace.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// One statement in its old and new layouts; Name identifies the failing pair in the test output.
struct TPair {
    const char* Name;
    const char* Old;
    const char* New;
};

// These are the characters that can form part of a word here: identifiers with '_' and '$',
// parameters with ':', qualified names with '.', quote marks, and any byte with the top bit set,
// which covers UTF-8 text.
bool WordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == ':' ||
           c == '.' || c == '\'' || c == '"' || (c & 0x80);
}

// Whitespace outside quoted literals dropped except where it parts two words.
std::string Canon(const std::string& s) {
    // Whitespace only sets gap, and a single space is written back only when both neighbours are
    // word characters. So "SELECT 1\n    FROM" and "SELECT 1 FROM" both give "SELECT 1 FROM",
    // while "( :T" gives "(:T". Leading and trailing whitespace vanishes, since no character
    // follows it or none precedes it.
    std::string out;
    bool quoted = false, gap = false;
    for (char c : s) {
        if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            gap = true;
            continue;
        }
        if (gap && !out.empty() && WordChar(out.back()) && WordChar(c)) out += ' ';
        gap = false;
        out += c;
        // A single quote toggles quoted after it is copied, so whitespace inside a '...' literal
        // is copied as is; double quotes do not toggle.
        if (c == '\'') quoted = !quoted;
    }
    return out;
}

// In each entry, Old is the statement as concatenated string pieces and New is the same statement
// as a raw literal laid out on lines. A trailing blank in Old, as in kLinksSql, vanishes under
// Canon.
const TPair kPairs[] = {
    {"dbtool/uSchemaApply.cpp kColumnExistsSql",
     "SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :T "
     "AND RDB$FIELD_NAME = :C",
     R"sql(
    SELECT 1
    FROM RDB$RELATION_FIELDS
    WHERE RDB$RELATION_NAME = :T AND RDB$FIELD_NAME = :C
)sql"},
    {"dbtool/uSchemaApply.cpp kColumnTypeSql",
     "SELECT F.RDB$FIELD_TYPE AS FIELD_TYPE, F.RDB$CHARACTER_LENGTH AS CHARS "
     "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
     "WHERE RF.RDB$RELATION_NAME = :T AND RF.RDB$FIELD_NAME = :C",
     R"sql(
    SELECT F.RDB$FIELD_TYPE AS FIELD_TYPE, F.RDB$CHARACTER_LENGTH AS CHARS
    FROM RDB$RELATION_FIELDS RF
      JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE
    WHERE RF.RDB$RELATION_NAME = :T AND RF.RDB$FIELD_NAME = :C
)sql"},
    {"dbtool/uSchemaApply.cpp kRecordScriptSql",
     "UPDATE OR INSERT INTO QOR_SCHEMA_HISTORY (SCRIPT_NAME, SCRIPT_HASH, "
     "PROGRAM_VERSION, APPLIED_AT) VALUES (:NAME, :HASH, :VERSION, CURRENT_TIMESTAMP) "
     "MATCHING (SCRIPT_NAME)",
     R"sql(
    UPDATE OR INSERT INTO QOR_SCHEMA_HISTORY (SCRIPT_NAME, SCRIPT_HASH, PROGRAM_VERSION, APPLIED_AT)
    VALUES (:NAME, :HASH, :VERSION, CURRENT_TIMESTAMP)
    MATCHING (SCRIPT_NAME)
)sql"},
    {"service/uQorStatus.cpp kSettingsSql", "SELECT PARAM, STRING_VALUE FROM S_EGAIS_SETTINGS",
     R"sql(
    SELECT PARAM, STRING_VALUE
    FROM S_EGAIS_SETTINGS
)sql"},
    {"service/uQorStatus.cpp kSchemaHistorySql",
     "SELECT FIRST 1 SCRIPT_NAME, PROGRAM_VERSION FROM QOR_SCHEMA_HISTORY "
     "ORDER BY SCRIPT_NAME DESC",
     R"sql(
    SELECT FIRST 1 SCRIPT_NAME, PROGRAM_VERSION
    FROM QOR_SCHEMA_HISTORY
    ORDER BY SCRIPT_NAME DESC
)sql"},
    {"service/uQorStatus.cpp kOpenRequestsSql",
     "SELECT REQUEST_TYPE, COUNT(*) AS N, MIN(LAST_MODIFIED) AS OLDEST "
     "FROM S_EGAIS_REQUEST WHERE COALESCE(COMPLETE_FLAG, 0) <> 1 "
     "GROUP BY REQUEST_TYPE ORDER BY REQUEST_TYPE",
     R"sql(
    SELECT REQUEST_TYPE, COUNT(*) AS N, MIN(LAST_MODIFIED) AS OLDEST
    FROM S_EGAIS_REQUEST
    WHERE COALESCE(COMPLETE_FLAG, 0) <> 1
    GROUP BY REQUEST_TYPE
    ORDER BY REQUEST_TYPE
)sql"},
    {"utm/uMaintenanceJobs.cpp kLinksSql",
     "SELECT * FROM S_EGAIS_UTM_LINKS WHERE (FSRAR_ID = :FSRAR_ID) AND (LAST_MODIFIED < :DATE) ",
     R"sql(
    SELECT *
    FROM S_EGAIS_UTM_LINKS
    WHERE (FSRAR_ID = :FSRAR_ID) AND (LAST_MODIFIED < :DATE)
)sql"},
    {"utm/uMaintenanceJobs.cpp kDeleteLinkSql", "delete from S_EGAIS_UTM_LINKS WHERE ID = :ID",
     R"sql(
    delete from S_EGAIS_UTM_LINKS
    WHERE ID = :ID
)sql"},
    {"companion/VelmokMain.cpp kSettingsSql", "SELECT * FROM s_egais_settings",
     R"sql(
    SELECT *
    FROM s_egais_settings
)sql"},
    {"common/uCommon.cpp kSettingsSql", "SELECT * FROM s_egais_settings",
     R"sql(
    SELECT *
    FROM s_egais_settings
)sql"},
};

// EXPECT_EQ rather than ASSERT_EQ, so every pair that differs is reported in one run.
TEST(SqlLayout, NewTextDiffersFromOldOnlyInWhitespace) {
    for (const TPair& p : kPairs) EXPECT_EQ(Canon(p.Old), Canon(p.New)) << p.Name;
}

}  // namespace
