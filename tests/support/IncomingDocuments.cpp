#include "IncomingDocuments.h"

#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "IncomingFixtures.h"
#include "WaybillFixture.h"

namespace incomingdocs {

namespace {

// The fixture file with each text replaced at its first place, in order. A text the
// document does not hold raises: an edit never misses without a word.
std::string Edited(const std::string& file,
                   std::initializer_list<std::pair<std::string_view, std::string_view>> edits) {
    std::string xml = qortest::IncomingFixture(file);
    for (const auto& [from, to] : edits) {
        const size_t at = xml.find(from);
        if (at == std::string::npos)
            throw std::logic_error("\"" + std::string(from) + "\" is not in " + file);
        xml.replace(at, from.size(), to);
    }
    return xml;
}

// The document with its first element of that name (start tag to end tag) replaced.
std::string WithElement(std::string xml, const std::string& name, const std::string& by) {
    const size_t from = xml.find("<" + name + ">");
    const size_t to = xml.find("</" + name + ">", from);
    if (from == std::string::npos || to == std::string::npos)
        throw std::logic_error("no element " + name);
    xml.replace(from, to + name.size() + 3 - from, by);
    return xml;
}

}  // namespace

std::string Ul(const std::string& id, const std::string& inn, const std::string& kpp,
               const std::string& name) {
    return "<oref:UL><oref:INN>" + inn + "</oref:INN><oref:KPP>" + kpp +
           "</oref:KPP><oref:ClientRegId>" + id + "</oref:ClientRegId><oref:FullName>" + name +
           "</oref:FullName><oref:ShortName>" + name +
           "</oref:ShortName><oref:address><oref:Country>643</oref:Country><oref:RegionCode>"
           "77</oref:RegionCode><oref:description>г. Москва, ул. Тверская, д. 1"
           "</oref:description></oref:address></oref:UL>";
}

std::string ReplyClientV2(const std::string& clients) {
    return std::string(kEnvelope) +
           "xmlns:rc=\"http://fsrar.ru/WEGAIS/ReplyClient_v2\" "
           "xmlns:oref=\"http://fsrar.ru/WEGAIS/ClientRef_v2\"><ns:Owner><ns:FSRAR_ID>"
           "010000000001</ns:FSRAR_ID></ns:Owner><ns:Document><ns:ReplyClient_v2><rc:Clients>" +
           clients + "</rc:Clients></ns:ReplyClient_v2></ns:Document></ns:Documents>";
}

std::string ClientV2(const std::string& record, const std::string& state,
                     const std::string& version, const std::string& addresses) {
    std::string s = "<rc:Client><oref:OrgInfoV2>" + record + "</oref:OrgInfoV2>";
    if (!addresses.empty()) s += "<oref:addresslist>" + addresses + "</oref:addresslist>";
    return s + "<oref:State>" + state + "</oref:State><oref:VersionWB>" + version +
           "</oref:VersionWB></rc:Client>";
}

std::string FullAddress(const std::string& postcode, const std::string& city,
                        const std::string& street, const std::string& house) {
    return "<oref:address><oref:Country>643</oref:Country><oref:Index>" + postcode +
           "</oref:Index><oref:RegionCode>50</oref:RegionCode><oref:area>Химкинский р-н"
           "</oref:area><oref:city>" +
           city + "</oref:city><oref:street>" + street + "</oref:street><oref:house>" + house +
           "</oref:house><oref:description>Московская обл., г. " + city + ", ул. " + street +
           ", д. " + house + "</oref:description></oref:address>";
}

std::string ReplyPartner(const std::string& clients) {
    return std::string(kEnvelope) +
           "xmlns:rc=\"http://fsrar.ru/WEGAIS/ReplyClient\" "
           "xmlns:oref=\"http://fsrar.ru/WEGAIS/ClientRef\"><ns:Owner><ns:FSRAR_ID>010000000001"
           "</ns:FSRAR_ID></ns:Owner><ns:Document><ns:ReplyClient><rc:Clients>" +
           clients + "</rc:Clients></ns:ReplyClient></ns:Document></ns:Documents>";
}

std::string ClientV1At(const std::string& id, const std::string& inn, const std::string& kpp,
                       const std::string& name, const std::string& address) {
    return "<rc:Client><oref:ClientRegId>" + id + "</oref:ClientRegId><oref:FullName>" + name +
           "</oref:FullName><oref:ShortName>" + name + "</oref:ShortName><oref:INN>" + inn +
           "</oref:INN><oref:KPP>" + kpp + "</oref:KPP>" + address + "</rc:Client>";
}

std::string ClientV1(const std::string& id, const std::string& inn, const std::string& kpp,
                     const std::string& name) {
    return ClientV1At(id, inn, kpp, name, FullAddress("141400", "Химки", "Ленина", "5"));
}

std::string PartnerRefusal(const std::string& transportId) {
    return std::string(kEnvelope) +
           "xmlns:tc=\"http://fsrar.ru/WEGAIS/Ticket\"><ns:Owner><ns:FSRAR_ID>010000000001"
           "</ns:FSRAR_ID></ns:Owner><ns:Document><ns:Ticket><tc:TicketDate>2026-12-11T10:15:00"
           "</tc:TicketDate><tc:DocId>6F9619FF-8B86-D011-B42D-00CF4FC964FF</tc:DocId>"
           "<tc:TransportId>" +
           transportId +
           "</tc:TransportId><tc:DocType>QueryClients_v2</tc:DocType><tc:Result><tc:Conclusion>"
           "Rejected</tc:Conclusion><tc:ConclusionDate>2026-12-11T10:15:00</tc:ConclusionDate>"
           "<tc:Comments>Неверный ИНН</tc:Comments></tc:Result></ns:Ticket></ns:Document>"
           "</ns:Documents>";
}

std::string Ticket(const std::string& docType, const std::string& inner,
                   const std::string& transportId, const std::string& identity,
                   const std::string& regId) {
    return std::string(kEnvelope) +
           "xmlns:tc=\"http://fsrar.ru/WEGAIS/Ticket\"><ns:Owner><ns:FSRAR_ID>010000000001"
           "</ns:FSRAR_ID></ns:Owner><ns:Document><ns:Ticket><tc:TicketDate>2026-12-11T10:15:00"
           "</tc:TicketDate><tc:Identity>" +
           identity + "</tc:Identity><tc:DocId>0A1B2C</tc:DocId><tc:TransportId>" + transportId +
           "</tc:TransportId><tc:RegID>" + regId + "</tc:RegID><tc:DocHash/><tc:DocType>" +
           docType + "</tc:DocType>" + inner + "</ns:Ticket></ns:Document></ns:Documents>";
}

std::string Operation(const std::string& name, const std::string& result,
                      const std::string& comment) {
    return "<tc:OperationResult><tc:OperationName>" + name +
           "</tc:OperationName><tc:OperationResult>" + result +
           "</tc:OperationResult><tc:OperationComment>" + comment +
           "</tc:OperationComment><tc:OperationDate>2026-12-11T10:15:00"
           "</tc:OperationDate></tc:OperationResult>";
}

std::string Receipt(const std::string& conclusion, const std::string& comments) {
    return "<tc:Result><tc:Conclusion>" + conclusion +
           "</tc:Conclusion><tc:ConclusionDate>2026-12-11T10:14:00</tc:ConclusionDate>"
           "<tc:Comments>" +
           comments + "</tc:Comments></tc:Result>";
}

std::string EmptyEnvelopeBroken() {
    return "<ns:Documents xmlns:ns=\"http://fsrar.ru/WEGAIS/WB_DOC_SINGLE_01\"><ns:Document/>"
           "</ns:Documents>";
}

std::string ReplyApV2(const std::string& products) {
    return std::string(kEnvelope) +
           "xmlns:rap=\"http://fsrar.ru/WEGAIS/ReplyAP_v2\" "
           "xmlns:pref=\"http://fsrar.ru/WEGAIS/ProductRef_v2\" "
           "xmlns:oref=\"http://fsrar.ru/WEGAIS/ClientRef_v2\"><ns:Owner><ns:FSRAR_ID>"
           "010000000001</ns:FSRAR_ID></ns:Owner><ns:Document><ns:ReplyAP_v2><rap:Products>" +
           products + "</rap:Products></ns:ReplyAP_v2></ns:Document></ns:Documents>";
}

std::string ProductV2(const std::string& code, const std::string& name,
                      const std::string& producer) {
    return "<rap:Product><pref:Type>АП</pref:Type><pref:FullName>" + name +
           "</pref:FullName><pref:ShortName>" + name + "</pref:ShortName><pref:AlcCode>" + code +
           "</pref:AlcCode><pref:Capacity>0.5000</pref:Capacity><pref:UnitType>Packed"
           "</pref:UnitType><pref:AlcVolume>40.000</pref:AlcVolume><pref:ProductVCode>200"
           "</pref:ProductVCode><pref:Producer>" +
           producer + "</pref:Producer></rap:Product>";
}

std::string ReplyApV1(const std::string& products) {
    return std::string(kEnvelope) +
           "xmlns:rap=\"http://fsrar.ru/WEGAIS/ReplyAP\" "
           "xmlns:pref=\"http://fsrar.ru/WEGAIS/ProductRef\" "
           "xmlns:oref=\"http://fsrar.ru/WEGAIS/ClientRef\"><ns:Owner><ns:FSRAR_ID>"
           "010000000001</ns:FSRAR_ID></ns:Owner><ns:Document><ns:ReplyAP><rap:Products>" +
           products + "</rap:Products></ns:ReplyAP></ns:Document></ns:Documents>";
}

namespace {

// A first-format party: its fields directly under the element.
std::string PartyV1(const char* element, const std::string& id, const std::string& name) {
    return std::string("<pref:") + element + "><oref:ClientRegId>" + id +
           "</oref:ClientRegId><oref:FullName>" + name +
           "</oref:FullName><oref:INN>7709999999"
           "</oref:INN><oref:KPP>770901001</oref:KPP><oref:address><oref:Country>643"
           "</oref:Country><oref:RegionCode>77</oref:RegionCode><oref:description>г. Москва"
           "</oref:description></oref:address></pref:" +
           element + ">";
}

std::string Num(int i, int width) {
    std::string s = std::to_string(i);
    return std::string(width > int(s.size()) ? width - s.size() : 0, '0') + s;
}

}  // namespace

std::string ProductV1(const std::string& code, const std::string& name) {
    return "<rap:Product><pref:FullName>" + name + "</pref:FullName><pref:AlcCode>" + code +
           "</pref:AlcCode><pref:Capacity>0.7</pref:Capacity><pref:AlcVolume>12.5"
           "</pref:AlcVolume><pref:ProductVCode>400</pref:ProductVCode>" +
           PartyV1("Producer", "040000000007", "Weinkellerei Mueller GmbH") +
           PartyV1("Importer", "030000000006", "ООО Импортёр") + "</rap:Product>";
}

std::string ReplyBarcode(const std::string& marks) {
    return std::string(kEnvelope) +
           "xmlns:bk=\"http://fsrar.ru/WEGAIS/ReplyBarcode\"><ns:Owner><ns:FSRAR_ID>"
           "010000000001</ns:FSRAR_ID></ns:Owner><ns:Document><ns:ReplyBarcode><bk:QueryNumber>"
           "Q-1</bk:QueryNumber><bk:Date>2026-12-11T10:00:00</bk:Date><bk:Marks>" +
           marks + "</bk:Marks></ns:ReplyBarcode></ns:Document></ns:Documents>";
}

std::string Mark(const std::string& identity, const std::string& type, const std::string& rank,
                 const std::string& number, const std::string& code) {
    return "<bk:Mark><bk:Identity>" + identity + "</bk:Identity><bk:Type>" + type +
           "</bk:Type><bk:Rank>" + rank + "</bk:Rank><bk:Number>" + number +
           "</bk:Number><bk:Barcode>" + code + "</bk:Barcode></bk:Mark>";
}

std::string ReplyBarcodeWithIdentityBroken(const std::string& identity, const std::string& code) {
    return ReplyBarcode(Mark(identity, "102", "200", "000000002", code));
}

std::string ReplyRests(const std::string& kind, int count, int zeroAt) {
    const bool bShop = kind == "ReplyRestsShop_v2";
    std::string s = std::string(kEnvelope) + "xmlns:rst=\"http://fsrar.ru/WEGAIS/" + kind +
                    "\" xmlns:pref=\"http://fsrar.ru/WEGAIS/ProductRef_v2\" "
                    "xmlns:oref=\"http://fsrar.ru/WEGAIS/ClientRef_v2\"><ns:Owner><ns:FSRAR_ID>"
                    "010000000001</ns:FSRAR_ID></ns:Owner><ns:Document><ns:" +
                    kind + "><rst:RestsDate>2026-12-11T20:05:13</rst:RestsDate><rst:Products>";
    const std::string position = bShop ? "rst:ShopPosition" : "rst:StockPosition";
    for (int i = 1; i <= count; ++i) {
        s += "<" + position + "><rst:Quantity>" + std::string(i == zeroAt ? "0" : "12.5") +
             "</rst:Quantity>";
        if (!bShop)
            s += "<rst:InformF1RegId>FA-" + Num(i, 15) +
                 "</rst:InformF1RegId><rst:InformF2RegId>FB-" + Num(i, 15) + "</rst:InformF2RegId>";
        s += "<rst:Product><pref:UnitType>Packed</pref:UnitType><pref:FullName>Водка " +
             std::to_string(i) + "</pref:FullName><pref:AlcCode>" + Num(i, 19) +
             "</pref:AlcCode><pref:Capacity>0.5000</pref:Capacity><pref:AlcVolume>40.000"
             "</pref:AlcVolume><pref:ProductVCode>200</pref:ProductVCode><pref:Producer>" +
             Ul("03000000" + Num(i % 10, 4), "77" + Num(i % 10, 8), "770101001",
                "Завод " + std::to_string(i % 10)) +
             "</pref:Producer></rst:Product></" + position + ">";
    }
    return s + "</rst:Products></ns:" + kind + "></ns:Document></ns:Documents>";
}

std::string ReplyRestBCode(const std::string& formB, const std::vector<std::string>& marks) {
    std::string s = std::string(kEnvelope) +
                    "xmlns:rst=\"http://fsrar.ru/WEGAIS/ReplyRestBCode\" "
                    "xmlns:ce=\"http://fsrar.ru/WEGAIS/CommonV3\"><ns:Owner><ns:FSRAR_ID>"
                    "010000000001</ns:FSRAR_ID></ns:Owner><ns:Document><ns:ReplyRestBCode>"
                    "<rst:RestsDate>2026-12-11T20:05:13</rst:RestsDate><rst:Inform2RegId>" +
                    formB + "</rst:Inform2RegId><rst:MarkInfo>";
    for (const std::string& m : marks) s += "<ce:amc>" + m + "</ce:amc>";
    return s + "</rst:MarkInfo></ns:ReplyRestBCode></ns:Document></ns:Documents>";
}

std::string TtnHistory() {
    return std::string(kEnvelope) +
           "xmlns:wbhr2=\"http://fsrar.ru/WEGAIS/TTNHistoryF2Reg\"><ns:Owner><ns:FSRAR_ID>"
           "010000000001</ns:FSRAR_ID></ns:Owner><ns:Document><ns:TTNHistoryF2Reg>"
           "<wbhr2:Header><wbhr2:WBRegId>TTN-0412345671</wbhr2:WBRegId></wbhr2:Header>"
           "<wbhr2:Content><wbhr2:Position><wbhr2:Identity>1</wbhr2:Identity><wbhr2:HistF2>"
           "<wbhr2:step><wbhr2:lev>0</wbhr2:lev><wbhr2:Form2>FB-000004100000001</wbhr2:Form2>"
           "<wbhr2:parentForm2>FB-000003900000007</wbhr2:parentForm2><wbhr2:Shipper>"
           "030000000003</wbhr2:Shipper><wbhr2:Consignee>010000000001</wbhr2:Consignee>"
           "<wbhr2:WBRegId>TTN-0412345671</wbhr2:WBRegId><wbhr2:amount>4</wbhr2:amount>"
           "</wbhr2:step><wbhr2:step><wbhr2:lev>1</wbhr2:lev><wbhr2:Form2>FB-000003900000007"
           "</wbhr2:Form2><wbhr2:parentForm2>FB-000003000000001</wbhr2:parentForm2>"
           "<wbhr2:Shipper>030000000009</wbhr2:Shipper><wbhr2:Consignee>030000000003"
           "</wbhr2:Consignee><wbhr2:WBRegId>TTN-0399999991</wbhr2:WBRegId><wbhr2:amount>120"
           "</wbhr2:amount></wbhr2:step></wbhr2:HistF2></wbhr2:Position></wbhr2:Content>"
           "</ns:TTNHistoryF2Reg></ns:Document></ns:Documents>";
}

namespace {

// One party of WayBillV4Of.
std::string PartyV4(const std::string& tag, const TProducerCard& c) {
    const std::string inn = *c.Inn ? std::string("<oref:INN>") + c.Inn + "</oref:INN>"
                                   : std::string("<oref:INN xsi:nil=\"true\"/>");
    return "<" + tag + "><oref:UL>" + inn + "<oref:KPP>330101001</oref:KPP><oref:ClientRegId>" +
           c.Id + "</oref:ClientRegId><oref:FullName>" + c.Name +
           "</oref:FullName><oref:address><oref:Country>643</oref:Country><oref:RegionCode>33"
           "</oref:RegionCode><oref:description>г. Владимир</oref:description></oref:address>"
           "</oref:UL></" +
           tag + ">";
}

}  // namespace

std::string WayBillV4Of(const std::string& identity,
                        const std::vector<TWayBillPosition>& positions) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ns:Documents "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:ns=\"http://fsrar.ru/WEGAIS/WB_DOC_SINGLE_01\" "
        "xmlns:oref=\"http://fsrar.ru/WEGAIS/ClientRef_v2\" "
        "xmlns:pref=\"http://fsrar.ru/WEGAIS/ProductRef_v2\" "
        "xmlns:wb=\"http://fsrar.ru/WEGAIS/TTNSingle_v4\" "
        "xmlns:ce=\"http://fsrar.ru/WEGAIS/CommonV3\"><ns:Owner><ns:FSRAR_ID>020000000002"
        "</ns:FSRAR_ID></ns:Owner><ns:Document><ns:WayBill_v4><wb:Identity>" +
        identity + "</wb:Identity><wb:Header><wb:Type>WBInvoiceFromMe</wb:Type><wb:NUMBER>" +
        identity +
        "</wb:NUMBER><wb:Date>2026-12-09</wb:Date><wb:ShippingDate>2026-12-10</wb:ShippingDate>" +
        PartyV4("wb:Shipper", {"020000000002", "7712345678", "ООО «Винный погреб»"}) +
        PartyV4("wb:Consignee", {"010000000001", "5047000001", "АО «Лютик»"}) +
        "</wb:Header><wb:Content>";
    int i = 0;
    for (const TWayBillPosition& p : positions) {
        const std::string n = std::to_string(++i);
        s += "<wb:Position><wb:Identity>" + n + "</wb:Identity><wb:Product><pref:FullName>Водка " +
             p.AlcCode + "</pref:FullName><pref:AlcCode>" + p.AlcCode +
             "</pref:AlcCode><pref:Capacity>0.5000</pref:Capacity><pref:UnitType>Packed"
             "</pref:UnitType><pref:AlcVolume>40.000</pref:AlcVolume><pref:ProductVCode>200"
             "</pref:ProductVCode>" +
             PartyV4("pref:Producer", p.Producer) +
             "</wb:Product><wb:Quantity>1</wb:Quantity><wb:Price>100.00</wb:Price><wb:FARegId>"
             "FA-" +
             identity + "-" + n + "</wb:FARegId><wb:InformF2><ce:F2RegId>FB-" + identity + "-" + n +
             "</ce:F2RegId></wb:InformF2></wb:Position>";
    }
    return s + "</wb:Content></ns:WayBill_v4></ns:Document></ns:Documents>";
}

