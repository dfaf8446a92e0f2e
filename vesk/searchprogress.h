#ifndef SEARCHPROGRESS_H
#define SEARCHPROGRESS_H

#include <QElapsedTimer>
#include <QString>

class QProgressDialog;
class QWidget;

// The progress of a search over several levels: a window-modal dialog with
// "取消", shown at once when several levels are searched and after a moment for
// a single long one. While the dialog is hidden the window keeps painting but
// takes no input, so nothing can change under a running search.
class SearchProgress
{
public:
    explicit SearchProgress(QWidget* owner);
    ~SearchProgress();
    SearchProgress(const SearchProgress&) = delete;
    SearchProgress& operator=(const SearchProgress&) = delete;

    // Called before and during each level; false once the user asked to stop.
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
