#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <optional>
#include <string>

#include "TestSupport.h"
#include "uJson.h"

namespace {

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EJsonException& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(Json, SeparatorsInsideStringsAndGroupsDoNotSplit) {
    TJson json;
    json.Parse(R"( { "time" : "12:30:00", "list": [ 7, {"text": "a, b"} ] } )");
    ASSERT_EQ(json.JsonObject().Count(), 2);
    EXPECT_EQ(json.GetS("time"), "12:30:00");
    TJsonArray& list = json.Values("list").AsArray();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0).AsInteger(), 7);
    EXPECT_EQ(list.Items(1).AsObject().Values("text").AsString(), "a, b");
    EXPECT_EQ(json.Stringify(), R"({"time":"12:30:00","list":[7,{"text":"a, b"}]})");
}

TEST(Json, LookupIgnoresAsciiCaseAndAppendsAnAbsentName) {
    TJson json;
    json.Parse(R"({"Token":"abc"})");
    EXPECT_EQ(json.GetS("token"), "abc");
    EXPECT_TRUE(json.Values("uuid").IsEmpty());
    EXPECT_EQ(json.JsonObject().Count(), 2);
    EXPECT_EQ(json.Stringify(), R"({"Token":"abc","uuid":null})");

    json.JsonObject().AutoAdd = false;
    EXPECT_EQ(ErrorOf([&] { json.Values("data"); }), "<TJsonObject>data not found");
}

TEST(Json, PutAppendsAndLookupsFindTheFirst) {
    TJson json;
    json.PutJS("a", "1");
    json.PutJS("a", "2");
    json.PutJI("count", 3);
    EXPECT_EQ(json.Stringify(), R"({"a":"1","a":"2","count":3})");
    EXPECT_EQ(json.GetS("a"), "1");
    EXPECT_EQ(json.Values("count").AsInteger(), 3);
}

TEST(Json, RoundTripsEveryValueKind) {
    const char* cases[] = {
        R"({"s":"text","n":42,"neg":-17,"f":1.5,"e":2.5e-07,"t":true,"f2":false,"z":null})",
        R"([1,"два",[],{},[[]],{"o":{"p":[null,true]}}])",
        R"({"big":9007199254740993,"min":-2147483648})",
        R"({"Наименование":"ООО \"Ромашка\"","ИНН":"7700000000"})",
        R"({"esc":"a\\b\/c\"d\b\f\n\r\t","ctl":"\u0001\u001F"})",
        "[]",
        "{}",
    };
    for (const char* text : cases) {
        TJson json;
        json.Parse(text);
        EXPECT_EQ(json.Stringify(), text);
        TJson copy;
        copy.Parse(json.Stringify());
        EXPECT_EQ(copy.Stringify(), text);
    }
}

TEST(Json, WritesEscapesAndControlCharacters) {
    TJsonObject o;
    o.PutS("path", "a/b\"c\\");
    o.PutS("ctl", std::string("x\x01y\x1fz\x7f", 6));
    o.PutS("named", "\b\t\n\f\r");
    EXPECT_EQ(o.Stringify(),
              "{\"path\":\"a\\/b\\\"c\\\\\",\"ctl\":\"x\\u0001y\\u001Fz\x7f\","
              "\"named\":\"\\b\\t\\n\\f\\r\"}");
}

