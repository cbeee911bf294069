/*
 * Reads the UTM's list of incoming documents and takes each of a reader's documents through
 * fetching, handling and storing. TIncomingList takes the list from the shared UTM buffer, only
 * when its news moment has moved past the job's last look. Addresses chooses the url elements of
 * the list with XPath built by KindSelection, orders them and adds replies to the reader's
 * queries. ReadFrom walks those addresses through ReadOne, which passes over recorded ones,
 * fetches the rest over the job's HTTP client and parses them. It hands each to Take, which runs
 * Handle in a transaction of its own and marks, archives and commits as Handle's answer says.
 */
#include "uIncomingReader.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "uCommon.h"
#include "uDbProvider.h"
#include "uEgaisXml.h"
#include "uHttpClient.h"
#include "uLogger.h"
#include "uQorJob.h"
#include "uText.h"
#include "uUtm.h"

std::string KindSelection(const std::vector<std::string>& kinds, const std::string& attribute) {
    // false() selects nothing, so an empty kind list yields no addresses rather than every one.
    if (kinds.empty()) return "//url[false()]";
    std::string any;
    for (const std::string& kind : kinds) {
        // translate() folds only the letters of the kind itself, which is all the
        // comparison needs.
        const std::string upper = UpperAscii(kind);
        if (!any.empty()) any += " or ";
        // Example: for "WayBill_v4" this is contains(translate(text(), 'waybill_v4',
        // 'WAYBILL_V4'), 'WAYBILL_V4/'), so ".../waybill_v4/12" is compared as
        // ".../WAYBILL_V4/12".
        any += "contains(translate(text(), " + XPathLiteral(LowerAscii(kind)) + ", " +
               XPathLiteral(upper) + "), " + XPathLiteral(upper + "/") + ")";
    }
    // "and" binds tighter than "or" in XPath, so the brackets keep the attribute test from
    // applying to the first kind alone.
    if (kinds.size() > 1) any = "(" + any + ")";
    if (!attribute.empty()) any = "@*[name() = " + XPathLiteral(attribute) + "] and " + any;
    return "//url[" + any + "]";
}

// Example: " .../WayBill_v4/12 " is trimmed and gives 12; an address ending in "/" or with letters
// after the last "/" gives -1; one without "/" is read whole.
int64_t IncomingUrlNumber(const std::string& url) {
    std::string s = Trim(url);
    const size_t slash = s.rfind('/');
    if (slash != std::string::npos) s = s.substr(slash + 1);
    int64_t v = -1;
    return TryStrToInt64(s, v) ? v : -1;
}

std::optional<TIncomingList> TIncomingList::News(TDateTime& lastLook,
                                                 const TIncomingListTexts& texts) {
    // Written as !(a > b) so that a news moment equal to lastLook counts as no news; only a
    // strictly later moment reads the list.
    if (!(UTMBuffer()->LastNewsMoment() > lastLook)) {
        if (!texts.NoNews.empty()) Logger().Debug(texts.NoNews);
        return std::nullopt;
    }
    return Read(lastLook, texts.Unreadable);
}

TIncomingList TIncomingList::Read(TDateTime& lastLook, const std::string& unreadable) {
    std::shared_ptr<TUTMBuffer> utm = UTMBuffer();
    IBuffer buffer = NewBuffer();
    // On any status but 200 the exception leaves lastLook unchanged, so the next run asks again.
    if (utm->ReadIncomingDocs(buffer) != 200) throw EQorJobException(unreadable);
    lastLook = utm->LastNewsMoment();
    return TIncomingList(LoadXmlFrom(buffer->Data()));
}

TOnError TIncomingReader::OnError(const std::exception&) const {
    return TOnError::SkipDocument;
}

bool TIncomingReader::Takes(const std::string&) {
    return true;
}

void TIncomingReader::Recorded(const std::string&) {}

void TIncomingReader::Fetching(const std::string&) {}

void TIncomingReader::FetchFailed(const std::string&, const EHttpProtocolException&) {}

TQorHttpJob::TMarkLines TIncomingReader::MarkLines() const {
    return TQorHttpJob::TMarkLines::OwnTransaction;
}

