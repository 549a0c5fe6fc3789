/*
 * Runs the menu and gives its result as the exit status.
 */
#include "menu/menu.h"

int main() { return pol::run_menu(); }
