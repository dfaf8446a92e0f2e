#ifndef STARTUP_H
#define STARTUP_H

// The course of one run of the desktop program on an existing QApplication: the
// Chinese base translation and font, the hidden main window, the login dialog,
// the post-login initialisation, the operation log, the web service, the event
// loop, and the shutdown with its final database backup. Returns the exit code.
class Startup
{
public:
    static int run();
    // Sets a simplified-Chinese application font, and simplified-Chinese faces in
    // place of the forms' "宋体" and "仿宋" where those are not installed.
    static void applyChineseFont();
};

#endif // STARTUP_H