std::vector<TXmlNode> TIncomingReader::Addresses(const TIncomingList& list) const {
    const TIncomingSelection selection = Selection();
    TXmlNodeList nodes =
        list.Xml().selectNodes(KindSelection(selection.Kinds, selection.WithAttribute));
    // The fallback kinds are looked for only when the main selection found nothing at all.
    if (nodes.length() == 0 && !selection.OrElseKinds.empty())
        nodes = list.Xml().selectNodes(KindSelection(selection.OrElseKinds));
    std::vector<TXmlNode> entries(nodes.begin(), nodes.end());
    // Numbers are worked out once per entry, then stable_sort orders the pairs; addresses without
    // a number (-1) come first. Example: 12, -1, 3 are read as -1, 3, 12.
    if (selection.ByNumber) {
        std::vector<std::pair<int64_t, TXmlNode>> numbered;
        numbered.reserve(entries.size());
        for (const TXmlNode& entry : entries)
            numbered.emplace_back(IncomingUrlNumber(entry.text()), entry);
        std::stable_sort(numbered.begin(), numbered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < entries.size(); ++i) entries[i] = numbered[i].second;
    }
    if (selection.ReplyIds.empty()) return entries;
    // A query one of the entries answers already is not looked for again: a reply that
    // came beside a ticket is the answer.
    std::set<std::string> answered;
    // replyId values are trimmed so that surrounding whitespace cannot make a query look
    // unanswered.
    for (const TXmlNode& entry : entries)
        if (const std::optional<std::string> id = entry.getAttribute("replyId"))
            answered.insert(Trim(*id));
    for (const std::string& id : selection.ReplyIds) {
        // Also skips a reply id listed twice, since each appended answer is inserted below.
        if (answered.count(id)) continue;
        const TXmlNode answer =
            list.Xml().selectSingleNode("//url[@replyId = " + XPathLiteral(id) + "][1]");
        if (!answer) continue;
        entries.push_back(answer);
        answered.insert(id);
    }
    return entries;
}

bool TIncomingReader::ReadFrom(const TIncomingList& list) {
    // Shared across the addresses, so a run of recorded addresses is checked in one transaction.
    std::optional<TDbTransaction> passOver;
    for (const TXmlNode& entry : Addresses(list)) {
        // An abort raises here, between documents, and goes past ReadOne's handler to the caller.
        FJob.CheckForAbort();
        if (!ReadOne(entry, passOver)) return false;
    }
    return true;
}

void TIncomingReader::Refused(const std::string& url, const std::exception& e) const {
    // The operator sees every document that is left in the UTM, and why.
    Logger().Error(std::string(FJob.ClassName()) + ": документ " + url + " не принят", e);
}

THandled TIncomingReader::Refuse(const std::string& url, const std::string& line) const {
    // Example: line "sum differs" for address u is logged as "sum differs (u)"; a line already
    // holding u is logged as it is.
    Logger().Error(line.find(url) == std::string::npos ? line + " (" + url + ")" : line);
    return THandled::Kept;
}

bool TIncomingReader::ReadOne(const TXmlNode& entry, std::optional<TDbTransaction>& passOver) {
    const std::string url = entry.text();
    if (!Takes(url)) return true;
    try {
        // A transaction is begun only when none is open, which lets consecutive recorded addresses
        // reuse it.
        if (!passOver) passOver.emplace();
        if (FJob.UrlMarkedForDelete(url, *passOver)) {
            Recorded(url);
            return true;
        }
        // Ended once an address is not recorded, so the next recorded address begins a new one.
        passOver.reset();
        Fetching(url);
        std::string body;
        try {
            body = FJob.Http().Get(url);
        } catch (const EHttpProtocolException& e) {
            FetchFailed(url, e);
            return true;
        } catch (const EHttpAnswerTooLarge& e) {
            // It stays in the UTM for the operator whatever the reader's policy; the
            // documents after it are read.
            Refused(url, e);
            return true;
        }
        // Parse errors from LoadXmlFrom and errors of Take reach the general handler below; only
        // THandled::Last stops the reading.
        return Take({url, entry, LoadXmlFrom(body)}) != THandled::Last;
    } catch (const EQorJobAbort&) {
        // Rethrown ahead of the general handler so that OnError can never turn an abort into a
        // skipped document.
        throw;
    } catch (const std::exception& e) {
        passOver.reset();  // the next address asks in a new transaction
        // A lost database connection, or a reader that answers EndRun, ends the run; any other
        // error is logged and the next address is read.
        if (IsConnectionLostError(e) || OnError(e) == TOnError::EndRun) throw;
        Refused(url, e);
        return true;
    }
}

THandled TIncomingReader::Take(const TIncomingDocument& doc) {
    TDbTransaction tx;
    const THandled handled = Handle(doc, tx);
    if (handled == THandled::Stored) {
        // The mark goes first: when it fails, nothing has been archived either.
        FJob.MarkForDelete(doc.Url, tx, MarkLines());
        // Runs after the mark and before the commit; if archiving throws, tx is never committed
        // and the error reaches ReadOne's handler.
        FJob.SaveXmlToFs(doc.Xml, doc.Url);
    }
    // Anything else is rolled back as tx goes.
    if (handled == THandled::Stored || handled == THandled::Noted) tx.Commit();
    return handled;
}
