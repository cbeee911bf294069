#include "IncomingDocuments.h"

namespace incomingdocs {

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

std::vector<TBuiltDocument> BuiltDocuments() {
    const std::string ul = Ul("030000000001", "7701234567", "770101001", "ООО Ромашка");
    return {
        {"ReplyClient_v2, two clients",
         ReplyClientV2(ClientV2(ul) + ClientV2(ul, "Deleted", "WayBill_v2"))},
        {"ReplyClient_v2, a client with its list of addresses",
         ReplyClientV2(
             ClientV2(ul, "Active", "WayBill_v4", FullAddress("141400", "Химки", "Ленина", "5")))},
        {"ReplyPartner, two clients",
         ReplyPartner(ClientV1("030000000001", "7701234567", "770101001", "ООО Ромашка") +
                      ClientV1At("030000000002", "7702222222", "770201001", "ООО Лютик",
                                 FullAddress("125009", "Москва", "Тверская", "7")))},
        {"Ticket refusing a partner query", PartnerRefusal("uid-1")},
        {"Ticket on a waybill's processing",
         Ticket("WAYBILL_V4", Operation("Confirm", "Rejected", "Ошибка в документе"))},
        {"Ticket on an act, with its identity",
         Ticket("ACTCHARGEONSHOP_V2", Operation("Confirm", "Accepted", "Акт принят"),
                kTicketTransportId, "42")},
        {"Ticket on a receipt", Ticket("WAYBILL_V4", Receipt("Accepted", "Документ принят."))},
        {"empty envelope (broken)", EmptyEnvelopeBroken(), true},
        {"ReplyAP_v2", ReplyApV2(ProductV2("0000000000012345678", "Водка «Столичная»", ul) +
                                 ProductV2("0000000000000000777", "Пиво светлое", ul))},
        {"ReplyAP", ReplyApV1(ProductV1("0150000000000000003", "Вино белое"))},
        {"ReplyBarcode", ReplyBarcode(Mark("701", "101", "100", "000000001",
                                           "101102000000010524001" + std::string(129, 'Q')) +
                                      Mark("999", "102", "200", "000000002",
                                           "22N000000000000003Z" + std::string(49, 'K')))},
        {"ReplyBarcode, a mark whose identity is no number (broken)",
         ReplyBarcode(Mark("' or ''='", "102", "200", "000000002",
                           "101102000000010524001" + std::string(129, 'Q'))),
         true},
        {"ReplyRests_v2", ReplyRests("ReplyRests_v2", 12, 3)},
        {"ReplyRestsShop_v2", ReplyRests("ReplyRestsShop_v2", 12, 3)},
        {"ReplyRestsShop_v2 without positions", ReplyRests("ReplyRestsShop_v2", 0)},
        {"ReplyRestBCode",
         ReplyRestBCode("FB-000000000000040",
                        {"101102000000010524001" + std::string(129, 'A'),
                         "22N00001XPEK1VN7QI911AA01121600223030ST5YOFLKF82YPIHDN5AHVAMOKD7CVJQ"})},
        {"TTNHistoryF2Reg", TtnHistory()},
    };
}

}  // namespace incomingdocs
