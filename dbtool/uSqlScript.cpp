/*
 * Cuts isql-style script text into statements and statements into tokens, lexing just enough SQL
 * that literals, quoted names, comments and brackets are never split. SkipOpaque is the shared
 * rule: SplitSqlScript, SqlTokens and SplitTopLevel each try it first at every position and jump
 * over whatever it spans, so a terminator, comma or bracket inside a literal or comment is
 * ignored. SplitSqlScript follows SET TERM, which changes the terminator for the statements after
 * it and is not itself returned. Upper and SqlName give the forms that the schema code compares
 * with the system tables.
 */
#include "uSqlScript.h"

#include <cctype>
#include <stdexcept>

namespace {

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The end (one past) of the literal, quoted name or comment starting at i, or i when
// none starts there; raises when it never ends.
size_t SkipOpaque(const std::string& s, size_t i) {
    const size_t n = s.size();
    const char c = s[i];
    if (c == '\'' || c == '"') {
        for (size_t j = i + 1; j < n; ++j) {
            if (s[j] != c) continue;
            // A doubled quote inside is an escaped one, so 'it''s' carries on past the pair.
            if (j + 1 < n && s[j + 1] == c) {
                ++j;
                continue;
            }
            return j + 1;
        }
        throw std::runtime_error(std::string("a ") + (c == '"' ? "quoted name" : "literal") +
                                 " that never ends");
    }
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
        const size_t j = s.find('\n', i);
        // A line comment takes its newline with it, or runs to the end of the text.
        return j == std::string::npos ? n : j + 1;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
        const size_t j = s.find("*/", i + 2);
        if (j == std::string::npos) throw std::runtime_error("a comment that never ends");
        return j + 2;
    }
    return i;
}

bool IsComment(const std::string& s, size_t i) {
    return (s[i] == '-' && i + 1 < s.size() && s[i + 1] == '-') ||
           (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*');
}

std::string Trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// "SET TERM x" (the statement without its terminator) gives x; anything else "".
std::string NewTerminator(const std::string& statement) {
    const auto tokens = SqlTokens(statement, 3);
    if (tokens.size() < 3 || Upper(tokens[0]) != "SET" || Upper(tokens[1]) != "TERM") return "";
    // Whatever follows TERM and its blanks is the new terminator; "SET TERM ^" gives "^".
    const size_t at = statement.find_first_not_of(" \t\r\n", Upper(statement).find("TERM") + 4);
    return Trimmed(statement.substr(at));
}

}  // namespace

std::string Upper(const std::string& s) {
    std::string u = s;
    for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

std::vector<TSqlStatement> SplitSqlScript(const std::string& script) {
    std::vector<TSqlStatement> out;
    std::string term = ";";
    size_t i = 0;
    int line = 1;
    // Each range of text is counted exactly once, so startLine is the line where each statement
    // begins.
    auto countLines = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
            if (script[k] == '\n') ++line;
    };
    const size_t n = script.size();
    while (i < n) {
        // Blanks and comments before a statement are not part of it.
        while (i < n) {
            if (std::isspace(static_cast<unsigned char>(script[i]))) {
                countLines(i, i + 1);
                ++i;
            } else if (IsComment(script, i)) {
                const size_t end = SkipOpaque(script, i);
                countLines(i, end);
                i = end;
            } else {
                break;
            }
        }
        if (i >= n) break;
        const size_t start = i;
        const int startLine = line;
        size_t end = n;
        while (i < n) {
            const size_t skip = SkipOpaque(script, i);
            if (skip > i) {
                i = skip;
                continue;
            }
            // The terminator may be longer than one character, as SET TERM allows.
            if (script.compare(i, term.size(), term) == 0) {
                end = i;
                break;
            }
            ++i;
        }
        // When no terminator is found, end is n and the statement runs to the end of the text.
        countLines(start, std::min(n, end + term.size()));
        std::string text = Trimmed(script.substr(start, end - start));
        i = end == n ? n : end + term.size();
        // Empty statements, as between ";;", are dropped.
        if (text.empty()) continue;
        const std::string next = NewTerminator(text);
        // SET TERM is consumed here and never returned as a statement.
        if (!next.empty()) {
            term = next;
            continue;
        }
        out.push_back({text, startLine});
    }
    return out;
}

std::vector<std::string> SqlTokens(const std::string& text, size_t limit,
                                   std::vector<size_t>* ends) {
    std::vector<std::string> tokens;
    auto add = [&](size_t from, size_t to) {
        tokens.push_back(text.substr(from, to - from));
        if (ends) ends->push_back(to);
    };
    size_t i = 0;
    const size_t n = text.size();
    // limit lets callers tokenize only a statement's head.
    while (i < n && tokens.size() < limit) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (IsComment(text, i)) {
            i = SkipOpaque(text, i);
        } else if (c == '\'' || c == '"') {
            const size_t end = SkipOpaque(text, i);
            add(i, end);
            i = end;
        } else if (IsNameChar(c)) {
            size_t j = i;
            while (j < n && IsNameChar(text[j])) ++j;
            add(i, j);
            i = j;
        } else if (c == '(') {
            // A bracket and everything up to its matching close, nested brackets and literals
            // included, is one token; "(A VARCHAR(10), B INT)" stays whole.
            int depth = 0;
            size_t j = i;
            while (j < n) {
                const size_t skip = SkipOpaque(text, j);
                if (skip > j) {
                    j = skip;
                    continue;
                }
                if (text[j] == '(') ++depth;
                if (text[j] == ')' && --depth == 0) break;
                ++j;
            }
            if (j >= n) throw std::runtime_error("a bracket that never closes");
            add(i, j + 1);
            i = j + 1;
        } else {
            // Any other character becomes a token of its own, such as a comma or "=".
            add(i, i + 1);
            ++i;
        }
    }
    return tokens;
}

std::string SqlName(const std::string& token) {
    // A quoted name loses its quotes and keeps its case, and a doubled quote becomes one; an
    // unquoted name is uppercased, so orders becomes ORDERS.
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"') {
        std::string name;
        for (size_t i = 1; i + 1 < token.size(); ++i) {
            name += token[i];
            if (token[i] == '"') ++i;  // a doubled quote stands for one
        }
        return name;
    }
    return Upper(token);
}

std::vector<std::string> SplitTopLevel(const std::string& group, char separator) {
    std::string inner = group;
    if (inner.size() >= 2 && inner.front() == '(' && inner.back() == ')')
        inner = inner.substr(1, inner.size() - 2);
    std::vector<std::string> parts;
    int depth = 0;
    size_t start = 0, i = 0;
    while (i < inner.size()) {
        const size_t skip = SkipOpaque(inner, i);
        if (skip > i) {
            i = skip;
            continue;
        }
        const char c = inner[i];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == separator && depth == 0) {
            parts.push_back(Trimmed(inner.substr(start, i - start)));
            start = i + 1;
        }
        ++i;
    }
    std::string last = Trimmed(inner.substr(start));
    // Empty input gives no parts, while "a," gives "a" and an empty last part.
    if (!last.empty() || !parts.empty()) parts.push_back(last);
    return parts;
}
