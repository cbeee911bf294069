// The UTM's document lists read entry by entry: what each <url> gives, and the lists
// that are refused as a whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uUtmList.h"
#include "uXml.h"

namespace {

// Joins each entry as its url, a space and its replyId in brackets, then a space, so an entry
// without replyId reads "url [] ". The callback returns false once stopAfter entries are seen, and
// that ends the reading. With stopAfter 2, the first call gives seen 1 and true, and the second
// gives seen 2 and false. The default SIZE_MAX never stops it.
std::string Entries(const std::string& list, size_t stopAfter = SIZE_MAX) {
    std::string out;
    size_t seen = 0;
    ForEachListedDocument(list, [&](const TListedDocument& d) {
        out += d.Url + " [" + d.ReplyId + "] ";
        return ++seen < stopAfter;
    });
    return out;
}

TEST(UtmListReader, GivesEachUrlWithItsTransportIdInDocumentOrder) {
    struct TCase {
        const char* What;
        std::string List, Expected;
    };
    // Each case pairs a list with the joined entries expected; an empty expectation means no entry
    // was given and nothing was raised. The NUL case is built with an explicit length of 33, so
    // the string keeps both NUL bytes and the second root after the first.
    const TCase cases[] = {
        {"a UTM's /opt/in",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<A>"
         "<url replyId=\"a1-b2\">http://u:8080/opt/in/WayBill_v4/1</url>"
         "<url replyId=\"c3\">http://u:8080/opt/in/WayBill_v4/2</url><ver>2</ver></A>",
         "http://u:8080/opt/in/WayBill_v4/1 [a1-b2] http://u:8080/opt/in/WayBill_v4/2 [c3] "},
        {"no documents", "<?xml version=\"1.0\"?><A><ver>2</ver></A>", ""},
        {"an empty root", "<A/>", ""},
        {"blanks trimmed, no replyId, an empty url",
         "<A><url>\n  http://u/opt/out/Ticket/7 \r\n</url><url replyId=\"x\"/></A>",
         "http://u/opt/out/Ticket/7 []  [x] "},
        {"text in pieces: CDATA, an entity, a child element",
         "<A><url replyId=\"r\">http://u/opt/<![CDATA[out]]>/a&amp;b<i>/1</i></url></A>",
         "http://u/opt/out/a&b/1 [r] "},
        {"a url in a namespace is not the UTM's",
         "<A xmlns:n=\"urn:x\"><n:url>http://n/1</n:url><url>http://u/2</url></A>",
         "http://u/2 [] "},
        {"a NUL ends the text, as for every other document",
         std::string("<A><url>http://u/4</url></A>\0<B>\0", 33), "http://u/4 [] "},
        {"UTF-8 whatever the declaration says",
         "<?xml version=\"1.0\" encoding=\"UTF-7\"?><A><url>http://u/a+b-c</url></A>",
         "http://u/a+b-c [] "},
        {"nested deeper, and a byte-order mark before the markup",
         "\xEF\xBB\xBF<A><list><url replyId=\"Ю\">http://u/3</url></list></A>", "http://u/3 [Ю] "},
    };
    for (const TCase& c : cases) EXPECT_EQ(Entries(c.List), c.Expected) << c.What;
    // CountListedDocuments agrees with the entries given: two urls in the first case, and none in
    // the list that holds only a ver.
    EXPECT_EQ(CountListedDocuments(cases[0].List), 2);
    EXPECT_EQ(CountListedDocuments(cases[1].List), 0);
}

TEST(UtmListReader, StopsWhereTheCallerHasFoundWhatItLooksFor) {
    std::string list = "<A>";
    for (int i = 1; i <= 3; ++i)
        list +=
            "<url replyId=\"r" + std::to_string(i) + "\">http://u/" + std::to_string(i) + "</url>";
    // What follows the entry found is not read: not even its broken end.
    EXPECT_EQ(Entries(list + "</A>", 2), "http://u/1 [r1] http://u/2 [r2] ");
    // Without its closing tag the list still gives its first entry and raises nothing, because
    // reading stops before the cut end is reached.
    EXPECT_EQ(Entries(list, 1), "http://u/1 [r1] ");
}

TEST(UtmListReader, RefusesWhatIsNoWholeList) {
    using namespace std::string_literals;
    const std::string refused[] = {
        "",
        "Bad gateway",
        "<html><body>Bad gateway",
        "<A><url>http://u/1</url>",  // cut: the entries read were not a whole list
        "<A><url>http://u/1</A>",
        "<A><url>http://u/1</url>\0</A>"s,  // the NUL ends the text before the list's end
        // An entity that expands a thousandfold at each level: refused before any use.
        "<!DOCTYPE A [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<A><url>&b;</url></A>",
        "<!DOCTYPE A SYSTEM \"file:///etc/passwd\"><A><url>http://u/1</url></A>",
        "<!DOCTYPE A><A/>",
    };
    for (const std::string& list : refused) {
        int given = 0;
        // Every list here must raise EXmlException. Entries of a cut list may reach the callback
        // before the raise, so given is checked only for lists with a DOCTYPE, which are refused
        // before any entry is given.
        EXPECT_THROW(ForEachListedDocument(list,
                                           [&](const TListedDocument&) {
                                               ++given;
                                               return true;
                                           }),
                     EXmlException)
            << list;
        if (list.find("DOCTYPE") != std::string::npos) {
            EXPECT_EQ(given, 0) << "nothing of a list with a DOCTYPE is given: " << list;
        }
    }
}

}  // namespace