TEST(Json, DecodesUnicodeEscapes) {
    struct Case {
        const char* escaped;
        const char* text;
    } cases[] = {
        {R"(\u0416\u0436)", "Жж"},
        {R"(\u00e9)", "é"},
        {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"},  // a surrogate pair is one character
        {R"(\uD83Dx)", "\xEF\xBF\xBDx"},          // a lone high surrogate: U+FFFD
        {R"(\uDE00)", "\xEF\xBF\xBD"},            // a lone low surrogate
        {R"(\uD83D\u0041)",
         "\xEF\xBF\xBD"
         "A"},                 // high surrogate, then no low one
        {R"(\q\'\/)", "q'/"},  // any other character stands for itself
    };
    for (const auto& c : cases) {
        TJsonValue v;
        v.Parse(std::string("\"") + c.escaped + "\"");
        EXPECT_EQ(v.AsString(), c.text) << c.escaped;
    }
    TJsonValue v;
    EXPECT_EQ(ErrorOf([&] { v.Parse(R"("\u12G4")"); }), "Illegal four-hex-digits \"12G4\"");
    EXPECT_EQ(ErrorOf([&] { v.Parse(R"("\u12")"); }), "Illegal four-hex-digits \"12\"");
}

TEST(Json, RefusesTextThatIsNotJson) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"not json", "<TJson>\"\" parse error: not json"},
        {"{,}", "<TJsonPair>\"\" parse error: "},
        {R"({"a" 1})", "<TJsonPair>\"\" parse error: \"a\" 1"},
        {"{a:1}", "<TJsonPair>\"\" parse error: a"},
        {R"({"a":})", "<TJsonPair>\"\" parse error: \"a\":"},
        {R"({"a":[,1]})", "<TJsonValue>\"a\" parse error: "},
        {R"({"a":[1,]})", "(no error)"},  // a last empty piece does not count
        {R"({"a":xyz})", "<TJsonValue>\"a\" parse error: xyz"},
        {R"({"a":"b\"})", "<TJsonValue>\"a\" parse error: \"b\\\""},
        {R"({"a":1.2.3})", "<TJsonValue>\"a\" parse error: 1.2.3"},
        {R"({"a":inf})", "<TJsonValue>\"a\" parse error: inf"},
    };
    for (const auto& c : cases) {
        TJson json;
        EXPECT_EQ(ErrorOf([&] { json.Parse(c.text); }), c.error) << c.text;
    }
}

TEST(Json, RefusesNestingBeyondTheLimitInsteadOfOverflowingTheStack) {
    const int deep = 20000;
    TJson json;
    const std::string text = std::string(deep, '[') + std::string(deep, ']');
    EXPECT_NE(ErrorOf([&] { json.Parse(text); }).find("parse error"), std::string::npos);

    const std::string allowed =
        std::string(kMaxJsonDepth, '[') + "1" + std::string(kMaxJsonDepth, ']');
    json.Parse(allowed);
    EXPECT_EQ(json.Stringify(), allowed);
}

TEST(Json, ValueReadersAndTheirTypeErrors) {
    TJson json;
    json.Parse(R"({"n":"12","f":-3.9,"b":true,"o":{"x":1},"big":3000000000,"s":"abc"})");
    EXPECT_EQ(json.Values("n").AsInteger(), 12);
    EXPECT_EQ(json.Values("f").AsInteger(), -3);
    EXPECT_EQ(json.Values("f").AsString(), "-3.9");
    EXPECT_EQ(json.Values("b").AsInteger(), 1);
    EXPECT_EQ(json.Values("b").AsString(), "true");
    EXPECT_EQ(json.Values("missing").AsInteger(), 0);
    EXPECT_EQ(ErrorOf([&] { json.Values("o").AsString(); }),
              "<TJsonValue>\"o\" value type error: jvObject to jvString");
    EXPECT_EQ(ErrorOf([&] { json.Values("b").AsObject(); }),
              "<TJsonValue>\"b\" value type error: jvBoolean to jvObject");
    EXPECT_EQ(ErrorOf([&] { json.Values("s").AsInteger(); }),
              "<TJsonValue>\"s\" value type error: jvString to jvNumber");
    EXPECT_NE(ErrorOf([&] { json.Values("big").AsInteger(); }), "(no error)");

    TJsonValue empty;
    empty.AsObject().PutI("k", 1);
    EXPECT_EQ(empty.Stringify(), R"({"k":1})");
}

