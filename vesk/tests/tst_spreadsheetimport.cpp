// Spreadsheet import: the reading of a sheet without widgets, the matching
// dialog, and the import through both record pages from sheets written by
// openpyxl (inline strings) and in LibreOffice's style (shared strings, "true"
// and "false" booleans, date formats, formulas with cached values).

#include "categorycopiessetup.h"
#include "importsheetkit.h"
#include "shelltestkit.h"
#include "testsupport/categorylookup.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "datamodel/veskcategorytreeviewmodel.h"
#include "datamodel/veskcategorytreeviewmodelitem.h"
#include "vesk/dasj_contentpanel.h"
#include "vesk/dasj_widget.h"
#include "vesk/dazlandaly_widget.h"
#include "vesk/dazlanddaly_contentpanel.h"
#include "vesk/desktophooks.h"
#include "vesk/importarchiveitemsmatchdialog.h"
#include "vesk/importsheetreader.h"
#include "vesk/mainwindow.h"
#include "xlsx/tests/prefixedpart.h"
#include "xlsx/tests/textsandnamespaces.h"
#include "xlsx/xlsxloadbudget.h"
#include "xlsx/xlsxparttext.h"
#include "xlsx/xlsxxmlguard.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QtTest>
#include <private/qzipreader_p.h>
#include <private/qzipwriter_p.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace ShellTestKit;
using namespace ImportSheetKit;

namespace {

BuSysArchiveColumnData column(const QString& id, const QString& name, bool required, bool visible = true)
{
    BuSysArchiveColumnData c;
    c.sysId = id;
    c.name = name;
    c.isNotNull = required;
    c.visiable = visible;
    return c;
}

QStringList tableTexts(QTableWidget* table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QStringLiteral("-"));
    return texts;
}

// Cancels every visible progress dialog whose label is the given text.
class ProgressCanceller
{
public:
    explicit ProgressCanceller(const QString& label)
        : label(label)
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this]() {
            const QWidgetList widgets = QApplication::topLevelWidgets();
            for (QWidget* widget : widgets) {
                auto* progress = qobject_cast<QProgressDialog*>(widget);
                if (progress && progress->isVisible() && progress->labelText() == this->label)
                    progress->cancel();
            }
        });
        timer.start();
    }

private:
    QString label;
    QTimer timer;
};

