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
    };
}

}  // namespace incomingdocs
