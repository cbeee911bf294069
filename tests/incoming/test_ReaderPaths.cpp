// Every element a reader looks for is one the regulator's schemas declare, in the
// namespace the reader's documents put it in: a name the schema spells otherwise finds
// nothing in a real document, and its value is lost without an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "XsdValidator.h"
#include "uCounterpart.h"
#include "uEgaisXml.h"
#include "uFormAReader.h"
#include "uIncomingReader.h"
#include "uInventoryRegInfoReader.h"
#include "uPartnerJobs.h"
#include "uProductJobs.h"
#include "uRegInfoReader.h"
#include "uRestsJobs.h"
#include "uTicketReader.h"
#include "uTtnHistoryReader.h"
#include "uWayBillActReader.h"
#include "uWayBillV1Reader.h"
#include "uWayBillV3Reader.h"

namespace {

std::vector<TReaderPaths> EveryReader() {
    std::vector<TReaderPaths> all;
    for (const auto& part :
         {WayBillV1Paths(), WayBillV2V4Paths(), WayBillActPaths(), FormAPaths(), RegInfoPaths(),
          InventoryRegInfoPaths(), TicketReaderPaths(), TtnHistoryPaths(), PartnerReplyPaths(),
          ProductReplyPaths(), RestsReplyPaths()})
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The element names of a path: its steps without axes, predicates and the steps that
// name no element ("." , "..", "*").
std::vector<std::string> ElementSteps(const std::string& sPath) {
    std::vector<std::string> steps;
    std::string step;
    int iDepth = 0;  // inside a predicate
    auto flush = [&] {
        if (!step.empty() && step != "." && step != ".." && step != "*") steps.push_back(step);
        step.clear();
    };
    for (char ch : sPath) {
        if (ch == '[') ++iDepth;
        if (iDepth == 0 && ch == '/') {
            flush();
        } else if (iDepth == 0) {
            step += ch;
        }
        if (ch == ']') --iDepth;
    }
    flush();
    return steps;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

TEST(ReaderPaths, StepsAreParsedAsTheReadersWriteThem) {
    EXPECT_EQ((std::vector<std::string>{"ns:Ticket", "tc:OperationResult", "tc:OperationComment"}),
              ElementSteps("//ns:Ticket/tc:OperationResult/tc:OperationComment[1]"));
    EXPECT_EQ((std::vector<std::string>{"wb:InformB", "pref:InformBItem", "pref:BRegId"}),
              ElementSteps("./wb:InformB/pref:InformBItem[*]/pref:BRegId"));
    EXPECT_EQ((std::vector<std::string>{"rc:Client"}),
              ElementSteps("//rc:Client[./oref:INN='1/2'][1]"));
}

// Each step, with the namespace its prefix stands for in the reader's documents, is an
// element some schema of that namespace declares (globally or locally).
TEST(ReaderPaths, EveryStepIsAnElementTheSchemasDeclare) {
    const std::map<std::string, std::set<std::string>> declared = qortest::DeclaredElements();
    int iChecked = 0;
    for (const TReaderPaths& reader : EveryReader()) {
        std::map<std::string, std::string> prefixes;
        for (const TXmlPrefixBinding& b : EgaisPrefixes()) prefixes[b.Prefix] = b.Path;
        for (const auto& [sPrefix, sPath] : reader.Prefixes) prefixes[sPrefix] = sPath;
        for (const std::string& path : reader.Paths) {
            for (const std::string& step : ElementSteps(path)) {
                ++iChecked;
                const size_t colon = step.find(':');
                const std::string sPrefix = colon == std::string::npos ? "" : step.substr(0, colon);
                const std::string sName =
                    colon == std::string::npos ? step : step.substr(colon + 1);
                const auto prefix = prefixes.find(sPrefix);
                if (prefix == prefixes.end() || sName.empty()) {
                    ADD_FAILURE() << reader.Reader << ": " << path << ": step \"" << step
                                  << "\" has no known namespace prefix";
                    continue;
                }
                const std::string sNamespace = EgaisNamespace(prefix->second);
                const auto names = declared.find(sNamespace);
                EXPECT_TRUE(names != declared.end() && names->second.count(sName))
                    << reader.Reader << ": " << path << ": no schema declares " << step << " in "
                    << sNamespace;
            }
        }
    }
    EXPECT_GT(iChecked, 0);
}

// The kinds are names of the UTM's addresses, letter case ignored: most are the name of
// the document element, a few the UTM names otherwise: ReplyClient comes as ReplyPartner,
// TTNInformF2Reg as FORM2REGINFO, TTNInformBReg as FORMBREGINFO, ActInventoryInformF2Reg
// as INVENTORYREGINFO, and a consignee's ConfirmTicket as WayBillTicket (the kind our own
// ConfirmTicket is posted under, see test_WaybillLifeJobs.cpp).
TEST(ReaderPaths, EveryKindIsADocumentTheEnvelopeDeclares) {
    const std::map<std::string, std::string> kUtmNames = {
        {"replypartner", "ReplyClient"},    {"form2reginfo", "TTNInformF2Reg"},
        {"formbreginfo", "TTNInformBReg"},  {"inventoryreginfo", "ActInventoryInformF2Reg"},
        {"waybillticket", "ConfirmTicket"},
    };
    const std::set<std::string> documents =
        qortest::DeclaredElements().at(EgaisNamespace("WB_DOC_SINGLE_01"));
    std::set<std::string> lowered;
    for (const std::string& name : documents) lowered.insert(Lower(name));
    for (const TReaderPaths& reader : EveryReader()) {
        EXPECT_FALSE(reader.Kinds.empty()) << reader.Reader;
        for (const std::string& kind : reader.Kinds) {
            const auto alias = kUtmNames.find(Lower(kind));
            const std::string sElement =
                alias == kUtmNames.end() ? Lower(kind) : Lower(alias->second);
            EXPECT_TRUE(lowered.count(sElement))
                << reader.Reader << ": kind " << kind << " is no document of the envelope";
        }
    }
}

}  // namespace
