// The bodies of the documents that change the organisation's own EGAIS balance: the
// charge-on acts (goods put on the warehouse or shop register), the write-off acts
// (goods taken off them) and the transfers between the two registers.
#include <cmath>
#include <optional>

#include "uCommon.h"
#include "uDocStatus.h"
#include "uDocumentBodies.h"
#include "uDocumentStatements.h"
#include "uLogger.h"
#include "uText.h"

namespace {

const char* const kSqlChargeOnHead = R"sql(
    SELECT h.*
    FROM rg_egais_doc_head h
    WHERE h.ID = :ID AND UTM_DOC_TYPE = :UTM_DOC_TYPE
)sql";

const char* const kSqlWriteOffHead = R"sql(
    SELECT h.*
    FROM rg_egais_doc_head h
    WHERE h.ID = :ID AND UTM_DOC_TYPE = :UTM_DOC_TYPE
)sql";

const char* const kSqlTransferHead = R"sql(
    SELECT h.*
    FROM rg_egais_doc_head h
    WHERE h.ID = :ID AND ((UTM_DOC_TYPE = :TO_SHOP) OR (UTM_DOC_TYPE = :FROM_SHOP))
)sql";

// The marks the acts take are longer than this, in characters.
constexpr int kMarkLongerThan = 60;

const char* const kNoQuantity =
    "Количество товара для списания у одной или нескольких позиций не указано";

// The longest header note the act schemas take, in characters; the column holds 1000.
constexpr size_t kMaxActNote = 500;

bool IsSet(const TQuery& row, const std::string& sColumn) {
    return !Trim(XmlText(row, sColumn)).empty();
}

void TextWhenSet(TDocFrame& F, TXmlNode parent, const std::string& sName, const TQuery& row,
                 const std::string& sColumn) {
    if (IsSet(row, sColumn)) F.Text(parent, sName, XmlText(row, sColumn));
}

std::string Note(const TQuery& head) {
    return Utf8Left(XmlText(head, "ACT_NOTE"), kMaxActNote);
}

// The line's quantity without its sign; a NULL or zero quantity cannot be written off.
double RequiredQuantity(const TQuery& line) {
    const TVariant quantity = line.FieldByName("QUANTITY");
    const double value = quantity.IsNull() ? 0 : std::fabs(quantity.AsDouble());
    if (value == 0) throw EDocumentBuilderException(kNoQuantity);
    return value;
}

// The counterparty record of the inventory acts from the columns of prefix X ("c" the
// producer, "i" the importer): its kind comes from its country and tax numbers (the
// card's own TYPE_PREFIX is not used); the shop acts write the tax numbers before the
// registration id.
void ActCounterpart(TDocFrame& F, TXmlNode owner, const TQuery& row, const std::string& X,
                    bool bShopOrder, const char* sNoRegIdText) {
    std::string sInn = XmlText(row, X + "INN");
    std::string sKpp = XmlText(row, X + "KPP");
    const std::string sCountry = XmlText(row, X + "COUNTRY");
    const std::string sRegion = Trim(XmlText(row, X + "REGION_CODE"));
    const std::string sDescription = XmlText(row, X + "DESCRIPTION");
    const std::string sKind = TDocBuilder::GetCounterpartCode(sCountry, sInn, sKpp);
    const std::string sRegId = XmlText(row, X + "CLIENTREG_ID");
    if (Trim(sRegId).empty()) throw EDocumentBuilderException(sNoRegIdText);

    TXmlNode record = F.Element(owner, "oref:" + sKind);
    auto taxNumbers = [&] {
        if (!sInn.empty()) F.Text(record, "oref:INN", sInn);
        if (!sKpp.empty()) F.Text(record, "oref:KPP", sKpp);
    };
    if (bShopOrder) taxNumbers();
    F.Text(record, "oref:ClientRegId", sRegId);
    if (!bShopOrder) taxNumbers();
    F.Text(record, "oref:FullName", XmlText(row, X + "FULL_NAME"));
    TextWhenSet(F, record, "oref:ShortName", row, X + "SHORT_NAME");
    // Foreign records carry no Russian region; "00" means none.
    const bool bRegion = !sRegion.empty() && sRegion != "00" && sKind != "FO" && sKind != "TS";
    if (!sCountry.empty() || !sRegion.empty() || !sDescription.empty()) {
        TXmlNode address = F.Element(record, "oref:address");
        if (!sCountry.empty()) F.Text(address, "oref:Country", sCountry);
        if (bRegion) F.Text(address, "oref:RegionCode", sRegion);
        if (!sDescription.empty()) F.Text(address, "oref:description", sDescription);
    }
}