// Writes the workbook at path again with one part changed by edit, in place
// (the same file); with stored every part is stored as it is, and with
// keepTime the file's time of change is put back after.
bool rewritePart(const QString& path, const QString& part, const std::function<QByteArray(QByteArray)>& edit,
                 bool stored = false, bool keepTime = false)
{
    struct stat before;
    if (::stat(QFile::encodeName(path).constData(), &before) != 0)
        return false;
    QList<QPair<QString, QByteArray>> parts;
    {
        QZipReader zip(path);
        if (zip.status() != QZipReader::NoError)
            return false;
        const QVector<QZipReader::FileInfo> infos = zip.fileInfoList();
        for (const QZipReader::FileInfo& info : infos) {
            const QByteArray data = zip.fileData(info.filePath);
            parts.append({info.filePath, info.filePath == part ? edit(data) : data});
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QZipWriter zip(&file);
    if (stored)
        zip.setCompressionPolicy(QZipWriter::NeverCompress);
    for (const auto& entry : qAsConst(parts))
        zip.addFile(entry.first, entry.second);
    zip.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    return zip.status() == QZipWriter::NoError
           && (!keepTime || ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

// Makes the central directory of the zip file at path say that part unpacks
// to size bytes, as the entry of a zip bomb does.
bool declarePartSize(const QString& path, const QByteArray& part, quint32 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const int entry = bytes.indexOf(QByteArray("PK\x01\x02"));
    const int name = entry < 0 ? -1 : bytes.indexOf(part, entry);
    if (name < 46)
        return false;
    for (int i = 0; i < 4; ++i)
        bytes[name - 46 + 24 + i] = char((size >> (8 * i)) & 0xFF);
    return file.seek(0) && file.write(bytes) == bytes.size();
}

} // namespace

class TestSpreadsheetImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void cellTexts_data();
    void cellTexts();
    void textsAsTheXmlSaysThem_data();
    void textsAsTheXmlSaysThem();
    void headers_data();
    void headers();
    void readingEndsAtFirstEmptyRow();
    void readingProgressAndCancel();
    void readingAFileChangedSinceOpened_data();
    void readingAFileChangedSinceOpened();
    void readingBounds_data();
    void readingBounds();
    void matchDialogMatchesByName();
    void matchDialogButtons();
    void matchDialogRefusesMissingRequired();
    void matchDialogLooks();

    void pageImport_data();
    void pageImport();
    void pageErrors_data();
    void pageErrors();
    void pageCancel_data();
    void pageCancel();
    void pageUnreadableWorkbook_data();
    void pageUnreadableWorkbook();

private:
    QString sheetPath(const QString& name) const { return fx.tmp.path() + QLatin1Char('/') + name + ".xlsx"; }
    BuVeskArchiveCategoryLevelData* fileLevel() const;
    QString columnId(const QString& name) const;
    // Records of the file level in one zone whose title starts with prefix,
    // as "column=value" texts of the named columns.
    QStringList records(bool collection, const QString& prefix, const QStringList& names) const;
    // Opens the page and chooses the copied category; returns a function that
    // presses the import button of the page's panel.
    std::function<void()> openPage(const QString& page);

    WindowFixture fx;
    QString categoryId;
    QScopedPointer<DASJ_Widget> collectionPage;
    QScopedPointer<VeskCategoryTreeViewModelItem> item;
};

void TestSpreadsheetImport::initTestCase()
{
    qRegisterMetaType<Formula>();
    categoryId = CategoryCopies::startWithCopies(fx, {QStringLiteral("文书档案")}).value(0);
}

void TestSpreadsheetImport::cleanup()
{
    QXlsx::PartText::setPiecesForTesting(0);
    DesktopHooks::openFileNameHook = nullptr;
    DesktopHooks::execHook = nullptr;
    collectionPage.reset();
    item.reset();
    fx.window->menuAction(QStringLiteral("logg|"));
}

BuVeskArchiveCategoryLevelData* TestSpreadsheetImport::fileLevel() const
{
    BuVeskArchiveCategoryData* category
        = CategoryLookup::categoryById(fx.window->context()->business->archiveData, categoryId);
    return category ? category->levels.last() : nullptr;
}

QString TestSpreadsheetImport::columnId(const QString& name) const
{
    return CategoryLookup::columnId(fileLevel(), name);
}

QStringList TestSpreadsheetImport::records(bool collection, const QString& prefix, const QStringList& names) const
{
    QList<VeskArchiveLevelRecordData> list;
    BuArchiveCategoryLevel store(fx.window->context()->business->session(), fileLevel());
    store.loadArchives(list, QStringList(), QStringList(), QList<VeskArchiveLevelFilterData>(),
                       collection ? 1000000000 : 0, 0, nullptr);
    const BuVeskArchiveCategoryLevelData* level = fileLevel();
    const int titleAt = level->columnPosition(columnId(QStringLiteral("题名")));
    QStringList out;
    for (const VeskArchiveLevelRecordData& record : qAsConst(list)) {
        if (!record.values.value(titleAt).trimmed().startsWith(prefix))
            continue;
        QStringList fields;
        for (const QString& name : names)
            fields << name + QLatin1Char('=') + record.values.value(level->columnPosition(columnId(name)));
        out << fields.join(QLatin1Char('|'));
    }
    return out;
}

std::function<void()> TestSpreadsheetImport::openPage(const QString& page)
{
    BuVeskArchiveCategoryData* category = fileLevel()->category;
    if (page == QLatin1String("collection")) {
        collectionPage.reset(new DASJ_Widget);
        UserDataForUI::attach(collectionPage.data(), fx.window->context());
        fx.window->context()->currentMenu = QStringLiteral("dasj|");
        collectionPage->init();
        collectionPage->switchMenuType();
        collectionPage->resize(1366, 768);
        item.reset(new VeskCategoryTreeViewModelItem(VeskCategoryTreeViewModelItem::Category, nullptr, category));
        collectionPage->treeViewSelectedChanged(item.data());
        DasjContentPanel* panel = collectionPage->panel();
        return [panel]() { panel->on_importWPS_toolButton_clicked(); };
    }
    auto* widget = CategoryCopies::openPage<DAZLandLY_Widget>(fx.window.data(), QStringLiteral("dazl|"), categoryId);
    if (!widget)
        return nullptr;
    auto* panel = widget->findChild<DazlAndDalyContentPanel*>();
    if (!panel || !panel->currentTab())
        return nullptr;
    return [panel]() { panel->on_importWPS_toolButton_clicked(); };
}

// One row of typed cells read back on each page: dates and formulas give the
// same text on both, only the white space differs.
void TestSpreadsheetImport::cellTexts_data()
{
    QTest::addColumn<QString>("producer");
    QTest::addColumn<bool>("trim");
    QTest::addColumn<QStringList>("expected");
    const QStringList kept{QStringLiteral(" 文本 "),
                           QStringLiteral("12"),
                           QStringLiteral("3.5"),
                           QStringLiteral("2024-01-15"),
                           QStringLiteral("2024-01-15T12:30:00"),
                           QStringLiteral("true"),
                           QStringLiteral("false"),
                           QStringLiteral("12-abc"),
                           QStringLiteral("24"),
                           QStringLiteral("11010119900101"),
                           QString(),
                           QStringLiteral("2024-01-16")};
    QStringList trimmed = kept;
    trimmed[0] = QStringLiteral("文本");
    // "prefixed": in LibreOffice's style, the sheet and the shared strings
    // then bound to the prefix "x:", as .NET writers save them.
    for (const QString& producer :
         {QStringLiteral("openpyxl"), QStringLiteral("libreoffice"), QStringLiteral("prefixed")}) {
        QTest::addRow("%s collection", qPrintable(producer)) << producer << false << kept;
        QTest::addRow("%s arrangement", qPrintable(producer)) << producer << true << trimmed;
    }
}

void TestSpreadsheetImport::cellTexts()
{
    QFETCH(QString, producer);
    QFETCH(bool, trim);
    QFETCH(QStringList, expected);
    const Sheet sheet{
        {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m"},
        {QStringLiteral(" 文本 "), 12, 3.5, QDate(2024, 1, 15), QDateTime(QDate(2024, 1, 15), QTime(12, 30)), true,
         false, formula(QStringLiteral("A3&\"-\"&B3"), QStringLiteral("12-abc")), formula(QStringLiteral("B2*2"), 24),
         11010119900101.0, QVariant(), formula(QStringLiteral("D2+1"), QDate(2024, 1, 16)), "x"}};
    const QString path = sheetPath(QStringLiteral("cells-") + producer);
    QVERIFY(writeSheet(producer, path, sheet));
    if (producer == QLatin1String("prefixed")) {
        QVERIFY(rewritePart(path, QStringLiteral("xl/worksheets/sheet1.xml"), prefixedPart));
        QVERIFY(rewritePart(path, QStringLiteral("xl/sharedStrings.xml"), prefixedPart));
    }
    ImportSheetReader reader(trim);
    QVERIFY(reader.open(path));
    QVERIFY(reader.readRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, nullptr));
    QCOMPARE(reader.rows.size(), 1);
    QCOMPARE(reader.rows.first(), expected);
}

// Comments and processing instructions in a text add nothing to it, and
// elements of another namespace none of the sheet's cells or strings,
// whichever reader reads the part, wherever its windows cut it, and
// whatever prefix the spreadsheet namespace is bound to: the rows as
// openpyxl reads them, or, where it takes another namespace's text for a
// string's own, as the XML says.
void TestSpreadsheetImport::textsAsTheXmlSaysThem_data()
{
    QTest::addColumn<QByteArray>("workbook");
    QTest::addColumn<QString>("cells");
    QTest::addColumn<bool>("asOpenpyxl");
    for (const TextsAndNamespaces::Form& form : TextsAndNamespaces::forms()) {
        QTest::newRow(form.name.constData())
            << TextsAndNamespaces::workbook(form, false) << form.cells << form.asOpenpyxl;
        QTest::newRow((form.name + ", prefixed x:").constData())
            << TextsAndNamespaces::workbook(form, true) << form.cells << form.asOpenpyxl;
    }
}

void TestSpreadsheetImport::textsAsTheXmlSaysThem()
{
    QFETCH(QByteArray, workbook);
    QFETCH(QString, cells);
    QFETCH(bool, asOpenpyxl);
    const QString path = sheetPath(QStringLiteral("texts"));
    QVERIFY(writeFile(path, workbook));
    if (asOpenpyxl)
        QCOMPARE(TextsAndNamespaces::openpyxlCells(path), cells);
    for (const qint64 piece : {qint64(1), qint64(5), qint64(0)}) {
        QXlsx::PartText::setPiecesForTesting(piece);
        ImportSheetReader reader;
        QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
        QCOMPARE(reader.headers(), QStringList({"甲", "乙", "丙", "丁"}));
        QVERIFY2(reader.readRows({1, 2, 3, 4}, nullptr), qPrintable(reader.errorString()));
        QStringList read;
        for (int row = 0; row < reader.rows.size(); ++row)
            for (int column = 0; column < reader.rows.at(row).size(); ++column)
                if (!reader.rows.at(row).at(column).isEmpty())
                    read << QStringLiteral("%1%2=%3")
                                .arg(QChar('A' + column))
                                .arg(row + 2)
                                .arg(reader.rows.at(row).at(column));
        QCOMPARE(read.join(QLatin1Char(';')), cells);
    }
}

void TestSpreadsheetImport::headers_data()
{
    QTest::addColumn<QVariantList>("row1");
    QTest::addColumn<bool>("trim");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("contiguous") << QVariantList{"题名", "年度", QVariant(), "备注"} << false
                                << QStringList{"题名", "年度"};
    QTest::newRow("A1 empty") << QVariantList{QVariant(), "题名"} << false << QStringList();
    QTest::newRow("blank kept") << QVariantList{"题名 ", 2023} << false << QStringList{"题名 ", "2023"};
    QTest::newRow("blank trimmed") << QVariantList{"题名 ", 2023} << true << QStringList{"题名", "2023"};
}

void TestSpreadsheetImport::headers()
{
    QFETCH(QVariantList, row1);
    QFETCH(bool, trim);
    QFETCH(QStringList, expected);
    const QString path = sheetPath(QStringLiteral("headers"));
    QVERIFY(writeLibreOfficeStyle(path, {row1, {"x", "y", "z", "w"}}));
    ImportSheetReader reader(trim);
    QVERIFY(reader.open(path));
    QCOMPARE(reader.headers(), expected);

    // A file that is no workbook opens to nothing.
    QVERIFY(writeFile(sheetPath(QStringLiteral("broken")), "not a workbook"));
    ImportSheetReader broken;
    QVERIFY(!broken.open(sheetPath(QStringLiteral("broken"))));
    QVERIFY(broken.headers().isEmpty());
}

void TestSpreadsheetImport::readingEndsAtFirstEmptyRow()
{
    const QString path = sheetPath(QStringLiteral("ending"));
    QVERIFY(writeLibreOfficeStyle(path, {{"a", "b", "c"},
                                         {"1", QVariant(), "x"},
                                         {QVariant(), "2", "y"},
                                         {QVariant(), QVariant(), "only unmatched"},
                                         {"4", "4", "z"}}));
    ImportSheetReader reader;
    QVERIFY(reader.open(path));
    QVERIFY(reader.readRows({1, 2}, nullptr));
    QCOMPARE(reader.rows, (QList<QStringList>{{"1", ""}, {"", "2"}}));
    // With every column the blank row is not blank.
    QVERIFY(reader.readRows({3, 1}, nullptr));
    QCOMPARE(reader.rows.size(), 4);
    QCOMPARE(reader.rows.last(), (QStringList{"z", "4"}));
    // Without a column nothing is read.
    QVERIFY(reader.readRows({}, nullptr));
    QVERIFY(reader.rows.isEmpty());
}

void TestSpreadsheetImport::readingProgressAndCancel()
{
    Sheet sheet{{"a"}};
    for (int i = 0; i < 3000; ++i)
        sheet.append({QString::number(i)});
    const QString path = sheetPath(QStringLiteral("progress"));
    QVERIFY(writeLibreOfficeStyle(path, sheet));
    ImportSheetReader reader;
    QVERIFY(reader.open(path));
    // A long interval: called once, after the last row.
    reader.intervalMs = 60000;
    QList<int> calls;
    QVERIFY(reader.readRows({1}, [&calls](int rows) {
        calls << rows;
        return true;
    }));
    QCOMPARE(calls, QList<int>{3000});
    // No interval: after every row; a false answer leaves no rows.
    reader.intervalMs = 0;
    calls.clear();
    QVERIFY(!reader.readRows({1}, [&calls](int rows) {
        calls << rows;
        return rows < 10;
    }));
    QCOMPARE(calls.size(), 10);
    QVERIFY(reader.rows.isEmpty());
    // A cancel seen only at the end still cancels.
    reader.intervalMs = 60000;
    QVERIFY(!reader.readRows({1}, [](int) { return false; }));
    QVERIFY(reader.rows.isEmpty());
}

// The rows are read again after the columns were chosen: from the file as
// it was opened. One saved over in place meanwhile (the same file), even
// with its size and time put back, is told as changed, to be chosen again,
// not as damaged; one replaced by a rename is still read as it was opened.
void TestSpreadsheetImport::readingAFileChangedSinceOpened_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("refused");
    QTest::newRow("saved over in place") << "in place" << true;
    QTest::newRow("saved over in place, size and time put back") << "same size and time" << true;
    QTest::newRow("replaced by a rename") << "rename" << false;
}

void TestSpreadsheetImport::readingAFileChangedSinceOpened()
{
    QFETCH(QString, how);
    QFETCH(bool, refused);
    const Sheet sheet{{"题名", "年度"}, {"原来的题名1", "2023"}, {"原来的题名2", "2024"}};
    const QString path = sheetPath(QStringLiteral("changed"));
    QVERIFY(writeLibreOfficeStyle(path, sheet));
    const QString strings = QStringLiteral("xl/sharedStrings.xml");
    const auto same = [](QByteArray xml) { return xml; };
    QVERIFY(rewritePart(path, strings, same, true));
    ImportSheetReader reader;
    QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
    QCOMPARE(reader.headers(), (QStringList{"题名", "年度"}));
    // The other program's save: the same workbook, one title changed.
    const auto changed = [](QByteArray xml) {
        return xml.replace(QStringLiteral("原来的题名1").toUtf8(), QStringLiteral("后来的题名1").toUtf8());
    };
    if (how == QLatin1String("rename")) {
        const QString other = sheetPath(QStringLiteral("changed-other"));
        QVERIFY(QFile::copy(path, other));
        QVERIFY(rewritePart(other, strings, changed, true));
        QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    } else {
        QVERIFY(rewritePart(path, strings, changed, true, how == QLatin1String("same size and time")));
    }
    const bool read = reader.readRows({1, 2}, nullptr);
    if (!refused) {
        QVERIFY2(read, qPrintable(reader.errorString()));
        QCOMPARE(reader.rows, (QList<QStringList>{{"原来的题名1", "2023"}, {"原来的题名2", "2024"}}));
        return;
    }
    QVERIFY(!read);
    QCOMPARE(reader.errorString(), QStringLiteral("文件在打开后已被改动，请重新选择：") + path);
    QVERIFY(reader.rows.isEmpty());
}

// The text read is bounded as it is read, as the import counts it: each
// cell after trimming, a text that many rows name once for each row.
void TestSpreadsheetImport::readingBounds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows"); // rows naming the text
    QTest::addColumn<bool>("trim");
    QTest::addColumn<QString>("message"); // "" when every row is read
    QTest::addColumn<int>("textColumn"); // the sheet column of the text, read first
    const QString atBound(32767, QLatin1Char('x'));
    QTest::newRow("cell at its bound") << atBound << 2 << false << "" << 1;
    QTest::newRow("cell past its bound") << atBound + "y" << 2 << false
                                         << "Excel:行[2]列[1]中数据超过32767个字符，请检查导入数据！" << 1;
    QTest::newRow("cell trimmed to its bound") << " " + atBound + " " << 2 << true << "" << 1;
    QTest::newRow("cell past its bound untrimmed") << " " + atBound << 2 << false
                                                   << "Excel:行[2]列[1]中数据超过32767个字符，请检查导入数据！" << 1;
    QTest::newRow("one long text named by every row") << QString(1 << 20, QLatin1Char('x')) << 2000 << false
                                                      << "Excel:行[2]列[1]中数据超过32767个字符，请检查导入数据！" << 1;
    QTest::newRow("one text named past the total") << atBound << 8193 << false
                                                   << "Excel中数据总字符数超过导入上限268435456个，请检查导入数据！" << 1;
    // The message names the sheet's column, not the place the column is read in.
    QTest::newRow("long cell in sheet column B read first")
        << atBound + "y" << 2 << false << "Excel:行[2]列[2]中数据超过32767个字符，请检查导入数据！" << 2;
}

