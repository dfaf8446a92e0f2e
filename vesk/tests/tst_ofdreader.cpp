#include "vesk/core/ofdreader.h"

#include "ofdpackage.h"

#include <QTemporaryDir>
#include <QtTest>

using OfdPackage::Entries;

class TestOfdReader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void prefixedPackage();
    void unprefixedNames();
    void twoPagesElements();
    void missingPageEntry();
    void documentAtPackageRoot();
    void pageIndexOutOfRange();
    void errors_data();
    void errors();
    void missingFile();
    void notAZip();
    void zip64Refused();
    void oversizedPageSkipped();
    void reopenStartsAfresh();

private:
    QString write(const QByteArray& bytes, const QString& name = "doc.ofd");
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestOfdReader::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

QString TestOfdReader::write(const QByteArray& bytes, const QString& name)
{
    const QString path = m_dir->filePath(name);
    if (!OfdPackage::save(path, bytes))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

void TestOfdReader::prefixedPackage()
{
    ofdReader reader(write(OfdPackage::zipBytes(OfdPackage::standard())));
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.pageCount(), 2);
    QCOMPARE(reader.pageText(0), QString("电子档案"));
    QCOMPARE(reader.pageText(1), QString("第二页"));
}

void TestOfdReader::unprefixedNames()
{
    Entries e = OfdPackage::standard();
    for (auto it = e.begin(); it != e.end(); ++it) {
        QString xml = QString::fromUtf8(it.value());
        xml.replace("ofd:", "").replace(" xmlns:ofd=\"http://www.ofdspec.org/2016\"", "");
        it.value() = xml.toUtf8();
    }
    ofdReader reader(write(OfdPackage::zipBytes(e)));
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.pageText(0), QString("电子档案"));
}

void TestOfdReader::twoPagesElements()
{
    Entries e = OfdPackage::standard();
    e["Doc_0/Document.xml"] = OfdPackage::documentFile(
        {{"Pages/Page_1/Content.xml"}, {"Pages/Page_0/Content.xml", "", "Pages/Page_1/Content.xml"}});
    ofdReader reader(write(OfdPackage::zipBytes(e)));
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.pageCount(), 3); // the child without BaseLoc is skipped
    QCOMPARE(reader.pageText(0), QString("第二页"));
    QCOMPARE(reader.pageText(1), QString("电子档案"));
    QCOMPARE(reader.pageText(2), QString("第二页"));
}

void TestOfdReader::missingPageEntry()
{
    Entries e = OfdPackage::standard();
    e.remove("Doc_0/Pages/Page_0/Content.xml");
    ofdReader reader(write(OfdPackage::zipBytes(e)));
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.pageCount(), 2);
    QCOMPARE(reader.pageText(0), QString());
    QCOMPARE(reader.pageText(1), QString("第二页"));
}

void TestOfdReader::documentAtPackageRoot()
{
    Entries e;
    e["OFD.xml"] = OfdPackage::entryFile("Document.xml");
    e["Document.xml"] = OfdPackage::documentFile({{"Pages/P0.xml"}});
    e["Pages/P0.xml"] = OfdPackage::pageFile({"根目录"});
    ofdReader reader(write(OfdPackage::zipBytes(e)));
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.pageText(0), QString("根目录"));
}

void TestOfdReader::pageIndexOutOfRange()
{
    ofdReader reader(write(OfdPackage::zipBytes(OfdPackage::standard())));
    QCOMPARE(reader.pageText(0), QString()); // not opened yet
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.pageText(-1), QString());
    QCOMPARE(reader.pageText(reader.pageCount()), QString());
}

