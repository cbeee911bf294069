// The waybill bodies (EGAIS "TTN") of format versions 1 to 4.
#include <cmath>
#include <optional>
#include <vector>

#include "uCommon.h"
#include "uCounterpart.h"
#include "uDateTime.h"
#include "uDocStatus.h"
#include "uDocumentBodies.h"
#include "uDocumentStatements.h"
#include "uLogger.h"
#include "uText.h"

namespace {

// The marks the v3 and v4 schemas take are longer than this, in characters.
constexpr int kMarkLongerThan = 67;

// The longest wb:Base and wb:Note the schemas of every version take, in characters.
constexpr size_t kMaxWayBillText = 200;

// Not NULL and not blank.
bool IsSet(const TQuery& row, const std::string& sColumn) {
    return !Trim(XmlText(row, sColumn)).empty();
}

bool IsNull(const TQuery& row, const std::string& sColumn) {
    return row.FieldByName(sColumn).IsNull();
}

// The values of one counterparty in a row, by the columns' prefix ("sh", "c", ...).
struct TCounterpartCols {
    std::string ClientRegId, FullName, ShortName, Inn, Kpp, Country, RegionCode, TypePrefix,
        Description;

    TCounterpartCols(const TQuery& row, const std::string& sPrefix)
        : ClientRegId(XmlText(row, sPrefix + "CLIENTREG_ID")),
          FullName(XmlText(row, sPrefix + "FULL_NAME")),
          ShortName(XmlText(row, sPrefix + "SHORT_NAME")),
          Inn(XmlText(row, sPrefix + "INN")),
          Kpp(XmlText(row, sPrefix + "KPP")),
          Country(XmlText(row, sPrefix + "COUNTRY")),
          RegionCode(XmlText(row, sPrefix + "REGION_CODE")),
          TypePrefix(XmlText(row, sPrefix + "TYPE_PREFIX")),
          Description(XmlText(row, sPrefix + "DESCRIPTION")) {}

    // The record's kind: its own prefix, else the one its country and numbers give
    // (which may clear the numbers).
    std::string Kind() {
        if (TypePrefix.empty()) return TDocBuilder::GetCounterpartCode(Country, Inn, Kpp);
        // A foreign record has no Russian tax numbers, whoever chose its kind.
        if (TypePrefix == "FO" || TypePrefix == "TS") {
            Inn.clear();
            Kpp.clear();
        }
        return TypePrefix;
    }
};

// The refusal of a counterparty card that lacks what its record needs.
std::string IncompleteCardMessage(const TCounterpartCols& cols, const char* sWhat) {
    return "В карточке контрагента \"" + cols.FullName + "\" (" + cols.ClientRegId + ") " + sWhat +
           ": УТМ не примет документ.";
}

// The participants of a version-1 waybill, each with its own checks and texts.
enum TPartyRole { prShipper, prConsignee, prSupplier, prProducer, prImporter };

// A waybill dated this far ahead is a typing error ("2150"), not a plan.
constexpr int64_t kLatestDaysAhead = 366;

// The counterparties the header names, and its dates, as the back office holds them: a
// party it does not name, whose row is gone or lacks its EGAIS id or name, and a date too
// far ahead, are refused with the column or row to mend, before anything is built of them
// (the UTM would refuse the document without the party).
void CheckHeader(const TDocFrame& F, const TQuery& head, const std::string& sNumber) {
    static const struct {
        const char* Column;
        const char* Prefix;
        const char* Name;
        const char* Genitive;
        bool Required;
    } kParties[] = {{"SHIPPER", "sh", "грузоотправитель", "грузоотправителя", true},
                    {"CONSIGNEE", "c", "грузополучатель", "грузополучателя", true},
                    {"SUPPLIER", "sup", "поставщик", "поставщика", false}};
    for (const auto& party : kParties) {
        const TVariant id = head.FieldByName(party.Column);
        if (id.IsNull()) {
            if (party.Required)
                F.Refuse(sNumber, "",
                         std::string(party.Name) + " не указан (RG_EGAIS_DOC_HEAD." + party.Column +
                             ")");
            continue;
        }
        const std::string sPrefix = party.Prefix;
        if (head.FieldByName(sPrefix + "ROW_ID").IsNull())
            F.Refuse(sNumber, "",
                     std::string(party.Name) +
                         " не найден (S_EGAIS_COUNTERPART, ID = " + id.AsString() + ")");
        if (!party.Required) continue;
        const std::string sRow = ", ID = " + id.AsString() + ")";
        if (!IsSet(head, sPrefix + "CLIENTREG_ID"))
            F.Refuse(sNumber, "",
                     std::string("у ") + party.Genitive +
                         " не указан код участника ЕГАИС (S_EGAIS_COUNTERPART.CLIENTREG_ID" + sRow);
        if (!IsSet(head, sPrefix + "FULL_NAME"))
            F.Refuse(sNumber, "",
                     std::string("у ") + party.Genitive +
                         " не указано наименование (S_EGAIS_COUNTERPART.FULL_NAME" + sRow);
    }
    const TDateTime latest = IncSecond(Now(), kLatestDaysAhead * 86400);
    static const struct {
        const char* Column;
        const char* Name;
    } kDates[] = {{"R_DATETIME", "дата накладной"}, {"SHIPPING_DATE", "дата отгрузки"}};
    for (const auto& date : kDates) {
        const TVariant value = head.FieldByName(date.Column);
        if (value.IsNull() || !value.IsDateTime() || value.AsDateTime() <= latest) continue;
        F.Refuse(sNumber, "",
                 std::string(date.Name) + " позже " + FormatLogMoment(latest).substr(0, 10) + " (" +
                     date.Column + " = " + FormatXmlDate(value.AsDateTime()) + ")");
    }
}

// Builds one waybill body; the version selects the differences between the formats.
class TWayBillBody {
public:
    TWayBillBody(TDocFrame& Frame, int iVersion)
        : F(Frame), FDocId(std::to_string(Frame.DocId())), FVersion(iVersion) {}

