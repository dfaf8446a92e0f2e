// Spreadsheet import and export through the record pages, offscreen, each
// figure beside the business layer's own call of the same work.
#include <QApplication>
#include <QTextStream>

#include "importmeasure.h"

namespace {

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
    return runImportMeasure(app.arguments());
}
