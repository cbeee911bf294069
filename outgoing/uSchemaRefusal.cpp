/*
 * Turns libxml2 schema-validation faults into a Russian refusal for the operator and raises it as
 * ESchemaRefusal. CheckAgainstSchemas validates the bytes with TXmlSchema::Egais(). RefusalText
 * then labels the document from its own XML through DocumentLabel and joins each fault's
 * FaultText, which puts the fault's line before Describe's text. Describe picks a phrasing by
 * libxml2 error code, names the element through kElementNames with its owner from kOwners, and
 * takes the limit or the expected elements out of the validator's message. UtmRefusalText
 * separately phrases an HTTP refusal from the UTM together with the UTM's own error text.
 */
#include "uSchemaRefusal.h"

#include <libxml/xmlerror.h>

#include <algorithm>
#include <set>

#include "uCommon.h"
#include "uEgaisXml.h"
#include "uText.h"

namespace {

// The kinds the service sends, by the local name of their element under ns:Document:
// what the operator calls the document, and the element holding its number (nullptr:
// the kind has none).
struct TDocumentTitle {
    const char* Element;
    const char* Title;
    // DocumentLabel looks this up as the first descendant with this local name, at any depth under
    // the document element.
    const char* NumberElement;
};

// Searched linearly by exact, case-sensitive local name, so every format version of a kind reads
// alike; a name absent here is shown as "Документ" followed by the name.
constexpr TDocumentTitle kDocumentTitles[] = {
    {"WayBill", "Накладная", "NUMBER"},
    {"WayBill_v2", "Накладная", "NUMBER"},
    {"WayBill_v3", "Накладная", "NUMBER"},
    {"WayBill_v4", "Накладная", "NUMBER"},
    {"WayBillAct", "Акт приёма накладной", "ACTNUMBER"},
    {"WayBillAct_v2", "Акт приёма накладной", "ACTNUMBER"},
    {"WayBillAct_v3", "Акт приёма накладной", "ACTNUMBER"},
    {"WayBillAct_v4", "Акт приёма накладной", "ACTNUMBER"},
    {"ActChargeOn_v2", "Акт постановки на баланс", "Number"},
    {"ActChargeOnShop_v2", "Акт постановки на баланс в торговом зале", "Number"},
    {"ActWriteOff_v3", "Акт списания", "ActNumber"},
    {"ActWriteOffShop_v2", "Акт списания из торгового зала", "ActNumber"},
    {"ActFixBarCode", "Акт фиксации марок", "Number"},
    {"ActUnFixBarCode", "Акт снятия фиксации марок", "Number"},
    {"TransferToShop", "Передача в торговый зал", "TransferNumber"},
    {"TransferFromShop", "Возврат из торгового зала", "TransferNumber"},
    {"ConfirmTicket", "Подтверждение акта расхождений", "TicketNumber"},
    {"RequestRepealWB", "Запрос на отмену проведения накладной", "RequestNumber"},
    {"RequestRepealACO", "Запрос на отмену акта постановки на баланс", "RequestNumber"},
    {"RequestRepealAWO", "Запрос на отмену акта списания", "RequestNumber"},
    {"QueryBarcode", "Запрос марок", "QueryNumber"},
    {"QueryFormF1", "Запрос справки А", nullptr},
    {"QueryFormF2", "Запрос справки Б", nullptr},
    {"QueryRestBCode", "Запрос остатков марок", nullptr},
    {"QueryResendDoc", "Запрос повторной отправки накладной", nullptr},
    {"InfoVersionTTN", "Выбор версии накладной", nullptr},
    {"QueryAP", "Запрос справочника продукции", nullptr},
    {"QueryAP_v2", "Запрос справочника продукции", nullptr},
    {"QueryClients_v2", "Запрос справочника организаций", nullptr},
    {"QueryRests_v2", "Запрос остатков", nullptr},
    {"QueryRestsShop_v2", "Запрос остатков торгового зала", nullptr},
};

// The grammatical gender of a name, for the verb that follows it.
enum class TGender { M, F, N };

// What the operator calls an element of the documents.
struct TElementName {
    const char* Element;
    const char* Name;
    // Picks the verb form in Must and NotGiven; an element missing from kElementNames is treated
    // as masculine by NameOf.
    TGender Gender;
};

// Matching is exact and case-sensitive, which is why each spelling of the number and date elements
// has its own row; FindName returns the first match.
constexpr TElementName kElementNames[] = {
    {"Quantity", "количество", TGender::N},
    {"RealQuantity", "принятое количество", TGender::N},
    {"Price", "цена", TGender::F},
    {"FullName", "наименование", TGender::N},
    {"ShortName", "краткое наименование", TGender::N},
    {"AlcCode", "код продукции", TGender::M},
    {"Capacity", "ёмкость", TGender::F},
    {"AlcVolume", "крепость", TGender::F},
    {"ProductVCode", "код вида продукции", TGender::M},
    {"UnitType", "тип упаковки", TGender::M},
    {"Product", "продукция", TGender::F},
    {"Producer", "производитель", TGender::M},
    {"Importer", "импортёр", TGender::M},
    {"Shipper", "грузоотправитель", TGender::M},
    {"Consignee", "грузополучатель", TGender::M},
    {"Supplier", "поставщик", TGender::M},
    {"ClientRegId", "код участника ЕГАИС", TGender::M},
    {"INN", "ИНН", TGender::M},
    {"KPP", "КПП", TGender::M},
    {"Country", "код страны", TGender::M},
    {"RegionCode", "код региона", TGender::M},
    {"description", "адрес", TGender::M},
    {"NUMBER", "номер", TGender::M},
    {"Number", "номер", TGender::M},
    {"ActNumber", "номер", TGender::M},
    {"ACTNUMBER", "номер", TGender::M},
    {"TransferNumber", "номер", TGender::M},
    {"TicketNumber", "номер", TGender::M},
    {"RequestNumber", "номер", TGender::M},
    {"Date", "дата", TGender::F},
    {"ActDate", "дата акта", TGender::F},
    {"ACTDATE", "дата акта", TGender::F},
    {"TransferDate", "дата", TGender::F},
    {"ShippingDate", "дата отгрузки", TGender::F},
    {"Identity", "номер строки", TGender::M},
    {"Position", "строка", TGender::F},
    {"Content", "перечень строк", TGender::M},
    {"InformF1", "справка А", TGender::F},
    {"InformA", "справка А", TGender::F},
    {"FARegId", "номер справки А", TGender::M},
    {"InformF2", "справка Б", TGender::F},
    {"InformB", "справка Б", TGender::F},
    {"F2RegId", "номер справки Б", TGender::M},
    {"BRegId", "номер справки Б", TGender::M},
    {"amc", "марка", TGender::F},
    {"Party", "партия", TGender::F},
    {"Note", "примечание", TGender::N},
    {"Base", "основание", TGender::N},
    {"TRAN_COMPANY", "перевозчик", TGender::M},
    {"TRAN_DRIVER", "водитель", TGender::M},
    {"Type", "вид документа", TGender::M},
    {"TypeWriteOff", "причина списания", TGender::F},
    {"TypeChargeOn", "причина постановки на баланс", TGender::F},
    {"FSRAR_ID", "код организации в ЕГАИС", TGender::M},
};

// The participants whose records hold names and numbers of their own: "ИНН
// грузополучателя", "наименование продукции".
struct TOwnerName {
    const char* Element;
    const char* Genitive;
};

// Only these ancestors add a genitive in NameOf; any other ancestor is passed over.
constexpr TOwnerName kOwners[] = {
    {"Shipper", "грузоотправителя"}, {"Consignee", "грузополучателя"}, {"Supplier", "поставщика"},
    {"Producer", "производителя"},   {"Importer", "импортёра"},        {"Product", "продукции"},
};

const TElementName* FindName(std::string_view element) {
    for (const TElementName& n : kElementNames)
        if (element == n.Element) return &n;
    return nullptr;
}

const char* Must(TGender g) {
    return g == TGender::M ? "должен" : g == TGender::F ? "должна" : "должно";
}

const char* NotGiven(TGender g) {
    return g == TGender::M ? "не указан" : g == TGender::F ? "не указана" : "не указано";
}

// The element's name for the operator, with its participant where it belongs to one.
struct TNamed {
    std::string Name;
    TGender Gender;
};

// Ancestors run nearest first. The walk stops at the first owner from kOwners, adding its
// genitive, or at Position or Header with none, so an owner above a line or header never names
// their elements. INN inside Consignee gives "ИНН грузополучателя" and FullName under Product
// gives "наименование продукции", while Quantity under Position stays "количество". An unknown
// element keeps its own name and is masculine.
TNamed NameOf(const std::string& element, const std::vector<std::string>& ancestors) {
    const TElementName* n = FindName(element);
    if (!n) return {element, TGender::M};
    TNamed named{n->Name, n->Gender};
    for (const std::string& a : ancestors) {
        if (a == "Position" || a == "Header") break;
        const auto owner = std::find_if(std::begin(kOwners), std::end(kOwners),
                                        [&](const TOwnerName& o) { return a == o.Element; });
        if (owner != std::end(kOwners)) {
            // An element of the owner's own kind keeps its bare name rather than being named after
            // itself.
            if (element != owner->Element) named.Name += std::string(" ") + owner->Genitive;
            break;
        }
    }
    return named;
}

// The last '...' of libxml2's message: the facet's limit, the one expected element.
std::string LastQuoted(const std::string& message) {
    // Example: a message ending in "than '5'." yields 5. With fewer than two quotes the result is
    // empty, and the end == 0 test keeps end - 1 from wrapping.
    const size_t end = message.rfind('\'');
    if (end == std::string::npos || end == 0) return "";
    const size_t begin = message.rfind('\'', end - 1);
    return begin == std::string::npos ? "" : message.substr(begin + 1, end - begin - 1);
}

// The local names in "Expected is ( {ns}A, {ns}B )" or "Expected is one of ( ... )".
std::vector<std::string> ExpectedElements(const std::string& message) {
    // Example: "Expected is ( {ns}Quantity, {ns}Price )." yields Quantity and Price. Only the
    // first bracketed list after the phrase is read; with no phrase or no brackets the list is
    // empty.
    std::vector<std::string> names;
    const size_t open = message.find("Expected is");
    if (open == std::string::npos) return names;
    const size_t from = message.find('(', open), to = message.find(')', open);
    if (from == std::string::npos || to == std::string::npos) return names;
    std::string list = message.substr(from + 1, to - from - 1);
    size_t at = 0;
    while (at < list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        std::string item = Trim(list.substr(at, comma - at));
        // Everything up to the last closing brace is the namespace; a name without one is kept
        // whole.
        if (const size_t brace = item.rfind('}'); brace != std::string::npos)
            item = item.substr(brace + 1);
        if (!item.empty()) names.push_back(item);
        at = comma + 1;
    }
    return names;
}

// The value as the reason shows it: cut when long, so that a pasted catalogue text does
// not fill the reply.
std::string Shown(const std::string& element, const std::string& value) {
    // Lengths are in UTF-8 characters, so Cyrillic is never cut inside a character: a 50-character
    // value shows its first 40 and "…". An empty value shows only the element's name.
    constexpr size_t kShownChars = 40;
    if (value.empty()) return " (" + element + ")";
    std::string v = Utf8Length(value) > kShownChars ? Utf8Left(value, kShownChars) + "…" : value;
    return " (" + element + " = " + v + ")";
}

// The text of a missing element: the first expected one the table names (a required
// element is among them, listed with the optional ones that could also stand there).
std::string MissingText(const std::vector<std::string>& expected,
                        const std::vector<std::string>& ancestors) {
    // Needs a non-empty list, since front() is read; both callers check. Example: expected
    // {Pack_ID, Quantity} skips the unnamed Pack_ID and gives "количество не указано (Quantity)".
    // When no name is known, the first one is shown raw.
    const auto named = std::find_if(expected.begin(), expected.end(),
                                    [](const std::string& e) { return FindName(e) != nullptr; });
    const std::string& element = named != expected.end() ? *named : expected.front();
    if (element == "Position") return "в документе нет строк (Position)";
    const TNamed n = NameOf(element, ancestors);
    return n.Name + " " + NotGiven(n.Gender) + " (" + element + ")";
}

std::string UnknownFault(const TSchemaFault& fault) {
    return "Документ не соответствует схеме ЕГАИС: " + fault.Message;
}

// An empty element means the fault is at no element and is taken as a parse error. Otherwise the
// libxml2 code picks the phrasing, and any code or message not handled keeps the validator's text
// through UnknownFault.
std::string Describe(const TSchemaFault& fault) {
    if (fault.Element.empty()) return "Документ не является корректным XML: " + fault.Message;
    const TNamed n = NameOf(fault.Element, fault.Ancestors);
    const std::string limit = LastQuoted(fault.Message);
    const std::string shown = Shown(fault.Element, fault.Value);
    const std::string must = std::string(Must(n.Gender)) + " быть ";
    switch (fault.Code) {
        case XML_SCHEMAV_CVC_MINEXCLUSIVE_VALID:
            // Example: Quantity 0 against an exclusive minimum of 0 gives "количество должно быть
            // больше нуля (Quantity = 0)"; any other limit is quoted as a number.
            return n.Name + " " + must + (limit == "0" ? "больше нуля" : "больше " + limit) + shown;
        case XML_SCHEMAV_CVC_MININCLUSIVE_VALID:
            return n.Name + " " + must + "не меньше " + limit + shown;
        case XML_SCHEMAV_CVC_MAXEXCLUSIVE_VALID:
            return n.Name + " " + must + "меньше " + limit + shown;
        case XML_SCHEMAV_CVC_MAXINCLUSIVE_VALID:
            return n.Name + " " + must + "не больше " + limit + shown;
        case XML_SCHEMAV_CVC_MAXLENGTH_VALID:
            return n.Name + " длиннее " + limit + " знаков" + shown;
        case XML_SCHEMAV_CVC_MINLENGTH_VALID:
            // An empty value fails a minimum length or a pattern only because it is blank, so it
            // reads as not given.
            if (fault.Value.empty()) return n.Name + " " + NotGiven(n.Gender) + shown;
            return n.Name + " короче " + limit + " знаков" + shown;
        case XML_SCHEMAV_CVC_LENGTH_VALID:
            return n.Name + " " + must + "длиной " + limit + " знаков" + shown;
        case XML_SCHEMAV_CVC_PATTERN_VALID:
            if (fault.Value.empty()) return n.Name + " " + NotGiven(n.Gender) + shown;
            // INN and KPP name their format, as in "ИНН не соответствует формату ИНН"; FindName
            // cannot be null here, since both have rows.
            if (fault.Element == "INN" || fault.Element == "KPP")
                return n.Name + " не соответствует формату " + FindName(fault.Element)->Name +
                       shown;
            return n.Name + " не соответствует формату" + shown;
        case XML_SCHEMAV_CVC_ENUMERATION_VALID:
            return n.Name + " не из допустимых значений" + shown;
        case XML_SCHEMAV_CVC_TOTALDIGITS_VALID:
        case XML_SCHEMAV_CVC_FRACTIONDIGITS_VALID:
            return n.Name + ": слишком много цифр" + shown;
        case XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1:
        case XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_3:
            // A blank or whitespace-only value fails its type only for being empty.
            if (Trim(fault.Value).empty()) return n.Name + " " + NotGiven(n.Gender) + shown;
            return n.Name + " в неверном формате" + shown;
        case XML_SCHEMAV_ELEMENT_CONTENT: {
            const std::vector<std::string> expected = ExpectedElements(fault.Message);
            // With "Missing child" the expected names are children of the fault's element. In the
            // other case, more than two candidates leave the missing one unknown, so the raw text
            // is kept.
            const bool bMissing = fault.Message.find("Missing child") != std::string::npos;
            if (!expected.empty() && bMissing) {
                // The missing element's parent is the element the fault is at.
                std::vector<std::string> parents = fault.Ancestors;
                parents.insert(parents.begin(), fault.Element);
                return MissingText(expected, parents);
            }
            // An element where another was due: the one due is missing before it.
            if (!expected.empty() && expected.size() <= 2)
                return MissingText(expected, fault.Ancestors);
            return UnknownFault(fault);
        }
        case XML_SCHEMAV_CVC_IDC:
            // A duplicate key on Position yields a bare "повторяется", which FaultText joins to
            // the line number without a colon; other identity-constraint faults keep the
            // validator's text.
            if (fault.Message.find("Duplicate") != std::string::npos)
                return fault.Element == "Position" ? "повторяется"
                                                   : n.Name + " повторяется" + shown;
            return UnknownFault(fault);
        default:
            return UnknownFault(fault);
    }
}

}  // namespace

