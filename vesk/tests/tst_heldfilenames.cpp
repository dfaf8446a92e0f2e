// How a held file's name is written and where it leads, under 批量上传,
// 批量挂接 and 建立全文索引: a name in other letter case is the name the
// store knows, a name as long as the file system takes is written; a
// category's folder that is a link or no folder name is refused; a
// sub-folder or a file that is a link, a folder swapped for a link while the
// upload runs, a FIFO, a name beginning with "." or holding "\\" is left and
// named; nothing is read or written through a link.

#include "heldfilestestkit.h"

#include "business/bupath.h"

#include <QtTest>

#include <unistd.h>

using namespace HeldFilesTestKit;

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

class TestHeldFileNames : public HeldFilesTest
{
    Q_OBJECT

private slots:
    void longNameUploaded_data();
    void longNameUploaded();
    void categoryFolderRefused_data();
    void categoryFolderRefused();
    void uploadThroughALink();
    void uploadInOtherLetterCase_data();
    void uploadInOtherLetterCase();
    void attachBesideOtherLetterCase_data();
    void attachBesideOtherLetterCase();
    void leftFilesAreNamed_data();
    void leftFilesAreNamed();
    void linkedSubFolderLeft_data();
    void linkedSubFolderLeft();
    void uploadFolderSwappedForLink_data();
    void uploadFolderSwappedForLink();
    void danglingFileLinkNotAttached();

private:
    // The files of the folder of name's key (BuPath::fileKey) whose key it is.
    QStringList filesOfKey(const QString& name) const;
};

QStringList TestHeldFileNames::filesOfKey(const QString& name) const
{
    const QString under = name.left(name.lastIndexOf(QLatin1Char('/')) + 1);
    QStringList found;
    for (const QString& entry : QDir(folder() + under).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (BuPath::fileKey(under + entry) == BuPath::fileKey(name))
            found.append(under + entry);
    }
    return found;
}

void TestHeldFileNames::longNameUploaded_data()
{
    QTest::addColumn<int>("bytes");
    QTest::newRow("a stored name of 236 bytes") << 236;
    QTest::newRow("a stored name of 255 bytes") << 255;
}

// 甲's long 机构 gives its file a name as long as the file system takes: a
// scan of that name replaces it and takes its document, as a scan of a
// short name does.
void TestHeldFileNames::longNameUploaded()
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

void TestHeldFileNames::categoryFolderRefused_data()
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
void TestHeldFileNames::categoryFolderRefused()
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

// A link in the category's folder leads to the folder of 甲's file: a scan
// whose name goes through it is not copied over 甲's file.
void TestHeldFileNames::uploadThroughALink()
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

// 甲 holds its file, indexed. A scan of that name in other letter case is the
// same file as the store knows names: it is written at the name 甲's row
// has, 甲 loses its document with the old words, and nothing lies beside the
// file. Two scans that spell the name two ways are both left, and named. A
// scan of a file no row holds that lies in the folder ("loose", 甲's number
// and _0002) replaces it under the spelling it has there too.
void TestHeldFileNames::uploadInOtherLetterCase_data()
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

void TestHeldFileNames::uploadInOtherLetterCase()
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
void TestHeldFileNames::attachBesideOtherLetterCase_data()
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

void TestHeldFileNames::attachBesideOtherLetterCase()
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

// Files 批量上传 and 批量挂接 leave are named in their boxes: a scan whose
// name begins with ".", one in a folder whose name does, a loose file whose
// name holds "\\". "{N}" is 甲's number; 甲 holds its file "{N}_0001.txt".
void TestHeldFileNames::leftFilesAreNamed_data()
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

void TestHeldFileNames::leftFilesAreNamed()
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

void TestHeldFileNames::linkedSubFolderLeft_data()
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
void TestHeldFileNames::linkedSubFolderLeft()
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

void TestHeldFileNames::uploadFolderSwappedForLink_data()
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
void TestHeldFileNames::uploadFolderSwappedForLink()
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
void TestHeldFileNames::danglingFileLinkNotAttached()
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

QTEST_MAIN(TestHeldFileNames)
#include "tst_heldfilenames.moc"