std::string NextWayBillV4() {
    return Edited("WayBill_v4.xml", {{"ТТН-4-0001", "ТТН-4-0002"}});
}

std::string WayBillV4CutShortBroken() {
    return Edited("WayBill_v4.xml", {{"</ns:Documents>", ""}});
}

std::string WayBillV4WithoutFormBBroken() {
    return Edited("WayBill_v4.xml", {{"<ce:F2RegId>FB-000000043333333</ce:F2RegId>", ""}});
}

std::string WayBillV4QuantityNotANumberBroken() {
    return Edited("WayBill_v4.xml",
                  {{"<wb:Quantity>2</wb:Quantity>", "<wb:Quantity>два</wb:Quantity>"}});
}

std::string WayBillV4WithoutHeaderBroken() {
    return Edited("WayBill_v4.xml", {{"<wb:Header>", "<wb:Head>"}, {"</wb:Header>", "</wb:Head>"}});
}

std::string WayBillV4WithoutQuantityBroken() {
    return Edited("WayBill_v4.xml", {{"<wb:Quantity>2</wb:Quantity>", ""}});
}

std::string WayBillV4WithoutPriceBroken() {
    return Edited("WayBill_v4.xml", {{"<wb:Price>95.5</wb:Price>", ""}});
}

std::string WayBillV4WithoutAlcCodeBroken() {
    return Edited("WayBill_v4.xml", {{"<pref:AlcCode>0150320000001193433</pref:AlcCode>", ""}});
}

