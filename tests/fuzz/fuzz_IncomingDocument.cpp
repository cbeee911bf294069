// What the incoming readers take from a received document before anything is stored:
// its counterparties, the values of its positions and the check that refuses a position
// without what its line needs. Any bytes give values or an EXmlException; nothing else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "uCounterpart.h"
#include "uWayBillReader.h"
#include "uXml.h"

using namespace incoming;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        TXmlDocument doc = LoadXmlFrom(std::string(reinterpret_cast<const char*>(data), size));
        for (const TXmlNode& party :
             doc.selectNodes("//*[local-name()='Shipper' or local-name()='Consignee' or "
                             "local-name()='Supplier' or local-name()='Producer']")) {
            TCounterpartRecord r;
            (void)LoadCounterPart(party, r);
        }
        for (const TXmlNode& position : doc.selectNodes("//*[local-name()='Position']")) {
            const TXmlNode product = position.selectSingleNode("*[local-name()='Product']");
            (void)MissingOfPosition(product ? ChildText(product, "pref:AlcCode") : "",
                                    ChildText(position, "wb:Quantity"),
                                    ChildText(position, "wb:Price"));
            (void)PositionIdOf(ChildText(position, "wb:Identity"));
            (void)PriceOf(ChildValue(position, "wb:Price", 5));
            (void)ChildValue(position, "wb:Pack_ID", 20);
        }
        for (const TXmlNode& t : doc.selectNodes("//*[local-name()='TRAN_TYPE']"))
            (void)TranTypeOf(TVariant(t.text()));
    } catch (const EXmlException&) {
    }
    return 0;
}
