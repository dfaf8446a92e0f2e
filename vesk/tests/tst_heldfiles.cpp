// A file stays with the record whose row holds it, whatever its name says.
// After an insert renumbers the records behind it, their files keep the names
// they were given, and the numbers those names carry belong to other records
// now: 批量上传 replaces no file another record holds under a name no longer
// its own and says how many it left, 批量挂接 neither lets a record's files go
// nor gives them to the record whose number they carry, and a held file that
// gets new bytes (an upload under its holder's own name, a restore of the
// files) takes its record's full-text document with the old bytes. A name is
// known by the path the copy writes it at, however it is written ("\\" for
// "/", "//", "/./", "/../", a leading "\\").

#include "categorycopiessetup.h"
#include "indexagreement.h"
#include "shelltestkit.h"
#include "testsupport/categorylookup.h"

#include "business/buarchivecategorylevel.h"
#include "business/buindexfollow.h"
#include "business/bupath.h"
#include "business/business.h"
#include "vesk/dajsfull_contentmodel.h"
#include "vesk/dazlandaly_widget.h"
#include "vesk/dazlanddaly_contentpanel.h"
#include "vesk/desktophooks.h"
#include "vesk/heldfilechanges.h"
#include "vesk/indexedcatalogue.h"
#include "vesk/mainwindow.h"
#include "vesk/vesksortfilterproxymodel.h"
#include "vesk/xtsz_widget.h"
#include "vesk/xtszcontentpanel.h"
#include "vesk/xtszfolderwalk.h"
#include "textfind/fullsearchtext.h"

#include <sys/stat.h>

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QTableView>
#include <QtTest>

#include <sqlite3.h>
#include <unistd.h>

using namespace ShellTestKit;

namespace {

const QString kYear = QStringLiteral("2024");

// The words of the file a record is given at first, and of a scan made for it later.
QString firstWords(const QString& role)
{
    return role + QStringLiteral("档原有的文字");
}

QString scanWords(const QString& role)
{
    return role + QStringLiteral("档新扫描的文字");
}

QByteArray md5(const QString& path)
{
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Md5).toHex();
}

// A name written another way with the same path: "\\" at its start, or each
// "/" written as "\\", "\\\\", "\\.\\" or "\\..\\" (a file of that name in
// the scans' folder, as a scanner on another system names it).
QString writtenAs(const QString& form, const QString& name)
{
    if (form == QLatin1String("leading"))
        return QLatin1Char('\\') + name;
    QString out = name;
    if (form == QLatin1String("inside"))
        out.replace(QLatin1Char('/'), QLatin1Char('\\'));
    else if (form == QLatin1String("double"))
        out.replace(QLatin1Char('/'), QStringLiteral("\\\\"));
    else if (form == QLatin1String("dot"))
        out.replace(QLatin1Char('/'), QStringLiteral("\\.\\"));
    else if (form == QLatin1String("dotdot"))
        out.replace(QLatin1Char('/'), QStringLiteral("\\..\\"));
    return out;
}

// The text with each "{R}" replaced by the name given for R.
QString filled(QString text, const QMap<QString, QString>& names)
{
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    return text;
}

} // namespace

class TestHeldFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void longNameUploaded_data();
    void longNameUploaded();
    void categoryFolderRefused_data();
    void categoryFolderRefused();

    void uploadAfterInsert_data();
    void uploadAfterInsert();
    void attachAfterInsert_data();
    void attachAfterInsert();
    void twoNumbersOneName_data();
    void twoNumbersOneName();
    void otherProgramsRunBeforeTheCopy();
    void uploadThroughALink();
    void roadOfTwentyRecords();
    void restoredFilesTakeTheirDocuments_data();
    void restoredFilesTakeTheirDocuments();
    void restoredSourceChangedAfterListing_data();
    void restoredSourceChangedAfterListing();
    void uploadInOtherLetterCase_data();
    void uploadInOtherLetterCase();
    void attachBesideOtherLetterCase_data();
    void attachBesideOtherLetterCase();
    void collapsedNumbersAfterDetach_data();
    void collapsedNumbersAfterDetach();
    void leftFilesAreNamed_data();
    void leftFilesAreNamed();
    void linkedSubFolderLeft_data();
    void linkedSubFolderLeft();
    void uploadFolderSwappedForLink_data();
    void uploadFolderSwappedForLink();
    void danglingFileLinkNotAttached();

private:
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
    // Inserts a record without files before the record before, and renumbers
    // it and those behind it, as the entry form does; its id.
    QString insertBefore(const QString& before);
    // 甲, 乙 and 丙, each with a file named by its number (indexed when asked),
    // and 插 inserted before 乙: ids by those names; empty after a failure.
    static QStringList threeRoles();
    QMap<QString, QString> threeAndInsert(bool indexed);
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
    // The files of the folder of name's key (BuPath::fileKey) whose key it is.
    QStringList filesOfKey(const QString& name) const;
    QStringList faults() const
    {
        return IndexAgreement::faults(business(), {level()}, fx->dataDir, level()->category->category.sysId);
    }
    // Writes the record's rows as another program may have stored them: each
    // name with a "\\" in front.
    bool backslashRows(const QString& id) const;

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

void TestHeldFiles::initTestCase()
{
    fx.reset(new WindowFixture);
    category = CategoryCopies::startWithCopies(*fx, {QStringLiteral("文书档案")}).value(0);
    QVERIFY(!category.isEmpty());
    unitId = level()->category->company->company.sysId;
}

void TestHeldFiles::cleanupTestCase()
{
    fx.reset();
}

void TestHeldFiles::init()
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

void TestHeldFiles::cleanup()
{
    BuIndexFollow::stepHook = nullptr;
    HeldFileChanges::Upload::writeHook = nullptr;
    XtszFolderWalk::listedHook = nullptr;
    XtszContentPanel::restoreCrashHook = nullptr;
    DesktopHooks::reset();
    // The next row opens the pages anew.
    fx->window->menuAction(QStringLiteral("logg|"));
}

QString TestHeldFiles::rowPath(const QString& name) const
{
    const QString path = fx->tmp.path() + QStringLiteral("/第%1行/").arg(rows) + name;
    QDir().mkpath(QFileInfo(path).path());
    return path;
}

QString TestHeldFiles::columnOf(bool (BuSysArchiveColumnData::*role)() const) const
{
    for (const BuSysArchiveColumnData& column : qAsConst(level()->columns)) {
        if ((column.*role)())
            return column.sysId;
    }
    return QString();
}