void TestSpreadsheetImport::readingBounds()
{
    QFETCH(QString, text);
    QFETCH(int, rows);
    QFETCH(bool, trim);
    QFETCH(QString, message);
    QFETCH(int, textColumn);
    Sheet sheet{{"a", "b"}};
    for (int i = 0; i < rows; ++i)
        sheet.append(textColumn == 1 ? QVariantList{text, i} : QVariantList{i, text});
    const QString path = sheetPath(QStringLiteral("bounds"));
    QVERIFY(writeLibreOfficeStyle(path, sheet));
    ImportSheetReader reader(trim);
    QVERIFY(reader.open(path));
    QCOMPARE(reader.readRows({textColumn, 3 - textColumn}, [](int) { return true; }), message.isEmpty());
    QCOMPARE(reader.errorString(), message);
    QCOMPARE(reader.rows.size(), message.isEmpty() ? rows : 0);
    if (message.isEmpty())
        QCOMPARE(reader.rows.last().first(), text.trimmed());
}

void TestSpreadsheetImport::matchDialogMatchesByName()
{
    ImportArchiveItemsMatchDialog dialog;
    dialog.init({column("t", "题名", true), column("h", "hidden", false, false), column("n", "年度", false),
                 column("b", "备注", false)},
                {"年度", "题名", "题名", "备注 ", "其他"});
    auto* excel = dialog.findChild<QTableWidget*>(QStringLiteral("excel_tableWidget"));
    auto* archive = dialog.findChild<QTableWidget*>(QStringLiteral("archive_tableWidget"));
    QCOMPARE(dialog.columns.size(), 3);
    QCOMPARE(tableTexts(archive, 1), (QStringList{"题名", "年度", "备注"}));
    // The first of two equal headers matches; a trailing blank does not.
    QCOMPARE(tableTexts(archive, 0), (QStringList{"题名", "年度", ""}));
    QCOMPARE(archive->item(0, 0)->data(Qt::UserRole).toInt(), 2);
    QCOMPARE(archive->item(2, 0)->data(Qt::UserRole).toInt(), -1);
    QCOMPARE(tableTexts(excel, 0), (QStringList{"题名", "备注 ", "其他"}));
    QCOMPARE(excel->item(0, 0)->data(Qt::UserRole).toInt(), 3);
    QCOMPARE(excel->item(0, 0)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QCOMPARE(archive->item(0, 1)->flags(), Qt::NoItemFlags);
    QCOMPARE(archive->item(0, 1)->foreground().color(), QColor(Qt::red));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("导入匹配"));
    QCOMPARE(dialog.size(), QSize(612, 637));
    QCOMPARE(excel->horizontalHeaderItem(0)->text(), QStringLiteral("Excel列名"));
    QCOMPARE(archive->horizontalHeaderItem(0)->text(), QStringLiteral("匹配列名"));
    QCOMPARE(archive->horizontalHeaderItem(1)->text(), QStringLiteral("档案列名"));
}