std::string FixtureToUs(const std::string& file) {
    std::string s = qortest::IncomingFixture(file);
    for (size_t at; (at = s.find("010000000001")) != std::string::npos;)
        s.replace(at, 12, qortest::kOurFsrarId);
    return s;
}

namespace {

// The act of the kind with the answer given.
std::string ActAnswering(const std::string& act, const std::string& answer) {
    return WithElement(act, "wa:IsAccept", "<wa:IsAccept>" + answer + "</wa:IsAccept>");
}

std::string ActFixture(const std::string& kind) {
    return qortest::IncomingFixture(kind + ".xml");
}

}  // namespace

std::string ActRejecting(const std::string& kind) {
    return ActAnswering(ActFixture(kind), "Rejected");
}

std::string ActAcceptedLooselyBroken(const std::string& kind) {
    return ActAnswering(WithElement(ActFixture(kind), "wa:Content", ""), " accepted ");
}

std::string ActWithUnknownAnswerBroken(const std::string& kind) {
    return ActAnswering(ActFixture(kind), "Unknown");
}

std::string ActAcceptingWhole() {
    return ActAnswering(WithElement(ActFixture("WayBillAct_v4"), "wa:Content", ""), "Accepted");
}

std::string ActOnAnotherWaybill() {
    return Edited("WayBillAct_v4.xml", {{"TTN-0500000001", "TTN-0599999999"}});
}

