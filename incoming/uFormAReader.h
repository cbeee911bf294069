#pragma once
// The reader of EGAIS's answers to Form A queries ("ReplyForm1"): the certificate's
// bottling date, fixation in EGAIS, primary shipping document, shipper, product and
// quantity land on its S_EGAIS_INFORMS rows of type "A" (a row is made for a
// certificate not known yet), the shipper and the producer in the counterparty table
// and the producer on the product. Answers are stored whatever organisation they were
// addressed to.
#include <string>

#include "uIncomingReader.h"

class TFormAReader : public TIncomingReader {
public:
    explicit TFormAReader(TQorJob& job) : TIncomingReader(job) {}

    TIncomingSelection Selection() const override;
    THandled Handle(const TIncomingDocument& doc, TDbTransaction& tx) override;
    void Fetching(const std::string& url) override;
};

// The element names and XPath texts this file reads documents by.
namespace formapaths {
inline constexpr const char* kClientRegId = "oref:ClientRegId";
inline constexpr const char* kDocumentsDocumentReplyForm1 =
    "ns:Documents/ns:Document/ns:ReplyForm1";
inline constexpr const char* kInformF1RegId = "rfa:InformF1RegId";
inline constexpr const char* kEGAISNumber = "rfa:EGAISNumber";
inline constexpr const char* kOriginalClient = "rfa:OriginalClient";
inline constexpr const char* kProduct = "rfa:Product";
inline constexpr const char* kAlcCode = "pref:AlcCode";
inline constexpr const char* kProducer = "pref:Producer";
inline constexpr const char* kINN = "oref:INN";
inline constexpr const char* kBottlingDate = "rfa:BottlingDate";
inline constexpr const char* kOriginalDocNumber = "rfa:OriginalDocNumber";
inline constexpr const char* kOriginalDocDate = "rfa:OriginalDocDate";
inline constexpr const char* kEGAISDate = "rfa:EGAISDate";
inline constexpr const char* kQuantity = "rfa:Quantity";
}  // namespace formapaths

// The paths of the reader, for the check against the schemas.
std::vector<TReaderPaths> FormAPaths();
