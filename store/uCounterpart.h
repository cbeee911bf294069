#pragma once
// Counterparty records of EGAIS documents: one element "oref:" + kind prefix holding the
// participant's id, tax numbers, names and address. Builders and parsers of every
// document read and write the record through these functions alone.
#include <string>
#include <vector>

#include "uVariant.h"
#include "uXml.h"

// Kind prefixes in the order they are looked for; the list ends with an empty entry.
inline constexpr const char* cEGAIS_COUNTERPART_PREFIX_LIST[] = {"FL", "UL", "TS", "FO", ""};

// The first direct child of RootNode named "oref:" + a kind prefix (in list order, the
// name compared as GetChildNode does); sTypePrefix receives its prefix, or "" when
// there is none and a nil node comes back.
TXmlNode GetCounterpartType(const TXmlNode& RootNode, std::string& sTypePrefix);

// One participant as documents and the counterparty table describe it. The address beyond
// country, region and description (Area to Litera) is read only with FullAddress; FsrarId
// is stored when known. The last three are what a partner reply says of the participant.
struct TCounterpartRecord {
    std::string ClientRegId, FullName, ShortName, Country, RegionCode, Descr;
    TVariant Inn, Kpp;       // null when absent
    std::string TypePrefix;  // "UL", "FL", "TS", "FO"; "" when none was found
    std::string Area, City, Place, Street, House, Index, Building, Litera, FsrarId;
    TVariant ProtocolVersion, IsLicense;  // null unless a partner reply gave them
};

// Where the fields of a counterparty stand in its document.
enum class TCounterpartFormat {
    Record,  // later versions: the element holds one record "oref:" + kind prefix
    Flat,    // the first versions: the element itself holds the fields and the address
};

// How a counterparty is read; every reader of one uses ReadCounterpart with its choice.
struct TCounterpartReading {
    TCounterpartFormat Format = TCounterpartFormat::Record;
    // The whole address (area, city, place, street, house, postcode, building, liter),
    // not only its country, region and description.
    bool FullAddress = false;
    // Each text cut to the characters of its column of S_EGAIS_COUNTERPART, for a reader
    // that binds the values as read.
    bool ColumnLimits = false;
};

// Reads the counterparty that element describes into r, cleared first: missing elements
// leave their fields empty (Inn and Kpp null). True when it has an id or a full name; a
// nil element, or one without a record in the Record format, reads nothing.
bool ReadCounterpart(const TXmlNode& element, TCounterpartRecord& r,
                     const TCounterpartReading& how = {});
// Reads an address element into those address fields of r that are still empty: a
// participant that names several addresses takes each field from the first that has it.
void ReadCounterpartAddress(const TXmlNode& address, TCounterpartRecord& r,
                            const TCounterpartReading& how);

// Appends a record of kind sOrgPrefix as the last child of RootNode. An empty
// sClientRegID raises Exception "ClientRegID контрагента \"<full name>\" не указан."
// and appends nothing.
bool AddCounterpartToXml(TXmlDocument& Xml, TXmlNode RootNode, const std::string& sClientRegID,
                         const std::string& sFullName, const std::string& sShortName,
                         const std::string& sINN, const std::string& sKPP,
                         const std::string& sCountryCode, const std::string& sRegionCode,
                         const std::string& sOrgPrefix, const std::string& sDescription);

// The message AddCounterpartToXml raises for a record without participant id.
std::string CounterpartWithoutIdMessage(const std::string& sFullName);

// The element names and XPath texts this file reads documents by.
namespace counterpartpaths {
inline constexpr const char* kClientRegId = "oref:ClientRegId";
inline constexpr const char* kFullName = "oref:FullName";
inline constexpr const char* kShortName = "oref:ShortName";
inline constexpr const char* kINN = "oref:INN";
inline constexpr const char* kKPP = "oref:KPP";
inline constexpr const char* kAddress = "oref:address";
inline constexpr const char* kCountry = "oref:Country";
inline constexpr const char* kRegionCode = "oref:RegionCode";
inline constexpr const char* kDescription = "oref:description";
// The rest of the full address.
inline constexpr const char* kArea = "oref:area";
inline constexpr const char* kCity = "oref:city";
inline constexpr const char* kPlace = "oref:place";
inline constexpr const char* kStreet = "oref:street";
inline constexpr const char* kHouse = "oref:house";
inline constexpr const char* kPostcode = "oref:Index";
inline constexpr const char* kBuilding = "oref:building";
inline constexpr const char* kLiter = "oref:liter";
}  // namespace counterpartpaths

// The names ReadCounterpart reads a record's fields by (with the full address's when
// asked).
std::vector<std::string> CounterpartFieldPaths(bool bFullAddress = false);
// Those and the record elements GetCounterpartType looks for.
std::vector<std::string> CounterpartPaths(bool bFullAddress = false);
