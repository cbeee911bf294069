/*
 * Validates XML documents against XSD schema sets with libxml2. Input callbacks registered at
 * static initialization serve the embedded schema files from memory under their own address
 * scheme. Parse builds a TXmlSchema from an entry address, keeping the parser's messages for the
 * exception text; Egais and FromFile feed it. Validate parses the bytes with a fresh parser and
 * validation context on each call. It turns each structured validation error into a TSchemaFault,
 * filled in from the element the error points at.
 */
#include "uXmlSchema.h"

#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlschemas.h>
#include <libxml/xmlversion.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace {

// The embedded files are read through an address scheme of their own, so that the
// schemas' relative imports ("EGCommon.xsd") resolve among them.
constexpr std::string_view kEmbeddedScheme = "qor-schema:///";

// Read state for one opened embedded file, from OpenEmbedded until CloseEmbedded deletes it; At is
// the offset of the next unread byte.
struct TEmbeddedReader {
    std::string_view Text;
    size_t At = 0;
};

// Returning 1 makes libxml2 use these callbacks for the URI; a null URI is never claimed.
int MatchEmbedded(const char* uri) {
    return uri && std::string_view(uri).starts_with(kEmbeddedScheme) ? 1 : 0;
}

void* OpenEmbedded(const char* uri) {
    const std::string_view name = std::string_view(uri).substr(kEmbeddedScheme.size());
    for (const TSchemaFile& file : EmbeddedSchemaFiles())
        if (name == file.Name) return new TEmbeddedReader{file.Text};
    return nullptr;
}

int ReadEmbedded(void* context, char* buffer, int len) {
    auto* reader = static_cast<TEmbeddedReader*>(context);
    // Copies at most len bytes, with a negative len read as 0; e.g. a 10-byte text with At 8 and
    // len 4 copies 2. A return of 0 marks the end of input.
    const size_t n = std::min(reader->Text.size() - reader->At, size_t(std::max(len, 0)));
    std::memcpy(buffer, reader->Text.data() + reader->At, n);
    reader->At += n;
    return static_cast<int>(n);
}

int CloseEmbedded(void* context) {
    delete static_cast<TEmbeddedReader*>(context);
    return 0;
}

// Registered before main, while no other thread parses: libxml2's table of input
// callbacks is not guarded.
const bool kEmbeddedRegistered = [] {
    xmlInitParser();
    // A negative result means registration failed; the flag lets Egais raise a clear error.
    return xmlRegisterInputCallbacks(MatchEmbedded, OpenEmbedded, ReadEmbedded, CloseEmbedded) >= 0;
}();

std::string Text(const xmlChar* s) {
    return s ? reinterpret_cast<const char*>(s) : "";
}

std::string TrimmedMessage(const xmlError* error) {
    // Drops trailing line ends and spaces from libxml2's message; a missing error or message gives
    // "".
    std::string text = error && error->message ? error->message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

bool IsElement(const xmlNode* n, const char* localName) {
    return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST localName);
}

std::string ContentOf(const xmlNode* n) {
    xmlChar* content = xmlNodeGetContent(n);
    std::string text = Text(content);
    xmlFree(content);
    return text;
}

// The fault with what the document tells of the element it is at.
TSchemaFault FaultAt(const xmlError* error) {
    TSchemaFault fault;
    fault.Code = error->code;
    fault.Line = error->line;
    fault.Message = TrimmedMessage(error);
    const auto* node = static_cast<const xmlNode*>(error->node);
    // An error without an element node keeps only code, line and message.
    if (!node || node->type != XML_ELEMENT_NODE) return fault;
    fault.Element = Text(node->name);
    bool bHasElements = false;
    for (const xmlNode* c = node->children; c; c = c->next)
        bHasElements = bHasElements || c->type == XML_ELEMENT_NODE;
    // Text is taken only from an element without child elements, so a container does not yield all
    // its descendants' text.
    if (!bHasElements) fault.Value = ContentOf(node);
    for (const xmlNode* p = node->parent; p && p->type == XML_ELEMENT_NODE; p = p->parent)
        fault.Ancestors.push_back(Text(p->name));
    // The search starts at the element itself and stops at the first Position. If that Position
    // has several Identity children, the last wins; if it has none, Position stays "".
    for (const xmlNode* p = node; p && p->type == XML_ELEMENT_NODE; p = p->parent) {
        if (!IsElement(p, "Position")) continue;
        for (const xmlNode* c = p->children; c; c = c->next)
            if (IsElement(c, "Identity")) fault.Position = ContentOf(c);
        break;
    }
    return fault;
}