    void Header(TXmlNode wb, const TQuery& head);
    void Lines(TXmlNode wb, const std::string& sNumber);

private:
    // The column's text as the element, only when the column is set (not NULL, not blank).
    void TextWhenSet(TXmlNode parent, const std::string& sName, const TQuery& row,
                     const std::string& sColumn) {
        if (IsSet(row, sColumn)) F.Text(parent, sName, XmlText(row, sColumn));
    }
    void Transport(TXmlNode header, const TQuery& head);
    void HeaderCounterpart(TXmlNode header, const char* sElement, const TQuery& head,
                           const std::string& sPrefix);
    void Counterpart(TXmlNode parent, TCounterpartCols& cols, const std::string& sKind);
    void CounterpartV1(TXmlNode element, const TQuery& row, const std::string& sPrefix,
                       TPartyRole role);
    void Position(TXmlNode content, const TQuery& line);
    void Certificates(TXmlNode position, const TQuery& line, const std::string& sPositionId);

    TDocFrame& F;
    std::string FDocId;
    int FVersion;
    std::optional<TLineRows> FInforms;
    std::optional<TLineRows> FMarks;  // only the v3 and v4 Form B carries marks
};

void TWayBillBody::Header(TXmlNode wb, const TQuery& head) {
    F.Text(wb, "wb:Identity", XmlText(head, "UTM_DOC_ID"));
    TXmlNode header = F.Element(wb, "wb:Header");
    const bool bReturn = head.Int64("UTM_DOC_TYPE") == doctype::kOutgoingReturn;
    const char* sType = bReturn ? "WBReturnFromMe" : "WBInvoiceFromMe";

    if (FVersion == 4) {
        F.Text(header, "wb:Type", sType);
        F.Text(header, "wb:NUMBER", XmlText(head, "DOC_NUMBER"));
        F.Text(header, "wb:Date", XmlText(head, "R_DATETIME"));
        F.Text(header, "wb:ShippingDate", XmlText(head, "SHIPPING_DATE"));
        Transport(header, head);
        HeaderCounterpart(header, "wb:Shipper", head, "sh");
        HeaderCounterpart(header, "wb:Consignee", head, "c");
    } else {
        F.Text(header, "wb:NUMBER", XmlText(head, "DOC_NUMBER"));
        F.Text(header, "wb:Date", XmlText(head, "R_DATETIME"));
        F.Text(header, "wb:ShippingDate", XmlText(head, "SHIPPING_DATE"));
        F.Text(header, "wb:Type", sType);
        if (FVersion == 1) {
            // Required by the schema; the back office leaves it empty for ordinary
            // bottled goods.
            F.Text(header, "wb:UnitType",
                   IsSet(head, "UNIT_TYPE") ? Trim(XmlText(head, "UNIT_TYPE")) : "Packed");
            CounterpartV1(F.Element(header, "wb:Shipper"), head, "sh", prShipper);
            CounterpartV1(F.Element(header, "wb:Consignee"), head, "c", prConsignee);
            if (!IsNull(head, "supINN"))
                CounterpartV1(F.Element(header, "wb:Supplier"), head, "sup", prSupplier);
        } else {
            HeaderCounterpart(header, "wb:Shipper", head, "sh");
            HeaderCounterpart(header, "wb:Consignee", head, "c");
        }
        Transport(header, head);
    }
    // The columns hold 1000 characters, the schemas take 200.
    F.Text(header, "wb:Base", Utf8Left(XmlText(head, "BASE"), kMaxWayBillText));
    F.Text(header, "wb:Note", Utf8Left(XmlText(head, "NOTE"), kMaxWayBillText));
}

void TWayBillBody::Transport(TXmlNode header, const TQuery& head) {
    TXmlNode transport = F.Element(header, "wb:Transport");
    if (FVersion == 4) {
        // The v4 schema requires the element. Ownership passes only between two
        // taxpayers of different INN; a party without INN (a foreign consignee) keeps it
        // as far as EGAIS can tell.
        const std::string sShipperInn = Trim(XmlText(head, "shINN"));
        const std::string sConsigneeInn = Trim(XmlText(head, "cINN"));
        const bool bChange =
            !sShipperInn.empty() && !sConsigneeInn.empty() && sShipperInn != sConsigneeInn;
        F.Text(transport, "wb:ChangeOwnership", bChange ? "IsChange" : "NotChange");
        F.Text(transport, "wb:TRAN_TYPE",
               IsSet(head, "TRAN_TYPE") ? XmlText(head, "TRAN_TYPE") : "413");
        F.Text(transport, "wb:TRANSPORT_TYPE", "car");
        F.Text(transport, "wb:TRAN_COMPANY", XmlText(head, "TRAN_COMPANY"));
        // A pick-up by the consignee has no car of ours; the element may be left out
        // but never be empty.
        TextWhenSet(transport, "wb:TRANSPORT_REGNUMBER", head, "TRAN_CAR");
    } else {
        TextWhenSet(transport, "wb:TRAN_TYPE", head, "TRAN_TYPE");
        F.Text(transport, "wb:TRAN_COMPANY", XmlText(head, "TRAN_COMPANY"));
        F.Text(transport, "wb:TRAN_CAR", XmlText(head, "TRAN_CAR"));
    }
    TextWhenSet(transport, "wb:TRAN_TRAILER", head, "TRAN_TRAILER");
    F.Text(transport, "wb:TRAN_CUSTOMER", XmlText(head, "TRAN_CUSTOMER"));
    F.Text(transport, "wb:TRAN_DRIVER", XmlText(head, "TRAN_DRIVER"));
    F.Text(transport, "wb:TRAN_LOADPOINT", XmlText(head, "TRAN_LOADPOINT"));
    F.Text(transport, "wb:TRAN_UNLOADPOINT", XmlText(head, "TRAN_UNLOADPOINT"));
    TextWhenSet(transport, "wb:TRAN_REDIRECT", head, "TRAN_REDIRECT");
    F.Text(transport, "wb:TRAN_FORWARDER", XmlText(head, "TRAN_FORWARDER"));
}

void TWayBillBody::HeaderCounterpart(TXmlNode header, const char* sElement, const TQuery& head,
                                     const std::string& sPrefix) {
    TCounterpartCols cols(head, sPrefix);
    if (FVersion == 4 && sPrefix == "c") {
        // The unloading point is the consignee's address when it says more.
        const std::string sUnload = XmlText(head, "TRAN_UNLOADPOINT");
        if (Utf8Length(cols.Description) < Utf8Length(sUnload)) cols.Description = sUnload;
    }
    // CheckHeader has refused a party without its EGAIS id or name.
    const std::string sKind = cols.Kind();
    Counterpart(F.Element(header, sElement), cols, sKind);
}

void TWayBillBody::Counterpart(TXmlNode parent, TCounterpartCols& cols, const std::string& sKind) {
    // Checked here so that the job records the refusal instead of retrying it forever.
    if (cols.ClientRegId.empty())
        throw EDocumentBuilderException(CounterpartWithoutIdMessage(cols.FullName));
    // The UTM refuses a record without what its kind requires; the back office can mend
    // the card when the request fails with its name.
    const std::string sRegion = Trim(cols.RegionCode);
    if ((sKind == "UL" || sKind == "FL") && (sRegion.empty() || sRegion == "00"))
        throw EDocumentBuilderException(IncompleteCardMessage(cols, "не указан код региона"));
    if (Trim(cols.Country).empty() || Trim(cols.Description).empty())
        throw EDocumentBuilderException(IncompleteCardMessage(cols, "не указаны страна или адрес"));
    AddCounterpartToXml(F.Xml(), parent, cols.ClientRegId, cols.FullName, cols.ShortName, cols.Inn,
                        cols.Kpp, cols.Country, cols.RegionCode, sKind, cols.Description);
}

void TWayBillBody::CounterpartV1(TXmlNode element, const TQuery& row, const std::string& sPrefix,
                                 TPartyRole role) {
    const std::string sInn = sPrefix + "INN", sKpp = sPrefix + "KPP";
    const std::string sRegId = sPrefix + "CLIENTREG_ID";
    switch (role) {
        case prShipper:
        case prConsignee:
            if (!IsSet(row, sInn))
                throw EDocumentBuilderException(role == prShipper ? "Shippers inn is not found"
                                                                  : "Consignees inn is not found");
            F.Text(element, "oref:INN", XmlText(row, sInn));
            break;
        case prSupplier:
            F.Text(element, "oref:INN", XmlText(row, sInn));
            break;
        default:
            TextWhenSet(element, "oref:INN", row, sInn);
    }
    switch (role) {
        case prShipper:
            if (!IsSet(row, sKpp)) throw EDocumentBuilderException("Shippers kpp is not found");
            F.Text(element, "oref:KPP", XmlText(row, sKpp));
            break;
        case prSupplier:
            F.Text(element, "oref:KPP", XmlText(row, sKpp));
            break;
        default:
            TextWhenSet(element, "oref:KPP", row, sKpp);
    }
    if (!IsSet(row, sRegId)) {
        static const char* const kTexts[] = {
            "Shippers ClientRegId is empty", "Consignees ClientRegId is Empty",
            "Suppliers ClientRegId is empty", "Producer ClientRegId is empty",
            "Importer ClientRegId is empty"};
        throw EDocumentBuilderException(kTexts[role]);
    }
    F.Text(element, "oref:ClientRegId", XmlText(row, sRegId));
    F.Text(element, "oref:FullName", XmlText(row, sPrefix + "FULL_NAME"));
    TextWhenSet(element, "oref:ShortName", row, sPrefix + "SHORT_NAME");
    TXmlNode address = F.Element(element, "oref:address");
    F.Text(address, "oref:Country", XmlText(row, sPrefix + "COUNTRY"));
    if (IsSet(row, sPrefix + "REGION_CODE"))  // cards may hold it padded: " 77"
        F.Text(address, "oref:RegionCode", Trim(XmlText(row, sPrefix + "REGION_CODE")));
    F.Text(address, "oref:description", XmlText(row, sPrefix + "DESCRIPTION"));
}

void TWayBillBody::Lines(TXmlNode wb, const std::string& sNumber) {
    FInforms.emplace(F.Db(), kSqlDocInforms, TSqlParams{{"ID", F.DocId()}},
                     std::vector<std::string>{"INFORM_TYPE", "INFORM_REG_ID"});
    if (FVersion >= 3)
        FMarks.emplace(F.Db(), kSqlDocLongMarks,
                       TSqlParams{{"ID", F.DocId()}, {"LONGER_THAN", kMarkLongerThan}},
                       std::vector<std::string>{"MARK_CODE"});
    TXmlNode content = F.Element(wb, "wb:Content");
    F.ForEachLine(sNumber, true, [&](const TQuery& line) { Position(content, line); });
}

void TWayBillBody::Position(TXmlNode content, const TQuery& line) {
    const std::string sPositionId = XmlText(line, "POSITION_ID");
    const bool bDebug = Logger().IsDebugEnabled();  // per-line texts are built only when logged
    if (bDebug)
        Logger().Debug("TEgaisDocBuilder: Накладная с ID={}: добавим позицию №{}", FDocId,
                       sPositionId);
    TXmlNode position = F.Element(content, "wb:Position");
    F.Text(position, "wb:Identity", sPositionId);

    TXmlNode product = F.Element(position, "wb:Product");
    F.Text(product, "pref:FullName", XmlText(line, "FULL_NAME"));
    TextWhenSet(product, "pref:ShortName", line, "SHORT_NAME");
    F.Text(product, "pref:AlcCode", XmlText(line, "ALC_CODE"));
    TextWhenSet(product, "pref:Capacity", line, "CAPACITY");
    TextWhenSet(product, "pref:AlcVolume", line, "ALC_VOLUME");
    F.Text(product, "pref:ProductVCode", XmlText(line, "V_CODE"));
    const bool bProducer = !IsNull(line, "cCLIENTREG_ID") || !IsNull(line, "cFULL_NAME");
    if (FVersion == 1) {
        if (bProducer) CounterpartV1(F.Element(product, "pref:Producer"), line, "c", prProducer);
        if (!IsNull(line, "iINN") || !IsNull(line, "iKPP"))
            CounterpartV1(F.Element(product, "pref:Importer"), line, "i", prImporter);
    } else {
        F.Text(product, "pref:UnitType", IsNull(line, "CAPACITY") ? "Unpacked" : "Packed");
        if (bProducer) {
            TCounterpartCols producer(line, "c");
            const std::string sKind = producer.Kind();
            Counterpart(F.Element(product, "pref:Producer"), producer, sKind);
        }
    }

    const TVariant quantity = line.FieldByName("QUANTITY");
    // A return carries a negative quantity; EGAIS wants the amount.
    const std::string sQuantity =
        quantity.IsNull() ? "" : FloatToXmlText(std::fabs(quantity.AsDouble()));
    F.Text(position, "wb:Quantity", sQuantity);
    F.Text(position, "wb:Price", XmlText(line, "PRICE"));
    if (const std::string s = XmlText(line, "PACK"); !s.empty()) F.Text(position, "wb:Pack_ID", s);
    if (const std::string s = XmlText(line, "PART_NUMBER"); !s.empty())
        F.Text(position, "wb:Party", s);
    Certificates(position, line, sPositionId);

    if (bDebug)
        Logger().Debug("TEgaisDocBuilder: Накладная с ID={}, позиция №{}: Количество={}", FDocId,
                       sPositionId, sQuantity);
}

void TWayBillBody::Certificates(TXmlNode position, const TQuery& line,
                                const std::string& sPositionId) {
    if (Logger().IsDebugEnabled())
        Logger().Debug(
            "TEgaisDocBuilder: Накладная с ID={}, позиция №{}: Запросим справки по формам 1 и 2",
            FDocId, sPositionId);
    const int64_t lineId = line.Int64("ID").value_or(0);
    const std::vector<TLineRows::TRow>& informs = FInforms->Of(lineId);
    if (informs.empty())
        throw EDocumentBuilderException(FVersion == 1
                                            ? "Couldn't obtain inform record"
                                            : "Не удалось найти справки по формама 1 и 2.");
    TXmlNode informB;  // the position's Form B container, made by its first row
    for (const TLineRows::TRow& inform : informs) {
        const std::string sType = Trim(FInforms->Text(inform, "INFORM_TYPE"));
        const std::string sRegId = FInforms->Text(inform, "INFORM_REG_ID");
        if (sType == "A") {
            if (FVersion >= 3)
                F.Text(position, "wb:FARegId", sRegId);
            else
                F.Text(F.Element(position, FVersion == 2 ? "wb:InformF1" : "wb:InformA"),
                       "pref:RegId", sRegId);
        } else if (sType == "B") {
            if (FVersion == 1) {
                if (!informB) informB = F.Element(position, "wb:InformB");
                F.Text(F.Element(informB, "pref:InformBItem"), "pref:BRegId", sRegId);
            } else if (FVersion == 2) {
                if (!informB) informB = F.Element(position, "wb:InformF2");
                F.Text(F.Element(informB, "pref:InformF2Item"), "pref:F2RegId", sRegId);
            } else {
                if (!informB) informB = F.Element(position, "wb:InformF2");
                F.Text(informB, "ce:F2RegId", sRegId);
                const std::vector<TLineRows::TRow>& marks = FMarks->Of(lineId);
                if (!marks.empty()) {
                    TXmlNode amcList = F.Element(
                        F.Element(F.Element(informB, "ce:MarkInfo"), "ce:boxpos"), "ce:amclist");
                    for (const TLineRows::TRow& mark : marks)
                        F.Text(amcList, "ce:amc", FMarks->Text(mark, "MARK_CODE"));
                }
            }
        }
    }
}

}  // namespace

