#include "xlsx/xlsxcell.h"
#include "xlsx/xlsxcellrangecopy.h"
#include "xlsx/xlsxdocument.h"
#include "xlsx/xlsxrichstring.h"
#include "xlsx/xlsxsheetreader.h"
#include "xlsx/xlsxworksheet.h"
#include "xlsx/xlsxzipreader.h"
#include "rawzip.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

// A workbook's file is read again after it was loaded (a cell's runs, the
// import's rows, the parts a save copies): it must still be the file that
// was loaded. One changed in place since, even with its size and time put
// back, is told and never read as the loaded one; one replaced by a rename
// is still read as it was opened.

using namespace QXlsx;

namespace {

const QByteArray mainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The shared string "AAAABBBB" in two runs cut after cut characters, the
// first bold: the same length for every cut.
QByteArray strings(int cut)
{
    const QByteArray text = "AAAABBBB";
    return "<sst xmlns=\"" + mainNs + "\"><si><r><rPr><b/></rPr><t>" + text.left(cut) + "</t></r><r><t>"
           + text.mid(cut) + "</t></r></si></sst>";
}

// Two sheets: the first shows the shared string in A1 and 11 in A2, the
// second 21 in A1; and a part no reader reads. With cut 6 and grown
// (another size) the workbook rewritten over the first. With longParts, the
// first sheet has 20,000 rows of text below and the shared strings 20,000
// strings more, each part over half a megabyte.
QByteArray workbook(quint16 method, int cut = 4, bool grown = false, const QString& wrongCrc = QString(),
                    bool longParts = false)
{
    const QByteArray sheetStart = "<worksheet xmlns=\"" + mainNs + "\"><sheetData>";
    const QByteArray rels
        = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
          "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
          "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
          "worksheet\" Target=\"worksheets/sheet2.xml\"/>"
          "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
          "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    QList<RawZip::Entry> entries;
    const auto add = [&](const char* name, const QByteArray& content) {
        RawZip::Entry e;
        e.name = QString::fromLatin1(name);
        e.content = content;
        e.method = method;
        if (e.name == wrongCrc)
            e.crc = 0x12345678;
        entries.append(e);
    };
    add("xl/workbook.xml", "<workbook xmlns=\"" + mainNs
                               + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                 "<sheets><sheet name=\"目录\" sheetId=\"1\" r:id=\"rId1\"/>"
                                 "<sheet name=\"其他\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>");
    add("xl/_rels/workbook.xml.rels", rels);
    QByteArray moreRows;
    QByteArray moreStrings;
    for (int i = 0; longParts && i < 20000; ++i) {
        const QByteArray n = QByteArray::number(i + 10);
        moreRows += "<row r=\"" + n + "\"><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>案卷目录第" + n
                    + "行的说明文字</t></is></c></row>";
        moreStrings += "<si><t>案卷题名第" + n + "条</t></si>";
    }
    QByteArray sst = strings(cut);
    sst.chop(int(sizeof("</sst>")) - 1);
    sst += moreStrings + "</sst>";
    add("xl/sharedStrings.xml", sst);
    add("xl/worksheets/sheet1.xml", sheetStart
                                        + "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                                          "<row r=\"2\"><c r=\"A2\"><v>11</v></c></row>"
                                        + (grown ? "<row r=\"3\"><c r=\"A3\"><v>12</v></c></row>" : "")
                                        + moreRows + "</sheetData></worksheet>");
    add("xl/worksheets/sheet2.xml", sheetStart + "<row r=\"1\"><c r=\"A1\"><v>21</v></c></row></sheetData></worksheet>");
    add("docProps/custom.xml", "<Properties><property name=\"kept\">31</property></Properties>");
    return RawZip::build(entries);
}

// Writes bytes into the file at path, the same file when there is one.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString runsOf(const RichString& rich)
{
    QStringList runs;
    for (int i = 0; i < rich.fragmentCount(); ++i)
        runs << (rich.fragmentFormat(i).fontBold() ? QStringLiteral("[%1](bold)") : QStringLiteral("[%1]"))
                    .arg(rich.fragmentText(i));
    return runs.join(QString());
}

struct Rows : SheetReader::Rows
{
    QStringList cells;
    bool row(int row, const QVector<SheetReader::CellValue>& values, QString*) override
    {
        for (const SheetReader::CellValue& v : values)
            cells << QStringLiteral("%1:%2").arg(row).arg(v.value.toString());
        return true;
    }
    void restart() override { cells.clear(); }
};

} // namespace

class TestXlsxChangedFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void readAgain_data();
    void readAgain();
    void damagedAtLoad_data();
    void damagedAtLoad();

private:
    // Changes the file at path as how says, in place (the same file) or by
    // a rename over it; part names what an in-place change of bytes hits.
    bool change(const QString& path, const QString& how, quint16 method, const QString& part);

    QTemporaryDir m_dir;
};

bool TestXlsxChangedFile::change(const QString& path, const QString& how, quint16 method, const QString& part)
{
    struct stat before;
    if (::stat(QFile::encodeName(path).constData(), &before) != 0)
        return false;
    QByteArray bytes;
    if (how == QLatin1String("rewritten in place, another size")) {
        bytes = workbook(method, 6, true);
    } else if (how == QLatin1String("rewritten in place, size and time put back")) {
        bytes = workbook(method, 6);
    } else if (how == QLatin1String("a part's bytes changed in place, size, time and directory put back")) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        bytes = file.readAll();
        const QByteArray name = part.toUtf8();
        // The entry's data follow its name in its local header (no extra field).
        int at = -1;
        for (int from = 0; (at = bytes.indexOf(name, from)) >= 0; from = at + 1)
            if (at >= 30 && bytes.mid(at - 30, 4) == "PK\x03\x04")
                break;
        if (at < 0)
            return false;
        const int data = at + name.size();
        if (method == 0) {
            // Stored: another text of the same length.
            const QByteArray from = part.endsWith(QLatin1String("sharedStrings.xml")) ? strings(4) : QByteArray();
            if (!from.isEmpty()) {
                if (bytes.mid(data, from.size()) != from)
                    return false;
                bytes.replace(data, from.size(), strings(6));
            } else {
                // The last digit of the part's first value.
                const int end = bytes.indexOf(part.startsWith(QLatin1String("docProps")) ? "</property>" : "</v>", data);
                const int digit = end - 1;
                if (digit <= data)
                    return false;
                bytes[digit] = char(bytes.at(digit) + 1);
            }
        } else {
            bytes[data + 2] = char(bytes.at(data + 2) ^ 0x10);
        }
    } else if (how == QLatin1String("replaced by a rename")) {
        const QString next = path + QStringLiteral(".next");
        return writeAll(next, workbook(method, 6, true))
               && ::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()) == 0;
    } else {
        return false;
    }
    // In place: the same file, truncated and written again.
    if (!writeAll(path, bytes))
        return false;
    if (how.contains(QLatin1String("put back"))) {
        struct stat now;
        if (::stat(QFile::encodeName(path).constData(), &now) != 0 || now.st_size != before.st_size)
            return false;
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
            return false;
    }
    return true;
}

void TestXlsxChangedFile::readAgain_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("method");
    // What the read is refused with; "" where it reads the file as loaded.
    QTest::addColumn<QString>("refusal");
    const QString rewritten = QStringLiteral("rewritten in place, another size");
    const QString sameSize = QStringLiteral("rewritten in place, size and time put back");
    const QString bytes = QStringLiteral("a part's bytes changed in place, size, time and directory put back");
    const QString renamed = QStringLiteral("replaced by a rename");
    const QString changed = QStringLiteral("文件在打开后已被改动");
    for (const char* read : {"runs", "rows", "save"}) {
        for (const QString& how : {rewritten, sameSize, bytes, renamed})
            QTest::addRow("%s, stored, %s", read, qPrintable(how)) << read << how << 0
                                                                 << (how == renamed ? QString() : changed);
        QTest::addRow("%s, deflated, %s", read, qPrintable(rewritten)) << read << rewritten << 8 << changed;
        QTest::addRow("%s, deflated, %s", read, qPrintable(bytes)) << read << bytes << 8 << changed;
        QTest::addRow("%s, deflated, %s", read, qPrintable(renamed)) << read << renamed << 8 << QString();
    }
    // A part no load reads, changed in place: its bytes are no longer what
    // its CRC-32 says, and the save copies none of it.
    for (const int method : {0, 8})
        QTest::addRow("save, %s, a part never read: %s", method ? "deflated" : "stored", qPrintable(bytes))
            << "save never read" << bytes << method
            << QStringLiteral("无法读取文件部件：docProps/custom.xml（压缩格式不受支持或文件已损坏）");
}

