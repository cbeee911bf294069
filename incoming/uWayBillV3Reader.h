#pragma once
// The reader of waybills of versions 3 and 4 (the document element read as version 2
// reads it): a Form A and a Form B with its excise marks per position, and a waybill
// for another participant refused once and passed over from then on.
#include <string>

#include "uWayBillV2Reader.h"

class TWayBillV3Reader : public TWayBillV2Reader {
public:
    // iVersion: 3 or 4.
    TWayBillV3Reader(TQorJob& job, int iVersion);

    bool Takes(const std::string& url) override;

protected:
    bool ForUs(const TCounterpartRecord& consignee, const std::string& sFsrarId,
               const std::string& sUrl) override;
    void StoreInforms(TDbTransaction& tx, const TXmlNode& position, int64_t lineId,
                      const TVariant& shipper) override;
};

// The UTM addresses of waybills refused because they name another participant as
// consignee, for the life of the process.
bool SkipDocsContains(const std::string& sURL);
void SkipDocsAdd(const std::string& sURL);
// Empties the list (program start, test fixtures).
void ResetSkipDocs();

// The element names and XPath texts this file reads documents by.
namespace waybillv3paths {
inline constexpr const char* kProduct = "wb:Product";
inline constexpr const char* kFARegId = "wb:FARegId";
inline constexpr const char* kAlcCode = "pref:AlcCode";
inline constexpr const char* kInformF2 = "wb:InformF2";
inline constexpr const char* kF2RegId = "ce:F2RegId";
inline constexpr const char* kMarkInfo = "ce:MarkInfo";
inline constexpr const char* kBoxnumber = "ce:boxnumber";
inline constexpr const char* kAmclist = "ce:amclist";
}  // namespace waybillv3paths

// The paths of the readers of versions 2, 3 and 4, each with its version's namespaces.
std::vector<TReaderPaths> WayBillV2V4Paths();
