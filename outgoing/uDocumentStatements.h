#pragma once
// Statement texts that more than one document body runs.

// The waybill's header row with its shipper, consignee and supplier (parameter ID).
inline constexpr const char* kSqlWayBillHead = R"sql(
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
        sup.TYPE_PREFIX AS supTYPE_PREFIX,
        sh.ID AS shROW_ID,
        c.ID AS cROW_ID,
        sup.ID AS supROW_ID
    FROM rg_egais_doc_head h
      LEFT JOIN S_EGAIS_COUNTERPART sh on sh.ID = h.SHIPPER
      LEFT JOIN S_EGAIS_COUNTERPART c on c.ID = h.CONSIGNEE
      LEFT JOIN S_EGAIS_COUNTERPART sup on sup.ID = h.SUPPLIER
    WHERE h.ID = :ID
)sql";

// The lines of a document (parameter ID) with their product, its producer (c, of the
// Form A, else of the product) and importer (i), in POSITION_ID order.
inline constexpr const char* kSqlDocLines = R"sql(
    SELECT
        p.ID AS PRODUCT_ROW_ID,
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
)sql";

// The Form A and Form B rows of every line of a document (parameter ID, the header's
// ID), by line, A first: one statement for the whole document instead of one per line.
// A line naming one certificate twice gets it once.
inline constexpr const char* kSqlDocInforms = R"sql(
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
)sql";

// The excise marks of every line of a document (parameter ID, the header's ID) longer
// than LONGER_THAN characters (a shorter text is no mark the document's schema takes),
// by line in the order they were stored. The outer join keeps the plan on the
// document's lines, then each line's marks by their index, however many marks other
// documents have.
inline constexpr const char* kSqlDocLongMarks = R"sql(
    SELECT t.ID AS LINE_ID, m.MARK_CODE
    FROM RG_EGAIS_DOC_TABLE t
      LEFT JOIN RG_EGAIS_DOC_PDF417 m
          ON m.EGAIS_DOC_TABLE_ID = t.ID
            AND CHAR_LENGTH(m.MARK_CODE) > :LONGER_THAN
    WHERE t.EGAIS_DOC_HEAD_ID = :ID AND m.ID IS NOT NULL
    ORDER BY t.ID, m.ID
)sql";

// The REQUEST_DATA of the request a query document is built for.
inline constexpr const char* kSqlRequestData = R"sql(
    SELECT REQUEST_DATA
    FROM S_EGAIS_REQUEST
    WHERE ID = :ID
)sql";