void TestXlsxChangedFile::readAgain()
{
    QFETCH(QString, read);
    QFETCH(QString, how);
    QFETCH(int, method);
    QFETCH(QString, refusal);
    const QString path = m_dir.filePath(QStringLiteral("%1.xlsx").arg(QTest::currentDataTag()).replace('/', '_'));
    QVERIFY(writeAll(path, workbook(quint16(method))));

    if (read == QLatin1String("rows")) {
        SheetReader reader;
        QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
        Rows loaded;
        QVERIFY2(reader.readRows(loaded), qPrintable(reader.errorString()));
        QCOMPARE(loaded.cells, (QStringList{"1:AAAABBBB", "2:11"}));
        QVERIFY(change(path, how, quint16(method), QStringLiteral("xl/worksheets/sheet1.xml")));
        Rows again;
        const bool readAgain = reader.readRows(again);
        if (refusal.isEmpty()) {
            QVERIFY2(readAgain, qPrintable(reader.errorString()));
            QCOMPARE(again.cells, loaded.cells);
            return;
        }
        QVERIFY(!readAgain);
        QVERIFY(reader.fileChanged());
        QCOMPARE(reader.errorString(), QStringLiteral("文件在打开后已被改动，无法读取：") + path);
        // It stays refused.
        QVERIFY(!reader.readRows(again));
        QVERIFY(reader.fileChanged());
        return;
    }

    Document source(path);
    QVERIFY2(source.load(), qPrintable(source.errorString()));
    if (read == QLatin1String("runs")) {
        QVERIFY(change(path, how, quint16(method), QStringLiteral("xl/sharedStrings.xml")));
        // The cell copied into a new workbook brings its runs, read from the file.
        Document target;
        CellRangeCopy copy = source.copyRange(1, 1, 1, 1);
        const bool pasted = target.writeRange(1, 1, copy);
        const std::optional<Cell> cell = source.cellAt(1, 1);
        QVERIFY(cell);
        QCOMPARE(cell->value().toString(), QStringLiteral("AAAABBBB"));
        if (refusal.isEmpty()) {
            QVERIFY2(pasted, qPrintable(target.errorString()));
            QCOMPARE(runsOf(cell->richString()), QStringLiteral("[AAAA](bold)[BBBB]"));
            QCOMPARE(runsOf(target.cellAt(1, 1)->richString()), QStringLiteral("[AAAA](bold)[BBBB]"));
            return;
        }
        QVERIFY(!pasted);
        QCOMPARE(target.errorString(), QStringLiteral("文件在打开后已被改动，无法读取：") + path);
        // Nothing pasted, and no runs shown but those loaded: none.
        QVERIFY(!target.cellAt(1, 1) || target.cellAt(1, 1)->value().toString().isEmpty());
        QCOMPARE(runsOf(cell->richString()), QStringLiteral("[AAAABBBB]"));
        return;
    }

    // The save: the first sheet written anew, every other part copied.
    QVERIFY(source.write(3, 2, QStringLiteral("新")));
    const QString part = read == QLatin1String("save never read") ? QStringLiteral("docProps/custom.xml")
                                                                  : QStringLiteral("xl/worksheets/sheet2.xml");
    QVERIFY(change(path, how, quint16(method), part));
    const QString saved = path + QStringLiteral(".saved.xlsx");
    const bool written = source.saveAs(saved);
    if (refusal.isEmpty()) {
        QVERIFY2(written, qPrintable(source.errorString()));
        Document again(saved);
        QVERIFY2(again.load(), qPrintable(again.errorString()));
        QCOMPARE(again.read(2, 1).toInt(), 11);
        QCOMPARE(again.read(3, 2).toString(), QStringLiteral("新"));
        QCOMPARE(runsOf(again.cellAt(1, 1)->richString()), QStringLiteral("[AAAA](bold)[BBBB]"));
        QVERIFY(again.selectSheet(QStringLiteral("其他")));
        QCOMPARE(again.read(1, 1).toInt(), 21);
        return;
    }
    QVERIFY(!written);
    QCOMPARE(source.errorString(), refusal.startsWith(QStringLiteral("文件在打开后已被改动"))
                                       ? QStringLiteral("文件在打开后已被改动，无法保存：") + path
                                       : refusal);
    QVERIFY(!QFile::exists(saved));
}

