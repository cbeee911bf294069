/*
 * Handles incoming ReplyForm1 XML answers: Handle reads the certificate's registration id, the
 * shipper, the product and its producer, then, inside the caller's transaction, registers the
 * participant ids, sets the product's producer and inserts or updates the certificate rows of type
 * 'A'. Selection names the one document kind this reader takes, and FormAPaths lists the prefixes
 * and paths it reads. A document lacking a required tag is logged and returned as Kept. Stored
 * means the statements ran, and an insert that returns no ID raises EQorJobException.
 */
#include "uFormAReader.h"

#include "uCommon.h"
#include "uCounterpart.h"
#include "uDbProvider.h"
#include "uLogger.h"
#include "uText.h"
#include "uXml.h"

namespace {

// Prefix of every message of this reader; Fetching passes it as the first format argument.
constexpr const char* kLog = "TIncomingFormAJob: ";
// The quote character put around the letter in the messages.
const std::string Q = "\"";

// A counterparty not known yet is made with its participant id alone; a known one
// keeps its row.
constexpr const char* kAddCounterpartIdSql = R"sql(
    update or insert into S_EGAIS_COUNTERPART (CLIENTREG_ID)
    VALUES(:CLIENTREG_ID)
    MATCHING(CLIENTREG_ID)
)sql";
// The producer chosen is the newest counterparty row (highest ID) with that participant id, and
// every product row with that ALC_CODE gets it.
constexpr const char* kSetProducerSql = R"sql(
    update s_egais_product
    set
        PRODUCER=(
            select first 1 ID
            from s_egais_counterpart
            where CLIENTREG_ID=:CLIENTREG_ID
            order by id desc
        )
    where ALC_CODE=:ALC_CODE
)sql";
// RESULT decides between insert and update; MAX_ID is the ID reported after an update.
constexpr const char* kCountSql = R"sql(
    select count(*) as Result, max(ID) as MAX_ID
    from S_EGAIS_INFORMS
    where INFORM_TYPE='A' and INFORM_REG_ID=:INFORM_REG_ID
)sql";

// A certificate not stored yet.
constexpr const char* kAddFormASql = R"sql(
    UPDATE OR INSERT INTO S_EGAIS_INFORMS (
        INFORM_TYPE,
        INFORM_REG_ID,
        BOTTLING_DATE,
        TTN_NUMBER,
        TTN_DATE,
        EGAIS_FIX_NUM,
        EGAIS_FIX_DATE,
        ALC_CODE,
        QUANTITY,
        EGAIS_PRODUCT_ID,
        SHIPPER,
        PRODUCER,
        IMPORTER
    )
    values (
        'A',
        :INFORM_REG_ID,
        :BOTTLING_DATE,
        :TTN_NUMBER,
        :TTN_DATE,
        :EGAIS_FIX_NUM,
        :EGAIS_FIX_DATE,
        :ALC_CODE,
        :QUANTITY,
        (SELECT FIRST 1 ID FROM S_EGAIS_PRODUCT WHERE ALC_CODE=:ALC_CODE ORDER BY ID DESC),
        IIF(
            CAST(:SHIPPER_REG_ID AS VARCHAR(20)) <> '',
            (
                SELECT FIRST 1 ID
                FROM S_EGAIS_COUNTERPART
                WHERE CLIENTREG_ID=:SHIPPER_REG_ID
                ORDER BY ID DESC
            ),
            NULL
        ),
        IIF(
            CAST(:PRODUCER_REG_ID AS VARCHAR(20)) <> '',
            (
                SELECT FIRST 1 ID
                FROM S_EGAIS_COUNTERPART
                WHERE CLIENTREG_ID=:PRODUCER_REG_ID
                ORDER BY ID DESC
            ),
            NULL
        ),
        IIF(
            CAST(:IMPORTER_REG_ID AS VARCHAR(20)) <> '',
            (
                SELECT FIRST 1 ID
                FROM S_EGAIS_COUNTERPART
                WHERE CLIENTREG_ID=:IMPORTER_REG_ID
                ORDER BY ID DESC
            ),
            NULL
        )
    )
    matching (INFORM_TYPE, INFORM_REG_ID)
    returning ID
)sql";

