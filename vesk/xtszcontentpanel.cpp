#include "xtszcontentpanel.h"
#include "ui_xtszcontentpanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QProgressDialog>
#include <QSet>

#include "backupcatalogue.h"
#include "business/bupath.h"
#include "business/business.h"
#include "business/busysarchivescategory.h"
#include "business/busyscompany.h"
#include "desktophooks.h"
#include "heldfilechanges.h"
#include "journal/filelogger.h"
#include "mainwindow.h"
#include "restoremark.h"
#include "textfind/fullsearchtext.h"
#include "usermanagermentdialog.h"
#include "xtsz_newcategorydialog.h"
#include "xtsz_unitdialog.h"
#include "xtsz_widget.h"
#include "xtszcategorydialogentry.h"
#include "xtszfolderwalk.h"
#include "filetransfer.h"
#include "placeprobe.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/stat.h>

namespace {

// The progress dialog is painted and its cancel button read at most this often.
const int kPaintEveryMs = 20;
// How long a one-key backup waits for another writer of the index, as an
// index run does.
const int kIndexWaitMs = 5000;
// The parts of the data directory that the one-key operations copy, in order.
const char* const kParts[] = {"files", "fullsearchindex", "xlsx"};

// The step a files restore (原文还原) gives restoreCrashHook, and a files
// backup (原文备份) backupCrashHook.
const QString kFilesRestoreStep = QStringLiteral("files restore");
const QString kFilesRestoreClearedStep = QStringLiteral("files restore cleared");
const QString kFilesRestoreDoneStep = QStringLiteral("files restore done");
const QString kFilesBackupStep = QStringLiteral("files backup");

const QString kTip = QStringLiteral("提示");
const QString kError = QStringLiteral("错误");
const QString kFailed = QStringLiteral("失败");
// What a walk or a one-key part left as a mount of the target is.
const QString kMountPoint = QStringLiteral("是另一个文件系统或文件夹的挂载点");
const QString kWarning = QStringLiteral("警告");

void log(const QString& action, const QString& detail)
{
    FileLogger().write(QStringLiteral("admin"), action, detail);
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The room a database file takes with its log, in whole blocks; 0 when missing.
qint64 databaseBytes(const QString& file)
{
    qint64 bytes = 0;
    for (const char* suffix : {"", "-wal"}) {
        const QFileInfo info(file + QLatin1String(suffix));
        if (info.isFile())
            bytes += (info.size() + 4095) / 4096 * 4096;
    }
    return bytes;
}

// A database copied over a live one through a private checked copy and the
// live one's log: the copy, the log and what the live file grows by.
qint64 overwriteBytes(qint64 copy, qint64 live)
{
    return copy + copy + qMax(qint64(0), copy - live);
}

// What a one-key restore has restored and what not, for the message and the
// log line of a restore that stops part-way.
struct RestoreReport
{
    explicit RestoreReport(const QString& folder)
        : folder(folder)
    { }

    static QString label(const QString& part)
    {
        if (part == QLatin1String("files"))
            return QStringLiteral("电子文件");
        if (part == QLatin1String("fullsearchindex"))
            return QStringLiteral("全文索引");
        if (part == QLatin1String("xlsx"))
            return QStringLiteral("报表模板");
        return QStringLiteral("目录");
    }
    // The first pending part is restored, with count files.
    void done(int count)
    {
        const QString part = pending.takeFirst();
        const bool counted = part == QLatin1String("files") || part == QLatin1String("xlsx");
        restored << (counted ? label(part) + QStringLiteral("%1件").arg(count) : label(part));
    }
    // The first pending part failed after count of its files: the message in a
    // box titled title and the same in the log.
    void fail(const QString& title, const QString& error, int count)
    {
        QStringList missing;
        for (const QString& part : pending)
            missing << label(part);
        if (count > 0) {
            restored << label(pending.first()) + QStringLiteral("%1件").arg(count);
            missing.first() = QStringLiteral("其余") + missing.first();
        }
        const QString summary = QStringLiteral("还原未完成，已还原：")
                                + (restored.isEmpty() ? QStringLiteral("无") : restored.join(QStringLiteral("、")))
                                + QStringLiteral("\n未还原：") + missing.join(QStringLiteral("、"));
        FileLogger().write(QStringLiteral("admin"), QStringLiteral("oneKeyRestoreFailed"),
                           folder + QStringLiteral("；") + QString(summary).replace(QLatin1Char('\n'), QStringLiteral("；"))
                               + QStringLiteral("；") + QString(error).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        DesktopHooks::critical(nullptr, title, error + QLatin1Char('\n') + summary);
    }

    QString folder;
    QStringList pending; // parts still to restore, in order, the database last
    QStringList restored;
};

} // namespace

std::function<bool(const QString& step, int copied)> XtszContentPanel::restoreCrashHook;
std::function<bool(const QString& step, int copied)> XtszContentPanel::backupCrashHook;
std::function<void(const QString& part)> XtszContentPanel::backupStepHook;

namespace {

// "" when no category folder that a restore from backupFiles writes into
// below dataFiles is a link; else the refusal of the first that is: a copy
// through it would replace another category's files, or files elsewhere.
QString linkedCategoryFolder(const QString& backupFiles, const QString& dataFiles)
{
    const QStringList folders = QDir(backupFiles).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : folders) {
        QString refusal;
        if (BuPath::isFolderName(name) && BuPath::categoryFolder(dataFiles, name, &refusal).isEmpty())
            return refusal;
    }
    return QString();
}

// What a walk left by their paths, for its closing message: the first few
// named, then how many there were (counted as unit). "" for none. what
// says what they are and what was not done.
QString namedNote(const QStringList& paths, const QString& what, const QString& unit)
{
    if (paths.isEmpty())
        return QString();
    const int shown = 10;
    QString text = QStringLiteral("\n[%1]").arg(QStringList(paths.mid(0, shown)).join(QStringLiteral("]、["))) + what;
    if (paths.size() > shown)
        text += QStringLiteral("（共%1个%2）").arg(paths.size()).arg(unit);
    return text;
}

// The links a walk left, with what lies behind them; verb says what was not
// done ("备份", "还原").
QString linksNote(const QStringList& links, const QString& verb)
{
    return namedNote(links, QStringLiteral("是链接，未%1其中的电子文件").arg(verb), QStringLiteral("链接"));
}

// What a walk left in its source that is neither a folder nor a file; verb as
// for linksNote.
QString othersNote(const QStringList& others, const QString& verb)
{
    return namedNote(others, QStringLiteral("是无效的链接或特殊文件，未%1").arg(verb), QString());
}

// What the parts after part (the database among them, which is written
// meanwhile) need of the free space.
qint64 reserveAfter(const QList<QPair<QString, qint64>>& needs, const QString& part)
{
    qint64 bytes = 0;
    bool after = false;
    for (const auto& need : needs) {
        if (after || need.first == QLatin1String("db"))
            bytes += need.second;
        after = after || need.first == part;
    }
    return bytes;
}

} // namespace

XtszContentPanel::XtszContentPanel(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_XtszContentPanel)
{
    ui->setupUi(this);
}

XtszContentPanel::~XtszContentPanel()
{
    delete ui;
}

void XtszContentPanel::setUserData(UserDataForUI* userData)
{
    if (context && context->business)
        disconnect(context->business->getCategoryTreeViewModel(), nullptr, this, nullptr);
    context = userData;
    // Every reload rebuilds the tree items: the clicked one goes with them.
    if (context && context->business) {
        connect(context->business->getCategoryTreeViewModel(), &QAbstractItemModel::modelAboutToBeReset, this,
                &XtszContentPanel::forgetItem);
    }
}

void XtszContentPanel::setData(VeskCategoryTreeViewModelItem* treeItem)
{
    item = treeItem;
    updateUI();
}

void XtszContentPanel::updateUI()
{
    if (!item)
        return;
    bool enabled[6];
    switch (item->type) {
    case VeskCategoryTreeViewModelItem::Root:
        enabled[0] = true;
        enabled[1] = enabled[2] = enabled[3] = enabled[4] = enabled[5] = false;
        break;
    case VeskCategoryTreeViewModelItem::Company:
        enabled[0] = enabled[4] = enabled[5] = false;
        enabled[1] = enabled[2] = enabled[3] = true;
        break;
    case VeskCategoryTreeViewModelItem::Category:
        enabled[0] = enabled[1] = enabled[2] = enabled[3] = false;
        enabled[4] = enabled[5] = true;
        break;
    default:
        return;
    }
    QWidget* const buttons[6]
        = {ui->adduint_toolButton,     ui->editunit_toolButton,     ui->removeunit_toolButton,
           ui->addCategory_toolButton, ui->editcategory_toolButton, ui->removecategory_toolButton};
    for (int i = 0; i < 6; ++i)
        buttons[i]->setEnabled(enabled[i]);
}

void XtszContentPanel::forgetItem()
{
    item = nullptr;
    for (QWidget* button :
         {static_cast<QWidget*>(ui->adduint_toolButton), static_cast<QWidget*>(ui->editunit_toolButton),
          static_cast<QWidget*>(ui->removeunit_toolButton), static_cast<QWidget*>(ui->addCategory_toolButton),
          static_cast<QWidget*>(ui->editcategory_toolButton), static_cast<QWidget*>(ui->removecategory_toolButton)})
        button->setEnabled(false);
}

int XtszContentPanel::selectedKind() const
{
    return item ? item->type : -1;
}

void* XtszContentPanel::selectedData() const
{
    return item ? item->data : nullptr;
}

XTSZ_Widget* XtszContentPanel::page() const
{
    QWidget* ancestor = parentWidget();
    for (int i = 0; i < 2 && ancestor; ++i)
        ancestor = ancestor->parentWidget();
    return qobject_cast<XTSZ_Widget*>(ancestor);
}

void XtszContentPanel::reloadPage()
{
    if (XTSZ_Widget* settings = page())
        settings->refesh();
}

void XtszContentPanel::reloadAfterRestore()
{
    if (page())
        reloadPage();
    else if (context)
        context->reloadConfiguration();
}

// ---------------------------------------------------------------------------
// Units, categories and users

void XtszContentPanel::on_adduint_toolButton_clicked()
{
    XTSZ_UnitDialog dialog(context, nullptr);
    dialog.setWindowTitle(QStringLiteral("新建单位"));
    if (DesktopHooks::exec(&dialog) == QDialog::Accepted)
        reloadPage();
}

void XtszContentPanel::on_editunit_toolButton_clicked()
{
    if (selectedKind() != VeskCategoryTreeViewModelItem::Company)
        return;
    XTSZ_UnitDialog dialog(context, nullptr);
    dialog.setWindowTitle(QStringLiteral("修改单位"));
    dialog.init(static_cast<BuVeskCompanyData*>(selectedData()));
    if (DesktopHooks::exec(&dialog) == QDialog::Accepted)
        reloadPage();
}

void XtszContentPanel::on_removeunit_toolButton_clicked()
{
    if (selectedKind() != VeskCategoryTreeViewModelItem::Company || !context || !context->business)
        return;
    const QString unitId = static_cast<BuVeskCompanyData*>(selectedData())->company.sysId;
    if (!DesktopHooks::ask(kTip, QStringLiteral("是否删除？"), QMessageBox::Information, QMessageBox::NoButton))
        return;
    BuSysCompany units(context->business->session());
    const QString error = units.remove(unitId);
    if (!error.isEmpty()) {
        DesktopHooks::critical(nullptr, kError, error);
        return;
    }
    reloadPage();
}

void XtszContentPanel::on_addCategory_toolButton_clicked()
{
    if (selectedKind() != VeskCategoryTreeViewModelItem::Company)
        return;
    BuVeskCompanyData* unit = static_cast<BuVeskCompanyData*>(selectedData());
    Xtsz_NewCategoryDialog dialog(unit->company.sysId, context, nullptr);
    dialog.setWindowTitle(QStringLiteral("新建档案"));
    dialog.init(unit->parent);
    if (DesktopHooks::exec(&dialog) == QDialog::Accepted)
        reloadPage();
}

void XtszContentPanel::on_editcategory_toolButton_clicked()
{
    if (selectedKind() != VeskCategoryTreeViewModelItem::Category)
        return;
    // The dialog edits the node in place; the reload also drops unsaved edits.
    if (runCategoryDialog(static_cast<BuVeskArchiveCategoryData*>(selectedData()), context))
        reloadPage();
}

void XtszContentPanel::on_removecategory_toolButton_clicked()
{
    if (selectedKind() != VeskCategoryTreeViewModelItem::Category || !context || !context->business)
        return;
    BuVeskArchiveCategoryData* category = static_cast<BuVeskArchiveCategoryData*>(selectedData());
    const QString unitId = category->company ? category->company->company.sysId : QString();
    const QString categoryId = category->category.sysId;
    if (!DesktopHooks::ask(kTip, QStringLiteral("是否删除？"), QMessageBox::Information, QMessageBox::NoButton))
        return;
    BuSysArchivesCategory categories(context->business->session(), unitId);
    const QString error = categories.remove(categoryId);
    if (!error.isEmpty()) {
        DesktopHooks::critical(nullptr, kError, error);
        return;
    }
    reloadPage();
}

void XtszContentPanel::on_userManger_toolButton_clicked()
{
    UserManagermentDialog dialog(context, nullptr);
    DesktopHooks::exec(&dialog);
}

// ---------------------------------------------------------------------------
// Backup and restore

bool XtszContentPanel::takeRestoreLock(RestoreMark::Lock& lock, QString* reason)
{
    const RestoreMark::Lock::State state = lock.take(reason);
    if (state == RestoreMark::Lock::Busy)
        *reason = RestoreMark::runningText();
    else if (state == RestoreMark::Lock::InUse)
        *reason = RestoreMark::inUseText();
    return state == RestoreMark::Lock::Taken;
}

bool XtszContentPanel::holdIndex(FullSearchText& index)
{
    QElapsedTimer waited;
    waited.start();
    while (!index.holdWriter(0)) {
        if (!index.writerBusy() || waited.elapsed() >= kIndexWaitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, kPaintEveryMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(kPaintEveryMs / 4));
    }
    return true;
}

QString XtszContentPanel::emptyIndex(const QString& dataPath, bool heldDocuments, const QString& prefix)
{
    // The restored catalogue comes without its index: the index is emptied
    // and every record marked as not indexed, to be indexed again.
    QString error = FullSearchText::clearIndex(dataPath);
    if (error.isEmpty())
        error = Business::clearFullSearchMarks();
    const QString lead = QLatin1Char('\n') + prefix;
    if (!error.isEmpty())
        return lead + (prefix.isEmpty() ? QString() : QStringLiteral("，")) + QStringLiteral("清空全文索引失败：")
               + error;
    if (heldDocuments)
        return lead + (prefix.isEmpty() ? QString() : QStringLiteral("："))
               + QStringLiteral("已清空全文索引，请重新建立全文索引");
    return QString();
}

QString XtszContentPanel::leftNote(const QString& verb) const
{
    QString parts;
    for (const auto& left : partLinksLeft) {
        QFileInfo info(left.first);
        const bool dangling = info.isSymLink() && !info.exists();
        // No link but a mount: one that leads where the backup must not write.
        const bool mount = !info.isSymLink() && info.isDir() && BuFolder::open(left.first).mountRoot();
        parts += QStringLiteral("\n[%1]%2，未%3")
                     .arg(left.first,
                          dangling ? QStringLiteral("是无效的链接（指向的位置不存在）")
                          : mount  ? kMountPoint
                                   : QStringLiteral("是链接"),
                          verb + left.second);
    }
    const QString dangling = namedNote(
        walkDanglingLeft, QStringLiteral("是无效的链接（指向的位置不存在），未%1其中的电子文件").arg(verb),
        QStringLiteral("链接"));
    const QString repeats = namedNote(
        walkRepeatsLeft,
        QStringLiteral("与其上层文件夹的设备号和索引节点号相同，无法确定是否为同一文件夹，未%1其中的电子文件").arg(verb),
        QStringLiteral("文件夹"));
    const QString mounts
        = namedNote(walkMountsLeft, kMountPoint + QStringLiteral("，未%1其中的电子文件").arg(verb), QStringLiteral("挂载点"));
    const QString deep = namedNote(
        walkDeepLeft,
        QStringLiteral("%1，未%2其中的电子文件").arg(BuFolder::errorText(BuFolder::TooDeep), verb),
        QStringLiteral("文件夹"));
    const QString loops = namedNote(
        walkLoopsLeft, QStringLiteral("与其上层的一个文件夹是同一个文件夹（该文件夹挂载于自身之内），未%1其中的电子文件").arg(verb),
        QStringLiteral("文件夹"));
    return linksNote(walkLinksLeft, verb) + dangling + mounts + parts + othersNote(walkOthersLeft, verb) + repeats
           + loops + deep;
}

QStringList XtszContentPanel::leftPaths() const
{
    QStringList paths = walkLinksLeft + walkDanglingLeft + walkOthersLeft + walkRepeatsLeft + walkMountsLeft
                        + walkDeepLeft + walkLoopsLeft;
    for (const auto& part : partLinksLeft)
        paths << part.first;
    return paths;
}

RestoreMark::Lacking XtszContentPanel::backupLacking(const QString& folder, const QString& note) const
{
    RestoreMark::Lacking lacking;
    lacking.note = note;
    const QString chosen = QDir::cleanPath(folder);
    const QString data = withSlash(QDir::cleanPath(context->dataPath));
    const auto heldBelow = HeldFileChanges::holdsFile(context->business, true);
    for (const QString& left : leftPaths()) {
        const QString path = QDir::cleanPath(left);
        // Left in the data directory: an entry of a part that is neither a
        // folder nor a file (a link, a FIFO, a socket, a device) holds none
        // of the program's data unless a record holds it, or a file below it.
        // A folder left (too deep to walk, a folder shown again, one whose
        // numbers repeat one above it) may hold record files: data.
        if (path.startsWith(data)) {
            const QString relative = path.mid(data.size());
            const QString part = relative.section(QLatin1Char('/'), 0, 0);
            const QString below = relative.section(QLatin1Char('/'), 1);
            struct stat status;
            const bool other = ::lstat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISDIR(status.st_mode)
                               && !S_ISREG(status.st_mode);
            const bool none = other && !below.isEmpty()
                              && (part != QLatin1String("files") || (heldBelow && !heldBelow(below)));
            (none ? lacking.none : lacking.data) << relative;
            continue;
        }
        // Left in the backup's folder (a part, a folder of it that is a
        // link or a mount): what the data directory holds there is not in
        // the backup.
        lacking.data << (path.startsWith(chosen + QLatin1Char('/')) ? path.mid(chosen.size() + 1) : QString());
    }
    return lacking;
}

void XtszContentPanel::forgetLeft()
{
    walkLinksLeft.clear();
    walkDanglingLeft.clear();
    walkOthersLeft.clear();
    walkRepeatsLeft.clear();
    walkMountsLeft.clear();
    walkDeepLeft.clear();
    walkLoopsLeft.clear();
    partLinksLeft.clear();
}

int XtszContentPanel::leftCount() const
{
    return walkLinksLeft.size() + walkDanglingLeft.size() + partLinksLeft.size() + walkOthersLeft.size()
           + walkRepeatsLeft.size() + walkMountsLeft.size() + walkDeepLeft.size() + walkLoopsLeft.size();
}

void XtszContentPanel::tellEnd(const QString& whole, const QString& unfinished, const QString& verb,
                               const QString& note) const
{
    if (leftCount() == 0) {
        DesktopHooks::information(nullptr, kTip, whole + note);
        return;
    }
    DesktopHooks::message(nullptr, QMessageBox::Warning, kWarning,
                          unfinished + QStringLiteral("，另有%1处未%2：").arg(leftCount()).arg(verb) + leftNote(verb)
                              + note);
}

QString XtszContentPanel::backupFolder(QString& source, QString& target, int& count)
{
    return walk(QStringLiteral("备份文件"), source, target, count);
}

QString XtszContentPanel::restoreFolder(QString& source, QString& target, int& count)
{
    return walk(QStringLiteral("还原文件"), source, target, count);
}

QString XtszContentPanel::walk(const QString& title, const QString& source, const QString& target, int& count)
{
    walkCancelled = false;
    const QString refusal = XtszFolderWalk::refusal(source, target);
    if (!refusal.isEmpty())
        return refusal;

    // Window-modal over the main window: while the walk runs no other action
    // (nor a module switch that would delete this page) can start.
    QProgressDialog dialog(QString(), QStringLiteral("取消"), 0, 100, this);
    dialog.setBackgroundRole(QPalette::Window);
    dialog.setWindowTitle(title);
    dialog.setWindowModality(Qt::WindowModal);
    // A cancel must survive the value reaching the maximum.
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setMinimumDuration(0);
    dialog.setMinimumWidth(480);
    dialog.show();

    QElapsedTimer clock;
    clock.start();
    qint64 painted = -kPaintEveryMs;
    int shownValue = 0;
    XtszFolderWalk walker;
    // The data directory's files tree, on either side: no link in it is
    // followed, and the names of scratch form that records hold are files.
    const bool backup = title == QStringLiteral("备份文件");
    if (context) {
        const QString files = QDir::cleanPath(context->dataPath + QStringLiteral("files"));
        walker.rules.sourceFiles = QDir::cleanPath(source) == files;
        walker.rules.targetFiles = QDir::cleanPath(target) == files;
        if (walker.rules.sourceFiles || walker.rules.targetFiles)
            walker.rules.held = HeldFileChanges::holdsFile(context->business);
        // A backup writes nothing into the data directory, whatever links
        // and mounts the folder it writes into holds; the folder the user
        // chose was probed before.
        if (backup) {
            // What a killed program left in the data directory's folder the
            // backup reads goes, while no other program works there.
            const QString data = withSlash(QDir::cleanPath(context->dataPath));
            if (withSlash(QDir::cleanPath(source)).startsWith(data)) {
                walker.rules.whileAlone
                    = [data](const std::function<void()>& work) { return RestoreMark::alone(data, work); };
            }
            walker.rules.forbidden = dataPlace();
            walker.rules.probe = std::make_shared<PlaceProbe>(context->dataPath);
            const QString chosen = QDir::cleanPath(probedChosenPath);
            walker.rules.chosenRoot = probedChosenSet && QDir::cleanPath(target) == chosen;
            walker.rules.chosenAbove = probedChosenSet && QFileInfo(QDir::cleanPath(target)).path() == chosen;
            walker.rules.chosenFolder = probedChosen;
            if (walker.rules.chosenRoot || walker.rules.chosenAbove)
                walker.rules.chosenOpen = chosenOpen;
        } else {
            // A restore writes into the data directory's parts: a mount met
            // there that shows another of its folders, or the folder that
            // holds it, is written through never.
            const QString data = withSlash(QDir::cleanPath(context->dataPath));
            const QString into = QDir::cleanPath(target);
            if (into.startsWith(data) && into.size() > data.size()) {
                walker.rules.targetInData = into.mid(data.size());
                walker.rules.probe = std::make_shared<PlaceProbe>(context->dataPath);
            }
        }
    }
    walker.checkSpace = !walkSpaceChecked;
    walker.reserve = walkReserve;
    walker.keepCopied = walkKeepCopied;
    walker.compared = walkCompared;
    walker.beforeChange = walkBeforeChange;
    walker.rules.leftOut = walkLeftOut;
    walker.listed = walkListed;
    const QFontMetrics metrics(dialog.font());
    walker.beforeCopy = [&](const QString& file, int value) {
        shownValue = value;
        // Pending events before every file, so that a cancel is noticed once the
        // copy in progress is done; the label and the bar are repainted at most
        // every few milliseconds (setValue processes the events itself).
        if (clock.elapsed() - painted < kPaintEveryMs) {
            QCoreApplication::processEvents();
            return;
        }
        dialog.setLabelText(metrics.elidedText(file, Qt::ElideMiddle, 440));
        dialog.setValue(value);
        painted = clock.elapsed();
    };
    const int before = count;
    walker.stopAfterCopy = [&](int copied) {
        DesktopHooks::progressed(&dialog, shownValue, copied);
        const bool backup = !backupStep.isEmpty();
        const auto& crashHook = backup ? backupCrashHook : restoreCrashHook;
        if ((backup || !restoreStep.isEmpty()) && crashHook
            && crashHook(backup ? backupStep : restoreStep, copied - before)) {
            walkCrashed = true;
            return true;
        }
        return dialog.wasCanceled();
    };
    const QString error = walker.run(source, target, count);
    walkLinksLeft.append(walker.linksLeft());
    walkDanglingLeft.append(walker.danglingLeft());
    walkOthersLeft.append(walker.othersLeft());
    walkRepeatsLeft.append(walker.repeatsLeft());
    walkMountsLeft.append(walker.mountsLeft());
    walkDeepLeft.append(walker.deepLeft());
    walkLoopsLeft.append(walker.loopsLeft());
    walkCopied = walker.copiedFiles();
    dialog.done(0);
    walkCancelled = walker.stopped() && !walkCrashed;
    if (walkCancelled)
        return QStringLiteral("已取消");
    if (walker.refusedForSpace()) {
        return error + (backup ? QStringLiteral("\n没有备份任何文件") : QStringLiteral("\n没有还原任何文件"));
    }
    return error;
}

QString XtszContentPanel::copyPart(const QString& part, const QString& folder, bool backup, int& count)
{
    walkCancelled = false;
    QString inData = context->dataPath + part + QLatin1Char('/');
    QString inFolder = withSlash(folder) + part + QLatin1Char('/');
    if (!QFileInfo(backup ? inData : inFolder).isDir())
        return QString();
    if (part == QLatin1String("fullsearchindex")) {
        // The index is copied through SQLite, never as live files; its copy
        // makes the folder it writes into only when there is an index (the
        // live folder may hold no more than the lock of the index). A backup
        // writes it into the part's folder opened as the walks open theirs,
        // never through a link into the data directory.
        bool copied = false;
        QString error;
        if (!backup) {
            error = FullSearchText::restoreIndex(inFolder, context->dataPath, &copied);
        } else if (QFileInfo::exists(FullSearchText::indexFolder(context->dataPath) + FullSearchText::indexFileName())) {
            bool left = false;
            int cause = 0;
            const BuFolder into = backupPartFolder(folder, part, &left, &cause);
            if (left) {
                partLinksLeft.append({QDir::cleanPath(inFolder), QStringLiteral("全文索引")});
            } else if (!into.isOpen()) {
                error = QStringLiteral("全文索引备份失败，无法创建文件夹：") + inFolder + QStringLiteral("：")
                        + BuFolder::errorText(cause ? cause : EIO);
            } else {
                // Written through the open folder, named where the user chose it.
                error = FullSearchText::backupIndex(context->dataPath, into.handlePath(), &copied, inFolder, &cause);
                if (!error.isEmpty())
                    error += QStringLiteral("：") + BuFolder::errorText(cause);
            }
        }
        if (copied)
            ++count;
        return error;
    }
    // A backup makes the part's folder in the chosen folder from its handle
    // (a link of that name is left as it is, and named by the walk).
    if (backup && chosenOpen)
        chosenOpen->makeChild(part);
    else
        QDir().mkpath(backup ? inFolder : inData);
    return backup ? backupFolder(inData, inFolder, count) : restoreFolder(inFolder, inData, count);
}

BuFolder XtszContentPanel::backupPartFolder(const QString& folder, const QString& part, bool* left, int* error) const
{
    XtszFolderWalk::Rules rules;
    rules.forbidden = dataPlace();
    rules.probe = std::make_shared<PlaceProbe>(context->dataPath);
    int made = 0;
    // The chosen folder as it was checked, from its handle; another by its path.
    const bool chosen = chosenOpen && probedChosenSet && QDir::cleanPath(folder) == QDir::cleanPath(probedChosenPath);
    BuFolder parent = chosen ? chosenOpen->duplicate() : BuPath::openFolder(folder, true, &made);
    if (!parent.isOpen()) {
        *left = false;
        if (error)
            *error = made;
        return parent;
    }
    // The folder the user chose, as it was probed.
    BuFolder::Identity identity;
    if (probedChosenSet && QDir::cleanPath(folder) == QDir::cleanPath(probedChosenPath)
        && (!parent.identity(&identity) || identity != probedChosen)) {
        *left = true;
        return BuFolder();
    }
    return XtszFolderWalk::targetFolder(parent, part, rules, true, left, error);
}

BuFolderPlace XtszContentPanel::dataPlace() const
{
    return BuFolderPlace(BuFolder::open(context->dataPath));
}

QString XtszContentPanel::backupPlaceRefusal(const QString& folder, const QString& shown) const
{
    // The folder, or the nearest one above it that stands: the backup makes
    // the rest below that one.
    QString rest;
    int cause = 0;
    const BuFolder open = BuFolder::openNearest(folder, &rest, &cause);
    QString part;
    const BuFolderPlace::Where where = open.isOpen() ? dataPlace().where(open, &part, &cause) : BuFolderPlace::Untold;
    if (part == QLatin1String(".") && !rest.isEmpty())
        part = rest.section(QLatin1Char('/'), 0, 0);
    const QString named = QStringLiteral("：\n") + (shown.isEmpty() ? folder : shown) + QStringLiteral("\n没有备份任何文件");
    // A folder that cannot be climbed from is refused. One on a second mount
    // of the data directory's disk is the user's own choice: the walk still
    // leaves every link of it whose place cannot be told.
    if (where == BuFolderPlace::Untold && cause != 0)
        return QStringLiteral("无法确定备份文件夹是否位于数据目录之内（%1）").arg(BuFolder::errorText(cause)) + named;
    if (where != BuFolderPlace::Inside)
        return QString();
    if (part == QLatin1String("."))
        return QStringLiteral("备份文件夹不能是数据目录本身") + named;
    if (part == QLatin1String("temp"))
        return QStringLiteral("备份文件夹不能位于数据目录的temp文件夹之内（程序每次启动时清空该文件夹）") + named;
    QStringList copied{QStringLiteral("db")};
    for (const char* name : kParts)
        copied << QLatin1String(name);
    if (copied.contains(part))
        return QStringLiteral("备份文件夹不能位于数据目录的%1文件夹之内（一键备份复制该文件夹）").arg(part) + named;
    return QString();
}

QString XtszContentPanel::probeRefusal(const QString& folder, bool restore,
                                       const std::function<QString(const QString& real)>& check)
{
    forgetChosen();
    QString rest;
    int cause = 0;
    const BuFolder open = BuFolder::openNearest(folder, &rest, &cause);
    QString alias;
    const PlaceProbe::Result result
        = open.isOpen() ? PlaceProbe(context->dataPath).probe(open, &alias, &cause) : PlaceProbe::Untold;
    if (result == PlaceProbe::Untold) {
        // A restore only reads the folder it chose: one it may not write
        // into cannot be probed, and is known by what it is alone, when
        // that tells it outside the data directory (not a mount of the data
        // directory's disk that begins below its root).
        int climbed = 0;
        if (restore && open.isOpen() && (cause == EROFS || cause == EACCES || cause == EPERM)
            && dataPlace().where(open, nullptr, &climbed) == BuFolderPlace::Outside)
            return QString();
        // Named: the folder that could not be looked in, a folder of the
        // data directory's among them, else the one chosen.
        return QStringLiteral("无法确定所选文件夹是否位于数据目录之内（%1）：\n").arg(BuFolder::errorText(cause))
               + (alias.isEmpty() ? folder : alias)
               + (restore ? QStringLiteral("\n没有还原任何文件") : QStringLiteral("\n没有备份任何文件"));
    }
    if (rest.isEmpty()) {
        probedChosenSet = open.identity(&probedChosen);
        probedChosenPath = folder;
    }
    probedOpen = std::make_shared<BuFolder>(open.duplicate());
    probedRest = rest;
    if (result == PlaceProbe::Outside)
        return QString();
    return check(QDir::cleanPath(rest.isEmpty() ? alias : alias + QLatin1Char('/') + rest));
}

void XtszContentPanel::forgetChosen()
{
    probedChosenSet = false;
    probedOpen.reset();
    probedRest.clear();
    chosenOpen.reset();
}

QString XtszContentPanel::openChosen(const QString& folder, bool* left)
{
    *left = false;
    chosenOpen.reset();
    const QString refused = QStringLiteral("：\n") + folder + QStringLiteral("\n没有备份任何文件");
    BuFolder::Identity probed;
    if (!probedOpen || !probedOpen->isOpen() || !probedOpen->identity(&probed))
        return QStringLiteral("无法确定所选文件夹是否位于数据目录之内") + refused;
    // The path still leads to the folder probed: else what it leads to now
    // was never checked. A link is named as one, as the walks name theirs.
    QString way = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!probedRest.isEmpty())
        way = way.left(way.size() - probedRest.size() - 1);
    BuFolder::Identity now;
    QString below;
    const BuFolder again = BuFolder::openNearest(way.isEmpty() ? QStringLiteral("/") : way, &below);
    if (!again.isOpen() || !below.isEmpty() || !again.identity(&now) || now != probed) {
        struct stat own;
        *left = ::lstat(QFile::encodeName(QDir::cleanPath(folder)).constData(), &own) == 0 && S_ISLNK(own.st_mode);
        return *left ? QString() : QStringLiteral("所选文件夹在检查后已改变") + refused;
    }
    // Reached from the probed folder: itself, open for reading, or the
    // folders below it that the backup makes, each made and opened from the
    // one above without following a link.
    int cause = 0;
    QString link;
    BuFolder chosen = probedRest.isEmpty() ? BuFolder::open(probedOpen->handlePath(), &cause)
                                           : probedOpen->walk(probedRest, true, &cause, &link);
    if (!chosen.isOpen() && cause == ELOOP && !link.isEmpty()) {
        *left = true;
        return QString();
    }
    if (!chosen.isOpen() || !chosen.identity(&now)) {
        return QStringLiteral("无法打开文件夹（%1）").arg(BuFolder::errorText(cause ? cause : EIO)) + refused;
    }
    probedChosen = now;
    probedChosenSet = true;
    probedChosenPath = folder;
    chosenOpen = std::make_shared<const BuFolder>(std::move(chosen));
    return QString();
}

