#pragma once
// The regulator's EGAIS schemas as the UTM applies them: WB_DOC_SINGLE_01.xsd declares
// the envelope and imports every document kind, so one schema set checks any document
// we send or read. The project keeps its copy in schemas/egais/.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "uXmlSchema.h"

namespace qortest {

// QOR_XSD_DIR when set, else the project's schemas/egais.
std::filesystem::path XsdDir();

class XsdSchema {
public:
    // The schema set, parsed at the first call and kept for the process (parsing it
    // takes longer than validating many documents). A folder without
    // WB_DOC_SINGLE_01.xsd, or whose schemas do not parse, raises with the folder's
    // name: a test that needs the schemas fails without them, it never skips.
    static const XsdSchema& Shared();

    // The validator's messages ("line N: text"); empty when the document is valid.
    std::vector<std::string> Validate(const std::string& sXml) const;

private:
    explicit XsdSchema(std::unique_ptr<TXmlSchema> schema) : FSchema(std::move(schema)) {}
    std::unique_ptr<TXmlSchema> FSchema;
};

// The one check of a document against the schemas: success, or the validator's
// messages followed by the document. EXPECT_TRUE(qortest::SchemaValid(text)).
::testing::AssertionResult SchemaValid(const std::string& sXml);

// Every .xml file of the folder validates; a failure names the file and the messages.
// An empty folder fails too, so that a moved folder is not a silent pass.
void ExpectFolderValid(const std::filesystem::path& dir);

// The element names every .xsd file of the folder declares (xs:element name=...,
// global and local), by the target namespace of its file. A folder without .xsd files,
// or a file that is not XML, raises with its name.
std::map<std::string, std::set<std::string>> DeclaredElements(
    const std::filesystem::path& dir = XsdDir());

// The messages joined one per line, for a failure text.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace qortest
