#ifndef HELDFILESTESTKIT_H
#define HELDFILESTESTKIT_H

// Helpers of the tests of files held by records: one window, logged in once,
// in which each row works on a copy of the standard category of its own;
// records saved with files named by their numbers; 批量上传, 批量挂接 and
// 建立全文索引 run through the arrangement page; and what the store and the
// full-text index say of a record afterwards. The programs including this link
// the sqlite3 library (indexagreement.h) and list this header among their
// sources, for its test class's meta-object.

#include "categorycopiessetup.h"
#include "indexagreement.h"
#include "shelltestkit.h"
#include "testsupport/categorylookup.h"

#include "business/buarchivecategorylevel.h"
#include "business/buindexfollow.h"
#include "business/business.h"
#include "vesk/dajsfull_contentmodel.h"
#include "vesk/dazlandaly_widget.h"
#include "vesk/dazlanddaly_contentpanel.h"
#include "vesk/desktophooks.h"
#include "vesk/heldfilechanges.h"
#include "vesk/indexedcatalogue.h"
#include "vesk/mainwindow.h"
#include "vesk/xtszcontentpanel.h"
#include "vesk/xtszfolderwalk.h"
#include "textfind/fullsearchtext.h"

#include <sys/stat.h>

#include <QMap>
#include <QtTest>

namespace HeldFilesTestKit {

using namespace ShellTestKit;

const QString kYear = QStringLiteral("2024");

// The words of the file a record is given at first, and of a scan made for it later.
inline QString firstWords(const QString& role)
{
    return role + QStringLiteral("档原有的文字");
}

inline QString scanWords(const QString& role)
{
    return role + QStringLiteral("档新扫描的文字");
}

// The text with each "{R}" replaced by the name given for R.
inline QString filled(QString text, const QMap<QString, QString>& names)
{
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    return text;
}

// The test class of every program of held files: its rows' fixture and helpers.
class HeldFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

protected:
    Business* business() const { return fx->window->context()->business; }
    BuVeskArchiveCategoryLevelData* level() const
    {
        return CategoryLookup::level(business()->archiveData, category, 2);
    }
    QString folder() const
    {
        return fx->dataDir + QStringLiteral("files/") + level()->category->category.name + QLatin1Char('/');
    }
    QString columnOf(bool (BuSysArchiveColumnData::*role)() const) const;
    // Saves file records titled as given (机构 organisation, or the entry of
    // organisations); each gets one file per entry of words, named as the
    // record's attachment name says now. Their ids.
    QStringList saveWithFiles(const QStringList& titles, const QList<QStringList>& words,
                              const QStringList& organisations = {}, const QStringList& fonds = {});
    QString number(const QString& id) const;
    QStringList rowsOf(const QString& id) const;
    bool flagged(const QString& id) const;
    // The records whose documents hold the word.
    QStringList hits(const QString& word) const;
    DazlAndDalyContentPanel* openArrangement();
    // Indexes the records through the page; the result box.
    QString indexThroughPage(const QStringList& ids);
    // Indexes the records as a run of another program does, through the
    // business calls: where a row starts from indexed records, or indexes
    // again to show the words a file holds now, the page's run (its worker
    // processes, its box) adds nothing to what the row shows. Each document
    // holds the record's values and the words its files hold now. "" or the
    // error; *flagged (when given) the records the run flagged.
    QString indexRecords(const QStringList& ids, QStringList* flagged = nullptr);
    // Uploads a folder holding the files (name -> bytes) through the page; the boxes.
    QStringList uploadThroughPage(const QMap<QString, QByteArray>& files);
    // Attaches (or, detach true, detaches) the records through the page; the boxes.
    QStringList attachThroughPage(const QStringList& ids, bool detach = false);
    static QByteArray fifoBytes();
    QStringList faults() const
    {
        return IndexAgreement::faults(business(), {level()}, fx->dataDir, level()->category->category.sysId);
    }

    // A folder of the row's own outside the data directory, made when first asked for.
    QString rowPath(const QString& name) const;

    // One window, logged in once, for every row: each row works on a copy of
    // the category of its own, so that what the rows before it left (records,
    // files, links, documents) lies in other categories' tables and folders.
    QScopedPointer<WindowFixture> fx;
    QString unitId;
    int rows = 0;
    QString category;
    // The 机构(问题) value saveWithFiles gives: one with "/" makes the files' names hold a folder.
    QString organisation = QStringLiteral("办公室");
    int scanFolders = 0;
};

