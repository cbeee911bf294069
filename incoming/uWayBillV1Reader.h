#pragma once
// The reader of version-1 waybills: every element is found by XPath over the whole
// document, counterparties are read field by field. Unlike the later versions, a
// waybill it cannot read ends the run, and one without positions ends its reading.
#include "uWayBillReader.h"

class TWayBillV1Reader : public TWayBillReader {
public:
    explicit TWayBillV1Reader(TQorJob& job);

    THandled Handle(const TIncomingDocument& doc, TDbTransaction& tx) override;
    // Errors of the storing stage skip the waybill; every other ends the run.
    TOnError OnError(const std::exception& e) const override;
    // Version 1 says nothing before a fetch.
    void Fetching(const std::string& url) override;

protected:
    void StoreInforms(TDbTransaction& tx, const TXmlNode& position, int64_t lineId,
                      const TVariant& shipper) override;
};

// The element names and XPath texts this file reads documents by.
namespace waybillv1paths {
inline constexpr const char* kAnyPosition = "//wb:Position";
inline constexpr const char* kProductAlcCode = "./wb:Product/pref:AlcCode";
inline constexpr const char* kQuantity = "./wb:Quantity";
inline constexpr const char* kPrice = "./wb:Price";
inline constexpr const char* kIdentity = "./wb:Identity";
inline constexpr const char* kAnyWayBillIdentity = "//ns:WayBill/wb:Identity";
inline constexpr const char* kAnyWayBillHeaderDate = "//ns:WayBill/wb:Header/wb:Date";
inline constexpr const char* kAnyWayBillHeaderNUMBER = "//ns:WayBill/wb:Header/wb:NUMBER";
inline constexpr const char* kAnyWayBillHeaderType = "//ns:WayBill/wb:Header/wb:Type";
inline constexpr const char* kAnySupplierFirst = "//wb:Supplier[1]";
inline constexpr const char* kProductFullName = "./wb:Product/pref:FullName";
inline constexpr const char* kProductCapacity = "./wb:Product/pref:Capacity";
inline constexpr const char* kProductShortName = "./wb:Product/pref:ShortName";
inline constexpr const char* kProductAlcVolume = "./wb:Product/pref:AlcVolume";
inline constexpr const char* kProductProductVCode = "./wb:Product/pref:ProductVCode";
inline constexpr const char* kInformARegId = "./wb:InformA/pref:RegId";
inline constexpr const char* kInformBInformBItemBRegId =
    "./wb:InformB/pref:InformBItem[*]/pref:BRegId";
// The parties: each element holds its counterparty's fields itself, as the first format
// has them (uCounterpart reads them, with the whole address).
inline constexpr const char* kShipperParty = "//wb:Shipper[1]";
inline constexpr const char* kConsigneeParty = "//wb:Consignee[1]";
inline constexpr const char* kSupplierParty = "//wb:Supplier[1]";
inline constexpr const char* kProducerParty = "./wb:Product/pref:Producer";
// The header, read by its fields and the transport's.
inline constexpr const char* kHeader = "//wb:Header/wb:";
inline constexpr const char* kHeaderFields[] = {"NUMBER",   "Date", "ShippingDate",
                                                "UnitType", "Base", "Note"};
inline constexpr const char* kTranType = "Transport/wb:TRAN_TYPE";
inline constexpr const char* kTransport = "Transport/wb:";
// A position's values, below it.
inline constexpr const char* kPosition = "./wb:";
}  // namespace waybillv1paths

// The paths of the version-1 reader, for the check against the schemas.
std::vector<TReaderPaths> WayBillV1Paths();