void TestSpreadsheetImport::matchDialogButtons()
{
    ImportArchiveItemsMatchDialog dialog;
    dialog.init({column("t", "题名", true), column("n", "年度", false), column("b", "备注", false)},
                {"题名", "其他", "备注 "});
    auto* excel = dialog.findChild<QTableWidget*>(QStringLiteral("excel_tableWidget"));
    auto* archive = dialog.findChild<QTableWidget*>(QStringLiteral("archive_tableWidget"));
    // ">>" without a current header does nothing.
    archive->setCurrentCell(1, 0);
    excel->setCurrentCell(-1, -1);
    dialog.findChild<QPushButton*>(QStringLiteral("add_pushButton"))->click();
    QCOMPARE(tableTexts(archive, 0), (QStringList{"题名", "", ""}));
    // ">>" onto an empty row, then onto the same row again: the earlier
    // header goes back to the bottom of the list.
    excel->setCurrentCell(1, 0); // "备注 "
    dialog.on_add_pushButton_clicked();
    QCOMPARE(tableTexts(archive, 0), (QStringList{"题名", "备注 ", ""}));
    QCOMPARE(tableTexts(excel, 0), (QStringList{"其他"}));
    excel->setCurrentCell(0, 0);
    archive->setCurrentCell(1, 0);
    dialog.on_add_pushButton_clicked();
    QCOMPARE(tableTexts(archive, 0), (QStringList{"题名", "其他", ""}));
    QCOMPARE(tableTexts(excel, 0), (QStringList{"备注 "}));
    // "<<" on a row without a match changes nothing; on a match it gives the
    // header back.
    archive->setCurrentCell(2, 0);
    dialog.findChild<QPushButton*>(QStringLiteral("remove_pushButton"))->click();
    QCOMPARE(tableTexts(excel, 0), (QStringList{"备注 "}));
    archive->setCurrentCell(1, 0);
    dialog.on_remove_pushButton_clicked();
    QCOMPARE(tableTexts(excel, 0), (QStringList{"备注 ", "其他"}));
    QCOMPARE(archive->item(1, 0)->data(Qt::UserRole).toInt(), -1);
    // OK with optional columns unmatched is accepted.
    dialog.findChild<QPushButton*>(QStringLiteral("ok_pushButton"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.matchExcelColumnIndexes(), (QList<int>{1, -1, -1}));
    // Cancel empties the result.
    dialog.findChild<QPushButton*>(QStringLiteral("cancel_pushButton"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.matchExcelColumnIndexes().isEmpty());
}

void TestSpreadsheetImport::matchDialogRefusesMissingRequired()
{
    ImportArchiveItemsMatchDialog dialog;
    dialog.init({column("n", "年度", false), column("t", "题名", true)}, {"年度", "标题"});
    auto* excel = dialog.findChild<QTableWidget*>(QStringLiteral("excel_tableWidget"));
    auto* archive = dialog.findChild<QTableWidget*>(QStringLiteral("archive_tableWidget"));
    dialog.setResult(-1);
    {
        MessageBoxCatcher catcher;
        dialog.on_ok_pushButton_clicked();
        QCOMPARE(catcher.seen, QStringList{QStringLiteral("错误|必填项未配置")});
    }
    QCOMPARE(dialog.result(), -1);
    QCOMPARE(archive->currentRow(), 1);
    // Matched by hand, a second OK starts over and is accepted.
    excel->setCurrentCell(0, 0);
    dialog.on_add_pushButton_clicked();
    dialog.on_ok_pushButton_clicked();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.matchExcelColumnIndexes(), (QList<int>{1, 2}));
}

void TestSpreadsheetImport::matchDialogLooks()
{
    ImportArchiveItemsMatchDialog dialog;
    QList<BuSysArchiveColumnData> columns = fileLevel()->getColumns();
    dialog.init(columns, {"题名", "年度", "保管期限", "机构(问题)", "日期", "其他列", "说明"});
    for (const QSize& screen : {QSize(1366, 768), QSize(1920, 1080)}) {
        dialog.show();
        dialog.move((screen.width() - dialog.width()) / 2, (screen.height() - dialog.height()) / 2);
        QCoreApplication::processEvents();
        QVERIFY(QRect(QPoint(0, 0), screen).contains(dialog.frameGeometry()));
        QVERIFY2(cutWidgets(&dialog).isEmpty(), qPrintable(cutWidgets(&dialog).join(", ")));
        const QString out = qEnvironmentVariable("VESK_GRAB_DIR");
        if (!out.isEmpty()) {
            QImage image(screen, QImage::Format_RGB32);
            image.fill(Qt::darkGray);
            QPainter painter(&image);
            painter.drawPixmap(dialog.pos(), dialog.grab());
            painter.end();
            image.save(QStringLiteral("%1/importmatch-%2x%3.png").arg(out).arg(screen.width()).arg(screen.height()));
        }
        dialog.hide();
    }
}

// Headers matched by name on each page, unmatched columns left out, the first
// row whose matched cells are empty ending the read, dates and formulas alike
// on both pages, and option cells given by name or by code (loads show names).
void TestSpreadsheetImport::pageImport_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("producer");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");
    for (const QString& producer : {QStringLiteral("openpyxl"), QStringLiteral("libreoffice")}) {
        const QString p = producer.left(1);
        // The collection page's copy hides year and retention period: their
        // spreadsheet columns stay unmatched.
        QTest::addRow("collection %s", qPrintable(producer))
            << "collection" << producer << QStringList{"题名", "年度", "机构(问题)", "日期", "备注"}
            << QStringList{"题名=" + p + "c文件一|年度=|机构(问题)=办公室|日期=2024-01-15|备注=备注A",
                           "题名=" + p + "c文件二 |年度=|机构(问题)=办公室|日期=2024-01-15T12:30:00|备注=3.5"};
        QTest::addRow("arrangement %s", qPrintable(producer))
            << "arrangement" << producer << QStringList{"题名", "年度", "保管期限", "机构(问题)", "日期", "备注"}
            << QStringList{"题名=" + p + "a文件一|年度=2023|保管期限=永久|机构(问题)=办公室|日期=2024-01-15|备注=备注A",
                           "题名=" + p
                               + "a文件二|年度=2024|保管期限=30年|机构(问题)=办公室|日期=2024-01-15T12:30:00|备注=3.5"};
    }
}

