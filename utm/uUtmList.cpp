#include "uUtmList.h"

#include <libxml/xmlreader.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "uCommon.h"
#include "uXml.h"
#include "uXmlErrors.h"

namespace {

bool Named(const xmlChar* name, const char* expected) {
    return name != nullptr && std::strcmp(reinterpret_cast<const char*>(name), expected) == 0;
}

[[noreturn]] void Refuse(const std::string& why) {
    throw EXmlException("Список документов УТМ не прочитан: " + why);
}

}  // namespace

void ForEachListedDocument(const std::string& list,
                           const std::function<bool(const TListedDocument&)>& each) {
    const size_t first = std::min(list.find('<'), list.size());
    // libxml2's tree parser, which reads every other document, ends the text at a NUL
    // byte; so does this reader, so that both take the same lists.
    const size_t size = std::min(list.find('\0', first), list.size()) - first;
    if (size > size_t(INT_MAX)) Refuse("текст слишком велик");
    std::unique_ptr<xmlTextReader, decltype(&xmlFreeTextReader)> owner(
        // UTF-8 whatever the declaration says, as the tree parser reads documents.
        xmlReaderForMemory(
            list.data() + first, int(size), nullptr, "UTF-8",
            XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        &xmlFreeTextReader);
    if (!owner) Refuse("пустой ответ");
    xmlTextReaderPtr reader = owner.get();
    // The first error (not a warning), as for the tree parser; nothing reaches stderr.
    TXmlErrorCollector error;
    TXmlErrorGuard guard(error);
    xmlTextReaderSetStructuredErrorHandler(reader, &TXmlErrorCollector::Handler, &error);

    TListedDocument entry;
    int urlDepth = -1;  // the depth of the <url> being read, -1 outside one
    bool root = false;
    int read = 0;
    while ((read = xmlTextReaderRead(reader)) == 1) {
        switch (xmlTextReaderNodeType(reader)) {
            case XML_READER_TYPE_DOCUMENT_TYPE:
                Refuse("DOCTYPE не допускается");
            case XML_READER_TYPE_ELEMENT:
                root = true;
                if (urlDepth >= 0 || !Named(xmlTextReaderConstLocalName(reader), "url") ||
                    xmlTextReaderConstNamespaceUri(reader) != nullptr)
                    break;
                entry = {};
                if (xmlChar* id = xmlTextReaderGetAttribute(reader, BAD_CAST "replyId")) {
                    entry.ReplyId = reinterpret_cast<const char*>(id);
                    xmlFree(id);
                }
                if (!xmlTextReaderIsEmptyElement(reader))
                    urlDepth = xmlTextReaderDepth(reader);
                else if (!each(entry))
                    return;
                break;
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_CDATA:
            case XML_READER_TYPE_WHITESPACE:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                if (urlDepth >= 0)
                    if (const xmlChar* text = xmlTextReaderConstValue(reader))
                        entry.Url += reinterpret_cast<const char*>(text);
                break;
            case XML_READER_TYPE_END_ELEMENT:
                if (urlDepth >= 0 && xmlTextReaderDepth(reader) == urlDepth) {
                    urlDepth = -1;
                    entry.Url = Trim(entry.Url);
                    if (!each(entry)) return;
                }
                break;
            default:
                break;
        }
    }
    if (read < 0 || error.bHas)
        Refuse(error.bHas ? error.sMessage + ", строка " + std::to_string(error.iLine)
                          : "ошибка разбора XML");
    if (!root) Refuse("пустой ответ");
}

int64_t CountListedDocuments(const std::string& list) {
    int64_t count = 0;
    ForEachListedDocument(list, [&](const TListedDocument&) {
        ++count;
        return true;
    });
    return count;
}