QStringList TestHeldFiles::saveWithFiles(const QStringList& titles, const QList<QStringList>& words,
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

QString TestHeldFiles::insertBefore(const QString& before)
{
    BuArchiveCategoryLevel op(business()->session(), level());
    VeskArchiveLevelRecordData behind;
    if (!op.loadArchive(before, behind).isEmpty())
        return QString();
    VeskArchiveLevelRecordData inserted;
    QStringList none;
    QString error = op.insertArchives(
        behind.userOrder,
        {columnOf(&BuSysArchiveColumnData::isQZH), columnOf(&BuSysArchiveColumnData::isND),
         columnOf(&BuSysArchiveColumnData::isBGQX), columnOf(&BuSysArchiveColumnData::isJQWT),
         columnOf(&BuSysArchiveColumnData::isZTM)},
        {QStringLiteral("Z301"), kYear, QStringLiteral("永久"), organisation, QStringLiteral("插入的档案")},
        inserted, none, 0);
    // The inserted record and every record of its year behind it, in order.
    QList<VeskArchiveLevelRecordData> all;
    if (error.isEmpty())
        error = op.loadArchives(all, {}, {}, 0, 0, nullptr);
    std::sort(all.begin(), all.end(), [](const VeskArchiveLevelRecordData& a, const VeskArchiveLevelRecordData& b) {
        return a.userOrder < b.userOrder;
    });
    QStringList ids;
    for (const VeskArchiveLevelRecordData& record : qAsConst(all)) {
        if (record.userOrder >= inserted.userOrder)
            ids.append(record.sysId);
    }
    if (error.isEmpty()) {
        IndexedCatalogue::Change change(MainWindow::m_appPath, fx->dataDir, business()->session());
        change.rewrite(level(), ids);
        error = change.run(QStringLiteral("重新编号失败"), [&]() { return op.renumber(ids); });
    }
    if (!error.isEmpty())
        qWarning() << error;
    return error.isEmpty() ? inserted.sysId : QString();
}

QStringList TestHeldFiles::threeRoles()
{
    return {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};
}

QMap<QString, QString> TestHeldFiles::threeAndInsert(bool indexed)
{
    const QStringList roles = threeRoles();
    const QStringList saved
        = saveWithFiles(roles, {{firstWords(roles.at(0))}, {firstWords(roles.at(1))}, {firstWords(roles.at(2))}});
    if (saved.contains(QString()))
        return {};
    QMap<QString, QString> ids;
    for (int i = 0; i < roles.size(); ++i)
        ids.insert(roles.at(i), saved.at(i));
    if (indexed && !indexRecords(saved).isEmpty())
        return {};
    const QString inserted = insertBefore(ids.value(QStringLiteral("乙")));
    if (inserted.isEmpty())
        return {};
    ids.insert(QStringLiteral("插"), inserted);
    return ids;
}

bool TestHeldFiles::backslashRows(const QString& id) const
{
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(fx->dataDir + QStringLiteral("db/adb.db"));
    bool done = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    const QByteArray sql = QStringLiteral("update [%1_files] set [filename]='\\'||[filename] where [archiveid]='%2'")
                               .arg(level()->category->category.tableName, id)
                               .toUtf8();
    done = done && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK && sqlite3_changes(db) > 0;
    sqlite3_close(db);
    return done;
}

QString TestHeldFiles::number(const QString& id) const
{
    BuArchiveCategoryLevel op(business()->session(), level());
    VeskArchiveLevelRecordData record;
    op.loadArchive(id, record);
    return record.values.value(level()->columnPosition(columnOf(&BuSysArchiveColumnData::isDH)));
}

QStringList TestHeldFiles::rowsOf(const QString& id) const
{
    QStringList names;
    BuArchiveCategoryLevel(business()->session(), level()).loadAttachment(id, names);
    return names;
}

bool TestHeldFiles::flagged(const QString& id) const
{
    BuArchiveCategoryLevel op(business()->session(), level());
    VeskArchiveLevelRecordData record;
    return op.loadArchive(id, record).isEmpty() && record.fullSearchIndex;
}

QStringList TestHeldFiles::hits(const QString& word) const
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

DazlAndDalyContentPanel* TestHeldFiles::openArrangement()
{
    fx->window->menuAction(QStringLiteral("logg|"));
    auto* page = CategoryCopies::openPage<DAZLandLY_Widget>(fx->window.data(), QStringLiteral("dazl|"), category);
    return page ? page->contentPanel : nullptr;
}

QString TestHeldFiles::indexRecords(const QStringList& ids, QStringList* flagged)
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

QString TestHeldFiles::indexThroughPage(const QStringList& ids)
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
QByteArray TestHeldFiles::fifoBytes()
{
    return QByteArrayLiteral("\0fifo\0");
}

QStringList TestHeldFiles::uploadThroughPage(const QMap<QString, QByteArray>& files)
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

QStringList TestHeldFiles::attachThroughPage(const QStringList& ids, bool detach)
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

QStringList TestHeldFiles::filesOfKey(const QString& name) const
{
    const QString under = name.left(name.lastIndexOf(QLatin1Char('/')) + 1);
    QStringList found;
    for (const QString& entry : QDir(folder() + under).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (BuPath::fileKey(under + entry) == BuPath::fileKey(name))
            found.append(under + entry);
    }
    return found;
}

void TestHeldFiles::longNameUploaded_data()
{
    QTest::addColumn<int>("bytes");
    QTest::newRow("a stored name of 236 bytes") << 236;
    QTest::newRow("a stored name of 255 bytes") << 255;
}

// 甲's long 机构 gives its file a name as long as the file system takes: a
// scan of that name replaces it and takes its document, as a scan of a
// short name does.
void TestHeldFiles::longNameUploaded()
{
    QFETCH(int, bytes);
    const QString role = QStringLiteral("甲");
    // The name's length beside a one-letter 机构, then a 机构 that makes it bytes long.
    const QStringList probe = saveWithFiles({QStringLiteral("探")}, {{}}, {QStringLiteral("a")});
    QVERIFY(!probe.contains(QString()));
    const int others = (number(probe.at(0)) + QStringLiteral("_0001.txt")).toUtf8().size() - 1;
    const QStringList ids = saveWithFiles({role}, {{firstWords(role)}}, {QString(bytes - others, QLatin1Char('a'))});
    QVERIFY(!ids.contains(QString()));
    const QString name = rowsOf(ids.at(0)).value(0);
    QCOMPARE(name.toUtf8().size(), bytes);
    QCOMPARE(indexRecords(ids), QString());

    QCOMPARE(uploadThroughPage({{name, scanWords(role).toUtf8()}}), QStringList{QStringLiteral("提示|共拷贝电子文件：1件")});
    QCOMPARE(readFile(folder() + name), scanWords(role).toUtf8());
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    QVERIFY(!flagged(ids.at(0)));
    QCOMPARE(hits(firstWords(role)), QStringList());
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));
}

void TestHeldFiles::categoryFolderRefused_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("upload");
    const QStringList shapes{QStringLiteral("other"), QStringLiteral("outside"), QStringLiteral("dotdot")};
    const QStringList told{QStringLiteral("a link to another category's folder"),
                           QStringLiteral("a link outside the data directory"),
                           QStringLiteral("a category named \"..\" in a restored catalogue")};
    for (int i = 0; i < shapes.size(); ++i) {
        for (bool upload : {true, false}) {
            QTest::newRow(qPrintable(told.at(i) + (upload ? QStringLiteral(", 批量上传") : QStringLiteral(", 批量挂接"))))
                << shapes.at(i) << upload;
        }
    }
}

// The category's folder is a link (to another category's folder, or out of
// the data directory), or the category's name is no folder name: 批量上传 and
// 批量挂接 are refused with a message, and nothing is read or written where
// the folder leads.
void TestHeldFiles::categoryFolderRefused()
{
    QFETCH(QString, shape);
    QFETCH(bool, upload);
    const QString role = QStringLiteral("甲");
    const QStringList ids = saveWithFiles({role}, {{firstWords(role)}});
    QVERIFY(!ids.contains(QString()));
    const QString name = rowsOf(ids.at(0)).value(0);
    const QString own = folder().chopped(1);
    BuSysArchiveCategoryData& stored = level()->category->category;
    const QString categoryName = stored.name;
    const auto named = qScopeGuard([&stored, categoryName]() { stored.name = categoryName; });
    // Where the folder leads, and what is said.
    QString leadsTo;
    QString told;
    if (shape == QLatin1String("dotdot")) {
        leadsTo = fx->dataDir;
        stored.name = QStringLiteral("..");
        told = QStringLiteral("档案门类名称[..]不能作为文件夹名，未读写其电子文件");
    } else {
        leadsTo = shape == QLatin1String("other") ? fx->dataDir + QStringLiteral("files/其他门类%1/").arg(rows)
                                                  : rowPath(QStringLiteral("外面/"));
        QVERIFY(QDir().mkpath(leadsTo));
        QVERIFY(QFile::rename(folder() + name, leadsTo + name));
        QVERIFY(QDir(own).removeRecursively());
        QVERIFY(QFile::link(leadsTo, own));
        told = QStringLiteral("档案门类[%1]的文件夹[%2]是链接，未读写其电子文件").arg(categoryName, own);
    }
    const QByteArray before = readFile(leadsTo + name);
    const QString scan = number(ids.at(0)) + QStringLiteral("_0002.txt");
    QStringList boxes;
    if (upload) {
        boxes = uploadThroughPage({{name, scanWords(role).toUtf8()}});
    } else {
        QVERIFY(writeFile(leadsTo + scan, scanWords(role).toUtf8()));
        DazlAndDalyContentPanel* panel = openArrangement();
        QVERIFY(panel);
        MessageBoxCatcher catcher;
        CategoryCopies::selectRecords(panel->currentTab(), ids);
        panel->on_attachFiles_toolButton_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(catcher.seen.size(), 1, eventWaitMs);
        boxes = catcher.seen;
        QCOMPARE(readFile(leadsTo + scan), scanWords(role).toUtf8());
    }
    QCOMPARE(boxes, QStringList{QStringLiteral("错误|") + told});
    QCOMPARE(readFile(leadsTo + name), before);
    QCOMPARE(rowsOf(ids.at(0)), QStringList{name});
}

