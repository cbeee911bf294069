#pragma once
// What the document builder makes of a row, for the builder's suites: the document, or
// the error text it refuses the row with; and the expected documents of
// tests/outgoing/expected they are compared with.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TestSupport.h"
#include "uEgaisDocumentBuilder.h"

// The suites take them with `using namespace qortest::docbuild;`.
namespace qortest::docbuild {

// The text of an expected document; an empty or missing file fails the test.
inline std::string ExpectedDocument(const char* file) {
    std::string text = ReadFile(SourceDir() / "tests/outgoing/expected" / file);
    EXPECT_FALSE(text.empty()) << file;
    return text;
}

inline std::string Built(TDocType kind, int64_t id) {
    TDocBuilder builder;
    return builder.BuildDocumentFromDb(kind, id).xml();
}

// The error text; a test fails when the document is built instead, or when a refused
// build keeps a document.
inline std::string BuilderError(TDocType kind, int64_t id) {
    TDocBuilder builder;
    try {
        builder.BuildDocumentFromDb(kind, id);
    } catch (const EDocumentBuilderException& e) {
        EXPECT_FALSE(builder.Xml()) << "a failed build keeps nothing";
        return e.what();
    }
    ADD_FAILURE() << "built";
    return "<built>";
}

}  // namespace qortest::docbuild