QList<QPair<QString, qint64>>
XtszContentPanel::restoreNeeds(const QString& folder, const QStringList& skipped,
                               const std::function<bool(const QString& relative)>& leftOut, QStringList* files,
                               QString* unread) const
{
    QList<QPair<QString, qint64>> needs;
    for (const char* name : kParts) {
        const QString part = QLatin1String(name);
        const QString from = withSlash(folder) + part + QLatin1Char('/');
        if (skipped.contains(part) || !QFileInfo(from).isDir())
            continue;
        if (part == QLatin1String("fullsearchindex")) {
            const QString live = FullSearchText::indexFolder(context->dataPath) + FullSearchText::indexFileName();
            needs.append({part, overwriteBytes(databaseBytes(from + FullSearchText::indexFileName()),
                                               databaseBytes(live))});
        } else if (part == QLatin1String("files")) {
            // One walk tells the room and what the copy writes: the names of
            // scratch form that records hold are files, as the copy's rules say.
            XtszFolderWalk::Rules rules;
            rules.held = HeldFileChanges::holdsFile(context->business);
            rules.leftOut = leftOut;
            needs.append({part, XtszFolderWalk::spaceNeeded(from, context->dataPath + part + QLatin1Char('/'), rules,
                                                            files, unread)});
        } else {
            needs.append({part, XtszFolderWalk::spaceNeeded(from, context->dataPath + part + QLatin1Char('/'))});
        }
    }
    needs.append({QStringLiteral("db"), overwriteBytes(databaseBytes(withSlash(folder) + QStringLiteral("db/adb.db")),
                                                       databaseBytes(context->dataPath + QStringLiteral("db/adb.db")))});
    return needs;
}