// Three records 甲, 乙 and 丙, each with a file named by its number and
// indexed; a record inserted before 乙 takes 乙's number, 乙 and 丙 move one
// on, and their files keep the names they had. A scan is named by the current
// number of the record given (插 the inserted one), with the words of a new
// scan or, "=", the bytes the record's file holds.
void TestHeldFiles::uploadAfterInsert_data()
{
    QTest::addColumn<QStringList>("scans");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<QString>("form");

    const QString office = QStringLiteral("办公室");
    // "{插}": the name of the inserted record's scan.
    const QString left
        = QStringLiteral("提示|共拷贝电子文件：0件，另有1件与其他档案的电子文件同名，未拷贝\n未拷贝的电子文件：{插}");
    QTest::newRow("the inserted record's scan") << QStringList{QStringLiteral("插")} << left << QStringList() << office
                                                << QString();
    QTest::newRow("every record's scan by its number now")
        << QStringList{QStringLiteral("甲="), QStringLiteral("插"), QStringLiteral("乙"), QStringLiteral("丙")}
        << QStringLiteral("提示|共拷贝电子文件：2件，另有2件与其他档案的电子文件同名，未拷贝\n未拷贝的电子文件：{插}、{乙}")
        << QStringList() << office << QString();
    QTest::newRow("a record's own file anew")
        << QStringList{QStringLiteral("甲")} << QStringLiteral("提示|共拷贝电子文件：1件")
        << QStringList{QStringLiteral("甲")} << office << QString();
    QTest::newRow("a record's own file with the bytes it holds")
        << QStringList{QStringLiteral("甲=")} << QStringLiteral("提示|共拷贝电子文件：1件") << QStringList() << office
        << QString();
    QTest::newRow("the inserted record's scan, a leading backslash")
        << QStringList{QStringLiteral("插")} << left << QStringList() << office << QStringLiteral("leading");
    QTest::newRow("a record's own file anew, a leading backslash")
        << QStringList{QStringLiteral("甲")} << QStringLiteral("提示|共拷贝电子文件：1件")
        << QStringList{QStringLiteral("甲")} << office << QStringLiteral("leading");
    // 机构 财务/审计: the numbers, and so the names, hold a folder.
    const QString folders = QStringLiteral("财务/审计");
    for (const char* form : {"", "leading", "inside", "double", "dot", "dotdot"}) {
        QTest::newRow(qPrintable(QStringLiteral("in a folder, the inserted record's scan, %1").arg(form)))
            << QStringList{QStringLiteral("插")} << left << QStringList() << folders << QString(form);
    }
    for (const char* form : {"", "inside"}) {
        QTest::newRow(qPrintable(QStringLiteral("in a folder, a record's own file anew, %1").arg(form)))
            << QStringList{QStringLiteral("甲")} << QStringLiteral("提示|共拷贝电子文件：1件")
            << QStringList{QStringLiteral("甲")} << folders << QString(form);
    }
}

void TestHeldFiles::uploadAfterInsert()
{
    QFETCH(QStringList, scans);
    QFETCH(QString, box);
    QFETCH(QStringList, changed);
    QFETCH(QString, organisation);
    QFETCH(QString, form);

    this->organisation = organisation;
    const QStringList roles = threeRoles();
    const QMap<QString, QString> ids = threeAndInsert(true);
    QCOMPARE(ids.size(), 4);
    // 乙's file carries the inserted record's number now.
    QVERIFY(rowsOf(ids.value(QStringLiteral("乙"))).value(0).startsWith(number(ids.value(QStringLiteral("插")))));

    QMap<QString, QStringList> rowsBefore;
    QMap<QString, QByteArray> bytesBefore;
    for (const QString& role : roles) {
        rowsBefore.insert(role, rowsOf(ids.value(role)));
        bytesBefore.insert(role, readFile(folder() + rowsBefore.value(role).value(0)));
    }
    QMap<QString, QByteArray> files;
    QMap<QString, QString> scanNames;
    for (const QString& scan : qAsConst(scans)) {
        const QString role = scan.left(1);
        const QString name = number(ids.value(role)) + QStringLiteral("_0001.txt");
        QCOMPARE(name.contains(QLatin1Char('/')), organisation.contains(QLatin1Char('/')));
        scanNames.insert(role, writtenAs(form, name));
        files.insert(writtenAs(form, name),
                     scan.endsWith(QLatin1Char('=')) ? bytesBefore.value(role) : scanWords(role).toUtf8());
    }
    QCOMPARE(uploadThroughPage(files), QStringList{filled(box, scanNames)});

    for (const QString& role : roles) {
        const QString id = ids.value(role);
        QCOMPARE(rowsOf(id), rowsBefore.value(role));
        const QByteArray now = readFile(folder() + rowsBefore.value(role).value(0));
        QCOMPARE(now, changed.contains(role) ? scanWords(role).toUtf8() : bytesBefore.value(role));
        // A record whose file has new bytes loses its document with the old words.
        QCOMPARE(flagged(id), !changed.contains(role));
        QCOMPARE(hits(firstWords(role)), changed.contains(role) ? QStringList() : QStringList{id});
    }
    QCOMPARE(rowsOf(ids.value(QStringLiteral("插"))), QStringList());
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));

    // Indexed again, the record's document holds the new words and not the old.
    if (!changed.isEmpty()) {
        QStringList again;
        for (const QString& role : qAsConst(changed))
            again.append(ids.value(role));
        QCOMPARE(indexRecords(again), QString());
        for (const QString& role : qAsConst(changed)) {
            QCOMPARE(hits(scanWords(role)), QStringList{ids.value(role)});
            QCOMPARE(hits(firstWords(role)), QStringList());
        }
        QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));
    }
}

// The same three records and insert, no index. Each step attaches the
// records named (at once when several); before it a scan may be laid beside
// the files (name: the record's number now and "_0002.txt"), or a record's
// file taken away, or a record's rows written with a "\\" in front, as
// another program may store them. Afterwards each record holds the files
// listed: "原" the file it was given at first (under the name its row has),
// "新" the scan.
void TestHeldFiles::attachAfterInsert_data()
{
    QTest::addColumn<QString>("scanFor");
    QTest::addColumn<QString>("goneOf");
    QTest::addColumn<QString>("backslashed");
    QTest::addColumn<QStringList>("attaches");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("holds");

    // "{乙}": the name of the file 乙 was given at first.
    const QString oneLeft
        = QStringLiteral("成功|挂接目录[0]条，共计电子文件[0]件，另有电子文件[1]件属于其他档案，未挂接\n未挂接的电子文件：{乙}");
    const QString othersLeft = QStringLiteral("\n未挂接的电子文件：{丙}");
    const QStringList asBefore{QStringLiteral("甲:原"), QStringLiteral("乙:原"), QStringLiteral("丙:原"),
                               QStringLiteral("插:")};
    QTest::newRow("the record behind, then the inserted one")
        << QString() << QString() << QString() << QStringList{QStringLiteral("乙"), QStringLiteral("插")}
        << QStringList{filled(oneLeft, {{QStringLiteral("乙"), QStringLiteral("{丙}")}}), oneLeft} << asBefore;
    QTest::newRow("both at once")
        << QString() << QString() << QString() << QStringList{QStringLiteral("插乙丙")}
        << QStringList{QStringLiteral("成功|挂接目录[0]条，共计电子文件[0]件，另有电子文件[2]件属于其他档案，未挂接"
                                      "\n未挂接的电子文件：{乙}、{丙}")}
        << asBefore;
    QTest::newRow("a new scan beside the file kept")
        << QStringLiteral("乙") << QString() << QString() << QStringList{QStringLiteral("乙"), QStringLiteral("插")}
        << QStringList{QStringLiteral("成功|挂接目录[1]条，共计电子文件[2]件，另有电子文件[1]件属于其他档案，未挂接")
                           + othersLeft,
                       oneLeft}
        << QStringList{QStringLiteral("甲:原"), QStringLiteral("乙:原新"), QStringLiteral("丙:原"),
                       QStringLiteral("插:")};
    QTest::newRow("the file kept is gone from the folder")
        << QStringLiteral("乙") << QStringLiteral("乙") << QString()
        << QStringList{QStringLiteral("乙"), QStringLiteral("插")}
        << QStringList{QStringLiteral("成功|挂接目录[1]条，共计电子文件[1]件，另有电子文件[1]件属于其他档案，未挂接")
                           + othersLeft,
                       QStringLiteral("成功|挂接目录[0]条，共计电子文件[0]件")}
        << QStringList{QStringLiteral("甲:原"), QStringLiteral("乙:新"), QStringLiteral("丙:原"),
                       QStringLiteral("插:")};
    QTest::newRow("the first record, its name unchanged")
        << QStringLiteral("甲") << QString() << QString() << QStringList{QStringLiteral("甲")}
        << QStringList{QStringLiteral("成功|挂接目录[1]条，共计电子文件[2]件")}
        << QStringList{QStringLiteral("甲:原新"), QStringLiteral("乙:原"), QStringLiteral("丙:原"),
                       QStringLiteral("插:")};
    QTest::newRow("rows written with a backslash, the record behind, then the inserted one")
        << QString() << QString() << QStringLiteral("乙") << QStringList{QStringLiteral("乙"), QStringLiteral("插")}
        << QStringList{filled(oneLeft, {{QStringLiteral("乙"), QStringLiteral("{丙}")}}), oneLeft} << asBefore;
    QTest::newRow("rows written with a backslash, a new scan beside the file kept")
        << QStringLiteral("乙") << QString() << QStringLiteral("乙")
        << QStringList{QStringLiteral("乙"), QStringLiteral("插")}
        << QStringList{QStringLiteral("成功|挂接目录[1]条，共计电子文件[2]件，另有电子文件[1]件属于其他档案，未挂接")
                           + othersLeft,
                       oneLeft}
        << QStringList{QStringLiteral("甲:原"), QStringLiteral("乙:原新"), QStringLiteral("丙:原"),
                       QStringLiteral("插:")};
    QTest::newRow("rows written with a backslash, the first record")
        << QString() << QString() << QStringLiteral("甲") << QStringList{QStringLiteral("甲")}
        << QStringList{QStringLiteral("成功|挂接目录[1]条，共计电子文件[1]件")} << asBefore;
    QTest::newRow("rows written with a backslash, the first record, a new scan beside")
        << QStringLiteral("甲") << QString() << QStringLiteral("甲") << QStringList{QStringLiteral("甲")}
        << QStringList{QStringLiteral("成功|挂接目录[1]条，共计电子文件[2]件")}
        << QStringList{QStringLiteral("甲:原新"), QStringLiteral("乙:原"), QStringLiteral("丙:原"),
                       QStringLiteral("插:")};
}

