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
// A mark-code reply of one mark (stamp 102-200-000000002) whose Identity is the text
// given, not the line number the schemas require: the injection tests hand the reader
// hostile text there, which it must match literally.
std::string ReplyBarcodeWithIdentityBroken(const std::string& identity, const std::string& code);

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

// ---- waybills

// A producer's card as a waybill position names it (a UL record of the v2 vocabulary);
// an empty Inn is sent nil, as EGAIS sends a card without one.
struct TProducerCard {
    const char* Id;
    const char* Inn;
    const char* Name;
};
// One position of WayBillV4Of: its product's code and producer.
struct TWayBillPosition {
    TProducerCard Producer;
    const char* AlcCode;
};
// A version-4 waybill from shipper 020000000002 to us (010000000001) under the identity
// and number given, one position for each entry, each with its Forms A and B.
std::string WayBillV4Of(const std::string& identity,
                        const std::vector<TWayBillPosition>& positions);
// The v4 fixture under another identity (ТТН-4-0002): the supplier's next waybill.
std::string NextWayBillV4();
// The v4 fixture cut off before its closing tag, as a transfer that broke off: no XML.
std::string WayBillV4CutShortBroken();
// The v4 fixture without a Form B in position 3: the schemas require it, and the
// reader must refuse the whole waybill rather than store the line without it.
std::string WayBillV4WithoutFormBBroken();
// The v4 fixture whose position 3 has the quantity "два": refused by the database.
std::string WayBillV4QuantityNotANumberBroken();
// The v4 fixture whose wb:Header is a wb:Head: the reader finds no header.
std::string WayBillV4WithoutHeaderBroken();
// The v4 fixture without the quantity of position 3, which the schemas require: the
// reader refuses the waybill rather than store an empty quantity.
std::string WayBillV4WithoutQuantityBroken();
// The v4 fixture without the price of position 2 (required, as above).
std::string WayBillV4WithoutPriceBroken();
// The v4 fixture without the alcohol code of position 3's product (required, as above).
std::string WayBillV4WithoutAlcCodeBroken();
// The fixture file as a supplier addressed it to us: the fixtures' own organisation
// (010000000001) becomes qortest::kOurFsrarId.
std::string FixtureToUs(const std::string& file);

// ---- waybill acts: the fixture of the act's kind (WayBillAct, WayBillAct_v2 to _v4),
// which answers waybill TTN-0500000001 for its positions 1 and 2

// The act rejecting the waybill, its positions kept.
std::string ActRejecting(const std::string& kind);
// The act accepting the whole waybill, without positions, its answer written
// " accepted ": the schemas know only "Accepted" (and the first version requires
// positions), yet the reader takes the answer whatever its case and spaces.
std::string ActAcceptedLooselyBroken(const std::string& kind);
// The act answering "Unknown", which the schemas refuse: an answer this service does not
// know must change only the act's own fields.
std::string ActWithUnknownAnswerBroken(const std::string& kind);
// The v4 act accepting the whole waybill: no positions.
std::string ActAcceptingWhole();
// The v4 act on a waybill we never sent (TTN-0599999999).
std::string ActOnAnotherWaybill();
// The v4 act whose second position is 7, a position our waybill does not have.
std::string ActWithUnknownPosition();
// The v4 act without its answer, which the schemas require: the reader must delete it
// and change nothing.
std::string ActWithoutAnswerBroken();

// ---- Form A answers: the fixture ReplyForm1.xml, certificate FA-000000041111111 of
// shipper 020000000002 and producer 030000000003

// The answer with the certificate's registration number given.
std::string ReplyForm1WithRegId(const std::string& regId);
// The answer with EGAIS's fixation number given.
std::string ReplyForm1WithNumber(const std::string& number);
// The answer without a bottling date, which the schemas let it leave out.
std::string ReplyForm1WithoutBottlingDate();
// The answer without any of its dates or its quantity, three of which the schemas
// require: the reader stores them empty rather than fail to convert them.
std::string ReplyForm1WithoutDatesAndQuantityBroken();
// The answer whose producer is a foreign organisation (oref:FO, no INN) other than the
// shipper: the shipper imported the goods.
std::string ReplyForm1FromForeignProducer();
// The answer whose producer is the shipper itself, its card with a nil INN.
std::string ReplyForm1ProducedByShipperWithoutInn();
// The answer without the certificate's registration number, which the schemas require.
std::string ReplyForm1WithoutRegIdBroken();
// The answer with an empty registration number, which the schemas refuse.
std::string ReplyForm1WithEmptyRegIdBroken();
// The answer's content under ns:ReplyForm2, whose content differs: no ReplyForm1 to read.
std::string ReplyForm1UnderReplyForm2Broken();
// The answer with the quantity "много": refused by the database.
std::string ReplyForm1QuantityNotANumberBroken();

// ---- registration of Forms B and inventory acts

// The fixture FormBRegInfo_v2.xml whose position 11 is 99, a position the waybill lacks.
std::string FormBRegInfoWithUnknownPosition();
// The fixture InventoryRegInfo_F2.xml whose position 1 has no Form A, which the schemas
// require: the reader keeps the Form A the act's line holds.
std::string InventoryRegInfoWithoutFormABroken();

// ---- any kind

// An envelope cut off after its opening tags: no XML at all. A reader must leave it in
// the UTM and read the documents after it.
std::string UnclosedEnvelopeBroken();

// ---- every document above, for the schema check

struct TBuiltDocument {
    std::string Name;  // the call that built it
    std::string Xml;
    bool Broken = false;  // made by a ...Broken builder: the check expects the schemas to refuse it
};
// Each builder above with the arguments the tests give it (the nested ones inside the
// documents they make).
std::vector<TBuiltDocument> BuiltDocuments();

}  // namespace incomingdocs
