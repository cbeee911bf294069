// What the incoming readers take from a received document, short of storing it. The
// document is loaded as the readers load it, the queries the readers run on a whole
// document find its kind and its values, and it is walked with the reading helpers the
// readers share: elements by name, counterparty records, the values of waybill positions
// and headers with their limits, the head a waybill is stored with, the dates and
// quantities of rests reports, the marks of a mark-code reply. Any bytes give values
// that keep those helpers' promises, or one of the errors a reader refuses a document
// with (EXmlException from the loader, EQorJobException, EConvertError); nothing else.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "uCommon.h"
#include "uCounterpart.h"
#include "uDateTime.h"
#include "uEgaisXml.h"
#include "uProductJobs.h"
#include "uQorJob.h"
#include "uRestsJobs.h"
#include "uText.h"
#include "uTicketReader.h"
#include "uWayBillStatements.h"
#include "uWayBillV2Reader.h"

using namespace incoming;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Elements and children looked at per document and per parent: the loops of a long
// waybill add time, not cases.
constexpr size_t kMaxElements = 2000;
constexpr size_t kMaxChildren = 64;

class TFuzzJob : public TQorJob {
public:
    const char* ClassName() const override { return "TFuzzJob"; }
    void DoJob() override {}
};

TQorJob& FuzzJob() {
    static TFuzzJob job;
    return job;
}

// The waybill readers' shared reading: a position as the storing stage takes it and the
// head's parameters.
class TWayBillReading : public TWayBillV2Reader {
public:
    explicit TWayBillReading(int iVersion)
        : TWayBillV2Reader(FuzzJob(), "WayBill_v" + std::to_string(iVersion), iVersion) {}
    using TWayBillReader::CompleteHead;
    using TWayBillReader::LineOf;
};

// The queries the readers run on a whole document, each a fixed text: none may fail.
const char* const kReaderQueries[] = {
    "ns:Documents/ns:Document/ns:WayBill_v4",
    "ns:Documents/ns:Document/ns:WayBill_v3",
    "ns:Documents/ns:Document/ns:WayBill_v2",
    "//ns:WayBill/wb:Identity",
    "//ns:WayBill/wb:Header/wb:Date",
    "//wb:Supplier[1]",
    "//tc:DocType[1]",
    "//wt:IsConfirm[1]",
    "//wt:WBRegId[1]",
    "//wt:Note[1]",
    "//tc:Comments[1]",
    "//tc:RegID[1]",
    "//tc:Identity[1]",
    "//tc:TransportId[1]",
    "//tc:Conclusion[1]",
    "//tc:Result[1]",
    "//tc:OperationName",
    "//tc:OperationResult/tc:OperationName",
    "//tc:OperationResult/tc:OperationResult",
    "//tc:OperationResult/tc:OperationComment",
    "//ns:Ticket[1]",
    "//ns:Ticket/tc:RegID[1]",
    "//ns:Ticket/tc:OperationResult/tc:OperationResult[1]",
    "ns:Documents/ns:Document/ns:TTNInformF2Reg",
    "ns:Documents/ns:Document/ns:TTNInformBReg",
    "//ns:Document/ns:ActInventoryInformF2Reg",
    "//ns:Document/ns:ActInventoryInformBReg",
    "ns:Documents/ns:Document/ns:WayBillAct_v4",
    "ns:Documents/ns:Document/ns:WayBillAct",
    "ns:Documents/ns:Document/ns:ReplyForm1",
    "//ns:Document[1]",
    "//ns:ReplyRests_v2",
    "//ns:ReplyRestsShop_v2",
    "//ns:ReplyRestBCode",
};