void TestHeldFiles::attachAfterInsert()
{
    QFETCH(QString, scanFor);
    QFETCH(QString, goneOf);
    QFETCH(QString, backslashed);
    QFETCH(QStringList, attaches);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, holds);

    const QMap<QString, QString> ids = threeAndInsert(false);
    QCOMPARE(ids.size(), 4);
    QMap<QString, QString> first;
    for (const QString& role : threeRoles())
        first.insert(role, rowsOf(ids.value(role)).value(0));
    QMap<QString, QByteArray> bytes;
    for (const QString& name : qAsConst(first))
        bytes.insert(name, readFile(folder() + name));
    QString scan;
    if (!scanFor.isEmpty()) {
        scan = number(ids.value(scanFor)) + QStringLiteral("_0002.txt");
        QVERIFY(writeFile(folder() + scan, scanWords(scanFor).toUtf8()));
    }
    if (!goneOf.isEmpty())
        QVERIFY(QFile::remove(folder() + first.value(goneOf)));
    // The rows name the files another way; the files stay where they are.
    QMap<QString, QString> stored = first;
    if (!backslashed.isEmpty()) {
        QVERIFY(backslashRows(ids.value(backslashed)));
        stored.insert(backslashed, QLatin1Char('\\') + first.value(backslashed));
        QCOMPARE(rowsOf(ids.value(backslashed)), QStringList{stored.value(backslashed)});
    }

    DazlAndDalyContentPanel* panel = openArrangement();
    QVERIFY(panel);
    MessageBoxCatcher catcher;
    for (int i = 0; i < attaches.size(); ++i) {
        QStringList selected;
        for (const QChar& role : attaches.at(i))
            selected.append(ids.value(role));
        CategoryCopies::selectRecords(panel->currentTab(), selected);
        panel->on_attachFiles_toolButton_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(catcher.seen.size(), i + 1, eventWaitMs);
    }
    QStringList told;
    for (const QString& box : qAsConst(boxes))
        told.append(filled(box, first));
    QCOMPARE(catcher.seen, told);

    for (const QString& hold : qAsConst(holds)) {
        const QString role = hold.section(QLatin1Char(':'), 0, 0);
        QStringList expected;
        for (const QChar& which : hold.section(QLatin1Char(':'), 1))
            expected.append(which == QStringLiteral("原").at(0) ? stored.value(role) : scan);
        expected.sort();
        QCOMPARE(rowsOf(ids.value(role)), expected);
        // The page shows the count the record has.
        for (const VeskArchiveLevelRecordData& shown : qAsConst(panel->currentTab()->levelData->records)) {
            if (shown.sysId == ids.value(role) && attaches.join(QString()).contains(role))
                QCOMPARE(shown.fileNumber, expected.size());
        }
    }
    // No file changed on disk.
    for (auto it = bytes.cbegin(); it != bytes.cend(); ++it) {
        if (!goneOf.isEmpty() && it.key() == first.value(goneOf))
            continue;
        QCOMPARE(readFile(folder() + it.key()), it.value());
    }
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));
}

// 甲's 机构 财务/审计, 乙's written another way that gives the same path:
// both records' attachment names lead to 甲's file. Neither a scan named by
// 乙's number (in one file name) nor one named by 甲's (in its folder)
// replaces it, and 批量挂接 leaves it with 甲.
void TestHeldFiles::twoNumbersOneName_data()
{
    QTest::addColumn<QString>("other");
    QTest::newRow("backslash") << QStringLiteral("财务\\审计");
    QTest::newRow("double slash") << QStringLiteral("财务//审计");
    QTest::newRow("dot-dot") << QStringLiteral("财务/../审计");
    QTest::newRow("dot") << QStringLiteral("财务/./审计");
}

void TestHeldFiles::twoNumbersOneName()
{
    QFETCH(QString, other);
    const QString first = QStringLiteral("甲");
    const QStringList ids = saveWithFiles({first, QStringLiteral("乙")}, {{firstWords(first)}, {}},
                                          {QStringLiteral("财务/审计"), other});
    QCOMPARE(ids.size(), 2);
    QVERIFY(!ids.contains(QString()));
    QCOMPARE(indexRecords({ids.at(0)}), QString());
    const QString name = rowsOf(ids.at(0)).value(0);
    QVERIFY(name.contains(QLatin1Char('/')));
    QCOMPARE(BuPath::fileKey(number(ids.at(1)) + QStringLiteral("_0001.txt")), BuPath::fileKey(name));
    const QByteArray bytes = readFile(folder() + name);

    const QString left
        = QStringLiteral("提示|共拷贝电子文件：0件，另有1件与其他档案的电子文件同名，未拷贝\n未拷贝的电子文件：");
    QString byOther = number(ids.at(1)) + QStringLiteral("_0001.txt");
    byOther.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QCOMPARE(uploadThroughPage({{byOther, scanWords(QStringLiteral("乙")).toUtf8()}}), QStringList{left + byOther});
    QCOMPARE(uploadThroughPage({{name, scanWords(first).toUtf8()}}), QStringList{left + name});

    {
        DazlAndDalyContentPanel* panel = openArrangement();
        QVERIFY(panel);
        MessageBoxCatcher catcher;
        CategoryCopies::selectRecords(panel->currentTab(), {ids.at(1)});
        panel->on_attachFiles_toolButton_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(
            catcher.seen,
            QStringList{QStringLiteral("成功|挂接目录[0]条，共计电子文件[0]件，另有电子文件[1]件属于其他档案，未挂接"
                                       "\n未挂接的电子文件：")
                        + name},
            eventWaitMs);
    }

    QCOMPARE(readFile(folder() + name), bytes);
    QCOMPARE(rowsOf(ids.at(0)), QStringList{name});
    QCOMPARE(rowsOf(ids.at(1)), QStringList());
    QVERIFY(flagged(ids.at(0)));
    QCOMPARE(hits(firstWords(first)), QStringList{ids.at(0)});
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));

    // A file no row holds, lying where both names lead, is replaced for neither.
    const QString loose = number(ids.at(0)) + QStringLiteral("_0002.txt");
    QVERIFY(writeFile(folder() + loose, "扫描仪留下的文件"));
    QCOMPARE(uploadThroughPage({{loose, scanWords(first).toUtf8()}}), QStringList{left + loose});
    QCOMPARE(readFile(folder() + loose), QByteArray("扫描仪留下的文件"));
}

namespace {

// Another program's index run, at a step of this program's change.
std::function<void()> otherRun;

void otherRunHook(const char* step)
{
    if (qstrcmp(step, "change stored") == 0 && otherRun) {
        const std::function<void()> run = otherRun;
        otherRun = nullptr;
        run();
    }
}

} // namespace

// 批量上传 of 甲's own file anew. Another program's index run reads 甲's file
// between the upload's forgetting of 甲's document and the copy: its
// document holds the old words, and it flags 甲. Once the new bytes are
// there 甲 is forgotten again: no flag and no document of the old words;
// indexed again, the new words find it.
void TestHeldFiles::otherProgramsRunBeforeTheCopy()
{
    const QString role = QStringLiteral("甲");
    const QStringList ids = saveWithFiles({role}, {{firstWords(role)}});
    QCOMPARE(indexRecords(ids), QString());
    const QString name = rowsOf(ids.at(0)).value(0);

    QString otherError = QStringLiteral("not run");
    QStringList otherFlagged;
    otherRun = [&]() { otherError = indexRecords(ids, &otherFlagged); };
    BuIndexFollow::stepHook = otherRunHook;
    const QStringList boxes = uploadThroughPage({{name, scanWords(role).toUtf8()}});
    BuIndexFollow::stepHook = nullptr;
    otherRun = nullptr;
    QCOMPARE(boxes, QStringList{QStringLiteral("提示|共拷贝电子文件：1件")});
    // The other program read the old words and flagged the record.
    QCOMPARE(otherError, QString());
    QCOMPARE(otherFlagged, ids);

    QCOMPARE(readFile(folder() + name), scanWords(role).toUtf8());
    QVERIFY(!flagged(ids.at(0)));
    QCOMPARE(hits(firstWords(role)), QStringList());
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));
    QCOMPARE(indexRecords(ids), QString());
    QCOMPARE(hits(scanWords(role)), ids);
    QCOMPARE(hits(firstWords(role)), QStringList());
}

