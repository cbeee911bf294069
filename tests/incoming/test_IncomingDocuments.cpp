// Every incoming document the tests give a reader has the shape EGAIS really sends: the
// fixture files, the fuzz seeds of the incoming kinds and the documents the tests build
// in code (tests/support/IncomingDocuments.h), each checked against the regulator's
// schemas. A document broken on purpose says so in its name (a file's "broken", a
// builder's "...Broken") and must stay broken.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "IncomingDocuments.h"
#include "TestSupport.h"
#include "XsdValidator.h"

namespace {

struct TDocumentCase {
    std::string Name;
    std::string Xml;
    bool Broken;
};

// A file whose name says "broken" is malformed on purpose.
void AddFolder(std::vector<TDocumentCase>& cases, const std::filesystem::path& dir) {
    int iFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".xml") continue;
        ++iFiles;
        const std::string sName = entry.path().filename().string();
        cases.push_back({dir.filename().string() + "/" + sName, qortest::ReadFile(entry.path()),
                         sName.find("broken") != std::string::npos});
    }
    if (iFiles == 0) ADD_FAILURE() << "no documents in " << dir;
}

TEST(IncomingDocuments, EveryDocumentTheReadersAreGivenValidates) {
    std::vector<TDocumentCase> cases;
    AddFolder(cases, qortest::SourceDir() / "tests/incoming/fixtures");
    AddFolder(cases, qortest::SourceDir() / "tests/fuzz/corpus/IncomingDocument");
    for (const incomingdocs::TBuiltDocument& doc : incomingdocs::BuiltDocuments())
        cases.push_back({"built: " + doc.Name, doc.Xml, doc.Broken});
    for (const TDocumentCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Broken) {
            EXPECT_FALSE(qortest::XsdSchema::Shared().Validate(c.Xml).empty())
                << "broken on purpose, yet valid";
        } else {
            EXPECT_TRUE(qortest::SchemaValid(c.Xml));
        }
    }
}

// The table above sees a built document only through BuiltDocuments(): every builder
// the header declares is called there, alone or inside another's document.
TEST(IncomingDocuments, EveryBuilderIsInTheTable) {
    const std::string header =
        qortest::ReadFile(qortest::SourceDir() / "tests/support/IncomingDocuments.h");
    std::string calls;
    for (const incomingdocs::TBuiltDocument& doc : incomingdocs::BuiltDocuments())
        calls += doc.Name + "\n";
    const std::regex declaration(R"(^std::string (\w+)\()");
    std::istringstream lines(header);
    int iBuilders = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, declaration)) continue;
        ++iBuilders;
        EXPECT_NE(std::string::npos, calls.find(m[1].str() + "("))
            << m[1] << " is not called in BuiltDocuments()";
    }
    EXPECT_GT(iBuilders, 0) << "no builder found in IncomingDocuments.h";
}

}  // namespace
