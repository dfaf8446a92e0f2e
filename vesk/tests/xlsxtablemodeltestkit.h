#ifndef XLSXTABLEMODELTESTKIT_H
#define XLSXTABLEMODELTESTKIT_H

// Helpers of the report view's model tests (tst_xlsxtablemodel,
// tst_xlsxtabledamage, tst_xlsxtablehostile, tst_xlsxtableworkbound,
// tst_xlsxtablecatalogues): the templates openpyxl makes for them, and a
// workbook read through the import page's reader and the report view alike.

#include "vesk/core/xlsxtablemodel.h"
#include "vesk/importsheetreader.h"
#include "vesk/xlsxtableview.h"
#include "xlsx/tests/hostileworkbooks.h"
#include "xlsx/tests/localzone.h"

#include "xlsx/xlsxcell.h"
#include "xlsx/xlsxdocument.h"
#include "xlsx/xlsxloadbudget.h"
#include "xlsx/xlsxworksheet.h"
#include "xlsx/xlsxxmlguard.h"
#include "xlsx/xlsxzipreader.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace XlsxTableModelTestKit {

using namespace QXlsx;

// The templates of makeTemplates.
inline const char fixtureScript[] = R"PY(
import sys
from openpyxl import Workbook
from openpyxl.styles import Font, Alignment, PatternFill, Border, Side
wb = Workbook()
ws = wb.active
ws.title = "模板"
ws["A1"] = "标题"
ws["A1"].font = Font(name="黑体", size=16, bold=True, color="FF0000FF")
ws["A1"].alignment = Alignment(horizontal="center", vertical="center")
ws["A1"].fill = PatternFill(fill_type="solid", fgColor="FFFFFF00")
ws.merge_cells("A1:D1")
ws["B2"] = "边框"
ws["B2"].border = Border(left=Side(style="thin"), right=Side(style="medium"), bottom=Side(style="thin"))
ws["C2"] = "换行"
ws["C2"].alignment = Alignment(wrap_text=True, horizontal="left", vertical="top")
ws["D2"] = "无色"
ws["D2"].fill = PatternFill(fill_type="solid")
ws["E2"] = "两端"
ws["E2"].alignment = Alignment(horizontal="justify", vertical="distributed")
ws["A3"] = 12
ws["B3"] = "abc"
ws["C3"] = '=A3&"-"&B3'
ws.row_dimensions[1].height = 30
ws.row_dimensions[4].hidden = True
ws.column_dimensions["B"].width = 9.625
ws.column_dimensions["E"].hidden = True
ws.page_margins.left = 0.5
ws.page_margins.top = 0.7
ws.page_setup.paperSize = 8
ws.page_setup.orientation = "landscape"
wb.create_sheet("Other")["A1"] = "second"
wb.save(sys.argv[1])
late = Workbook()
late.active["B3"] = "第三行"
late.save(sys.argv[2])
)PY";

inline const char noSheetScript[] = R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], "w")
z.writestr("xl/workbook.xml", '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets/></workbook>')
z.close()
)PY";

// Whether bytes were written whole to file.
inline bool written(const QString& file, const QByteArray& bytes)
{
    QFile out(file);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == qint64(bytes.size());
}

inline bool python(const QString& script, const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!process.waitForFinished(120000))
        return false;
    if (process.exitCode() != 0)
        qWarning().noquote() << process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The templates the model tests open, made in dir: model.xlsx, a formatted
// template with a second sheet; late.xlsx, a sheet whose cells start at row
// 3; nosheet.xlsx, a workbook without any worksheet.
inline bool makeTemplates(const QTemporaryDir& dir)
{
    return dir.isValid()
           && python(QString::fromUtf8(fixtureScript),
                     {dir.filePath(QStringLiteral("model.xlsx")), dir.filePath(QStringLiteral("late.xlsx"))})
           && python(QString::fromUtf8(noSheetScript), {dir.filePath(QStringLiteral("nosheet.xlsx"))});
}

// The columns of a table of workbooks for readByBoth: the workbook; what the
// import page's reader says (a part of its message; "" when it reads the
// workbook), and whether the report view, which loads every sheet, reads it
// too.
inline void bothReadersColumns()
{
    QTest::addColumn<QByteArray>("workbook");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("reportOpens");
}

// The workbook, written to file, read by the import page's reader (the
// active sheet) and by the report view (every sheet), each load's bound of
// work starting at maxWork (0: the load's own): read, or refused with the
// words refusal holds, the report view's in the import's words.
inline void readByBoth(const QString& file, const QByteArray& workbook, const QString& refusal, bool reportOpens,
                       qint64 maxWork = 0)
{
    LoadBudget::setMaxWorkForTesting(maxWork);
    const auto ownBound = qScopeGuard([] { LoadBudget::setMaxWorkForTesting(0); });
    QVERIFY(written(file, workbook));
    QString importError;
    {
        ImportSheetReader reader;
        bool opened = reader.open(file);
        if (opened) {
            // Every column the header names, as the page reads them.
            QList<int> columns;
            const int named = reader.headers().size();
            for (int c = 1; c <= named; ++c)
                columns << c;
            opened = reader.readRows(columns, nullptr);
        }
        importError = reader.errorString();
        if (refusal.isEmpty()) {
            QVERIFY2(opened, qPrintable(importError));
        } else {
            QVERIFY(!opened);
            QVERIFY2(importError.contains(refusal), qPrintable(importError));
            QVERIFY2(importError.size() < 400, qPrintable(importError.left(1000)));
        }
    }
    XlsxTableModel model;
    if (!reportOpens)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("xlsx open failed: ")));
    const QString result = model.xlsxOpen(file);
    if (reportOpens) {
        QCOMPARE(result, QString());
        QCOMPARE(model.data(model.index(0, 0)).toInt(), refusal.isEmpty() ? 1 : 7);
        return;
    }
    const QString start = QStringLiteral("文件打开错误-") + file + QLatin1Char('\n');
    QVERIFY2(result.startsWith(start), qPrintable(result));
    // The same words as the import's, or, where only the report view reads
    // every sheet, the memory bound they pass together.
    QVERIFY2(refusal.isEmpty() ? result.contains(QStringLiteral("读取所建的内容超过内存上限（384 MB）"))
                               : result == start + importError,
             qPrintable(result));
}

} // namespace XlsxTableModelTestKit

#endif // XLSXTABLEMODELTESTKIT_H
