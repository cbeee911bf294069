// velmok TOKEN | EVENTS | <word>: one CRPT task per run (see VelmokMain.h).
#include "VelmokMain.h"

int main(int argc, char** argv) {
    return VelmokMain(argc, argv);
}
