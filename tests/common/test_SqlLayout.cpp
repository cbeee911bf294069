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
    {"refdata/uPartnerJobs.cpp kFindByInn",
     "select first 1 ID from S_EGAIS_COUNTERPART where INN=:INN ORDER BY CLIENTREG_ID DESC",
     R"sql(
    select first 1 ID
    from S_EGAIS_COUNTERPART
    where INN=:INN
    ORDER BY CLIENTREG_ID DESC
)sql"},
    {"refdata/uPartnerJobs.cpp kInsertInn",
     "INSERT INTO S_EGAIS_COUNTERPART (INN) VALUES(:INN) RETURNING(ID)",
     R"sql(
    INSERT INTO S_EGAIS_COUNTERPART (INN)
    VALUES(:INN)
    RETURNING(ID)
)sql"},
    {"refdata/uPartnerJobs.cpp kSetWaiting",
     "UPDATE S_EGAIS_COUNTERPART C \r\n  SET STATUS=5, URL_REPLY_ID = :URL_REPLY_ID \r\nWHERE ID = "
     ":ID",
     R"sql(
    UPDATE S_EGAIS_COUNTERPART C
    SET STATUS=5, URL_REPLY_ID = :URL_REPLY_ID
    WHERE ID = :ID
)sql"},
    {"refdata/uPartnerJobs.cpp kSetStatus",
     "UPDATE S_EGAIS_COUNTERPART C \r\n  SET STATUS = :STATUS, \r\n  URL_REPLY_ID = null \r\nWHERE "
     "ID = :ID",
     R"sql(
    UPDATE S_EGAIS_COUNTERPART C
    SET STATUS = :STATUS, URL_REPLY_ID = null
    WHERE ID = :ID
)sql"},
    {"refdata/uPartnerJobs.cpp kSetUid",
     "UPDATE S_EGAIS_COUNTERPART C \r\n  SET URL_REPLY_ID = :URL_REPLY_ID \r\nWHERE ID = :ID",
     R"sql(
    UPDATE S_EGAIS_COUNTERPART C
    SET URL_REPLY_ID = :URL_REPLY_ID
    WHERE ID = :ID
)sql"},
    {"refdata/uPartnerJobs.cpp kRowsToQuery",
     "SELECT * FROM S_EGAIS_COUNTERPART \r\nWHERE (CLIENTREG_ID IS NULL AND (STATUS IS NULL OR "
     "NOT(STATUS IN(-1, 2)))) OR (STATUS=5)",
     R"sql(
    SELECT *
    FROM S_EGAIS_COUNTERPART
    WHERE (CLIENTREG_ID IS NULL AND (STATUS IS NULL OR NOT(STATUS IN(-1, 2)))) OR (STATUS=5)
)sql"},
    {"refdata/uPartnerJobs.cpp kRowsToQueryEx",
     "SELECT * FROM S_EGAIS_COUNTERPART \r\nWHERE CLIENTREG_ID IS NOT NULL  AND (STATUS IS NULL OR "
     "NOT(STATUS IN(-1, 2))) \r\n  AND ( (((TRIM(INN) = '') OR (INN IS NULL)) AND ((TRIM(KPP) = "
     "'') "
     "OR (KPP IS NULL)) AND (COUNTRY='643')) \r\n        OR ( (TRIM(COUNTRY) = '') OR (COUNTRY IS "
     "NULL) OR (COUNTRY='643' AND REGION_CODE IS NULL) OR (COUNTRY='643' AND TRIM(REGION_CODE)='') "
     "OR (TYPE_PREFIX IS NULL)  )) ",
     R"sql(
    SELECT *
    FROM S_EGAIS_COUNTERPART
    WHERE CLIENTREG_ID IS NOT NULL
      AND (STATUS IS NULL OR NOT(STATUS IN(-1, 2)))
      AND (
          (
              ((TRIM(INN) = '') OR (INN IS NULL))
                AND ((TRIM(KPP) = '') OR (KPP IS NULL))
                AND (COUNTRY='643')
          )
            OR (
                (TRIM(COUNTRY) = '')
                  OR (COUNTRY IS NULL)
                  OR (COUNTRY='643' AND REGION_CODE IS NULL)
                  OR (COUNTRY='643' AND TRIM(REGION_CODE)='')
                  OR (TYPE_PREFIX IS NULL)
            )
      )
)sql"},
    {"refdata/uPartnerJobs.cpp kWaitingRows",
     "SELECT ID, INN, KPP, CLIENTREG_ID, STATUS, URL_REPLY_ID FROM S_EGAIS_COUNTERPART \r\n"
     "WHERE URL_REPLY_ID IS NOT NULL AND (STATUS IS NULL OR NOT(STATUS IN(-1, 2)))",
     R"sql(
    SELECT ID, INN, KPP, CLIENTREG_ID, STATUS, URL_REPLY_ID
    FROM S_EGAIS_COUNTERPART
    WHERE URL_REPLY_ID IS NOT NULL AND (STATUS IS NULL OR NOT(STATUS IN(-1, 2)))
)sql"},
    {"refdata/uPartnerJobs.cpp kUpdateRow",
     "UPDATE S_EGAIS_COUNTERPART \r\n  SET  CLIENTREG_ID = :CLIENTREG_ID, \r\n    INN = :INN, \r\n "
     "   KPP = :KPP, \r\n    FULL_NAME = :FULL_NAME, \r\n    SHORT_NAME = :SHORT_NAME, \r\n    "
     "COUNTRY = :COUNTRY, \r\n    REGION_CODE = :REGION_CODE, \r\n    AREA = :AREA, \r\n    CITY = "
     ":CITY, \r\n    PLACE = :PLACE, \r\n    STREET = :STREET, \r\n    HOUSE = :HOUSE, \r\n    "
     "DESCRIPTION = :DESCRIPTION, \r\n    POSTCODE = :POSTCODE, \r\n    BUILDING = :BUILDING, \r\n "
     " "
     "  LITER = :LITER, \r\n    FSRAR_ID = :FSRAR_ID, \r\n    URL_REPLY_ID = null, \r\n    STATUS "
     "= "
     ":STATUS \r\nWHERE ID = :ID ",
     R"sql(
    UPDATE S_EGAIS_COUNTERPART
    SET
        CLIENTREG_ID = :CLIENTREG_ID,
        INN = :INN,
        KPP = :KPP,
        FULL_NAME = :FULL_NAME,
        SHORT_NAME = :SHORT_NAME,
        COUNTRY = :COUNTRY,
        REGION_CODE = :REGION_CODE,
        AREA = :AREA,
        CITY = :CITY,
        PLACE = :PLACE,
        STREET = :STREET,
        HOUSE = :HOUSE,
        DESCRIPTION = :DESCRIPTION,
        POSTCODE = :POSTCODE,
        BUILDING = :BUILDING,
        LITER = :LITER,
        FSRAR_ID = :FSRAR_ID,
        URL_REPLY_ID = null,
        STATUS = :STATUS
    WHERE ID = :ID
)sql"},
    {"refdata/uProductJobs.cpp kLastMarkRest",
     "select max(SEND_TIME) as MAX_TIME from S_EGAIS_REQUEST where REQUEST_TYPE=36",
     R"sql(
    select max(SEND_TIME) as MAX_TIME
    from S_EGAIS_REQUEST
    where REQUEST_TYPE=36
)sql"},
    {"refdata/uProductJobs.cpp kRequestOwner",
     "SELECT FSRAR_ID FROM S_EGAIS_REQUEST WHERE ID = :ID",
     R"sql(
    SELECT FSRAR_ID
    FROM S_EGAIS_REQUEST
    WHERE ID = :ID
)sql"},
    {"refdata/uProductJobs.cpp kSetUid",
     "UPDATE S_EGAIS_REQUEST \r\n  SET URL_REPLY_ID = :UID \r\n  WHERE ID = :ID ",
     R"sql(
    UPDATE S_EGAIS_REQUEST
    SET URL_REPLY_ID = :UID
    WHERE ID = :ID
)sql"},
    {"refdata/uProductJobs.cpp kSetSent",
     "UPDATE S_EGAIS_REQUEST \r\n  SET SEND_TIME = :SEND_TIME, COMPLETE_FLAG = :COMPLETE_FLAG "
     "\r\nWHERE ID = :ID ",
     R"sql(
    UPDATE S_EGAIS_REQUEST
    SET SEND_TIME = :SEND_TIME, COMPLETE_FLAG = :COMPLETE_FLAG
    WHERE ID = :ID
)sql"},
    {"refdata/uProductJobs.cpp kNamedLine",
     "select ID, EGAIS_DOC_HEAD_ID from rg_egais_doc_table where ID = :ID",
     R"sql(
    select ID, EGAIS_DOC_HEAD_ID
    from rg_egais_doc_table
    where ID = :ID
)sql"},
    {"refdata/uProductJobs.cpp kNewestMarkLine",
     "select first 1 ID, EGAIS_DOC_HEAD_ID from rg_egais_doc_table \r\n"
     "where FSM_AM_TYPE = :MARK_TYPE and FSM_AM_RANK = :MARK_RANK and FSM_AM_NUMBER = :MARK_NUMBER "
     "\r\norder by ID desc",
     R"sql(
    select first 1 ID, EGAIS_DOC_HEAD_ID
    from rg_egais_doc_table
    where FSM_AM_TYPE = :MARK_TYPE and FSM_AM_RANK = :MARK_RANK and FSM_AM_NUMBER = :MARK_NUMBER
    order by ID desc
)sql"},
    {"refdata/uProductJobs.cpp kStoreMark",
     "update or insert into RG_EGAIS_DOC_PDF417 (FD_HEAD_ID, R_DATETIME, EGAIS_DOC_TABLE_ID, "
     "MARK_CODE) \r\nVALUES (0, CURRENT_TIMESTAMP, :LINE_ID, :MARK_CODE) \r\nmatching "
     "(EGAIS_DOC_TABLE_ID)",
     R"sql(
    update or insert into RG_EGAIS_DOC_PDF417 (
        FD_HEAD_ID,
        R_DATETIME,
        EGAIS_DOC_TABLE_ID,
        MARK_CODE
    )
    VALUES (0, CURRENT_TIMESTAMP, :LINE_ID, :MARK_CODE)
    matching (EGAIS_DOC_TABLE_ID)
)sql"},
    {"refdata/uProductJobs.cpp kLineProduct",
     "UPDATE RG_EGAIS_DOC_TABLE \r\nSET EGAIS_PRODUCT_ID=(select first 1 id from S_EGAIS_PRODUCT "
     "where ALC_CODE=PDF417_TO_ALC_CODE(:MARK_CODE)) \r\nWHERE ID=:LINE_ID",
     R"sql(
    UPDATE RG_EGAIS_DOC_TABLE
    SET
        EGAIS_PRODUCT_ID=(
            select first 1 id
            from S_EGAIS_PRODUCT
            where ALC_CODE=PDF417_TO_ALC_CODE(:MARK_CODE)
        )
    WHERE ID=:LINE_ID
)sql"},
    {"refdata/uRestsJobs.cpp kRestInformSql",
     "EXECUTE BLOCK ( \r\n  INFORM_TYPE VARCHAR(5) =  :INFORM_TYPE, \r\n  INFORM_REG_ID "
     "VARCHAR(50) = :INFORM_REG_ID, \r\n  ALC_CODE VARCHAR(20) = :ALC_CODE, \r\n  EGAIS_PRODUCT_ID "
     "BIGINT = :EGAIS_PRODUCT_ID )\r\n  RETURNS(ID BIGINT) \r\nAS \r\nBEGIN \r\nupdate or insert "
     "into S_EGAIS_INFORMS ( \r\n  INFORM_TYPE, \r\n  INFORM_REG_ID, \r\n  ALC_CODE, \r\n  "
     "EGAIS_PRODUCT_ID \r\n) \r\nvalues ( \r\n  :INFORM_TYPE, \r\n  :INFORM_REG_ID, \r\n  "
     ":ALC_CODE, \r\n  :EGAIS_PRODUCT_ID \r\n) \r\nmatching(INFORM_TYPE,INFORM_REG_ID); \r\nSELECT "
     "FIRST 1 ID FROM S_EGAIS_INFORMS \r\n WHERE \r\n INFORM_TYPE = :INFORM_TYPE \r\n and "
     "INFORM_REG_ID=:INFORM_REG_ID \r\n and EGAIS_PRODUCT_ID = :EGAIS_PRODUCT_ID \r\n and ALC_CODE "
     "= :ALC_CODE INTO :ID; \r\n  SUSPEND; \r\nEND ",
     R"sql(
    EXECUTE BLOCK (
        INFORM_TYPE VARCHAR(5) = :INFORM_TYPE,
        INFORM_REG_ID VARCHAR(50) = :INFORM_REG_ID,
        ALC_CODE VARCHAR(20) = :ALC_CODE,
        EGAIS_PRODUCT_ID BIGINT = :EGAIS_PRODUCT_ID
    )
    RETURNS(ID BIGINT)
    AS
    BEGIN
        update or insert into S_EGAIS_INFORMS (
            INFORM_TYPE,
            INFORM_REG_ID,
            ALC_CODE,
            EGAIS_PRODUCT_ID
        )
        values (:INFORM_TYPE, :INFORM_REG_ID, :ALC_CODE, :EGAIS_PRODUCT_ID)
        matching(INFORM_TYPE,INFORM_REG_ID);
        SELECT FIRST 1 ID
        FROM S_EGAIS_INFORMS
        WHERE INFORM_TYPE = :INFORM_TYPE
          and INFORM_REG_ID=:INFORM_REG_ID
          and EGAIS_PRODUCT_ID = :EGAIS_PRODUCT_ID
          and ALC_CODE = :ALC_CODE INTO :ID;
        SUSPEND;
    END
)sql"},
    {"refdata/uRestsJobs.cpp kRestUpsertSql",
     "update or insert into rg_egais_rests \r\n(FD_HEAD_ID, R_DATETIME, EGAIS_PRODUCT_ID, "
     "INFORM1_ID, INFORM2_ID, PRODUCER, IMPORTER, QUANTITY, REST_PLACE, FSRAR_ID) \r\nVALUES "
     "\r\n(0, :REST_MOMENT, :EGAIS_PRODUCT_ID, :INFORMA_ID, :INFORMB_ID, :PRODUCER, :IMPORTER, "
     ":QUANTITY, :REST_PLACE, :FSRAR_ID) \r\nmatching (R_DATETIME, EGAIS_PRODUCT_ID, INFORM1_ID, "
     "INFORM2_ID)",
     R"sql(
    update or insert into rg_egais_rests (
        FD_HEAD_ID,
        R_DATETIME,
        EGAIS_PRODUCT_ID,
        INFORM1_ID,
        INFORM2_ID,
        PRODUCER,
        IMPORTER,
        QUANTITY,
        REST_PLACE,
        FSRAR_ID
    )
    VALUES (
        0,
        :REST_MOMENT,
        :EGAIS_PRODUCT_ID,
        :INFORMA_ID,
        :INFORMB_ID,
        :PRODUCER,
        :IMPORTER,
        :QUANTITY,
        :REST_PLACE,
        :FSRAR_ID
    )
    matching (R_DATETIME, EGAIS_PRODUCT_ID, INFORM1_ID, INFORM2_ID)
)sql"},
    {"refdata/uRestsJobs.cpp kLatestRequests",
     "select t1.FSRAR_ID, t1.request_type, t1.Q_ID, sq.LAST_MODIFIED as Q_TIME, sq.COMPLETE_FLAG "
     "\r\nfrom( \r\nselect max(id) as Q_ID, request_type, request_data as FSRAR_ID from "
     "s_egais_request \r\nwhere request_type in (21, 24) \r\ngroup by request_type, request_data "
     "\r\n) as t1 \r\nleft outer join s_egais_request as sq on sq.id=t1.q_id \r\nwhere "
     "t1.FSRAR_ID=:FSRAR_ID",
     R"sql(
    select t1.FSRAR_ID, t1.request_type, t1.Q_ID, sq.LAST_MODIFIED as Q_TIME, sq.COMPLETE_FLAG
    from(
        select max(id) as Q_ID, request_type, request_data as FSRAR_ID
        from s_egais_request
        where request_type in (21, 24)
        group by request_type, request_data
    ) as t1
      left outer join s_egais_request as sq on sq.id=t1.q_id
    where t1.FSRAR_ID=:FSRAR_ID
)sql"},
    {"refdata/uRestsJobs.cpp kQueueRequest",
     "INSERT INTO S_EGAIS_REQUEST \r\n(REQUEST_TYPE, REQUEST_DATA, COMPLETE_FLAG, LAST_MODIFIED) "
     "\r\nVALUES(:REQUEST_TYPE, :REQUEST_DATA, 0, :LAST_MODIFIED)",
     R"sql(
    INSERT INTO S_EGAIS_REQUEST (REQUEST_TYPE, REQUEST_DATA, COMPLETE_FLAG, LAST_MODIFIED)
    VALUES(:REQUEST_TYPE, :REQUEST_DATA, 0, :LAST_MODIFIED)
)sql"},
    {"refdata/uRestsJobs.cpp kSetUid",
     "UPDATE S_EGAIS_REQUEST \r\n  SET URL_REPLY_ID = :UID \r\n  WHERE ID = :ID ",
     R"sql(
    UPDATE S_EGAIS_REQUEST
    SET URL_REPLY_ID = :UID
    WHERE ID = :ID
)sql"},
    {"refdata/uRestsJobs.cpp kAnyProduct",
     "select first 1 id from s_egais_product where prod_id is not null and id > 0",
     R"sql(
    select first 1 id
    from s_egais_product
    where prod_id is not null and id > 0
)sql"},
    {"refdata/uRestsJobs.cpp kMarkRestHead",
     "INSERT INTO RG_EGAIS_DOC_HEAD(FD_HEAD_ID, R_DATETIME, UTM_DOC_TYPE, STATUS, UTM_LINK, "
     "FSRAR_ID) \r\n VALUES(0, CURRENT_TIMESTAMP, :UTM_DOC_TYPE, :STATUS, :UTM_LINK, :FSRAR_ID) "
     "\r\n RETURNING ID",
     R"sql(
    INSERT INTO RG_EGAIS_DOC_HEAD(FD_HEAD_ID, R_DATETIME, UTM_DOC_TYPE, STATUS, UTM_LINK, FSRAR_ID)
    VALUES(0, CURRENT_TIMESTAMP, :UTM_DOC_TYPE, :STATUS, :UTM_LINK, :FSRAR_ID)
    RETURNING ID
)sql"},
    {"refdata/uRestsJobs.cpp kMarkRestLine",
     "INSERT INTO RG_EGAIS_DOC_TABLE \r\n (FD_HEAD_ID, R_DATETIME, EGAIS_DOC_HEAD_ID, "
     "UTM_DOC_TYPE, "
     "EGAIS_PRODUCT_ID, QUANTITY, REAL_QUANTITY, INFORM2_ID) \r\n VALUES(0, CURRENT_TIMESTAMP, "
     ":EGAIS_DOC_HEAD_ID, :UTM_DOC_TYPE, (select first 1 egais_product_id from s_egais_informs "
     "where inform_reg_id=:INFORM_REG_ID), 1, 1, (select first 1 ID from s_egais_informs where "
     "inform_reg_id=:INFORM_REG_ID)) \r\n RETURNING ID",
     R"sql(
    INSERT INTO RG_EGAIS_DOC_TABLE (
        FD_HEAD_ID,
        R_DATETIME,
        EGAIS_DOC_HEAD_ID,
        UTM_DOC_TYPE,
        EGAIS_PRODUCT_ID,
        QUANTITY,
        REAL_QUANTITY,
        INFORM2_ID
    )
    VALUES(
        0,
        CURRENT_TIMESTAMP,
        :EGAIS_DOC_HEAD_ID,
        :UTM_DOC_TYPE,
        (select first 1 egais_product_id from s_egais_informs where inform_reg_id=:INFORM_REG_ID),
        1,
        1,
        (select first 1 ID from s_egais_informs where inform_reg_id=:INFORM_REG_ID)
    )
    RETURNING ID
)sql"},
    {"refdata/uRestsJobs.cpp kMarkBalance",
     "select COALESCE(SUM(SIGN), 0) as RESULT from RG_EGAIS_DOC_MARKS \r\n where "
     "MARK_CODE=:MARK_CODE",
     R"sql(
    select COALESCE(SUM(SIGN), 0) as RESULT
    from RG_EGAIS_DOC_MARKS
    where MARK_CODE=:MARK_CODE
)sql"},
    {"refdata/uRestsJobs.cpp kMarkRestMark",
     "INSERT INTO RG_EGAIS_DOC_MARKS \r\n(FD_HEAD_ID, R_DATETIME, EGAIS_DOC_HEAD_ID, "
     "EGAIS_DOC_TABLE_ID, MARK_CODE, INFORM2_ID, SIGN) \r\nVALUES \r\n(0, CURRENT_TIMESTAMP, "
     ":EGAIS_DOC_HEAD_ID, :EGAIS_DOC_TABLE_ID, :MARK_CODE, (select first 1 ID from s_egais_informs "
     "where inform_reg_id=:INFORM_REG_ID), :MARK_SIGN)",
     R"sql(
    INSERT INTO RG_EGAIS_DOC_MARKS (
        FD_HEAD_ID,
        R_DATETIME,
        EGAIS_DOC_HEAD_ID,
        EGAIS_DOC_TABLE_ID,
        MARK_CODE,
        INFORM2_ID,
        SIGN
    )
    VALUES (
        0,
        CURRENT_TIMESTAMP,
        :EGAIS_DOC_HEAD_ID,
        :EGAIS_DOC_TABLE_ID,
        :MARK_CODE,
        (select first 1 ID from s_egais_informs where inform_reg_id=:INFORM_REG_ID),
        :MARK_SIGN
    )
)sql"},
    {"utm/uEgaisStorage.cpp kAddCounterPartSql",
     "EXECUTE BLOCK ( \r\n  CLIENTREG_ID VARCHAR(20) = :CLIENTREG_ID, \r\n  INN VARCHAR(12) = "
     ":INN, "
     "\r\n  KPP VARCHAR(12) = :KPP, \r\n  FULL_NAME VARCHAR(150) = :FULL_NAME, \r\n  SHORT_NAME "
     "VARCHAR(50) = :SHORT_NAME, \r\n  COUNTRY VARCHAR(10) = :COUNTRY, \r\n  REGION_CODE "
     "VARCHAR(10) = :REGION_CODE, \r\n  CITY VARCHAR(100) = :CITY, \r\n  STREET VARCHAR(100) = "
     ":STREET, \r\n  HOUSE VARCHAR(10) = :HOUSE, \r\n  DESCRIPTION VARCHAR(250) = :DESCRIPTION, "
     "\r\n  POSTCODE VARCHAR(10) = :POSTCODE, \r\n  BUILDING VARCHAR(10) = :BUILDING, \r\n  LITER "
     "VARCHAR(5) = :LITER, \r\n  FSRAR_ID VARCHAR(10) = :FSRAR_ID) \r\n  RETURNS(ID INTEGER) "
     "\r\nAS \r\nDECLARE VARIABLE CID VARCHAR(20); \r\nBEGIN \r\n  SELECT FIRST 1 CLIENTREG_ID "
     "FROM S_EGAIS_COUNTERPART \r\n  WHERE CLIENTREG_ID = :CLIENTREG_ID INTO :CID; \r\n  IF (CID "
     "IS NULL) THEN \r\n    INSERT INTO S_EGAIS_COUNTERPART( \r\n      CLIENTREG_ID, \r\n      "
     "INN, \r\n      KPP, \r\n      FULL_NAME, \r\n      SHORT_NAME, \r\n      COUNTRY, \r\n      "
     "REGION_CODE, \r\n      CITY, \r\n      STREET, \r\n      HOUSE, \r\n      DESCRIPTION, \r\n "
     "     POSTCODE, \r\n      BUILDING, \r\n      LITER, \r\n      FSRAR_ID \r\n    ) \r\n    "
     "VALUES( \r\n      :CLIENTREG_ID, \r\n      :INN, \r\n      :KPP, \r\n      :FULL_NAME, \r\n  "
     "    :SHORT_NAME, \r\n      :COUNTRY, \r\n      :REGION_CODE, \r\n      :CITY, \r\n      "
     ":STREET, \r\n      :HOUSE, \r\n      :DESCRIPTION, \r\n      :POSTCODE, \r\n      "
     ":BUILDING, \r\n      :LITER, \r\n      :FSRAR_ID \r\n    ) RETURNING ID INTO :ID; \r\n  "
     "ELSE \r\n    UPDATE S_EGAIS_COUNTERPART \r\n      SET CLIENTREG_ID = "
     "COALESCE(:CLIENTREG_ID, CLIENTREG_ID), \r\n      INN = COALESCE(:INN, INN), \r\n      KPP = "
     "COALESCE(:KPP, KPP), \r\n      FULL_NAME = COALESCE(:FULL_NAME, FULL_NAME), \r\n      "
     "SHORT_NAME = COALESCE(:SHORT_NAME, SHORT_NAME), \r\n      COUNTRY = COALESCE(:COUNTRY, "
     "COUNTRY), \r\n      REGION_CODE = COALESCE(:REGION_CODE, REGION_CODE), \r\n      CITY = "
     "COALESCE(:CITY, CITY), \r\n      STREET = COALESCE(:STREET, STREET), \r\n      HOUSE = "
     "COALESCE(:HOUSE, HOUSE), \r\n      DESCRIPTION = COALESCE(:DESCRIPTION, DESCRIPTION), \r\n  "
     "    POSTCODE = COALESCE(:POSTCODE, POSTCODE), \r\n      BUILDING = COALESCE(:BUILDING, "
     "BUILDING), \r\n      LITER = COALESCE(:LITER, LITER), \r\n      FSRAR_ID = "
     "COALESCE(:FSRAR_ID, FSRAR_ID) \r\n      WHERE ID=(SELECT FIRST 1 ID FROM "
     "S_EGAIS_COUNTERPART WHERE CLIENTREG_ID = :CLIENTREG_ID) \r\n    RETURNING ID INTO :ID; \r\n "
     " SUSPEND; \r\nEND ",
     R"sql(
    EXECUTE BLOCK (
        CLIENTREG_ID VARCHAR(20) = :CLIENTREG_ID,
        INN VARCHAR(12) = :INN,
        KPP VARCHAR(12) = :KPP,
        FULL_NAME VARCHAR(150) = :FULL_NAME,
        SHORT_NAME VARCHAR(50) = :SHORT_NAME,
        COUNTRY VARCHAR(10) = :COUNTRY,
        REGION_CODE VARCHAR(10) = :REGION_CODE,
        CITY VARCHAR(100) = :CITY,
        STREET VARCHAR(100) = :STREET,
        HOUSE VARCHAR(10) = :HOUSE,
        DESCRIPTION VARCHAR(250) = :DESCRIPTION,
        POSTCODE VARCHAR(10) = :POSTCODE,
        BUILDING VARCHAR(10) = :BUILDING,
        LITER VARCHAR(5) = :LITER,
        FSRAR_ID VARCHAR(10) = :FSRAR_ID
    )
    RETURNS(ID INTEGER)
    AS
    DECLARE VARIABLE CID VARCHAR(20);
    BEGIN
        SELECT FIRST 1 CLIENTREG_ID
        FROM S_EGAIS_COUNTERPART
        WHERE CLIENTREG_ID = :CLIENTREG_ID
        INTO :CID;
        IF (CID IS NULL) THEN
            INSERT INTO S_EGAIS_COUNTERPART(
                CLIENTREG_ID,
                INN,
                KPP,
                FULL_NAME,
                SHORT_NAME,
                COUNTRY,
                REGION_CODE,
                CITY,
                STREET,
                HOUSE,
                DESCRIPTION,
                POSTCODE,
                BUILDING,
                LITER,
                FSRAR_ID
            )
            VALUES(
                :CLIENTREG_ID,
                :INN,
                :KPP,
                :FULL_NAME,
                :SHORT_NAME,
                :COUNTRY,
                :REGION_CODE,
                :CITY,
                :STREET,
                :HOUSE,
                :DESCRIPTION,
                :POSTCODE,
                :BUILDING,
                :LITER,
                :FSRAR_ID
            )
            RETURNING ID INTO :ID;
        ELSE
            UPDATE S_EGAIS_COUNTERPART
            SET
                CLIENTREG_ID = COALESCE(:CLIENTREG_ID, CLIENTREG_ID),
                INN = COALESCE(:INN, INN),
                KPP = COALESCE(:KPP, KPP),
                FULL_NAME = COALESCE(:FULL_NAME, FULL_NAME),
                SHORT_NAME = COALESCE(:SHORT_NAME, SHORT_NAME),
                COUNTRY = COALESCE(:COUNTRY, COUNTRY),
                REGION_CODE = COALESCE(:REGION_CODE, REGION_CODE),
                CITY = COALESCE(:CITY, CITY),
                STREET = COALESCE(:STREET, STREET),
                HOUSE = COALESCE(:HOUSE, HOUSE),
                DESCRIPTION = COALESCE(:DESCRIPTION, DESCRIPTION),
                POSTCODE = COALESCE(:POSTCODE, POSTCODE),
                BUILDING = COALESCE(:BUILDING, BUILDING),
                LITER = COALESCE(:LITER, LITER),
                FSRAR_ID = COALESCE(:FSRAR_ID, FSRAR_ID)
            WHERE ID = (SELECT FIRST 1 ID FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID = :CLIENTREG_ID)
            RETURNING ID INTO :ID;
        SUSPEND;
    END
)sql"},
    {"utm/uEgaisStorage.cpp kAddProductSql",
     "EXECUTE BLOCK( \r\n  PROD_ID BIGINT = :PROD_ID, \r\n  FULL_NAME VARCHAR(150) = :FULL_NAME, "
     "\r\n  SHORT_NAME VARCHAR(50) = :SHORT_NAME, \r\n  ALC_CODE VARCHAR(30) = :ALC_CODE, \r\n  "
     "CAPACITY NUMERIC(18, 4) = :CAPACITY, \r\n  ALC_VOLUME NUMERIC(18, 4) = :ALC_VOLUME, \r\n  "
     "V_CODE VARCHAR(10) = :V_CODE, \r\n  PRODUCER INTEGER = :PRODUCER, \r\n  IMPORTER INTEGER = "
     ":IMPORTER) \r\nRETURNS(ID INTEGER) \r\nAS \r\nBEGIN \r\n  SELECT ID FROM S_EGAIS_PRODUCT "
     "WHERE ALC_CODE = :ALC_CODE INTO :ID; \r\n  IF (ID IS NULL) THEN \r\n    INSERT INTO "
     "S_EGAIS_PRODUCT( \r\n      PROD_ID, \r\n      FULL_NAME, \r\n      SHORT_NAME, \r\n      "
     "ALC_CODE, \r\n      CAPACITY, \r\n      ALC_VOLUME, \r\n      V_CODE, \r\n      PRODUCER, "
     "\r\n      IMPORTER \r\n    ) \r\n    VALUES( \r\n      :PROD_ID, \r\n      :FULL_NAME, \r\n "
     "     :SHORT_NAME, \r\n      :ALC_CODE, \r\n      :CAPACITY, \r\n      :ALC_VOLUME, \r\n      "
     ":V_CODE, \r\n      :PRODUCER, \r\n      :IMPORTER \r\n    ) RETURNING ID INTO :ID; \r\n  "
     "SUSPEND; \r\nEND ",
     R"sql(
    EXECUTE BLOCK(
        PROD_ID BIGINT = :PROD_ID,
        FULL_NAME VARCHAR(150) = :FULL_NAME,
        SHORT_NAME VARCHAR(50) = :SHORT_NAME,
        ALC_CODE VARCHAR(30) = :ALC_CODE,
        CAPACITY NUMERIC(18, 4) = :CAPACITY,
        ALC_VOLUME NUMERIC(18, 4) = :ALC_VOLUME,
        V_CODE VARCHAR(10) = :V_CODE,
        PRODUCER INTEGER = :PRODUCER,
        IMPORTER INTEGER = :IMPORTER
    )
    RETURNS(ID INTEGER)
    AS
    BEGIN
        SELECT ID
        FROM S_EGAIS_PRODUCT
        WHERE ALC_CODE = :ALC_CODE
        INTO :ID;
        IF (ID IS NULL) THEN
            INSERT INTO S_EGAIS_PRODUCT(
                PROD_ID,
                FULL_NAME,
                SHORT_NAME,
                ALC_CODE,
                CAPACITY,
                ALC_VOLUME,
                V_CODE,
                PRODUCER,
                IMPORTER
            )
            VALUES(
                :PROD_ID,
                :FULL_NAME,
                :SHORT_NAME,
                :ALC_CODE,
                :CAPACITY,
                :ALC_VOLUME,
                :V_CODE,
                :PRODUCER,
                :IMPORTER
            )
            RETURNING ID INTO :ID;
        SUSPEND;
    END
)sql"},
    {"utm/uEgaisStorage.cpp kOverwriteSql",
     "UPDATE OR INSERT INTO S_EGAIS_COUNTERPART( \r\nCLIENTREG_ID, INN, KPP, FULL_NAME, "
     "SHORT_NAME, "
     "\r\nCOUNTRY, REGION_CODE, CITY, STREET, HOUSE, DESCRIPTION, POSTCODE, URL_REPLY_ID, STATUS, "
     "FSRAR_ID, TYPE_PREFIX, PROTOCOL_VERSION, IS_LICENSE, UPDATE_TIME) \r\nVALUES( "
     "\r\n:CLIENTREG_ID, "
     ":INN, :KPP, :FULL_NAME, :SHORT_NAME, \r\n:COUNTRY, :REGION_CODE, :CITY, :STREET, :HOUSE, "
     ":DESCRIPTION, :POSTCODE, :URL_REPLY_ID, :STATUS, :FSRAR_ID, :TYPE_PREFIX, :PROTOCOL_VERSION, "
     ":IS_LICENSE, :UPDATE_TIME) matching (CLIENTREG_ID) ",
     R"sql(
    UPDATE OR INSERT INTO S_EGAIS_COUNTERPART(
        CLIENTREG_ID,
        INN,
        KPP,
        FULL_NAME,
        SHORT_NAME,
        COUNTRY,
        REGION_CODE,
        CITY,
        STREET,
        HOUSE,
        DESCRIPTION,
        POSTCODE,
        URL_REPLY_ID,
        STATUS,
        FSRAR_ID,
        TYPE_PREFIX,
        PROTOCOL_VERSION,
        IS_LICENSE,
        UPDATE_TIME
    )
    VALUES(
        :CLIENTREG_ID,
        :INN,
        :KPP,
        :FULL_NAME,
        :SHORT_NAME,
        :COUNTRY,
        :REGION_CODE,
        :CITY,
        :STREET,
        :HOUSE,
        :DESCRIPTION,
        :POSTCODE,
        :URL_REPLY_ID,
        :STATUS,
        :FSRAR_ID,
        :TYPE_PREFIX,
        :PROTOCOL_VERSION,
        :IS_LICENSE,
        :UPDATE_TIME
    )
    matching (CLIENTREG_ID)
)sql"},
    {"utm/uEgaisStorage.cpp kOverwriteFirstFormatSql",
     "UPDATE OR INSERT INTO S_EGAIS_COUNTERPART( \r\nCLIENTREG_ID, INN, KPP, FULL_NAME, "
     "SHORT_NAME, "
     "\r\nCOUNTRY, REGION_CODE, CITY, STREET, HOUSE, DESCRIPTION, POSTCODE, URL_REPLY_ID, STATUS, "
     "FSRAR_ID) \r\nVALUES( \r\n:CLIENTREG_ID, :INN, :KPP, :FULL_NAME, :SHORT_NAME, \r\n:COUNTRY, "
     ":REGION_CODE, :CITY, :STREET, :HOUSE, :DESCRIPTION, :POSTCODE, :URL_REPLY_ID, :STATUS, "
     ":FSRAR_ID) matching (CLIENTREG_ID, INN, KPP)",
     R"sql(
    UPDATE OR INSERT INTO S_EGAIS_COUNTERPART(
        CLIENTREG_ID,
        INN,
        KPP,
        FULL_NAME,
        SHORT_NAME,
        COUNTRY,
        REGION_CODE,
        CITY,
        STREET,
        HOUSE,
        DESCRIPTION,
        POSTCODE,
        URL_REPLY_ID,
        STATUS,
        FSRAR_ID
    )
    VALUES(
        :CLIENTREG_ID,
        :INN,
        :KPP,
        :FULL_NAME,
        :SHORT_NAME,
        :COUNTRY,
        :REGION_CODE,
        :CITY,
        :STREET,
        :HOUSE,
        :DESCRIPTION,
        :POSTCODE,
        :URL_REPLY_ID,
        :STATUS,
        :FSRAR_ID
    )
    matching (CLIENTREG_ID, INN, KPP)
)sql"},
    {"utm/uEgaisStorage.cpp kProductReplySql",
     "update or insert into S_EGAIS_PRODUCT( \r\n      FULL_NAME, \r\n      SHORT_NAME, \r\n      "
     "ALC_CODE, \r\n      CAPACITY, \r\n      ALC_VOLUME, \r\n      V_CODE, \r\n      PRODUCER "
     "\r\n    ) \r\n    VALUES( \r\n      :FULL_NAME, \r\n      :SHORT_NAME, \r\n      :ALC_CODE, "
     "\r\n      :CAPACITY, \r\n      :ALC_VOLUME, \r\n      :V_CODE, \r\n      :PRODUCER \r\n    ) "
     "\r\nmatching (ALC_CODE) \r\n RETURNING ID",
     R"sql(
    update or insert into S_EGAIS_PRODUCT(
        FULL_NAME,
        SHORT_NAME,
        ALC_CODE,
        CAPACITY,
        ALC_VOLUME,
        V_CODE,
        PRODUCER
    )
    VALUES(:FULL_NAME, :SHORT_NAME, :ALC_CODE, :CAPACITY, :ALC_VOLUME, :V_CODE, :PRODUCER)
    matching (ALC_CODE)
    RETURNING ID
)sql"},
    {"utm/uEgaisStorage.cpp kProductReplyWithImporterSql",
     "update or insert into S_EGAIS_PRODUCT( \r\n      FULL_NAME, \r\n      SHORT_NAME, \r\n      "
     "ALC_CODE, \r\n      CAPACITY, \r\n      ALC_VOLUME, \r\n      V_CODE, \r\n      PRODUCER, "
     "\r\n      IMPORTER \r\n    ) \r\n    VALUES( \r\n      :FULL_NAME, \r\n      :SHORT_NAME, "
     "\r\n      :ALC_CODE, \r\n      :CAPACITY, \r\n      :ALC_VOLUME, \r\n      :V_CODE, \r\n     "
     " "
     ":PRODUCER, \r\n      :IMPORTER \r\n    ) \r\nmatching (ALC_CODE) \r\n RETURNING ID",
     R"sql(
    update or insert into S_EGAIS_PRODUCT(
        FULL_NAME,
        SHORT_NAME,
        ALC_CODE,
        CAPACITY,
        ALC_VOLUME,
        V_CODE,
        PRODUCER,
        IMPORTER
    )
    VALUES(
        :FULL_NAME,
        :SHORT_NAME,
        :ALC_CODE,
        :CAPACITY,
        :ALC_VOLUME,
        :V_CODE,
        :PRODUCER,
        :IMPORTER
    )
    matching (ALC_CODE)
    RETURNING ID
)sql"},
    {"outgoing/uRequestQueue.cpp kSelectRequests",
     "SELECT R.ID, R.EGAIS_DOC_ID, R.REQUEST_TYPE, R.REQUEST_DATA, R.FSRAR_ID, \r\n"
     "  rh.PROTOCOL_VERSION as DOC_PROTOCOL_VERSION \r\n"
     "  FROM s_egais_request R \r\n"
     "  left outer join rg_egais_doc_head rh on rh.ID=R.EGAIS_DOC_ID \r\n"
     "  left outer join S_EGAIS_SEND_JOURNAL J on J.REQUEST_ID=R.ID \r\n"
     "WHERE (COALESCE(COMPLETE_FLAG, 0) <> 1) AND \r\n"
     "  (R.REQUEST_TYPE IN (:TYPE1, :TYPE2, :TYPE3, :TYPE4, :TYPE5, :TYPE6, :TYPE7, :TYPE8)) \r\n"
     "ORDER BY IIF(J.REQUEST_ID IS NOT NULL AND J.CLOSED_AT IS NULL, 0, 1), R.LAST_MODIFIED, R.ID",
     R"sql(
    SELECT
        R.ID,
        R.EGAIS_DOC_ID,
        R.REQUEST_TYPE,
        R.REQUEST_DATA,
        R.FSRAR_ID,
        rh.PROTOCOL_VERSION as DOC_PROTOCOL_VERSION
    FROM s_egais_request R
      left outer join rg_egais_doc_head rh on rh.ID=R.EGAIS_DOC_ID
      left outer join S_EGAIS_SEND_JOURNAL J on J.REQUEST_ID=R.ID
    WHERE (COALESCE(COMPLETE_FLAG, 0) <> 1)
      AND (R.REQUEST_TYPE IN (:TYPE1, :TYPE2, :TYPE3, :TYPE4, :TYPE5, :TYPE6, :TYPE7, :TYPE8))
    ORDER BY IIF(J.REQUEST_ID IS NOT NULL AND J.CLOSED_AT IS NULL, 0, 1), R.LAST_MODIFIED, R.ID
)sql"},
    {"outgoing/uRequestQueue.cpp kLostReplyIds",
     "SELECT FIRST 20 J.REQUEST_ID, J.URL, J.BODY_SHA256, R.EGAIS_DOC_ID, R.REQUEST_TYPE \r\n"
     "  FROM S_EGAIS_SEND_JOURNAL J \r\n"
     "  JOIN S_EGAIS_REQUEST R ON R.ID = J.REQUEST_ID \r\n"
     "WHERE J.REPLY_ID IS NULL AND J.ACCEPTED_AT IS NOT NULL AND J.CLOSED_AT IS NOT NULL AND \r\n"
     "  (R.REQUEST_TYPE IN (:TYPE1, :TYPE2, :TYPE3, :TYPE4, :TYPE5, :TYPE6, :TYPE7, :TYPE8)) \r\n"
     "ORDER BY J.POSTED_AT",
     R"sql(
    SELECT FIRST 20 J.REQUEST_ID, J.URL, J.BODY_SHA256, R.EGAIS_DOC_ID, R.REQUEST_TYPE
    FROM S_EGAIS_SEND_JOURNAL J
      JOIN S_EGAIS_REQUEST R ON R.ID = J.REQUEST_ID
    WHERE J.REPLY_ID IS NULL
      AND J.ACCEPTED_AT IS NOT NULL
      AND J.CLOSED_AT IS NOT NULL
      AND (R.REQUEST_TYPE IN (:TYPE1, :TYPE2, :TYPE3, :TYPE4, :TYPE5, :TYPE6, :TYPE7, :TYPE8))
    ORDER BY J.POSTED_AT
)sql"},
    {"outgoing/uRequestQueue.cpp kLockRequest",
     "SELECT EGAIS_DOC_ID, COALESCE(COMPLETE_FLAG, 0) as COMPLETE_FLAG FROM S_EGAIS_REQUEST "
     "WHERE ID = :ID WITH LOCK ",
     R"sql(
    SELECT EGAIS_DOC_ID, COALESCE(COMPLETE_FLAG, 0) as COMPLETE_FLAG
    FROM S_EGAIS_REQUEST
    WHERE ID = :ID
    WITH LOCK
)sql"},
    {"outgoing/uRequestQueue.cpp kLockHeader",
     "SELECT * FROM RG_EGAIS_DOC_HEAD WHERE ID = :ID WITH LOCK ",
     R"sql(
    SELECT *
    FROM RG_EGAIS_DOC_HEAD
    WHERE ID = :ID
    WITH LOCK
)sql"},
    {"outgoing/uRequestQueue.cpp kKeepRequestUid",
     "UPDATE S_EGAIS_REQUEST \r\n  SET URL_REPLY_ID = :UID \r\n  WHERE ID = :ID ",
     R"sql(
    UPDATE S_EGAIS_REQUEST
    SET URL_REPLY_ID = :UID
    WHERE ID = :ID
)sql"},
    {"outgoing/uRequestQueue.cpp kFoundHeaderUid",
     "UPDATE RG_EGAIS_DOC_HEAD SET URL_REPLY_ID = :UID WHERE ID = :ID AND URL_REPLY_ID = :LOST",
     R"sql(
    UPDATE RG_EGAIS_DOC_HEAD
    SET URL_REPLY_ID = :UID
    WHERE ID = :ID AND URL_REPLY_ID = :LOST
)sql"},
    {"outgoing/uRequestQueue.cpp kFoundRequestUid",
     "UPDATE S_EGAIS_REQUEST SET URL_REPLY_ID = :UID WHERE ID = :ID AND URL_REPLY_ID = :LOST",
     R"sql(
    UPDATE S_EGAIS_REQUEST
    SET URL_REPLY_ID = :UID
    WHERE ID = :ID AND URL_REPLY_ID = :LOST
)sql"},
    {"outgoing/uRequestQueue.cpp kFoundReplyText",
     "UPDATE S_EGAIS_REPLY SET ERROR_DESCRIPTION = :TEXT \r\n"
     "WHERE REQUEST_ID = :ID AND REPLY_TYPE = :REPLY_TYPE AND ERROR_DESCRIPTION = :LOST",
     R"sql(
    UPDATE S_EGAIS_REPLY
    SET ERROR_DESCRIPTION = :TEXT
    WHERE REQUEST_ID = :ID AND REPLY_TYPE = :REPLY_TYPE AND ERROR_DESCRIPTION = :LOST
)sql"},
};

TEST(SqlLayout, NewTextDiffersFromOldOnlyInWhitespace) {
    for (const TPair& p : kPairs) EXPECT_EQ(Canon(p.Old), Canon(p.New)) << p.Name;
}

}  // namespace
