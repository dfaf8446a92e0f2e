// Workbooks the report view refuses for what they are: templates whose
// parts lie about their size, names that are no regular file, refusals that
// say whether for size or for data, and damaged sheets, each refused after
// one reading by the import page's reader and the report view alike.

#include "xlsxtablemodeltestkit.h"

#include <QBuffer>
#include <QtEndian>
#include <private/qzipreader_p.h>
#include <private/qzipwriter_p.h>

#include <sys/stat.h>

using namespace QXlsx;
using namespace XlsxTableModelTestKit;

class TestXlsxTableDamage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lyingTemplatesRefused_data();
    void lyingTemplatesRefused();
    void nonRegularTemplatesRefused_data();
    void nonRegularTemplatesRefused();
    void refusalsSayWhy_data();
    void refusalsSayWhy();
    void damagedSheetAboveLongTailRefused_data();
    void damagedSheetAboveLongTailRefused();
    void partGivingMoreThanDeclaredIsDamaged_data();
    void partGivingMoreThanDeclaredIsDamaged();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestXlsxTableDamage::initTestCase()
{
    QVERIFY(makeTemplates(m_dir));
}

void TestXlsxTableDamage::lyingTemplatesRefused_data()
{
    QTest::addColumn<QString>("part");
    QTest::newRow("sheet") << "xl/worksheets/sheet1.xml";
    QTest::newRow("styles") << "xl/styles.xml";
    QTest::newRow("workbook") << "xl/workbook.xml";
}

// A template whose part gives megabytes while it declares 1000 bytes is
// refused as damaged as soon as it gives more, with the part named in the
// log; the model keeps the workbook it had.
void TestXlsxTableDamage::lyingTemplatesRefused()
{
    QFETCH(QString, part);
    const QString lying = path(QStringLiteral("lying.xlsx"));
    {
        QList<QPair<QString, QByteArray>> parts;
        QZipReader source(path(QStringLiteral("model.xlsx")));
        for (const QZipReader::FileInfo& info : source.fileInfoList()) {
            QByteArray data = source.fileData(info.filePath);
            if (info.filePath == part)
                data.append(QByteArray(8 << 20, ' '));
            parts.append({info.filePath, data});
        }
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QZipWriter writer(&buffer);
        writer.setCompressionPolicy(QZipWriter::AlwaysCompress);
        for (const auto& entry : qAsConst(parts))
            writer.addFile(entry.first, entry.second);
        writer.close();
        QByteArray bytes = buffer.data();
        // The directory entry of the part declares 1000 bytes.
        const QByteArray name = part.toUtf8();
        for (int at = bytes.indexOf("PK\x01\x02"); at >= 0; at = bytes.indexOf("PK\x01\x02", at + 4)) {
            if (bytes.mid(at + 46, name.size()) == name)
                qToLittleEndian<quint32>(1000, reinterpret_cast<uchar*>(bytes.data()) + at + 24);
        }
        QFile file(lying);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    XlsxTableModel model;
    const QString good = path(QStringLiteral("model.xlsx"));
    QCOMPARE(model.xlsxOpen(good), QString());
    const QString damaged = QStringLiteral("无法读取文件部件：%1（压缩格式不受支持或文件已损坏）").arg(part);
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("xlsx open failed: .*") + QRegularExpression::escape(damaged)));
    const QString refused = model.xlsxOpen(lying);
    QVERIFY2(refused.startsWith(QStringLiteral("文件打开错误-") + lying + QLatin1Char('\n')), qPrintable(refused));
    QVERIFY2(refused.contains(damaged), qPrintable(refused));
    QCOMPARE(model.xlsxFileName(), good);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("标题"));
}

void TestXlsxTableDamage::nonRegularTemplatesRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to /dev/zero") << "zero";
}

// A FIFO or a device named as a template is refused at once (a FIFO without
// a writer would hang the opening for good); the model keeps its workbook.
void TestXlsxTableDamage::nonRegularTemplatesRefused()
{
    QFETCH(QString, kind);
    const QString odd = path(kind + QStringLiteral(".xlsx"));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(odd).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), odd));
    XlsxTableModel model;
    const QString good = path(QStringLiteral("model.xlsx"));
    QCOMPARE(model.xlsxOpen(good), QString());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("xlsx open failed: .*不是普通文件")));
    QCOMPARE(model.xlsxOpen(odd), QStringLiteral("文件打开错误-%1\n不是有效的 xlsx 文件（不是普通文件）：%1").arg(odd));
    QCOMPARE(model.xlsxFileName(), good);
    QVERIFY(QFile::remove(odd));
}