const char* UnitType(const TQuery& line) {
    return IsSet(line, "CAPACITY") ? "Packed" : "Unpacked";
}

// The product of a shop act (charge-on or write-off) in the shop acts' order.
void ShopProduct(TDocFrame& F, TXmlNode product, const TQuery& line) {
    F.Text(product, "pref:UnitType", UnitType(line));
    F.Text(product, "pref:Type", "АП");
    F.Text(product, "pref:FullName", XmlText(line, "FULL_NAME"));
    TextWhenSet(F, product, "pref:ShortName", line, "SHORT_NAME");
    F.Text(product, "pref:AlcCode", XmlText(line, "ALC_CODE"));
    TextWhenSet(F, product, "pref:Capacity", line, "CAPACITY");
    TextWhenSet(F, product, "pref:AlcVolume", line, "ALC_VOLUME");
    F.Text(product, "pref:ProductVCode", XmlText(line, "V_CODE"));
    if (IsSet(line, "cCLIENTREG_ID"))
        ActCounterpart(F, F.Element(product, "pref:Producer"), line, "c", true,
                       "Producer ClientRegId is empty");
}

// The marks of every line of the act, one statement for the act.
TLineRows ActMarks(TDocFrame& F) {
    return TLineRows(F.Db(), kSqlDocLongMarks,
                     {{"ID", F.DocId()}, {"LONGER_THAN", kMarkLongerThan}}, {"MARK_CODE"});
}

// The certificates of every line of the act with what the Form A tells, one statement
// for the act.
TLineRows ActInforms(TDocFrame& F) {
    return TLineRows(F.Db(), kSqlDocInforms, {{"ID", F.DocId()}},
                     {"INFORM_TYPE", "INFORM_REG_ID", "QUANTITY", "BOTTLING_DATE", "TTN_NUMBER",
                      "TTN_DATE", "EGAIS_FIX_NUM", "EGAIS_FIX_DATE"});
}

int64_t LineId(const TQuery& line) {
    return line.FieldByName("ID").AsInt64();
}

// The line's marks below a new element of that name, one element sMarkElement each;
// nothing when the line has none.
void Marks(TDocFrame& F, TXmlNode position, const TLineRows& marks, const TQuery& line,
           const char* sInfoElement, const char* sMarkElement) {
    const std::vector<TLineRows::TRow>& rows = marks.Of(LineId(line));
    if (rows.empty()) return;
    TXmlNode info = F.Element(position, sInfoElement);
    for (const TLineRows::TRow& mark : rows)
        F.Text(info, sMarkElement, marks.Text(mark, "MARK_CODE"));
}

// The line's certificate of that type ("A", "B"), or nullptr.
const TLineRows::TRow* Inform(const TLineRows& informs, const TQuery& line, const char* sType) {
    for (const TLineRows::TRow& inform : informs.Of(LineId(line)))
        if (Trim(informs.Text(inform, "INFORM_TYPE")) == sType) return &inform;
    return nullptr;
}

// The registration number of the line's Form B (its F2 reference), when it has one.
std::optional<std::string> FormBRegId(const TLineRows& informs, const TQuery& line) {
    if (const TLineRows::TRow* formB = Inform(informs, line, "B"))
        return informs.Text(*formB, "INFORM_REG_ID");
    return std::nullopt;
}