// A link in the category's folder leads to the folder of 甲's file: a scan
// whose name goes through it is not copied over 甲's file.
void TestHeldFiles::uploadThroughALink()
{
    organisation = QStringLiteral("财务/审计");
    const QString role = QStringLiteral("甲");
    const QStringList ids = saveWithFiles({role}, {{firstWords(role)}});
    QVERIFY(!ids.contains(QString()));
    const QString name = rowsOf(ids.at(0)).value(0);
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    QVERIFY(slash > 0);
    QVERIFY(QFile::link(folder() + name.left(slash), folder() + QStringLiteral("链接")));
    const QString throughLink = QStringLiteral("链接") + name.mid(slash);
    QCOMPARE(uploadThroughPage({{throughLink, scanWords(role).toUtf8()}}),
             QStringList{QStringLiteral("提示|共拷贝电子文件：0件，另有1件所在的文件夹是链接，未拷贝"
                                        "\n未拷贝的电子文件：")
                         + throughLink});
    QCOMPARE(readFile(folder() + name), firstWords(role).toUtf8());
    QCOMPARE(rowsOf(ids.at(0)), QStringList{name});
}

// Twenty records with files named by their numbers (one with two), one insert
// before the fourth, and one upload of scans named by every record's number
// now: the first three scans hold the bytes their records hold, the others
// are new. Every record ends with the files it had, byte for byte.
void TestHeldFiles::roadOfTwentyRecords()
{
    QStringList titles;
    QList<QStringList> words;
    for (int i = 1; i <= 20; ++i) {
        titles.append(QStringLiteral("档案员测试第%1号文件").arg(i, 2, 10, QLatin1Char('0')));
        words.append({QStringLiteral("第%1号文件的正文").arg(i)});
        if (i == 5)
            words.last().append(QStringLiteral("第5号文件的附页"));
    }
    const QStringList ids = saveWithFiles(titles, words);
    QCOMPARE(ids.size(), 20);
    QMap<QString, QStringList> rowsBefore;
    QMap<QString, QByteArray> md5Before;
    for (const QString& id : ids) {
        rowsBefore.insert(id, rowsOf(id));
        for (const QString& name : rowsBefore.value(id))
            md5Before.insert(name, md5(folder() + name));
    }
    QCOMPARE(md5Before.size(), 21);
    const QString inserted = insertBefore(ids.at(3));
    QVERIFY(!inserted.isEmpty());

    QMap<QString, QByteArray> scans;
    QStringList all = ids;
    all.insert(3, inserted);
    for (int i = 0; i < all.size(); ++i) {
        const QString name = number(all.at(i)) + QStringLiteral("_0001.txt");
        scans.insert(name, i < 3 ? readFile(folder() + name) : QStringLiteral("扫描件%1").arg(i).toUtf8());
    }
    QCOMPARE(scans.size(), 21);
    // The first three are their own, the last one's number is nobody's file
    // name yet, every other number is a name the record behind holds.
    // The box names the first ten left, in the order of the walk.
    const QStringList left = scans.keys().mid(3, 17);
    QCOMPARE(uploadThroughPage(scans),
             QStringList{QStringLiteral("提示|共拷贝电子文件：4件，另有17件与其他档案的电子文件同名，未拷贝"
                                        "\n未拷贝的电子文件：")
                         + QStringList(left.mid(0, 10)).join(QStringLiteral("、")) + QStringLiteral("等17件")});
    for (const QString& id : ids) {
        QCOMPARE(rowsOf(id), rowsBefore.value(id));
        for (const QString& name : rowsBefore.value(id))
            QCOMPARE(md5(folder() + name), md5Before.value(name));
    }
    QCOMPARE(rowsOf(inserted), QStringList());
}

// 原文还原 from a folder holding 甲's file, 甲 and 乙 indexed: 甲 loses its
// document and its flag when the file gets other bytes, and the message says
// so; the bytes it holds already change nothing. A link in the backup to the
// folder of 甲's file, sorted before that folder, is walked as the copy walks
// it (the copy leaves it out and writes the folder under its own name), so
// 甲 loses its document there too.
void TestHeldFiles::restoredFilesTakeTheirDocuments_data()
{
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<bool>("newBytes");
    QTest::addColumn<bool>("link");
    QTest::addColumn<QString>("told");
    const QString cleared = QStringLiteral("提示|共还原电子文件：1件\n已清除1条记录的全文索引，请重新建立全文索引");
    QTest::newRow("new bytes") << QStringLiteral("办公室") << true << false << cleared;
    QTest::newRow("the bytes it holds") << QStringLiteral("办公室") << false << false
                                        << QStringLiteral("提示|共还原电子文件：1件");
    QTest::newRow("a name holding a folder, a link to that folder first")
        << QStringLiteral("财务/审计") << true << true << cleared;
}

void TestHeldFiles::restoredFilesTakeTheirDocuments()
{
    QFETCH(QString, organisation);
    QFETCH(bool, newBytes);
    QFETCH(bool, link);
    QFETCH(QString, told);
    this->organisation = organisation;
    const QStringList ids = saveWithFiles({QStringLiteral("甲"), QStringLiteral("乙")},
                                          {{firstWords(QStringLiteral("甲"))}, {firstWords(QStringLiteral("乙"))}});
    QCOMPARE(indexRecords(ids), QString());
    const QString name = rowsOf(ids.at(0)).value(0);
    QCOMPARE(name.contains(QLatin1Char('/')), link);
    const QString backup = rowPath(QStringLiteral("原文备份"));
    const QString inBackup = backup + QLatin1Char('/') + level()->category->category.name + QLatin1Char('/');
    const QByteArray bytes = newBytes ? scanWords(QStringLiteral("甲")).toUtf8() : readFile(folder() + name);
    QVERIFY(writeFile(inBackup + name, bytes));
    if (link) {
        const QString sub = name.section(QLatin1Char('/'), 0, 0);
        QVERIFY(QStringLiteral("A-link") < sub);
        QVERIFY(QFile::link(sub, inBackup + QStringLiteral("A-link")));
    }

    fx->window->menuAction(QStringLiteral("xtsz|"));
    auto* page = qobject_cast<XTSZ_Widget*>(fx->window->context()->moduleWidget);
    QVERIFY(page);
    auto* restore = page->findChild<QAbstractButton*>(QStringLiteral("restoreFiles_toolButton"));
    QVERIFY(restore);
    QStringList boxes;
    DesktopHooks::existingDirectoryHook = [backup](QWidget*, const QString&, const QString&) { return backup; };
    DesktopHooks::messageHook = [&boxes](QWidget*, QMessageBox::Icon, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons) {
        boxes << title + QLatin1Char('|') + text;
        return QMessageBox::Ok;
    };
    restore->click();
    QTRY_COMPARE_WITH_TIMEOUT(boxes, QStringList{told}, eventWaitMs);

    QCOMPARE(readFile(folder() + name), bytes);
    QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("A-link")));
    QCOMPARE(flagged(ids.at(0)), !newBytes);
    QVERIFY(flagged(ids.at(1)));
    QCOMPARE(hits(firstWords(QStringLiteral("甲"))), newBytes ? QStringList() : QStringList{ids.at(0)});
    QCOMPARE(hits(firstWords(QStringLiteral("乙"))), QStringList{ids.at(1)});
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));
}

// 甲's file in the backup holds the bytes of its live file when 原文还原
// compares the two, and other bytes when the walk copies it: rewritten in
// place, replaced by a rename (as editors and sync clients save), appended
// to, or written only after the comparison; or the same bytes written again.
// Afterwards 甲's flag and words describe the file on disk: its document of
// the old bytes is gone with its flag, and the note counts it.
void TestHeldFiles::restoredSourceChangedAfterListing_data()
{
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<QString>("way");
    for (const QString& organisation : {QStringLiteral("办公室"), QStringLiteral("财务/审计")}) {
        const QString depth = organisation.contains(QLatin1Char('/')) ? QStringLiteral("in a sub-folder, ")
                                                                      : QStringLiteral("in the category's folder, ");
        for (const char* way : {"in place", "by rename", "appended", "written after the comparison", "same bytes"})
            QTest::newRow(qPrintable(depth + QLatin1String(way))) << organisation << QString::fromLatin1(way);
    }
}

