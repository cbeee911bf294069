#pragma once
// The reader of a waybill's registration information: EGAIS tells the waybill's
// registration number and, per position, the Form B under which the goods now stand.
// The number goes on the waybill's head (received or sent); the Form B of every line
// only on a waybill we received, since our own and returned waybills keep the Form B
// of our stock. Two kinds of address, "FORM2REGINFO" and "FORMBREGINFO", each read by
// its own pass; either may hold either format, TTNInformF2Reg or TTNInformBReg.
#include <string>

#include "uIncomingReader.h"

class TRegInfoReader : public TIncomingReader {
public:
    enum class TFormat { F2Reg, BReg };

    TRegInfoReader(TQorJob& job, TFormat format);

    TIncomingSelection Selection() const override;
    THandled Handle(const TIncomingDocument& doc, TDbTransaction& tx) override;
    void Fetching(const std::string& url) override;
    void FetchFailed(const std::string& url, const EHttpProtocolException& e) override;

private:
    // The texts in which the two formats' readings differ.
    const char* Text(const char* sF2Reg, const char* sBReg) const {
        return FFormat == TFormat::F2Reg ? sF2Reg : sBReg;
    }

    TFormat FFormat;
};

// The element names and XPath texts this file reads documents by.
namespace reginfopaths {
inline constexpr const char* kUL = "oref:UL";
inline constexpr const char* kClientRegId = "oref:ClientRegId";
inline constexpr const char* kTTNInformF2Reg = "ns:TTNInformF2Reg";
inline constexpr const char* kTTNInformBReg = "ns:TTNInformBReg";
inline constexpr const char* kDocumentsDocumentTTNInformF2Reg =
    "ns:Documents/ns:Document/ns:TTNInformF2Reg";
inline constexpr const char* kDocumentsDocumentTTNInformBReg =
    "ns:Documents/ns:Document/ns:TTNInformBReg";
inline constexpr const char* kHeader = "wbr:Header";
inline constexpr const char* kIdentity = "wbr:Identity";
inline constexpr const char* kWBRegId = "wbr:WBRegId";
inline constexpr const char* kWBNUMBER = "wbr:WBNUMBER";
inline constexpr const char* kWBDate = "wbr:WBDate";
inline constexpr const char* kShipper = "wbr:Shipper";
inline constexpr const char* kConsignee = "wbr:Consignee";
inline constexpr const char* kContent = "wbr:Content";
inline constexpr const char* kInformF2RegId = "wbr:InformF2RegId";
inline constexpr const char* kInformBRegId = "wbr:InformBRegId";
}  // namespace reginfopaths

// The paths of the reader for both formats, each with its namespaces.
std::vector<TReaderPaths> RegInfoPaths();