inline void HeldFilesTest::initTestCase()
{
    fx.reset(new WindowFixture);
    category = CategoryCopies::startWithCopies(*fx, {QStringLiteral("文书档案")}).value(0);
    QVERIFY(!category.isEmpty());
    unitId = level()->category->company->company.sysId;
}

inline void HeldFilesTest::cleanupTestCase()
{
    fx.reset();
}

inline void HeldFilesTest::init()
{
    QVERIFY(fx->window->context()->business);
    organisation = QStringLiteral("办公室");
    // The first row takes the category the window started with.
    if (++rows > 1) {
        category = CategoryCopies::copyStandardCategory(business(), unitId, CategoryCopies::standardIds().at(0),
                                                        QStringLiteral("文书档案%1").arg(rows));
        business()->refresh();
    }
    QVERIFY(!category.isEmpty());
    QVERIFY(level());
}

inline void HeldFilesTest::cleanup()
{
    BuIndexFollow::stepHook = nullptr;
    HeldFileChanges::Upload::writeHook = nullptr;
    XtszFolderWalk::listedHook = nullptr;
    XtszContentPanel::restoreCrashHook = nullptr;
    DesktopHooks::reset();
    // The next row opens the pages anew.
    fx->window->menuAction(QStringLiteral("logg|"));
}

inline QString HeldFilesTest::rowPath(const QString& name) const
{
    const QString path = fx->tmp.path() + QStringLiteral("/第%1行/").arg(rows) + name;
    QDir().mkpath(QFileInfo(path).path());
    return path;
}

inline QString HeldFilesTest::columnOf(bool (BuSysArchiveColumnData::*role)() const) const
{
    for (const BuSysArchiveColumnData& column : qAsConst(level()->columns)) {
        if ((column.*role)())
            return column.sysId;
    }
    return QString();
}

inline QStringList HeldFilesTest::saveWithFiles(const QStringList& titles, const QList<QStringList>& words,
                                         const QStringList& organisations, const QStringList& fonds)
{
    QStringList ids;
    BuArchiveCategoryLevel op(business()->session(), level());
    for (int i = 0; i < titles.size(); ++i) {
        VeskArchiveLevelRecordData record;
        QStringList none;
        QString error = op.saveArchives(
            {columnOf(&BuSysArchiveColumnData::isQZH), columnOf(&BuSysArchiveColumnData::isND),
             columnOf(&BuSysArchiveColumnData::isBGQX), columnOf(&BuSysArchiveColumnData::isJQWT),
             columnOf(&BuSysArchiveColumnData::isZTM)},
            {fonds.value(i, QStringLiteral("Z301")), kYear, QStringLiteral("永久"), organisations.value(i, organisation),
             titles.at(i)},
            record, none, 0);
        QStringList names;
        for (int f = 0; f < words.value(i).size(); ++f)
            names.append(QStringLiteral("/扫描/第%1页.txt").arg(f + 1));
        if (error.isEmpty() && !names.isEmpty())
            error = op.updateArchive(record, {}, {}, true, names, false);
        for (int f = 0; f < names.size() && error.isEmpty(); ++f) {
            if (!writeFile(folder() + names.at(f), words.at(i).at(f).toUtf8()))
                error = QStringLiteral("the file could not be written");
        }
        if (!error.isEmpty())
            qWarning() << error;
        ids.append(record.sysId);
    }
    return ids;
}

inline QString HeldFilesTest::number(const QString& id) const
{
    BuArchiveCategoryLevel op(business()->session(), level());
    VeskArchiveLevelRecordData record;
    op.loadArchive(id, record);
    return record.values.value(level()->columnPosition(columnOf(&BuSysArchiveColumnData::isDH)));
}

inline QStringList HeldFilesTest::rowsOf(const QString& id) const
{
    QStringList names;
    BuArchiveCategoryLevel(business()->session(), level()).loadAttachment(id, names);
    return names;
}

inline bool HeldFilesTest::flagged(const QString& id) const
{
    BuArchiveCategoryLevel op(business()->session(), level());
    VeskArchiveLevelRecordData record;
    return op.loadArchive(id, record).isEmpty() && record.fullSearchIndex;
}

inline QStringList HeldFilesTest::hits(const QString& word) const
{
    DajsFullContentModel model(nullptr);
    QString text = word;
    model.search(fx->window->context(), {level()->category}, text);
    QStringList ids;
    for (int r = 0; r < model.rowCount(QModelIndex()); ++r)
        ids.append(model.getRecord(r).recordId);
    ids.sort();
    return ids;
}