// The Form A of a warehouse charge-on line. EGAIS takes a position only with its Form
// A's quantity, bottling date and shipping document's number and date: a line without
// a Form A, or whose Form A lacks one of these, makes the act one EGAIS must refuse, so
// it is refused here, naming the position, before anything is posted. The fixation
// number and date are written only when the Form A holds them. Only the line's Form A
// row is read: a line without one has a Form B row only, whose numbers are no Form A's.
void FormA(TDocFrame& F, TXmlNode informF1, const TLineRows& informs, const TQuery& line) {
    const std::string sPosition = XmlText(line, "POSITION_ID");
    const TLineRows::TRow* formA = Inform(informs, line, "A");
    if (!formA) throw EDocumentBuilderException("У позиции №" + sPosition + " нет справки А");
    struct TValue {
        const char* Element;
        const char* Column;
        const char* Name;  // of a value the position cannot go without, else nullptr
    };
    const TValue values[] = {
        {"iab:Quantity", "QUANTITY", "количество"},
        {"iab:BottlingDate", "BOTTLING_DATE", "дата розлива"},
        {"iab:TTNNumber", "TTN_NUMBER", "номер ТТН"},
        {"iab:TTNDate", "TTN_DATE", "дата ТТН"},
        {"iab:EGAISFixNumber", "EGAIS_FIX_NUM", nullptr},
        {"iab:EGAISFixDate", "EGAIS_FIX_DATE", nullptr},
    };
    for (const TValue& v : values) {
        const std::string sValue = informs.Text(*formA, v.Column);
        if (!Trim(sValue).empty()) {
            F.Text(informF1, v.Element, sValue);
        } else if (v.Name) {
            const std::string sRegId = Trim(informs.Text(*formA, "INFORM_REG_ID"));
            throw EDocumentBuilderException("В справке А" + (sRegId.empty() ? "" : " " + sRegId) +
                                            " позиции №" + sPosition + " не заполнено поле «" +
                                            v.Name + "» (" + v.Column + ")");
        }
    }
}

}  // namespace

void BuildChargeOn(TDocFrame& F) {
    const std::string sPrefix = "TEgaisDocBuilder.BuildChargeOn: ";
    const std::string sDocId = std::to_string(F.DocId());
    TXmlNode act = F.Document("ns:ActChargeOn_v2");
    TQuery& head =
        F.Db().Run(kSqlChargeOnHead, {{"ID", F.DocId()}, {"UTM_DOC_TYPE", doctype::kChargeOnAct}});
    if (head.Eof()) throw EDocumentBuilderException("Couldn't obtain document record");
    const std::string sNumber = XmlText(head, "ACT_NUMBER");
    Logger().Debug("{}Заполняем заголовочную часть {}", sPrefix, sDocId);
    TXmlNode header = F.Element(act, "ainp:Header");
    F.Text(header, "ainp:Number", XmlText(head, "ACT_NUMBER"));
    F.Text(header, "ainp:ActDate", XmlText(head, "ACT_DATE"));
    F.Text(header, "ainp:Note", Note(head));
    F.Text(header, "ainp:TypeChargeOn", "Продукция, полученная до 01.01.2016");
    head.Close();

    Logger().Debug("{}Заполняем позиции {}", sPrefix, sDocId);
    const TLineRows informs = ActInforms(F);
    const TLineRows marks = ActMarks(F);
    TXmlNode content = F.Element(act, "ainp:Content");
    F.ForEachLine(sNumber, true, [&](const TQuery& line) {
        TXmlNode position = F.Element(content, "ainp:Position");
        F.Text(position, "ainp:Identity", XmlText(line, "POSITION_ID"));
        TXmlNode product = F.Element(position, "ainp:Product");
        F.Text(product, "pref:FullName", XmlText(line, "FULL_NAME"));
        TextWhenSet(F, product, "pref:ShortName", line, "SHORT_NAME");
        F.Text(product, "pref:AlcCode", XmlText(line, "ALC_CODE"));
        TextWhenSet(F, product, "pref:Capacity", line, "CAPACITY");
        F.Text(product, "pref:UnitType", UnitType(line));
        TextWhenSet(F, product, "pref:AlcVolume", line, "ALC_VOLUME");
        F.Text(product, "pref:ProductVCode", XmlText(line, "V_CODE"));
        if (IsSet(line, "cCLIENTREG_ID"))
            ActCounterpart(F, F.Element(product, "pref:Producer"), line, "c", false,
                           "Producer ClientRegId is empty");
        // The act's product (ProductInfo_v2) has no importer: the UTM refuses a product
        // that names one, so the importer of an imported product is not written.
        F.Text(position, "ainp:Quantity", XmlText(line, "QUANTITY"));
        TXmlNode informF1 =
            F.Element(F.Element(F.Element(position, "ainp:InformF1F2"), "ainp:InformF1F2Reg"),
                      "ainp:InformF1");
        FormA(F, informF1, informs, line);
        Marks(F, position, marks, line, "ainp:MarkCodeInfo", "MarkCode");
    });
}

