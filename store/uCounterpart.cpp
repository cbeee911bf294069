#include "uCounterpart.h"
#include "uCommon.h"
#include "uText.h"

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

using namespace counterpartpaths;

namespace {

// A text field of the record: its name and its column's characters.
struct TTextField {
    const char* Name;
    size_t MaxChars;
    std::string TCounterpartRecord::*Value;
};
constexpr TTextField kRecordFields[] = {
    {kClientRegId, 20, &TCounterpartRecord::ClientRegId},
    {kFullName, 150, &TCounterpartRecord::FullName},
    {kShortName, 50, &TCounterpartRecord::ShortName},
};
constexpr TTextField kShortAddress[] = {
    {kCountry, 10, &TCounterpartRecord::Country},
    {kRegionCode, 10, &TCounterpartRecord::RegionCode},
    {kDescription, 250, &TCounterpartRecord::Descr},
};
constexpr TTextField kRestOfAddress[] = {
    {kArea, 100, &TCounterpartRecord::Area},        {kCity, 100, &TCounterpartRecord::City},
    {kPlace, 250, &TCounterpartRecord::Place},      {kStreet, 100, &TCounterpartRecord::Street},
    {kHouse, 10, &TCounterpartRecord::House},       {kPostcode, 10, &TCounterpartRecord::Index},
    {kBuilding, 10, &TCounterpartRecord::Building}, {kLiter, 5, &TCounterpartRecord::Litera},
};
constexpr size_t kTaxNumberChars = 12;

std::string Limited(const std::string& s, size_t iMaxChars, const TCounterpartReading& how) {
    return how.ColumnLimits ? Utf8Left(s, iMaxChars) : s;
}

template <size_t N>
void ReadTexts(const TXmlNode& parent, const TTextField (&fields)[N], TCounterpartRecord& r,
               const TCounterpartReading& how, bool bOnlyEmpty) {
    for (const TTextField& f : fields) {
        std::string& value = r.*f.Value;
        if (bOnlyEmpty && !value.empty()) continue;
        if (const TXmlNode n = GetChildNode(parent, f.Name))
            value = Limited(n.text(), f.MaxChars, how);
    }
}

}  // namespace

void ReadCounterpartAddress(const TXmlNode& address, TCounterpartRecord& r,
                            const TCounterpartReading& how) {
    if (!address) return;
    ReadTexts(address, kShortAddress, r, how, true);
    if (how.FullAddress) ReadTexts(address, kRestOfAddress, r, how, true);
}

bool ReadCounterpart(const TXmlNode& element, TCounterpartRecord& r,
                     const TCounterpartReading& how) {
    r = TCounterpartRecord();
    if (!element) return false;
    const TXmlNode record = how.Format == TCounterpartFormat::Record
                                ? GetCounterpartType(element, r.TypePrefix)
                                : element;
    if (!record) return false;
    ReadTexts(record, kRecordFields, r, how, false);
    if (const TXmlNode n = GetChildNode(record, kINN))
        r.Inn = TVariant(Limited(n.text(), kTaxNumberChars, how));
    if (const TXmlNode n = GetChildNode(record, kKPP))
        r.Kpp = TVariant(Limited(n.text(), kTaxNumberChars, how));
    ReadCounterpartAddress(GetChildNode(record, kAddress), r, how);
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

std::vector<std::string> CounterpartFieldPaths(bool bFullAddress) {
    std::vector<std::string> paths = {kClientRegId, kFullName, kShortName,  kINN,        kKPP,
                                      kAddress,     kCountry,  kRegionCode, kDescription};
    if (bFullAddress)
        for (const TTextField& f : kRestOfAddress) paths.push_back(f.Name);
    return paths;
}

std::vector<std::string> CounterpartPaths(bool bFullAddress) {
    std::vector<std::string> paths = CounterpartFieldPaths(bFullAddress);
    for (const char* prefix : cEGAIS_COUNTERPART_PREFIX_LIST)
        if (*prefix) paths.push_back(std::string("oref:") + prefix);
    return paths;
}
