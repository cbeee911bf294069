#pragma once
// The reference-data jobs against the in-process UTM on the suite's embedded database:
// every case starts with empty tables, UTM and list.
#include <string>

#include "IncomingDocuments.h"
#include "UtmJobEnv.h"
#include "uDbProvider.h"
#include "uXml.h"

namespace refdatatest {

class RefDataEnv : public utmtest::UtmJobEnv {
protected:
    void SetUp() override {
        UtmJobEnv::SetUp();
        Fresh();
    }
    void Fresh() {
        Utm.Reset();
        InitUTMBuffer();
        for (const char* table :
             {"S_EGAIS_UTM_LINKS", "RG_EGAIS_RESTS", "RG_EGAIS_DOC_PDF417", "RG_EGAIS_DOC_MARKS",
              "RG_EGAIS_DOC_TABLE", "RG_EGAIS_DOC_HEAD", "S_EGAIS_INFORMS", "S_EGAIS_PRODUCT",
              "S_EGAIS_COUNTERPART", "S_EGAIS_REPLY", "S_EGAIS_REQUEST"})
            qortest::Exec(std::string("DELETE FROM ") + table);
    }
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
    static int64_t Count(const std::string& sql) { return qortest::Value(sql).AsInt64(); }
    // Every row of the statement as "a|b|c" lines (null as "-").
    static std::string Rows(const std::string& sql, const qortest::SqlParams& params = {}) {
        std::string out;
        for (TQueryPtr q = qortest::Query(sql, params); !q->Eof(); q->Next()) {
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

}  // namespace refdatatest