std::string DocumentTitle(std::string_view element) {
    for (const TDocumentTitle& t : kDocumentTitles)
        if (element == t.Element) return t.Title;
    return "Документ " + std::string(element);
}

// Parses the text anew, and any exception gives plain "Документ". The kind is the first child of
// the root's Document element, matched by local name so prefixes do not matter. Its number is
// trimmed and appended only when non-blank: WayBill_v4 with NUMBER 5 gives "Накладная 5".
std::string DocumentLabel(std::string_view xml) {
    try {
        const TXmlDocument doc = LoadXmlFrom(std::string(xml));
        const TXmlNode element = doc.selectSingleNode("/*/*[local-name()='Document']/*[1]");
        if (!element) return "Документ";
        const std::string name = element.localName();
        for (const TDocumentTitle& t : kDocumentTitles) {
            if (name != t.Element) continue;
            std::string label = t.Title;
            if (t.NumberElement)
                if (const TXmlNode number = element.selectSingleNode(
                        ".//*[local-name()=" + XPathLiteral(t.NumberElement) + "][1]"))
                    if (const std::string text = Trim(number.text()); !text.empty())
                        label += " " + text;
            return label;
        }
        return "Документ " + name;
    } catch (const std::exception&) {
        return "Документ";
    }
}

// An empty Position leaves the text alone; otherwise it reads, for example, "строка 3: цена не
// указана (Price)".
std::string FaultText(const TSchemaFault& fault) {
    const std::string text = Describe(fault);
    if (fault.Position.empty()) return text;
    // "строка 1 повторяется" reads without a colon.
    return "строка " + fault.Position + (text == "повторяется" ? " " : ": ") + text;
}