QList<QPair<QString, qint64>> XtszContentPanel::backupNeeds(const QString& folder) const
{
    QList<QPair<QString, qint64>> needs;
    for (const char* name : kParts) {
        const QString part = QLatin1String(name);
        const QString from = context->dataPath + part + QLatin1Char('/');
        if (!QFileInfo(from).isDir())
            continue;
        // The index and the database are written whole under scratch names
        // before they replace an earlier backup.
        if (part == QLatin1String("fullsearchindex"))
            needs.append({part, databaseBytes(from + FullSearchText::indexFileName())});
        else
            needs.append({part, XtszFolderWalk::spaceNeeded(from, withSlash(folder) + part + QLatin1Char('/'))});
    }
    needs.append({QStringLiteral("db"), databaseBytes(context->dataPath + QStringLiteral("db/adb.db"))});
    return needs;
}

void XtszContentPanel::on_backupDatabase_toolButton_clicked()
{
    QString file = DesktopHooks::saveFileName(nullptr, QStringLiteral("目录备份到文件："),
                                              MainWindow::m_currentQFileDialogDir, QStringLiteral("*.db"));
    if (file.isEmpty())
        return;
    MainWindow::m_currentQFileDialogDir = QFileInfo(file).absolutePath();
    if (!context) {
        DesktopHooks::critical(nullptr, kFailed, QStringLiteral("目录备份失败"));
        return;
    }
    // The place rules of every backup: never in the folder the program
    // empties when it starts, nor in a part the one-key backup copies, told
    // by what the folder is and by what it holds.
    const QString folder = QFileInfo(file).absolutePath();
    QString refused = backupPlaceRefusal(folder, file);
    if (refused.isEmpty())
        refused = probeRefusal(folder, false, [&](const QString& real) { return backupPlaceRefusal(real, file); });
    const bool probed = probedChosenSet;
    forgetChosen();
    if (!refused.isEmpty()) {
        DesktopHooks::critical(nullptr, kError, QStringLiteral("目录备份失败\n") + refused);
        return;
    }
    // Written into the folder as it was checked, through its open handle.
    int cause = 0;
    const BuFolder open = BuFolder::open(folder, &cause);
    BuFolder::Identity identity;
    if (!open.isOpen()) {
        DesktopHooks::critical(nullptr, kFailed,
                               QStringLiteral("目录备份失败：无法打开文件夹（%1）：\n").arg(BuFolder::errorText(cause))
                                   + folder);
        return;
    }
    if (!probed || !open.identity(&identity) || identity != probedChosen) {
        DesktopHooks::critical(nullptr, kFailed, QStringLiteral("目录备份失败：所选文件夹在检查后已改变：\n") + folder);
        return;
    }
    QString written = open.handlePath() + QLatin1Char('/') + QFileInfo(file).fileName();
    if (!Business::dbBackup(written)) {
        // The cause as the copy met it, and the folder it could not write into.
        const QString cause = Business::dbError();
        DesktopHooks::critical(nullptr, kFailed,
                               Business::withCause(QStringLiteral("目录备份失败"), cause)
                                   + (cause.isEmpty() ? QString() : QStringLiteral("：\n") + folder));
        return;
    }
    log(QStringLiteral("backupDB"), file);
    DesktopHooks::information(nullptr, kTip, QStringLiteral("目录备份成功"));
}

