/*
 * Checks how counterparty records are found, read and written inside waybill party elements.
 * GetCounterpartType picks the record element, ReadCounterpart fills a TCounterpartRecord from it
 * under TCounterpartReading options, and AddCounterpartToXml writes one. Every test wraps its
 * content in a Shipper element that declares the waybill, ClientRef_v2 and an unrelated namespace,
 * so prefixes and namespaces can be varied per case. Written records are serialized and parsed
 * again before they are outlined and read back, so the write path is checked against the read
 * path.
 */
#include <gtest/gtest.h>

#include "uCounterpart.h"
#include "uEgaisXml.h"
#include "uText.h"

namespace {

// A waybill party element holding the given content, in the ClientRef_v2 vocabulary.
TXmlDocument Party(const std::string& sContent) {
    // The content is pasted in raw, so callers pass already-escaped XML; the x prefix maps to an
    // unrelated namespace so a case can give a record kind's local name outside ClientRef_v2.
    return LoadXmlFrom("<wb:Shipper xmlns:wb=\"" + EgaisNamespace("TTNSingle_v4") +
                       "\" xmlns:oref=\"" + EgaisNamespace("ClientRef_v2") +
                       "\" xmlns:x=\"urn:other\">" + sContent + "</wb:Shipper>");
}

// The element tree below a node: "name=text" for leaves, children indented.
void Outline(const TXmlNode& node, int iDepth, std::string& out) {
    // Only element children are walked, so text nodes such as whitespace between elements never
    // reach the outline.
    for (TXmlNode c = node.firstChild(); c; c = c.nextSibling()) {
        if (c.nodeType() != ntElement) continue;
        out.append(static_cast<size_t>(iDepth) * 2, ' ');
        out += c.nodeName();
        // A node counts as a leaf when it has no element children, and only leaves print their
        // text; an empty <oref:Existing/> therefore prints as "oref:Existing=".
        bool bLeaf = true;
        for (TXmlNode g = c.firstChild(); g; g = g.nextSibling())
            if (g.nodeType() == ntElement) bLeaf = false;
        if (bLeaf) out += "=" + c.text();
        out += "\n";
        // Children follow their parent two spaces deeper per level: a Country under address under
        // UL, at depth 2, gets four spaces.
        Outline(c, iDepth + 1, out);
    }
}

std::string Outline(const TXmlNode& node) {
    std::string out;
    Outline(node, 0, out);
    return out;
}

// When several kinds are present, the table expects a fixed precedence rather than document order
// (UL then FL gives FL, FO then TS gives TS). The local name decides whatever namespace its prefix
// maps to. With no known kind, the prefix is cleared and the node is null.
TEST(GetCounterpartType, FindsTheFirstKindInTableOrder) {
    struct Case {
        const char* content;
        const char* prefix;
        const char* id;  // ClientRegId of the node found
    };
    const Case cases[] = {
        {"<oref:UL><oref:ClientRegId>u</oref:ClientRegId></oref:UL>", "UL", "u"},
        {"<oref:UL><oref:ClientRegId>u</oref:ClientRegId></oref:UL>"
         "<oref:FL><oref:ClientRegId>f</oref:ClientRegId></oref:FL>",
         "FL", "f"},
        {"<oref:FO><oref:ClientRegId>o</oref:ClientRegId></oref:FO>"
         "<oref:TS><oref:ClientRegId>t</oref:ClientRegId></oref:TS>",
         "TS", "t"},
        {"<oref:FO><oref:ClientRegId>o</oref:ClientRegId></oref:FO>", "FO", "o"},
        {"<x:UL><oref:ClientRegId>x</oref:ClientRegId></x:UL>", "UL", "x"},  // another prefix
        {"<oref:XX/><oref:ClientRegId>1</oref:ClientRegId>", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        TXmlDocument doc = Party(c.content);
        // Seeded non-empty so the case proves the call overwrites the prefix, clearing it when
        // nothing matches.
        std::string sPrefix = "stale";
        TXmlNode node = GetCounterpartType(doc.documentElement(), sPrefix);
        EXPECT_EQ(sPrefix, c.prefix);
        // A node is expected exactly when a prefix is expected, because an empty prefix marks the
        // rows with no match.
        EXPECT_EQ(bool(node), *c.prefix != '\0');
        if (node) {
            EXPECT_EQ(GetChildNode(node, "oref:ClientRegId").text(), c.id);
        }
    }
}

// Plain copies of the record fields these tests check, compared after the record itself is gone.
struct TLoaded {
    bool bResult;
    std::string ClientRegId, FullName, ShortName, Country, RegionCode, Descr, Prefix;
    TVariant Inn, Kpp;
};

TLoaded Load(const TXmlNode& root) {
    TCounterpartRecord c;
    // A stale prefix shows whether ReadCounterpart resets TypePrefix; the missing-part cases
    // expect it emptied for an unknown kind.
    c.TypePrefix = "stale";
    TLoaded r;
    r.bResult = ReadCounterpart(root, c);
    r.ClientRegId = c.ClientRegId;
    r.FullName = c.FullName;
    r.ShortName = c.ShortName;
    r.Country = c.Country;
    r.RegionCode = c.RegionCode;
    r.Descr = c.Descr;
    r.Prefix = c.TypePrefix;
    r.Inn = c.Inn;
    r.Kpp = c.Kpp;
    return r;
}

// The same fields under each of the four kinds must read identically. The full name checks that
// the &amp; entity, the quotes and the Cyrillic come back decoded.
TEST(ReadCounterpart, ReadsEveryKindOfRecord) {
    for (const char* kind : {"UL", "FL", "TS", "FO"}) {
        SCOPED_TRACE(kind);
        const std::string k = kind;
        TXmlDocument doc = Party(
            "<oref:" + k +
            "><oref:ClientRegId>030000000001</oref:ClientRegId><oref:INN>7701</oref:INN>"
            "<oref:KPP>7702</oref:KPP><oref:FullName>ООО \"Ёж\" &amp; Ко</oref:FullName>"
            "<oref:ShortName>Ёж</oref:ShortName><oref:address><oref:Country>643</oref:Country>"
            "<oref:RegionCode> 77 </oref:RegionCode><oref:description>Москва</oref:description>"
            "</oref:address></oref:" +
            k + ">");
        TLoaded r = Load(doc.documentElement());
        EXPECT_TRUE(r.bResult);
        EXPECT_EQ(r.Prefix, k);
        EXPECT_EQ(r.ClientRegId, "030000000001");
        EXPECT_EQ(r.FullName, "ООО \"Ёж\" & Ко");
        EXPECT_EQ(r.ShortName, "Ёж");
        EXPECT_EQ(r.Country, "643");
        EXPECT_EQ(r.RegionCode, " 77 ") << "read as it stands";
        EXPECT_EQ(r.Descr, "Москва");
        EXPECT_TRUE(r.Inn == TVariant("7701"));
        EXPECT_TRUE(r.Kpp == TVariant("7702"));
    }
}

// The result depends on what is present: FullName alone or ClientRegId alone gives true, while
// ShortName alone gives false yet still sets the prefix. An unknown kind gives false with an empty
// prefix. In every row, absent INN and KPP stay null rather than empty strings.
TEST(ReadCounterpart, MissingPartsStayEmptyOrNull) {
    struct Case {
        const char* content;
        bool bResult;
        const char* id;
        const char* name;
        const char* prefix;
    };
    const Case cases[] = {
        {"<oref:FO><oref:FullName>Foreign Ltd</oref:FullName></oref:FO>", true, "", "Foreign Ltd",
         "FO"},
        {"<oref:UL><oref:ClientRegId>7</oref:ClientRegId></oref:UL>", true, "7", "", "UL"},
        {"<oref:UL><oref:ShortName>s</oref:ShortName></oref:UL>", false, "", "", "UL"},
        {"<oref:Other><oref:ClientRegId>7</oref:ClientRegId></oref:Other>", false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        TXmlDocument doc = Party(c.content);
        TLoaded r = Load(doc.documentElement());
        EXPECT_EQ(r.bResult, c.bResult);
        EXPECT_EQ(r.ClientRegId, c.id);
        EXPECT_EQ(r.FullName, c.name);
        EXPECT_EQ(r.Prefix, c.prefix);
        EXPECT_TRUE(r.Inn.IsNull());
        EXPECT_TRUE(r.Kpp.IsNull());
        EXPECT_EQ(r.Country, "");
        EXPECT_EQ(r.Descr, "");
    }
}

// The options of the one reader: the format says where the fields stand, the full
// address adds what partner replies and first-format waybills carry, the limits cut each
// text to its column; a second address fills only what the first left empty.
TEST(ReadCounterpart, ReadsEachFormatWithItsAddressAndLimits) {
    // The 160-character name, the 120-character area and the 13-digit INN all exceed the limits of
    // the second case (150, 100 and 12), so the limits show up as changed lengths.
    const std::string fields =
        "<oref:ClientRegId>030000000001</oref:ClientRegId><oref:INN>7701234567890</oref:INN>"
        "<oref:FullName>" +
        std::string(160, 'F') +
        "</oref:FullName><oref:address><oref:Country>643</oref:Country>"
        "<oref:city>Химки</oref:city><oref:area>" +
        std::string(120, 'a') + "</oref:area></oref:address>";
    const std::string other =
        "<oref:address><oref:Country>398</oref:Country><oref:RegionCode>50</oref:RegionCode>"
        "<oref:city>Москва</oref:city><oref:house>7</oref:house></oref:address>";
    struct Case {
        const char* Name;
        std::string Content;
        TCounterpartReading How;
        std::string
            Expected;  // id|prefix|INN|full name length|country|region|city|area length|house
    };
    // Without FullAddress, city and area stay empty even when present. The Flat format reads
    // fields straight off the given element, so a wrapped record read as Flat yields nothing.
    const Case cases[] = {
        {"a record",
         "<oref:UL>" + fields + "</oref:UL>",
         {},
         "030000000001|UL|7701234567890|160|643|||0|"},
        {"a record, full address and limits",
         "<oref:UL>" + fields + "</oref:UL>",
         {.FullAddress = true, .ColumnLimits = true},
         "030000000001|UL|770123456789|150|643||Химки|100|"},
        {"the first format reads the element itself",
         fields,
         {.Format = TCounterpartFormat::Flat, .FullAddress = true},
         "030000000001||7701234567890|160|643||Химки|120|"},
        {"a record in the first format is not its fields",
         "<oref:UL>" + fields + "</oref:UL>",
         {.Format = TCounterpartFormat::Flat},
         "|||0||||0|"},
    };
    // Lengths count UTF-8 characters, so the limits are checked in characters, not bytes; a null
    // INN prints as an empty field.
    auto outline = [](const TCounterpartRecord& r) {
        return r.ClientRegId + "|" + r.TypePrefix + "|" +
               (r.Inn.IsNull() ? std::string() : r.Inn.AsString()) + "|" +
               std::to_string(Utf8Length(r.FullName)) + "|" + r.Country + "|" + r.RegionCode + "|" +
               r.City + "|" + std::to_string(Utf8Length(r.Area)) + "|" + r.House;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TXmlDocument doc = Party(c.Content);
        TCounterpartRecord r;
        ReadCounterpart(doc.documentElement(), r, c.How);
        EXPECT_EQ(c.Expected, outline(r));
    }
    // A second address sits directly under the Shipper. Read after the record, it adds the region
    // 50 and the house 7 the first address lacked, while Country stays 643 and City stays Химки.
    TXmlDocument doc = Party("<oref:UL>" + fields + "</oref:UL>" + other);
    TCounterpartRecord r;
    const TCounterpartReading how{.FullAddress = true};
    ReadCounterpart(doc.documentElement(), r, how);
    ReadCounterpartAddress(GetChildNode(doc.documentElement(), "oref:address"), r, how);
    EXPECT_EQ("030000000001|UL|7701234567890|160|643|50|Химки|120|7", outline(r));
    // A null node makes ReadCounterpart return false, yet the record is still cleared, including
    // the stale City.
    TCounterpartRecord none;
    none.City = "stale";
    EXPECT_FALSE(ReadCounterpart(TXmlNode(), none));
    EXPECT_EQ("", none.City);
}

// Each row writes one record into an empty Shipper and compares the outline of the reparsed
// result. The rows show what gets dropped: INN and KPP for FO and for TS even when given, a region
// of " 00", a blank description, and the whole address when the country is empty. A padded " 50"
// is written trimmed.
TEST(AddCounterpartToXml, WritesTheRecordOfEachKind) {
    struct Case {
        const char* kind;
        const char* inn;
        const char* kpp;
        const char* country;
        const char* region;
        const char* descr;
        const char* outline;
    };
    const Case cases[] = {
        {"UL", "7701234567", "770101001", "643", "77", "Москва",
         "oref:UL\n  oref:ClientRegId=0300\n  oref:INN=7701234567\n  oref:KPP=770101001\n"
         "  oref:FullName=ООО <\"Ёж\"> & Ко\n  oref:ShortName=Ёж\n  oref:address\n"
         "    oref:Country=643\n    oref:RegionCode=77\n    oref:description=Москва\n"},
        {"UL", "7701234567", "770101001", "643", " 00 ", "",
         "oref:UL\n  oref:ClientRegId=0300\n  oref:INN=7701234567\n  oref:KPP=770101001\n"
         "  oref:FullName=ООО <\"Ёж\"> & Ко\n  oref:ShortName=Ёж\n  oref:address\n"
         "    oref:Country=643\n"},
        {"FL", "770123456789", "", "643", " 50", "",
         "oref:FL\n  oref:ClientRegId=0300\n  oref:INN=770123456789\n"
         "  oref:FullName=ООО <\"Ёж\"> & Ко\n  oref:ShortName=Ёж\n  oref:address\n"
         "    oref:Country=643\n    oref:RegionCode=50\n"},  // cards may hold it padded
        {"FO", "", "", "276", "77", "Berlin",
         "oref:FO\n  oref:ClientRegId=0300\n  oref:FullName=ООО <\"Ёж\"> & Ко\n"
         "  oref:ShortName=Ёж\n  oref:address\n    oref:Country=276\n"
         "    oref:description=Berlin\n"},
        // A kind chosen on the card with Russian numbers still left on it.
        {"TS", "600900114077", "600901001", "398", "77", "",
         "oref:TS\n  oref:ClientRegId=0300\n  oref:FullName=ООО <\"Ёж\"> & Ко\n"
         "  oref:ShortName=Ёж\n  oref:address\n    oref:Country=398\n"},
        {"UL", "1", "2", "", "", "",
         "oref:UL\n  oref:ClientRegId=0300\n  oref:INN=1\n  oref:KPP=2\n"
         "  oref:FullName=ООО <\"Ёж\"> & Ко\n  oref:ShortName=Ёж\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " region '" + c.region + "'");
        TXmlDocument doc = Party("");
        TXmlNode root = doc.documentElement();
        EXPECT_TRUE(AddCounterpartToXml(doc, root, "0300", "ООО <\"Ёж\"> & Ко", "Ёж", c.inn, c.kpp,
                                        c.country, c.region, c.kind, c.descr));
        // Through text and back, as the document travels.
        TXmlDocument again = LoadXmlFrom(doc.xml());
        EXPECT_EQ(Outline(again.documentElement()), c.outline);
        TXmlNode record = again.documentElement().firstChild();
        // The record element must really be in the ClientRef_v2 namespace, not merely carry the
        // oref prefix.
        EXPECT_EQ(record.namespaceURI(), EgaisNamespace("ClientRef_v2"));

        TLoaded r = Load(again.documentElement());
        EXPECT_TRUE(r.bResult);
        EXPECT_EQ(r.Prefix, c.kind);
        EXPECT_EQ(r.FullName, "ООО <\"Ёж\"> & Ко");
        // INN reads back null exactly when the outline holds no INN element.
        EXPECT_EQ(r.Inn.IsNull(), std::string(c.outline).find("oref:INN") == std::string::npos);
        EXPECT_EQ(r.Country, c.country);
    }
}

// An empty ClientRegId raises Exception naming the counterparty's full name. The outline
// afterwards shows the existing child untouched and no partial record left behind.
TEST(AddCounterpartToXml, RecordWithoutIdRaisesAndAddsNothing) {
    TXmlDocument doc = Party("<oref:Existing/>");
    TXmlNode root = doc.documentElement();
    try {
        AddCounterpartToXml(doc, root, "", "ООО Ёж", "", "1", "2", "643", "77", "UL", "");
        ADD_FAILURE() << "added";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "ClientRegID контрагента \"ООО Ёж\" не указан.");
    }
    EXPECT_EQ(Outline(root), "oref:Existing=\n");
}

}  // namespace