void BuildChargeOnShop(TDocFrame& F) {
    const std::string sPrefix = "TEgaisDocBuilder.BuildChargeOnShop: ";
    const std::string sDocId = std::to_string(F.DocId());
    TXmlNode act = F.Document("ns:ActChargeOnShop_v2");
    F.Text(act, "ainp:Identity", sDocId);
    TQuery& head =
        F.Db().Run(kSqlChargeOnHead, {{"ID", F.DocId()}, {"UTM_DOC_TYPE", doctype::kChargeOnAct}});
    if (head.Eof()) throw EDocumentBuilderException("Couldn't obtain document record");
    const std::string sNumber = XmlText(head, "ACT_NUMBER");
    Logger().Debug("{}Заполняем заголовочную часть {}", sPrefix, sDocId);
    TXmlNode header = F.Element(act, "ainp:Header");
    F.Text(header, "ainp:ActDate", XmlText(head, "ACT_DATE"));
    F.Text(header, "ainp:Number", XmlText(head, "ACT_NUMBER"));
    F.Text(header, "ainp:TypeChargeOn", "Пересортица");
    TextWhenSet(F, header, "ainp:ActWriteOff", head, "BASE");
    F.Text(header, "ainp:Note", Note(head));
    head.Close();

    Logger().Debug("{}Заполняем позиции {}", sPrefix, sDocId);
    TXmlNode content = F.Element(act, "ainp:Content");
    F.ForEachLine(sNumber, true, [&](const TQuery& line) {
        TXmlNode position = F.Element(content, "ainp:Position");
        F.Text(position, "ainp:Identity", XmlText(line, "POSITION_ID"));
        const double quantity = RequiredQuantity(line);
        ShopProduct(F, F.Element(position, "ainp:Product"), line);
        F.Text(position, "ainp:Quantity", FloatToXmlText(quantity));
    });
}

void BuildWriteOff(TDocFrame& F) {
    TXmlNode act = F.Document("ns:ActWriteOff_v3");
    F.Text(act, "awr:Identity", std::to_string(F.DocId()));
    TQuery& head =
        F.Db().Run(kSqlWriteOffHead, {{"ID", F.DocId()}, {"UTM_DOC_TYPE", doctype::kWriteOffAct}});
    if (head.Eof()) throw EDocumentBuilderException("Couldn't obtain document record");
    const std::string sNumber = XmlText(head, "ACT_NUMBER");
    TXmlNode header = F.Element(act, "awr:Header");
    F.Text(header, "awr:ActNumber", XmlText(head, "ACT_NUMBER"));
    F.Text(header, "awr:ActDate", XmlText(head, "ACT_DATE"));
    F.Text(header, "awr:TypeWriteOff", XmlText(head, "BASE"));
    F.Text(header, "awr:Note", Note(head));
    head.Close();

    const TLineRows informs = ActInforms(F);
    const TLineRows marks = ActMarks(F);
    TXmlNode content = F.Element(act, "awr:Content");
    F.ForEachLine(sNumber, false, [&](const TQuery& line) {
        TXmlNode position = F.Element(content, "awr:Position");
        F.Text(position, "awr:Identity", XmlText(line, "POSITION_ID"));
        const double quantity = RequiredQuantity(line);
        const TVariant price = line.FieldByName("PRICE");
        F.Text(position, "awr:Quantity", FloatToXmlText(quantity));
        F.Text(position, "awr:SumSale",
               FloatToXmlText(quantity * (price.IsNull() ? 0 : price.AsDouble())));
        // The warehouse act names no product: the Form B identifies the goods.
        TXmlNode informF2 = F.Element(F.Element(position, "awr:InformF1F2"), "awr:InformF2");
        if (const auto sFormB = FormBRegId(informs, line))
            F.Text(informF2, "pref:F2RegId", *sFormB);
        Marks(F, position, marks, line, "awr:MarkCodeInfo", "ce:amc");
    });
}