void BuildWayBill(TDocFrame& F, int iVersion) {
    TQuery& head = F.Db().Run(kSqlWayBillHead, {{"ID", F.DocId()}});
    if (head.Eof())
        throw EDocumentBuilderException(iVersion == 1 ? "Couldn't obtain document record"
                                                      : "Не могу получить заголовок накладной.");
    if (IsNull(head, "UTM_DOC_ID"))
        throw EDocumentBuilderException(iVersion == 1 ? "UTM_DOC_ID is undefined"
                                                      : "Поле UTM_DOC_ID заголовка не заполнено.");
    if (IsNull(head, "DOC_NUMBER")) throw EDocumentBuilderException("Номер накладной не указан");

    static const char* const kElements[] = {"", "ns:WayBill", "ns:WayBill_v2", "ns:WayBill_v3",
                                            "ns:WayBill_v4"};
    TXmlNode wb = F.Document(kElements[iVersion]);
    const std::string sNumber = XmlText(head, "DOC_NUMBER");
    // The first version refuses a party without its data with texts of its own.
    if (iVersion >= 2) CheckHeader(F, head, sNumber);
    const std::string sDocId = std::to_string(F.DocId());
    if (iVersion == 4)
        Logger().Debug("TEgaisDocBuilder: Соберем заголовок (V4) накладной ID={}", sDocId);
    else if (iVersion == 3)
        Logger().Debug("TEgaisDocBuilder: Соберем заголовок (V3) накладной ID={}", sDocId);
    else
        Logger().Debug("TEgaisDocBuilder: Соберем заголовок накладной ID={}", sDocId);

    TWayBillBody body(F, iVersion);
    body.Header(wb, head);
    head.Close();
    Logger().Debug(
        "TEgaisDocBuilder: Заголовок накладной ID={} успешно собран. Добавим позиции накладной.",
        sDocId);
    body.Lines(wb, sNumber);
}
