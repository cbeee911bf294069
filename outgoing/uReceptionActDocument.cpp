// The reception act bodies (EGAIS "WayBillAct") of format versions 1 to 4, and the
// confirmation or rejection of the act a partner sent about one of our waybills.
#include <optional>

#include "uCommon.h"
#include "uDateTime.h"
#include "uDocStatus.h"
#include "uDocumentBodies.h"
#include "uDocumentStatements.h"
#include "uLogger.h"
#include "uText.h"

namespace {

// The act's lines with the Form B each names (INFORM_ID null when it names none that is
// stored).
const char* const kSqlActLines = R"sql(
    SELECT t.ID, t.POSITION_ID, t.REAL_QUANTITY, i.ID AS INFORM_ID, i.INFORM_TYPE, i.INFORM_REG_ID
    FROM RG_EGAIS_DOC_TABLE t
      LEFT JOIN S_EGAIS_INFORMS i ON i.ID = t.INFORM2_ID
    WHERE t.EGAIS_DOC_HEAD_ID = :ID
)sql";

// The marks not confirmed on receipt (the missing ones) of every line of the act, by
// line in the order they were stored.
const char* const kSqlActMarks = R"sql(
    SELECT t.ID AS LINE_ID, m.MARK_CODE
    FROM RG_EGAIS_DOC_TABLE t
      LEFT JOIN RG_EGAIS_DOC_MARKS m ON m.EGAIS_DOC_TABLE_ID = t.ID AND m.CHECKED <> 1
    WHERE t.EGAIS_DOC_HEAD_ID = :ID AND m.ID IS NOT NULL
    ORDER BY t.ID, m.ID
)sql";

const char* const kSqlConfirmHead = R"sql(
    SELECT h.*
    FROM rg_egais_doc_head h
    WHERE h.ID = :ID AND UTM_DOC_TYPE = :UTM_DOC_TYPE
)sql";

// The longest note the act and ticket schemas take, in characters; the column holds 1000.
constexpr size_t kMaxActNote = 500;

const char* const kActElements[] = {"", "ns:WayBillAct", "ns:WayBillAct_v2", "ns:WayBillAct_v3",
                                    "ns:WayBillAct_v4"};
const char* const kActLogPrefixes[] = {
    "", "TEgaisDocBuilder.BuildReceptionAct: ", "TEgaisDocBuilder.BuildReceptionActV2: ",
    "TEgaisDocBuilder.BuildReceptionActV3: ", "TEgaisDocBuilder.BuildReceptionActV4: "};

}  // namespace