// Every stored row of the certificate; an answer without a bottling date keeps the
// stored one.
constexpr const char* kUpdateFormASql = R"sql(
    UPDATE S_EGAIS_INFORMS
    SET
        BOTTLING_DATE=IIF(CAST(:BOTTLING_DATE AS VARCHAR(20)) <> '', :BOTTLING_DATE, BOTTLING_DATE),
        TTN_NUMBER=:TTN_NUMBER,
        TTN_DATE=:TTN_DATE,
        EGAIS_FIX_NUM=:EGAIS_FIX_NUM,
        EGAIS_FIX_DATE=:EGAIS_FIX_DATE,
        ALC_CODE=:ALC_CODE,
        QUANTITY=:QUANTITY,
        EGAIS_PRODUCT_ID=(
            SELECT FIRST 1 ID
            FROM S_EGAIS_PRODUCT
            WHERE ALC_CODE=:ALC_CODE
            ORDER BY ID DESC
        ),
        SHIPPER=IIF(
            CAST(:SHIPPER_REG_ID AS VARCHAR(20)) <> '',
            (
                SELECT FIRST 1 ID
                FROM S_EGAIS_COUNTERPART
                WHERE CLIENTREG_ID=:SHIPPER_REG_ID
                ORDER BY ID DESC
            ),
            NULL
        ),
        PRODUCER=IIF(
            CAST(:PRODUCER_REG_ID AS VARCHAR(20)) <> '',
            (
                SELECT FIRST 1 ID
                FROM S_EGAIS_COUNTERPART
                WHERE CLIENTREG_ID=:PRODUCER_REG_ID
                ORDER BY ID DESC
            ),
            NULL
        ),
        IMPORTER=IIF(
            CAST(:IMPORTER_REG_ID AS VARCHAR(20)) <> '',
            (
                SELECT FIRST 1 ID
                FROM S_EGAIS_COUNTERPART
                WHERE CLIENTREG_ID=:IMPORTER_REG_ID
                ORDER BY ID DESC
            ),
            NULL
        )
    WHERE INFORM_TYPE='A' and INFORM_REG_ID=:INFORM_REG_ID
)sql";

// The text of Parent's child of that name, "" when there is none.
std::string ChildText(const TXmlNode& Parent, const char* sName) {
    // An absent Parent gives an empty node and so "", which lets callers pass the result of an
    // earlier lookup without checking it first.
    TXmlNode node = Parent ? GetChildNode(Parent, sName) : TXmlNode();
    return node ? node.text() : std::string();
}

// A value for a date or number column: an absent element (or one without text) is
// NULL, so that the statements keep or clear the column rather than fail to convert.
TVariant OrNull(const std::string& sText) {
    // Whitespace-only text also becomes NULL, since it is trimmed before the test.
    const std::string sValue = Trim(sText);
    return sValue.empty() ? TVariant() : TVariant(sValue);
}

// The participant id of the counterparty record inside the named child of Parent.
std::string PartyId(const TXmlNode& Parent, const char* sName) {
    // The kind GetCounterpartType reports is not needed here; only the record's participant id is
    // read.
    TXmlNode party = Parent ? GetChildNode(Parent, sName) : TXmlNode();
    if (!party) return "";
    std::string sKind;
    TXmlNode record = GetCounterpartType(party, sKind);
    return record ? ChildText(record, formapaths::kClientRegId) : std::string();
}

}  // namespace

// Only ReplyForm1 documents are selected.
TIncomingSelection TFormAReader::Selection() const {
    TIncomingSelection selection;
    selection.Kinds = {"ReplyForm1"};
    return selection;
}

// Only logs the URL at debug level before the download.
void TFormAReader::Fetching(const std::string& url) {
    Logger().Debug("{}загружаем {}", kLog, url);
}