void TestOfdReader::errors_data()
{
    QTest::addColumn<QByteArray>("zip");
    QTest::addColumn<QString>("error");

    auto with = [](const QString& name, const QByteArray& data) {
        Entries e = OfdPackage::standard();
        if (data.isNull())
            e.remove(name);
        else
            e[name] = data;
        return OfdPackage::zipBytes(e);
    };
    const QString doc = "Doc_0/Document.xml";
    QTest::newRow("no OFD.xml") << with("OFD.xml", QByteArray()) << "非法OFD文件1";
    QTest::newRow("empty OFD.xml") << with("OFD.xml", QByteArray("")) << "非法OFD文件1";
    QTest::newRow("OFD.xml too large") << OfdPackage::withDeclaredSize(OfdPackage::zipBytes(OfdPackage::standard()),
                                                                       "OFD.xml", 0x7FFFFFF0u)
                                       << "非法OFD文件1";
    QTest::newRow("malformed OFD.xml") << with("OFD.xml", "<ofd:OFD DocType=\"OFD\">") << "非法OFD文件2";
    QTest::newRow("no DocType") << with("OFD.xml", "<OFD><DocRoot>Doc_0/Document.xml</DocRoot></OFD>")
                                << "非法OFD文件3";
    QTest::newRow("lower-case DocType") << with("OFD.xml", OfdPackage::entryFile(doc, "ofd")) << "非法OFD文件4";
    QTest::newRow("no DocRoot") << with("OFD.xml", "<OFD DocType=\"OFD\"><DocBody/></OFD>") << "非法OFD文件5";
    QTest::newRow("empty DocRoot") << with("OFD.xml", OfdPackage::entryFile("")) << "非法OFD文件6";
    QTest::newRow("no document") << with(doc, QByteArray()) << "非法OFD文件7";
    QTest::newRow("document too large") << OfdPackage::withDeclaredSize(OfdPackage::zipBytes(OfdPackage::standard()),
                                                                        doc, 0x7FFFFFF0u)
                                        << "非法OFD文件7";
    QTest::newRow("malformed document") << with(doc, "<Document><Pages>") << "非法OFD文件8";
    QTest::newRow("no Pages") << with(doc, "<Document><CommonData/></Document>") << "非法OFD文件10";
    QTest::newRow("no BaseLoc") << with(doc, OfdPackage::documentFile({{"", ""}})) << "非法OFD文件11";
    QTest::newRow("empty Pages") << with(doc, OfdPackage::documentFile({{}})) << "非法OFD文件11";
    // "非法OFD文件9" (a document file without document element) cannot occur:
    // the XML parser refuses such a file, which gives "非法OFD文件8".
}

void TestOfdReader::errors()
{
    QFETCH(QByteArray, zip);
    QFETCH(QString, error);
    ofdReader reader(write(zip));
    QCOMPARE(reader.open(), error);
    QCOMPARE(reader.pageCount(), 0);
    QCOMPARE(reader.pageText(0), QString());
}

void TestOfdReader::missingFile()
{
    ofdReader reader(m_dir->filePath("none.ofd"));
    QCOMPARE(reader.open(), QString("文件不存在或不可读"));
    QCOMPARE(reader.pageCount(), 0);
}

void TestOfdReader::notAZip()
{
    ofdReader reader(write("this is not a zip package at all", "text.ofd"));
    QCOMPARE(reader.open(), QString("非法OFD文件1"));
    ofdReader empty(write(QByteArray(), "empty.ofd"));
    QCOMPARE(empty.open(), QString("非法OFD文件1"));
}

void TestOfdReader::zip64Refused()
{
    const QByteArray zip64 = OfdPackage::withZip64Records(OfdPackage::zipBytes(OfdPackage::standard()));
    ofdReader reader(write(zip64));
    QCOMPARE(reader.open(), QString("非法OFD文件1"));
    QCOMPARE(reader.pageCount(), 0);
}

void TestOfdReader::oversizedPageSkipped()
{
    const QByteArray zip = OfdPackage::withDeclaredSize(OfdPackage::zipBytes(OfdPackage::standard()),
                                                        "Doc_0/Pages/Page_0/Content.xml", 0x7FFFFFF0u);
    ofdReader reader(write(zip));
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.pageText(0), QString());
    QCOMPARE(reader.pageText(1), QString("第二页"));
}

void TestOfdReader::reopenStartsAfresh()
{
    ofdReader reader(write(OfdPackage::zipBytes(OfdPackage::standard())));
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.open(), QString());
    QCOMPARE(reader.pageCount(), 2);
}

QTEST_MAIN(TestOfdReader)
#include "tst_ofdreader.moc"