void TestHeldFiles::restoredSourceChangedAfterListing()
{
    QFETCH(QString, organisation);
    QFETCH(QString, way);
    this->organisation = organisation;
    const QStringList ids = saveWithFiles({QStringLiteral("甲"), QStringLiteral("乙")},
                                          {{firstWords(QStringLiteral("甲"))}, {firstWords(QStringLiteral("乙"))}});
    QCOMPARE(indexRecords(ids), QString());
    const QString name = rowsOf(ids.at(0)).value(0);
    QCOMPARE(name.contains(QLatin1Char('/')), organisation.contains(QLatin1Char('/')));
    const QString backup = rowPath(QStringLiteral("原文备份"));
    const QString inBackup = backup + QLatin1Char('/') + level()->category->category.name + QLatin1Char('/');
    const QString source = inBackup + name;
    const QByteArray old = readFile(folder() + name);
    const QString other = rowsOf(ids.at(1)).value(0);
    QVERIFY(writeFile(inBackup + other, readFile(folder() + other)));
    const bool late = way == QLatin1String("written after the comparison");
    if (late)
        QVERIFY(QDir().mkpath(QFileInfo(source).path()));
    else
        QVERIFY(writeFile(source, old));
    const bool changed = way != QLatin1String("same bytes");
    const QByteArray fresh = scanWords(QStringLiteral("甲")).toUtf8();
    const QByteArray restored = way == QLatin1String("appended") ? old + fresh : changed ? fresh : old;

    // The backup's file changes once the restore has compared it (and the walk listed it).
    bool done = false;
    auto change = [&]() {
        if (done)
            return;
        done = true;
        struct stat before;
        const bool had = ::stat(QFile::encodeName(source).constData(), &before) == 0;
        QFile file(source);
        if (way == QLatin1String("by rename")) {
            QVERIFY(writeFile(source + QStringLiteral(".saving"), restored));
            QCOMPARE(::rename(QFile::encodeName(source + QStringLiteral(".saving")).constData(),
                              QFile::encodeName(source).constData()),
                     0);
        } else if (way == QLatin1String("appended")) {
            QVERIFY(file.open(QIODevice::Append));
            QCOMPARE(file.write(fresh), qint64(fresh.size()));
        } else {
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(restored), qint64(restored.size()));
        }
        file.close();
        struct stat after;
        QCOMPARE(::stat(QFile::encodeName(source).constData(), &after), 0);
        QCOMPARE(had && after.st_ino == before.st_ino, had && way != QLatin1String("by rename"));
    };
    if (late) {
        XtszContentPanel::restoreCrashHook = [&](const QString& step, int) {
            if (step == QLatin1String("files restore cleared"))
                change();
            return false;
        };
    } else {
        XtszFolderWalk::listedHook = [&](const QString&) { change(); };
    }

    fx->window->menuAction(QStringLiteral("xtsz|"));
    auto* page = qobject_cast<XTSZ_Widget*>(fx->window->context()->moduleWidget);
    QVERIFY(page);
    auto* restore = page->findChild<QAbstractButton*>(QStringLiteral("restoreFiles_toolButton"));
    QVERIFY(restore);
    QStringList boxes;
    DesktopHooks::existingDirectoryHook = [backup](QWidget*, const QString&, const QString&) { return backup; };
    DesktopHooks::messageHook = [&boxes](QWidget*, QMessageBox::Icon, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons) {
        boxes << title + QLatin1Char('|') + text;
        return QMessageBox::Ok;
    };
    restore->click();
    const QString told = QStringLiteral("提示|共还原电子文件：2件")
                         + (changed ? QStringLiteral("\n已清除1条记录的全文索引，请重新建立全文索引") : QString());
    QTRY_COMPARE_WITH_TIMEOUT(boxes, QStringList{told}, eventWaitMs);
    QVERIFY(done);
    XtszFolderWalk::listedHook = nullptr;
    XtszContentPanel::restoreCrashHook = nullptr;

    QCOMPARE(readFile(folder() + name), restored);
    QCOMPARE(flagged(ids.at(0)), !changed);
    QVERIFY(flagged(ids.at(1)));
    QCOMPARE(hits(firstWords(QStringLiteral("甲"))), changed ? QStringList() : QStringList{ids.at(0)});
    QCOMPARE(hits(firstWords(QStringLiteral("乙"))), QStringList{ids.at(1)});
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));
    // 建立全文索引 indexes the bytes on disk: the new words are found.
    QCOMPARE(indexThroughPage({ids.at(0)}), QStringLiteral("提示|建立全文索引:1条"));
    QCOMPARE(hits(scanWords(QStringLiteral("甲"))), changed ? QStringList{ids.at(0)} : QStringList());
    QVERIFY(flagged(ids.at(0)));
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));
}

namespace {

// A stored name spelt as a scanner may spell it: "upper", its suffix in upper
// case; "lower", all of it in lower case; otherwise as it is.
QString spelt(const QString& form, const QString& name)
{
    if (form == QLatin1String("upper"))
        return name.left(name.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".TXT");
    if (form == QLatin1String("lower"))
        return name.toLower();
    return name;
}

} // namespace

// 甲 holds its file, indexed. A scan of that name in other letter case is the
// same file as the store knows names: it is written at the name 甲's row
// has, 甲 loses its document with the old words, and nothing lies beside the
// file. Two scans that spell the name two ways are both left, and named. A
// scan of a file no row holds that lies in the folder ("loose", 甲's number
// and _0002) replaces it under the spelling it has there too.
void TestHeldFiles::uploadInOtherLetterCase_data()
{
    QTest::addColumn<QStringList>("forms");
    QTest::addColumn<bool>("loose");
    QTest::addColumn<QString>("box"); // "{0}", "{1}": the scans' names
    const QString one = QStringLiteral("提示|共拷贝电子文件：1件");
    QTest::newRow("the spelling the row has") << QStringList{QStringLiteral("same")} << false << one;
    QTest::newRow("an upper-case suffix") << QStringList{QStringLiteral("upper")} << false << one;
    QTest::newRow("a lower-case name") << QStringList{QStringLiteral("lower")} << false << one;
    QTest::newRow("two spellings at once")
        << QStringList{QStringLiteral("upper"), QStringLiteral("lower")} << false
        << QStringLiteral("提示|共拷贝电子文件：0件，另有2件未拷贝\n未拷贝的电子文件：{0}、{1}");
    QTest::newRow("a loose file, an upper-case suffix") << QStringList{QStringLiteral("upper")} << true << one;
    QTest::newRow("a loose file, two spellings at once")
        << QStringList{QStringLiteral("upper"), QStringLiteral("lower")} << true
        << QStringLiteral("提示|共拷贝电子文件：0件，另有2件未拷贝\n未拷贝的电子文件：{0}、{1}");
}

void TestHeldFiles::uploadInOtherLetterCase()
{
    QFETCH(QStringList, forms);
    QFETCH(bool, loose);
    QFETCH(QString, box);
    const QString role = QStringLiteral("甲");
    const QStringList ids = saveWithFiles({role}, {{firstWords(role)}});
    QVERIFY(!ids.contains(QString()));
    QCOMPARE(indexRecords(ids), QString());
    const QString held = rowsOf(ids.at(0)).value(0);
    const QString name = loose ? number(ids.at(0)) + QStringLiteral("_0002.txt") : held;
    QVERIFY(name.endsWith(QStringLiteral(".txt")));
    const QByteArray looseBytes("扫描仪留下的文件");
    if (loose)
        QVERIFY(writeFile(folder() + name, looseBytes));

    QMap<QString, QByteArray> scans;
    QMap<QString, QString> names;
    for (int i = 0; i < forms.size(); ++i) {
        scans.insert(spelt(forms.at(i), name), scanWords(role).toUtf8());
        names.insert(QString::number(i), spelt(forms.at(i), name));
    }
    const QStringList boxes = uploadThroughPage(scans);
    // Two spellings of one name may be walked in either order.
    const QMap<QString, QString> swapped{{QStringLiteral("0"), names.value(QStringLiteral("1"))},
                                         {QStringLiteral("1"), names.value(QStringLiteral("0"))}};
    QVERIFY2(boxes == QStringList{filled(box, names)} || boxes == QStringList{filled(box, swapped)},
             qPrintable(boxes.join(QLatin1Char('\n'))));

    const bool written = forms.size() == 1;
    QCOMPARE(filesOfKey(name), QStringList{name});
    if (loose) {
        QCOMPARE(readFile(folder() + name), written ? scanWords(role).toUtf8() : looseBytes);
        QCOMPARE(readFile(folder() + held), firstWords(role).toUtf8());
        QVERIFY(flagged(ids.at(0)));
        QCOMPARE(rowsOf(ids.at(0)), QStringList{held});
        return;
    }
    QCOMPARE(readFile(folder() + name), (written ? scanWords(role) : firstWords(role)).toUtf8());
    QCOMPARE(rowsOf(ids.at(0)), QStringList{name});
    QCOMPARE(flagged(ids.at(0)), !written);
    QCOMPARE(hits(firstWords(role)), written ? QStringList() : ids);
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));
    if (written) {
        QCOMPARE(indexRecords(ids), QString());
        QCOMPARE(hits(scanWords(role)), ids);
        QCOMPARE(hits(firstWords(role)), QStringList());
    }
}

