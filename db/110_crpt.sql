/* CRPT: the organisation's certificates whose True API tokens the service keeps fresh,
   and the database event that wakes the CRPT key job when the back office queues a
   certificate-list or signing request. */
CREATE TABLE S_CHESTNII_ZNAK (
    ID           BIGINT NOT NULL,
    THUMBPRINT   VARCHAR(100),
    CERT_PIN     VARCHAR(500),  /* the PIN in its encoded form: SPU_STR_ENCODE */
    WORK_VIA_QOR SMALLINT DEFAULT 0,
    KEEP_TOKEN   SMALLINT DEFAULT 0,
    TOKEN        BLOB SUB_TYPE TEXT,
    LIFE_TOKEN   TIMESTAMP,
    CONSTRAINT PK_S_CHESTNII_ZNAK PRIMARY KEY (ID)
);
CREATE INDEX IX_S_CHESTNII_ZNAK_THUMBPRINT ON S_CHESTNII_ZNAK (THUMBPRINT);
CREATE GENERATOR GEN_S_CHESTNII_ZNAK_ID;

SET TERM ^ ;

CREATE TRIGGER S_CHESTNII_ZNAK_BI FOR S_CHESTNII_ZNAK
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
    IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_S_CHESTNII_ZNAK_ID, 1);
END^

/* The encoded form of a text kept in the database (a PIN): "QE1:" followed by two
   upper-case hexadecimal digits per character, each character's code XOR 90. It keeps a
   PIN from being read at a glance; it is no encryption. Characters of the database's own
   8-bit code page only. */
CREATE PROCEDURE SPU_STR_ENCODE (STR_IN VARCHAR(200))
RETURNS (STR_RES VARCHAR(500))
AS
DECLARE I INTEGER;
DECLARE C INTEGER;
BEGIN
    IF (STR_IN IS NULL) THEN
        STR_RES = NULL;
    ELSE BEGIN
        STR_RES = 'QE1:';
        I = 1;
        WHILE (I <= CHAR_LENGTH(STR_IN)) DO BEGIN
            C = BIN_XOR(ASCII_VAL(SUBSTRING(STR_IN FROM I FOR 1)), 90);
            STR_RES = STR_RES || SUBSTRING('0123456789ABCDEF' FROM BIN_SHR(C, 4) + 1 FOR 1)
                              || SUBSTRING('0123456789ABCDEF' FROM BIN_AND(C, 15) + 1 FOR 1);
            I = I + 1;
        END
    END
    SUSPEND;
END^

/* The text of an encoded form; a value without the "QE1:" mark is taken as it is. */
CREATE PROCEDURE SPU_STR_DECODE (STR_IN VARCHAR(500))
RETURNS (STR_RES VARCHAR(200))
AS
DECLARE I INTEGER;
DECLARE HI INTEGER;
DECLARE LO INTEGER;
BEGIN
    IF (STR_IN IS NULL) THEN
        STR_RES = NULL;
    ELSE IF (STR_IN NOT STARTING WITH 'QE1:') THEN
        STR_RES = STR_IN;
    ELSE BEGIN
        STR_RES = '';
        I = 5;
        WHILE (I < CHAR_LENGTH(STR_IN)) DO BEGIN
            HI = POSITION(UPPER(SUBSTRING(STR_IN FROM I FOR 1)) IN '0123456789ABCDEF') - 1;
            LO = POSITION(UPPER(SUBSTRING(STR_IN FROM I + 1 FOR 1)) IN '0123456789ABCDEF') - 1;
            IF (HI < 0 OR LO < 0) THEN BEGIN
                STR_RES = NULL;  /* not an encoded form of ours */
                SUSPEND;
                EXIT;
            END
            STR_RES = STR_RES || ASCII_CHAR(BIN_XOR(HI * 16 + LO, 90));
            I = I + 2;
        END
    END
    SUSPEND;
END^

/* A certificate-list or signing request wakes the CRPT key job at its commit. */
CREATE TRIGGER S_EGAIS_REQUEST_AI_CRPT FOR S_EGAIS_REQUEST
ACTIVE AFTER INSERT POSITION 10
AS
BEGIN
    IF (NEW.REQUEST_TYPE IN (50, 52, 53)) THEN POST_EVENT 'SIGN_QUERY';
END^

SET TERM ; ^

COMMIT;
