#ifndef SEARCHPROGRESS_H
#define SEARCHPROGRESS_H

#include <QElapsedTimer>
#include <QString>

class QProgressDialog;
class QWidget;

// The progress of a search: an application-modal dialog with "取消", shown only
// once the search has run for showAfterMs, however many levels it searches, so
// that a quick search never flashes a window. While the dialog is hidden the
// window keeps painting but takes no input, so nothing can change under a
// running search.
class SearchProgress
{
public:
    explicit SearchProgress(QWidget* owner);
    ~SearchProgress();
    SearchProgress(const SearchProgress&) = delete;
    SearchProgress& operator=(const SearchProgress&) = delete;

    // How long a search runs before its dialog is shown (about a second); tests
    // set it to 0 to see the dialog at once, or very high to never see it.
    static int showAfterMs;

    // Called before and during each level; false once the user asked to stop.
    // Each call with the dialog shown is told to DesktopHooks::progressed.
    bool step(int level, int levels, const QString& levelTitle);
    // Closes the dialog.
    void finish();
    bool wasShown() const { return shown; }

private:
    QWidget* owner = nullptr;
    QProgressDialog* dialog = nullptr;
    QElapsedTimer clock;
    bool shown = false;
};

#endif // SEARCHPROGRESS_H
