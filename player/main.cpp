/*
 * Passes the arguments to CinerunMain and returns its exit code.
 */
#include "player/program.h"

int main(int argc, char** argv) { return CinerunMain(argc, argv); }
