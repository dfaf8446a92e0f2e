// Spreadsheet import, export and record moves through the record pages, each
// printed beside the bare call of the same work measured in the same run.
// Runs offscreen; the arguments are handed to every measure. With
// "--row TEXT" (given once or more) only the rows of the import's workbook
// tables whose names hold one of the texts are measured.
#include <QApplication>
#include <QStringList>
#include <QTextStream>

#include "exportmeasure.h"
#include "importmeasure.h"
#include "movemeasure.h"

namespace {

// The import writes a diagnostic line per step to the debug stream; keep the
// figures readable.
void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        QTextStream(stderr) << message << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("VESK_PROGRAM_DIR"))
        qputenv("VESK_PROGRAM_DIR", VESK_BENCH_PROGRAM_DIR);
    QApplication app(argc, argv);
    qInstallMessageHandler(quietDebug);
    const QStringList args = app.arguments();
    int failed = 0;
    failed += runImportMeasure(args) != 0;
    // Rows of the import's workbook tables asked for alone, or a workbook
    // read alone: nothing else.
    if (args.contains(QStringLiteral("--row")) || args.contains(QStringLiteral("--alone")))
        return failed;
    failed += runExportMeasure(args) != 0;
    failed += runMoveMeasure(args) != 0;
    return failed ? 1 : 0;
}
