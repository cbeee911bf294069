#pragma once
// EGAIS XML: the namespaces every EGAIS document is written in, the fixed prefixes the
// service's queries name them by, and loading a document with those prefixes bound.
#include <iosfwd>
#include <string>
#include <vector>

#include "uXml.h"

// The scheme and host that begin every EGAIS namespace.
extern const char* const EGAIS_NAMESPACE_BASE;
// EGAIS_NAMESPACE_BASE + "/WEGAIS/" + sPath.
std::string EgaisNamespace(const std::string& sPath);

struct TXmlPrefixBinding {
    const char* Prefix;
    const char* Path;  // below EGAIS_NAMESPACE_BASE + "/WEGAIS/"
};
// The 25 prefixes bound in the queries of every EGAIS document, in their fixed order.
const std::vector<TXmlPrefixBinding>& EgaisPrefixes();
// The same bindings as declarations: xmlns:ns="..." xmlns:c="..." ...
std::string EgaisSelectionNamespaces();

// Parses a text (UTF-8) into a document ready for queries with the EGAIS prefixes (and
// any the document declares in its "SelectionNamespaces" later). Anything before the
// first "<" is cut off. Raises EXmlException with the parser's diagnosis and the text.
TXmlDocument LoadXmlFrom(const std::string& AText);
// Reads the whole stream (UTF-8 bytes) and parses it as above.
TXmlDocument LoadXmlFrom(std::istream& AStream);