void XtszContentPanel::on_restoryDatabase_toolButton_clicked()
{
    if (!context || !context->business)
        return;
    QString file = DesktopHooks::openFileName(nullptr, QStringLiteral("选择还原目录文件："),
                                              MainWindow::m_currentQFileDialogDir, QStringLiteral("*.db"));
    if (file.isEmpty())
        return;
    MainWindow::m_currentQFileDialogDir = QFileInfo(file).absolutePath();
    RestoreMark::Lock lock(context->dataPath);
    QString lockReason;
    if (!takeRestoreLock(lock, &lockReason)) {
        DesktopHooks::critical(nullptr, kFailed, QStringLiteral("目录还原失败\n") + lockReason);
        return;
    }
    // An interrupted one-key or files restore's mark stands until that
    // restore is run again: a catalogue restore would replace it with its own
    // and remove it at its end, whole or failed, while the files (and the
    // index and the templates) stay part old, part new. The one-key restore
    // run again restores the catalogue as well.
    RestoreMark::Kind markedKind = RestoreMark::Catalogue;
    if (RestoreMark::present(context->dataPath, nullptr, &markedKind) && markedKind != RestoreMark::Catalogue) {
        DesktopHooks::critical(nullptr, kFailed,
                               QStringLiteral("目录还原失败\n") + RestoreMark::notice(context->dataPath));
        return;
    }
    // The index follows the catalogue it was written with, not the restored
    // one: it is emptied after the catalogue is restored. From the restore
    // to that step the data directory says that a catalogue restore runs.
    const bool indexHeldDocuments = FullSearchText::holdsDocuments(context->dataPath);
    const QString unmarked = RestoreMark::set(context->dataPath, file, RestoreMark::Catalogue);
    if (!unmarked.isEmpty()) {
        DesktopHooks::critical(nullptr, kFailed, QStringLiteral("目录还原失败\n") + unmarked);
        return;
    }
    if (!context->business->dbRestore(file)) {
        RestoreMark::clear(context->dataPath);
        DesktopHooks::critical(nullptr, kFailed, QStringLiteral("目录还原失败"));
        return;
    }
    // A backup made by an older program lacks what this one keeps.
    Business::dbUpgrade();
    if (restoreCrashHook && restoreCrashHook(QStringLiteral("catalogue index"), 0))
        return;
    const QString note = emptyIndex(context->dataPath, indexHeldDocuments, QString());
    RestoreMark::clear(context->dataPath);
    lock.release();
    log(QStringLiteral("restoreDB"), file);
    // The running program must not go on with the configuration of the old database.
    reloadAfterRestore();
    DesktopHooks::information(nullptr, kTip, QStringLiteral("目录还原成功,请重新打开软件！") + note);
}

