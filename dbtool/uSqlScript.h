#pragma once
// The db/ scripts as the set-up command reads them: split into statements as isql
// would (SET TERM changes the terminator; literals, quoted names and comments are
// passed over), and the few words of a statement that decide how it is applied.
#include <string>
#include <vector>

struct TSqlStatement {
    std::string Text;  // without its terminator and the comments before it
    int Line = 0;      // the line of the script where it begins
};

// Raises std::runtime_error for a literal, quoted name or comment that never ends.
std::vector<TSqlStatement> SplitSqlScript(const std::string& script);

// The statement's words and bracketed groups outside comments, in order: a name as
// written (quoted names keep their quotes), a literal whole, "(...)" whole, and every
// other character alone ("," ";" "=").
// `ends`, when given, receives the position just after each token.
std::vector<std::string> SqlTokens(const std::string& text, size_t limit = 64,
                                   std::vector<size_t>* ends = nullptr);

// A name as Firebird stores it: a quoted name without its quotes (doubled quotes
// undone), any other in upper case.
std::string SqlName(const std::string& token);

// The text inside the outer brackets of a "(...)" token, split at its top-level commas,
// each part trimmed.
std::vector<std::string> SplitTopLevel(const std::string& group, char separator = ',');

// Upper-case form of a keyword token, for comparisons.
std::string Upper(const std::string& s);
