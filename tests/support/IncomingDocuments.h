#pragma once
// The incoming documents the tests build in code, in one place: every one of them is
// checked against the regulator's schemas (test_IncomingDocuments.cpp), so that a
// reader is tested on the shape EGAIS really sends. A document that is broken on
// purpose says so in its name and in Broken.
#include <string>
#include <vector>

namespace incomingdocs {

// The start of an envelope, up to its namespace declarations: close it with the
// declarations a document needs and ">".
inline constexpr const char* kEnvelope =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ns:Documents Version=\"1.0\" xmlns:ns=\"http://fsrar.ru/WEGAIS/WB_DOC_SINGLE_01\" ";

// ---- partner replies

// A UL counterparty record of the v2 vocabulary (a reply's: the address has only the
// country, region and description).
std::string Ul(const std::string& id, const std::string& inn, const std::string& kpp,
               const std::string& name);
// A version-2 reply (ReplyClient_v2) listing the clients.
std::string ReplyClientV2(const std::string& clients);
// One client of a version-2 reply; addresses: the oref:address elements of its
// oref:addresslist (none when empty).
std::string ClientV2(const std::string& record, const std::string& state = "Active",
                     const std::string& version = "WayBill_v3",
                     const std::string& addresses = std::string());
// A full address of the ClientRef vocabularies (OrgAddressType).
std::string FullAddress(const std::string& postcode, const std::string& city,
                        const std::string& street, const std::string& house);
// A version-1 reply (kind ReplyPartner, document ns:ReplyClient) listing the clients.
std::string ReplyPartner(const std::string& clients);
// One client of a version-1 reply, with a full address in Химки (postcode 141400).
std::string ClientV1(const std::string& id, const std::string& inn, const std::string& kpp,
                     const std::string& name);
// One client of a version-1 reply with the address given.
std::string ClientV1At(const std::string& id, const std::string& inn, const std::string& kpp,
                       const std::string& name, const std::string& address);
// EGAIS's refusal of a partner query: a ticket with tc:Result, naming the query's
// transport id.
std::string PartnerRefusal(const std::string& transportId);

// ---- tickets

// The transport id the ticket tests give the documents they send.
inline constexpr const char* kTicketTransportId = "5b1e5a0e-7d51-4c2a-9c3e-0f6c1d2a3b4c";
// An EGAIS ticket as the UTM delivers it; inner (an Operation or a Receipt) follows
// tc:DocType.
std::string Ticket(const std::string& docType, const std::string& inner,
                   const std::string& transportId = kTicketTransportId,
                   const std::string& identity = std::string(),
                   const std::string& regId = "TTN-0042424242");
// The tc:OperationResult of a ticket on a document's processing.
std::string Operation(const std::string& name, const std::string& result,
                      const std::string& comment);
// The tc:Result of a ticket on a document's receipt by the EGAIS server.
std::string Receipt(const std::string& conclusion, const std::string& comments);
// An envelope with an empty ns:Document: no kind, no owner. Broken on purpose.
std::string EmptyEnvelopeBroken();

// ---- product replies

// A version-2 product reply (ReplyAP_v2) listing the products.
std::string ReplyApV2(const std::string& products);
// One product of a version-2 reply; producer: a record of the v2 vocabulary (see Ul).
std::string ProductV2(const std::string& code, const std::string& name,
                      const std::string& producer);
// A version-1 product reply (ReplyAP) listing the products.
std::string ReplyApV1(const std::string& products);
// One product of a version-1 reply, with a foreign producer and a Russian importer.
std::string ProductV1(const std::string& code, const std::string& name);
// A mark-code reply (ReplyBarcode) listing the marks.
std::string ReplyBarcode(const std::string& marks);
// One mark of a mark-code reply.
std::string Mark(const std::string& identity, const std::string& type, const std::string& rank,
                 const std::string& number, const std::string& code);

// ---- rests replies

// A rests report (kind ReplyRests_v2: the warehouse, or ReplyRestsShop_v2: the shop
// floor, whose positions carry no Forms) of `count` positions of ten producers; the
// position `zeroAt` (1-based) has the quantity 0.
std::string ReplyRests(const std::string& kind, int count, int zeroAt = 0);
// The marks held under a Form B (ReplyRestBCode).
std::string ReplyRestBCode(const std::string& formB, const std::vector<std::string>& marks);

// ---- waybill histories

// The history of a waybill's Forms B (TTNHistoryF2Reg), one position of two steps.
std::string TtnHistory();

// ---- every document above, for the schema check

struct TBuiltDocument {
    std::string Name;
    std::string Xml;
    bool Broken = false;  // malformed on purpose: the check expects the schemas to refuse it
};
// Each builder above with the arguments the tests give it.
std::vector<TBuiltDocument> BuiltDocuments();

}  // namespace incomingdocs
