#pragma once
// The reader of the acts with which consignees answer the waybills we send: acceptance,
// rejection or acceptance with differences lands on the sent waybill (its status and
// the act's status, number, date and note), and for differences the quantity really
// received lands on each position. An act is read in the version its address names.
#include <string>

#include "uIncomingReader.h"

class TWayBillActReader : public TIncomingReader {
public:
    // sKind: "WayBillAct_v4", "WayBillAct_v3", "WayBillAct_v2" or "WayBillAct".
    TWayBillActReader(TQorJob& job, std::string sKind);

    TIncomingSelection Selection() const override;
    THandled Handle(const TIncomingDocument& doc, TDbTransaction& tx) override;
    void Fetching(const std::string& url) override;

private:
    std::string FKind;
};

// The element names and XPath texts this file reads documents by.
namespace actpaths {
// The document element, one of the kinds, newest first, below this.
inline constexpr const char* kRoot = "ns:Documents/ns:Document/ns:";
inline constexpr const char* kKinds[] = {"WayBillAct_v4", "WayBillAct_v3", "WayBillAct_v2",
                                         "WayBillAct"};
inline constexpr const char* kHeader = "wa:Header";
inline constexpr const char* kWBRegId = "wa:WBRegId";
inline constexpr const char* kIsAccept = "wa:IsAccept";
inline constexpr const char* kContent = "wa:Content";
inline constexpr const char* kACTNUMBER = "wa:ACTNUMBER";
inline constexpr const char* kActDate = "wa:ActDate";
inline constexpr const char* kNote = "wa:Note";
inline constexpr const char* kIdentity = "wa:Identity";
inline constexpr const char* kRealQuantity = "wa:RealQuantity";
}  // namespace actpaths

// The paths of the reader for every version of the act, each with its namespace.
std::vector<TReaderPaths> WayBillActPaths();
