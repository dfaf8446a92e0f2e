// The report view over the catalogues of the spreadsheet goal, whoever wrote
// them: each a tenth of its size, opened with the load's bounds of memory and
// work a tenth of its own, with room to spare.

#include "catalogueworkbooks.h"
#include "xlsxtablemodeltestkit.h"

#include <QStandardPaths>
#include <QUrl>

#include <memory>
#include <vector>

using namespace QXlsx;
using namespace XlsxTableModelTestKit;

namespace {

// A catalogue of the goal at a tenth of its size: who writes it (openpyxl,
// xlsxwriter, or libreoffice: openpyxl's saved again by LibreOffice), its
// titles (a kind of CatalogueWorkbooks::openpyxlScript: distinct titles of
// 20 characters, Chinese ending in the row and column numbers, or Chinese
// titles of 40 characters), rows and columns.
struct Catalogue
{
    const char* name;
    const char* writer;
    const char* kind;
    int rows;
    int columns;
};

const Catalogue catalogues[] = {
    {"200,000 x 20 titles of 20 characters, openpyxl", "openpyxl", "numbered20", 20000, 20},
    {"200,000 x 20 titles of 20 characters, XlsxWriter", "xlsxwriter", "numbered20", 20000, 20},
    {"200,000 x 20 titles of 20 characters, saved by LibreOffice", "libreoffice", "numbered20", 20000, 20},
    {"100,000 x 40 titles of 20 characters, openpyxl", "openpyxl", "numbered20", 10000, 40},
    {"100,000 x 20 Chinese titles of 40 characters, openpyxl", "openpyxl", "titles40-40", 10000, 20},
};

} // namespace

class TestXlsxTableCatalogues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void goalCataloguesOpenWithRoomToSpare_data();
    void goalCataloguesOpenWithRoomToSpare();

private:
    QString fileOf(const Catalogue& catalogue) const;
    QTemporaryDir m_dir;
    // Why a catalogue could not be made, by its file (a writer missing).
    QHash<QString, QString> m_missing;
};

QString TestXlsxTableCatalogues::fileOf(const Catalogue& c) const
{
    const QString writer = QLatin1String(c.writer);
    const QString file = QStringLiteral("%1-%2-%3.xlsx").arg(QLatin1String(c.kind)).arg(c.columns).arg(writer);
    return writer == QLatin1String("libreoffice") ? m_dir.filePath(QStringLiteral("saved/") + file)
                                                  : m_dir.filePath(file);
}

// The catalogues are written at once, each writer a program of its own;
// LibreOffice then saves openpyxl's again.
void TestXlsxTableCatalogues::initTestCase()
{
    QVERIFY(m_dir.isValid() && QDir().mkpath(m_dir.filePath(QStringLiteral("saved"))));
    const bool xlsxWriter = python(QStringLiteral("import xlsxwriter"), {});
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    std::vector<std::unique_ptr<QProcess>> writers;
    QHash<QString, QString> sources;
    for (const Catalogue& c : catalogues) {
        const QString file = fileOf(c);
        QString writer = QLatin1String(c.writer);
        if (writer == QLatin1String("xlsxwriter") && !xlsxWriter) {
            m_missing.insert(file, QStringLiteral("XlsxWriter (python3-xlsxwriter) is not installed"));
            continue;
        }
        if (writer == QLatin1String("libreoffice")) {
            if (soffice.isEmpty())
                m_missing.insert(file, QStringLiteral("LibreOffice (libreoffice-calc-nogui) is not installed"));
            else
                sources.insert(
                    file,
                    m_dir.filePath(QStringLiteral("%1-%2-source.xlsx").arg(QLatin1String(c.kind)).arg(c.columns)));
            writer = QStringLiteral("openpyxl");
            if (soffice.isEmpty())
                continue;
        }
        const QString made = writer == QLatin1String(c.writer) ? file : sources.value(file);
        const QString kind = (writer == QLatin1String("xlsxwriter") ? QStringLiteral("w-") : QString())
                             + QLatin1String(c.kind);
        writers.push_back(std::make_unique<QProcess>());
        writers.back()->start(QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral("-c"), QString::fromUtf8(CatalogueWorkbooks::openpyxlScript), kind, made,
                               QString::number(c.rows), QString::number(c.columns)});
    }
    for (const auto& writer : writers) {
        QVERIFY(writer->waitForFinished(600000));
        QVERIFY2(writer->exitCode() == 0, writer->readAllStandardError().constData());
    }
    for (auto source = sources.constBegin(); source != sources.constEnd(); ++source) {
        // A profile of its own, so that an office running elsewhere does not
        // take the conversion.
        const QString folder = QFileInfo(source.key()).absolutePath();
        QProcess office;
        office.start(soffice, {QStringLiteral("-env:UserInstallation=")
                                   + QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("profile"))).toString(),
                               QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("xlsx"),
                               QStringLiteral("--outdir"), folder, source.value()});
        QVERIFY(office.waitForFinished(600000));
        const QString saved = folder + QLatin1Char('/') + QFileInfo(source.value()).fileName();
        QVERIFY2(office.exitCode() == 0 && QFile::rename(saved, source.key()),
                 office.readAllStandardError().constData());
    }
}