bool XtszContentPanel::walkSucceeded(const QString& error, const QString& cancelText)
{
    if (walkCancelled) {
        DesktopHooks::information(nullptr, kTip, cancelText);
        return false;
    }
    if (!error.isEmpty()) {
        DesktopHooks::critical(nullptr, kError, error);
        return false;
    }
    return true;
}

void XtszContentPanel::on_backupFiles_toolButton_clicked()
{
    if (!context)
        return;
    QString folder
        = DesktopHooks::existingDirectory(nullptr, QStringLiteral("原文备份到:"), MainWindow::m_currentQFileDialogDir);
    if (folder.isEmpty())
        return;
    MainWindow::m_currentQFileDialogDir = folder;
    // The files are backed up only once a restore left unfinished is done.
    QString refused = RestoreMark::backupRefusal(context->dataPath);
    if (!refused.isEmpty()) {
        DesktopHooks::critical(nullptr, kError, refused);
        return;
    }
    // A pair of folders the walk refuses, or a disk without the room, is
    // refused before the folder is marked; from then until the last file is
    // copied the folder says that its backup is not whole.
    QString source = context->dataPath + QStringLiteral("files/");
    refused = XtszFolderWalk::refusal(source, folder);
    if (refused.isEmpty())
        refused = backupPlaceRefusal(folder);
    // The same checks again for the folder it is by what it holds.
    if (refused.isEmpty()) {
        refused = probeRefusal(folder, false, [&](const QString& real) {
            const QString nested = XtszFolderWalk::refusal(source, real, QString(), folder);
            return nested.isEmpty() ? backupPlaceRefusal(real, folder) : nested;
        });
    }
    RestoreMark::Backup marks(context->dataPath, folder, RestoreMark::FilesBackup);
    if (refused.isEmpty()) {
        SpaceCheck space;
        space.add(folder, XtszFolderWalk::spaceNeeded(source, folder));
        refused = space.refusal();
        if (!refused.isEmpty())
            refused += QStringLiteral("\n没有备份任何文件");
    }
    // From here on the folder is written through the handle of the one
    // probed, the mark first.
    bool swapped = false;
    if (refused.isEmpty())
        refused = openChosen(folder, &swapped);
    if (refused.isEmpty() && !swapped) {
        refused = marks.set(chosenOpen.get());
        if (!refused.isEmpty())
            refused += QStringLiteral("\n没有备份任何文件");
    }
    if (!refused.isEmpty()) {
        forgetChosen();
        DesktopHooks::critical(nullptr, kError, refused);
        return;
    }
    int count = 0;
    forgetLeft();
    if (swapped) {
        // The chosen path became a link after the probe: nothing is written.
        forgetChosen();
        partLinksLeft.append({QDir::cleanPath(folder), QStringLiteral("其中的电子文件")});
        tellEnd(QString(), QStringLiteral("备份未完成，已备份电子文件：0件"), QStringLiteral("备份"));
        return;
    }
    backupStep = kFilesBackupStep;
    walkSpaceChecked = true;
    // Before the first copy the folder's mark tells which parts of a one-key
    // backup there the copies go into: a one-key restore reads no other.
    walkListed = [&marks](const QStringList& names) { marks.listed(names); };
    const QString error = backupFolder(source, folder, count);
    walkListed = nullptr;
    forgetChosen();
    const QString linked = leftNote(QStringLiteral("备份"));
    walkSpaceChecked = false;
    backupStep.clear();
    if (walkCrashed) {
        walkCrashed = false;
        return;
    }
    // A cancelled or failed copy leaves the mark: the folder is part new.
    if (!walkSucceeded(error, QStringLiteral("备份已取消，已备份电子文件：%1件").arg(count) + linked))
        return;
    marks.clear();
    log(QStringLiteral("backupFile"), folder);
    tellEnd(QStringLiteral("备份成功，共备份电子文件：%1件").arg(count),
            QStringLiteral("备份未完成，已备份电子文件：%1件").arg(count), QStringLiteral("备份"));
}