void TestSpreadsheetImport::pageImport()
{
    QFETCH(QString, page);
    QFETCH(QString, producer);
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    const QString p = producer.left(1) + page.left(1);
    const Sheet sheet{
        {"题名", "无关", "年度", "保管期限", "机构(问题)", "日期", "备注"},
        {p + "文件一", "x", 2023, "永久", "办公室", QDate(2024, 1, 15), formula("\"备注\"&\"A\"", "备注A")},
        {p + "文件二 ", "y", 2024, "D30", "办公室", QDateTime(QDate(2024, 1, 15), QTime(12, 30)), formula("7/2", 3.5)},
        {QVariant(), "only here", QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
        {p + "文件五", "z", 2025, "永久", "办公室", QDate(2025, 1, 1), "x"}};
    const QString path = sheetPath(QStringLiteral("page-") + p);
    QVERIFY(writeSheet(producer, path, sheet));

    QStringList captions;
    DesktopHooks::openFileNameHook = [&](QWidget*, const QString& caption, const QString&, const QString& filter) {
        captions << caption + QLatin1Char('|') + filter;
        return path;
    };
    QStringList left;
    DesktopHooks::execHook = [&left](QDialog* shown) {
        auto* dialog = qobject_cast<ImportArchiveItemsMatchDialog*>(shown);
        Q_ASSERT(dialog);
        left = tableTexts(dialog->findChild<QTableWidget*>(QStringLiteral("excel_tableWidget")), 0);
        dialog->on_ok_pushButton_clicked();
        return dialog->result();
    };
    std::function<void()> press = openPage(page);
    QVERIFY(press);
    MessageBoxCatcher catcher;
    press();
    const bool collection = page == QLatin1String("collection");
    QCOMPARE(captions,
             QStringList{(collection ? QStringLiteral("导入文件（xlsx)") : QStringLiteral("导入档案目录文件（xlsx)"))
                         + QStringLiteral("|*.xlsx")});
    QCOMPARE(MainWindow::m_currentQFileDialogDir, fx.tmp.path());
    QCOMPARE(left, collection ? (QStringList{"无关", "年度", "保管期限"}) : QStringList{"无关"});
    QCOMPARE(catcher.seen,
             QStringList{collection ? QStringLiteral("提示|导入记录：2条") : QStringLiteral("提示|导入档案目录：2条")});
    QCOMPARE(records(collection, p, names), expected);
    // Nothing reached the other zone.
    QVERIFY(records(!collection, p, names).isEmpty());
}

// The business layer's checks, shown in "错误" with their row and column;
// nothing is imported.
void TestSpreadsheetImport::pageErrors_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("producer");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    // Columns go to the business layer in the level's order: on the
    // collection page 机构(问题), 题名; on the arrangement page 年度, 保管期限,
    // 机构(问题), 题名.
    for (const QString& page : {QStringLiteral("collection"), QStringLiteral("arrangement")}) {
        const bool collection = page == QLatin1String("collection");
        for (const QString& producer : {QStringLiteral("openpyxl"), QStringLiteral("libreoffice")}) {
            QTest::addRow("%s %s duplicate", qPrintable(page), qPrintable(producer))
                << page << producer << "duplicate" << QStringLiteral("错误|Excel中数据相同：\n [2]行=[4]\n");
            QTest::addRow("%s %s missing", qPrintable(page), qPrintable(producer))
                << page << producer << "missing"
                << QStringLiteral("错误|Excel中数据不能为空：[3]行,[%1]列").arg(collection ? 2 : 4);
        }
        QTest::addRow("%s option", qPrintable(page))
            << page << "libreoffice"
            << "option"
            << QStringLiteral("错误|Excel:行[3]列[%1]中数据不在选择列表中，请检查导入数据！").arg(collection ? 1 : 3);
        // Text past its bounds is refused as it is read, named by its sheet
        // row and column (题名 is column A, wherever the page maps it).
        QTest::addRow("%s long cell", qPrintable(page))
            << page << "libreoffice"
            << "longCell" << QStringLiteral("错误|Excel:行[3]列[1]中数据超过32767个字符，请检查导入数据！");
        QTest::addRow("%s one long text named by every row", qPrintable(page))
            << page << "libreoffice"
            << "namedLong" << QStringLiteral("错误|Excel:行[2]列[1]中数据超过32767个字符，请检查导入数据！");
    }
}