THandled TFormAReader::Handle(const TIncomingDocument& doc, TDbTransaction& tx) {
    const std::string& url = doc.Url;
    // The three checks below all return Kept: without the reply node or a non-empty registration
    // id there is nothing to match rows on.
    TXmlNode reply = doc.Xml.selectSingleNode(formapaths::kDocumentsDocumentReplyForm1);
    // An answer that cannot be stored stays in the UTM for the operator, who is told why.
    if (!reply) {
        Logger().Error(std::string(kLog) + "Не найден тег ns:Document. Пропускаем " + url);
        return THandled::Kept;
    }
    TXmlNode regId = GetChildNode(reply, formapaths::kInformF1RegId);
    if (!regId) {
        Logger().Error(std::string(kLog) +
                       "Не найден тег ns:ReplyForm1/rfa:InformF1RegId. Пропускаем " + url);
        return THandled::Kept;
    }
    const std::string sInformARegId = regId.text();
    if (sInformARegId.empty()) {
        Logger().Error(std::string(kLog) + "InformARegId не заполнен. Пропускаем " + url);
        return THandled::Kept;
    }

    // A number longer than 20 characters keeps its first 19 (counted in UTF-8 characters, not
    // bytes): 25 characters become 19, while exactly 20 stays whole.
    std::string sEGAISNumber = ChildText(reply, formapaths::kEGAISNumber);
    if (Utf8Length(sEGAISNumber) > 20) sEGAISNumber = Utf8Left(sEGAISNumber, 19);
    const std::string sShipperClientRegId = PartyId(reply, formapaths::kOriginalClient);
    TXmlNode product = GetChildNode(reply, formapaths::kProduct);
    const std::string sProductAlcCode = ChildText(product, formapaths::kAlcCode);
    const std::string sProducerClientRegId = PartyId(product, formapaths::kProducer);
    std::string sProducerINN;
    // The tax number is read from the same producer record that PartyId uses, and stays empty when
    // there is no product or producer.
    if (TXmlNode producer = product ? GetChildNode(product, formapaths::kProducer) : TXmlNode()) {
        std::string sKind;
        sProducerINN = ChildText(GetCounterpartType(producer, sKind), formapaths::kINN);
    }
    // A producer without tax number other than the shipper is foreign: the shipper
    // imported the goods.
    const std::string sImporterClientRegId =
        sProducerClientRegId != sShipperClientRegId && sProducerINN.empty() ? sShipperClientRegId
                                                                            : std::string();

    // Counterparties must exist before the certificate statements run, because their subselects
    // turn participant ids into counterpart IDs and would otherwise yield NULL. An importer id is
    // always the shipper's, so it is covered by the second insert.
    if (!sProducerClientRegId.empty()) {
        Logger().Debug("PRODUCER CID=" + sProducerClientRegId);
        tx.Run(kAddCounterpartIdSql, {{"CLIENTREG_ID", sProducerClientRegId}});
    }
    // Skipped when the shipper is the producer, whose row the previous statement already made.
    if (!sShipperClientRegId.empty() && sShipperClientRegId != sProducerClientRegId) {
        Logger().Debug("SHIPPER CID=" + sShipperClientRegId);
        tx.Run(kAddCounterpartIdSql, {{"CLIENTREG_ID", sShipperClientRegId}});
    }
    // Both values are needed: the statement matches products by ALC_CODE and producers by
    // participant id.
    if (!sProducerClientRegId.empty() && !sProductAlcCode.empty()) {
        Logger().Debug("Обновим производителя для ALC_CODE=" + sProductAlcCode);
        tx.Run(kSetProducerSql,
               {{"CLIENTREG_ID", sProducerClientRegId}, {"ALC_CODE", sProductAlcCode}});
    }

    TQuery& count = tx.Run(kCountSql, {{"INFORM_REG_ID", sInformARegId}});
    // A NULL count is read as 0, which leads to the insert.
    const int64_t iInformRegCount = count.Int64("RESULT").value_or(0);
    const TVariant maxId = count.FieldByName("MAX_ID");
    // Dates and quantity go through OrNull, so a missing element becomes NULL. The document number
    // and the fix number are passed as text and stay "" when missing.
    const TSqlParams values = {
        {"INFORM_REG_ID", sInformARegId},
        {"BOTTLING_DATE", OrNull(ChildText(reply, formapaths::kBottlingDate))},
        {"TTN_NUMBER", ChildText(reply, formapaths::kOriginalDocNumber)},
        {"TTN_DATE", OrNull(ChildText(reply, formapaths::kOriginalDocDate))},
        {"EGAIS_FIX_NUM", sEGAISNumber},
        {"EGAIS_FIX_DATE", OrNull(ChildText(reply, formapaths::kEGAISDate))},
        {"ALC_CODE", sProductAlcCode},
        {"QUANTITY", OrNull(ChildText(reply, formapaths::kQuantity))},
        {"SHIPPER_REG_ID", sShipperClientRegId},
        {"PRODUCER_REG_ID", sProducerClientRegId},
        {"IMPORTER_REG_ID", sImporterClientRegId},
    };
    TVariant formId;
    // No stored row means insert, and the returned ID identifies the new row. Otherwise every
    // stored row of this registration id is updated, and the highest existing ID is reported.
    if (iInformRegCount < 1) {
        formId = tx.Value(kAddFormASql, values);
        // An insert that returns no ID is a job failure rather than a kept document.
        if (formId.IsNull()) throw EQorJobException("Не удалось обновить справку " + Q + "А" + Q);
    } else {
        tx.Run(kUpdateFormASql, values);
        formId = maxId;
    }
    Logger().Debug("Обновлена справка " + Q + "А" + Q + " с ID=" + formId.AsString());
    return THandled::Stored;
}

// One entry: its label, the prefix-to-schema pairs, the paths used by Handle and the document
// kind.
std::vector<TReaderPaths> FormAPaths() {
    using namespace formapaths;
    TReaderPaths paths{"TFormAReader (ReplyForm1)",
                       {{"rfa", "ReplyForm1"}, {"oref", "ClientRef_v2"}, {"pref", "ProductRef_v2"}},
                       {kClientRegId, kDocumentsDocumentReplyForm1, kInformF1RegId, kEGAISNumber,
                        kOriginalClient, kProduct, kAlcCode, kProducer, kINN, kBottlingDate,
                        kOriginalDocNumber, kOriginalDocDate, kEGAISDate, kQuantity},
                       {"ReplyForm1"}};
    // The counterpart paths are added to this entry's path list so that the one entry covers them
    // too.
    for (const std::string& name : CounterpartPaths()) paths.Paths.push_back(name);
    return {paths};
}
