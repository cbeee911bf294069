#pragma once
// The exchange jobs (incoming readers, reference data) against the in-process UTM on the
// suite's embedded database: every case starts with empty document, counterparty,
// product, request and rests tables, an empty UTM and list.
#include <cstdint>
#include <string>

#include "DbQueries.h"
#include "IncomingFixtures.h"
#include "UtmJobEnv.h"
#include "uDbProvider.h"
#include "uEgaisXml.h"

namespace qortest {

class ExchangeEnv : public utmtest::UtmJobEnv {
protected:
    void SetUp() override {
        UtmJobEnv::SetUp();
        Fresh();
    }
    // Empty tables, UTM and list, for the next case of a table of cases.
    virtual void Fresh() {
        Utm.Reset();
        InitUTMBuffer();
        for (const char* table : {"S_EGAIS_UTM_LINKS", "S_P_RMK_SHORT_MESSAGES", "RG_EGAIS_RESTS",
                                  "RG_EGAIS_DOC_PDF417", "RG_EGAIS_DOC_MARKS", "RG_EGAIS_DOC_TABLE",
                                  "RG_EGAIS_DOC_HEAD", "S_EGAIS_INFORMS", "S_EGAIS_PRODUCT",
                                  "S_EGAIS_COUNTERPART", "S_EGAIS_REPLY", "S_EGAIS_REQUEST"})
            Exec(std::string("DELETE FROM ") + table);
    }
    // Refreshes the list, then runs the job once on the test's thread.
    template <class TJob>
    static void Run(TJob& job) {
        RefreshList();
        job.SetLimitJobRunningTime(9900000);
        job.Perform();
    }
    template <class TJob>
    static void Run() {
        TJob job;
        Run(job);
    }
    static std::string Fixture(const std::string& name) { return IncomingFixture(name); }
    // The rows of a table, or the value of a "SELECT COUNT(*) ..." statement.
    static int64_t Count(const std::string& tableOrSql) {
        const bool bStatement = tableOrSql.rfind("SELECT ", 0) == 0;
        return Value(bStatement ? tableOrSql : "SELECT COUNT(*) FROM " + tableOrSql).AsInt64();
    }
    // Every row of the statement as "a|b|c" lines (null as "-").
    static std::string Rows(const std::string& sql, const SqlParams& params = {}) {
        std::string out;
        for (TQueryPtr q = Query(sql, params); !q->Eof(); q->Next()) {
            for (int i = 0; i < q->FieldCount(); ++i) {
                TVariant v = q->Field(i);
                out += (i ? "|" : "") + (v.IsNull() ? std::string("-") : v.AsString());
            }
            out += "\n";
        }
        return out;
    }
    // The text of the first element of that local name in a document, or "<none>".
    static std::string TextIn(const std::string& body, const std::string& sLocalName) {
        TXmlNode n = LoadXmlFrom(body).selectSingleNode(
            "//*[local-name()=" + XPathLiteral(sLocalName) + "][1]");
        return n ? n.text() : "<none>";
    }
};

}  // namespace qortest
