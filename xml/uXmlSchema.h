#pragma once
// Validation against XML schemas with libxml2. A schema set is parsed once and then
// shared by every thread (libxml2 only reads a parsed schema while it validates); each
// validation has a context of its own. The regulator's EGAIS schemas are carried in the
// program (EmbeddedSchemaFiles), so the service validates with exactly the schemas it was
// built and tested with, wherever it is installed.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One file of a schema set, by its name in the set's folder.
struct TSchemaFile {
    const char* Name;
    std::string_view Text;
};

// The files of the project's schemas/egais as this build carries them, in name order.
const std::vector<TSchemaFile>& EmbeddedSchemaFiles();

// One thing the validator found wrong, at one element of the document.
struct TSchemaFault {
    int Code = 0;         // libxml2's error code (xmlParserErrors)
    int Line = 0;         // of the document
    std::string Message;  // libxml2's own text, without its line end
    // The element's local name; "" when the document is not well-formed XML.
    std::string Element;
    // The element's text when it holds no element.
    std::string Value;
    // The local names of its ancestors, the nearest first.
    std::vector<std::string> Ancestors;
    // The Identity of the nearest Position element it is in (itself included): the line
    // of a document with lines. "" outside a line.
    std::string Position;
};

class TXmlSchema {
public:
    // The regulator's EGAIS schema set of this build (its entry WB_DOC_SINGLE_01.xsd
    // declares the envelope and imports every document kind), parsed at the first call
    // and kept for the process.
    static const TXmlSchema& Egais();
    // The schema set whose entry is the file given, its imports read beside it. A file
    // that cannot be read or does not parse raises std::runtime_error with its path and
    // the parser's messages.
    static std::unique_ptr<TXmlSchema> FromFile(const std::filesystem::path& entry);

    // The faults of a document, given as its bytes (as posted, or as received); empty
    // when it is valid. A document that is not well-formed XML, namespaces included (an
    // unbound prefix), gives one fault with the parser's message and no element.
    std::vector<TSchemaFault> Validate(std::string_view xml) const;

    TXmlSchema(const TXmlSchema&) = delete;
    TXmlSchema& operator=(const TXmlSchema&) = delete;
    ~TXmlSchema();

private:
    explicit TXmlSchema(void* schema) : FSchema(schema) {}
    static std::unique_ptr<TXmlSchema> Parse(const std::string& url, const std::string& what);

    void* FSchema;  // xmlSchemaPtr, kept out of the header
};

// The faults as "line N: text" lines, one per fault.
std::string FaultLines(const std::vector<TSchemaFault>& faults);
