#pragma once
// The reader of version-2 waybills, and the reading of the document element child by
// child that versions 3 and 4 share with it: one Form A and a list of Form B per
// position, of which the last is kept; no excise marks.
#include <string>

#include "uWayBillReader.h"

class TWayBillV2Reader : public TWayBillReader {
public:
    explicit TWayBillV2Reader(TQorJob& job);

    THandled Handle(const TIncomingDocument& doc, TDbTransaction& tx) override;

protected:
    TWayBillV2Reader(TQorJob& job, std::string sKind, int iVersion);

    // False, after saying why, when the waybill is not for this participant.
    virtual bool ForUs(const TCounterpartRecord& consignee, const std::string& sFsrarId,
                       const std::string& sUrl);
    void StoreInforms(TDbTransaction& tx, const TXmlNode& position, int64_t lineId,
                      const TVariant& shipper) override;
};

// The element names and XPath texts this file reads documents by.
namespace waybillpaths {
inline constexpr const char* kDocumentsDocumentWayBillv4 = "ns:Documents/ns:Document/ns:WayBill_v4";
inline constexpr const char* kWayBillv4 = "ns:WayBill_v4";
inline constexpr const char* kDocumentsDocumentWayBillv3 = "ns:Documents/ns:Document/ns:WayBill_v3";
inline constexpr const char* kWayBillv3 = "ns:WayBill_v3";
inline constexpr const char* kDocumentsDocumentWayBillv2 = "ns:Documents/ns:Document/ns:WayBill_v2";
inline constexpr const char* kWayBillv2 = "ns:WayBill_v2";
inline constexpr const char* kIdentity = "wb:Identity";
inline constexpr const char* kHeader = "wb:Header";
inline constexpr const char* kDate = "wb:Date";
inline constexpr const char* kNUMBER = "wb:NUMBER";
inline constexpr const char* kType = "wb:Type";
inline constexpr const char* kShipper = "wb:Shipper";
inline constexpr const char* kConsignee = "wb:Consignee";
inline constexpr const char* kContent = "wb:Content";
inline constexpr const char* kProduct = "wb:Product";
inline constexpr const char* kAlcCode = "pref:AlcCode";
inline constexpr const char* kQuantity = "wb:Quantity";
inline constexpr const char* kPrice = "wb:Price";
inline constexpr const char* kProducer = "pref:Producer";
inline constexpr const char* kFullName = "pref:FullName";
inline constexpr const char* kCapacity = "pref:Capacity";
inline constexpr const char* kShortName = "pref:ShortName";
inline constexpr const char* kAlcVolume = "pref:AlcVolume";
inline constexpr const char* kProductVCode = "pref:ProductVCode";
inline constexpr const char* kTransport = "wb:Transport";
inline constexpr const char* kShippingDate = "wb:ShippingDate";
inline constexpr const char* kTRANTYPE = "wb:TRAN_TYPE";
inline constexpr const char* kBase = "wb:Base";
inline constexpr const char* kNote = "wb:Note";
inline constexpr const char* kInformF1 = "wb:InformF1";
inline constexpr const char* kRegId = "pref:RegId";
inline constexpr const char* kInformF2 = "wb:InformF2";
inline constexpr const char* kF2RegId = "pref:F2RegId";
}  // namespace waybillpaths
