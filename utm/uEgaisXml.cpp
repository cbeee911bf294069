// EGAIS's namespaces, and loading an EGAIS document with their prefixes bound.
#include "uEgaisXml.h"

#include <istream>
#include <iterator>

// Example: EgaisNamespace("ClientRef") gives EGAIS_NAMESPACE_BASE followed by "/WEGAIS/ClientRef",
// which is the namespace the oref prefix below is bound to.
const char* const EGAIS_NAMESPACE_BASE = "http://fsrar.ru";

std::string EgaisNamespace(const std::string& sPath) {
    return std::string(EGAIS_NAMESPACE_BASE) + "/WEGAIS/" + sPath;
}

const std::vector<TXmlPrefixBinding>& EgaisPrefixes() {
    // The list is built once, on the first call, as a function-local static and handed out by
    // reference, so every caller shares one list; "ctc" and "wt" both stand for the ConfirmTicket
    // namespace.
    static const std::vector<TXmlPrefixBinding> bindings = {
        {"ns", "WB_DOC_SINGLE_01"},
        {"c", "Common"},
        {"ce", "CommonEnum"},
        {"oref", "ClientRef"},
        {"pref", "ProductRef"},
        {"wb", "TTNSingle"},
        {"tc", "Ticket"},
        {"wa", "ActTTNSingle"},
        {"ctc", "ConfirmTicket"},
        {"ar", "ActRejectSingle"},
        {"au", "ActUsingSingle"},
        {"ain", "ActInventorySingle"},
        {"ainp", "ActInventoryPartialSingle"},
        {"qp", "QueryParameters"},
        {"rssp", "ReplySSP"},
        {"rs", "ReplySpirit"},
        {"rc", "ReplyClient"},
        {"rap", "ReplyAP"},
        {"rst", "ReplyRests"},
        {"wbr", "TTNInformBReg"},
        {"aint", "ActInventoryInformBReg"},
        {"qf", "QueryFormAB"},
        {"rfa", "ReplyFormA"},
        {"rfb", "ReplyFormB"},
        {"wt", "ConfirmTicket"},
    };
    return bindings;
}

std::string EgaisSelectionNamespaces() {
    std::string s;
    for (const auto& b : EgaisPrefixes()) {
        // The space goes before every binding but the first, so the text has no leading or
        // trailing space.
        if (!s.empty()) s += " ";
        s += std::string("xmlns:") + b.Prefix + "=\"" + EgaisNamespace(b.Path) + "\"";
    }
    return s;
}

TXmlDocument LoadXmlFrom(const std::string& AText) {
    return LoadXml(AText, EgaisSelectionNamespaces());
}

TXmlDocument LoadXmlFrom(std::istream& AStream) {
    // istreambuf_iterator copies the bytes as they are, whitespace included; the extra parentheses
    // keep this line from being read as a function declaration.
    std::string sText((std::istreambuf_iterator<char>(AStream)), std::istreambuf_iterator<char>());
    return LoadXmlFrom(sText);
}
