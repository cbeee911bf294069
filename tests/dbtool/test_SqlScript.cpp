#include <gtest/gtest.h>

#include "uSqlScript.h"

namespace {

TEST(SqlScript, SplitsAsIsqlDoes) {
    const std::string script =
        "/* a header; with a terminator */\n"
        "CREATE TABLE T (A VARCHAR(10) DEFAULT ';', \"B;\" INTEGER);\n"
        "-- a line comment;\n"
        "INSERT INTO T (A) VALUES ('it''s; fine');\n"
        "SET TERM ^ ;\n"
        "CREATE PROCEDURE P AS\n"
        "BEGIN\n"
        "  INSERT INTO T (A) VALUES ('^');  /* ^ inside a comment */\n"
        "END^\n"
        "SET TERM ; ^\n"
        "COMMIT;\n"
        "ALTER TABLE T ADD C INTEGER";  // the last one without a terminator
    const auto s = SplitSqlScript(script);
    ASSERT_EQ(5u, s.size());
    EXPECT_EQ("CREATE TABLE T (A VARCHAR(10) DEFAULT ';', \"B;\" INTEGER)", s[0].Text);
    EXPECT_EQ(2, s[0].Line);
    EXPECT_EQ("INSERT INTO T (A) VALUES ('it''s; fine')", s[1].Text);
    EXPECT_EQ(4, s[1].Line);
    EXPECT_EQ(6, s[2].Line);
    EXPECT_EQ(0u, s[2].Text.find("CREATE PROCEDURE P AS"));
    EXPECT_NE(std::string::npos, s[2].Text.find("VALUES ('^');"));
    EXPECT_EQ("END", s[2].Text.substr(s[2].Text.size() - 3));
    EXPECT_EQ("COMMIT", s[3].Text);
    EXPECT_EQ(11, s[3].Line);
    EXPECT_EQ("ALTER TABLE T ADD C INTEGER", s[4].Text);
}

TEST(SqlScript, AnUnendedLiteralOrCommentIsAnError) {
    for (const char* bad : {"INSERT INTO T VALUES ('x);", "/* never closed;", "SELECT \"A FROM T;"})
        EXPECT_THROW(SplitSqlScript(bad), std::runtime_error) << bad;
}

TEST(SqlScript, TokensNamesAndTopLevelParts) {
    const auto t = SqlTokens("create table \"Odd \"\"Name\" (A INT, B NUMERIC(15,2)) -- x");
    ASSERT_EQ(4u, t.size());
    EXPECT_EQ("\"Odd \"\"Name\"", t[2]);
    EXPECT_EQ("Odd \"Name", SqlName(t[2]));
    EXPECT_EQ("ABC", SqlName("aBc"));
    const auto parts = SplitTopLevel(t[3]);
    ASSERT_EQ(2u, parts.size());
    EXPECT_EQ("A INT", parts[0]);
    EXPECT_EQ("B NUMERIC(15,2)", parts[1]);
    EXPECT_EQ(
        3u,
        SplitTopLevel("(ADD X INT, ALTER Y TYPE VARCHAR(10), ADD Z CHAR(1) DEFAULT ',')").size());
}

}  // namespace