TEST(Json, RootKindsAndAssign) {
    TJson json;
    json.Parse("[1,2]");
    EXPECT_EQ(ErrorOf([&] { json.PutJS("a", "b"); }), "<TJson>json struct type is not jsObject");
    json.Clear();
    EXPECT_EQ(json.Stringify(), "");

    TJsonObject source;
    source.PutS("a", "b");
    TJsonArray list;
    list.PutO(source);
    list.PutO(source);
    source.PutS("later", "not copied");
    json.PutJA("list", list);
    EXPECT_EQ(json.Stringify(), R"({"list":[{"a":"b"},{"a":"b"}]})");

    TJsonPair pair(nullptr, "p");
    EXPECT_EQ(ErrorOf([&] { pair.Assign(&source); }),
              "<TJsonPair>assign error: TJsonObject to TJsonPair");
    EXPECT_EQ(ErrorOf([&] { pair.Assign(nullptr); }), "<TJsonPair>assign error: nil to TJsonPair");
    TJsonValue value;
    value.Assign(&list);
    EXPECT_EQ(value.Stringify(), R"([{"a":"b"},{"a":"b"}])");
}

// A C++ locale whose decimal separator is a comma, as a Russian one would have.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return ' '; }
    std::string do_grouping() const override { return "\3"; }
};

// The C library's numbers in a comma-decimal locale for as long as it lives: ru_RU when
// the system has it, else one made for the test from a definition of LC_NUMERIC alone.
// Active() tells whether either could be had.
class CommaDecimalCLocale {
public:
    CommaDecimalCLocale() : FPrevious(setlocale(LC_NUMERIC, nullptr)) {
        if (const char* p = std::getenv("LOCPATH")) FOldLocPath = p;
        for (const char* name : {"ru_RU.UTF-8", "ru_RU.utf8"})
            if (setlocale(LC_NUMERIC, name) && Active()) return;
        qortest::WriteFile(FDir.Path() / "comma.def",
                           "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U00A0>\"\n"
                           "grouping 3\nEND LC_NUMERIC\n");
        const std::string cmd = "localedef -c -i '" + (FDir.Path() / "comma.def").string() +
                                "' -f UTF-8 '" + (FDir.Path() / "qor_comma").string() +
                                "' >/dev/null 2>&1";
        (void)std::system(cmd.c_str());  // warns of the categories it was not given
        setenv("LOCPATH", FDir.Path().c_str(), 1);
        setlocale(LC_NUMERIC, "qor_comma");
    }
    ~CommaDecimalCLocale() {
        setlocale(LC_NUMERIC, FPrevious.c_str());
        if (FOldLocPath)
            setenv("LOCPATH", FOldLocPath->c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    bool Active() const { return std::string(localeconv()->decimal_point) == ","; }

private:
    qortest::TempDir FDir;
    std::string FPrevious;
    std::optional<std::string> FOldLocPath;
};

TEST(Json, NumbersIgnoreTheLocale) {
    // Under a locale whose decimal separator is a comma, in the C++ library and in the C
    // library, numbers are still read and written with a point and without grouping;
    // "," is never a decimal separator in JSON.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    {
        CommaDecimalCLocale kLocale;
        if (kLocale.Active()) {  // without the locales package, only the C++ locale applies
            char probe[32];
            std::snprintf(probe, sizeof probe, "%.2f", 0.25);
            EXPECT_STREQ(probe, "0,25");  // the fixture does switch
        }

        TJson json;
        json.Parse(R"({"a":0.25,"b":1e3,"c":-0,"d":1234567.5,"e":-12.125e-2})");
        EXPECT_EQ(json.Values("a").AsString(), "0.25");
        EXPECT_EQ(json.Values("d").AsInteger(), 1234567);
        EXPECT_EQ(json.Stringify(), R"({"a":0.25,"b":1000,"c":-0,"d":1234567.5,"e":-0.12125})");
        TJsonValue written;
        written.AsNumber(98765.25L);
        EXPECT_EQ(written.Stringify(), "98765.25");
        written.AsString("3.5");
        EXPECT_EQ(written.AsInteger(), 3);
        EXPECT_EQ(ErrorOf([&] { json.Parse(R"({"a":0,25})"); }), "<TJsonPair>\"\" parse error: 25");
        EXPECT_EQ(ErrorOf([&] { written.Parse("0,25"); }), "<TJsonValue>\"\" parse error: 0,25");
    }
    std::locale::global(previous);
}

}  // namespace
