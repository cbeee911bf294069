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

// ---- every document above, for the schema check

struct TBuiltDocument {
    std::string Name;
    std::string Xml;
    bool Broken = false;  // malformed on purpose: the check expects the schemas to refuse it
};
// Each builder above with the arguments the tests give it.
std::vector<TBuiltDocument> BuiltDocuments();

}  // namespace incomingdocs
