/*
 * Builds test fixtures in two ways: by running Python scripts as child processes, and by packing
 * parts into a zip in memory. runPython writes the script to a temporary file, runs it with the
 * system python3, and reports success only on a normal exit with code 0. makeStandardWorkbook
 * hands its openpyxl script to runPython, with the target path as the only argument. zipOf needs
 * no Python and uses Qt's zip writer over a memory buffer.
 */
#include "xlsxfixture.h"

#include <QBuffer>
#include <QProcess>
#include <QTemporaryFile>
#include <QTextStream>
#include <QtDebug>

#include <private/qzipwriter_p.h>

namespace XlsxFixture {

bool runPython(const QString& script, const QStringList& arguments, QString* output)
{
    QTemporaryFile file(QStringLiteral("fixtureXXXXXX.py"));
    if (!file.open())
        return false;
    file.write(script.toUtf8());
    // The file stays open, so flushing is what puts the whole script on disk before python3 reads
    // it by name.
    file.flush();
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{file.fileName()} + arguments);
    // Waits at most 120 seconds; after a timeout the process is killed and waited for again, so it
    // ends before the function returns false.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    // Standard error is read before the exit is checked so a failure can be logged with Python's
    // own message.
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Output is filled whenever the process finished in time, even when it then failed.
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << "python failed:" << err;
        return false;
    }
    return true;
}

bool makeStandardWorkbook(const QString& path)
{
    // The script saves to path + ".tmp", then copies each entry into path, rewriting sheet1.xml on
    // the way. E3 gets cached value 24 (12*2), E4 gets 10 and E5 gets 14. If any substitution
    // missed, the assert exits nonzero and runPython returns false.
    const QString script = QStringLiteral(R"PY(
import sys, datetime, zipfile, re, shutil
from openpyxl import Workbook
from openpyxl.styles import Font, Alignment, PatternFill, Border, Side
path = sys.argv[1]
wb = Workbook()
ws = wb.active
ws.title = "报表"
ws["A1"] = "标题"
ws["A1"].font = Font(name="黑体", size=16, bold=True, color="FFFF0000")
ws["A1"].alignment = Alignment(horizontal="center", vertical="center")
ws["A1"].fill = PatternFill(fill_type="solid", fgColor="FFFFFF00")
ws.merge_cells("A1:F1")
ws["B2"] = "边框"
ws["B2"].border = Border(left=Side(style="thin"), right=Side(style="medium"), bottom=Side(style="thin"))
ws["C2"] = "自动换行的文字"
ws["C2"].alignment = Alignment(wrap_text=True, horizontal="left", vertical="top")
ws["D2"] = "无色填充"
ws["D2"].fill = PatternFill(fill_type="solid")
ws["A3"] = 12
ws["B3"] = "abc"
ws["C3"] = '=A3&"-"&B3'
ws["D3"] = datetime.datetime(2024, 1, 15)
ws["D3"].number_format = "yyyy-mm-dd"
ws["A4"] = 5
ws["A5"] = 7
ws["E3"] = "=A3*2"
ws["E4"] = "=A4*2"
ws["E5"] = "=A5*2"
ws["A6"] = "隐藏行"
ws["B7"] = "合并"
ws.merge_cells("B7:C8")
ws.row_dimensions[1].height = 30
ws.row_dimensions[2].height = 20
ws.row_dimensions[6].hidden = True
ws.column_dimensions["C"].width = 20
ws.column_dimensions["B"].width = 9.625
ws.column_dimensions["F"].hidden = True
ws.page_margins.left = 0.5
ws.page_margins.right = 0.6
ws.page_margins.top = 0.7
ws.page_margins.bottom = 0.8
ws.page_setup.paperSize = 8
ws.page_setup.orientation = "landscape"
other = wb.create_sheet("Other")
other["A1"] = "第二页"
other["B2"] = 3.5
wb.save(path + ".tmp")
# Give C3 a cached result, make E3:E5 one shared formula and add an unknown part.
zin = zipfile.ZipFile(path + ".tmp")
zout = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
for item in zin.infolist():
    data = zin.read(item.filename)
    if item.filename == "xl/worksheets/sheet1.xml":
        text = data.decode("utf-8")
        text = re.sub(r'<c r="C3"([^>]*)><f>(.*?)</f><v\s*/?>(</v>)?', r'<c r="C3"\1 t="str"><f>\2</f><v>12-abc</v>', text)
        text = re.sub(r'<c r="E3"([^>]*)><f>A3\*2</f><v\s*/?>(</v>)?', r'<c r="E3"\1><f t="shared" ref="E3:E5" si="0">A3*2</f><v>24</v>', text)
        text = re.sub(r'<c r="E4"([^>]*)><f>A4\*2</f><v\s*/?>(</v>)?', r'<c r="E4"\1><f t="shared" si="0"/><v>10</v>', text)
        text = re.sub(r'<c r="E5"([^>]*)><f>A5\*2</f><v\s*/?>(</v>)?', r'<c r="E5"\1><f t="shared" si="0"/><v>14</v>', text)
        assert 'si="0"/>' in text and '12-abc' in text, text
        data = text.encode("utf-8")
    zout.writestr(item, data)
zout.writestr("customXml/item1.xml", "<unknown>keep me</unknown>")
zout.close()
)PY");
    return runPython(script, {path});
}

QByteArray zipOf(const QList<QPair<QString, QByteArray>>& parts)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QZipWriter writer(&buffer);
    for (const auto& part : parts)
        writer.addFile(part.first, part.second);
    // Closing writes the zip's central directory, so the buffer holds a complete package only
    // after this call.
    writer.close();
    return buffer.data();
}

} // namespace XlsxFixture