// 甲 holds its file; loose files lie beside it, named by 甲's number: one
// spelling its file's name in other letter case, or two spelling a new
// name two ways. 批量挂接 keeps 甲's file, takes none of them and names them.
// On a disk that folds letter case, the name in other case is 甲's file
// itself ("folded": a second name of the same entry, as such a disk lists it).
void TestHeldFiles::attachBesideOtherLetterCase_data()
{
    QTest::addColumn<QStringList>("loose"); // form:number of the file
    QTest::addColumn<QString>("box");       // "{0}", "{1}": the loose files' names, sorted
    const QString oneLeft
        = QStringLiteral("成功|挂接目录[1]条，共计电子文件[1]件，另有电子文件[1]件未挂接\n未挂接的电子文件：{0}");
    QTest::newRow("an upper-case suffix beside the file") << QStringList{QStringLiteral("upper:0001")} << oneLeft;
    QTest::newRow("a lower-case name beside the file") << QStringList{QStringLiteral("lower:0001")} << oneLeft;
    QTest::newRow("the file itself in other letter case, a disk that folds case")
        << QStringList{QStringLiteral("folded:0001")} << QStringLiteral("成功|挂接目录[1]条，共计电子文件[1]件");
    QTest::newRow("a new name spelt two ways")
        << QStringList{QStringLiteral("same:0002"), QStringLiteral("upper:0002")}
        << QStringLiteral("成功|挂接目录[1]条，共计电子文件[1]件，另有电子文件[2]件未挂接\n未挂接的电子文件：{0}、{1}");
}

void TestHeldFiles::attachBesideOtherLetterCase()
{
    QFETCH(QStringList, loose);
    QFETCH(QString, box);
    const QString role = QStringLiteral("甲");
    const QStringList ids = saveWithFiles({role}, {{firstWords(role)}});
    QVERIFY(!ids.contains(QString()));
    const QString name = rowsOf(ids.at(0)).value(0);
    QStringList names;
    QStringList folded;
    for (const QString& file : qAsConst(loose)) {
        const QString form = file.section(QLatin1Char(':'), 0, 0);
        const QString spelling = number(ids.at(0)) + QStringLiteral("_%1.txt").arg(file.section(QLatin1Char(':'), 1));
        if (form == QLatin1String("folded")) {
            folded.append(spelt(QStringLiteral("upper"), spelling));
            QVERIFY(::link(QFile::encodeName(folder() + name).constData(),
                           QFile::encodeName(folder() + folded.last()).constData())
                    == 0);
            continue;
        }
        names.append(spelt(form, spelling));
        QVERIFY(writeFile(folder() + names.last(), scanWords(role).toUtf8()));
    }
    std::sort(names.begin(), names.end());
    QMap<QString, QString> byIndex;
    for (int i = 0; i < names.size(); ++i)
        byIndex.insert(QString::number(i), names.at(i));

    QCOMPARE(attachThroughPage(ids), QStringList{filled(box, byIndex)});
    QCOMPARE(rowsOf(ids.at(0)), QStringList{name});
    QCOMPARE(readFile(folder() + name), firstWords(role).toUtf8());
    for (const QString& file : qAsConst(names))
        QCOMPARE(readFile(folder() + file), scanWords(role).toUtf8());
    for (const QString& file : qAsConst(folded))
        QCOMPARE(readFile(folder() + file), firstWords(role).toUtf8());
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));
}

// 甲's 机构 财务/审计 and 全宗号 Z301; 乙's written another way that leads to
// the same names: the save gives 乙 the next free name. After 解挂 of 甲, the
// file 甲 had lies where both records' names lead: 批量挂接 gives it to
// neither, counts it with the files left and names it.
void TestHeldFiles::collapsedNumbersAfterDetach_data()
{
    QTest::addColumn<QString>("organisation");
    QTest::addColumn<QString>("fonds");
    const QString folders = QStringLiteral("财务/审计");
    const QString fonds = QStringLiteral("Z301");
    QTest::newRow("财务/./审计") << QStringLiteral("财务/./审计") << fonds;
    QTest::newRow("财务//审计") << QStringLiteral("财务//审计") << fonds;
    QTest::newRow("财务/../审计") << QStringLiteral("财务/../审计") << fonds;
    QTest::newRow("/Z301") << folders << QStringLiteral("/Z301");
    QTest::newRow("./Z301") << folders << QStringLiteral("./Z301");
    QTest::newRow("\\Z301") << folders << QStringLiteral("\\Z301");
}

void TestHeldFiles::collapsedNumbersAfterDetach()
{
    QFETCH(QString, organisation);
    QFETCH(QString, fonds);
    const QStringList roles{QStringLiteral("甲"), QStringLiteral("乙")};
    const QStringList ids = saveWithFiles(roles, {{firstWords(roles.at(0))}, {firstWords(roles.at(1))}},
                                          {QStringLiteral("财务/审计"), organisation}, {QStringLiteral("Z301"), fonds});
    QCOMPARE(ids.size(), 2);
    QVERIFY(!ids.contains(QString()));
    const QString first = rowsOf(ids.at(0)).value(0);
    const QString second = rowsOf(ids.at(1)).value(0);
    // 乙's number leads to 甲's file; its own file has the next name.
    QCOMPARE(BuPath::fileKey(number(ids.at(1)) + QStringLiteral("_0001.txt")), BuPath::fileKey(first));
    QVERIFY2(second.endsWith(QStringLiteral("_0002.txt")), qPrintable(second));

    QCOMPARE(attachThroughPage({ids.at(0)}, true), QStringList{QStringLiteral("成功|解挂目录[1]条")});
    const QString left = QStringLiteral("，另有电子文件[%1]件属于其他档案，未挂接\n未挂接的电子文件：");
    QCOMPARE(attachThroughPage({ids.at(1)}),
             QStringList{QStringLiteral("成功|挂接目录[1]条，共计电子文件[1]件") + left.arg(1) + first});
    QCOMPARE(attachThroughPage({ids.at(0)}),
             QStringList{QStringLiteral("成功|挂接目录[0]条，共计电子文件[0]件") + left.arg(2) + first
                         + QStringLiteral("、") + second});
    QCOMPARE(rowsOf(ids.at(0)), QStringList());
    QCOMPARE(rowsOf(ids.at(1)), QStringList{second});
    QCOMPARE(readFile(folder() + first), firstWords(roles.at(0)).toUtf8());
    QCOMPARE(readFile(folder() + second), firstWords(roles.at(1)).toUtf8());
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join(QLatin1Char('\n'))));
}

// Files 批量上传 and 批量挂接 leave are named in their boxes: a scan whose
// name begins with ".", one in a folder whose name does, a loose file whose
// name holds "\\". "{N}" is 甲's number; 甲 holds its file "{N}_0001.txt".
void TestHeldFiles::leftFilesAreNamed_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("a scan named with a leading dot")
        << true << QStringList{QStringLiteral("{N}_0002.txt"), QStringLiteral(".{N}_0003.txt")}
        << QStringLiteral("提示|共拷贝电子文件：1件，另有1件未拷贝\n未拷贝的电子文件：.{N}_0003.txt")
        << QStringList{QStringLiteral("{N}_0002.txt")};
    QTest::newRow("a scan in a folder named with a leading dot")
        << true << QStringList{QStringLiteral("{N}_0002.txt"), QStringLiteral(".缩略图/{N}_0003.txt")}
        << QStringLiteral("提示|共拷贝电子文件：1件，另有1件未拷贝\n未拷贝的电子文件：.缩略图/{N}_0003.txt")
        << QStringList{QStringLiteral("{N}_0002.txt")};
    QTest::newRow("a FIFO among the scans")
        << true << QStringList{QStringLiteral("{N}_0002.txt"), QStringLiteral("fifo:{N}_0003.txt")}
        << QStringLiteral("提示|共拷贝电子文件：1件，另有1件未拷贝\n未拷贝的电子文件：{N}_0003.txt")
        << QStringList{QStringLiteral("{N}_0002.txt")};
    // Both are written at one path: the file of the sub-folder is, the other
    // is left and named.
    QTest::newRow("a scan in a sub-folder and one named with a backslash for its path")
        << true << QStringList{QStringLiteral("子/{N}_0002.txt"), QStringLiteral("子\\{N}_0002.txt")}
        << QStringLiteral("提示|共拷贝电子文件：1件，另有1件未拷贝\n未拷贝的电子文件：子\\{N}_0002.txt")
        << QStringList{QStringLiteral("子/{N}_0002.txt")};
    QTest::newRow("a loose file whose name holds a backslash")
        << false << QStringList{QStringLiteral("{N}_0002\\附件.txt")}
        << QStringLiteral("成功|挂接目录[1]条，共计电子文件[1]件，另有电子文件[1]件未挂接\n"
                          "未挂接的电子文件：{N}_0002\\附件.txt")
        << QStringList();
}

