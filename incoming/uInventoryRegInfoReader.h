#pragma once
// The reader of a charge-on act's registration information: the act's registration
// number (with the reply id, when the act was stored without them) and the Form A and
// Form B of every position. Two formats: ActInventoryInformF2Reg and the older
// ActInventoryInformBReg.
#include "uIncomingReader.h"

class TInventoryRegInfoReader : public TIncomingReader {
public:
    explicit TInventoryRegInfoReader(TQorJob& job) : TIncomingReader(job) {}

    TIncomingSelection Selection() const override;
    THandled Handle(const TIncomingDocument& doc, TDbTransaction& tx) override;
};

// The element names and XPath texts this file reads documents by.
namespace inventorypaths {
inline constexpr const char* kAnyDocumentActInventoryInformF2Reg =
    "//ns:Document/ns:ActInventoryInformF2Reg";
inline constexpr const char* kAnyDocumentActInventoryInformBReg =
    "//ns:Document/ns:ActInventoryInformBReg";
inline constexpr const char* kHeader = "aint:Header";
inline constexpr const char* kActRegId = "aint:ActRegId";
inline constexpr const char* kNumber = "aint:Number";
inline constexpr const char* kContent = "aint:Content";
inline constexpr const char* kIdentity = "aint:Identity";
inline constexpr const char* kInformF1RegId = "aint:InformF1RegId";
inline constexpr const char* kInformF2 = "aint:InformF2";
inline constexpr const char* kInformF2Item = "aint:InformF2Item";
inline constexpr const char* kF2RegId = "aint:F2RegId";
inline constexpr const char* kInformARegId = "aint:InformARegId";
inline constexpr const char* kInformB = "aint:InformB";
inline constexpr const char* kInformBItem = "aint:InformBItem";
inline constexpr const char* kBRegId = "aint:BRegId";
}  // namespace inventorypaths

// The paths of the reader for both formats, each with its namespace.
std::vector<TReaderPaths> InventoryRegInfoPaths();
