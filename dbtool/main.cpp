/*
 * Starts the database tool: QorDbMain does all the work and its result is the exit code.
 */
#include "uDbSetup.h"

int main(int argc, char** argv) {
    return QorDbMain(argc, argv);
}