void TestSpreadsheetImport::pageErrors()
{
    QFETCH(QString, page);
    QFETCH(QString, producer);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QString p = QStringLiteral("err") + producer.left(1) + page.left(1) + kind;
    // Title first, so that the columns are 题名, 机构(问题), then the
    // arrangement page's year and retention period.
    Sheet sheet{{"题名", "机构(问题)", "年度", "保管期限"},
                {p + "1", "办公室", "2023", "永久"},
                {p + "2", "办公室", "2023", "永久"},
                {p + "3", "办公室", "2023", "永久"}};
    if (kind == QLatin1String("duplicate")) {
        sheet[3][0] = p + "1";
    } else if (kind == QLatin1String("missing")) {
        sheet[2][0] = QVariant();
    } else if (kind == QLatin1String("longCell")) {
        sheet[2][0] = p + QString(32768 - p.size(), QLatin1Char('x'));
    } else if (kind == QLatin1String("namedLong")) {
        // A few KB of workbook whose 2,000 rows name one text of 1 M characters.
        const QString named = p + QString(1 << 20, QLatin1Char('x'));
        sheet.erase(sheet.begin() + 1, sheet.end());
        for (int i = 0; i < 2000; ++i)
            sheet.append({named, "办公室", "2023", "永久"});
    } else {
        sheet[2][1] = QStringLiteral("不存在的机构");
    }
    const QString path = sheetPath(p);
    QVERIFY(writeSheet(producer, path, sheet));
    DesktopHooks::openFileNameHook = [&](QWidget*, const QString&, const QString&, const QString&) { return path; };
    DesktopHooks::execHook = [](QDialog* shown) {
        auto* dialog = qobject_cast<ImportArchiveItemsMatchDialog*>(shown);
        Q_ASSERT(dialog);
        dialog->on_ok_pushButton_clicked();
        return dialog->result();
    };
    std::function<void()> press = openPage(page);
    QVERIFY(press);
    const QStringList before = records(true, QString(), {QStringLiteral("题名")})
                               + records(false, QString(), {QStringLiteral("题名")});
    MessageBoxCatcher catcher;
    press();
    QCOMPARE(catcher.seen, QStringList{message});
    QVERIFY(records(page == QLatin1String("collection"), p, {QStringLiteral("题名")}).isEmpty());
    QCOMPARE(records(true, QString(), {QStringLiteral("题名")}) + records(false, QString(), {QStringLiteral("题名")}),
             before);
}

// Cancel while reading and while importing leaves the level as it was, with no
// message; a cancelled file or matching dialog ends silently.
void TestSpreadsheetImport::pageCancel_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("label");
    QTest::newRow("collection file") << "collection"
                                     << "file" << QString();
    QTest::newRow("collection matching") << "collection"
                                         << "matching" << QString();
    QTest::newRow("collection reading") << "collection"
                                        << "reading" << QStringLiteral("读取文件数据");
    QTest::newRow("collection importing") << "collection"
                                          << "importing" << QStringLiteral("导入数据");
    QTest::newRow("arrangement matching") << "arrangement"
                                          << "matching" << QString();
    QTest::newRow("arrangement reading") << "arrangement"
                                         << "reading" << QStringLiteral("正在读取数据文件.....");
    QTest::newRow("arrangement importing") << "arrangement"
                                           << "importing" << QStringLiteral("正在导入档案.....");
}

void TestSpreadsheetImport::pageCancel()
{
    QFETCH(QString, page);
    QFETCH(QString, when);
    QFETCH(QString, label);
    const QString p = QStringLiteral("cancel") + page.left(1) + when;
    Sheet sheet{{"题名", "年度", "保管期限"}};
    for (int i = 0; i < 50; ++i)
        sheet.append({p + QString::number(i), "2023", "永久"});
    const QString path = sheetPath(p);
    QVERIFY(writeLibreOfficeStyle(path, sheet));
    DesktopHooks::openFileNameHook = [&](QWidget*, const QString&, const QString&, const QString&) {
        return when == QLatin1String("file") ? QString() : path;
    };
    bool matched = false;
    DesktopHooks::execHook = [&](QDialog* shown) {
        auto* dialog = qobject_cast<ImportArchiveItemsMatchDialog*>(shown);
        Q_ASSERT(dialog);
        matched = true;
        if (when == QLatin1String("matching"))
            dialog->on_cancel_pushButton_clicked();
        else
            dialog->on_ok_pushButton_clicked();
        return dialog->result();
    };
    std::function<void()> press = openPage(page);
    QVERIFY(press);
    MessageBoxCatcher catcher;
    QScopedPointer<ProgressCanceller> canceller(label.isEmpty() ? nullptr : new ProgressCanceller(label));
    press();
    QCOMPARE(matched, when != QLatin1String("file"));
    QCOMPARE(catcher.seen, QStringList());
    QVERIFY(records(page == QLatin1String("collection"), p, {QStringLiteral("题名")}).isEmpty());
}

