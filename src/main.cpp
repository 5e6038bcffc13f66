/*
 * Passes the arguments to pellan::run, whose result becomes the exit status.
 */
#include "lib.h"

int main(int argc, char** argv) { return pellan::run(argc, argv); }