void XtszContentPanel::on_restoreFiles_toolButton_clicked()
{
    if (!context)
        return;
    QString folder = DesktopHooks::existingDirectory(this, QStringLiteral("选择需要还原的电子文件的文件夹："),
                                                     MainWindow::m_currentQFileDialogDir);
    if (folder.isEmpty())
        return;
    MainWindow::m_currentQFileDialogDir = folder;
    RestoreMark::Lock lock(context->dataPath);
    QString lockReason;
    if (!takeRestoreLock(lock, &lockReason)) {
        DesktopHooks::critical(nullptr, kError, lockReason);
        return;
    }
    // An unfinished restore of another kind keeps its mark until it is run
    // again; an unfinished files restore's mark names the records whose
    // documents it cleared, which this run tells as its own.
    RestoreMark::Kind markedKind = RestoreMark::Files;
    QString markedFolder;
    QStringList earlier;
    const bool marked = RestoreMark::present(context->dataPath, &markedFolder, &markedKind, &earlier);
    if (marked && markedKind != RestoreMark::Files) {
        DesktopHooks::critical(nullptr, kError, RestoreMark::notice(context->dataPath));
        return;
    }
    // A pair of folders the walk refuses, or a disk without the room, is
    // refused before anything changes.
    QString target = context->dataPath + QStringLiteral("files/");
    QString refused = RestoreMark::unfinishedBackup(folder, false);
    if (!refused.isEmpty())
        refused += QStringLiteral("\n没有还原任何文件");
    if (refused.isEmpty())
        refused = XtszFolderWalk::refusal(folder, target);
    // The same check again for the folder it is by what it holds.
    if (refused.isEmpty()) {
        refused = probeRefusal(folder, true, [&](const QString& real) {
            return XtszFolderWalk::refusal(real, target, folder, QString());
        });
    }
    if (refused.isEmpty()) {
        refused = linkedCategoryFolder(folder, target);
        if (!refused.isEmpty())
            refused += QStringLiteral("\n没有还原任何文件");
    }
    if (refused.isEmpty()) {
        SpaceCheck space;
        space.add(target, XtszFolderWalk::spaceNeeded(folder, target));
        refused = space.refusal();
        if (!refused.isEmpty())
            refused += QStringLiteral("\n没有还原任何文件");
    }
    if (!refused.isEmpty()) {
        DesktopHooks::critical(nullptr, kError, refused);
        return;
    }
    // The records whose files the restore gives other bytes lose their
    // full-text documents first; files that get the bytes they hold keep
    // their holders' documents. From before that change to the closing
    // message the data directory says that this restore runs, and which
    // documents it clears: those an earlier run cleared that are still
    // missing, and this run's, listed before they are cleared.
    QSet<QString> cleared(earlier.cbegin(), earlier.cend());
    auto marking = [&](const QStringList& flagged) {
        for (const QString& id : flagged)
            cleared.insert(id);
        QStringList ids(cleared.cbegin(), cleared.cend());
        ids.sort();
        return RestoreMark::set(context->dataPath, folder, RestoreMark::Files, ids);
    };
    HeldFileChanges::Restore restore(MainWindow::m_appPath, context->dataPath, context->business, folder);
    const QString unforgotten = restore.forgetChanged(nullptr, [&](const QStringList& flagged) {
        QString error = marking(flagged);
        if (error.isEmpty() && restoreCrashHook && restoreCrashHook(kFilesRestoreStep, 0)) {
            walkCrashed = true;
            error = kFilesRestoreStep;
        }
        if (!error.isEmpty())
            error += QStringLiteral("\n没有还原任何文件");
        return error;
    });
    if (walkCrashed) {
        walkCrashed = false;
        return;
    }
    if (!unforgotten.isEmpty()) {
        // Nothing was cleared: the mark is as it was.
        if (marked)
            RestoreMark::set(context->dataPath, markedFolder, RestoreMark::Files, earlier);
        else
            RestoreMark::clear(context->dataPath);
        DesktopHooks::critical(nullptr, kError, unforgotten);
        return;
    }
    if (restoreCrashHook && restoreCrashHook(kFilesRestoreClearedStep, 0))
        return;
    // The copies of files whose holders kept their documents (and of files
    // the listing above did not hold) are compared with the files they
    // replace as they are written: the holders of those that differ lose
    // their documents, marked as above, before the new bytes are in place.
    walkCompared = [&restore](const QString& relative) { return restore.compared(relative); };
    walkBeforeChange = [&](const QStringList& relatives) {
        return restore.forgetWritten(relatives, marking);
    };
    int count = 0;
    restoreStep = kFilesRestoreStep;
    walkSpaceChecked = true;
    forgetLeft();
    const QString error = restoreFolder(folder, target, count);
    walkCompared = nullptr;
    walkBeforeChange = nullptr;
    const QString linked = leftNote(QStringLiteral("还原"));
    walkSpaceChecked = false;
    restoreStep.clear();
    // Said however the copy ends: the documents are gone whatever it copied.
    const QString note = cleared.isEmpty()
                             ? QString()
                             : QStringLiteral("\n已清除%1条记录的全文索引，请重新建立全文索引").arg(cleared.size());
    if (walkCrashed) {
        walkCrashed = false;
        return;
    }
    // A cancelled or failed copy leaves the mark, as an interrupted one does.
    if (!walkSucceeded(error.isEmpty() ? error : error + note,
                       QStringLiteral("还原已取消，已还原电子文件：%1件").arg(count) + linked + note))
        return;
    if (restoreCrashHook && restoreCrashHook(kFilesRestoreDoneStep, count))
        return;
    // The mark goes once the restore is told: a kill before that leaves it,
    // and the restore run again tells what this one cleared.
    log(QStringLiteral("restoreFile"), target);
    tellEnd(QStringLiteral("共还原电子文件：%1件").arg(count), QStringLiteral("还原未完成，已还原电子文件：%1件").arg(count),
            QStringLiteral("还原"), note);
    RestoreMark::clear(context->dataPath);
    lock.release();
}

QString XtszContentPanel::chooseOneKeyFolder(const QString& caption, QWidget* owner, bool restore)
{
    const QString folder = DesktopHooks::existingDirectory(owner, caption, MainWindow::m_currentQFileDialogDir);
    if (folder.isEmpty())
        return folder;
    MainWindow::m_currentQFileDialogDir = folder;
    QString refusal = sharedPartRefusal(folder);
    // The same check again for the folder it is by what it holds; a backup's
    // place is checked so too.
    if (refusal.isEmpty()) {
        refusal = probeRefusal(folder, restore, [&](const QString& real) {
            const QString shared = sharedPartRefusal(real, folder);
            return shared.isEmpty() && !restore ? backupPlaceRefusal(real, folder) : shared;
        });
    }
    if (!refusal.isEmpty()) {
        DesktopHooks::critical(nullptr, kError, refusal);
        return QString();
    }
    return folder;
}

QString XtszContentPanel::sharedPartRefusal(const QString& folder, const QString& shown) const
{
    QStringList parts{QStringLiteral("db")};
    for (const char* part : kParts)
        parts << QLatin1String(part);
    for (const QString& part : qAsConst(parts)) {
        const QString refusal = XtszFolderWalk::refusal(context->dataPath + part, withSlash(folder) + part, QString(),
                                                        withSlash(shown.isEmpty() ? folder : shown) + part);
        if (!refusal.isEmpty())
            return refusal;
    }
    return QString();
}

bool XtszContentPanel::backupParts(const QString& folder, int& count, const QList<QPair<QString, qint64>>& needs,
                                   QString* error)
{
    for (const char* part : kParts) {
        walkReserve = reserveAfter(needs, QLatin1String(part));
        backupStep = QLatin1String(part);
        *error = copyPart(QLatin1String(part), folder, true, count);
        backupStep.clear();
        if (walkCrashed || walkCancelled || !error->isEmpty())
            return false;
        if (backupStepHook)
            backupStepHook(QLatin1String(part));
    }
    return true;
}