// A workbook that cannot be read shows the reader's reason in "错误", on each
// page; only a workbook that opens without a header shows the page's no-data
// text. Nothing is imported, and the matching dialog opens only when what
// cannot be read lies past the header row (the rows are read once the
// columns are chosen).
void TestSpreadsheetImport::pageUnreadableWorkbook_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("pastHeader");
    const QString sheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
    for (const QString& page : {QStringLiteral("collection"), QStringLiteral("arrangement")}) {
        const char* name = page == QLatin1String("collection") ? "collection" : "arrangement";
        QTest::addRow("%s truncated archive", name)
            << page << "truncated" << QStringLiteral("不是有效的 xlsx 文件（无法作为 zip 压缩包读取）") << false;
        // Parts that give more than their directory entries declare: damaged.
        QTest::addRow("%s lying sheet", name) << page << "lyingSheet"
                                              << QStringLiteral("工作表“Sheet1”无法读取：无法读取文件部件：")
                                                     + sheetPart + QStringLiteral("（压缩格式不受支持或文件已损坏）")
                                              << false;
        QTest::addRow("%s lying shared strings", name)
            << page << "lyingStrings"
            << QStringLiteral("无法读取文件部件：xl/sharedStrings.xml（压缩格式不受支持或文件已损坏）") << false;
        QTest::addRow("%s sheet declaring entities", name)
            << page << "entities"
            << QStringLiteral("工作表“Sheet1”无法读取：文件部件 ") + sheetPart
                   + QStringLiteral(" 格式错误：含有文档类型声明（DTD），不予读取") << false;
        // A declaration the reader cannot read: nothing after it is read.
        QTest::addRow("%s sheet in an unknown encoding", name)
            << page << "bogusEncoding"
            << QStringLiteral("工作表“Sheet1”无法读取：文件部件 ") + sheetPart
                   + QStringLiteral(" 格式错误：XML声明无法读取（编码不受支持：x-bogus），不予读取") << false;
        // What is no regular file is refused at once: a FIFO without a writer
        // would hang the reading for good, /dev/zero give bytes without end.
        // (Messages ending in "：" name the file after it.)
        QTest::addRow("%s FIFO", name) << page << "fifo"
                                       << QStringLiteral("不是有效的 xlsx 文件（不是普通文件）：") << false;
        QTest::addRow("%s link to /dev/zero", name)
            << page << "zero" << QStringLiteral("不是有效的 xlsx 文件（不是普通文件）：") << false;
        // Data errors name the sheet row, and the column where there is one.
        QTest::addRow("%s bad shared-string index", name)
            << page << "sharedString"
            << QStringLiteral("工作表“Sheet1”：工作表数据错误（第1行第1列）：共享字符串索引无效") << false;
        QTest::addRow("%s bad shared-string index in row 5", name)
            << page << "sharedString5"
            << QStringLiteral("工作表“Sheet1”：工作表数据错误（第5行第2列）：共享字符串索引无效") << true;
        QTest::addRow("%s sheet part named by two sheets", name)
            << page << "partTwice"
            << QStringLiteral("工作表“Sheet1”与工作表“Again”是同一部件：xl/worksheets/sheet1.xml，不予读取") << false;
        // What the file holds is quoted short, however long: the message
        // box shows at once.
        QTest::addRow("%s 1 MB cell reference in row 3", name)
            << page << "longReference"
            << QStringLiteral("工作表“Sheet1”：工作表数据错误（第3行）：单元格位置无效：")
                   + QString(QXlsx::MaxQuoted, QLatin1Char('A')) + QChar(0x2026)
            << true;
        // Runs of white space past the bound of work (lowered to 16 M): the
        // part that holds them is named, wherever they stand.
        QTest::addRow("%s white space after the shared strings", name)
            << page << "blanksAfterStrings"
            << QStringLiteral("文件部件 xl/sharedStrings.xml 不予读取：要读取的文字与标记过多，超过一次读取的上限")
            << false;
        QTest::addRow("%s white space in the sheet data", name)
            << page << "blanksInSheetData"
            << QStringLiteral("工作表“Sheet1”无法读取：文件部件 ") + sheetPart
                   + QStringLiteral(" 不予读取：要读取的文字与标记过多，超过一次读取的上限")
            << false;
        QTest::addRow("%s cell beyond the sheet", name)
            << page << "beyond" << QStringLiteral("工作表“Sheet1”：工作表数据错误（第1行）：单元格位置无效：XFE1") << false;
        // Bytes that are not those the sheet's CRC-32 stands for: found by
        // the header's reading, which inflates the rest of the sheet for its
        // CRC-32 however far its end lies (in a sheet whose records end at
        // a missing row with notes below it too), so the columns are never
        // offered.
        const QString damaged = QStringLiteral("无法读取：无法读取文件部件：") + sheetPart
                                + QStringLiteral("（压缩格式不受支持或文件已损坏）");
        QTest::addRow("%s damaged below the end of its records", name)
            << page << "damagedBelowRecords" << QStringLiteral("工作表“Sheet1”") + damaged << false;
        QTest::addRow("%s damaged sheet of a 400-character name", name)
            << page << "damagedLongName"
            << QStringLiteral("工作表“") + QString(QXlsx::MaxQuoted, QChar(0x540D)) + QChar(0x2026)
                   + QStringLiteral("”") + damaged
            << false;
        // Saved over by another program while the columns were chosen.
        QTest::addRow("%s saved over while the columns were chosen", name)
            << page << "changedInDialog" << QStringLiteral("文件在打开后已被改动，请重新选择：") << true;
        QTest::addRow("%s no header", name)
            << page << "noHeader"
            << (page == QLatin1String("collection") ? QStringLiteral("导入文件中没有数据")
                                                    : QStringLiteral("导入档案目录文件中没有数据")) << false;
    }
}