// 200,000 x 20 distinct titles of 20 characters from openpyxl (inline
// texts), from XlsxWriter (shared strings) and saved again by LibreOffice
// (shared strings of two runs each); 100,000 x 40 of them; 100,000 x 20
// Chinese titles of 40 characters: each at a tenth of its size opens in the
// report view with the load's bounds a tenth of its own, holding at most
// four fifths of that memory and counting at most three quarters of the work
// that load may do. A view that held each text in an allocation of its own
// passed the memory bound with the first four, and held nine tenths of it
// with the last.
void TestXlsxTableCatalogues::goalCataloguesOpenWithRoomToSpare_data()
{
    QTest::addColumn<int>("catalogue");
    for (int i = 0; i < int(sizeof(catalogues) / sizeof(catalogues[0])); ++i)
        QTest::newRow(catalogues[i].name) << i;
}

void TestXlsxTableCatalogues::goalCataloguesOpenWithRoomToSpare()
{
    QFETCH(int, catalogue);
    const Catalogue& c = catalogues[catalogue];
    const QString file = fileOf(c);
    if (m_missing.contains(file))
        QSKIP(qPrintable(m_missing.value(file)));
    const qint64 maxBytes = LoadBudget::MaxBytes / 10;
    const qint64 maxWork = LoadBudget::MaxWork / 10;
    LoadBudget::setMaxBytesForTesting(maxBytes);
    LoadBudget::setMaxWorkForTesting(maxWork);
    const auto ownBounds = qScopeGuard([] {
        LoadBudget::setMaxBytesForTesting(0);
        LoadBudget::setMaxWorkForTesting(0);
    });
    XlsxTableModel model;
    QCOMPARE(model.xlsxOpen(file), QString());
    QCOMPARE(model.rowCount(), c.rows + 1);
    QCOMPARE(model.columnCount(), c.columns);
    QCOMPARE(model.data(model.index(0, c.columns - 1)).toString(), QStringLiteral("列%1").arg(c.columns));
    const bool numbered = QLatin1String(c.kind) == QLatin1String("numbered20");
    for (const int row : {1, c.rows / 2, c.rows}) {
        for (const int column : {1, c.columns}) {
            const QString title = model.data(model.index(row, column - 1)).toString();
            QCOMPARE(title.size(), numbered ? 20 : 40);
            const QString end
                = QStringLiteral("%1-%2").arg(row, 6, 10, QLatin1Char('0')).arg(column, 2, 10, QLatin1Char('0'));
            QVERIFY2(!numbered || title.endsWith(end), qPrintable(title));
        }
    }
    const LoadBudget& budget = model.xlsxDocument()->loadBudget();
    QVERIFY2(budget.peak <= maxBytes * 4 / 5,
             qPrintable(QStringLiteral("held at most %1 of %2 bytes").arg(budget.peak).arg(maxBytes)));
    QVERIFY2(budget.work <= budget.workAllowed() * 3 / 4,
             qPrintable(QStringLiteral("counted %1 of %2 work").arg(budget.work).arg(budget.workAllowed())));
}

QTEST_MAIN(TestXlsxTableCatalogues)
#include "tst_xlsxtablecatalogues.moc"
