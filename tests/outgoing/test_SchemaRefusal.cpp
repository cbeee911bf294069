// The validator's findings in the operator's words: each kind of fault the schemas find
// in a document the service built, as the refusal says it, and the UTM's own refusals.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "uSchemaRefusal.h"

namespace {

// The expected v4 waybill (number ТН-15/3, lines 1 and 2) with one text replaced.
struct FaultCase {
    // Used as the trace label for the case.
    const char* Name;
    // The expected document that is loaded and then edited.
    const char* File;
    // The exact text in the file that the edit replaces.
    const char* From;
    // The text put in its place; an empty string deletes the element.
    const char* To;
    // The exact refusal text that the operator must see.
    const char* Reason;
};

// Builds the faulty document by replacing From with To and runs CheckAgainstSchemas on it. When an
// ESchemaRefusal is thrown, its what() is returned. "(taken)" is returned when no refusal is
// thrown, so a case whose edit still passes the schemas fails with that word in the output.
std::string Refusal(const FaultCase& c) {
    const std::string xml = qortest::ExpectedDocument(c.File, c.From, c.To);
    try {
        CheckAgainstSchemas(xml);
    } catch (const ESchemaRefusal& e) {
        return e.what();
    }
    return "(taken)";
}

TEST(SchemaRefusal, EachKindOfFaultIsToldAsWhatToMend) {
    // The KPP case shows two faults on one element joined by "; ". The ShortName case cuts the
    // quoted value and adds "…". A fault the table does not know keeps the validator's own message
    // after a generic prefix. XML that is not well-formed is told under the plain "Документ"
    // prefix.
    const FaultCase cases[] = {
        {"required element missing", "waybill_v4.xml",
         "<wb:ShippingDate>2024-03-06</wb:ShippingDate>", "",
         "Накладная ТН-15/3: дата отгрузки не указана (ShippingDate)"},
        {"empty value of a typed element", "waybill_v4.xml", "<wb:Price>345.5</wb:Price>",
         "<wb:Price></wb:Price>", "Накладная ТН-15/3, строка 1: цена не указана (Price)"},
        {"facet minExclusive", "waybill_v4.xml", "<wb:Quantity>12</wb:Quantity>",
         "<wb:Quantity>0</wb:Quantity>",
         "Накладная ТН-15/3, строка 1: количество должно быть больше нуля (Quantity = 0)"},
        {"facet maxLength", "waybill_v4.xml", "<pref:ShortName>Столичная</pref:ShortName>",
         "<pref:ShortName>Столичная Столичная Столичная Столичная Столичная Столичная Столичная "
         "</pref:ShortName>",
         "Накладная ТН-15/3, строка 1: краткое наименование продукции длиннее 64 знаков "
         "(ShortName = Столичная Столичная Столичная Столичная …)"},
        {"length and pattern", "waybill_v4.xml", "<oref:KPP>500101001</oref:KPP>",
         "<oref:KPP>5001010</oref:KPP>",
         "Накладная ТН-15/3: КПП грузополучателя должен быть длиной 9 знаков (KPP = 5001010); "
         "КПП грузополучателя не соответствует формату КПП (KPP = 5001010)"},
        {"enumeration", "waybill_v4.xml", "<wb:Type>WBInvoiceFromMe</wb:Type>",
         "<wb:Type>WBGift</wb:Type>",
         "Накладная ТН-15/3: вид документа не из допустимых значений (Type = WBGift)"},
        {"duplicate key", "waybill_v4.xml", "<wb:Identity>2</wb:Identity>",
         "<wb:Identity>1</wb:Identity>", "Накладная ТН-15/3, строка 1 повторяется"},
        {"a fault the table does not know", "query_form_a.xml",
         "<qf:FormRegId>FA-000000041111111</qf:FormRegId>",
         "<qf:FormRegId>FA-000000041111111</qf:FormRegId><qf:Extra/>",
         "Запрос справки А: Документ не соответствует схеме ЕГАИС: Element "
         "'{http://fsrar.ru/WEGAIS/QueryFormF1F2}Extra': This element is not expected."},
        {"not well-formed", "act_v4.xml", "</ns:Documents>", "",
         "Документ: Документ не является корректным XML: Premature end of data in tag Documents "
         "line 2"},
    };
    // Each case is run on its own, and the trace shows its name.
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Refusal(c), c.Reason);
    }
}

TEST(SchemaRefusal, TheSameFaultIsToldOnce) {
    // A fault the validator reports twice is told once.
    std::string xml = qortest::ExpectedDocument("waybill_v4.xml", "<wb:Quantity>12</wb:Quantity>",
                                                "<wb:Quantity>0</wb:Quantity>");
    // Quantity 0 gives one fault from the validator, which is asserted before the duplicate is
    // built.
    const std::vector<TSchemaFault> faults = TXmlSchema::Egais().Validate(xml);
    ASSERT_EQ(faults.size(), 1u);
    // The same fault is passed twice, and the text must still hold one sentence.
    EXPECT_EQ(RefusalText(xml, {faults[0], faults[0]}),
              "Накладная ТН-15/3, строка 1: количество должно быть больше нуля (Quantity = 0)");
}

// UtmRefusalText takes the HTTP status, the status line and the UTM's answer body.
TEST(SchemaRefusal, TheUtmsRefusalSaysWhatHappenedAndWhatToDo) {
    const std::string utmError =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><A><error>Сервис ЕГАИС недоступен</error>"
        "<ver>2</ver></A>";
    // One UTM answer for each status, and the operator text it must give.
    struct Case {
        int Status;
        const char* Answer;
        const char* Text;
    } cases[] = {
        {503, utmError.c_str(),
         "УТМ не принял документ: сервис недоступен (HTTP 503); отправьте запрос ещё раз. Ответ "
         "УТМ: Сервис ЕГАИС недоступен"},
        {400, "not xml",
         "УТМ не принял документ: документ отклонён (HTTP 400); исправьте данные документа и "
         "отправьте запрос ещё раз. Ответ УТМ: HTTP/1.1 400 Bad Request"},
        {404, "",
         "УТМ не принял документ: адрес не найден (HTTP 404); проверьте адрес и версию УТМ, "
         "затем отправьте запрос ещё раз. Ответ УТМ: HTTP/1.1 404 Not Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Status);
        // Any status other than 400 and 404 gets the 503 line, which covers the only other case.
        const std::string statusLine = c.Status == 400   ? "HTTP/1.1 400 Bad Request"
                                       : c.Status == 404 ? "HTTP/1.1 404 Not Found"
                                                         : "HTTP/1.1 503 Service Unavailable";
        // When the answer is UTM XML, the text of its error element is quoted. When it is not XML
        // or is empty, the status line is quoted instead.
        EXPECT_EQ(UtmRefusalText(c.Status, statusLine, c.Answer), c.Text);
    }
}

}  // namespace