// The value helpers on one text of the document, with what each of them promises.
void CheckValue(const std::string& text) {
    const std::string trimmed = Trim(text);
    // A line is found again by the number its waybill gave it, whichever reader trims
    // the identity: the number is the same either way and fits 32 bits.
    const TVariant id = PositionIdOf(text);
    Check(id.IsInteger() && id.AsInt64() >= INT32_MIN && id.AsInt64() <= INT32_MAX);
    Check(id == PositionIdOf(trimmed));
    int64_t v = 0;
    if (TryStrToInt64(trimmed, v) && v >= INT32_MIN && v <= INT32_MAX) Check(id.AsInt64() == v);

    for (size_t n : {5, 20, 50, 150}) {
        const std::string left = Utf8Left(text, n);
        Check(Utf8Length(left) <= n && text.compare(0, left.size(), left) == 0);
    }
    const std::string shortened = Utf8HeadAndTail(text, 256);
    Check(Utf8Length(shortened) <= 512);
    if (Utf8Length(text) <= 512) Check(shortened == text);

    const TVariant tranType = TranTypeOf(TVariant(text));
    Check(tranType.IsInteger() || tranType.AsString() == "0");
    if (Utf8Length(text) <= 5) Check(PriceOf(TVariant(text)) == TVariant(text));
    try {
        (void)PriceOf(TVariant(text));
    } catch (const EConvertError&) {
    }
    try {
        (void)StrToDouble(text);
    } catch (const EConvertError&) {
    }

    // A report's moment: the parts it was read from, the date as given unless the day
    // does not exist in that month.
    try {
        const TDateTimeParts p = DecodeDateTime(EgaisDateTime(text));
        auto part = [&text](size_t from, size_t count) {
            int64_t value = -1;
            Check(TryStrToInt64(text.substr(from, count), value));
            return int(value);
        };
        Check(p.Hour == part(11, 2) && p.Minute == part(14, 2) && p.Second == part(17, 2));
        const int year = part(0, 4), month = part(5, 2), day = part(8, 2);
        static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool bLeap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        if (day <= kDays[month - 1] && !(month == 2 && day == 29 && !bLeap))
            Check(p.Year == year && p.Month == month && p.Day == day);
    } catch (const EQorJobException&) {
    }
}

// The element helpers on one parent: a child found by name comes no later than the
// first element of that very name, a counterparty record is the first kind present and
// is read as promised.
void CheckElement(const TXmlNode& parent) {
    std::vector<TXmlNode> children;
    for (const TXmlNode& child : parent.childNodes()) {
        if (children.size() == kMaxChildren) break;
        children.push_back(child);
    }
    for (size_t i = 0; i < children.size(); ++i) {
        if (children[i].nodeType() != ntElement) continue;
        const std::string name = children[i].nodeName();
        const TXmlNode found = GetChildNode(parent, name);
        size_t at = 0;
        while (at <= i && !(children[at] == found)) ++at;
        Check(at <= i);
        Check(found.nodeName() == name || NodeShortName(found.nodeName()) == NodeShortName(name));
    }

    std::string sPrefix;
    const TXmlNode record = GetCounterpartType(parent, sPrefix);
    TCounterpartRecord r;
    const bool bLoaded = ReadCounterpart(parent, r);
    Check(r.TypePrefix == sPrefix);
    if (!record) {
        Check(sPrefix.empty() && !bLoaded && r.ClientRegId.empty() && r.Inn.IsNull());
        return;
    }
    Check(record == GetChildNode(parent, "oref:" + sPrefix));
    for (const char* prefix : cEGAIS_COUNTERPART_PREFIX_LIST) {
        if (sPrefix == prefix) break;
        Check(!GetChildNode(parent, std::string("oref:") + prefix));
    }
    Check(bLoaded == (!r.ClientRegId.empty() || !r.FullName.empty()));
}

// The head a waybill is stored with: every parameter the head statement declares, set
// once, the cut values within their columns.
// The statement has the parameter :name, followed (after any white space) by a comma or
// the closing parenthesis of its list.
bool NamesParameter(std::string_view sql, const std::string& name) {
    const std::string param = ":" + name;
    for (size_t at = sql.find(param); at != std::string_view::npos; at = sql.find(param, at + 1)) {
        size_t next = at + param.size();
        while (next < sql.size() && std::isspace(static_cast<unsigned char>(sql[next]))) ++next;
        if (next < sql.size() && (sql[next] == ',' || sql[next] == ')')) return true;
    }
    return false;
}

void CheckHead(const TWayBillReading& reading, const TWayBillHeader& values,
               const std::string& sKey) {
    TWayBillHead head;
    head.Key = sKey;
    reading.CompleteHead(head, values, "https://utm/opt/out/WayBill_v4/1", "030000000001");
    std::set<std::string> names;
    for (const auto& [name, value] : head.Params) {
        Check(names.insert(name).second);
        Check(NamesParameter(kHeadSql, name));
        if (name == "DOC_NUMBER") Check(Utf8Length(value.AsString()) <= 20);
    }
    Check(names.size() == 32);
}