// Texts are deduplicated after FaultText, so identical faults on one line count once while the
// same fault on two lines counts twice. The first ten distinct texts are kept and the rest are
// counted. Example: 13 distinct texts give ten and "; и ещё 3".
std::string RefusalText(std::string_view xml, const std::vector<TSchemaFault>& faults) {
    constexpr size_t kFaultsShown = 10;
    std::vector<std::string> texts;
    std::set<std::string> seen;
    size_t more = 0;
    for (const TSchemaFault& f : faults) {
        std::string text = FaultText(f);
        if (!seen.insert(text).second) continue;
        if (texts.size() == kFaultsShown) {
            ++more;
            continue;
        }
        texts.push_back(std::move(text));
    }
    std::string reason = DocumentLabel(xml);
    for (size_t i = 0; i < texts.size(); ++i) {
        const bool bLine = texts[i].starts_with("строка ");
        // The first text follows the label after ", " when it begins with its line, else after ":
        // "; the rest are joined with "; ".
        reason += (i == 0 ? (bLine ? ", " : ": ") : "; ") + texts[i];
    }
    if (more > 0) reason += "; и ещё " + std::to_string(more);
    return reason;
}

// Returns normally when the validator reports no fault; otherwise the document is refused before
// posting.
void CheckAgainstSchemas(std::string_view xml) {
    const std::vector<TSchemaFault> faults = TXmlSchema::Egais().Validate(xml);
    if (!faults.empty()) throw ESchemaRefusal(RefusalText(xml, faults));
}

