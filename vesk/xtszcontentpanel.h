#ifndef XTSZCONTENTPANEL_H
#define XTSZCONTENTPANEL_H

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "business/bufolder.h"
#include "datamodel/veskcategorytreeviewmodelitem.h"
#include "restoremark.h"
#include "userdataforui.h"

QT_BEGIN_NAMESPACE
class Ui_XtszContentPanel;
QT_END_NAMESPACE
class XTSZ_Widget;
class FullSearchText;

// The action panel of the settings page: one row of tool buttons for units,
// categories, user management and the backup and restore of the database, the
// electronic files and everything at once. The six unit and category buttons
// follow the kind of tree node last clicked; every change of units or
// categories ends with the reload of the page.
class XtszContentPanel : public QWidget
{
    Q_OBJECT

public:
    explicit XtszContentPanel(QWidget* parent = nullptr);
    ~XtszContentPanel() override;

    void setUserData(UserDataForUI* context);
    void setData(VeskCategoryTreeViewModelItem* item);
    // Applies the enable rules of the six unit and category buttons.
    void updateUI();
    // Forgets the node last clicked, whose item every reload of the configuration
    // tree deletes, and disables the six unit and category buttons until the
    // next click.
    void forgetItem();

    // Copy every file below source to the same relative path below target, with
    // a progress dialog and its cancel button; count grows by one per copied
    // file. "" on success; else the reason: the first failed copy, a refused
    // pair of folders, or a cancel (then cancelled() is true).
    QString backupFolder(QString& source, QString& target, int& count);
    QString restoreFolder(QString& source, QString& target, int& count);
    // True when the last folder copy was cancelled by the user.
    bool cancelled() const { return walkCancelled; }

