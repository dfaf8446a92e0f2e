// A file stays with the record whose row holds it, whatever its name says.
// After an insert renumbers the records behind it, their files keep the names
// they were given, and the numbers those names carry belong to other records
// now: 批量上传 replaces no file another record holds under a name no longer
// its own and says how many it left, 批量挂接 neither lets a record's files go
// nor gives them to the record whose number they carry, and a held file that
// gets new bytes (an upload under its holder's own name) takes its record's
// full-text document with the old bytes. A name is known by the path the
// copy writes it at, however it is written ("\\" for "/", "//", "/./",
// "/../", a leading "\\").

#include "heldfilestestkit.h"

#include "business/bupath.h"

#include <QCryptographicHash>
#include <QtTest>

#include <sqlite3.h>

using namespace HeldFilesTestKit;

namespace {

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

} // namespace

class TestHeldFileNumbers : public HeldFilesTest
{
    Q_OBJECT

private slots:
    void uploadAfterInsert_data();
    void uploadAfterInsert();
    void attachAfterInsert_data();
    void attachAfterInsert();
    void twoNumbersOneName_data();
    void twoNumbersOneName();
    void otherProgramsRunBeforeTheCopy();
    void roadOfTwentyRecords();
    void collapsedNumbersAfterDetach_data();
    void collapsedNumbersAfterDetach();

private:
    // Inserts a record without files before the record before, and renumbers
    // it and those behind it, as the entry form does; its id.
    QString insertBefore(const QString& before);
    // 甲, 乙 and 丙, each with a file named by its number (indexed when asked),
    // and 插 inserted before 乙: ids by those names; empty after a failure.
    static QStringList threeRoles();
    QMap<QString, QString> threeAndInsert(bool indexed);
    // Writes the record's rows as another program may have stored them: each
    // name with a "\\" in front.
    bool backslashRows(const QString& id) const;
};

QString TestHeldFileNumbers::insertBefore(const QString& before)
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

QStringList TestHeldFileNumbers::threeRoles()
{
    return {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};
}

QMap<QString, QString> TestHeldFileNumbers::threeAndInsert(bool indexed)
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

bool TestHeldFileNumbers::backslashRows(const QString& id) const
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

// Three records 甲, 乙 and 丙, each with a file named by its number and
// indexed; a record inserted before 乙 takes 乙's number, 乙 and 丙 move one
// on, and their files keep the names they had. A scan is named by the current
// number of the record given (插 the inserted one), with the words of a new
// scan or, "=", the bytes the record's file holds.
void TestHeldFileNumbers::uploadAfterInsert_data()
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

void TestHeldFileNumbers::uploadAfterInsert()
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
void TestHeldFileNumbers::attachAfterInsert_data()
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

void TestHeldFileNumbers::attachAfterInsert()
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
void TestHeldFileNumbers::twoNumbersOneName_data()
{
    QTest::addColumn<QString>("other");
    QTest::newRow("backslash") << QStringLiteral("财务\\审计");
    QTest::newRow("double slash") << QStringLiteral("财务//审计");
    QTest::newRow("dot-dot") << QStringLiteral("财务/../审计");
    QTest::newRow("dot") << QStringLiteral("财务/./审计");
}

void TestHeldFileNumbers::twoNumbersOneName()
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
void TestHeldFileNumbers::otherProgramsRunBeforeTheCopy()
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

// Twenty records with files named by their numbers (one with two), one insert
// before the fourth, and one upload of scans named by every record's number
// now: the first three scans hold the bytes their records hold, the others
// are new. Every record ends with the files it had, byte for byte.
void TestHeldFileNumbers::roadOfTwentyRecords()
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

// 甲's 机构 财务/审计 and 全宗号 Z301; 乙's written another way that leads to
// the same names: the save gives 乙 the next free name. After 解挂 of 甲, the
// file 甲 had lies where both records' names lead: 批量挂接 gives it to
// neither, counts it with the files left and names it.
void TestHeldFileNumbers::collapsedNumbersAfterDetach_data()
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

void TestHeldFileNumbers::collapsedNumbersAfterDetach()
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

QTEST_MAIN(TestHeldFileNumbers)
#include "tst_heldfilenumbers.moc"
