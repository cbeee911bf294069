#pragma once
// Products and excise marks: the back office's product queries (by product code or by
// producer INN), mark-code and mark-rest queries go to the UTM; EGAIS's product replies
// (ReplyAP, ReplyAP_v2) are stored in S_EGAIS_PRODUCT with their producers and
// importers, its mark-code replies (ReplyBarcode) on the lines of the query document.
#include <string>

#include "uDateTime.h"
#include "uIncomingReader.h"
#include "uQorJob.h"
#include "uRequestQueue.h"

// Request types 4 (products of a producer INN), 18 (a product by its code, in both
// formats), 35 (marks of a document) and 36 (marks held under a Form B, no more often
// than "QUERY_MARK_REST_TIME" minutes, 31 by default).
class TEgaisQueryProductsJob : public TOutgoingRequestJob {
public:
    TEgaisQueryProductsJob();
    void DoJob() override;

protected:
    TRequestDecision CheckRequest(TRequestContext& ctx) override;
    TOutgoingDocument DocumentFor(const TRequestContext& ctx) override;
    void DocumentBuilt(const TRequestContext& ctx) override;
    void RequestClosed(TRequestContext& ctx) override;

private:
    // The last mark-rest query of this run (read back from the queue at its start).
    TDateTime dtLastMarkRest;
};

// The marks of a mark-code reply, each on its line: the line the reply names, else the
// newest line with the mark's type, rank and number. A mark whose line is gone leaves
// the whole reply in the UTM.
class TBarcodeReplyReader : public TIncomingReader {
public:
    using TIncomingReader::TIncomingReader;
    TIncomingSelection Selection() const override;
    THandled Handle(const TIncomingDocument& doc, TDbTransaction& tx) override;
};

// The products of a product reply of either format, with their producers and importers.
// The first-format replies of the list are read; the second-format ones only when the
// list holds no first-format reply.
class TProductReplyReader : public TIncomingReader {
public:
    using TIncomingReader::TIncomingReader;
    TIncomingSelection Selection() const override;
    THandled Handle(const TIncomingDocument& doc, TDbTransaction& tx) override;
};

class TEgaisIncomingProductsInfoJob : public TQorJob {
public:
    const char* ClassName() const override { return "TEgaisIncomingProductsInfoJob"; }
    void DoJob() override;
};

// The named child of node; EQorJobException "Не найден тег " + name when it is missing.
TXmlNode CheckChildNode(const TXmlNode& node, const std::string& sName);

// The element names and XPath texts this file reads documents by.
namespace productpaths {
inline constexpr const char* kAnyDocumentFirst = "//ns:Document[1]";
inline constexpr const char* kReplyBarcode = "ns:ReplyBarcode";
inline constexpr const char* kQueryNumber = "bk:QueryNumber";
inline constexpr const char* kMarks = "bk:Marks";
inline constexpr const char* kIdentity = "bk:Identity";
inline constexpr const char* kType = "bk:Type";
inline constexpr const char* kRank = "bk:Rank";
inline constexpr const char* kNumber = "bk:Number";
inline constexpr const char* kBarcode = "bk:Barcode";
inline constexpr const char* kReplyAPv2 = "ns:ReplyAP_v2";
inline constexpr const char* kReplyAP = "ns:ReplyAP";
inline constexpr const char* kProducts = "rap:Products";
inline constexpr const char* kProducer = "pref:Producer";
inline constexpr const char* kImporter = "pref:Importer";
inline constexpr const char* kProductFullName = "pref:FullName";
inline constexpr const char* kProductShortName = "pref:ShortName";
inline constexpr const char* kAlcCode = "pref:AlcCode";
inline constexpr const char* kCapacity = "pref:Capacity";
inline constexpr const char* kAlcVolume = "pref:AlcVolume";
inline constexpr const char* kProductVCode = "pref:ProductVCode";
}  // namespace productpaths

// The paths of the barcode and product readers, each version with its namespaces.
std::vector<TReaderPaths> ProductReplyPaths();