void BuildWriteOffShop(TDocFrame& F) {
    const std::string sDocId = std::to_string(F.DocId());
    TXmlNode act = F.Document("ns:ActWriteOffShop_v2");
    F.Text(act, "awr:Identity", sDocId);
    TQuery& head =
        F.Db().Run(kSqlWriteOffHead, {{"ID", F.DocId()}, {"UTM_DOC_TYPE", doctype::kWriteOffAct}});
    if (head.Eof()) throw EDocumentBuilderException("Couldn't obtain document record");
    const std::string sNumber = XmlText(head, "ACT_NUMBER");
    TXmlNode header = F.Element(act, "awr:Header");
    F.Text(header, "awr:ActNumber", XmlText(head, "ACT_NUMBER"));
    F.Text(header, "awr:ActDate", XmlText(head, "ACT_DATE"));
    F.Text(header, "awr:TypeWriteOff", XmlText(head, "BASE"));
    F.Text(header, "awr:Note", Note(head));
    head.Close();

    const TLineRows marks = ActMarks(F);
    TXmlNode content = F.Element(act, "awr:Content");
    F.ForEachLine(sNumber, true, [&](const TQuery& line) {
        const std::string sPositionId = XmlText(line, "POSITION_ID");
        TXmlNode position = F.Element(content, "awr:Position");
        F.Text(position, "awr:Identity", sPositionId);
        const double quantity = RequiredQuantity(line);
        if (Logger().IsDebugEnabled()) {
            Logger().Debug(
                "TEgaisDocBuilder: Списание из торгового зала: ID={}, позиция №{}: Товар "
                "FULL_NAME:{}",
                sDocId, sPositionId, XmlText(line, "FULL_NAME"));
            Logger().Debug(
                "TEgaisDocBuilder: Списание из торгового зала: ID={}, позиция №{}: Товар "
                "ALC_CODE:{}",
                sDocId, sPositionId, XmlText(line, "ALC_CODE"));
            Logger().Debug("TEgaisDocBuilder: Накладная с ID={}, позиция №{}: Товар V_CODE:{}",
                           sDocId, sPositionId, XmlText(line, "V_CODE"));
        }
        ShopProduct(F, F.Element(position, "awr:Product"), line);
        F.Text(position, "awr:Quantity", FloatToXmlText(quantity));
        const TVariant price = line.FieldByName("PRICE");
        const double sum = quantity * (price.IsNull() ? 0 : price.AsDouble());
        if (sum > 0.005) F.Text(position, "awr:SumSale", FloatToXmlText(sum));
        Marks(F, position, marks, line, "awr:MarkCodeInfo", "MarkCode");
    });
}

void BuildTransfer(TDocFrame& F, const std::string& sTransferDirection) {
    Logger().Debug("TEgaisDocBuilder.BuildTransfer: Заполняем заголовочную часть ");
    const std::string P = sTransferDirection == "TransferToShop" ? "tts:" : "tfs:";
    TXmlNode transfer = F.Document("ns:" + sTransferDirection);
    F.Text(transfer, P + "Identity", std::to_string(F.DocId()));
    TQuery& head = F.Db().Run(kSqlTransferHead, {{"ID", F.DocId()},
                                                 {"TO_SHOP", doctype::kTransferToShop},
                                                 {"FROM_SHOP", doctype::kTransferFromShop}});
    if (head.Eof()) throw EDocumentBuilderException("Не могу получить заголовок документа");
    const std::string sNumber = XmlText(head, "ACT_NUMBER");
    TXmlNode header = F.Element(transfer, P + "Header");
    F.Text(header, P + "TransferNumber", XmlText(head, "ACT_NUMBER"));
    F.Text(header, P + "TransferDate", XmlText(head, "ACT_DATE"));
    head.Close();

    const TLineRows informs = ActInforms(F);
    TXmlNode content = F.Element(transfer, P + "Content");
    F.ForEachLine(sNumber, true, [&](const TQuery& line) {
        TXmlNode position = F.Element(content, P + "Position");
        F.Text(position, P + "Identity", XmlText(line, "POSITION_ID"));
        F.Text(position, P + "ProductCode", XmlText(line, "ALC_CODE"));
        F.Text(position, P + "Quantity", XmlText(line, "QUANTITY"));
        if (const auto sFormB = FormBRegId(informs, line))
            F.Text(F.Element(position, P + "InformF2"), "pref:F2RegId", *sFormB);
    });
}