void TestXlsxTableDamage::refusalsSayWhy_data()
{
    using namespace HostileWorkbooks;
    QTest::addColumn<QByteArray>("workbook");
    QTest::addColumn<QString>("refusal");
    const auto sheet = [](const QByteArray& rows) {
        RawZip::Entry part;
        part.name = QStringLiteral("xl/worksheets/sheet1.xml");
        part.content = sheetHead() + "<sheetData>" + rows + "</sheetData></worksheet>";
        return package({1}, {part});
    };
    // A formula of 1 M characters moved to cells far away, where each would
    // hold 3.7 M: past the bound of what shared formulas give at the 19th.
    QByteArray master = QByteArray("A1+").repeated(333334);
    master.chop(1);
    QByteArray far = "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:XFA1000063\" si=\"0\">" + master
                     + "</f><v>0</v></c></row>";
    for (int i = 0; i < 64; ++i)
        far += "<row r=\"" + QByteArray::number(1000000 + i) + "\"><c r=\"XFA" + QByteArray::number(1000000 + i)
               + "\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row>";
    QTest::newRow("too large: a shared formula past its bound")
        << sheet(far)
        << QStringLiteral("工作表“S1”：工作表过大（第1000018行第16381列）：共享公式展开的文字过多（超过67108864个字符）");
    QTest::newRow("wrong: a shared string the table does not have")
        << sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>")
        << QStringLiteral("工作表“S1”：工作表数据错误（第1行第1列）：共享字符串索引无效");
}

// The report view says whether a workbook is refused for its size or for
// what its data holds.
void TestXlsxTableDamage::refusalsSayWhy()
{
    QFETCH(QByteArray, workbook);
    QFETCH(QString, refusal);
    const QString file = path(QStringLiteral("refused.xlsx"));
    QVERIFY(written(file, workbook));
    XlsxTableModel model;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("xlsx open failed: ")));
    QCOMPARE(model.xlsxOpen(file), QStringLiteral("文件打开错误-") + file + QLatin1Char('\n') + refusal);
}

// A sheet whose CRC-32 is wrong, its records ending at a missing row above
// megabytes of notes: the rest of the part is inflated for its CRC-32
// wherever the reading stopped, so neither the import page's reader nor the
// report view takes a row of it, deflated or stored. Each refuses it after
// one reading of the part: the report view's XML reader does not read it
// again where the byte scanner found it damaged. So too a sheet of records
// alone, and one that gives more than it declares (refused there).
void TestXlsxTableDamage::damagedSheetAboveLongTailRefused_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("notes");
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("overDeclared");
    QTest::newRow("deflated, 25,000 rows of notes") << 8 << 25000 << 200 << false;
    QTest::newRow("stored, 25,000 rows of notes") << 0 << 25000 << 200 << false;
    QTest::newRow("deflated, 40,000 rows of notes") << 8 << 40000 << 200 << false;
    QTest::newRow("deflated, 40,000 records, no notes") << 8 << 0 << 40000 << false;
    QTest::newRow("stored, 40,000 records, no notes") << 0 << 0 << 40000 << false;
    QTest::newRow("deflated, 40,000 records, giving more than declared") << 8 << 0 << 40000 << true;
}

