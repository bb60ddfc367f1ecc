/*
 * Hands control to run, which ends the process itself.
 */
#include "lib/run.h"

int main() { tallyvane::lib::run(); }
