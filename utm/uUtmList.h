#pragma once
// The UTM's lists of documents (GET /opt/in, GET /opt/out): one <url> element per
// document, its address as the text and the transport id as the replyId attribute.
// A UTM keeps what was posted for long, so a busy shop's /opt/in lists thousands of
// documents: the list is read entry by entry, without building its tree.
#include <functional>
#include <string>

struct TListedDocument {
    std::string Url;      // the text of <url>, trimmed
    std::string ReplyId;  // its replyId attribute, "" without one
};

// Calls `each` for every <url> element (of no namespace, at any depth) in document
// order until it returns false. Raises EXmlException when the text is not well-formed
// XML, or has a DOCTYPE (a list never has one; its entities could expand without
// bound): then the entries given so far were not a whole list. Bytes before the first
// '<' (a byte-order mark) are skipped.
void ForEachListedDocument(const std::string& list,
                           const std::function<bool(const TListedDocument&)>& each);

// The number of documents the list holds.
int64_t CountListedDocuments(const std::string& list);