void TestXlsxTableDamage::damagedSheetAboveLongTailRefused()
{
    using namespace HostileWorkbooks;
    QFETCH(int, method);
    QFETCH(int, notes);
    QFETCH(int, records);
    QFETCH(bool, overDeclared);
    // A header, the records, no row after them, then the notes.
    QByteArray rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>题名</t></is></c></row>";
    for (int r = 2; r <= records + 1; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\"><v>"
                + QByteArray::number(r) + "</v></c></row>";
    for (int r = records + 3; r < records + 3 + notes; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"B" + QByteArray::number(r)
                + "\" t=\"inlineStr\"><is><t>注：本行为说明文字，不是记录</t></is></c></row>";
    RawZip::Entry sheet;
    sheet.name = QStringLiteral("xl/worksheets/sheet1.xml");
    sheet.content = sheetHead() + "<sheetData>" + rows + "</sheetData></worksheet>";
    sheet.method = quint16(method);
    // Wrong, or the true one of a part that gives more than it declares.
    if (overDeclared)
        sheet.declaredSize = sheet.content.size() * 3 / 4;
    else
        sheet.crc = 0x12345678;
    QVERIFY(sheet.content.size() > (1 << 20));
    const QString file = path(QStringLiteral("damaged-tail.xlsx"));
    QVERIFY(written(file, package({1}, {sheet})));
    const QString damaged = QStringLiteral(
        "工作表“S1”无法读取：无法读取文件部件：xl/worksheets/sheet1.xml（压缩格式不受支持或文件已损坏）");
    // One reading of the sheet as its entry declares it, beside the few
    // hundred bytes of the workbook's other parts; never two.
    const qint64 declared = overDeclared ? sheet.declaredSize : sheet.content.size();
    const auto readOnce = [declared](qint64 read) {
        return QStringLiteral("%1 bytes inflated, the sheet declares %2").arg(read).arg(declared);
    };
    qint64 before = ZipReader::inflatedBytes();
    {
        ImportSheetReader reader;
        bool read = reader.open(file);
        if (read) {
            QCOMPARE(reader.headers(), QStringList{QStringLiteral("题名")});
            read = reader.readRows({1}, nullptr);
        }
        QVERIFY(!read);
        QCOMPARE(reader.errorString(), damaged);
        QVERIFY(reader.rows.isEmpty());
    }
    qint64 read = ZipReader::inflatedBytes() - before;
    QVERIFY2(read < declared * 3 / 2, qPrintable(readOnce(read)));
    if (!overDeclared)
        QVERIFY2(read >= declared, qPrintable(readOnce(read)));
    XlsxTableModel model;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("xlsx open failed: ")));
    before = ZipReader::inflatedBytes();
    QCOMPARE(model.xlsxOpen(file), QStringLiteral("文件打开错误-") + file + QLatin1Char('\n') + damaged);
    read = ZipReader::inflatedBytes() - before;
    QCOMPARE(model.rowCount(), 0);
    QVERIFY2(read < declared * 3 / 2, qPrintable(readOnce(read)));
    if (!overDeclared)
        QVERIFY2(read >= declared, qPrintable(readOnce(read)));
}

// A part that inflates past the size its directory entry declares (a theme
// or a sheet whose sizes were damaged) is told as damaged, as the same part
// declared larger is, never as a part too large; by the report view and by
// the import page's reader alike.
void TestXlsxTableDamage::partGivingMoreThanDeclaredIsDamaged_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<int>("declared");
    QTest::newRow("theme, 100 bytes declared") << QStringLiteral("xl/theme/theme1.xml") << 100;
    QTest::newRow("theme, 100,000 bytes declared") << QStringLiteral("xl/theme/theme1.xml") << 100000;
    QTest::newRow("sheet, 100 bytes declared") << QStringLiteral("xl/worksheets/sheet1.xml") << 100;
    QTest::newRow("sheet, 100,000 bytes declared") << QStringLiteral("xl/worksheets/sheet1.xml") << 100000;
}

void TestXlsxTableDamage::partGivingMoreThanDeclaredIsDamaged()
{
    using namespace HostileWorkbooks;
    QFETCH(QString, part);
    QFETCH(int, declared);
    RawZip::Entry sheet = namingSheet(1);
    sheet.content = sheetHead() + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"
                    + QByteArray(4000, ' ') + "</worksheet>";
    RawZip::Entry theme;
    theme.name = QStringLiteral("xl/theme/theme1.xml");
    theme.content = "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements>"
                    "<a:clrScheme name=\"x\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1></a:clrScheme>"
                    + QByteArray(4000, ' ') + "</a:themeElements></a:theme>";
    RawZip::Entry rels;
    rels.name = QStringLiteral("xl/_rels/workbook.xml.rels");
    rels.content = relationshipsHead() + "<Relationship Id=\"rId1\" Type=\"" + relationshipType()
                   + "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId9\" Type=\""
                   + relationshipType() + "theme\" Target=\"theme/theme1.xml\"/></Relationships>";
    RawZip::Entry& lying = part == theme.name ? theme : sheet;
    lying.declaredSize = declared;
    const QString file = path(QStringLiteral("lying-part.xlsx"));
    QVERIFY(written(file, package({1}, {rels, sheet, theme})));
    const QString damaged = QStringLiteral("无法读取文件部件：%1（压缩格式不受支持或文件已损坏）").arg(part);
    XlsxTableModel model;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("xlsx open failed: ")));
    const QString refused = model.xlsxOpen(file);
    QVERIFY2(refused.startsWith(QStringLiteral("文件打开错误-") + file + QLatin1Char('\n')), qPrintable(refused));
    QVERIFY2(refused.endsWith(damaged), qPrintable(refused));
    QVERIFY2(!refused.contains(QStringLiteral("过大")), qPrintable(refused));
    // The import reads no theme.
    if (part == theme.name)
        return;
    ImportSheetReader reader;
    QVERIFY(!reader.open(file));
    QVERIFY2(reader.errorString().endsWith(damaged), qPrintable(reader.errorString()));
}

QTEST_MAIN(TestXlsxTableDamage)
#include "tst_xlsxtabledamage.moc"
