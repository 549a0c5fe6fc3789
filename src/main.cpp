/*
 * Hands the process's arguments to run_command_line and returns its status.
 */
#include "menu/command_line.h"

int main(int argc, char** argv) { return pol::run_command_line(argc, argv); }