void TestHeldFiles::leftFilesAreNamed()
{
    QFETCH(bool, upload);
    QFETCH(QStringList, files);
    QFETCH(QString, box);
    QFETCH(QStringList, written);
    const QString role = QStringLiteral("甲");
    const QStringList ids = saveWithFiles({role}, {{firstWords(role)}});
    QVERIFY(!ids.contains(QString()));
    const QString name = rowsOf(ids.at(0)).value(0);
    const QMap<QString, QString> numbers{{QStringLiteral("N"), number(ids.at(0))}};
    QMap<QString, QByteArray> scans;
    for (QString file : qAsConst(files)) {
        // "fifo:" makes the scan a FIFO.
        const bool fifo = file.startsWith(QLatin1String("fifo:"));
        if (fifo)
            file = file.mid(5);
        scans.insert(filled(file, numbers), fifo ? fifoBytes() : scanWords(role).toUtf8());
        if (!upload)
            QVERIFY(writeFile(folder() + filled(file, numbers), scanWords(role).toUtf8()));
    }
    const QStringList boxes = upload ? uploadThroughPage(scans) : attachThroughPage(ids);
    QCOMPARE(boxes, QStringList{filled(box, numbers)});
    QCOMPARE(rowsOf(ids.at(0)), QStringList{name});
    QStringList present;
    QDirIterator walk(folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        present.append(walk.next().mid(folder().size()));
    present.sort();
    QStringList expected{name};
    for (const QString& file : qAsConst(written))
        expected.append(filled(file, numbers));
    if (!upload)
        expected.append(scans.keys());
    expected.sort();
    QCOMPARE(present, expected);
}

void TestHeldFiles::linkedSubFolderLeft_data()
{
    QTest::addColumn<QString>("through");
    QTest::addColumn<bool>("outside"); // the link leads outside the data directory, else to another category's folder
    for (const char* through : {"批量挂接", "批量上传", "建立全文索引"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, a link to another category's folder").arg(QString::fromUtf8(through))))
            << QString::fromUtf8(through) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, a link outside the data directory").arg(QString::fromUtf8(through))))
            << QString::fromUtf8(through) << true;
    }
}

// The first folder of the files' names (机构 "办公室/一组") in the category's
// folder is a link, to another category's folder or outside the data
// directory, where a file of 乙's name lies: 批量挂接 gives it to nobody, 批量上传
// writes nothing through the link, the index run reads nothing behind it; each
// names the file it left, and the file keeps its bytes.
void TestHeldFiles::linkedSubFolderLeft()
{
    QFETCH(QString, through);
    QFETCH(bool, outside);
    organisation = QStringLiteral("办公室/一组");
    const QString role = QStringLiteral("乙");
    const QStringList ids = saveWithFiles({role}, {{firstWords(role)}});
    QVERIFY(!ids.contains(QString()));
    const QString name = rowsOf(ids.at(0)).value(0);
    const int slash = name.indexOf(QLatin1Char('/'));
    QVERIFY2(slash > 0, qPrintable(name));
    const QString linked = name.left(slash);
    if (through == QStringLiteral("批量挂接"))
        QCOMPARE(attachThroughPage(ids, true), QStringList{QStringLiteral("成功|解挂目录[1]条")});
    // The folder moves behind the link.
    const QString leadsTo = outside ? rowPath(QStringLiteral("外面/")) + linked
                                    : fx->dataDir + QStringLiteral("files/第二门类%1/").arg(rows) + linked;
    QVERIFY(QDir().mkpath(QFileInfo(leadsTo).path()));
    QVERIFY(QDir().rename(folder() + linked, leadsTo));
    QVERIFY(QFile::link(leadsTo, folder() + linked));

    QStringList boxes;
    if (through == QStringLiteral("批量挂接")) {
        boxes = attachThroughPage(ids);
        QCOMPARE(boxes, QStringList{QStringLiteral("成功|挂接目录[0]条，共计电子文件[0]件，另有电子文件[1]件是链接或在链接的"
                                                   "文件夹中，未挂接\n未挂接的电子文件：")
                                    + name});
        QCOMPARE(rowsOf(ids.at(0)), QStringList());
    } else if (through == QStringLiteral("批量上传")) {
        boxes = uploadThroughPage({{name, scanWords(role).toUtf8()}});
        QCOMPARE(boxes, QStringList{QStringLiteral("提示|共拷贝电子文件：0件，另有1件所在的文件夹是链接，未拷贝"
                                                   "\n未拷贝的电子文件：")
                                    + name});
    } else {
        QCOMPARE(indexThroughPage(ids), QStringLiteral("提示|建立全文索引:0条\n1个文件是链接或在链接的文件夹中，"
                                                       "未读取，其全文索引未改变：")
                                            + name);
        QVERIFY(!flagged(ids.at(0)));
        QCOMPARE(hits(firstWords(role)), QStringList());
    }
    QCOMPARE(readFile(leadsTo + name.mid(slash)), firstWords(role).toUtf8());
    QStringList behind;
    QDirIterator walk(leadsTo, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        behind.append(walk.next().mid(leadsTo.size()));
    QCOMPARE(behind, QStringList{name.mid(slash)});
    QVERIFY(QFileInfo(folder() + linked).isSymLink());
}

void TestHeldFiles::uploadFolderSwappedForLink_data()
{
    QTest::addColumn<bool>("missing"); // the folder is not in the category's folder yet: a link takes its place
    QTest::newRow("a folder swapped for a link after it was opened") << false;
    QTest::newRow("a link where a folder is to be made") << true;
}

// While 批量上传 runs, a folder of the category's folder on a file's way is
// swapped for a link to a folder outside the data directory, after the
// upload opened it and before it writes, or a link takes the place of a
// folder it is to make: nothing is written outside. A file whose folder was
// opened lands in that folder, whatever its name is now; a link met where a
// folder is opened or made is named and its files are not copied.
void TestHeldFiles::uploadFolderSwappedForLink()
{
    QFETCH(bool, missing);
    const QString folderName = QStringLiteral("上传的文件夹");
    const QString swapped = folder() + folderName;
    QVERIFY(QDir().mkpath(missing ? folder() : swapped));
    const QString outside = rowPath(QStringLiteral("外面"));
    QVERIFY(QDir().mkpath(outside));
    bool swappedOnce = false;
    HeldFileChanges::Upload::writeHook = [&](int) {
        if (swappedOnce)
            return;
        swappedOnce = (missing || QDir().rename(swapped, swapped + QStringLiteral(".moved")))
                      && QFile::link(outside, swapped);
    };
    const QStringList boxes = uploadThroughPage({{folderName + QStringLiteral("/a.txt"), "甲的字节"},
                                                 {folderName + QStringLiteral("/b.txt"), "乙的字节"}});
    HeldFileChanges::Upload::writeHook = nullptr;
    QVERIFY(swappedOnce);
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
    if (missing) {
        QCOMPARE(boxes, QStringList{QStringLiteral("提示|共拷贝电子文件：0件，另有2件所在的文件夹是链接，未拷贝"
                                                   "\n未拷贝的电子文件：")
                                    + folderName + QStringLiteral("/a.txt、") + folderName + QStringLiteral("/b.txt")});
        return;
    }
    // The first file was written into the folder it opened; the second met the link.
    QCOMPARE(boxes, QStringList{QStringLiteral("提示|共拷贝电子文件：1件，另有1件所在的文件夹是链接，未拷贝"
                                               "\n未拷贝的电子文件：")
                                + folderName + QStringLiteral("/b.txt")});
    QCOMPARE(readFile(swapped + QStringLiteral(".moved/a.txt")), QByteArray("甲的字节"));
}

// A record's file in the category's folder that is a link leading nowhere is
// named among the files 批量挂接 leaves, never given to the record.
void TestHeldFiles::danglingFileLinkNotAttached()
{
    const QString role = QStringLiteral("甲");
    const QStringList ids = saveWithFiles({role}, {{firstWords(role)}});
    QVERIFY(!ids.contains(QString()));
    const QString name = rowsOf(ids.at(0)).value(0);
    QCOMPARE(attachThroughPage(ids, true), QStringList{QStringLiteral("成功|解挂目录[1]条")});
    QVERIFY(QFile::remove(folder() + name));
    QVERIFY(QFile::link(rowPath(QStringLiteral("无处")), folder() + name));
    QCOMPARE(attachThroughPage(ids), QStringList{QStringLiteral("成功|挂接目录[0]条，共计电子文件[0]件，另有电子文件[1]件"
                                                                "是链接或在链接的文件夹中，未挂接\n未挂接的电子文件：")
                                                 + name});
    QCOMPARE(rowsOf(ids.at(0)), QStringList());
}

QTEST_MAIN(TestHeldFiles)
#include "tst_heldfiles.moc"
