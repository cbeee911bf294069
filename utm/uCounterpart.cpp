#include "uCounterpart.h"
#include "uCommon.h"

namespace {

TXmlNode AppendText(TXmlDocument& Xml, TXmlNode parent, const std::string& sName,
                    const std::string& sValue) {
    TXmlNode node = parent.appendChild(Xml.createElement(sName));
    node.setText(sValue);
    return node;
}

}  // namespace

TXmlNode GetCounterpartType(const TXmlNode& RootNode, std::string& sTypePrefix) {
    sTypePrefix.clear();
    for (const char* prefix : cEGAIS_COUNTERPART_PREFIX_LIST) {
        if (*prefix == '\0') break;
        TXmlNode node = GetChildNode(RootNode, std::string("oref:") + prefix);
        if (node) {
            sTypePrefix = prefix;
            return node;
        }
    }
    return TXmlNode();
}

void ReadCounterpartFields(const TXmlNode& record, TCounterpartRecord& r) {
    auto take = [](TXmlNode parent, const char* sName, std::string& out) {
        if (TXmlNode n = GetChildNode(parent, sName)) out = n.text();
    };
    take(record, counterpartpaths::kClientRegId, r.ClientRegId);
    take(record, counterpartpaths::kFullName, r.FullName);
    take(record, counterpartpaths::kShortName, r.ShortName);
    if (TXmlNode n = GetChildNode(record, counterpartpaths::kINN)) r.Inn = TVariant(n.text());
    if (TXmlNode n = GetChildNode(record, counterpartpaths::kKPP)) r.Kpp = TVariant(n.text());
    if (TXmlNode address = GetChildNode(record, counterpartpaths::kAddress)) {
        take(address, counterpartpaths::kCountry, r.Country);
        take(address, counterpartpaths::kRegionCode, r.RegionCode);
        take(address, counterpartpaths::kDescription, r.Descr);
    }
}

bool LoadCounterPart(const TXmlNode& RootNode, TCounterpartRecord& r) {
    r = TCounterpartRecord();
    TXmlNode record = GetCounterpartType(RootNode, r.TypePrefix);
    if (!record) return false;
    ReadCounterpartFields(record, r);
    return !r.ClientRegId.empty() || !r.FullName.empty();
}

std::string CounterpartWithoutIdMessage(const std::string& sFullName) {
    return "ClientRegID контрагента \"" + sFullName + "\" не указан.";
}

bool AddCounterpartToXml(TXmlDocument& Xml, TXmlNode RootNode, const std::string& sClientRegID,
                         const std::string& sFullName, const std::string& sShortName,
                         const std::string& sINN, const std::string& sKPP,
                         const std::string& sCountryCode, const std::string& sRegionCode,
                         const std::string& sOrgPrefix, const std::string& sDescription) {
    if (sClientRegID.empty()) throw Exception(CounterpartWithoutIdMessage(sFullName));

    TXmlNode record = RootNode.appendChild(Xml.createElement("oref:" + sOrgPrefix));
    AppendText(Xml, record, counterpartpaths::kClientRegId, sClientRegID);
    // Foreign records have no place for Russian tax numbers.
    const bool bForeign = sOrgPrefix == "FO" || sOrgPrefix == "TS";
    if (!sINN.empty() && !bForeign) AppendText(Xml, record, counterpartpaths::kINN, sINN);
    if (!sKPP.empty() && !bForeign) AppendText(Xml, record, counterpartpaths::kKPP, sKPP);
    AppendText(Xml, record, counterpartpaths::kFullName, sFullName);
    if (!sShortName.empty()) AppendText(Xml, record, counterpartpaths::kShortName, sShortName);

    // Foreign counterparties carry no Russian region; "00" means none.
    const std::string sRegionTrimmed = Trim(sRegionCode);
    const bool bRegion = !sRegionTrimmed.empty() && sRegionTrimmed != "00" && !bForeign;
    if (!sCountryCode.empty() || !sRegionCode.empty() || !sDescription.empty()) {
        TXmlNode address = record.appendChild(Xml.createElement(counterpartpaths::kAddress));
        if (!sCountryCode.empty())
            AppendText(Xml, address, counterpartpaths::kCountry, sCountryCode);
        if (bRegion) AppendText(Xml, address, counterpartpaths::kRegionCode, sRegionTrimmed);
        if (!sDescription.empty())
            AppendText(Xml, address, counterpartpaths::kDescription, sDescription);
    }
    return true;
}

std::vector<std::string> CounterpartFieldPaths() {
    using namespace counterpartpaths;
    return {kClientRegId, kFullName, kShortName,  kINN,        kKPP,
            kAddress,     kCountry,  kRegionCode, kDescription};
}

std::vector<std::string> CounterpartPaths() {
    std::vector<std::string> paths = CounterpartFieldPaths();
    for (const char* prefix : cEGAIS_COUNTERPART_PREFIX_LIST)
        if (*prefix) paths.push_back(std::string("oref:") + prefix);
    return paths;
}