void XtszContentPanel::on_oneKeyBackup_toolButton_clicked()
{
    if (!context)
        return;
    const QString folder = chooseOneKeyFolder(QStringLiteral("备份到:"), nullptr, false);
    if (folder.isEmpty())
        return;
    const QString misplaced = backupPlaceRefusal(folder);
    if (!misplaced.isEmpty()) {
        DesktopHooks::critical(nullptr, kError, misplaced);
        return;
    }
    // A data directory part old, part new is backed up only once its restore is done.
    const QString unrestored = RestoreMark::backupRefusal(context->dataPath);
    if (!unrestored.isEmpty()) {
        DesktopHooks::critical(nullptr, kError, unrestored);
        return;
    }
    const QList<QPair<QString, qint64>> needs = backupNeeds(folder);
    SpaceCheck space;
    for (const auto& need : needs)
        space.add(withSlash(folder) + need.first, need.second);
    const QString noRoom = space.refusal();
    if (!noRoom.isEmpty()) {
        DesktopHooks::critical(nullptr, kError, noRoom + QStringLiteral("\n没有备份任何文件"));
        return;
    }
    // From here on the folder is written through the handle of the one
    // probed: its mark, its parts' folders and their copies.
    bool swapped = false;
    const QString unopened = openChosen(folder, &swapped);
    if (!unopened.isEmpty() || swapped) {
        forgetChosen();
        if (!unopened.isEmpty()) {
            DesktopHooks::critical(nullptr, kError, unopened);
            return;
        }
        // The chosen path became a link after the probe: nothing is written.
        forgetLeft();
        partLinksLeft.append({QDir::cleanPath(folder), QStringLiteral("任何文件")});
        tellEnd(QString(), QStringLiteral("备份未完成，已备份文件：0件"), QStringLiteral("备份"));
        return;
    }
    // The catalogue and the index are copied as one pair: from before the
    // first copy until both are complete no program writes the index, so that
    // every change of the store that the copied index lacks is noted in the
    // copied catalogue, and the next start after a restore of the pair
    // completes it. Without an index folder the lock is held all the same (its
    // folder is made for it): another program's first index run would
    // otherwise write documents and flags while the pair is copied.
    FullSearchText index(QString(), context->dataPath);
    if (!holdIndex(index)) {
        forgetChosen();
        DesktopHooks::critical(nullptr, kError, index.lastError() + QStringLiteral("\n没有备份任何文件"));
        return;
    }
    // From before the first copy until the catalogue is in place the folder
    // says that its backup is not whole.
    RestoreMark::Backup marks(context->dataPath, folder, RestoreMark::OneKeyBackup);
    const QString unmarked = marks.set(chosenOpen.get());
    if (!unmarked.isEmpty()) {
        forgetChosen();
        index.releaseWriter();
        DesktopHooks::critical(nullptr, kError, unmarked + QStringLiteral("\n没有备份任何文件"));
        return;
    }
    // The catalogue is copied by a thread of its own while the files are, under
    // a name of its own; it replaces an earlier backup only once every part is
    // complete.
    forgetLeft();
    // Its folder is opened as the walks open theirs: never through a link
    // into the data directory, and the copy is written and put in place
    // from that open folder.
    const QString dbFolder = withSlash(folder) + QStringLiteral("db");
    struct stat dbStatus;
    const bool madeFolder = !chosenOpen->status(QStringLiteral("db"), &dbStatus);
    bool dbLeft = false;
    const BuFolder dbOpen = backupPartFolder(folder, QStringLiteral("db"), &dbLeft);
    if (dbLeft)
        partLinksLeft.append({dbFolder, QStringLiteral("目录（数据库）")});
    const QString pendingName = QStringLiteral(".adb.db.pending");
    const QString pending = dbOpen.handlePath() + QLatin1Char('/') + pendingName;
    std::atomic<bool> copied{false};
    std::atomic<bool> finished{!dbOpen.isOpen()};
    std::thread catalogue([&]() {
        if (!dbOpen.isOpen())
            return;
        QString target = pending;
        copied = Business::dbBackup(target);
        finished = true;
    });
    int count = 0;
    walkSpaceChecked = true;
    walkReserve = 0;
    QString error;
    const bool parts = backupParts(folder, count, needs, &error);
    // The chosen folder's handle, kept for the removal of a folder made.
    const std::shared_ptr<const BuFolder> chosen = chosenOpen;
    forgetChosen();
    const QString linked = leftNote(QStringLiteral("备份"));
    walkSpaceChecked = false;
    // The files are usually done first: events go on while the catalogue is.
    while (!finished) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, kPaintEveryMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(kPaintEveryMs / 4));
    }
    catalogue.join();
    // Other programs write the index again before anything is shown.
    index.releaseWriter();
    if (walkCrashed) {
        walkCrashed = false;
        return;
    }
    const bool placed = parts && copied && dbOpen.rename(pendingName, dbOpen, QStringLiteral("adb.db")) == 0;
    if (!placed) {
        dbOpen.remove(pendingName);
        if (madeFolder && dbOpen.isOpen())
            chosen->removeFolder(QStringLiteral("db"));
    }
    if (!parts) {
        walkSucceeded(error, QStringLiteral("备份已取消，已备份文件：%1件，目录未备份").arg(count) + linked);
        return;
    }
    if (!placed) {
        DesktopHooks::critical(nullptr, kFailed, QStringLiteral("目录备份失败") + linked);
        return;
    }
    // Every part is in place. What was left (a part or a folder that is a
    // link, an entry that is neither a folder nor a file) is kept known in
    // the folder in place of the mark: a one-key restore from it tells what
    // it lacks, and asks before it restores a backup that lacks data.
    marks.clear(leftCount() > 0 ? backupLacking(folder, linked) : RestoreMark::Lacking());
    ++count;
    log(QStringLiteral("oneKeyBackup"), folder);
    tellEnd(QStringLiteral("备份成功，共备份文件：%1件").arg(count), QStringLiteral("备份未完成，已备份文件：%1件").arg(count),
            QStringLiteral("备份"));
}

