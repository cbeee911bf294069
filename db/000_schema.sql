/* The scripts of db/ applied to this database by qoregais-db: one row per script,
   with the hash of its text and the version of the program that applied it. */
CREATE TABLE QOR_SCHEMA_HISTORY (
    SCRIPT_NAME     VARCHAR(100) NOT NULL,
    SCRIPT_HASH     VARCHAR(16) NOT NULL,
    PROGRAM_VERSION VARCHAR(20),
    APPLIED_AT      TIMESTAMP,
    CONSTRAINT PK_QOR_SCHEMA_HISTORY PRIMARY KEY (SCRIPT_NAME)
);

COMMIT;
