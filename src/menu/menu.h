// The program's front end: the menu loop that shows the numbered menu, reads
// the operator's choice and runs one stock command, over and over, until the
// operator chooses 0 or the console input ends. The menu is one table of
// choices and what each runs (menu.cpp); a new command is a new row there.
#ifndef POL_STOCK_MENU_MENU_H_
#define POL_STOCK_MENU_MENU_H_

#include "console/console.h"

namespace pol {

// Prepares the process (platform/process.h), then runs the menu on standard
// input and output. Returns the process exit status, always 0.
int run_menu();

// Runs the menu on `con`. Returns 0 when the operator chooses 0 or the input
// ends.
int run_menu(console& con);

}  // namespace pol

#endif  // POL_STOCK_MENU_MENU_H_