// libxml2 2.12 made the handlers' error parameter const.
#if LIBXML_VERSION >= 21200
using THandlerError = const xmlError*;
#else
using THandlerError = xmlErrorPtr;
#endif

void CollectFault(void* faults, THandlerError error) {
    static_cast<std::vector<TSchemaFault>*>(faults)->push_back(FaultAt(error));
}

void CollectMessage(void* lines, THandlerError error) {
    static_cast<std::vector<std::string>*>(lines)->push_back("line " + std::to_string(error->line) +
                                                             ": " + TrimmedMessage(error));
}

}  // namespace

std::unique_ptr<TXmlSchema> TXmlSchema::Parse(const std::string& url, const std::string& what) {
    std::vector<std::string> errors;
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(url.c_str());
    if (!parser) throw std::runtime_error("cannot read " + what);
    // Messages gathered here appear only when parsing fails; on success they are discarded.
    xmlSchemaSetParserStructuredErrors(parser, CollectMessage, &errors);
    xmlSchemaPtr parsed = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    if (!parsed) {
        std::string text = "the schemas of " + what + " do not parse:";
        for (const std::string& line : errors) text += "\n" + line;
        throw std::runtime_error(text);
    }
    return std::unique_ptr<TXmlSchema>(new TXmlSchema(parsed));
}

const TXmlSchema& TXmlSchema::Egais() {
    // If the lambda throws, the static is not initialized and the next call tries again.
    static const std::unique_ptr<TXmlSchema> schema = [] {
        if (!kEmbeddedRegistered) throw std::runtime_error("the embedded schemas cannot be read");
        return Parse(std::string(kEmbeddedScheme) + "WB_DOC_SINGLE_01.xsd",
                     "this build (WB_DOC_SINGLE_01.xsd)");
    }();
    return *schema;
}

std::unique_ptr<TXmlSchema> TXmlSchema::FromFile(const std::filesystem::path& entry) {
    // A missing path gets its own message; other read failures surface through Parse.
    if (!std::filesystem::exists(entry))
        throw std::runtime_error(entry.string() + " does not exist");
    return Parse(entry.string(), entry.string());
}

TXmlSchema::~TXmlSchema() {
    xmlSchemaFree(static_cast<xmlSchemaPtr>(FSchema));
}

std::vector<TSchemaFault> TXmlSchema::Validate(std::string_view xml) const {
    std::vector<TSchemaFault> faults;
    if (xml.size() > size_t(INT_MAX)) {
        TSchemaFault fault;
        fault.Code = XML_ERR_INTERNAL_ERROR;
        fault.Message = "the document is too large";
        faults.push_back(fault);
        return faults;
    }
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> parser(xmlNewParserCtxt(),
                                                                        &xmlFreeParserCtxt);
    if (!parser) throw std::bad_alloc();
    // No encoding is forced, so the document's own declaration applies.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlCtxtReadMemory(parser.get(), xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        &xmlFreeDoc);
    // Namespace errors such as an unbound prefix can still yield a document, so both
    // well-formedness flags are checked as well.
    if (!doc || !parser->wellFormed || !parser->nsWellFormed) {
        const xmlError* error = xmlCtxtGetLastError(parser.get());
        TSchemaFault fault;
        // Without a recorded error the fault takes the document-empty code and a generic message.
        fault.Code = error ? error->code : XML_ERR_DOCUMENT_EMPTY;
        fault.Line = error ? error->line : 0;
        fault.Message = error ? TrimmedMessage(error) : "not well-formed XML";
        faults.push_back(fault);
        return faults;
    }
    std::unique_ptr<xmlSchemaValidCtxt, decltype(&xmlSchemaFreeValidCtxt)> ctxt(
        xmlSchemaNewValidCtxt(static_cast<xmlSchemaPtr>(FSchema)), &xmlSchemaFreeValidCtxt);
    if (!ctxt) throw std::bad_alloc();
    xmlSchemaSetValidStructuredErrors(ctxt.get(), CollectFault, &faults);
    const int rc = xmlSchemaValidateDoc(ctxt.get(), doc.get());
    // A nonzero result with no collected fault still adds one fault, so an empty vector always
    // means valid.
    if (rc != 0 && faults.empty()) {
        TSchemaFault fault;
        fault.Code = rc;
        fault.Message = "invalid (code " + std::to_string(rc) + ")";
        faults.push_back(fault);
    }
    return faults;
}

// An empty list gives "".
std::string FaultLines(const std::vector<TSchemaFault>& faults) {
    std::string out;
    for (const TSchemaFault& f : faults)
        out += "line " + std::to_string(f.Line) + ": " + f.Message + "\n";
    return out;
}