std::string ActWithUnknownPosition() {
    return Edited("WayBillAct_v4.xml",
                  {{"<wa:Identity>2</wa:Identity>", "<wa:Identity>7</wa:Identity>"}});
}

std::string ActWithoutAnswerBroken() {
    return WithElement(ActFixture("WayBillAct_v4"), "wa:IsAccept", "");
}

namespace {

constexpr std::string_view kFormARegId =
    "<rfa:InformF1RegId>FA-000000041111111</rfa:InformF1RegId>";

}  // namespace

std::string ReplyForm1WithRegId(const std::string& regId) {
    return Edited("ReplyForm1.xml",
                  {{kFormARegId, "<rfa:InformF1RegId>" + regId + "</rfa:InformF1RegId>"}});
}

std::string ReplyForm1WithNumber(const std::string& number) {
    return WithElement(qortest::IncomingFixture("ReplyForm1.xml"), "rfa:EGAISNumber",
                       "<rfa:EGAISNumber>" + number + "</rfa:EGAISNumber>");
}

std::string ReplyForm1WithoutBottlingDate() {
    return Edited("ReplyForm1.xml", {{"<rfa:BottlingDate>2026-11-02</rfa:BottlingDate>", ""}});
}

std::string ReplyForm1WithoutDatesAndQuantityBroken() {
    return Edited("ReplyForm1.xml", {{"<rfa:BottlingDate>2026-11-02</rfa:BottlingDate>", ""},
                                     {"<rfa:OriginalDocDate>2026-11-20</rfa:OriginalDocDate>", ""},
                                     {"<rfa:EGAISDate>2026-11-21</rfa:EGAISDate>", ""},
                                     {"<rfa:Quantity>1200.5</rfa:Quantity>", ""}});
}

