// Old and new statement texts side by side: they may differ only in whitespace.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

struct TPair {
    const char* Name;
    const char* Old;
    const char* New;
};

bool WordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == ':' ||
           c == '.' || c == '\'' || c == '"' || (c & 0x80);
}

// Whitespace outside quoted literals dropped except where it parts two words.
std::string Canon(const std::string& s) {
    std::string out;
    bool quoted = false, gap = false;
    for (char c : s) {
        if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            gap = true;
            continue;
        }
        if (gap && !out.empty() && WordChar(out.back()) && WordChar(c)) out += ' ';
        gap = false;
        out += c;
        if (c == '\'') quoted = !quoted;
    }
    return out;
}

const TPair kPairs[] = {
    {"outgoing/uDocumentStatements.h kSqlWayBillHead",
     "SELECT \r\n"
     "    h.*, \r\n"
     "    COALESCE(h.PROTOCOL_VERSION, 1) as DocProtocolVersion, \r\n"
     "    sh.INN AS shINN, \r\n"
     "    sh.KPP AS shKPP , \r\n"
     "    sh.FULL_NAME AS shFULL_NAME, \r\n"
     "    sh.SHORT_NAME AS shSHORT_NAME, \r\n"
     "    sh.COUNTRY AS shCOUNTRY, \r\n"
     "    sh.REGION_CODE AS shREGION_CODE, \r\n"
     "    sh.CITY AS shCITY, \r\n"
     "    sh.HOUSE AS shHOUSE, \r\n"
     "    sh.DESCRIPTION AS shDESCRIPTION, \r\n"
     "    sh.POSTCODE AS shPOSTCODE, \r\n"
     "    sh.BUILDING AS shBUILDING, \r\n"
     "    sh.LITER AS shLITER, \r\n"
     "    sh.CLIENTREG_ID AS shCLIENTREG_ID, \r\n"
     "    sh.AREA AS shAREA, \r\n"
     "    sh.PLACE AS shPLACE, \r\n"
     "    sh.STREET AS shSTREET, \r\n"
     "    sh.TYPE_PREFIX AS shTYPE_PREFIX, \r\n"
     "    COALESCE(sh.PROTOCOL_VERSION, 1) as ShProtocolVersion, \r\n"
     "    c.INN AS cINN, \r\n"
     "    c.KPP AS cKPP, \r\n"
     "    c.FULL_NAME AS cFULL_NAME, \r\n"
     "    c.SHORT_NAME AS cSHORT_NAME, \r\n"
     "    c.COUNTRY AS cCOUNTRY, \r\n"
     "    c.REGION_CODE AS cREGION_CODE, \r\n"
     "    c.CITY AS cCITY, \r\n"
     "    c.HOUSE AS cHOUSE, \r\n"
     "    c.DESCRIPTION AS cDESCRIPTION, \r\n"
     "    c.POSTCODE AS cPOSTCODE, \r\n"
     "    c.BUILDING AS cBUILDING, \r\n"
     "    c.LITER AS cLITER, \r\n"
     "    c.CLIENTREG_ID AS cCLIENTREG_ID, \r\n"
     "    c.AREA AS cAREA, \r\n"
     "    c.PLACE AS cPLACE, \r\n"
     "    c.STREET AS cSTREET, \r\n"
     "    c.TYPE_PREFIX AS cTYPE_PREFIX, \r\n"
     "    sup.INN AS supINN, \r\n"
     "    sup.KPP AS supKPP, \r\n"
     "    sup.FULL_NAME AS supFULL_NAME, \r\n"
     "    sup.SHORT_NAME AS supSHORT_NAME, \r\n"
     "    sup.COUNTRY AS supCOUNTRY, \r\n"
     "    sup.REGION_CODE AS supREGION_CODE, \r\n"
     "    sup.CITY AS supCITY, \r\n"
     "    sup.HOUSE AS supHOUSE, \r\n"
     "    sup.DESCRIPTION AS supDESCRIPTION, \r\n"
     "    sup.POSTCODE AS supPOSTCODE, \r\n"
     "    sup.BUILDING AS supBUILDING, \r\n"
     "    sup.LITER AS supLITER, \r\n"
     "    sup.CLIENTREG_ID AS supCLIENTREG_ID, \r\n"
     "    sup.AREA AS supAREA, \r\n"
     "    sup.PLACE AS supPLACE, \r\n"
     "    sup.STREET AS supSTREET, \r\n"
     "    sup.TYPE_PREFIX AS supTYPE_PREFIX \r\n"
     "FROM rg_egais_doc_head h \r\n"
     "  LEFT JOIN S_EGAIS_COUNTERPART sh on sh.ID = h.SHIPPER \r\n"
     "    LEFT JOIN S_EGAIS_COUNTERPART c on c.ID = h.CONSIGNEE \r\n"
     "      LEFT JOIN S_EGAIS_COUNTERPART sup on sup.ID = h.SUPPLIER \r\n"
     "WHERE h.ID = :ID ",
     R"sql(
    SELECT
        h.*,
        COALESCE(h.PROTOCOL_VERSION, 1) as DocProtocolVersion,
        sh.INN AS shINN,
        sh.KPP AS shKPP,
        sh.FULL_NAME AS shFULL_NAME,
        sh.SHORT_NAME AS shSHORT_NAME,
        sh.COUNTRY AS shCOUNTRY,
        sh.REGION_CODE AS shREGION_CODE,
        sh.CITY AS shCITY,
        sh.HOUSE AS shHOUSE,
        sh.DESCRIPTION AS shDESCRIPTION,
        sh.POSTCODE AS shPOSTCODE,
        sh.BUILDING AS shBUILDING,
        sh.LITER AS shLITER,
        sh.CLIENTREG_ID AS shCLIENTREG_ID,
        sh.AREA AS shAREA,
        sh.PLACE AS shPLACE,
        sh.STREET AS shSTREET,
        sh.TYPE_PREFIX AS shTYPE_PREFIX,
        COALESCE(sh.PROTOCOL_VERSION, 1) as ShProtocolVersion,
        c.INN AS cINN,
        c.KPP AS cKPP,
        c.FULL_NAME AS cFULL_NAME,
        c.SHORT_NAME AS cSHORT_NAME,
        c.COUNTRY AS cCOUNTRY,
        c.REGION_CODE AS cREGION_CODE,
        c.CITY AS cCITY,
        c.HOUSE AS cHOUSE,
        c.DESCRIPTION AS cDESCRIPTION,
        c.POSTCODE AS cPOSTCODE,
        c.BUILDING AS cBUILDING,
        c.LITER AS cLITER,
        c.CLIENTREG_ID AS cCLIENTREG_ID,
        c.AREA AS cAREA,
        c.PLACE AS cPLACE,
        c.STREET AS cSTREET,
        c.TYPE_PREFIX AS cTYPE_PREFIX,
        sup.INN AS supINN,
        sup.KPP AS supKPP,
        sup.FULL_NAME AS supFULL_NAME,
        sup.SHORT_NAME AS supSHORT_NAME,
        sup.COUNTRY AS supCOUNTRY,
        sup.REGION_CODE AS supREGION_CODE,
        sup.CITY AS supCITY,
        sup.HOUSE AS supHOUSE,
        sup.DESCRIPTION AS supDESCRIPTION,
        sup.POSTCODE AS supPOSTCODE,
        sup.BUILDING AS supBUILDING,
        sup.LITER AS supLITER,
        sup.CLIENTREG_ID AS supCLIENTREG_ID,
        sup.AREA AS supAREA,
        sup.PLACE AS supPLACE,
        sup.STREET AS supSTREET,
        sup.TYPE_PREFIX AS supTYPE_PREFIX
    FROM rg_egais_doc_head h
      LEFT JOIN S_EGAIS_COUNTERPART sh on sh.ID = h.SHIPPER
      LEFT JOIN S_EGAIS_COUNTERPART c on c.ID = h.CONSIGNEE
      LEFT JOIN S_EGAIS_COUNTERPART sup on sup.ID = h.SUPPLIER
    WHERE h.ID = :ID
)sql"},
    {"outgoing/uDocumentStatements.h kSqlDocLines",
     "SELECT \r\n"
     "      p.FULL_NAME, p.SHORT_NAME, p.ALC_CODE, p.CAPACITY,  \r\n"
     "      p.ALC_VOLUME, p.V_CODE,  \r\n"
     "      c.CLIENTREG_ID AS cCLIENTREG_ID, \r\n"
     "      c.INN AS cINN, \r\n"
     "      c.KPP AS cKPP, \r\n"
     "      c.FULL_NAME AS cFULL_NAME, \r\n"
     "      c.SHORT_NAME AS cSHORT_NAME, \r\n"
     "      c.COUNTRY AS cCOUNTRY, \r\n"
     "      c.REGION_CODE AS cREGION_CODE, \r\n"
     "      c.AREA AS cAREA, \r\n"
     "      c.CITY AS cCITY, \r\n"
     "      c.PLACE AS cPLACE, \r\n"
     "      c.STREET AS cSTREET, \r\n"
     "      c.HOUSE AS cHOUSE, \r\n"
     "      c.DESCRIPTION AS cDESCRIPTION, \r\n"
     "      c.POSTCODE AS cPOSTCODE, \r\n"
     "      c.BUILDING AS cBUILDING, \r\n"
     "      c.LITER AS cLITER, \r\n"
     "      c.TYPE_PREFIX AS cTYPE_PREFIX, \r\n"
     "      i.CLIENTREG_ID AS iCLIENTREG_ID, \r\n"
     "      i.INN AS iINN, \r\n"
     "      i.KPP AS iKPP, \r\n"
     "      i.FULL_NAME AS iFULL_NAME, \r\n"
     "      i.SHORT_NAME AS iSHORT_NAME, \r\n"
     "      i.COUNTRY AS iCOUNTRY, \r\n"
     "      i.REGION_CODE AS iREGION_CODE, \r\n"
     "      i.AREA AS iAREA, \r\n"
     "      i.CITY AS iCITY, \r\n"
     "      i.PLACE AS iPLACE, \r\n"
     "      i.STREET AS iSTREET, \r\n"
     "      i.HOUSE AS iHOUSE, \r\n"
     "      i.DESCRIPTION AS iDESCRIPTION, \r\n"
     "      i.POSTCODE AS iPOSTCODE, \r\n"
     "      i.BUILDING AS iBUILDING, \r\n"
     "      i.LITER AS iLITER, \r\n"
     "      i.TYPE_PREFIX AS iTYPE_PREFIX, \r\n"
     "      t.* \r\n"
     "FROM RG_EGAIS_DOC_TABLE t \r\n"
     "  LEFT OUTER JOIN S_EGAIS_INFORMS fa on fa.id=t.INFORM1_ID \r\n"
     "  LEFT JOIN S_EGAIS_PRODUCT p on (t.EGAIS_PRODUCT_ID = p.ID) \r\n"
     "    LEFT JOIN S_EGAIS_COUNTERPART c ON c.ID = COALESCE(fa.PRODUCER, p.PRODUCER) \r\n"
     "      LEFT JOIN S_EGAIS_COUNTERPART i ON i.ID = COALESCE(p.IMPORTER,fa.IMPORTER) \r\n"
     "WHERE t.EGAIS_DOC_HEAD_ID = :ID \r\n"
     "ORDER BY t.POSITION_ID",
     R"sql(
    SELECT
        p.FULL_NAME,
        p.SHORT_NAME,
        p.ALC_CODE,
        p.CAPACITY,
        p.ALC_VOLUME,
        p.V_CODE,
        c.CLIENTREG_ID AS cCLIENTREG_ID,
        c.INN AS cINN,
        c.KPP AS cKPP,
        c.FULL_NAME AS cFULL_NAME,
        c.SHORT_NAME AS cSHORT_NAME,
        c.COUNTRY AS cCOUNTRY,
        c.REGION_CODE AS cREGION_CODE,
        c.AREA AS cAREA,
        c.CITY AS cCITY,
        c.PLACE AS cPLACE,
        c.STREET AS cSTREET,
        c.HOUSE AS cHOUSE,
        c.DESCRIPTION AS cDESCRIPTION,
        c.POSTCODE AS cPOSTCODE,
        c.BUILDING AS cBUILDING,
        c.LITER AS cLITER,
        c.TYPE_PREFIX AS cTYPE_PREFIX,
        i.CLIENTREG_ID AS iCLIENTREG_ID,
        i.INN AS iINN,
        i.KPP AS iKPP,
        i.FULL_NAME AS iFULL_NAME,
        i.SHORT_NAME AS iSHORT_NAME,
        i.COUNTRY AS iCOUNTRY,
        i.REGION_CODE AS iREGION_CODE,
        i.AREA AS iAREA,
        i.CITY AS iCITY,
        i.PLACE AS iPLACE,
        i.STREET AS iSTREET,
        i.HOUSE AS iHOUSE,
        i.DESCRIPTION AS iDESCRIPTION,
        i.POSTCODE AS iPOSTCODE,
        i.BUILDING AS iBUILDING,
        i.LITER AS iLITER,
        i.TYPE_PREFIX AS iTYPE_PREFIX,
        t.*
    FROM RG_EGAIS_DOC_TABLE t
      LEFT OUTER JOIN S_EGAIS_INFORMS fa on fa.id=t.INFORM1_ID
      LEFT JOIN S_EGAIS_PRODUCT p on (t.EGAIS_PRODUCT_ID = p.ID)
      LEFT JOIN S_EGAIS_COUNTERPART c ON c.ID = COALESCE(fa.PRODUCER, p.PRODUCER)
      LEFT JOIN S_EGAIS_COUNTERPART i ON i.ID = COALESCE(p.IMPORTER,fa.IMPORTER)
    WHERE t.EGAIS_DOC_HEAD_ID = :ID
    ORDER BY t.POSITION_ID
)sql"},
    {"outgoing/uDocumentStatements.h kSqlDocInforms",
     "SELECT t.ID AS LINE_ID, i.ID, i.INFORM_TYPE, i.INFORM_REG_ID, i.QUANTITY, \r\n"
     "  i.BOTTLING_DATE, i.TTN_NUMBER, i.TTN_DATE, i.EGAIS_FIX_NUM, i.EGAIS_FIX_DATE \r\n"
     "FROM RG_EGAIS_DOC_TABLE t JOIN S_EGAIS_INFORMS i ON i.ID = t.INFORM1_ID \r\n"
     "WHERE t.EGAIS_DOC_HEAD_ID = :ID \r\n"
     "UNION \r\n"
     "SELECT t.ID AS LINE_ID, i.ID, i.INFORM_TYPE, i.INFORM_REG_ID, i.QUANTITY, \r\n"
     "  i.BOTTLING_DATE, i.TTN_NUMBER, i.TTN_DATE, i.EGAIS_FIX_NUM, i.EGAIS_FIX_DATE \r\n"
     "FROM RG_EGAIS_DOC_TABLE t JOIN S_EGAIS_INFORMS i ON i.ID = t.INFORM2_ID \r\n"
     "WHERE t.EGAIS_DOC_HEAD_ID = :ID \r\n"
     "ORDER BY 1, 3",
     R"sql(
    SELECT
        t.ID AS LINE_ID,
        i.ID,
        i.INFORM_TYPE,
        i.INFORM_REG_ID,
        i.QUANTITY,
        i.BOTTLING_DATE,
        i.TTN_NUMBER,
        i.TTN_DATE,
        i.EGAIS_FIX_NUM,
        i.EGAIS_FIX_DATE
    FROM RG_EGAIS_DOC_TABLE t
      JOIN S_EGAIS_INFORMS i ON i.ID = t.INFORM1_ID
    WHERE t.EGAIS_DOC_HEAD_ID = :ID
    UNION
    SELECT
        t.ID AS LINE_ID,
        i.ID,
        i.INFORM_TYPE,
        i.INFORM_REG_ID,
        i.QUANTITY,
        i.BOTTLING_DATE,
        i.TTN_NUMBER,
        i.TTN_DATE,
        i.EGAIS_FIX_NUM,
        i.EGAIS_FIX_DATE
    FROM RG_EGAIS_DOC_TABLE t
      JOIN S_EGAIS_INFORMS i ON i.ID = t.INFORM2_ID
    WHERE t.EGAIS_DOC_HEAD_ID = :ID
    ORDER BY 1, 3
)sql"},
    {"outgoing/uDocumentStatements.h kSqlDocLongMarks",
     "SELECT t.ID AS LINE_ID, m.MARK_CODE \r\n"
     "FROM RG_EGAIS_DOC_TABLE t \r\n"
     "  LEFT JOIN RG_EGAIS_DOC_PDF417 m \r\n"
     "    ON m.EGAIS_DOC_TABLE_ID = t.ID AND CHAR_LENGTH(m.MARK_CODE) > :LONGER_THAN \r\n"
     "WHERE t.EGAIS_DOC_HEAD_ID = :ID AND m.ID IS NOT NULL \r\n"
     "ORDER BY t.ID, m.ID",
     R"sql(
    SELECT t.ID AS LINE_ID, m.MARK_CODE
    FROM RG_EGAIS_DOC_TABLE t
      LEFT JOIN RG_EGAIS_DOC_PDF417 m
          ON m.EGAIS_DOC_TABLE_ID = t.ID
            AND CHAR_LENGTH(m.MARK_CODE) > :LONGER_THAN
    WHERE t.EGAIS_DOC_HEAD_ID = :ID AND m.ID IS NOT NULL
    ORDER BY t.ID, m.ID
)sql"},
    {"incoming/uWayBillStatements.h kHeadSql",
     "EXECUTE BLOCK (\r\nFD_HEAD_ID BIGINT = :FD_HEAD_ID, \r\nR_DATETIME TIMESTAMP = :R_DATETIME, "
     "\r\nUTM_DOC_ID VARCHAR(129) = :UTM_DOC_ID, \r\nUTM_DOC_TYPE INTEGER = :UTM_DOC_TYPE, "
     "\r\nDOC_NUMBER VARCHAR(1024) = :DOC_NUMBER, \r\nDOC_DATE TIMESTAMP = :DOC_DATE, "
     "\r\nSHIPPING_DATE TIMESTAMP = :SHIPPING_DATE, \r\nUNIT_TYPE VARCHAR(1024) = :UNIT_TYPE, "
     "\r\nSHIPPER INTEGER = :SHIPPER, \r\nCONSIGNEE INTEGER = :CONSIGNEE, \r\nSUPPLIER INTEGER = "
     ":SUPPLIER, \r\nTRAN_TYPE INTEGER = :TRAN_TYPE, \r\nTRAN_COMPANY VARCHAR(1024) = "
     ":TRAN_COMPANY, \r\nTRAN_CAR VARCHAR(1024) = :TRAN_CAR, \r\nTRAN_TRAILER VARCHAR(1024) = "
     ":TRAN_TRAILER, \r\nTRAN_CUSTOMER VARCHAR(1024) = :TRAN_CUSTOMER, \r\nTRAN_DRIVER "
     "VARCHAR(1024) = :TRAN_DRIVER, \r\nTRAN_LOADPOINT VARCHAR(1024) = :TRAN_LOADPOINT, "
     "\r\nTRAN_UNLOADPOINT VARCHAR(1024) = :TRAN_UNLOADPOINT, \r\nTRAN_REDIRECT VARCHAR(1024) = "
     ":TRAN_REDIRECT, \r\nTRAN_FORWARDER VARCHAR(1024) = :TRAN_FORWARDER, \r\nBASE VARCHAR(150) = "
     ":BASE, \r\nNOTE VARCHAR(200) = :NOTE, \r\nACT_STATUS INTEGER = :ACT_STATUS, \r\nACT_NUMBER "
     "VARCHAR(1024) = :ACT_NUMBER, \r\nACT_DATE TIMESTAMP = :ACT_DATE, \r\nACT_NOTE VARCHAR(1024) "
     "= "
     ":ACT_NOTE, \r\nSTATUS INTEGER = :STATUS, \r\nQOR_STATE INTEGER = :QOR_STATE, \r\nUTM_LINK "
     "VARCHAR(300) = :UTM_LINK, \r\nFSRAR_ID VARCHAR(20) = :FSRAR_ID, \r\nPROTOCOL_VERSION INTEGER "
     "= :PROTOCOL_VERSION) \r\nRETURNS (ID BIGINT) \r\nAS \r\nBEGIN \r\nINSERT INTO "
     "RG_EGAIS_DOC_HEAD( \r\nFD_HEAD_ID, R_DATETIME, UTM_DOC_ID, UTM_DOC_TYPE, DOC_NUMBER, "
     "DOC_DATE, SHIPPING_DATE, \r\nUNIT_TYPE, SHIPPER, CONSIGNEE, SUPPLIER, TRAN_TYPE, "
     "TRAN_COMPANY, TRAN_CAR, \r\nTRAN_TRAILER, TRAN_CUSTOMER, TRAN_DRIVER, TRAN_LOADPOINT, "
     "TRAN_UNLOADPOINT, \r\nTRAN_REDIRECT, TRAN_FORWARDER, BASE, NOTE, ACT_STATUS, ACT_NUMBER, "
     "ACT_DATE, \r\nACT_NOTE, STATUS, QOR_STATE, UTM_LINK, FSRAR_ID, PROTOCOL_VERSION) \r\nSELECT "
     "\r\n:FD_HEAD_ID, CURRENT_TIMESTAMP, :UTM_DOC_ID, :UTM_DOC_TYPE, SUBSTRING(:DOC_NUMBER FROM 1 "
     "FOR 20), :DOC_DATE, :SHIPPING_DATE, \r\nSUBSTRING(:UNIT_TYPE FROM 1 FOR 50), :SHIPPER, "
     ":CONSIGNEE, :SUPPLIER, :TRAN_TYPE, SUBSTRING(:TRAN_COMPANY FROM 1 FOR 150), "
     "SUBSTRING(:TRAN_CAR FROM 1 FOR 50), \r\nSUBSTRING(:TRAN_TRAILER FROM 1 FOR 50), "
     "SUBSTRING(:TRAN_CUSTOMER FROM 1 FOR 150), SUBSTRING(:TRAN_DRIVER FROM 1 FOR 50), "
     "SUBSTRING(:TRAN_LOADPOINT FROM 1 FOR 1000), SUBSTRING(:TRAN_UNLOADPOINT FROM 1 FOR 1000), "
     "\r\nSUBSTRING(:TRAN_REDIRECT FROM 1 FOR 50), SUBSTRING(:TRAN_FORWARDER FROM 1 FOR 50), "
     "SUBSTRING(:BASE FROM 1 FOR 150), SUBSTRING(:NOTE FROM 1 FOR 200), :ACT_STATUS, "
     "SUBSTRING(:ACT_NUMBER FROM 1 FOR 20), :ACT_DATE, \r\nSUBSTRING(:ACT_NOTE FROM 1 FOR 250), "
     ":STATUS, :QOR_STATE, :UTM_LINK, :FSRAR_ID, :PROTOCOL_VERSION FROM RDB$DATABASE RETURNING ID "
     "INTO :ID; SUSPEND; \r\nEND ",
     R"sql(
    EXECUTE BLOCK (
        FD_HEAD_ID BIGINT = :FD_HEAD_ID,
        R_DATETIME TIMESTAMP = :R_DATETIME,
        UTM_DOC_ID VARCHAR(129) = :UTM_DOC_ID,
        UTM_DOC_TYPE INTEGER = :UTM_DOC_TYPE,
        DOC_NUMBER VARCHAR(1024) = :DOC_NUMBER,
        DOC_DATE TIMESTAMP = :DOC_DATE,
        SHIPPING_DATE TIMESTAMP = :SHIPPING_DATE,
        UNIT_TYPE VARCHAR(1024) = :UNIT_TYPE,
        SHIPPER INTEGER = :SHIPPER,
        CONSIGNEE INTEGER = :CONSIGNEE,
        SUPPLIER INTEGER = :SUPPLIER,
        TRAN_TYPE INTEGER = :TRAN_TYPE,
        TRAN_COMPANY VARCHAR(1024) = :TRAN_COMPANY,
        TRAN_CAR VARCHAR(1024) = :TRAN_CAR,
        TRAN_TRAILER VARCHAR(1024) = :TRAN_TRAILER,
        TRAN_CUSTOMER VARCHAR(1024) = :TRAN_CUSTOMER,
        TRAN_DRIVER VARCHAR(1024) = :TRAN_DRIVER,
        TRAN_LOADPOINT VARCHAR(1024) = :TRAN_LOADPOINT,
        TRAN_UNLOADPOINT VARCHAR(1024) = :TRAN_UNLOADPOINT,
        TRAN_REDIRECT VARCHAR(1024) = :TRAN_REDIRECT,
        TRAN_FORWARDER VARCHAR(1024) = :TRAN_FORWARDER,
        BASE VARCHAR(150) = :BASE,
        NOTE VARCHAR(200) = :NOTE,
        ACT_STATUS INTEGER = :ACT_STATUS,
        ACT_NUMBER VARCHAR(1024) = :ACT_NUMBER,
        ACT_DATE TIMESTAMP = :ACT_DATE,
        ACT_NOTE VARCHAR(1024) = :ACT_NOTE,
        STATUS INTEGER = :STATUS,
        QOR_STATE INTEGER = :QOR_STATE,
        UTM_LINK VARCHAR(300) = :UTM_LINK,
        FSRAR_ID VARCHAR(20) = :FSRAR_ID,
        PROTOCOL_VERSION INTEGER = :PROTOCOL_VERSION
    )
    RETURNS (ID BIGINT)
    AS
    BEGIN
        INSERT INTO RG_EGAIS_DOC_HEAD(
            FD_HEAD_ID,
            R_DATETIME,
            UTM_DOC_ID,
            UTM_DOC_TYPE,
            DOC_NUMBER,
            DOC_DATE,
            SHIPPING_DATE,
            UNIT_TYPE,
            SHIPPER,
            CONSIGNEE,
            SUPPLIER,
            TRAN_TYPE,
            TRAN_COMPANY,
            TRAN_CAR,
            TRAN_TRAILER,
            TRAN_CUSTOMER,
            TRAN_DRIVER,
            TRAN_LOADPOINT,
            TRAN_UNLOADPOINT,
            TRAN_REDIRECT,
            TRAN_FORWARDER,
            BASE,
            NOTE,
            ACT_STATUS,
            ACT_NUMBER,
            ACT_DATE,
            ACT_NOTE,
            STATUS,
            QOR_STATE,
            UTM_LINK,
            FSRAR_ID,
            PROTOCOL_VERSION
        )
        SELECT
            :FD_HEAD_ID,
            CURRENT_TIMESTAMP,
            :UTM_DOC_ID,
            :UTM_DOC_TYPE,
            SUBSTRING(:DOC_NUMBER FROM 1 FOR 20),
            :DOC_DATE,
            :SHIPPING_DATE,
            SUBSTRING(:UNIT_TYPE FROM 1 FOR 50),
            :SHIPPER,
            :CONSIGNEE,
            :SUPPLIER,
            :TRAN_TYPE,
            SUBSTRING(:TRAN_COMPANY FROM 1 FOR 150),
            SUBSTRING(:TRAN_CAR FROM 1 FOR 50),
            SUBSTRING(:TRAN_TRAILER FROM 1 FOR 50),
            SUBSTRING(:TRAN_CUSTOMER FROM 1 FOR 150),
            SUBSTRING(:TRAN_DRIVER FROM 1 FOR 50),
            SUBSTRING(:TRAN_LOADPOINT FROM 1 FOR 1000),
            SUBSTRING(:TRAN_UNLOADPOINT FROM 1 FOR 1000),
            SUBSTRING(:TRAN_REDIRECT FROM 1 FOR 50),
            SUBSTRING(:TRAN_FORWARDER FROM 1 FOR 50),
            SUBSTRING(:BASE FROM 1 FOR 150),
            SUBSTRING(:NOTE FROM 1 FOR 200),
            :ACT_STATUS,
            SUBSTRING(:ACT_NUMBER FROM 1 FOR 20),
            :ACT_DATE,
            SUBSTRING(:ACT_NOTE FROM 1 FOR 250),
            :STATUS,
            :QOR_STATE,
            :UTM_LINK,
            :FSRAR_ID,
            :PROTOCOL_VERSION
        FROM RDB$DATABASE
        RETURNING ID INTO :ID;
        SUSPEND;
    END
)sql"},
    {"incoming/uWayBillStatements.h kLineSql",
     "EXECUTE BLOCk ( \r\n  FD_HEAD_ID BIGINT = :FD_HEAD_ID, \r\n  R_DATETIME TIMESTAMP = "
     ":R_DATETIME, \r\n  EGAIS_DOC_HEAD_ID BIGINT = :EGAIS_DOC_HEAD_ID, \r\n  POSITION_ID "
     "VARCHAR(50) = :POSITION_ID, \r\n  PROD_TYPE INTEGER = :PROD_TYPE, \r\n  ALC_CODE VARCHAR(20) "
     "= :ALC_CODE, \r\n  QUANTITY NUMERIC(18, 4) = :QUANTITY, \r\n  REAL_QUANTITY NUMERIC(18, 4) = "
     ":REAL_QUANTITY, \r\n  PRICE NUMERIC(18, 2) = :PRICE , \r\n  PACK VARCHAR(20) = :PACK , \r\n  "
     "PART_NUMBER VARCHAR(20) = :PART_NUMBER)  \r\n  RETURNS(ID BIGINT, PRODUCT_ID BIGINT) \r\nAS "
     "\r\nBEGIN \r\nINSERT INTO RG_EGAIS_DOC_TABLE( \r\n  FD_HEAD_ID, \r\n  R_DATETIME, \r\n  "
     "EGAIS_DOC_HEAD_ID, \r\n  POSITION_ID, \r\n  PROD_TYPE, \r\n  EGAIS_PRODUCT_ID, \r\n  "
     "QUANTITY, \r\n  REAL_QUANTITY, \r\n  PRICE, \r\n  PACK, \r\n  PART_NUMBER) \r\nSELECT \r\n  "
     "0 AS FD_HEAD_ID, \r\n  CURRENT_TIMESTAMP AS R_DT, \r\n  :EGAIS_DOC_HEAD_ID, \r\n  "
     ":POSITION_ID, \r\n  :PROD_TYPE, \r\n  (SELECT ID FROM S_EGAIS_PRODUCT WHERE ALC_CODE = "
     ":ALC_CODE) AS EGAIS_PID, \r\n  :QUANTITY, \r\n  :REAL_QUANTITY, \r\n  :PRICE, \r\n  :PACK, "
     "\r\n  :PART_NUMBER \r\n  FROM RDB$DATABASE RETURNING ID, EGAIS_PRODUCT_ID INTO :ID, "
     ":PRODUCT_ID; \r\n  suspend; \r\nEND",
     R"sql(
    EXECUTE BLOCk (
        FD_HEAD_ID BIGINT = :FD_HEAD_ID,
        R_DATETIME TIMESTAMP = :R_DATETIME,
        EGAIS_DOC_HEAD_ID BIGINT = :EGAIS_DOC_HEAD_ID,
        POSITION_ID VARCHAR(50) = :POSITION_ID,
        PROD_TYPE INTEGER = :PROD_TYPE,
        ALC_CODE VARCHAR(20) = :ALC_CODE,
        QUANTITY NUMERIC(18, 4) = :QUANTITY,
        REAL_QUANTITY NUMERIC(18, 4) = :REAL_QUANTITY,
        PRICE NUMERIC(18, 2) = :PRICE,
        PACK VARCHAR(20) = :PACK,
        PART_NUMBER VARCHAR(20) = :PART_NUMBER
    )
    RETURNS(ID BIGINT, PRODUCT_ID BIGINT)
    AS
    BEGIN
        INSERT INTO RG_EGAIS_DOC_TABLE(
            FD_HEAD_ID,
            R_DATETIME,
            EGAIS_DOC_HEAD_ID,
            POSITION_ID,
            PROD_TYPE,
            EGAIS_PRODUCT_ID,
            QUANTITY,
            REAL_QUANTITY,
            PRICE,
            PACK,
            PART_NUMBER
        )
        SELECT
            0 AS FD_HEAD_ID,
            CURRENT_TIMESTAMP AS R_DT,
            :EGAIS_DOC_HEAD_ID,
            :POSITION_ID,
            :PROD_TYPE,
            (SELECT ID FROM S_EGAIS_PRODUCT WHERE ALC_CODE = :ALC_CODE) AS EGAIS_PID,
            :QUANTITY,
            :REAL_QUANTITY,
            :PRICE,
            :PACK,
            :PART_NUMBER
        FROM RDB$DATABASE
        RETURNING ID, EGAIS_PRODUCT_ID INTO :ID, :PRODUCT_ID;
        suspend;
    END
)sql"},
    {"incoming/uWayBillStatements.h kInformUpsertSql",
     "update or insert into S_EGAIS_INFORMS ( \r\n  INFORM_TYPE, \r\n  INFORM_REG_ID, \r\n  "
     "SHIPPER, \r\n  ALC_CODE, \r\n  EGAIS_PRODUCT_ID \r\n) \r\nvalues (\r\n  :INFORM_TYPE, \r\n  "
     ":INFORM_REG_ID, \r\n  :SHIPPER, \r\n  :ALC_CODE, \r\n  (select ID from S_EGAIS_PRODUCT where "
     "ALC_CODE = :ALC_CODE) \r\n) \r\nmatching (INFORM_REG_ID, INFORM_TYPE) ",
     R"sql(
    update or insert into S_EGAIS_INFORMS (
        INFORM_TYPE,
        INFORM_REG_ID,
        SHIPPER,
        ALC_CODE,
        EGAIS_PRODUCT_ID
    )
    values (
        :INFORM_TYPE,
        :INFORM_REG_ID,
        :SHIPPER,
        :ALC_CODE,
        (select ID from S_EGAIS_PRODUCT where ALC_CODE = :ALC_CODE)
    )
    matching (INFORM_REG_ID, INFORM_TYPE)
)sql"},
    {"incoming/uWayBillStatements.h kInformSelectSql",
     "select first 1 ID, EGAIS_PRODUCT_ID \r\nfrom S_EGAIS_INFORMS \r\nwhere INFORM_REG_ID = "
     ":INFORM_REG_ID and INFORM_TYPE = :INFORM_TYPE",
     R"sql(
    select first 1 ID, EGAIS_PRODUCT_ID
    from S_EGAIS_INFORMS
    where INFORM_REG_ID = :INFORM_REG_ID and INFORM_TYPE = :INFORM_TYPE
)sql"},
    {"incoming/uWayBillStatements.h kSetInform1Sql",
     "update RG_EGAIS_DOC_TABLE \r\n  set INFORM1_ID=:INFORM_ID \r\n  where ID=:DOC_TABLE_ID",
     R"sql(
    update RG_EGAIS_DOC_TABLE
    set INFORM1_ID=:INFORM_ID
    where ID=:DOC_TABLE_ID
)sql"},
    {"incoming/uWayBillStatements.h kSetInform2Sql",
     "update RG_EGAIS_DOC_TABLE \r\n  set INFORM2_ID=:INFORM_ID \r\n  where ID=:DOC_TABLE_ID",
     R"sql(
    update RG_EGAIS_DOC_TABLE
    set INFORM2_ID=:INFORM_ID
    where ID=:DOC_TABLE_ID
)sql"},
    {"incoming/uWayBillStatements.h kMarkSql",
     "UPDATE OR INSERT INTO RG_EGAIS_DOC_MARKS \r\n(FD_HEAD_ID, R_DATETIME, EGAIS_DOC_HEAD_ID, "
     "EGAIS_DOC_TABLE_ID, MARK_CODE, BOX_NUMBER, INFORM1_ID, INFORM2_ID, SIGN, CHECKED) "
     "\r\nVALUES(0, CURRENT_TIMESTAMP, (select EGAIS_DOC_HEAD_ID from RG_EGAIS_DOC_TABLE where "
     "id=:ID), \r\n :ID, :MARK_CODE, :BOX, :FORM1_ID, :FORM2_ID, 0, 0) \r\n MATCHING "
     "(EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, MARK_CODE) ",
     R"sql(
    UPDATE OR INSERT INTO RG_EGAIS_DOC_MARKS (
        FD_HEAD_ID,
        R_DATETIME,
        EGAIS_DOC_HEAD_ID,
        EGAIS_DOC_TABLE_ID,
        MARK_CODE,
        BOX_NUMBER,
        INFORM1_ID,
        INFORM2_ID,
        SIGN,
        CHECKED
    )
    VALUES(
        0,
        CURRENT_TIMESTAMP,
        (select EGAIS_DOC_HEAD_ID from RG_EGAIS_DOC_TABLE where id=:ID),
        :ID,
        :MARK_CODE,
        :BOX,
        :FORM1_ID,
        :FORM2_ID,
        0,
        0
    )
    MATCHING (EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, MARK_CODE)
)sql"},
    {"incoming/uRegInfoReader.cpp kSetRegIdByKeySql",
     "UPDATE RG_EGAIS_DOC_HEAD SET WB_REG_ID = :WB_REG_ID \r\n"
     "WHERE ID IN ( \r\n"
     "  SELECT FIRST 1 ID FROM RG_EGAIS_DOC_HEAD \r\n"
     "  WHERE ((UTM_DOC_TYPE IN (0, 4, 7) AND UTM_DOC_ID = :UTM_DOC_ID) OR \r\n"
     "         (UTM_DOC_TYPE > 0 AND UTM_DOC_ID = :UTM_DOC_ID2)) \r\n"
     "    AND (WB_REG_ID IS NULL OR WB_REG_ID = :WB_REG_ID) \r\n"
     "    AND SHIPPER IN (SELECT ID FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID = :CLIENTREG_ID) "
     "\r\n"
     "  ORDER BY IIF(WB_REG_ID IS NULL, 0, 1), ID DESC) \r\n"
     "RETURNING ID, UTM_DOC_TYPE, URL_REPLY_ID",
     R"sql(
    UPDATE RG_EGAIS_DOC_HEAD
    SET WB_REG_ID = :WB_REG_ID
    WHERE ID IN (
        SELECT FIRST 1 ID
        FROM RG_EGAIS_DOC_HEAD
        WHERE (
            (UTM_DOC_TYPE IN (0, 4, 7) AND UTM_DOC_ID = :UTM_DOC_ID)
              OR (UTM_DOC_TYPE > 0 AND UTM_DOC_ID = :UTM_DOC_ID2)
        )
          AND (WB_REG_ID IS NULL OR WB_REG_ID = :WB_REG_ID)
          AND SHIPPER IN (SELECT ID FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID = :CLIENTREG_ID)
        ORDER BY IIF(WB_REG_ID IS NULL, 0, 1), ID DESC
    )
    RETURNING ID, UTM_DOC_TYPE, URL_REPLY_ID
)sql"},
    {"incoming/uRegInfoReader.cpp kSetRegIdByNumberSql",
     "UPDATE RG_EGAIS_DOC_HEAD SET WB_REG_ID = :WB_REG_ID \r\n"
     "WHERE ID IN ( \r\n"
     "  SELECT FIRST 1 ID FROM RG_EGAIS_DOC_HEAD \r\n"
     "  WHERE SHIPPER IN (SELECT ID FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID = :SHIPPER_REG_ID) "
     "\r\n"
     "    AND (WB_REG_ID IS NULL OR WB_REG_ID = :WB_REG_ID) \r\n"
     "    AND CONSIGNEE IN (SELECT ID FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID = "
     ":CONSIGNEE_REG_ID) \r\n"
     "    AND DOC_NUMBER = :WBNUMBER \r\n"
     "    AND DOC_DATE = :WBDATE \r\n"
     "  ORDER BY IIF(WB_REG_ID IS NULL, 0, 1), ID DESC) \r\n"
     "RETURNING ID, UTM_DOC_TYPE, URL_REPLY_ID",
     R"sql(
    UPDATE RG_EGAIS_DOC_HEAD
    SET WB_REG_ID = :WB_REG_ID
    WHERE ID IN (
        SELECT FIRST 1 ID
        FROM RG_EGAIS_DOC_HEAD
        WHERE SHIPPER IN (SELECT ID FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID = :SHIPPER_REG_ID)
          AND (WB_REG_ID IS NULL OR WB_REG_ID = :WB_REG_ID)
          AND CONSIGNEE IN (
              SELECT ID
              FROM S_EGAIS_COUNTERPART
              WHERE CLIENTREG_ID = :CONSIGNEE_REG_ID
          )
          AND DOC_NUMBER = :WBNUMBER
          AND DOC_DATE = :WBDATE
        ORDER BY IIF(WB_REG_ID IS NULL, 0, 1), ID DESC
    )
    RETURNING ID, UTM_DOC_TYPE, URL_REPLY_ID
)sql"},
    {"incoming/uRegInfoReader.cpp kRestoreReplyIdSql",
     "UPDATE RG_EGAIS_DOC_HEAD SET URL_REPLY_ID = :URL_REPLY_ID WHERE ID = :ID",
     R"sql(
    UPDATE RG_EGAIS_DOC_HEAD
    SET URL_REPLY_ID = :URL_REPLY_ID
    WHERE ID = :ID
)sql"},
    {"incoming/uRegInfoReader.cpp kLineSql",
     "SELECT FIRST 1 ID, INFORM2_ID FROM RG_EGAIS_DOC_TABLE \r\n"
     "WHERE EGAIS_DOC_HEAD_ID = :DOC_ID AND POSITION_ID = :POSITION_ID \r\nORDER BY ID",
     R"sql(
    SELECT FIRST 1 ID, INFORM2_ID
    FROM RG_EGAIS_DOC_TABLE
    WHERE EGAIS_DOC_HEAD_ID = :DOC_ID AND POSITION_ID = :POSITION_ID
    ORDER BY ID
)sql"},
    {"incoming/uRegInfoReader.cpp kReleaseFormBSql",
     "UPDATE S_EGAIS_INFORMS SET ACT_FLAG = NULL WHERE ID = :INFORM_ID",
     R"sql(
    UPDATE S_EGAIS_INFORMS
    SET ACT_FLAG = NULL
    WHERE ID = :INFORM_ID
)sql"},
    {"incoming/uRegInfoReader.cpp kFindFormBSql",
     "SELECT FIRST 1 ID FROM S_EGAIS_INFORMS \r\n"
     "WHERE INFORM_REG_ID = :INFORM_REG_ID AND INFORM_TYPE = 'B' \r\nORDER BY ID DESC",
     R"sql(
    SELECT FIRST 1 ID
    FROM S_EGAIS_INFORMS
    WHERE INFORM_REG_ID = :INFORM_REG_ID AND INFORM_TYPE = 'B'
    ORDER BY ID DESC
)sql"},
    {"incoming/uRegInfoReader.cpp kFlagFormBSql",
     "UPDATE S_EGAIS_INFORMS SET ACT_FLAG = 1, \r\n"
     "  SHIPPER = COALESCE((SELECT MAX(ID) FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID = "
     ":SHIPPER_ID), SHIPPER) \r\n"
     "WHERE ID = :INFORM_ID",
     R"sql(
    UPDATE S_EGAIS_INFORMS
    SET
        ACT_FLAG = 1,
        SHIPPER = COALESCE(
            (SELECT MAX(ID) FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID = :SHIPPER_ID),
            SHIPPER
        )
    WHERE ID = :INFORM_ID
)sql"},
    {"incoming/uRegInfoReader.cpp kAddFormBSql",
     "INSERT INTO S_EGAIS_INFORMS (INFORM_TYPE, ACT_FLAG, INFORM_REG_ID, SHIPPER) \r\n"
     "VALUES ('B', 1, :INFORM_REG_ID, \r\n"
     "  (SELECT MAX(ID) FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID = :SHIPPER_ID)) \r\n"
     "RETURNING ID",
     R"sql(
    INSERT INTO S_EGAIS_INFORMS (INFORM_TYPE, ACT_FLAG, INFORM_REG_ID, SHIPPER)
    VALUES (
        'B',
        1,
        :INFORM_REG_ID,
        (SELECT MAX(ID) FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID = :SHIPPER_ID)
    )
    RETURNING ID
)sql"},
    {"incoming/uRegInfoReader.cpp kLinkLineSql",
     "UPDATE RG_EGAIS_DOC_TABLE SET INFORM2_ID = :INFORM_ID \r\n"
     "WHERE EGAIS_DOC_HEAD_ID = :DOC_ID AND POSITION_ID = :POSITION_ID",
     R"sql(
    UPDATE RG_EGAIS_DOC_TABLE
    SET INFORM2_ID = :INFORM_ID
    WHERE EGAIS_DOC_HEAD_ID = :DOC_ID AND POSITION_ID = :POSITION_ID
)sql"},
    {"incoming/uRegInfoReader.cpp kLinkMarksSql",
     "UPDATE RG_EGAIS_DOC_MARKS SET INFORM2_ID = :INFORM_ID \r\n"
     "WHERE EGAIS_DOC_HEAD_ID = :DOC_ID AND EGAIS_DOC_TABLE_ID IN (SELECT ID FROM "
     "RG_EGAIS_DOC_TABLE WHERE EGAIS_DOC_HEAD_ID = :DOC_ID AND POSITION_ID = :POSITION_ID)",
     R"sql(
    UPDATE RG_EGAIS_DOC_MARKS
    SET INFORM2_ID = :INFORM_ID
    WHERE EGAIS_DOC_HEAD_ID = :DOC_ID
      AND EGAIS_DOC_TABLE_ID IN (
          SELECT ID
          FROM RG_EGAIS_DOC_TABLE
          WHERE EGAIS_DOC_HEAD_ID = :DOC_ID AND POSITION_ID = :POSITION_ID
      )
)sql"},
    {"incoming/uFormAReader.cpp kAddCounterpartIdSql",
     "update or insert into S_EGAIS_COUNTERPART \r\n(CLIENTREG_ID) VALUES(:CLIENTREG_ID) \r\n"
     "MATCHING(CLIENTREG_ID)",
     R"sql(
    update or insert into S_EGAIS_COUNTERPART (CLIENTREG_ID)
    VALUES(:CLIENTREG_ID)
    MATCHING(CLIENTREG_ID)
)sql"},
    {"incoming/uFormAReader.cpp kSetProducerSql",
     "update s_egais_product \r\n set PRODUCER=(select first 1 ID from s_egais_counterpart where "
     "CLIENTREG_ID=:CLIENTREG_ID order by id desc) \r\nwhere ALC_CODE=:ALC_CODE",
     R"sql(
    update s_egais_product
    set
        PRODUCER=(
            select first 1 ID
            from s_egais_counterpart
            where CLIENTREG_ID=:CLIENTREG_ID
            order by id desc
        )
    where ALC_CODE=:ALC_CODE
)sql"},
    {"incoming/uFormAReader.cpp kCountSql",
     "select count(*) as Result, max(ID) as MAX_ID from S_EGAIS_INFORMS where INFORM_TYPE='A' and "
     "INFORM_REG_ID=:INFORM_REG_ID",
     R"sql(
    select count(*) as Result, max(ID) as MAX_ID
    from S_EGAIS_INFORMS
    where INFORM_TYPE='A' and INFORM_REG_ID=:INFORM_REG_ID
)sql"},
    {"incoming/uFormAReader.cpp kAddFormASql",
     "UPDATE OR INSERT INTO S_EGAIS_INFORMS ( \r\n INFORM_TYPE, INFORM_REG_ID, BOTTLING_DATE, \r\n"
     " TTN_NUMBER, TTN_DATE, \r\n EGAIS_FIX_NUM, EGAIS_FIX_DATE, \r\n ALC_CODE, QUANTITY, "
     "EGAIS_PRODUCT_ID, \r\n SHIPPER, PRODUCER, IMPORTER ) \r\nvalues (\r\n  'A', :INFORM_REG_ID, "
     ":BOTTLING_DATE, \r\n  :TTN_NUMBER,    :TTN_DATE, \r\n  :EGAIS_FIX_NUM, :EGAIS_FIX_DATE, \r\n"
     "  :ALC_CODE,      :QUANTITY, \r\n (SELECT FIRST 1 ID FROM S_EGAIS_PRODUCT WHERE "
     "ALC_CODE=:ALC_CODE ORDER BY ID DESC), \r\n IIF(CAST(:SHIPPER_REG_ID AS VARCHAR(20)) <> '', "
     "(SELECT FIRST 1 ID FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID=:SHIPPER_REG_ID ORDER BY ID "
     "DESC), NULL), \r\n IIF(CAST(:PRODUCER_REG_ID AS VARCHAR(20)) <> '', (SELECT FIRST 1 ID FROM "
     "S_EGAIS_COUNTERPART WHERE CLIENTREG_ID=:PRODUCER_REG_ID ORDER BY ID DESC), NULL), \r\n "
     "IIF(CAST(:IMPORTER_REG_ID AS VARCHAR(20)) <> '', (SELECT FIRST 1 ID FROM S_EGAIS_COUNTERPART "
     "WHERE CLIENTREG_ID=:IMPORTER_REG_ID ORDER BY ID DESC), NULL) )\r\nmatching (INFORM_TYPE, "
     "INFORM_REG_ID) \r\nreturning ID",
     R"sql(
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
)sql"},
    {"incoming/uFormAReader.cpp kUpdateFormASql",
     "UPDATE S_EGAIS_INFORMS \r\n SET BOTTLING_DATE=IIF(CAST(:BOTTLING_DATE AS VARCHAR(20)) <> '', "
     ":BOTTLING_DATE, BOTTLING_DATE), \r\n TTN_NUMBER=:TTN_NUMBER, TTN_DATE=:TTN_DATE, \r\n "
     "EGAIS_FIX_NUM=:EGAIS_FIX_NUM, EGAIS_FIX_DATE=:EGAIS_FIX_DATE, \r\n ALC_CODE=:ALC_CODE, "
     "QUANTITY=:QUANTITY, \r\n EGAIS_PRODUCT_ID=(SELECT FIRST 1 ID FROM S_EGAIS_PRODUCT WHERE "
     "ALC_CODE=:ALC_CODE ORDER BY ID DESC), \r\n SHIPPER=IIF(CAST(:SHIPPER_REG_ID AS VARCHAR(20)) "
     "<> '', (SELECT FIRST 1 ID FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID=:SHIPPER_REG_ID ORDER "
     "BY "
     "ID DESC), NULL), \r\n PRODUCER=IIF(CAST(:PRODUCER_REG_ID AS VARCHAR(20)) <> '', (SELECT "
     "FIRST "
     "1 ID FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID=:PRODUCER_REG_ID ORDER BY ID DESC), NULL), "
     "\r\n IMPORTER=IIF(CAST(:IMPORTER_REG_ID AS VARCHAR(20)) <> '', (SELECT FIRST 1 ID FROM "
     "S_EGAIS_COUNTERPART WHERE CLIENTREG_ID=:IMPORTER_REG_ID ORDER BY ID DESC), NULL) \r\n WHERE "
     "INFORM_TYPE='A' and INFORM_REG_ID=:INFORM_REG_ID",
     R"sql(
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
)sql"},
    {"cardsync/uSendCardMovingData.cpp cConfigSql",
     "select \r\n(select CAST(PARAMS as VARCHAR(500)) \r\nfrom u_settings \r\nwhere UID='PUBLIC' "
     "and OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncServerAddr') AS SERVER_ADDR, \r\n"
     "(select CAST(PARAMS as INTEGER) \r\nfrom u_settings \r\nwhere UID='PUBLIC' and "
     "OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncServerPort') AS SERVER_PORT, \r\n"
     "(select CAST(PARAMS as VARCHAR(500)) \r\nfrom u_settings \r\nwhere UID='PUBLIC' and "
     "OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncLogin') AS USER_NAME, \r\n"
     "(select CAST(PARAMS as VARCHAR(500)) \r\nfrom u_settings \r\nwhere UID='PUBLIC' and "
     "OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncPassword') AS PASSWORD, \r\n"
     "(Select COALESCE(INN, '') || COALESCE(KPP, RNN, '') from S_REKVIZITI_SKLADA \r\n"
     "where SKLAD=(select SKLAD1 from S_FILIALI where ID=0)) AS CO_PINN, \r\n"
     "(select CAST(PARAMS as VARCHAR(500)) \r\nfrom u_settings \r\nwhere UID='PUBLIC' and "
     "OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncMode') AS SYNC_ENABLED, \r\n"
     "(select CAST(PARAMS as VARCHAR(500)) \r\nfrom u_settings \r\nwhere UID='PUBLIC' and "
     "OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncUseSSL') AS USE_SSL \r\n"
     "from RDB$DATABASE",
     R"sql(
    select
        (
            select CAST(PARAMS as VARCHAR(500))
            from u_settings
            where UID='PUBLIC' and OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncServerAddr'
        ) AS SERVER_ADDR,
        (
            select CAST(PARAMS as INTEGER)
            from u_settings
            where UID='PUBLIC' and OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncServerPort'
        ) AS SERVER_PORT,
        (
            select CAST(PARAMS as VARCHAR(500))
            from u_settings
            where UID='PUBLIC' and OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncLogin'
        ) AS USER_NAME,
        (
            select CAST(PARAMS as VARCHAR(500))
            from u_settings
            where UID='PUBLIC' and OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncPassword'
        ) AS PASSWORD,
        (
            Select COALESCE(INN, '') || COALESCE(KPP, RNN, '')
            from S_REKVIZITI_SKLADA
            where SKLAD=(select SKLAD1 from S_FILIALI where ID=0)
        ) AS CO_PINN,
        (
            select CAST(PARAMS as VARCHAR(500))
            from u_settings
            where UID='PUBLIC' and OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncMode'
        ) AS SYNC_ENABLED,
        (
            select CAST(PARAMS as VARCHAR(500))
            from u_settings
            where UID='PUBLIC' and OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncUseSSL'
        ) AS USE_SSL
    from RDB$DATABASE
)sql"},
    {"cardsync/uSendCardMovingData.cpp cRequestsSql",
     "SELECT R.ID, R.EGAIS_DOC_ID, R.REQUEST_TYPE, R.REQUEST_DATA, \r\n"
     "  rh.PROTOCOL_VERSION as DOC_PROTOCOL_VERSION, rh.SHIPPER \r\n"
     "  FROM s_egais_request R \r\n"
     "  left outer join rg_egais_doc_head rh on rh.ID=R.EGAIS_DOC_ID \r\n"
     "WHERE (COALESCE(COMPLETE_FLAG, 0) <> 1) AND (REQUEST_TYPE = :REQUEST_TYPE) \r\n"
     "ORDER BY R.LAST_MODIFIED, R.ID",
     R"sql(
    SELECT
        R.ID,
        R.EGAIS_DOC_ID,
        R.REQUEST_TYPE,
        R.REQUEST_DATA,
        rh.PROTOCOL_VERSION as DOC_PROTOCOL_VERSION,
        rh.SHIPPER
    FROM s_egais_request R
      left outer join rg_egais_doc_head rh on rh.ID=R.EGAIS_DOC_ID
    WHERE (COALESCE(COMPLETE_FLAG, 0) <> 1) AND (REQUEST_TYPE = :REQUEST_TYPE)
    ORDER BY R.LAST_MODIFIED, R.ID
)sql"},
    {"cardsync/uSendCardMovingData.cpp cLockSql",
     "SELECT EGAIS_DOC_ID, COALESCE(COMPLETE_FLAG, 0) as COMPLETE_FLAG FROM S_EGAIS_REQUEST "
     "WHERE ID = :ID WITH LOCK ",
     R"sql(
    SELECT EGAIS_DOC_ID, COALESCE(COMPLETE_FLAG, 0) as COMPLETE_FLAG
    FROM S_EGAIS_REQUEST
    WHERE ID = :ID
    WITH LOCK
)sql"},
    {"outgoing/uReceptionActDocument.cpp cSqlActLines",
     "SELECT \r\n"
     "    t.ID, \r\n"
     "    t.POSITION_ID, \r\n"
     "    t.REAL_QUANTITY, \r\n"
     "    i.ID AS INFORM_ID, \r\n"
     "    i.INFORM_TYPE, \r\n"
     "    i.INFORM_REG_ID \r\n"
     "FROM RG_EGAIS_DOC_TABLE t \r\n"
     "  LEFT JOIN S_EGAIS_INFORMS i ON i.ID = t.INFORM2_ID \r\n"
     "WHERE t.EGAIS_DOC_HEAD_ID = :ID ",
     R"sql(
    SELECT t.ID, t.POSITION_ID, t.REAL_QUANTITY, i.ID AS INFORM_ID, i.INFORM_TYPE, i.INFORM_REG_ID
    FROM RG_EGAIS_DOC_TABLE t
      LEFT JOIN S_EGAIS_INFORMS i ON i.ID = t.INFORM2_ID
    WHERE t.EGAIS_DOC_HEAD_ID = :ID
)sql"},
    {"outgoing/uReceptionActDocument.cpp cSqlActMarks",
     "SELECT t.ID AS LINE_ID, m.MARK_CODE \r\n"
     "FROM RG_EGAIS_DOC_TABLE t \r\n"
     "  LEFT JOIN RG_EGAIS_DOC_MARKS m ON m.EGAIS_DOC_TABLE_ID = t.ID AND m.CHECKED <> 1 \r\n"
     "WHERE t.EGAIS_DOC_HEAD_ID = :ID AND m.ID IS NOT NULL \r\n"
     "ORDER BY t.ID, m.ID",
     R"sql(
    SELECT t.ID AS LINE_ID, m.MARK_CODE
    FROM RG_EGAIS_DOC_TABLE t
      LEFT JOIN RG_EGAIS_DOC_MARKS m ON m.EGAIS_DOC_TABLE_ID = t.ID AND m.CHECKED <> 1
    WHERE t.EGAIS_DOC_HEAD_ID = :ID AND m.ID IS NOT NULL
    ORDER BY t.ID, m.ID
)sql"},
    {"outgoing/uReceptionActDocument.cpp cSqlConfirmHead",
     "SELECT \r\n"
     "    h.* \r\n"
     "FROM rg_egais_doc_head h \r\n"
     "WHERE h.ID = :ID AND UTM_DOC_TYPE = 6",
     R"sql(
    SELECT h.*
    FROM rg_egais_doc_head h
    WHERE h.ID = :ID AND UTM_DOC_TYPE = 6
)sql"},
    {"outgoing/uRepealDocuments.cpp cSqlAnyHead",
     "SELECT \r\n"
     "    h.* \r\n"
     "FROM rg_egais_doc_head h \r\n"
     "WHERE h.ID = :ID",
     R"sql(
    SELECT h.*
    FROM rg_egais_doc_head h
    WHERE h.ID = :ID
)sql"},
    {"outgoing/uRepealDocuments.cpp cSqlRepealRequest",
     "select ID, EGAIS_DOC_ID, LAST_MODIFIED from s_egais_request \r\n"
     "where ID = :ID and REQUEST_TYPE = :REQUEST_TYPE",
     R"sql(
    select ID, EGAIS_DOC_ID, LAST_MODIFIED
    from s_egais_request
    where ID = :ID and REQUEST_TYPE = :REQUEST_TYPE
)sql"},
    {"outgoing/uRepealDocuments.cpp cSqlBarCodeLines",
     "select t.*, inf1.INFORM_REG_ID as INFORM1_REG_ID, inf2.INFORM_REG_ID as INFORM2_REG_ID \r\n"
     "from rg_egais_doc_table as t \r\n"
     "left outer join s_egais_informs as inf1 on inf1.id=t.inform1_id \r\n"
     "left outer join s_egais_informs as inf2 on inf2.id=t.inform2_id \r\n"
     "WHERE t.EGAIS_DOC_HEAD_ID = :ID \r\n"
     "ORDER BY t.ID",
     R"sql(
    select t.*, inf1.INFORM_REG_ID as INFORM1_REG_ID, inf2.INFORM_REG_ID as INFORM2_REG_ID
    from rg_egais_doc_table as t
      left outer join s_egais_informs as inf1 on inf1.id=t.inform1_id
      left outer join s_egais_informs as inf2 on inf2.id=t.inform2_id
    WHERE t.EGAIS_DOC_HEAD_ID = :ID
    ORDER BY t.ID
)sql"},
    {"outgoing/uRepealDocuments.cpp cSqlBarCodeMarks",
     "SELECT t.ID AS LINE_ID, m.MARK_CODE \r\n"
     "FROM RG_EGAIS_DOC_TABLE t \r\n"
     "  LEFT JOIN RG_EGAIS_DOC_MARKS m ON m.EGAIS_DOC_TABLE_ID = t.ID \r\n"
     "WHERE t.EGAIS_DOC_HEAD_ID = :ID AND m.ID IS NOT NULL \r\n"
     "ORDER BY t.ID, m.ID",
     R"sql(
    SELECT t.ID AS LINE_ID, m.MARK_CODE
    FROM RG_EGAIS_DOC_TABLE t
      LEFT JOIN RG_EGAIS_DOC_MARKS m ON m.EGAIS_DOC_TABLE_ID = t.ID
    WHERE t.EGAIS_DOC_HEAD_ID = :ID AND m.ID IS NOT NULL
    ORDER BY t.ID, m.ID
)sql"},
    {"outgoing/uInformAUpdateJob.cpp kInformsToQuery",
     "select first 50 t1.* from ( \r\n"
     "select inf.*, (select first 1 egais_doc_head_id from rg_egais_doc_table where "
     "inform1_id=inf.id) as egais_doc_id, \r\n"
     "(select max(last_modified) from s_egais_request where request_type=13 and "
     "request_data=inf.inform_reg_id) as LastRequestTime \r\n"
     "from s_egais_informs as inf \r\n"
     "where \r\n"
     "  (inform_reg_id is not null) and \r\n"
     "  (BOTTLING_DATE IS NULL) AND (EGAIS_FIX_NUM IS NULL) and \r\n"
     "  (inform_type='A') \r\n"
     ") as t1 \r\n"
     "where (egais_doc_id is NOT NULL) and ((LastRequestTime IS NULL) or (LastRequestTime < "
     "TIMESTAMP 'TODAY')) \r\n"
     "order by t1.ID",
     R"sql(
    select first 50 t1.*
    from (
        select
            inf.*,
            (
                select first 1 egais_doc_head_id
                from rg_egais_doc_table
                where inform1_id=inf.id
            ) as egais_doc_id,
            (
                select max(last_modified)
                from s_egais_request
                where request_type=13 and request_data=inf.inform_reg_id
            ) as LastRequestTime
        from s_egais_informs as inf
        where (inform_reg_id is not null)
          and (BOTTLING_DATE IS NULL)
          AND (EGAIS_FIX_NUM IS NULL)
          and (inform_type='A')
    ) as t1
    where (egais_doc_id is NOT NULL)
      and ((LastRequestTime IS NULL) or (LastRequestTime < TIMESTAMP 'TODAY'))
    order by t1.ID
)sql"},
    {"outgoing/uInformAUpdateJob.cpp kQueueFormAQuery",
     "insert into s_egais_request \r\n"
     " (REQUEST_DATA, COMPLETE_FLAG, REQUEST_TYPE, EGAIS_DOC_ID) \r\n"
     " VALUES( :INFORM_REG_ID, 0, 13, (select first 1 egais_doc_head_id from rg_egais_doc_table "
     "where inform1_id=:INFORM_ID) )\r\n"
     " RETURNING ID",
     R"sql(
    insert into s_egais_request (REQUEST_DATA, COMPLETE_FLAG, REQUEST_TYPE, EGAIS_DOC_ID)
    VALUES(
        :INFORM_REG_ID,
        0,
        13,
        (select first 1 egais_doc_head_id from rg_egais_doc_table where inform1_id=:INFORM_ID)
    )
    RETURNING ID
)sql"},
    {"incoming/uInventoryRegInfoReader.cpp kActByRegIdSql",
     "SELECT FIRST 1 ID, UTM_DOC_ID FROM RG_EGAIS_DOC_HEAD \r\n"
     "WHERE UTM_DOC_TYPE = 2 AND WB_REG_ID = :ACT_REG_ID \r\nORDER BY ID DESC",
     R"sql(
    SELECT FIRST 1 ID, UTM_DOC_ID
    FROM RG_EGAIS_DOC_HEAD
    WHERE UTM_DOC_TYPE = 2 AND WB_REG_ID = :ACT_REG_ID
    ORDER BY ID DESC
)sql"},
    {"incoming/uInventoryRegInfoReader.cpp kActByNumberSql",
     "SELECT FIRST 1 ID, UTM_DOC_ID FROM RG_EGAIS_DOC_HEAD \r\n"
     "WHERE UTM_DOC_TYPE = 2 AND ACT_NUMBER = :ACT_NUMBER AND WB_REG_ID = 'UID_IS_EMPTY' \r\n"
     "ORDER BY ID DESC",
     R"sql(
    SELECT FIRST 1 ID, UTM_DOC_ID
    FROM RG_EGAIS_DOC_HEAD
    WHERE UTM_DOC_TYPE = 2 AND ACT_NUMBER = :ACT_NUMBER AND WB_REG_ID = 'UID_IS_EMPTY'
    ORDER BY ID DESC
)sql"},
    {"incoming/uInventoryRegInfoReader.cpp kRestoreSql",
     "UPDATE RG_EGAIS_DOC_HEAD \r\n  SET WB_REG_ID = :WB_REG_ID, URL_REPLY_ID = :UID \r\n"
     "WHERE ID = :DOC_ID",
     R"sql(
    UPDATE RG_EGAIS_DOC_HEAD
    SET WB_REG_ID = :WB_REG_ID, URL_REPLY_ID = :UID
    WHERE ID = :DOC_ID
)sql"},
    {"incoming/uInventoryRegInfoReader.cpp kLineSql",
     "SELECT FIRST 1 ID, INFORM1_ID, INFORM2_ID FROM RG_EGAIS_DOC_TABLE \r\n"
     "WHERE EGAIS_DOC_HEAD_ID = :DOC_HEAD_ID AND POSITION_ID = :POSITION_ID",
     R"sql(
    SELECT FIRST 1 ID, INFORM1_ID, INFORM2_ID
    FROM RG_EGAIS_DOC_TABLE
    WHERE EGAIS_DOC_HEAD_ID = :DOC_HEAD_ID AND POSITION_ID = :POSITION_ID
)sql"},
    {"incoming/uInventoryRegInfoReader.cpp kAddInformSql",
     "INSERT INTO S_EGAIS_INFORMS (INFORM_TYPE, INFORM_REG_ID, EGAIS_PRODUCT_ID) \r\n"
     "VALUES (:INFORM_TYPE, :INFORM_REG_ID, \r\n"
     "  (SELECT EGAIS_PRODUCT_ID FROM RG_EGAIS_DOC_TABLE WHERE ID = :DOC_TABLE_ID)) \r\n"
     "RETURNING ID",
     R"sql(
    INSERT INTO S_EGAIS_INFORMS (INFORM_TYPE, INFORM_REG_ID, EGAIS_PRODUCT_ID)
    VALUES (
        :INFORM_TYPE,
        :INFORM_REG_ID,
        (SELECT EGAIS_PRODUCT_ID FROM RG_EGAIS_DOC_TABLE WHERE ID = :DOC_TABLE_ID)
    )
    RETURNING ID
)sql"},
    {"incoming/uInventoryRegInfoReader.cpp kUpdateInformSql",
     "UPDATE S_EGAIS_INFORMS SET \r\n INFORM_TYPE = :INFORM_TYPE, \r\n"
     " INFORM_REG_ID = :INFORM_REG_ID, \r\n"
     " EGAIS_PRODUCT_ID = (SELECT EGAIS_PRODUCT_ID FROM RG_EGAIS_DOC_TABLE WHERE ID = "
     ":DOC_TABLE_ID) \r\n WHERE ID = :INFORM_ID",
     R"sql(
    UPDATE S_EGAIS_INFORMS
    SET
        INFORM_TYPE = :INFORM_TYPE,
        INFORM_REG_ID = :INFORM_REG_ID,
        EGAIS_PRODUCT_ID = (
            SELECT EGAIS_PRODUCT_ID
            FROM RG_EGAIS_DOC_TABLE
            WHERE ID = :DOC_TABLE_ID
        )
    WHERE ID = :INFORM_ID
)sql"},
    {"incoming/uInventoryRegInfoReader.cpp kLinkFormASql",
     "UPDATE RG_EGAIS_DOC_TABLE SET INFORM1_ID = :INFORM_ID WHERE ID = :DOC_TABLE_ID",
     R"sql(
    UPDATE RG_EGAIS_DOC_TABLE
    SET INFORM1_ID = :INFORM_ID
    WHERE ID = :DOC_TABLE_ID
)sql"},
    {"incoming/uInventoryRegInfoReader.cpp kLinkFormBSql",
     "UPDATE RG_EGAIS_DOC_TABLE SET INFORM2_ID = :INFORM_ID WHERE ID = :DOC_TABLE_ID",
     R"sql(
    UPDATE RG_EGAIS_DOC_TABLE
    SET INFORM2_ID = :INFORM_ID
    WHERE ID = :DOC_TABLE_ID
)sql"},
    {"crpt/uCrptTasks.cpp cSetAnswerSql",
     "UPDATE OR INSERT INTO S_EGAIS_REPLY( \r\n    REPLY_TYPE, \r\n    REQUEST_ID, \r\n"
     "    RESULT_CODE, \r\n    ERROR_DESCRIPTION, \r\n    DEBUG_XML \r\n) \r\nVALUES( \r\n"
     "    :REPLY_TYPE, \r\n    :REQUEST_ID, \r\n    :RESULT_CODE, \r\n    :ERROR_DESCRIPTION, \r\n"
     "    :DEBUG_XML \r\n) \r\nMATCHING (REPLY_TYPE, REQUEST_ID) ",
     R"sql(
    UPDATE OR INSERT INTO S_EGAIS_REPLY(
        REPLY_TYPE,
        REQUEST_ID,
        RESULT_CODE,
        ERROR_DESCRIPTION,
        DEBUG_XML
    )
    VALUES(:REPLY_TYPE, :REQUEST_ID, :RESULT_CODE, :ERROR_DESCRIPTION, :DEBUG_XML)
    MATCHING (REPLY_TYPE, REQUEST_ID)
)sql"},
    {"crpt/uCrptTasks.cpp cCloseRequestSql",
     "UPDATE S_EGAIS_REQUEST \r\n  SET SEND_TIME = :SEND_TIME, COMPLETE_FLAG = :COMPLETE_FLAG "
     "\r\nWHERE ID = :ID ",
     R"sql(
    UPDATE S_EGAIS_REQUEST
    SET SEND_TIME = :SEND_TIME, COMPLETE_FLAG = :COMPLETE_FLAG
    WHERE ID = :ID
)sql"},
    {"crpt/uCrptTasks.cpp cRequestsSql",
     "SELECT R.ID, R.EGAIS_DOC_ID, R.REQUEST_TYPE, R.REQUEST_DATA, "
     "SUBSTRING(CAST(R.DEBUG_XML AS BLOB SUB_TYPE BINARY) FROM 1) AS BLOB_DATA, R.FSRAR_ID \r\n"
     "  FROM s_egais_request R \r\nWHERE (COALESCE(COMPLETE_FLAG, 0) <> 1) AND (REQUEST_TYPE IN "
     "(:REQUEST_TYPE) ) \r\nORDER BY R.LAST_MODIFIED, R.ID",
     R"sql(
    SELECT
        R.ID,
        R.EGAIS_DOC_ID,
        R.REQUEST_TYPE,
        R.REQUEST_DATA,
        SUBSTRING(CAST(R.DEBUG_XML AS BLOB SUB_TYPE BINARY) FROM 1) AS BLOB_DATA,
        R.FSRAR_ID
    FROM s_egais_request R
    WHERE (COALESCE(COMPLETE_FLAG, 0) <> 1) AND (REQUEST_TYPE IN (:REQUEST_TYPE))
    ORDER BY R.LAST_MODIFIED, R.ID
)sql"},
    {"crpt/uCrptTasks.cpp cTokensSql",
     "select ID, THUMBPRINT, LIFE_TOKEN, (select STR_RES from SPU_STR_DECODE(CERT_PIN)) as "
     "CERT_PIN_CODE from S_CHESTNII_ZNAK WHERE WORK_VIA_QOR=1 AND KEEP_TOKEN=1",
     R"sql(
    select
        ID,
        THUMBPRINT,
        LIFE_TOKEN,
        (select STR_RES from SPU_STR_DECODE(CERT_PIN)) as CERT_PIN_CODE
    from S_CHESTNII_ZNAK
    WHERE WORK_VIA_QOR=1 AND KEEP_TOKEN=1
)sql"},
    {"crpt/uCrptTasks.cpp cPinSql",
     "select hm.ID, (select STR_RES from SPU_STR_DECODE(hm.CERT_PIN)) as CERT_PIN_CODE from "
     "S_CHESTNII_ZNAK as hm where hm.THUMBPRINT=:THUMBPRINT",
     R"sql(
    select hm.ID, (select STR_RES from SPU_STR_DECODE(hm.CERT_PIN)) as CERT_PIN_CODE
    from S_CHESTNII_ZNAK as hm
    where hm.THUMBPRINT=:THUMBPRINT
)sql"},
    {"crpt/uCrptTasks.cpp cSaveTokenSql",
     "UPDATE S_CHESTNII_ZNAK SET TOKEN = :TOKEN, LIFE_TOKEN = :LIFE_TOKEN WHERE ID=:ID",
     R"sql(
    UPDATE S_CHESTNII_ZNAK
    SET TOKEN = :TOKEN, LIFE_TOKEN = :LIFE_TOKEN
    WHERE ID=:ID
)sql"},
    {"outgoing/uInventoryDocuments.cpp cSqlChargeOnHead",
     "SELECT \r\n"
     "    h.* \r\n"
     "FROM rg_egais_doc_head h \r\n"
     "WHERE h.ID = :ID AND UTM_DOC_TYPE = 2",
     R"sql(
    SELECT h.*
    FROM rg_egais_doc_head h
    WHERE h.ID = :ID AND UTM_DOC_TYPE = 2
)sql"},
    {"outgoing/uInventoryDocuments.cpp cSqlWriteOffHead",
     "SELECT \r\n"
     "    h.* \r\n"
     "FROM rg_egais_doc_head h \r\n"
     "WHERE h.ID = :ID AND UTM_DOC_TYPE = 3",
     R"sql(
    SELECT h.*
    FROM rg_egais_doc_head h
    WHERE h.ID = :ID AND UTM_DOC_TYPE = 3
)sql"},
    {"outgoing/uInventoryDocuments.cpp cSqlTransferHead",
     "SELECT \r\n"
     "    h.* \r\n"
     "FROM rg_egais_doc_head h \r\n"
     "WHERE h.ID = :ID AND ((UTM_DOC_TYPE = 8) OR (UTM_DOC_TYPE = 9))",
     R"sql(
    SELECT h.*
    FROM rg_egais_doc_head h
    WHERE h.ID = :ID AND ((UTM_DOC_TYPE = 8) OR (UTM_DOC_TYPE = 9))
)sql"},
    {"incoming/uTicketReader.cpp kFindRequestByRegIdSql",
     "select first 1 id \r\nfrom s_egais_request \r\n    where egais_doc_id = ( \r\n      select "
     "first 1 id from rg_egais_doc_head \r\n      where UTM_DOC_TYPE = :UTM_DOC_TYPE and WB_REG_ID "
     "= :WB_REG_ID)",
     R"sql(
    select first 1 id
    from s_egais_request
    where egais_doc_id = (
        select first 1 id
        from rg_egais_doc_head
        where UTM_DOC_TYPE = :UTM_DOC_TYPE and WB_REG_ID = :WB_REG_ID
    )
)sql"},
    {"incoming/uTicketReader.cpp kActByReplyIdSql",
     "select ID from RG_EGAIS_DOC_HEAD where URL_REPLY_ID=:UID",
     R"sql(
    select ID
    from RG_EGAIS_DOC_HEAD
    where URL_REPLY_ID=:UID
)sql"},
    {"incoming/uTicketReader.cpp kActStateSql",
     "select UTM_DOC_TYPE, STATUS from RG_EGAIS_DOC_HEAD where ID=:ID",
     R"sql(
    select UTM_DOC_TYPE, STATUS
    from RG_EGAIS_DOC_HEAD
    where ID=:ID
)sql"},
    {"incoming/uTicketReader.cpp kActRequestSql",
     "select first 1 id \r\nfrom s_egais_request \r\nwhere egais_doc_id = :DOC_ID \r\n  and "
     "request_type=:REQUEST_TYPE \r\norder by id desc",
     R"sql(
    select first 1 id
    from s_egais_request
    where egais_doc_id = :DOC_ID and request_type=:REQUEST_TYPE
    order by id desc
)sql"},
    {"incoming/uTicketReader.cpp kLostReplyIdSql",
     "select * from RG_EGAIS_DOC_HEAD  where (WB_REG_ID=:WB_REG_ID) and (URL_REPLY_ID is NULL)    "
     "and (UTM_DOC_TYPE IN (0,1,2,3))",
     R"sql(
    select *
    from RG_EGAIS_DOC_HEAD
    where (WB_REG_ID=:WB_REG_ID) and (URL_REPLY_ID is NULL) and (UTM_DOC_TYPE IN (0,1,2,3))
)sql"},
    {"incoming/uTicketReader.cpp kMatchedReplySql",
     "UPDATE OR INSERT INTO S_EGAIS_REPLY( \r\n    REPLY_TYPE, \r\n    REQUEST_ID, \r\n    "
     "RESULT_CODE, \r\n    ERROR_DESCRIPTION \r\n) \r\nVALUES( \r\n    :REPLY_TYPE, \r\n    "
     "COALESCE((SELECT MAX(ID) FROM S_EGAIS_REQUEST WHERE EGAIS_DOC_ID = :ID),0), \r\n    "
     ":RESULT_CODE, \r\n    :ERROR_DESCRIPTION \r\n) \r\nMATCHING (REPLY_TYPE, REQUEST_ID) ",
     R"sql(
    UPDATE OR INSERT INTO S_EGAIS_REPLY(REPLY_TYPE, REQUEST_ID, RESULT_CODE, ERROR_DESCRIPTION)
    VALUES(
        :REPLY_TYPE,
        COALESCE((SELECT MAX(ID) FROM S_EGAIS_REQUEST WHERE EGAIS_DOC_ID = :ID),0),
        :RESULT_CODE,
        :ERROR_DESCRIPTION
    )
    MATCHING (REPLY_TYPE, REQUEST_ID)
)sql"},
    {"utm/uRequestStore.cpp kWriteReplySql",
     "UPDATE OR INSERT INTO S_EGAIS_REPLY( \r\n    REPLY_TYPE, \r\n    REQUEST_ID, \r\n"
     "    RESULT_CODE, \r\n    ERROR_DESCRIPTION, \r\n    DEBUG_XML \r\n) \r\nVALUES( \r\n"
     "    :REPLY_TYPE, \r\n    :REQUEST_ID, \r\n    :RESULT_CODE, \r\n    :ERROR_DESCRIPTION, \r\n"
     "    :DEBUG_XML \r\n) \r\nMATCHING (REPLY_TYPE, REQUEST_ID) ",
     R"sql(
    UPDATE OR INSERT INTO S_EGAIS_REPLY(
        REPLY_TYPE,
        REQUEST_ID,
        RESULT_CODE,
        ERROR_DESCRIPTION,
        DEBUG_XML
    )
    VALUES(:REPLY_TYPE, :REQUEST_ID, :RESULT_CODE, :ERROR_DESCRIPTION, :DEBUG_XML)
    MATCHING (REPLY_TYPE, REQUEST_ID)
)sql"},
    {"utm/uRequestStore.cpp kCompleteRequestSql",
     "UPDATE S_EGAIS_REQUEST \r\n  SET SEND_TIME = :SEND_TIME, COMPLETE_FLAG = :COMPLETE_FLAG \r\n"
     "WHERE ID = :ID ",
     R"sql(
    UPDATE S_EGAIS_REQUEST
    SET SEND_TIME = :SEND_TIME, COMPLETE_FLAG = :COMPLETE_FLAG
    WHERE ID = :ID
)sql"},
    {"utm/uRequestStore.cpp kUpdateDocHeadSql",
     "SELECT RESULT FROM SPU_UPDATE_EGAIS_DOC_HEAD(:STATUS, :QOR_STATE, :WB_REG_ID, :URL_REPLY_ID, "
     ":ACT_NUMBER, :ACT_STATUS, :ACT_DATE, :ACT_NOTE, :ID, NULL, :FIND_REG_ID, :FIND_DOC_TYPES, "
     "NULL)",
     R"sql(
    SELECT RESULT
    FROM SPU_UPDATE_EGAIS_DOC_HEAD(
        :STATUS,
        :QOR_STATE,
        :WB_REG_ID,
        :URL_REPLY_ID,
        :ACT_NUMBER,
        :ACT_STATUS,
        :ACT_DATE,
        :ACT_NOTE,
        :ID,
        NULL,
        :FIND_REG_ID,
        :FIND_DOC_TYPES,
        NULL
    )
)sql"},
    {"utm/uRequestStore.cpp kUpdateDocHeadNowSql",
     "SELECT RESULT FROM SPU_UPDATE_EGAIS_DOC_HEAD(:STATUS, :QOR_STATE, :WB_REG_ID, :URL_REPLY_ID, "
     ":ACT_NUMBER, :ACT_STATUS, CURRENT_TIMESTAMP, :ACT_NOTE, :ID, NULL, :FIND_REG_ID, "
     ":FIND_DOC_TYPES, NULL)",
     R"sql(
    SELECT RESULT
    FROM SPU_UPDATE_EGAIS_DOC_HEAD(
        :STATUS,
        :QOR_STATE,
        :WB_REG_ID,
        :URL_REPLY_ID,
        :ACT_NUMBER,
        :ACT_STATUS,
        CURRENT_TIMESTAMP,
        :ACT_NOTE,
        :ID,
        NULL,
        :FIND_REG_ID,
        :FIND_DOC_TYPES,
        NULL
    )
)sql"},
    {"utm/uQorJob.cpp kUrlMarkedSql",
     "select count(*) as RESULT from S_EGAIS_UTM_LINKS \r\nwhere UTM_LINK = :UTM_LINK",
     R"sql(
    select count(*) as RESULT
    from S_EGAIS_UTM_LINKS
    where UTM_LINK = :UTM_LINK
)sql"},
    {"utm/uQorJob.cpp kMarkForDeleteSql",
     "EXECUTE BLOCK (UTM_LINK VARCHAR(300) = :UTM_LINK, FSRAR_ID VARCHAR(30) = :FSRAR_ID) "
     "RETURNS(ID INTEGER) \r\nAS \r\nBEGIN \r\n  UPDATE OR INSERT INTO "
     "S_EGAIS_UTM_LINKS(UTM_LINK, FSRAR_ID) \r\n  VALUES(:UTM_LINK, :FSRAR_ID) MATCHING "
     "(UTM_LINK, FSRAR_ID) RETURNING ID INTO :ID; \r\n  SUSPEND; \r\nEND ",
     R"sql(
    EXECUTE BLOCK (UTM_LINK VARCHAR(300) = :UTM_LINK, FSRAR_ID VARCHAR(30) = :FSRAR_ID)
    RETURNS(ID INTEGER)
    AS
    BEGIN
        UPDATE OR INSERT INTO S_EGAIS_UTM_LINKS(UTM_LINK, FSRAR_ID)
        VALUES(:UTM_LINK, :FSRAR_ID)
        MATCHING (UTM_LINK, FSRAR_ID)
        RETURNING ID INTO :ID;
        SUSPEND;
    END
)sql"},
    {"utm/uQorJob.cpp kSendMessageSql",
     "insert into S_P_RMK_SHORT_MESSAGES (SENDER, RECEIVER, SHORT_MESSAGE, MESSAGE_STATE) "
     "\r\nvalues('QOR-service', 'BackOffice', :MSG_TEXT, 0)",
     R"sql(
    insert into S_P_RMK_SHORT_MESSAGES (SENDER, RECEIVER, SHORT_MESSAGE, MESSAGE_STATE)
    values('QOR-service', 'BackOffice', :MSG_TEXT, 0)
)sql"},
    {"outgoing/uQueryDocuments.cpp kRequestDataSql",
     "SELECT REQUEST_DATA FROM S_EGAIS_REQUEST WHERE ID = :ID ",
     R"sql(
    SELECT REQUEST_DATA
    FROM S_EGAIS_REQUEST
    WHERE ID = :ID
)sql"},
    {"outgoing/uQueryDocuments.cpp kMarkQuerySql",
     "select rh.R_DATETIME as QUERY_DATETIME, rh.DOC_NUMBER as QUERY_NUMBER, \r\n"
     "rt.ID as QUERY_POSITION_ID, rt.FSM_AM_MARK, rt.FSM_AM_TYPE, rt.FSM_AM_RANK, "
     "rt.FSM_AM_NUMBER \r\n"
     "from RG_EGAIS_DOC_TABLE as rt \r\n"
     "left outer join rg_egais_doc_head as rh on rh.id = rt.EGAIS_DOC_HEAD_ID \r\n"
     "where rt.EGAIS_DOC_HEAD_ID = :ID \r\n"
     "ORDER BY rt.ID",
     R"sql(
    select
        rh.R_DATETIME as QUERY_DATETIME,
        rh.DOC_NUMBER as QUERY_NUMBER,
        rt.ID as QUERY_POSITION_ID,
        rt.FSM_AM_MARK,
        rt.FSM_AM_TYPE,
        rt.FSM_AM_RANK,
        rt.FSM_AM_NUMBER
    from RG_EGAIS_DOC_TABLE as rt
      left outer join rg_egais_doc_head as rh on rh.id = rt.EGAIS_DOC_HEAD_ID
    where rt.EGAIS_DOC_HEAD_ID = :ID
    ORDER BY rt.ID
)sql"},
    {"incoming/uWayBillActReader.cpp kLineSql",
     "SELECT FIRST 1 ID FROM RG_EGAIS_DOC_TABLE \r\n"
     "WHERE EGAIS_DOC_HEAD_ID = :ID AND POSITION_ID = :POSITION_ID",
     R"sql(
    SELECT FIRST 1 ID
    FROM RG_EGAIS_DOC_TABLE
    WHERE EGAIS_DOC_HEAD_ID = :ID AND POSITION_ID = :POSITION_ID
)sql"},
    {"incoming/uWayBillActReader.cpp kRealQuantitySql",
     "UPDATE RG_EGAIS_DOC_TABLE SET REAL_QUANTITY = :REAL_QUANTITY \r\n"
     "WHERE EGAIS_DOC_HEAD_ID = :ID AND POSITION_ID = :POSITION_ID",
     R"sql(
    UPDATE RG_EGAIS_DOC_TABLE
    SET REAL_QUANTITY = :REAL_QUANTITY
    WHERE EGAIS_DOC_HEAD_ID = :ID AND POSITION_ID = :POSITION_ID
)sql"},
    {"incoming/uIncomingTicketJob.cpp kSentDocsSql",
     "SELECT \r\n  h.* \r\nFROM RG_EGAIS_DOC_HEAD h \r\nWHERE h.URL_REPLY_ID IS NOT NULL \r\nORDER "
     "BY h.ID DESC",
     R"sql(
    SELECT h.*
    FROM RG_EGAIS_DOC_HEAD h
    WHERE h.URL_REPLY_ID IS NOT NULL
    ORDER BY h.ID DESC
)sql"},
    {"utm/uSendJournal.cpp kFindSql",
     "SELECT DOC_KIND, URL, BODY_SHA256, ACCEPTED_AT, REPLY_ID, CLOSED_AT, "
     "DATEDIFF(MILLISECOND FROM POSTED_AT TO CURRENT_TIMESTAMP) AS AGE_MS "
     "FROM S_EGAIS_SEND_JOURNAL WHERE REQUEST_ID = :REQUEST_ID",
     R"sql(
    SELECT
        DOC_KIND,
        URL,
        BODY_SHA256,
        ACCEPTED_AT,
        REPLY_ID,
        CLOSED_AT,
        DATEDIFF(MILLISECOND FROM POSTED_AT TO CURRENT_TIMESTAMP) AS AGE_MS
    FROM S_EGAIS_SEND_JOURNAL
    WHERE REQUEST_ID = :REQUEST_ID
)sql"},
    {"utm/uSendJournal.cpp kPostingSql",
     "UPDATE OR INSERT INTO S_EGAIS_SEND_JOURNAL (REQUEST_ID, DOC_KIND, URL, BODY_SHA256, "
     "POSTED_AT, ACCEPTED_AT, REPLY_ID, CLOSED_AT) "
     "VALUES (:REQUEST_ID, :DOC_KIND, :URL, :BODY_SHA256, CURRENT_TIMESTAMP, NULL, NULL, NULL) "
     "MATCHING (REQUEST_ID)",
     R"sql(
    UPDATE OR INSERT INTO S_EGAIS_SEND_JOURNAL (
        REQUEST_ID,
        DOC_KIND,
        URL,
        BODY_SHA256,
        POSTED_AT,
        ACCEPTED_AT,
        REPLY_ID,
        CLOSED_AT
    )
    VALUES (:REQUEST_ID, :DOC_KIND, :URL, :BODY_SHA256, CURRENT_TIMESTAMP, NULL, NULL, NULL)
    MATCHING (REQUEST_ID)
)sql"},
    {"utm/uSendJournal.cpp kAcceptedSql",
     "UPDATE S_EGAIS_SEND_JOURNAL SET ACCEPTED_AT = CURRENT_TIMESTAMP, REPLY_ID = :REPLY_ID "
     "WHERE REQUEST_ID = :REQUEST_ID",
     R"sql(
    UPDATE S_EGAIS_SEND_JOURNAL
    SET ACCEPTED_AT = CURRENT_TIMESTAMP, REPLY_ID = :REPLY_ID
    WHERE REQUEST_ID = :REQUEST_ID
)sql"},
    {"utm/uSendJournal.cpp kReplyIdFoundSql",
     "UPDATE S_EGAIS_SEND_JOURNAL SET REPLY_ID = :REPLY_ID "
     "WHERE REQUEST_ID = :REQUEST_ID AND REPLY_ID IS NULL",
     R"sql(
    UPDATE S_EGAIS_SEND_JOURNAL
    SET REPLY_ID = :REPLY_ID
    WHERE REQUEST_ID = :REQUEST_ID AND REPLY_ID IS NULL
)sql"},
    {"utm/uSendJournal.cpp kClosedSql",
     "UPDATE S_EGAIS_SEND_JOURNAL SET CLOSED_AT = CURRENT_TIMESTAMP "
     "WHERE REQUEST_ID = :REQUEST_ID AND CLOSED_AT IS NULL",
     R"sql(
    UPDATE S_EGAIS_SEND_JOURNAL
    SET CLOSED_AT = CURRENT_TIMESTAMP
    WHERE REQUEST_ID = :REQUEST_ID AND CLOSED_AT IS NULL
)sql"},
    {"utm/uSendJournal.cpp kPurgeSql",
     "DELETE FROM S_EGAIS_SEND_JOURNAL J WHERE J.POSTED_AT < :BEFORE AND NOT EXISTS ("
     "SELECT 1 FROM S_EGAIS_REQUEST R WHERE R.ID = J.REQUEST_ID "
     "AND COALESCE(R.COMPLETE_FLAG, 0) <> 1 AND J.CLOSED_AT IS NULL)",
     R"sql(
    DELETE FROM S_EGAIS_SEND_JOURNAL J
    WHERE J.POSTED_AT < :BEFORE
      AND NOT EXISTS (
          SELECT 1
          FROM S_EGAIS_REQUEST R
          WHERE R.ID = J.REQUEST_ID AND COALESCE(R.COMPLETE_FLAG, 0) <> 1 AND J.CLOSED_AT IS NULL
      )
)sql"},
    {"outgoing/uEgaisOutGoingWayBillJob.cpp kPendingWithdrawal",
     "select ID from s_egais_request where (COALESCE(COMPLETE_FLAG, 0) <> 1) AND "
     "(EGAIS_DOC_ID=:EGAIS_DOC_ID) and (REQUEST_TYPE = :REQUEST_TYPE) ORDER BY LAST_MODIFIED, ID",
     R"sql(
    select ID
    from s_egais_request
    where (COALESCE(COMPLETE_FLAG, 0) <> 1)
      AND (EGAIS_DOC_ID=:EGAIS_DOC_ID)
      and (REQUEST_TYPE = :REQUEST_TYPE)
    ORDER BY LAST_MODIFIED, ID
)sql"},
    {"outgoing/uRefDataQueries.cpp cSqlPartner",
     "SELECT C.* FROM S_EGAIS_COUNTERPART C WHERE ID = :ID ",
     R"sql(
    SELECT C.*
    FROM S_EGAIS_COUNTERPART C
    WHERE ID = :ID
)sql"},
    {"outgoing/uRefDataQueries.cpp cSqlRequestData",
     "SELECT REQUEST_DATA FROM S_EGAIS_REQUEST WHERE ID = :ID ",
     R"sql(
    SELECT REQUEST_DATA
    FROM S_EGAIS_REQUEST
    WHERE ID = :ID
)sql"},
};

TEST(SqlLayout, NewTextDiffersFromOldOnlyInWhitespace) {
    for (const TPair& p : kPairs) EXPECT_EQ(Canon(p.Old), Canon(p.New)) << p.Name;
}

}  // namespace