// The status picks what happened and what the operator does. Codes not listed read "ошибка", and
// 500 and 502 to 504 keep the default advice to resend.
std::string UtmRefusalText(int status, const std::string& statusLine, const std::string& answer) {
    std::string what, todo = "отправьте запрос ещё раз";
    switch (status) {
        case 400:
            what = "документ отклонён";
            todo = "исправьте данные документа и отправьте запрос ещё раз";
            break;
        case 401:
        case 403:
            what = "доступ запрещён";
            todo = "проверьте ключ и настройки УТМ, затем отправьте запрос ещё раз";
            break;
        case 404:
            what = "адрес не найден";
            todo = "проверьте адрес и версию УТМ, затем отправьте запрос ещё раз";
            break;
        case 413:
            what = "документ слишком велик";
            todo = "разделите документ на несколько";
            break;
        case 500:
            what = "внутренняя ошибка УТМ";
            break;
        case 502:
        case 503:
        case 504:
            what = "сервис недоступен";
            break;
        default:
            what = "ошибка";
    }
    std::string own;
    // The UTM's own text is the first error element anywhere in the answer, trimmed; a blank one
    // falls back to the trimmed status line.
    try {
        if (const TXmlNode error = LoadXmlFrom(answer).selectSingleNode("//error[1]"))
            own = Trim(error.text());
    } catch (const std::exception&) {
        // Not an XML answer: the status line says what the UTM said.
    }
    if (own.empty()) own = Trim(statusLine);
    // Capped at 500 UTF-8 characters with "…", so a long answer does not swamp the reason.
    constexpr size_t kOwnChars = 500;
    if (Utf8Length(own) > kOwnChars) own = Utf8Left(own, kOwnChars) + "…";
    return "УТМ не принял документ: " + what + " (HTTP " + std::to_string(status) + "); " + todo +
           ". Ответ УТМ: " + own;
}