// A part read whole whose bytes are not what its CRC-32 says is refused
// as damaged by both readers, as one cut short is. The refusal costs one
// reading of the part: it is inflated to its end, and never again by a
// second reader once the first found it damaged (the bytes each reader
// inflated, every part once and no more than half the damaged one again).
void TestXlsxChangedFile::damagedAtLoad_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("longParts");
    for (const int method : {0, 8}) {
        for (const char* part : {"xl/sharedStrings.xml", "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml"})
            QTest::addRow("%s, %s", method ? "deflated" : "stored", part)
                << method << QString::fromLatin1(part) << false;
        for (const char* part : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"})
            QTest::addRow("%s, %s of half a megabyte", method ? "deflated" : "stored", part)
                << method << QString::fromLatin1(part) << true;
    }
}

void TestXlsxChangedFile::damagedAtLoad()
{
    QFETCH(int, method);
    QFETCH(QString, part);
    QFETCH(bool, longParts);
    const QString path = m_dir.filePath(QStringLiteral("damaged.xlsx"));
    const QByteArray bytes = workbook(quint16(method), 4, false, part, longParts);
    QVERIFY(writeAll(path, bytes));
    // What the damaged part gives, and the parts beside it that are no
    // sheet (those read before it, and a few bytes more).
    qint64 others = 0;
    qint64 damagedSize = 0;
    const ZipReader zip(bytes);
    for (const ZipReader::Entry& entry : zip.entries()) {
        if (entry.name == part)
            damagedSize = entry.size;
        else if (!entry.name.startsWith(QLatin1String("xl/worksheets/")))
            others += entry.size;
    }
    QVERIFY(damagedSize > (longParts ? 512 * 1024 : 0));
    const auto readOnce = [&](qint64 read) {
        return read >= damagedSize && read < others + damagedSize * 3 / 2;
    };
    QString damaged = QStringLiteral("无法读取文件部件：%1（压缩格式不受支持或文件已损坏）").arg(part);
    if (part.startsWith(QLatin1String("xl/worksheets/")))
        damaged = QStringLiteral("工作表“目录”无法读取：") + damaged;
    qint64 before = ZipReader::inflatedBytes();
    {
        Document doc(path);
        QVERIFY(!doc.load());
        QCOMPARE(doc.errorString(), damaged);
    }
    qint64 read = ZipReader::inflatedBytes() - before;
    QVERIFY2(readOnce(read), qPrintable(QStringLiteral("the document inflated %1 bytes, the other parts give %2, "
                                                       "the damaged one %3")
                                            .arg(read)
                                            .arg(others)
                                            .arg(damagedSize)));
    before = ZipReader::inflatedBytes();
    {
        SheetReader reader;
        Rows rows;
        QVERIFY(!(reader.open(path) && reader.readRows(rows)));
        QCOMPARE(reader.errorString(), damaged);
        QVERIFY(rows.cells.isEmpty());
    }
    read = ZipReader::inflatedBytes() - before;
    QVERIFY2(readOnce(read), qPrintable(QStringLiteral("the sheet reader inflated %1 bytes, the other parts give "
                                                       "%2, the damaged one %3")
                                            .arg(read)
                                            .arg(others)
                                            .arg(damagedSize)));
}

QTEST_GUILESS_MAIN(TestXlsxChangedFile)
#include "tst_xlsxchangedfile.moc"
