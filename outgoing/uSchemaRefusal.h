#pragma once
// The regulator's schemas applied to every document before it is posted, and the
// reasons of a refusal in Russian: which document, which line (its POSITION_ID), which
// element and what is wrong with it, so that the operator knows which row of the back
// office to mend. The UTM checks every document against the same schemas and refuses
// what they refuse; a document they refuse never leaves the service.
#include <string>
#include <string_view>
#include <vector>

#include "uEgaisDocumentBuilder.h"
#include "uXmlSchema.h"

// A document the schemas refuse; the message is the reason in Russian. A builder error:
// the request is closed as failed and nothing is posted.
QOR_DECLARE_EXCEPTION(ESchemaRefusal, EDocumentBuilderException)

// What the operator calls a document of the element given ("WayBill_v4": "Накладная");
// "Документ X" for an element the service does not send.
std::string DocumentTitle(std::string_view element);

// What the document is, from its own text: "Накладная ТН-5", "Запрос справки Б";
// "Документ" when it names no kind the service sends.
std::string DocumentLabel(std::string_view xml);

// One fault in Russian, with the line it is in: "строка 1: количество должно быть больше
// нуля (Quantity = 0)". A fault the table does not know keeps the validator's text after
// "Документ не соответствует схеме ЕГАИС: ".
std::string FaultText(const TSchemaFault& fault);

// The whole reason: the label and each fault's text, the same text once.
std::string RefusalText(std::string_view xml, const std::vector<TSchemaFault>& faults);

// Validates the bytes to be posted against the EGAIS schemas; raises ESchemaRefusal with
// RefusalText when they refuse them.
void CheckAgainstSchemas(std::string_view xml);

// The reason of a refusal by the UTM (an HTTP error status), in Russian: what happened
// and what the operator does, with the UTM's own text (its <error>, else its answer or
// status line) after it.
std::string UtmRefusalText(int status, const std::string& statusLine, const std::string& answer);