    // Test seam standing in for a crash of a one-key restore: asked as each
    // step begins ("files", "fullsearchindex", "xlsx", "db") with 0, and after
    // each file of a folder step with the files of that step copied so far.
    // True ends the restore there as a killed program would: no message, no log
    // line, the restore mark left, the pages written ahead of the catalogue
    // never committed. A catalogue restore asks it once, with the step
    // "catalogue index", after the catalogue is restored and before the
    // index follows it. A files restore (原文还原) asks it with the step
    // "files restore" and 0 once its mark is written, before the records'
    // documents are cleared; with "files restore cleared" and 0 once their
    // clearing is stored, before the first copy; with "files restore" after
    // each file and the files copied so far; and with "files restore done"
    // and the files copied after the last copy, before the closing message
    // and the removal of its mark.
    static std::function<bool(const QString& step, int copied)> restoreCrashHook;
    // Test seam standing in for a crash of a backup: a one-key backup asks it
    // after each file of its folder parts ("files", "xlsx") with the files of
    // that part copied so far, a files backup (原文备份) with the step
    // "files backup". True ends the backup there as a killed program would:
    // no message, no log line, the backup's marks left, the catalogue's copy
    // never put in place.
    static std::function<bool(const QString& step, int copied)> backupCrashHook;
    // Test seam: called by a one-key backup after each part it copied
    // ("files", "fullsearchindex", "xlsx"), while it holds the index against
    // writers, so that a test lets another program work in between.
    static std::function<void(const QString& part)> backupStepHook;

private slots:
    void on_adduint_toolButton_clicked();
    void on_editunit_toolButton_clicked();
    void on_removeunit_toolButton_clicked();
    void on_addCategory_toolButton_clicked();
    void on_editcategory_toolButton_clicked();
    void on_removecategory_toolButton_clicked();
    void on_userManger_toolButton_clicked();
    void on_backupDatabase_toolButton_clicked();
    void on_restoryDatabase_toolButton_clicked();
    void on_backupFiles_toolButton_clicked();
    void on_restoreFiles_toolButton_clicked();
    void on_oneKeyBackup_toolButton_clicked();
    void on_oneKeyRestore_toolButton_clicked();

private:
    QString walk(const QString& title, const QString& source, const QString& target, int& count);
    // Copies one part of the data directory ("files", "fullsearchindex" or "xlsx")
    // between the data directory and a one-key backup folder.
    QString copyPart(const QString& part, const QString& folder, bool backup, int& count);
    // The folder of a part (made when missing) below the folder of a one-key
    // backup, opened as the walks open a backup's folders: *left when it is
    // a link into the data directory, which nothing is written through.
    BuFolder backupPartFolder(const QString& folder, const QString& part, bool* left, int* error = nullptr) const;
    // The data directory known by what it is: what a backup must not write into.
    BuFolderPlace dataPlace() const;
    // "" when a backup may be written into folder (or, when it is not there
    // yet, below the nearest folder above it that is), else the reason to
    // refuse it: it is the data directory itself, or lies in the folder the
    // program empties when it starts ("temp") or in a part the one-key backup
    // copies, or its place cannot be told. Told by what the folders are,
    // whatever way leads there.
    // The folder is named as shown when given (a folder the user chose, when
    // the one checked is the folder it is).
    QString backupPlaceRefusal(const QString& folder, const QString& shown = QString()) const;
    // "" when the folder the user chose (folder, or the nearest folder above
    // it that stands) is none of the data directory's folders, nor one above
    // it, by what it holds (PlaceProbe); else the refusal that check gives for
    // the path of the folder it is ("" when that folder is allowed), or, when
    // that cannot be told, the refusal naming folder (a restore reads a
    // folder it may not write into: then it is allowed when its device and
    // inode tell it outside the data directory). Sets probedChosen to the
    // folder probed when it is folder.
    QString probeRefusal(const QString& folder, bool restore, const std::function<QString(const QString& real)>& check);
    // What the walks of the operation left (links, links that lead nowhere,
    // parts, entries that are neither folder nor file, mounts, folders too
    // deep or shown again): how many.
    int leftCount() const;
    // Forgets what earlier walks left, as an operation begins.
    void forgetLeft();
    // Tells the end of a run that did its work: whole in a 提示 box when it
    // left nothing, else unfinished with how many it left and where (verb:
    // "备份", "还原") in a 警告 box; note follows either.
    void tellEnd(const QString& whole, const QString& unfinished, const QString& verb,
                 const QString& note = QString()) const;
    // Backs the three parts up in order; false when a copy failed (*error
    // then holds the reason) or was cancelled, neither of which is shown yet.
    bool backupParts(const QString& folder, int& count, const QList<QPair<QString, qint64>>& needs, QString* error);
    // Holds the index's write lock through index, waiting a few seconds for
    // another writer while the window paints; false when it is not held.
    static bool holdIndex(FullSearchText& index);
    // After a catalogue was restored without its index: the index is emptied
    // and every record marked as not indexed. "" or the note for the message
    // (what was emptied, or why it could not be); heldDocuments: whether the
    // index held documents before; prefix: what the note begins with.
    static QString emptyIndex(const QString& dataPath, bool heldDocuments, const QString& prefix);
    // The folder of a one-key operation; "" when none was chosen or when it
    // shares a part with the data directory (then refused with a message).
    // restore: the folder is read from, not written into.
    QString chooseOneKeyFolder(const QString& caption, QWidget* owner, bool restore);
    // "" when folder (named as shown when given) and the data directory share
    // no part (db, files, fullsearchindex, xlsx): no part of one is the
    // other's or lies in it; else the walk's refusal.
    QString sharedPartRefusal(const QString& folder, const QString& shown = QString()) const;
    // The free space a one-key restore from folder (or a backup into it) needs,
    // part by part in order, the database last; SpaceCheck of their sum.
    // A restore's files part is walked as its copy walks it (leftOut: the
    // entries it leaves out): *files receives the files the copy writes,
    // below "files/", and *unread the first it could not read ("" for none).
    QList<QPair<QString, qint64>> restoreNeeds(const QString& folder, const QStringList& skipped,
                                               const std::function<bool(const QString& relative)>& leftOut,
                                               QStringList* files, QString* unread) const;
    QList<QPair<QString, qint64>> backupNeeds(const QString& folder) const;
    // Shows a cancelled or failed walk; true when the walk succeeded.
    bool walkSucceeded(const QString& error, const QString& cancelText);
    // The page: the panel's third ancestor (right side, splitter, page); null
    // when the panel is not on a settings page.
    XTSZ_Widget* page() const;
    // The reload of the page; nothing happens without a page.
    void reloadPage();
    // After a restored database: the page's reload, or without a page the reload
    // of the business layer's configuration.
    void reloadAfterRestore();
    // Takes the restore lock of the data directory for a restore; false with
    // the reason to show when another program restores there or works there,
    // or when the lock cannot be made.
    static bool takeRestoreLock(RestoreMark::Lock& lock, QString* reason);
    int selectedKind() const;
    void* selectedData() const;