std::string ReplyForm1FromForeignProducer() {
    return WithElement(qortest::IncomingFixture("ReplyForm1.xml"), "pref:Producer",
                       "<pref:Producer><oref:FO><oref:ClientRegId>030000000003</oref:ClientRegId>"
                       "<oref:FullName>Weinkellerei Mueller GmbH</oref:FullName><oref:address>"
                       "<oref:Country>276</oref:Country><oref:description>Mainz, Rheinstraße 1"
                       "</oref:description></oref:address></oref:FO></pref:Producer>");
}

std::string ReplyForm1ProducedByShipperWithoutInn() {
    return Edited("ReplyForm1.xml",
                  {{"<oref:ClientRegId>030000000003", "<oref:ClientRegId>020000000002"},
                   {"<oref:INN>3301000001</oref:INN>", "<oref:INN xsi:nil=\"true\"/>"}});
}

std::string ReplyForm1WithoutRegIdBroken() {
    return Edited("ReplyForm1.xml", {{kFormARegId, ""}});
}

std::string ReplyForm1WithEmptyRegIdBroken() {
    return Edited("ReplyForm1.xml", {{kFormARegId, "<rfa:InformF1RegId></rfa:InformF1RegId>"}});
}

std::string ReplyForm1UnderReplyForm2Broken() {
    return Edited("ReplyForm1.xml", {{"<ns:ReplyForm1>", "<ns:ReplyForm2>"},
                                     {"</ns:ReplyForm1>", "</ns:ReplyForm2>"}});
}

