/*
 * SQL texts that Store, StoreInform and LinkInform run on the document's transaction; kMarkSql
 * stores the excise marks of a line. The head and line inserts are EXECUTE BLOCKs: their typed
 * inputs are filled from named parameters, and each returns the generated IDs as one row, which
 * the caller reads like a query result. The line statement has to run after the head, because it
 * needs the head's ID. A line's registrations and marks are upserted after the line exists, using
 * its ID.
 */
#pragma once
// The statement texts of the storing of incoming waybills in their own transaction.

namespace incoming {

// Inserts through SELECT ... FROM RDB$DATABASE, a one-row table, so RETURNING INTO can capture the
// new ID, which SUSPEND then gives back as a result row. R_DATETIME is taken but ignored:
// CURRENT_TIMESTAMP is stored. Text inputs are accepted up to 1024 characters and cut to the
// column lengths by SUBSTRING, for example DOC_NUMBER and ACT_NUMBER to 20 and ACT_NOTE to 250.
// UTM_LINK and FSRAR_ID are not cut here.
inline constexpr const char* kHeadSql = R"sql(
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
)sql";

// FD_HEAD_ID and R_DATETIME are taken but ignored; 0 and CURRENT_TIMESTAMP are stored. ALC_CODE is
// not stored: it is turned into EGAIS_PRODUCT_ID by a subselect, which gives NULL when no product
// has that code. POSITION_ID is taken as VARCHAR(50), so the integer from PositionIdOf arrives as
// text. Both the new line ID and the resolved product ID are returned.
inline constexpr const char* kLineSql = R"sql(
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
)sql";

// MATCHING keeps one row per registration number and type. Storing it again overwrites the
// shipper, the alcohol code and the product, which is looked up from ALC_CODE and becomes NULL
// when no product has that code.
inline constexpr const char* kInformUpsertSql = R"sql(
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
)sql";

// Reads back the row the upsert matched or created, with the same key pair.
inline constexpr const char* kInformSelectSql = R"sql(
    select first 1 ID, EGAIS_PRODUCT_ID
    from S_EGAIS_INFORMS
    where INFORM_REG_ID = :INFORM_REG_ID and INFORM_TYPE = :INFORM_TYPE
)sql";

// Used for Form A registrations.
inline constexpr const char* kSetInform1Sql = R"sql(
    update RG_EGAIS_DOC_TABLE
    set INFORM1_ID=:INFORM_ID
    where ID=:DOC_TABLE_ID
)sql";
// Used for Form B registrations.
inline constexpr const char* kSetInform2Sql = R"sql(
    update RG_EGAIS_DOC_TABLE
    set INFORM2_ID=:INFORM_ID
    where ID=:DOC_TABLE_ID
)sql";

// The head ID is looked up from the line ID. MATCHING on head, line and mark code stores a mark
// once per line; storing it again overwrites the box and the form IDs and sets SIGN and CHECKED
// back to 0.
inline constexpr const char* kMarkSql = R"sql(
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
)sql";

}  // namespace incoming
