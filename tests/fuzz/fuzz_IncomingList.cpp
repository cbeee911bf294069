// The UTM's list of incoming documents as every reader takes its addresses from it. Any
// bytes either fail to load (EXmlException) or give, for each reader, url elements whose
// text names one of the reader's kinds, each once, carrying the attribute the reader
// asks for unless they came from its fallback kinds, in the list's order or, for a
// reader that reads by number, in the order of their numbers (equal numbers in the
// list's order). An address is always found by the kind it names, whatever characters
// that kind holds. The list reader that reads the UTM's lists without a tree gives the
// same url elements, with the same transport ids and addresses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uCommon.h"
#include "uEgaisXml.h"
#include "uFormAReader.h"
#include "uIncomingReader.h"
#include "uInventoryRegInfoReader.h"
#include "uPartnerJobs.h"
#include "uProductJobs.h"
#include "uQorJob.h"
#include "uRegInfoReader.h"
#include "uRestsJobs.h"
#include "uText.h"
#include "uTicketReader.h"
#include "uUtmList.h"
#include "uWayBillActReader.h"
#include "uWayBillV1Reader.h"
#include "uWayBillV3Reader.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// url elements whose kind is looked up: a list of thousands adds time, not cases.
constexpr size_t kMaxKindChecks = 64;

class TFuzzJob : public TQorJob {
public:
    const char* ClassName() const override { return "TFuzzJob"; }
    void DoJob() override {}
};

const std::vector<std::unique_ptr<TIncomingReader>>& Readers() {
    static TFuzzJob job;
    static const auto readers = [] {
        std::vector<std::unique_ptr<TIncomingReader>> r;
        r.push_back(std::make_unique<TWayBillV1Reader>(job));
        r.push_back(std::make_unique<TWayBillV2Reader>(job));
        r.push_back(std::make_unique<TWayBillV3Reader>(job, 3));
        r.push_back(std::make_unique<TWayBillV3Reader>(job, 4));
        r.push_back(std::make_unique<TTicketReader>(job));
        r.push_back(std::make_unique<TRegInfoReader>(job, TRegInfoReader::TFormat::F2Reg));
        r.push_back(std::make_unique<TRegInfoReader>(job, TRegInfoReader::TFormat::BReg));
        for (const char* kind : {"WayBillAct_v4", "WayBillAct_v3", "WayBillAct_v2", "WayBillAct"})
            r.push_back(std::make_unique<TWayBillActReader>(job, kind));
        r.push_back(std::make_unique<TInventoryRegInfoReader>(job));
        r.push_back(std::make_unique<TFormAReader>(job));
        r.push_back(
            std::make_unique<TPartnerReplyReader>(job, std::map<std::string, TWaitingPartner>{}));
        r.push_back(std::make_unique<TBarcodeReplyReader>(job));
        r.push_back(std::make_unique<TProductReplyReader>(job));
        r.push_back(std::make_unique<TRestsReplyReader>(job, 1));
        r.push_back(std::make_unique<TRestsReplyReader>(job, 2));
        r.push_back(std::make_unique<TMarkRestReplyReader>(job));
        return r;
    }();
    return readers;
}

bool NamesKind(const std::string& url, const std::vector<std::string>& kinds) {
    const std::string upper = UpperAscii(url);
    for (const std::string& kind : kinds)
        if (Contains(upper, UpperAscii(kind) + "/")) return true;
    return false;
}

size_t IndexOf(const std::vector<TXmlNode>& urls, const TXmlNode& node) {
    for (size_t i = 0; i < urls.size(); ++i)
        if (urls[i] == node) return i;
    std::abort();  // not a url element of the list
}

// The entries the list reader gives, or nullopt when it refuses the text.
std::optional<std::vector<TListedDocument>> Listed(const std::string& text) {
    std::vector<TListedDocument> listed;
    try {
        ForEachListedDocument(text, [&](const TListedDocument& d) {
            listed.push_back(d);
            return true;
        });
    } catch (const EXmlException&) {
        return std::nullopt;
    }
    return listed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The list reader (no tree) takes what the tree takes and gives its url elements, but
    // refuses any DOCTYPE, which the tree takes when it declares no entity. Both read
    // UTF-8 whatever the declaration says, except that the tree refuses an encoding name
    // libxml2 does not know: a declared encoding is not compared. Nor is a url inside a
    // url, which no UTM writes: the reader takes it as a part of the outer one's text.
    const std::optional<std::vector<TListedDocument>> listed = Listed(text);
    bool bCompared = text.find("encoding") == std::string::npos;
    std::unique_ptr<TIncomingList> list;
    try {
        list = std::make_unique<TIncomingList>(LoadXmlFrom(text));
    } catch (const EXmlException&) {
        Check(!listed || !bCompared);
        return 0;
    }
    bCompared = bCompared && list->Xml().selectNodes("//url//url").length() == 0;
    Check(listed || !bCompared || text.find("<!DOCTYPE") != std::string::npos);
    const TXmlNodeList found = list->Xml().selectNodes("//url");
    const std::vector<TXmlNode> urls(found.begin(), found.end());
    Check(!listed || !bCompared || listed->size() == urls.size());
    for (size_t i = 0; listed && bCompared && i < urls.size(); ++i) {
        Check((*listed)[i].ReplyId == urls[i].getAttribute("replyId").value_or(""));
        const TXmlNode only = urls[i].firstChild();
        if (only && !only.nextSibling() && only.nodeType() == ntText)
            Check((*listed)[i].Url == Trim(only.nodeValue()));
    }

    for (const auto& reader : Readers()) {
        const TIncomingSelection selection = reader->Selection();
        const std::vector<TXmlNode> entries = reader->Addresses(*list);
        Check(entries.size() <= urls.size());
        size_t previous = 0;
        int64_t previousNumber = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            const TXmlNode& entry = entries[i];
            const size_t at = IndexOf(urls, entry);
            const std::string url = entry.text();
            const bool bFallback = NamesKind(url, selection.OrElseKinds);
            Check(NamesKind(url, selection.Kinds) || bFallback);
            Check(selection.WithAttribute.empty() || bFallback ||
                  entry.getAttribute(selection.WithAttribute));
            const int64_t number = selection.ByNumber ? IncomingUrlNumber(url) : 0;
            Check(i == 0 || number > previousNumber || (number == previousNumber && at > previous));
            previousNumber = number;
            previous = at;
        }
    }

    // The kind an address names between its last two slashes finds it, when its text is
    // one text node (the selection compares the first text node of an element).
    for (size_t i = 0; i < urls.size() && i < kMaxKindChecks; ++i) {
        const TXmlNode text = urls[i].firstChild();
        if (!text || text.nextSibling() || text.nodeType() != ntText) continue;
        const std::string url = text.nodeValue();
        const size_t last = url.rfind('/');
        if (last == std::string::npos || last == 0) continue;
        const size_t before = url.rfind('/', last - 1);
        const std::string kind = url.substr(before == std::string::npos ? 0 : before + 1,
                                            last - (before == std::string::npos ? 0 : before + 1));
        bool bFound = false;
        for (const TXmlNode& node : list->Xml().selectNodes(KindSelection({kind})))
            bFound = bFound || node == urls[i];
        Check(bFound);
    }
    return 0;
}