void XtszContentPanel::on_oneKeyRestore_toolButton_clicked()
{
    if (!context || !context->business)
        return;
    const QString folder = chooseOneKeyFolder(QStringLiteral("选择需要还原的文件夹："), this, true);
    if (folder.isEmpty())
        return;
    auto refusal = [](const QString& reason) {
        return QStringLiteral("目录还原失败\n") + reason + QStringLiteral("\n没有还原任何文件");
    };
    // The data directory is this restore's from its first check to its last
    // step: another program neither restores nor removes its copies meanwhile.
    RestoreMark::Lock lock(context->dataPath);
    QString lockReason;
    if (!takeRestoreLock(lock, &lockReason)) {
        DesktopHooks::critical(nullptr, kFailed, refusal(lockReason));
        return;
    }
    // A backup that did not end is never restored.
    QString unfinished = RestoreMark::unfinishedBackup(folder, true);
    // One that ended without something is restored as it is: what it lacks
    // stays as it is live. One that lacks the program's data (a part, a
    // folder, a file a record holds) is restored only when the user says so;
    // one whose record does not tell what it lacks, never.
    RestoreMark::Lacking lacks;
    const bool lacking = unfinished.isEmpty() && RestoreMark::lacking(folder, &lacks);
    if (lacking) {
        for (const QString& entry : lacks.data + lacks.none) {
            const QString part = entry.section(QLatin1Char('/'), 0, 0);
            if (!std::any_of(std::begin(kParts), std::end(kParts), [&](const char* p) { return part == QLatin1String(p); }))
                lacks.told = false;
        }
        if (!lacks.told)
            unfinished = RestoreMark::lackingRefusal(folder, lacks);
    }
    if (!unfinished.isEmpty()) {
        DesktopHooks::critical(nullptr, kFailed,
                               QStringLiteral("一键还原失败\n") + unfinished + QStringLiteral("\n没有还原任何文件"));
        return;
    }
    auto refuse = [&refusal](const QString& reason) {
        Business::dbReleaseBackup();
        FullSearchText::releaseIndexBackup();
        DesktopHooks::critical(nullptr, kFailed, refusal(reason));
    };
    // Scratch copies of the checks of a restore killed before its mark go first.
    RestoreMark::removeCheckCopies(context->dataPath);
    // The catalogue to restore (the backup's database, held as checked until
    // it is restored) is what the backup's files are checked against, before
    // anything is asked or copied.
    QString file = withSlash(folder) + QStringLiteral("db/adb.db");
    QString reason = Business::dbCheckBackup(file);
    BackupCatalogue catalogue;
    if (reason.isEmpty())
        reason = catalogue.read(file);
    if (!reason.isEmpty()) {
        refuse(reason);
        return;
    }
    // What the record says holds none of the program's data is data when the
    // catalogue says so (a part, a category's folder, a file a record holds
    // or a folder above one), whoever wrote the record.
    QStringList mislabelled;
    for (const QString& entry : qAsConst(lacks.none)) {
        if (catalogue.holdsData(entry))
            mislabelled << entry;
    }
    for (const QString& entry : qAsConst(mislabelled)) {
        lacks.none.removeAll(entry);
        lacks.data << entry;
    }
    QSet<QString> lackedEntries;
    QStringList lackedParts;
    QStringList lackedFiles;
    for (const QString& entry : lacks.data + lacks.none) {
        if (!entry.contains(QLatin1Char('/')))
            lackedParts << entry;
        lackedEntries.insert(entry);
    }
    for (const QString& entry : qAsConst(lacks.data)) {
        if (entry.startsWith(QLatin1String("files/")))
            lackedFiles << entry.mid(6);
    }
    // A part's walk leaves out the entries the backup lacks, kept as they are live.
    auto leftOut = [&lackedEntries](const QString& part) -> std::function<bool(const QString&)> {
        if (lackedEntries.isEmpty())
            return nullptr;
        return [&lackedEntries, prefix = part + QLatin1Char('/')](const QString& relative) {
            return lackedEntries.contains(prefix + relative);
        };
    };
    // Nothing is touched unless everything the restore needs is sound: room
    // for all it writes (the checks' private copies included), the backup's
    // database and its full-text index. The walk of the files that tells
    // the room tells what the copy writes: every file a record of the
    // catalogue holds is among them, or lacking.
    QStringList listed;
    QString unread;
    const QList<QPair<QString, qint64>> needs
        = restoreNeeds(folder, lackedParts, leftOut(QStringLiteral("files")), &listed, &unread);
    if (!unread.isEmpty()) {
        refuse(unread);
        return;
    }
    const QStringList missing
        = lackedParts.contains(QStringLiteral("files")) ? QStringList() : catalogue.missing(listed, lackedFiles);
    for (const QString& relative : missing) {
        lacks.data << QStringLiteral("files/") + relative;
        lackedEntries.insert(lacks.data.last());
        lackedFiles << relative;
    }
    // What the backup lacks, as its record tells it and as found here.
    const QString backupPath = QDir::cleanPath(folder) + QLatin1Char('/');
    QStringList missingPaths;
    for (const QString& relative : missing)
        missingPaths << backupPath + QStringLiteral("files/") + relative;
    QStringList mislabelledPaths;
    for (const QString& entry : qAsConst(mislabelled))
        mislabelledPaths << backupPath + entry;
    // The record's words, when it has any, come first.
    const bool recordTells = lacking && !lacks.note.isEmpty();
    QString lackedNote
        = (recordTells ? QStringLiteral("\n") + lacks.note : QString())
          + namedNote(mislabelledPaths,
                      QStringLiteral("在备份的记录中记为没有本软件的数据，但其中有本软件的数据，按未备份的内容处理"),
                      QString())
          + namedNote(missingPaths, QStringLiteral("是所还原目录中的记录所含的电子文件，备份中没有"),
                      QStringLiteral("文件"));
    if (!lacks.data.isEmpty()
        && !DesktopHooks::ask(kTip, QStringLiteral("文件夹[%1]中的一键备份不完整").arg(QDir::cleanPath(folder))
                                        + (recordTells ? QStringLiteral("，备份时：") : QStringLiteral("："))
                                        + lackedNote
                                        + QStringLiteral("\n\n还原时只还原备份中有的部分，备份中没有的保持现在的样子，"
                                                         "其中电子文件所属记录的全文索引将被清除。\n是否还原？"))) {
        Business::dbReleaseBackup();
        return;
    }
    SpaceCheck space;
    for (const auto& need : needs)
        space.add(context->dataPath + need.first, need.second);
    reason = space.refusal();
    if (reason.isEmpty() && !lackedParts.contains(QStringLiteral("files")))
        reason = linkedCategoryFolder(withSlash(folder) + QStringLiteral("files"),
                                      context->dataPath + QStringLiteral("files/"));
    bool withIndex = false;
    if (reason.isEmpty() && !lackedParts.contains(QStringLiteral("fullsearchindex"))) {
        const QString live = FullSearchText::indexFolder(context->dataPath);
        reason = FullSearchText::checkIndexBackup(withSlash(folder) + QStringLiteral("fullsearchindex/"),
                                                  QFileInfo(live).isDir() ? live : context->dataPath, &withIndex);
    }
    // From the first copy to the last step the data directory says that a
    // restore from this folder runs; an interruption leaves the mark.
    if (reason.isEmpty())
        reason = RestoreMark::set(context->dataPath, folder);
    if (!reason.isEmpty()) {
        refuse(reason);
        return;
    }
    // Said after the restore only when there were documents to lose.
    const bool indexHeldDocuments = !withIndex && FullSearchText::holdsDocuments(context->dataPath);

    // A crash stand-in of the tests: the staged pages of the catalogue are
    // dropped as a killed program's are, and nothing else is undone.
    auto crashed = [this](const QString& step) {
        if (!walkCrashed && (step.isEmpty() || !restoreCrashHook || !restoreCrashHook(step, 0)))
            return false;
        walkCrashed = false;
        restoreStep.clear();
        walkSpaceChecked = false;
        walkReserve = 0;
        Business::dbReleaseBackup();
        FullSearchText::releaseIndexBackup();
        return true;
    };

    // The database's pages are written meanwhile and committed last.
    Business::dbBeginRestore(file);
    RestoreReport report(folder);
    int count = 0;
    for (const char* part : kParts) {
        const QString name = QLatin1String(part);
        if (lackedParts.contains(name) || !QFileInfo(withSlash(folder) + name).isDir())
            continue;
        report.pending << name;
    }
    report.pending << QStringLiteral("db");
    walkSpaceChecked = true;
    forgetLeft();
    QStringList copiedFiles;
    const bool filesWalked = report.pending.contains(QStringLiteral("files"));
    while (report.pending.size() > 1) {
        const QString part = report.pending.first();
        if (crashed(part))
            return;
        const int before = count;
        walkReserve = reserveAfter(needs, part);
        restoreStep = part;
        walkLeftOut = leftOut(part);
        walkKeepCopied = part == QLatin1String("files");
        walkCopied.clear();
        const QString error = copyPart(part, folder, false, count);
        walkLeftOut = nullptr;
        walkKeepCopied = false;
        if (part == QLatin1String("files"))
            copiedFiles.swap(walkCopied);
        restoreStep.clear();
        if (crashed(QString()))
            return;
        if (walkCancelled || !error.isEmpty()) {
            walkSpaceChecked = false;
            walkReserve = 0;
            Business::dbReleaseBackup();
            FullSearchText::releaseIndexBackup();
        }
        if (walkCancelled) {
            DesktopHooks::information(nullptr, kTip,
                                      QStringLiteral("还原已取消，已还原文件：%1件，目录未还原").arg(count));
            return;
        }
        if (!error.isEmpty()) {
            report.fail(kError, error, count - before);
            return;
        }
        report.done(count - before);
    }
    walkSpaceChecked = false;
    walkReserve = 0;
    // The files the walk of the electronic files left (links, a folder it
    // could not enter), by their paths below "files/": kept as they are live.
    const QString liveFiles = withSlash(QDir::cleanPath(context->dataPath)) + QStringLiteral("files/");
    const QString backupFiles = withSlash(QDir::cleanPath(folder)) + QStringLiteral("files/");
    QStringList leftFiles;
    for (const QString& left : leftPaths()) {
        const QString path = QDir::cleanPath(left);
        if (path.startsWith(liveFiles))
            leftFiles << path.mid(liveFiles.size());
        else if (path.startsWith(backupFiles))
            leftFiles << path.mid(backupFiles.size());
    }
    // What the walk put in place is what was checked: a file of the
    // catalogue that left the backup since the check (and that the walk did
    // not name as left) is lacking too. Usually the walk put in place just
    // the files listed.
    if (filesWalked && copiedFiles != listed) {
        const QStringList gone = catalogue.missing(copiedFiles, lackedFiles + leftFiles);
        QStringList gonePaths;
        for (const QString& relative : gone) {
            lacks.data << QStringLiteral("files/") + relative;
            lackedFiles << relative;
            gonePaths << backupFiles + relative;
        }
        lackedNote += namedNote(gonePaths, QStringLiteral("是所还原目录中的记录所含的电子文件，还原时备份中已没有"),
                                QStringLiteral("文件"));
    }
    const bool lackingData = !lacks.data.isEmpty();
    if (crashed(QStringLiteral("db")))
        return;
    if (!context->business->dbRestore(file)) {
        report.fail(kFailed, Business::withCause(QStringLiteral("目录还原失败"), Business::dbError()), 0);
        return;
    }
    // A backup made by an older program lacks what this one keeps.
    Business::dbUpgrade();
    report.done(1);
    ++count;
    QString note = withIndex
                       ? QString()
                       : emptyIndex(context->dataPath, indexHeldDocuments, QStringLiteral("备份中没有全文索引"));
    reloadAfterRestore();
    // The files the restore kept as they are live (what the backup lacked,
    // what its walk left) are not the files the restored index was made of:
    // the records of the restored catalogue that hold them lose their
    // documents. A kill before that leaves the mark, and the restore run
    // again ends here too.
    if (withIndex) {
        const QStringList kept
            = lackedParts.contains(QStringLiteral("files")) ? QStringList{QString()} : lackedFiles + leftFiles;
        int cleared = 0;
        const QString unforgotten = HeldFileChanges::Restore(MainWindow::m_appPath, context->dataPath,
                                                             context->business, folder)
                                        .forgetBelow(kept, &cleared);
        if (!unforgotten.isEmpty()) {
            DesktopHooks::critical(nullptr, kFailed,
                                   QStringLiteral("还原未完成，清除全文索引失败：") + unforgotten
                                       + QStringLiteral("\n请再次一键还原"));
            return;
        }
        if (cleared > 0)
            note += QStringLiteral("\n已清除%1条记录的全文索引，请重新建立全文索引").arg(cleared);
    }
    // The last step is done: the data directory is the backup's again.
    RestoreMark::clear(context->dataPath);
    lock.release();
    log(QStringLiteral("oneKeyRestore"), folder);
    if (lackingData) {
        // Never told as whole: the backup lacked what the catalogue holds.
        DesktopHooks::message(nullptr, QMessageBox::Warning, kWarning,
                              QStringLiteral("还原未完成，请重新打开软件！\n已还原文件：%1件\n").arg(count)
                                  + (recordTells ? QStringLiteral("一键备份时未备份以下内容，已保持现在的样子：")
                                                 : QStringLiteral("备份中没有以下内容，已保持现在的样子："))
                                  + lackedNote
                                  + (leftCount() > 0 ? QStringLiteral("\n另有%1处未还原：").arg(leftCount())
                                                           + leftNote(QStringLiteral("还原"))
                                                     : QString())
                                  + note);
        return;
    }
    if (lacking)
        note = QStringLiteral("\n一键备份时另有未备份的内容（其中没有本软件的数据）：") + lackedNote + note;
    tellEnd(QStringLiteral("还原成功，请重新打开软件！\n共还原文件：%1件").arg(count),
            QStringLiteral("还原未完成，请重新打开软件！\n已还原文件：%1件").arg(count), QStringLiteral("还原"), note);
}
