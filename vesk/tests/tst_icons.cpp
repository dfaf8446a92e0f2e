/*
 * Checks the ":/icon/" resource in three ways. Each entry of the build's space-separated
 * VESK_ICON_LIST, written as "name:size", becomes a data row whose PNG must load as a size-by-size
 * square with enough opaque pixels. A fixed list of names must each load as PNG. Every file in the
 * folder must decode. initTestCase registers the resources and checks the list before any data
 * function or slot runs, and all of them depend on that.
 */
#include <QDir>
#include <QImage>
#include <QtTest>

#include "datamodel/tesselresources.h"

// The program's icons: every icon the build lists is in the ":/icon/" resource as
// a square picture of its listed size that is not blank, and every icon a page
// names is there.
class TestIcons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listedIconLoads_data();
    void listedIconLoads();
    void everyIconOfThePagesIsThere();

private:
    static QStringList listed();
};

QStringList TestIcons::listed()
{
    // SkipEmptyParts keeps doubled, leading or trailing spaces in the list from producing empty
    // entries, which would otherwise become nameless rows.
    return QString::fromLatin1(VESK_ICON_LIST).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void TestIcons::initTestCase()
{
    Q_INIT_RESOURCE(vesk);
    initTesselResources();
    // Stops a missing or cut-short list from letting the data-driven test pass with few or no
    // rows.
    QVERIFY(listed().size() > 40);
}

void TestIcons::listedIconLoads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    for (const QString& entry : listed()) {
        // An entry such as "Add:32" yields the row "Add" with name "Add" and size 32. toInt gives
        // 0 for a size that is not a number, so the size comparison then fails.
        const QStringList parts = entry.split(QLatin1Char(':'));
        QTest::newRow(qPrintable(parts.at(0))) << parts.at(0) << parts.at(1).toInt();
    }
}

void TestIcons::listedIconLoads()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    const QImage image(QStringLiteral(":/icon/%1.png").arg(name));
    QVERIFY2(!image.isNull(), qPrintable(name));
    QCOMPARE(image.size(), QSize(size, size));
    // Drawn, not blank: at least a line across the square is covered.
    int covered = 0;
    // Counts pixels with alpha above 128, so more than half opaque. A 32×32 icon needs at least 32
    // of its 1024 pixels covered, one full line's worth, to pass.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                ++covered;
    QVERIFY2(covered >= size, qPrintable(name));
}

void TestIcons::everyIconOfThePagesIsThere()
{
    // The icons the forms and pages name, whether drawn here or in the data model library.
    const char* const names[] = {"Add",
                                 "ArchiveCategory",
                                 "ArchiveSubFolder",
                                 "BOCountry_32x32",
                                 "BOCustomer_32x32",
                                 "BOLocalization_32x32",
                                 "BOPermission_32x32",
                                 "BringForward_32x32",
                                 "BringToFront_32x32",
                                 "ClearFilter",
                                 "Database_32x32",
                                 "DeleteDataSource_32x32",
                                 "Delete_32x32",
                                 "Edit",
                                 "Filter",
                                 "Inbox",
                                 "Insert",
                                 "LoadTheme_32x32",
                                 "ManageDatasource_32x32",
                                 "MyArchives",
                                 "MyCompany",
                                 "Print",
                                 "Refresh",
                                 "Remove",
                                 "SaveTheme_32x32",
                                 "Show",
                                 "Sort",
                                 "archive",
                                 "attachment",
                                 "batchlinkfile",
                                 "batchremove",
                                 "batchunlinkfile",
                                 "dajs",
                                 "dajsfull",
                                 "daly",
                                 "dasj",
                                 "dazl",
                                 "download",
                                 "export",
                                 "import",
                                 "inboxFiles",
                                 "logg",
                                 "logo",
                                 "redoCombin",
                                 "redoDH",
                                 "redoFillzero",
                                 "redoInc",
                                 "upload",
                                 "user",
                                 "winclose",
                                 "winhelp",
                                 "winmini",
                                 "winrestore",
                                 "xtsz"};
    // Each name gets ".png" appended. The name is the failure message, so the failing icon is
    // reported.
    for (const char* name : names)
        QVERIFY2(!QImage(QStringLiteral(":/icon/%1.png").arg(QLatin1String(name))).isNull(), name);
    // This one picture is a JPEG, so it falls outside the ".png" pattern of the loop above.
    QVERIFY(!QImage(QStringLiteral(":/icon/ferlo.jpg")).isNull());
    // And every picture under ":/icon/" loads.
    for (const QString& file : QDir(QStringLiteral(":/icon")).entryList(QDir::Files))
        QVERIFY2(!QImage(QStringLiteral(":/icon/") + file).isNull(), qPrintable(file));
}

// The moc include after this is required because the Q_OBJECT class is declared in this .cpp file
// rather than in a header.
QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
