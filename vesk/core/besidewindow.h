#ifndef BESIDEWINDOW_H
#define BESIDEWINDOW_H

#include <functional>

// Runs work on a thread of its own and waits for it. Called on the GUI
// thread, it lets the window paint meanwhile, user input waiting, so that
// work that takes long (a large workbook, a program that is slow to start)
// never freezes the window.
void runBesideWindow(const std::function<void()>& work);

#endif // BESIDEWINDOW_H