// A position as the storing stage takes it.
void CheckLine(const TWayBillLine& line) {
    Check(line.PositionId.IsInteger());
    for (const TVariant* v : {&line.Pack, &line.Party})
        Check(v->IsNull() || Utf8Length(v->AsString()) <= 20);
}

// The version-1 waybill: everything found by XPath over the whole document.
void ReadWayBillV1(const TXmlDocument& xml) {
    static const TWayBillReading reading(1);
    auto text = [](const TXmlNode& from, const std::string& sXPath) {
        const TXmlNode n = from.selectSingleNode(sXPath);
        return n ? n.text() : std::string();
    };
    size_t count = 0;
    for (const TXmlNode& position : xml.selectNodes("//wb:Position")) {
        if (++count > kMaxChildren) break;
        const std::string sAlcCode = text(position, "./wb:Product/pref:AlcCode");
        const std::string missing = MissingOfPosition(sAlcCode, text(position, "./wb:Quantity"),
                                                      text(position, "./wb:Price"));
        if (!missing.empty()) {
            (void)RefusedPositionLine(text(position, "./wb:Identity"), missing);
            continue;
        }
        CheckLine(TWayBillReading::LineOf(
            position, sAlcCode, [&](const std::string& sName, size_t iMaxChars) {
                const TXmlNode n = position.selectSingleNode("./wb:" + sName);
                if (!n) return TVariant::Null();
                return iMaxChars ? TVariant(Utf8Left(n.text(), iMaxChars)) : TVariant(n.text());
            }));
        (void)position.selectSingleNode("./wb:InformA/pref:RegId");
        (void)position.selectNodes("./wb:InformB/pref:InformBItem[*]/pref:BRegId");
    }
    TWayBillHeader values;
    values.Number = text(xml, "//wb:Header/wb:NUMBER");
    for (const TWayBillReader::TTransportField& f : TWayBillReader::TransportFields()) {
        const TXmlNode n =
            xml.selectSingleNode("//wb:Header/wb:Transport/wb:" + std::string(f.Name));
        values.Transport.push_back(n ? TVariant(Utf8Left(n.text(), f.MaxChars)) : TVariant());
    }
    CheckHead(reading, values, text(xml, "//ns:WayBill/wb:Identity"));
}

// Waybills of versions 2 to 4: the document element read child by child, below the
// version's root or else the document's first child.
void ReadWayBill(const TXmlDocument& xml, int iVersion) {
    static const TWayBillReading readings[] = {TWayBillReading(2), TWayBillReading(3),
                                               TWayBillReading(4)};
    const TWayBillReading& reading = readings[iVersion - 2];
    TXmlNode root =
        xml.selectSingleNode("ns:Documents/ns:Document/ns:WayBill_v" + std::to_string(iVersion));
    if (!root) root = xml.firstChild();
    if (!root) return;
    const TXmlNode header = GetChildNode(root, "wb:Header");
    if (!header) return;
    for (const char* party : {"wb:Shipper", "wb:Consignee", "wb:Supplier"}) {
        TCounterpartRecord r;
        if (const TXmlNode node = GetChildNode(header, party)) (void)ReadCounterpart(node, r);
    }
    const TXmlNode content = GetChildNode(root, "wb:Content");
    size_t count = 0;
    for (TXmlNode position = content ? content.firstChild() : TXmlNode(); position;
         position = position.nextSibling()) {
        if (position.nodeType() != ntElement) continue;
        if (++count > kMaxChildren) break;
        const TXmlNode product = GetChildNode(position, "wb:Product");
        const std::string missing = product ? MissingOfPosition(ChildText(product, "pref:AlcCode"),
                                                                ChildText(position, "wb:Quantity"),
                                                                ChildText(position, "wb:Price"))
                                            : "wb:Product";
        if (!missing.empty()) {
            (void)RefusedPositionLine(ChildText(position, "wb:Identity"), missing);
            continue;
        }
        TCounterpartRecord producer;
        if (const TXmlNode node = GetChildNode(product, "pref:Producer"))
            (void)ReadCounterpart(node, producer);
        CheckLine(TWayBillReading::LineOf(position, ChildText(product, "pref:AlcCode"),
                                          [&](const std::string& sName, size_t iMaxChars) {
                                              return ChildValue(position, "wb:" + sName, iMaxChars);
                                          }));
        if (const TXmlNode informF1 = GetChildNode(position, "wb:InformF1"))
            (void)Utf8Left(ChildText(informF1, "pref:RegId"), 50);
        if (const TXmlNode informF2 = GetChildNode(position, "wb:InformF2"))
            for (TXmlNode item = informF2.firstChild(); item; item = item.nextSibling())
                (void)GetChildNode(item, "pref:F2RegId");
    }
    const TXmlNode transport = GetChildNode(header, "wb:Transport");
    TWayBillHeader values;
    values.Number = ChildText(header, "wb:NUMBER");
    values.Date = ChildValue(header, "wb:Date");
    values.TranType = ChildValue(transport, "wb:TRAN_TYPE");
    for (const TWayBillReader::TTransportField& f : TWayBillReader::TransportFields()) {
        const TVariant v = ChildValue(transport, "wb:" + std::string(f.Name), f.MaxChars);
        Check(v.IsNull() || Utf8Length(v.AsString()) <= f.MaxChars);
        values.Transport.push_back(v);
    }
    values.Base = ChildValue(header, "wb:Base", 150);
    values.Note = ChildValue(header, "wb:Note", 200);
    CheckHead(reading, values, ChildText(root, "wb:Identity"));
}