    Ui_XtszContentPanel* ui;
    VeskCategoryTreeViewModelItem* item = nullptr; // not owned; valid until the next reload
    UserDataForUI* context = nullptr;              // not owned
    bool walkCancelled = false;
    // Set for the walks of a one-key operation, which checked the free space
    // for all its parts: the free space the walk leaves to the later parts.
    bool walkSpaceChecked = false;
    qint64 walkReserve = 0;
    // The links that the walks of the operation left, and what they left in
    // their sources that is neither a folder nor a file, by full paths; and
    // the note of both for the closing message (verb: "备份", "还原").
    QStringList walkLinksLeft;
    // The parts of a one-key backup that were links and not backed up there,
    // each with what was not ("目录（数据库）", "全文索引").
    QList<QPair<QString, QString>> partLinksLeft;
    QStringList walkOthersLeft;
    // Folders of the source a walk left: their numbers those of a folder above them.
    QStringList walkRepeatsLeft;
    QStringList walkDanglingLeft;
    // Mounts of the target a walk left (XtszFolderWalk::mountsLeft),
    // folders of the source too deep to walk (XtszFolderWalk::deepLeft), and
    // folders of the source that show a folder above them again
    // (XtszFolderWalk::loopsLeft).
    QStringList walkMountsLeft;
    QStringList walkDeepLeft;
    QStringList walkLoopsLeft;
    // The folder the user chose for a backup (its path and what it is), as
    // probeRefusal probed it: the walks and the one-key backup's parts write
    // into it, or directly below it, only while it is that folder.
    bool probedChosenSet = false;
    BuFolder::Identity probedChosen;
    QString probedChosenPath;
    // The folder probeRefusal probed (the chosen one, or the nearest above it
    // that stood, with the names below it in probedRest), open; and the
    // chosen folder reached from it by openChosen, open for reading: every
    // mark, part folder and copy a backup writes in the chosen folder goes
    // through that handle, never through the chosen path.
    std::shared_ptr<BuFolder> probedOpen;
    QString probedRest;
    std::shared_ptr<const BuFolder> chosenOpen;
    // After probeRefusal allowed folder: opens chosenOpen from the probed
    // folder (making the names below it that are missing, each from the one
    // above without following a link), the path checked to lead there still.
    // "" when open; *left when the path now is a link that leads elsewhere
    // (nothing is to be written then), else the refusal.
    QString openChosen(const QString& folder, bool* left);
    // Lets go of what probeRefusal and openChosen kept.
    void forgetChosen();
    QString leftNote(const QString& verb) const;
    // The step of a restore that the walk runs, for restoreCrashHook, and of
    // a backup, for backupCrashHook; whether the hook ended the walk.
    QString restoreStep;
    QString backupStep;
    bool walkCrashed = false;
    // Set for a walk whose files put in place are kept in walkCopied, by
    // their paths below its source (XtszFolderWalk::copiedFiles).
    bool walkKeepCopied = false;
    QStringList walkCopied;
    // A files restore's walk: which copies are compared with the files they
    // replace, and what is done before those that differ are put in place
    // (XtszFolderWalk::compared, beforeChange). Empty: nothing.
    std::function<bool(const QString& relative)> walkCompared;
    std::function<QString(const QStringList& relatives)> walkBeforeChange;
    // A one-key restore's walk of a part: the entries the backup lacked,
    // left as they are live (XtszFolderWalk::Rules::leftOut). Empty: none.
    std::function<bool(const QString& relative)> walkLeftOut;
    // A files backup's walk: told the names directly in the target that its
    // copies go into, before the first (XtszFolderWalk::listed). Empty: nothing.
    std::function<void(const QStringList& names)> walkListed;
    // Every entry the walks of the operation left, by its full path.
    QStringList leftPaths() const;
    // What a one-key backup into folder left, as its record keeps it: note,
    // its closing words, and each entry by its path below folder, told apart
    // by whether it holds the program's data.
    RestoreMark::Lacking backupLacking(const QString& folder, const QString& note) const;
};

#endif // XTSZCONTENTPANEL_H
