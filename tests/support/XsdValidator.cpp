/*
 * Checks XML documents against the EGAIS schema set and lists the element names a schema folder
 * declares. Shared parses the set once per process and Validate turns its faults into text lines,
 * which SchemaValid and ExpectFolderValid report through gtest. DeclaredElements reads the .xsd
 * files with libxml2 directly instead of through the compiled schema.
 */
#include "XsdValidator.h"

#include <libxml/parser.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "TestSupport.h"

namespace qortest {

std::filesystem::path XsdDir() {
    const char* dir = std::getenv("QOR_XSD_DIR");
    // An empty value counts as unset.
    if (dir && *dir) return dir;
    return QOR_XSD_DIR_DEFAULT;
}

const XsdSchema& XsdSchema::Shared() {
    // A function-local static is initialized once even under concurrent calls; if the lambda
    // throws, the next call tries again.
    static const std::unique_ptr<XsdSchema> schema = []() -> std::unique_ptr<XsdSchema> {
        const std::filesystem::path main = XsdDir() / "WB_DOC_SINGLE_01.xsd";
        if (!std::filesystem::exists(main))
            throw std::runtime_error("the EGAIS schemas are not in " + XsdDir().string() +
                                     ": no WB_DOC_SINGLE_01.xsd there");
        return std::unique_ptr<XsdSchema>(new XsdSchema(TXmlSchema::FromFile(main)));
    }();
    return *schema;
}

std::vector<std::string> XsdSchema::Validate(const std::string& sXml) const {
    std::vector<std::string> lines;
    for (const TSchemaFault& f : FSchema->Validate(sXml))
        lines.push_back("line " + std::to_string(f.Line) + ": " + f.Message);
    return lines;
}

::testing::AssertionResult SchemaValid(const std::string& sXml) {
    const std::vector<std::string> errors = XsdSchema::Shared().Validate(sXml);
    if (errors.empty()) return ::testing::AssertionSuccess();
    // The document follows straight after the last message's newline.
    return ::testing::AssertionFailure() << JoinLines(errors) << sXml;
}

void ExpectFolderValid(const std::filesystem::path& dir) {
    int iFiles = 0;
    // Only the folder's own entries are read, not subfolders, and only files whose extension is
    // exactly .xml.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".xml") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++iFiles;
        EXPECT_TRUE(SchemaValid(ReadFile(entry.path())));
    }
    EXPECT_GT(iFiles, 0) << "no documents in " << dir;
}

namespace {

bool IsXs(const xmlNode* n, const char* sLocalName) {
    // Matches by namespace URI, not prefix, so any prefix bound to the XML Schema namespace
    // counts.
    return n->type == XML_ELEMENT_NODE && n->ns &&
           xmlStrEqual(n->ns->href, BAD_CAST "http://www.w3.org/2001/XMLSchema") &&
           xmlStrEqual(n->name, BAD_CAST sLocalName);
}

void CollectElements(const xmlNode* n, std::set<std::string>& names) {
    for (; n; n = n->next) {
        if (IsXs(n, "element"))
            if (xmlChar* name = xmlGetNoNsProp(n, BAD_CAST "name")) {
                names.insert(reinterpret_cast<const char*>(name));
                xmlFree(name);
            }
        // Recursing into every child reaches local declarations at any depth; repeated names merge
        // in the set.
        CollectElements(n->children, names);
    }
}

}  // namespace

std::map<std::string, std::set<std::string>> DeclaredElements(const std::filesystem::path& dir) {
    std::map<std::string, std::set<std::string>> declared;
    int iFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".xsd") continue;
        ++iFiles;
        std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
            xmlReadFile(entry.path().c_str(), nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
            &xmlFreeDoc);
        const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
        if (!root || !IsXs(root, "schema"))
            throw std::runtime_error(entry.path().string() + " is not an XML schema");
        std::string sNamespace;
        if (xmlChar* target = xmlGetNoNsProp(root, BAD_CAST "targetNamespace")) {
            sNamespace = reinterpret_cast<const char*>(target);
            xmlFree(target);
        }
        // A schema without targetNamespace files its names under an empty key.
        CollectElements(root->children, declared[sNamespace]);
    }
    if (iFiles == 0) throw std::runtime_error("no .xsd files in " + dir.string());
    return declared;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    // Every line, the last included, ends with a newline; no lines give an empty string.
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

}  // namespace qortest