inline DazlAndDalyContentPanel* HeldFilesTest::openArrangement()
{
    fx->window->menuAction(QStringLiteral("logg|"));
    auto* page = CategoryCopies::openPage<DAZLandLY_Widget>(fx->window.data(), QStringLiteral("dazl|"), category);
    return page ? page->contentPanel : nullptr;
}

inline QString HeldFilesTest::indexRecords(const QStringList& ids, QStringList* flagged)
{
    FullSearchText index(MainWindow::m_appPath, fx->dataDir);
    qint64 mark = 0;
    QString error = BuIndexFollow::beginRun(business()->archiveData, index, mark);
    BuArchiveCategoryLevel op(business()->session(), level());
    QStringList done;
    for (const QString& id : ids) {
        VeskArchiveLevelRecordData record;
        if (error.isEmpty())
            error = op.loadArchive(id, record);
        QString text;
        for (const QString& name : rowsOf(id))
            text += QString::fromUtf8(readFile(folder() + name));
        QStringList fields{QStringLiteral("CATID"), QStringLiteral("AID")};
        QStringList values{level()->category->category.sysId, record.sysId};
        fields << IndexedCatalogue::fields() << QStringLiteral("TEXT");
        values << IndexedCatalogue::values(IndexedCatalogue::positions(level()), record) << text;
        if (error.isEmpty() && !index.indexWrite(fields, values))
            error = QStringLiteral("not written");
        done.append(record.sysId);
    }
    QStringList marked;
    if (error.isEmpty())
        error = BuIndexFollow::finishRun(business()->archiveData, level(), index, done, {}, mark, marked);
    index.releaseWriter();
    if (flagged)
        *flagged = marked;
    return error;
}

inline QString HeldFilesTest::indexThroughPage(const QStringList& ids)
{
    DazlAndDalyContentPanel* panel = openArrangement();
    if (!panel)
        return QString();
    CategoryCopies::selectRecords(panel->currentTab(), ids);
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    MessageBoxCatcher boxes;
    panel->on_makefullsearchIndex_toolButton_clicked();
    if (!QTest::qWaitFor([&]() { return !boxes.seen.isEmpty(); }, eventWaitMs))
        return QStringLiteral("no box");
    return boxes.seen.value(0);
}

// The bytes that stand for a FIFO among the scans uploadThroughPage makes.
inline QByteArray HeldFilesTest::fifoBytes()
{
    return QByteArrayLiteral("\0fifo\0");
}

inline QStringList HeldFilesTest::uploadThroughPage(const QMap<QString, QByteArray>& files)
{
    const QString scans = rowPath(QStringLiteral("扫描件%1").arg(++scanFolders));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = scans + QLatin1Char('/') + it.key();
        const bool made = it.value() == fifoBytes()
                              ? QDir().mkpath(QFileInfo(path).absolutePath())
                                    && ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0
                              : writeFile(path, it.value());
        if (!made)
            return {QStringLiteral("the scans could not be written")};
    }
    DazlAndDalyContentPanel* panel = openArrangement();
    if (!panel)
        return {};
    DesktopHooks::existingDirectoryHook = [scans](QWidget*, const QString&, const QString&) { return scans; };
    MessageBoxCatcher boxes;
    panel->on_uploadFiles_toolButton_clicked();
    if (!QTest::qWaitFor([&]() { return !boxes.seen.isEmpty(); }, eventWaitMs))
        return {QStringLiteral("no box")};
    return boxes.seen;
}

inline QStringList HeldFilesTest::attachThroughPage(const QStringList& ids, bool detach)
{
    DazlAndDalyContentPanel* panel = openArrangement();
    if (!panel)
        return {};
    CategoryCopies::selectRecords(panel->currentTab(), ids);
    DesktopHooks::askHook = [](const QString&, const QString&) { return true; };
    MessageBoxCatcher boxes;
    if (detach)
        panel->on_unAttachFiles_toolButton_clicked();
    else
        panel->on_attachFiles_toolButton_clicked();
    if (!QTest::qWaitFor([&]() { return !boxes.seen.isEmpty(); }, eventWaitMs))
        return {QStringLiteral("no box")};
    return boxes.seen;
}

} // namespace HeldFilesTestKit

#endif // HELDFILESTESTKIT_H
