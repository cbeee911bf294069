#pragma once
// The command qoregais-db: creates the back office's database with the WIN1251
// character set, or applies the db/ scripts to an existing one, and says what it did.
int QorDbMain(int argc, char** argv);