void BuildReceptionAct(TDocFrame& F, int iVersion, int iUtmDocType) {
    const std::string sPrefix = kActLogPrefixes[iVersion];
    TDbTransaction& db = F.Db();

    TQuery& head = db.Run(kSqlWayBillHead, {{"ID", F.DocId()}});
    // A header that is not there has no registration identifier either.
    const TVariant regId = head.Eof() ? TVariant() : head.FieldByName("WB_REG_ID");
    if (regId.IsNull()) {
        const std::string sId = std::to_string(F.DocId());
        throw EDocumentBuilderException(
            iVersion == 1 ? "Документ: " + sId + "(" + std::to_string(iUtmDocType) +
                                ") не готов к отправке (WbRegid is null)"
                          : "Документ: " + sId + " не готов к отправке (WbRegid is null)");
    }
    const std::optional<int64_t> iStatus = head.Int64("ACT_STATUS");
    const TVariant actDate = head.FieldByName("ACT_DATE");

    TXmlNode act = F.Document(kActElements[iVersion]);
    TXmlNode header = F.Element(act, "wa:Header");
    TXmlNode isAccept = F.Element(header, "wa:IsAccept");
    F.Text(header, "wa:ACTNUMBER", XmlText(head, "ACT_NUMBER"));
    F.Text(header, "wa:ActDate", actDate.IsNull() ? FormatXmlDate(Now()) : XmlValueText(actDate));
    F.Text(header, "wa:WBRegId", XmlValueText(regId));
    F.Text(header, "wa:Note", Utf8Left(XmlText(head, "ACT_NOTE"), kMaxActNote));
    head.Close();
    Logger().Debug("{}Заголовок", sPrefix);
    TXmlNode content = F.Element(act, "wa:Content");
    if (iVersion == 1) {
        isAccept = header.selectSingleNode("./*[local-name()='IsAccept']");
        if (!isAccept) throw EDocumentBuilderException("Internal error");
    }

    if (iStatus == actstatus::kRejected) {
        isAccept.setText("Rejected");
        Logger().Debug("{}Акт отказа.", sPrefix);
    } else if (iStatus == actstatus::kAccepted) {
        isAccept.setText("Accepted");
        Logger().Debug("{}Акт подтверждения.", sPrefix);
    } else if (iStatus == actstatus::kWithDifferences) {
        // Version 1 knows no "Differences": the positions alone tell them.
        isAccept.setText(iVersion == 1 ? "Accepted" : "Differences");
        Logger().Debug("{}Акт разногласий.", sPrefix);
        // Only the v3 and v4 acts list the missing marks.
        std::optional<TLineRows> marks;
        if (iVersion >= 3)
            marks.emplace(db, kSqlActMarks, TSqlParams{{"ID", F.DocId()}},
                          std::vector<std::string>{"MARK_CODE"});
        for (TQuery& lines = db.Run(kSqlActLines, {{"ID", F.DocId()}}); !lines.Eof();
             lines.Next()) {
            TXmlNode position = F.Element(content, "wa:Position");
            F.Text(position, "wa:Identity", XmlText(lines, "POSITION_ID"));
            const std::string sQuantity = XmlText(lines, "REAL_QUANTITY");
            // The older versions create the quantity first and put the certificate before it.
            TXmlNode quantity;
            if (iVersion <= 2) quantity = F.Text(position, "wa:RealQuantity", sQuantity);

            if (lines.FieldByName("INFORM_ID").IsNull())
                throw EDocumentBuilderException(
                    "Для некоторых позиций накладной нет справок Б. Нет возможности отправить "
                    "акт расхождений.");
            if (Trim(XmlText(lines, "INFORM_TYPE")) == "B") {
                const std::string sRegId = XmlText(lines, "INFORM_REG_ID");
                TXmlNode informB =
                    F.Xml().createElement(iVersion == 1 ? "wa:InformBRegId" : "wa:InformF2RegId");
                informB.setText(sRegId);
                position.insertBefore(informB, quantity);
                Logger().Debug("{}Справка Б {}", sPrefix, sRegId);
            }
            if (iVersion >= 3) F.Text(position, "wa:RealQuantity", sQuantity);
            Logger().Debug("{}Фактическое кол-во: {}", sPrefix, sQuantity);

            if (!marks) continue;
            TXmlNode markInfo;
            for (const TLineRows::TRow& mark : marks->Of(lines.FieldByName("ID").AsInt64())) {
                if (!markInfo) markInfo = F.Element(position, "wa:MarkInfo");
                const std::string sMark = marks->Text(mark, "MARK_CODE");
                F.Text(markInfo, "ce:amc", sMark);
                Logger().Debug("{}Акцизная марка: {}", sPrefix, sMark);
            }
        }
    } else {
        throw EDocumentBuilderException("invalid document status");
    }
    Logger().Debug("{}сборка акта завершена.", sPrefix);
}

void BuildConfirmAct(TDocFrame& F, const char* sConfirmResult) {
    TQuery& head =
        F.Db().Run(kSqlConfirmHead, {{"ID", F.DocId()}, {"UTM_DOC_TYPE", doctype::kPartnersAct}});
    if (head.Eof()) throw EDocumentBuilderException("Не могу прочитать заголовок документа");

    TXmlNode ticket = F.Document("ns:ConfirmTicket");
    TXmlNode header = F.Element(ticket, "wt:Header");
    F.Text(header, "wt:IsConfirm", sConfirmResult);
    F.Text(header, "wt:TicketNumber", XmlText(head, "ACT_NUMBER"));
    const TVariant actDate = head.FieldByName("ACT_DATE");
    F.Text(header, "wt:TicketDate",
           actDate.IsNull() ? FormatXmlDate(Now()) : XmlValueText(actDate));
    F.Text(header, "wt:WBRegId", XmlText(head, "WB_REG_ID"));
    F.Text(header, "wt:Note", Utf8Left(XmlText(head, "ACT_NOTE"), kMaxActNote));
}
