/* Discount cards: the back office's own settings table, from which the card sync job
   reads the central office's card service (UID 'PUBLIC', OBJECT 'DISCOUNTS'), and the
   warehouse details whose INN and KPP identify the organisation at log-in. The card
   movements themselves are requests of type 38 in S_EGAIS_REQUEST. */

/* The back office's settings, one value per user (or 'PUBLIC'), object and sub-object. */
CREATE TABLE U_SETTINGS (
    UID        VARCHAR(50) NOT NULL,
    OBJECT     VARCHAR(100) NOT NULL,
    SUB_OBJECT VARCHAR(100) NOT NULL,
    PARAMS     VARCHAR(4000),
    CONSTRAINT PK_U_SETTINGS PRIMARY KEY (UID, OBJECT, SUB_OBJECT)
);

/* Branches; the row with ID 0 is the main office, SKLAD1 its main warehouse. */
CREATE TABLE S_FILIALI (
    ID     INTEGER NOT NULL,
    NAME   VARCHAR(255),
    SKLAD1 INTEGER,
    CONSTRAINT PK_S_FILIALI PRIMARY KEY (ID)
);

/* The legal details of a warehouse: INN, KPP (RNN where a KPP is not used). */
CREATE TABLE S_REKVIZITI_SKLADA (
    SKLAD INTEGER NOT NULL,
    INN   VARCHAR(12),
    KPP   VARCHAR(9),
    RNN   VARCHAR(20),
    CONSTRAINT PK_S_REKVIZITI_SKLADA PRIMARY KEY (SKLAD)
);

COMMIT;
