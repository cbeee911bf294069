#pragma once
// The acts on a waybill (reception act, withdrawal) go in the format version that the
// setting DefaultProtocolVersion and the waybill's own version decide: a table of cases
// of the setting, each run over one request per header.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "EmulatedUtm.h"
#include "WaybillFixture.h"
#include "uCommon.h"
#include "uEgaisXml.h"

namespace qortest {

struct TActVersionCase {
    std::optional<std::string> Setting;  // DefaultProtocolVersion, none: unset
    std::vector<int> Versions;           // the version each of headers 1, 2, ... is sent in
};

// For each case: sets DefaultProtocolVersion, queues one request of requestType for each
// header (IDs counting on from `request`), runs the job once with run(), and checks that
// header i's act was posted as "WayBillAct" (version 1) or "WayBillAct_v<n>": its
// resource, its file name and its document element, with the header's WB_REG_ID
// "TTN-<i>".
template <class TRun>
void ExpectActVersions(EmulatedUtm& utm, int requestType, const std::vector<TActVersionCase>& cases,
                       int64_t request, TRun run) {
    auto textIn = [](const TXmlDocument& doc, const std::string& xpath) {
        TXmlNode n = doc.selectSingleNode(xpath);
        return n ? n.text() : std::string("<none>");
    };
    for (const TActVersionCase& c : cases) {
        SCOPED_TRACE("DefaultProtocolVersion=" + c.Setting.value_or("<unset>"));
        utm.ResetSettings();
        if (c.Setting) SetSettingProperty("DefaultProtocolVersion", *c.Setting);
        utm.Reset();
        const int headers = static_cast<int>(c.Versions.size());
        for (int doc = 1; doc <= headers; ++doc)
            AddRequest(++request, doc, requestType, "2026-12-11 10:00:0" + std::to_string(doc));
        run();

        auto posted = utm.Posted();
        ASSERT_EQ(c.Versions.size(), posted.size());
        for (int doc = 1; doc <= headers; ++doc) {
            SCOPED_TRACE("header " + std::to_string(doc));
            const auto& d = posted[doc - 1];
            const int v = c.Versions[doc - 1];
            const std::string kind = v == 1 ? "WayBillAct" : "WayBillAct_v" + std::to_string(v);
            const TXmlDocument body = LoadXmlFrom(d.Body);
            const TXmlNode element = body.selectSingleNode("//*[local-name()='Document']/*[1]");
            EXPECT_EQ("TTN-" + std::to_string(doc), textIn(body, "//*[local-name()='WBRegId'][1]"));
            EXPECT_EQ(kind, d.Kind);
            EXPECT_EQ(kind + ".xml", d.FileName);
            EXPECT_EQ(kind, element ? element.localName() : "<none>");
        }
    }
}

}  // namespace qortest
