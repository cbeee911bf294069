/* Reference data: partner queries and replies, product and mark-code replies, rests of
   the warehouse and the shop floor and the marks held under a Form B. */

/* The partner queries: the query's transport id, the row's state (NULL to resolve or
   resolved, 5 queried on a back-office request, -1 unresolvable, 2 resolved by id), the
   licence state and the moment of the last version-2 answer. */
ALTER TABLE S_EGAIS_COUNTERPART ADD URL_REPLY_ID VARCHAR(100);
ALTER TABLE S_EGAIS_COUNTERPART ADD STATUS INTEGER;
ALTER TABLE S_EGAIS_COUNTERPART ADD IS_LICENSE INTEGER;
ALTER TABLE S_EGAIS_COUNTERPART ADD UPDATE_TIME TIMESTAMP;
/* A partner request finds its row by INN; the partner jobs find waiting rows by the
   query's transport id. */
CREATE INDEX IX_S_EGAIS_COUNTERPART_INN ON S_EGAIS_COUNTERPART (INN);
CREATE INDEX IX_S_EGAIS_COUNTERPART_URL ON S_EGAIS_COUNTERPART (URL_REPLY_ID);

/* The back office's goods item of a line, the register a mark-rest line belongs to,
   and what a mark-code reply writes on the marks it stores. */
ALTER TABLE RG_EGAIS_DOC_TABLE ADD TOVAR BIGINT;
ALTER TABLE RG_EGAIS_DOC_TABLE ADD UTM_DOC_TYPE INTEGER;
ALTER TABLE RG_EGAIS_DOC_PDF417 ADD FD_HEAD_ID BIGINT;
ALTER TABLE RG_EGAIS_DOC_PDF417 ADD R_DATETIME TIMESTAMP;

/* A mark-code reply finds the line of each mark by the stamp's type, rank and number. */
CREATE INDEX IX_RG_EGAIS_DOC_TABLE_AM ON RG_EGAIS_DOC_TABLE (FSM_AM_TYPE, FSM_AM_RANK, FSM_AM_NUMBER);
COMMIT;

/* Rests as EGAIS reported them: one row per report moment, product and Form A/Form B;
   REST_PLACE 1 is the warehouse, 2 the shop floor. */
CREATE TABLE RG_EGAIS_RESTS (
    ID               BIGINT NOT NULL,
    FD_HEAD_ID       BIGINT,
    R_DATETIME       TIMESTAMP,
    EGAIS_PRODUCT_ID BIGINT,
    INFORM1_ID       BIGINT,
    INFORM2_ID       BIGINT,
    PRODUCER         BIGINT,
    IMPORTER         BIGINT,
    QUANTITY         NUMERIC(18,4),
    REST_PLACE       INTEGER,
    FSRAR_ID         VARCHAR(20),
    CONSTRAINT PK_RG_EGAIS_RESTS PRIMARY KEY (ID)
);
/* The rests upsert matches on these. */
CREATE INDEX IX_RG_EGAIS_RESTS_KEY ON RG_EGAIS_RESTS (R_DATETIME, EGAIS_PRODUCT_ID, INFORM1_ID, INFORM2_ID);
CREATE GENERATOR GEN_RG_EGAIS_RESTS_ID;

SET TERM ^ ;

CREATE TRIGGER RG_EGAIS_RESTS_BI FOR RG_EGAIS_RESTS
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
    IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_RG_EGAIS_RESTS_ID, 1);
END^

/* One row per comma-separated value of the text ("4,18,35" gives 4, 18 and 35), blanks
   around a value dropped, empty values skipped. */
CREATE PROCEDURE SPU_COMMA_TEXT_TO_LIST (
    A_TEXT VARCHAR(8000))
RETURNS (
    LIST_VALUE VARCHAR(1000))
AS
DECLARE VARIABLE REST VARCHAR(8000);
DECLARE VARIABLE AT_COMMA INTEGER;
BEGIN
    REST = COALESCE(A_TEXT, '');
    WHILE (CHAR_LENGTH(REST) > 0) DO
    BEGIN
        AT_COMMA = POSITION(',' IN REST);
        IF (AT_COMMA = 0) THEN
        BEGIN
            LIST_VALUE = TRIM(REST);
            REST = '';
        END
        ELSE
        BEGIN
            LIST_VALUE = TRIM(SUBSTRING(REST FROM 1 FOR AT_COMMA - 1));
            REST = SUBSTRING(REST FROM AT_COMMA + 1);
        END
        IF (LIST_VALUE <> '') THEN SUSPEND;
    END
END^

/* The product code of a 68-character excise mark: its characters 8 to 19 are the code
   in base 36 (digits, then the Latin capitals), written out as 19 decimal digits. NULL
   for a mark of another length or with another character there. */
CREATE FUNCTION PDF417_TO_ALC_CODE (
    A_MARK VARCHAR(255))
RETURNS VARCHAR(19)
AS
DECLARE VARIABLE I INTEGER;
DECLARE VARIABLE C CHAR(1);
DECLARE VARIABLE DIGIT INTEGER;
DECLARE VARIABLE CODE BIGINT;
BEGIN
    IF (A_MARK IS NULL OR CHAR_LENGTH(A_MARK) <> 68) THEN RETURN NULL;
    CODE = 0;
    I = 8;
    WHILE (I <= 19) DO
    BEGIN
        C = UPPER(SUBSTRING(A_MARK FROM I FOR 1));
        IF (C BETWEEN '0' AND '9') THEN DIGIT = ASCII_VAL(C) - 48;
        ELSE IF (C BETWEEN 'A' AND 'Z') THEN DIGIT = ASCII_VAL(C) - 55;
        ELSE RETURN NULL;
        CODE = CODE * 36 + DIGIT;
        I = I + 1;
    END
    RETURN LPAD(CAST(CODE AS VARCHAR(19)), 19, '0');
END^

SET TERM ; ^

COMMIT;
