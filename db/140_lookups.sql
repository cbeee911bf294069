/* A line's excise marks in the order they were stored. The statements that read one
   line's marks (EGAIS_DOC_TABLE_ID = :ID, ORDER BY ID) find them here instead of
   walking the whole table's primary key in ID order. */
CREATE INDEX IX_RG_EGAIS_DOC_PDF417_LINE_ID ON RG_EGAIS_DOC_PDF417 (EGAIS_DOC_TABLE_ID, ID);