// A rests report: its moment, the quantity and the producer's record of every position.
void ReadRests(const TXmlNode& reply) {
    if (const TXmlNode date = GetChildNode(reply, "rst:RestsDate"))
        (void)EgaisDateTime(date.text());
    const TXmlNode products = GetChildNode(reply, "rst:Products");
    size_t count = 0;
    for (const TXmlNode& position : products ? products.childNodes() : TXmlNodeList()) {
        if (++count > kMaxChildren) break;
        const std::string sQuantity = Trim(ChildText(position, "rst:Quantity"));
        if (!sQuantity.empty()) (void)StrToDouble(sQuantity);
        const TXmlNode product = CheckChildNode(position, "rst:Product");
        std::string sPrefix;
        for (const char* party : {"pref:Producer", "pref:Importer"})
            if (const TXmlNode node = GetChildNode(product, party))
                (void)GetCounterpartType(node, sPrefix);
    }
}

// A mark-code reply: every element a mark must have.
void ReadBarcodes(const TXmlNode& document) {
    const TXmlNode reply = CheckChildNode(document, "ns:ReplyBarcode");
    CheckChildNode(reply, "bk:QueryNumber");
    size_t count = 0;
    for (const TXmlNode& mark : CheckChildNode(reply, "bk:Marks").childNodes()) {
        if (mark.nodeType() != ntElement) continue;
        if (++count > kMaxChildren) break;
        int64_t identity = 0;
        (void)TryStrToInt64(Trim(CheckChildNode(mark, "bk:Identity").text()), identity);
        for (const char* name : {"bk:Type", "bk:Rank", "bk:Number", "bk:Barcode"})
            (void)Utf8Length(CheckChildNode(mark, name).text());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TXmlDocument xml;
    try {
        xml = LoadXmlFrom(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const EXmlException&) {
        return 0;
    }
    for (const char* query : kReaderQueries)
        if (const TXmlNode found = xml.selectSingleNode(query)) CheckValue(found.text());

    size_t count = 0;
    for (const TXmlNode& element : xml.selectNodes("//*")) {
        if (++count > kMaxElements) break;
        CheckElement(element);
        if (!element.firstChild() || element.firstChild().nodeType() != ntElement)
            CheckValue(element.text());
        if (const std::optional<std::string> replyId = element.getAttribute("replyId")) {
            Check(TTicketReader::SameReplyId(*replyId, *replyId) == !replyId->empty());
            Check(!TTicketReader::SameReplyId(*replyId + " ", *replyId));
        }
    }

    // Each reading as far as it goes: its refusals are what a reader says of the document.
    auto read = [](auto&& reading) {
        try {
            reading();
        } catch (const EQorJobException&) {
        } catch (const EConvertError&) {
        }
    };
    read([&] { ReadWayBillV1(xml); });
    for (int iVersion : {2, 3, 4}) read([&] { ReadWayBill(xml, iVersion); });
    for (const char* query : {"//ns:ReplyRests_v2", "//ns:ReplyRestsShop_v2"})
        if (const TXmlNode reply = xml.selectSingleNode(query)) read([&] { ReadRests(reply); });
    if (const TXmlNode document = xml.selectSingleNode("//ns:Document[1]"))
        read([&] { ReadBarcodes(document); });
    return 0;
}