void TestSpreadsheetImport::pageUnreadableWorkbook()
{
    QFETCH(QString, page);
    QFETCH(QString, damage);
    QFETCH(QString, message);
    QFETCH(bool, pastHeader);
    const QString p = QStringLiteral("unread") + page.left(1) + damage;
    Sheet sheet{{"题名", "年度", "保管期限"},
                {p + "1", "2023", "永久"},
                {p + "2", "2023", "永久"},
                {p + "3", "2023", "永久"},
                {p + "4", "2023", "永久"}};
    if (damage == QLatin1String("noHeader"))
        sheet[0] = QVariantList{QVariant(), "题名"};
    if (damage.startsWith(QLatin1String("damaged"))) {
        // Years as numbers; below the records empty rows and a note in row
        // 8 (for the sheet damaged below its records, rows 5 to 7 are left
        // out of the file below).
        for (int row = 1; row < sheet.size(); ++row)
            sheet[row][1] = 2023;
        if (damage == QLatin1String("damagedBelowRecords"))
            sheet[4] = QVariantList{};
        sheet << QVariantList{} << QVariantList{} << QVariantList{QStringLiteral("注：以上共3件")};
    }
    const QString path = sheetPath(p);
    QVERIFY(writeLibreOfficeStyle(path, sheet));
    const QString sheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
    const auto ownBound = qScopeGuard([] { QXlsx::LoadBudget::setMaxWorkForTesting(0); });
    if (damage.startsWith(QLatin1String("blanks"))) {
        QXlsx::LoadBudget::setMaxWorkForTesting(16 << 20);
        const QByteArray blanks(64 << 20, ' ');
        if (damage == QLatin1String("blanksAfterStrings"))
            QVERIFY(rewritePart(path, QStringLiteral("xl/sharedStrings.xml"),
                                [&](QByteArray xml) { return xml + blanks; }));
        else
            QVERIFY(rewritePart(path, sheetPart,
                                [&](QByteArray xml) { return xml.insert(xml.indexOf("</sheetData>"), blanks); }));
    }
    if (damage == QLatin1String("truncated")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() / 2));
    } else if (damage == QLatin1String("bomb")) {
        QVERIFY(declarePartSize(path, sheetPart.toUtf8(), 0xC0000000u));
    } else if (damage == QLatin1String("lyingSheet")) {
        QVERIFY(declarePartSize(path, sheetPart.toUtf8(), 100));
    } else if (damage == QLatin1String("lyingStrings")) {
        QVERIFY(declarePartSize(path, "xl/sharedStrings.xml", 10));
    } else if (damage == QLatin1String("entities")) {
        QVERIFY(rewritePart(path, sheetPart, [](QByteArray xml) {
            const int root = xml.indexOf("<worksheet");
            return xml.insert(root, "<!DOCTYPE worksheet [<!ENTITY e \"&#x41;\">]>");
        }));
    } else if (damage == QLatin1String("bogusEncoding")) {
        QVERIFY(rewritePart(path, sheetPart, [](QByteArray xml) {
            xml.insert(xml.indexOf("<worksheet"), "<!DOCTYPE worksheet [<!ENTITY e \"&#x41;\">]>");
            return xml.replace("encoding=\"UTF-8\"", "encoding=\"x-bogus\"");
        }));
    } else if (damage == QLatin1String("fifo")) {
        QVERIFY(QFile::remove(path));
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (damage == QLatin1String("zero")) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (damage == QLatin1String("sharedString5")) {
        QVERIFY(rewritePart(path, sheetPart, [](QByteArray xml) {
            return QString::fromUtf8(xml)
                .replace(QRegularExpression(QStringLiteral("<c r=\"B5\" t=\"s\"><v>\\d+</v>")),
                         QStringLiteral("<c r=\"B5\" t=\"s\"><v>99</v>"))
                .toUtf8();
        }));
    } else if (damage == QLatin1String("sharedString")) {
        QVERIFY(rewritePart(path, sheetPart, [](QByteArray xml) {
            return xml.replace("<c r=\"A1\" t=\"s\"><v>0</v>", "<c r=\"A1\" t=\"s\"><v>99</v>");
        }));
    } else if (damage == QLatin1String("partTwice")) {
        QVERIFY(rewritePart(path, QStringLiteral("xl/workbook.xml"), [](QByteArray xml) {
            return xml.replace("</sheets>", "<sheet name=\"Again\" sheetId=\"2\" r:id=\"rId2\"/></sheets>");
        }));
    } else if (damage == QLatin1String("longReference")) {
        QVERIFY(rewritePart(path, sheetPart, [](QByteArray xml) {
            return xml.replace("r=\"A3\"", "r=\"" + QByteArray(1 << 20, 'A') + "3\"");
        }));
    } else if (damage == QLatin1String("damagedBelowRecords") || damage == QLatin1String("damagedLongName")) {
        // The sheet is read in pieces of 4 KB, and 64 KB of white space end
        // its data: a reading that stops reads the rest only to check the
        // CRC-32. The header's reading stops at row 1, 2 MB of white space
        // after it; the records end at rows 5 to 7 missing, the note in
        // row 8. The sheet is stored, so that a year can be changed in the
        // file's bytes while the CRC-32 stays that of the year written.
        const bool below = damage == QLatin1String("damagedBelowRecords");
        QXlsx::PartText::setPiecesForTesting(4096);
        QVERIFY(rewritePart(
            path, sheetPart,
            [below](QByteArray xml) {
                xml.replace("</sheetData>", QByteArray(64 << 10, ' ') + "</sheetData>");
                if (!below)
                    return xml;
                return xml.replace("<row r=\"5\"></row><row r=\"6\"></row><row r=\"7\"></row>", "")
                    .replace("</row><row r=\"2\">", "</row>" + QByteArray(2 << 20, ' ') + "<row r=\"2\">");
            },
            true));
        if (!below)
            QVERIFY(rewritePart(
                path, QStringLiteral("xl/workbook.xml"),
                [](QByteArray xml) {
                    return xml.replace("name=\"Sheet1\"", "name=\"" + QString(400, QChar(0x540D)).toUtf8() + "\"");
                },
                true));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const int year = bytes.indexOf("<v>2023</v>");
        QVERIFY(year > 0);
        bytes[year + 6] = '4';
        QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
    } else if (damage == QLatin1String("beyond")) {
        QVERIFY(rewritePart(path, sheetPart, [](QByteArray xml) { return xml.replace("r=\"A1\"", "r=\"XFE1\""); }));
    }
    DesktopHooks::openFileNameHook = [&](QWidget*, const QString&, const QString&, const QString&) { return path; };
    bool matched = false;
    DesktopHooks::execHook = [&matched, pastHeader, damage, path, sheetPart](QDialog* shown) {
        matched = true;
        auto* dialog = qobject_cast<ImportArchiveItemsMatchDialog*>(shown);
        if (dialog && damage == QLatin1String("changedInDialog"))
            rewritePart(path, sheetPart, [](QByteArray xml) { return xml + "\n"; });
        if (pastHeader && dialog)
            dialog->on_ok_pushButton_clicked();
        return shown->result();
    };
    std::function<void()> press = openPage(page);
    QVERIFY(press);
    MessageBoxCatcher catcher;
    press();
    QCOMPARE(catcher.seen, QStringList{QStringLiteral("错误|") + message + (message.endsWith(u'：') ? path : QString())});
    QCOMPARE(matched, pastHeader);
    QVERIFY(records(page == QLatin1String("collection"), p, {QStringLiteral("题名")}).isEmpty());
}

QTEST_MAIN(TestSpreadsheetImport)
#include "tst_spreadsheetimport.moc"
