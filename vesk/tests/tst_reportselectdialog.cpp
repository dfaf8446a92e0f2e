// The report choice: reports offered by zone, the scope buttons and the
// chosen report's position in the level's full list.

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "vesk/reportselectdialog.h"

// Tests ReportSelectDialog by finding its child widgets by object name and driving them. Zones 0
// and 5 offer only names that do not start with an underscore, while zones 1000000000 and
// 1500000000 offer only names that do. Each case builds the dialog with a zone, then calls init
// with a report list and a flag. It then works the combo, radio and push buttons and reads
// result(), reportIndex and printScope. reportIndex maps the chosen combo row back to its position
// in the full list, and printScope is 1 for the selected scope and 2 for all.
class TestReportSelectDialog : public QObject
{
    Q_OBJECT

private slots:
    void offeredByZone_data();
    void offeredByZone();
    void scopeWithoutSelection();
    void scopeClicks();
    void cancelAndEmpty();

private:
    // Builds reports that carry only a name, leaving every other field default, so each case
    // varies nothing but the names.
    static QList<BuSysArchiveReportData> reports(const QStringList& names)
    {
        QList<BuSysArchiveReportData> list;
        for (const QString& name : names) {
            BuSysArchiveReportData report;
            report.name = name;
            list.append(report);
        }
        return list;
    }
    // Looks the combo up on every call, so renaming the widget makes this return null and the test
    // crash.
    static QComboBox* combo(ReportSelectDialog& d) { return d.findChild<QComboBox*>(QStringLiteral("comboBox")); }
};

void TestReportSelectDialog::offeredByZone_data()
{
    QTest::addColumn<int>("zone");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<int>("choose");
    QTest::addColumn<int>("reportIndex");

    const QStringList three{QStringLiteral("案卷目录"), QStringLiteral("_收集清单"), QStringLiteral("卷内目录")};
    // Zone 0 offers the first and third names, so combo row 1 is the third name and maps back to
    // index 2 in the full list.
    QTest::newRow("arrangement, third") << 0 << three << QStringList{three.at(0), three.at(2)} << 1 << 2;
    QTest::newRow("arrangement, first") << 5 << three << QStringList{three.at(0), three.at(2)} << 0 << 0;
    // Only the underscore name is offered here, so combo row 0 maps back to index 1.
    QTest::newRow("collection") << 1000000000 << three << QStringList{three.at(1)} << 0 << 1;
    QTest::newRow("collection zone above") << 1500000000 << three << QStringList{three.at(1)} << 0 << 1;
    // A space before the underscore means the name does not start with one, so zone 0 keeps it and
    // drops the second name.
    QTest::newRow("space before underscore") << 0 << QStringList{QStringLiteral(" _目录"), QStringLiteral("_表")}
                                             << QStringList{QStringLiteral(" _目录")} << 0 << 0;
}

void TestReportSelectDialog::offeredByZone()
{
    QFETCH(int, zone);
    QFETCH(QStringList, names);
    QFETCH(QStringList, offered);
    QFETCH(int, choose);
    QFETCH(int, reportIndex);
    ReportSelectDialog dialog(zone);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("选择报表"));
    QCOMPARE(dialog.size(), QSize(461, 319));
    // Passing true enables the selected scope, which is why printScope reads 1 after OK.
    dialog.init(reports(names), true);
    QStringList shown;
    for (int i = 0; i < combo(dialog)->count(); ++i)
        shown.append(combo(dialog)->itemText(i));
    QCOMPARE(shown, offered);
    QCOMPARE(combo(dialog)->currentIndex(), 0);
    combo(dialog)->setCurrentIndex(choose);
    dialog.findChild<QPushButton*>(QStringLiteral("Ok_pushButton"))->click();
    QCOMPARE(dialog.result(), 1);
    QCOMPARE(dialog.reportIndex, reportIndex);
    QCOMPARE(dialog.printScope, 1);
}

void TestReportSelectDialog::scopeWithoutSelection()
{
    ReportSelectDialog dialog(0);
    dialog.init(reports({QStringLiteral("目录")}), false);
    auto* selected = dialog.findChild<QRadioButton*>(QStringLiteral("selected_radioButton"));
    auto* all = dialog.findChild<QRadioButton*>(QStringLiteral("all_radioButton"));
    QVERIFY(all->isChecked());
    QVERIFY(!selected->isChecked());
    // With the flag false, the selected scope is disabled and all is forced, giving printScope 2.
    QVERIFY(!selected->isEnabled());
    QCOMPARE(dialog.printScope, 2);
}

void TestReportSelectDialog::scopeClicks()
{
    ReportSelectDialog dialog(0);
    dialog.init(reports({QStringLiteral("目录")}), true);
    auto* selected = dialog.findChild<QRadioButton*>(QStringLiteral("selected_radioButton"));
    auto* all = dialog.findChild<QRadioButton*>(QStringLiteral("all_radioButton"));
    QVERIFY(selected->isChecked() && selected->isEnabled());
    // The two radio buttons are exclusive: checking all unchecks selected and sets printScope to
    // 2.
    all->click();
    QCOMPARE(dialog.printScope, 2);
    QVERIFY(!selected->isChecked());
    selected->click();
    QCOMPARE(dialog.printScope, 1);
    QVERIFY(selected->isChecked());
    QVERIFY(!all->isChecked());
    // A click on the checked button keeps it checked.
    selected->click();
    QVERIFY(selected->isChecked());
    QCOMPARE(dialog.printScope, 1);
}

void TestReportSelectDialog::cancelAndEmpty()
{
    ReportSelectDialog dialog(0);
    dialog.init(reports({QStringLiteral("目录"), QStringLiteral("清单")}), true);
    combo(dialog)->setCurrentIndex(1);
    dialog.findChild<QPushButton*>(QStringLiteral("cancel_pushButton"))->click();
    QCOMPARE(dialog.result(), 0);
    // Cancel discards the combo choice, so reportIndex stays -1 even though row 1 was set.
    QCOMPARE(dialog.reportIndex, -1);

    ReportSelectDialog none(1000000000);
    none.init(reports({QStringLiteral("目录")}), true);
    // Zone 1000000000 filters out the only name because it has no leading underscore, leaving the
    // combo empty.
    QCOMPARE(combo(none)->count(), 0);
    none.findChild<QPushButton*>(QStringLiteral("Ok_pushButton"))->click();
    // OK with nothing offered still leaves reportIndex at -1.
    QCOMPARE(none.reportIndex, -1);
}

QTEST_MAIN(TestReportSelectDialog)
#include "tst_reportselectdialog.moc"