std::string ReplyForm1QuantityNotANumberBroken() {
    return Edited("ReplyForm1.xml",
                  {{"<rfa:Quantity>1200.5</rfa:Quantity>", "<rfa:Quantity>много</rfa:Quantity>"}});
}

std::string FormBRegInfoWithUnknownPosition() {
    return Edited("FormBRegInfo_v2.xml",
                  {{"<wbr:Identity>11</wbr:Identity>", "<wbr:Identity>99</wbr:Identity>"}});
}

std::string InventoryRegInfoWithoutFormABroken() {
    return Edited("InventoryRegInfo_F2.xml",
                  {{"<aint:InformF1RegId>FA-000002600000010</aint:InformF1RegId>", ""}});
}

std::string UnclosedEnvelopeBroken() {
    return "<ns:Documents><ns:Document>";
}

namespace {

// An entry named by the call that builds it; a call of a ...Broken builder is broken on
// purpose.
TBuiltDocument Built(const std::string& call, std::string xml) {
    return {call, std::move(xml), call.find("Broken(") != std::string::npos};
}

}  // namespace

#define BUILT(call) Built(#call, call)

std::vector<TBuiltDocument> BuiltDocuments() {
    const std::string ul = Ul("030000000001", "7701234567", "770101001", "ООО Ромашка");
    const std::string mark150 = "101102000000010524001" + std::string(129, 'Q');
    const TProducerCard a = {"030000000003", "3301000001", "АО «Завод»"};
    const TProducerCard aWithoutInn = {"030000000003", "", "АО «Завод» (новое имя)"};
    const TProducerCard b = {"030000000004", "5001000004", "ООО «Пивоварня»"};
    std::vector<TBuiltDocument> docs = {
        BUILT(ReplyClientV2(ClientV2(Ul("030000000001", "7701234567", "770101001", "ООО Ромашка")) +
                            ClientV2(ul, "Deleted", "WayBill_v2"))),
        BUILT(ReplyClientV2(
            ClientV2(ul, "Active", "WayBill_v4", FullAddress("141400", "Химки", "Ленина", "5")))),
        BUILT(ReplyPartner(ClientV1("030000000001", "7701234567", "770101001", "ООО Ромашка") +
                           ClientV1At("030000000002", "7702222222", "770201001", "ООО Лютик",
                                      FullAddress("125009", "Москва", "Тверская", "7")))),
        BUILT(PartnerRefusal("uid-1")),
        BUILT(Ticket("WAYBILL_V4", Operation("Confirm", "Rejected", "Ошибка в документе"))),
        BUILT(Ticket("ACTCHARGEONSHOP_V2", Operation("Confirm", "Accepted", "Акт принят"),
                     kTicketTransportId, "42")),
        BUILT(Ticket("WAYBILL_V4", Receipt("Accepted", "Документ принят."))),
        BUILT(EmptyEnvelopeBroken()),
        BUILT(ReplyApV2(ProductV2("0000000000012345678", "Водка «Столичная»", ul) +
                        ProductV2("0000000000000000777", "Пиво светлое", ul))),
        BUILT(ReplyApV1(ProductV1("0150000000000000003", "Вино белое"))),
        BUILT(ReplyBarcode(
            Mark("701", "101", "100", "000000001", mark150) +
            Mark("999", "102", "200", "000000002", "22N000000000000003Z" + std::string(49, 'K')))),
        BUILT(ReplyBarcodeWithIdentityBroken("' or ''='", mark150)),
        BUILT(ReplyRests("ReplyRests_v2", 12, 3)),
        BUILT(ReplyRests("ReplyRestsShop_v2", 12, 3)),
        BUILT(ReplyRests("ReplyRestsShop_v2", 0)),
        BUILT(ReplyRestBCode(
            "FB-000000000000040",
            {"101102000000010524001" + std::string(129, 'A'),
             "22N00001XPEK1VN7QI911AA01121600223030ST5YOFLKF82YPIHDN5AHVAMOKD7CVJQ"})),
        BUILT(TtnHistory()),
        BUILT(WayBillV4Of("Т-0", {{a, "0000000000000000001"},
                                  {b, "0000000000000000002"},
                                  {aWithoutInn, "0000000000000000003"}})),
        BUILT(NextWayBillV4()),
        BUILT(WayBillV4CutShortBroken()),
        BUILT(WayBillV4WithoutFormBBroken()),
        BUILT(WayBillV4QuantityNotANumberBroken()),
        BUILT(WayBillV4WithoutHeaderBroken()),
        BUILT(WayBillV4WithoutQuantityBroken()),
        BUILT(WayBillV4WithoutPriceBroken()),
        BUILT(WayBillV4WithoutAlcCodeBroken()),
        BUILT(FixtureToUs("WayBill_v4.xml")),
        BUILT(FixtureToUs("Form2RegInfo_v4.xml")),
        BUILT(ActAcceptingWhole()),
        BUILT(ActOnAnotherWaybill()),
        BUILT(ActWithUnknownPosition()),
        BUILT(ActWithoutAnswerBroken()),
        BUILT(ReplyForm1WithRegId("FA-'0000041111111\"")),
        BUILT(ReplyForm1WithNumber("0000000000012345678901234")),
        BUILT(ReplyForm1WithNumber("00000000000123456789")),
        BUILT(ReplyForm1WithoutBottlingDate()),
        BUILT(ReplyForm1WithoutDatesAndQuantityBroken()),
        BUILT(ReplyForm1FromForeignProducer()),
        BUILT(ReplyForm1ProducedByShipperWithoutInn()),
        BUILT(ReplyForm1WithoutRegIdBroken()),
        BUILT(ReplyForm1WithEmptyRegIdBroken()),
        BUILT(ReplyForm1UnderReplyForm2Broken()),
        BUILT(ReplyForm1QuantityNotANumberBroken()),
        BUILT(FormBRegInfoWithUnknownPosition()),
        BUILT(InventoryRegInfoWithoutFormABroken()),
        BUILT(UnclosedEnvelopeBroken()),
    };
    // The act builders for every version the readers take.
    for (const std::string kind : {"WayBillAct", "WayBillAct_v2", "WayBillAct_v3", "WayBillAct_v4"})
        for (TBuiltDocument doc : {BUILT(ActRejecting(kind)), BUILT(ActAcceptedLooselyBroken(kind)),
                                   BUILT(ActWithUnknownAnswerBroken(kind))}) {
            doc.Name += ", kind = " + kind;
            docs.push_back(std::move(doc));
        }
    return docs;
}

#undef BUILT

}  // namespace incomingdocs
