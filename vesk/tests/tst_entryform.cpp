// The field editor and the record entry form on the standard file level:
// editors of each column kind, prefilled and locked fields, live combined
// columns, saving with files, inserting and renumbering.
#include <algorithm>

#include <sys/stat.h>

#include <QCheckBox>
#include <QDirIterator>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QUrl>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "business/bufolder.h"
#include "business/buindexfollow.h"
#include "collectiontestkit.h"
#include "datamodel/veskarchivegirdviewmodel.h"
#include "indexagreement.h"
#include "testsupport/testdatabase.h"
#include "testsupport/writelock.h"
#include "vesk/archiveinputmodifyshowdialog.h"
#include "vesk/archiveinputmodifyshowitempanel.h"
#include "vesk/desktophooks.h"
#include "vesk/filetransfer.h"
#include "vesk/vesksortfilterproxymodel.h"

using namespace CollectionTestKit;

namespace {

// Every file below the data directory but the store's, the index's and the
// log's, as "path=bytes" (links not followed).
QStringList filesOutsideTheStore(const QString& dataDir)
{
    QStringList out;
    QDirIterator it(dataDir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(dataDir).relativeFilePath(path);
        if (relative.startsWith(QLatin1String("db/")) || relative.startsWith(QLatin1String("log/"))
            || relative.startsWith(QLatin1String("fullsearchindex/")))
            continue;
        out << relative + QLatin1Char('=') + QString::fromUtf8(ShellTestKit::readFile(path));
    }
    out.sort();
    return out;
}

} // namespace

class TestEntryForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editorSize_data();
    void editorSize();
    void typedTextDropsSpacesSetTextStays();
    void numberWithZeroFill_data();
    void numberWithZeroFill();
    void optionList();
    void autoNumberAndCombined();
    void lockedKeepsValueOnClear();

    void addPrefillsAndCombinesLive();
    void combinedPreviewIsWhatTheStoreStores();
    void formFitsTheScreen_data();
    void formFitsTheScreen();
    void addWithFilesThenEdit();
    void collidingNamesKeepTheirFiles();
    void failedCopyLeavesRecordUnsaved();
    void failedMoveAcrossDisksLeavesNoFile();
    void refusedEditKeepsStoredFiles();
    void addBlockedByFileOnDisk_data();
    void addBlockedByFileOnDisk();
    void tempCopiesNeverOverwrite();
    void insertRenumbersAndSavesOnce();
    void savesKeepIndexDocumentsInStep_data();
    void savesKeepIndexDocumentsInStep();
    void savedEditShowsStoredRecord_data();
    void savedEditShowsStoredRecord();
    void insertIntoEmptyListAdds();
    void showOffersNoEditToUtilisation();
    void showOfUnsavedFilesResolvesRows();
    void storedNameCannotLeaveFolder();
    void linkedFolderOnTheWay();
    void chosenFifoRefused();
    void chosenFileCopiedAsNamed_data();
    void chosenFileCopiedAsNamed();
    void categoryFolderRefused_data();
    void categoryFolderRefused();
    void selectionFollowsSortedView();

private:
    ArchiveInputModifyShowItemPanel* editor(ArchiveInputModifyShowDialog& form, const QString& columnId);
    void typeInto(QWidget* widget, const QString& text);
    // Three arranged records "记录0" .. "记录2" of one numbering group, numbered 0001 .. 0003.
    void addGroup();
    // Adds a record with 年度 and 题名 through the form, choosing the file
    // source; the save's answer.
    QString addWithFile(VeskArchiveLevelData& data, const QString& source);

    QScopedPointer<Fixture> fx;
};

QString TestEntryForm::addWithFile(VeskArchiveLevelData& data, const QString& source)
{
    DesktopHooks::openFileNamesHook
        = [source](QWidget*, const QString&, const QString&, const QString&) { return QStringList{source}; };
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form;
    form.init(QStringLiteral("add"), &fx->context, &data, -1, nullptr, nullptr, none);
    editor(form, nd)->setValue(QStringLiteral("2024"));
    editor(form, title)->setValue(QStringLiteral("题名"));
    form.on_files_add_pushButton_clicked();
    return form.save();
}

void TestEntryForm::init()
{
    fx.reset(new Fixture);
    QVERIFY(fx->start(QStringLiteral("dazl|")));
}

void TestEntryForm::cleanup()
{
    DesktopHooks::reset();
    FileTransfer::renameHook = nullptr;
    FileTransfer::writeHook = nullptr;
    fx.reset();
}

ArchiveInputModifyShowItemPanel* TestEntryForm::editor(ArchiveInputModifyShowDialog& form, const QString& columnId)
{
    return form.fieldEditor(columnId);
}

void TestEntryForm::addGroup()
{
    const QStringList columns{qzh, nd, bgqx, jgwt, jh, title};
    for (int i = 0; i < 3; ++i)
        fx->add(columns,
                {QStringLiteral("0001"), QStringLiteral("2024"), QStringLiteral("Y"), QStringLiteral("BGS"),
                 QStringLiteral("0"), QStringLiteral("记录%1").arg(i)},
                false);
}

void TestEntryForm::typeInto(QWidget* widget, const QString& text)
{
    widget->setFocus();
    // Key events carrying the text (non-ASCII text cannot go through keyClicks).
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c == QLatin1Char('\n') ? Qt::Key_Return : 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

// One editor alone, on a level whose column is given the size.
void TestEntryForm::editorSize_data()
{
    QTest::addColumn<QString>("columnId");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("textEdit");
    QTest::newRow("5 -> 100") << title << 5 << QSize(100, 50) << false;
    QTest::newRow("6 -> 108") << title << 6 << QSize(108, 50) << false;
    QTest::newRow("51 -> 918") << title << 51 << QSize(918, 50) << false;
    QTest::newRow("52 -> text edit") << title << 52 << QSize(920, 75) << true;
    QTest::newRow("option list stays one line") << bgqx << 100 << QSize(920, 50) << false;
}

void TestEntryForm::editorSize()
{
    QFETCH(QString, columnId);
    QFETCH(int, maxSize);
    QFETCH(QSize, size);
    QFETCH(bool, textEdit);
    BuVeskArchiveCategoryLevelData copy(*fx->level());
    for (BuSysArchiveColumnData& column : copy.columns) {
        if (column.sysId == columnId)
            column.maxSize = maxSize;
    }
    QDialog owner;
    ArchiveInputModifyShowItemPanel panel(&owner, &owner);
    panel.setColumnInfo(&copy, columnId, QString());
    panel.init();
    QCOMPARE(panel.minimumSize(), size);
    QCOMPARE(panel.maximumSize(), size);
    QCOMPARE(!panel.findChild<QTextEdit*>(QStringLiteral("textEdit"))->isHidden(), textEdit);
}

// A long text the form sets (a stored value) is kept exactly, so an untouched
// field is saved unchanged; what the user types is stored without its line
// breaks and spaces, while the editor keeps showing them.
void TestEntryForm::typedTextDropsSpacesSetTextStays()
{
    QDialog owner;
    ArchiveInputModifyShowItemPanel panel(&owner, &owner);
    panel.setColumnInfo(fx->level(), title, QString());
    panel.init();
    QTextEdit* text = panel.findChild<QTextEdit*>(QStringLiteral("textEdit"));
    QVERIFY(!text->isHidden());
    const QString given = QStringLiteral("关于 2024 年\n工作 计划");
    panel.setValue(given);
    QCOMPARE(panel.value, given);
    QCOMPARE(text->toPlainText(), given);
    QVERIFY(panel.modified);
    text->clear();
    typeInto(text, QStringLiteral("a b\nc"));
    QCOMPARE(panel.value, QStringLiteral("abc"));
    QCOMPARE(text->toPlainText(), QStringLiteral("a b\nc"));

    // Through the form: editing another field leaves the stored text as it is;
    // typing into it stores the typed text by the rule.
    const QString id = fx->add({nd, bgqx, title, bz},
                               {QStringLiteral("2024"), QStringLiteral("Y"), given, QStringLiteral("旧")}, false);
    VeskArchiveLevelData data(fx->level());
    data.records = fx->records(false);
    QList<VeskArchiveLevelFilterData> none;
    {
        ArchiveInputModifyShowDialog form;
        form.init(QStringLiteral("add"), &fx->context, &data, 0, nullptr, nullptr, none);
        QCOMPARE(editor(form, title)->value, given);
        editor(form, bz)->setValue(QStringLiteral("新 备注"));
        QCOMPARE(form.save(), QString());
    }
    QCOMPARE(fx->value(fx->records(false).first(), title), given);
    QCOMPARE(fx->value(fx->records(false).first(), bz), QStringLiteral("新 备注"));
    {
        ArchiveInputModifyShowDialog form;
        form.init(QStringLiteral("add"), &fx->context, &data, 0, nullptr, nullptr, none);
        QTextEdit* typed = editor(form, title)->findChild<QTextEdit*>(QStringLiteral("textEdit"));
        typed->moveCursor(QTextCursor::End);
        typeInto(typed, QStringLiteral(" 草稿"));
        QCOMPARE(form.save(), QString());
    }
    QCOMPARE(fx->records(false).first().sysId, id);
    QCOMPARE(fx->value(fx->records(false).first(), title), QStringLiteral("关于2024年工作计划草稿"));
}

void TestEntryForm::numberWithZeroFill_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("filled");
    QTest::newRow("padded") << "12"
                            << "012";
    QTest::newRow("empty") << ""
                           << "000";
    QTest::newRow("long is never cut") << "12345"
                                       << "12345";
}

void TestEntryForm::numberWithZeroFill()
{
    QFETCH(QString, typed);
    QFETCH(QString, filled);
    // 盒号: zero filled to 3, no other rule.
    QDialog owner;
    ArchiveInputModifyShowItemPanel panel(&owner, &owner);
    panel.setColumnInfo(fx->level(), hh, QString());
    panel.init();
    QCOMPARE(panel.fillZeroLength, 3);
    QLineEdit* line = panel.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    QVERIFY(!line->isHidden());
    QVERIFY(line->validator());
    line->setText(typed);
    QMetaObject::invokeMethod(line, "editingFinished");
    QCOMPARE(panel.value, filled);
    QCOMPARE(line->text(), filled);
    // Letters are refused by the numeric validator.
    int pos = 0;
    QString letters = QStringLiteral("1a");
    QCOMPARE(line->validator()->validate(letters, pos), QValidator::Invalid);
}

void TestEntryForm::optionList()
{
    QDialog owner;
    ArchiveInputModifyShowItemPanel panel(&owner, &owner);
    panel.setColumnInfo(fx->level(), bgqx, QString());
    panel.init();
    QVERIFY(panel.isCombox);
    QComboBox* box = panel.findChild<QComboBox*>(QStringLiteral("comboBox"));
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->currentIndex(), -1);
    panel.setValue(QStringLiteral("D30"));
    QCOMPARE(box->currentText(), QStringLiteral("30年"));
    QCOMPARE(panel.value, QStringLiteral("D30"));
    panel.setValue(QStringLiteral("永久"));
    QCOMPARE(panel.value, QStringLiteral("Y"));
    // A value the list does not have is kept and shown as it is, never
    // replaced by the entry chosen before; an empty one shows no choice.
    panel.setValue(QStringLiteral("不存在"));
    QCOMPARE(panel.value, QStringLiteral("不存在"));
    QCOMPARE(box->currentText(), QStringLiteral("不存在"));
    panel.setValue(QStringLiteral("永久"));
    QCOMPARE(box->count(), 3);
    QCOMPARE(panel.value, QStringLiteral("Y"));
    panel.setValue(QString());
    QCOMPARE(panel.value, QString());
    QCOMPARE(box->currentIndex(), -1);
}

void TestEntryForm::autoNumberAndCombined()
{
    QDialog owner;
    ArchiveInputModifyShowItemPanel number(&owner, &owner);
    number.setColumnInfo(fx->level(), jh, QString());
    number.init();
    QVERIFY(number.isInc);
    QCOMPARE(number.value, QStringLiteral("0"));
    QCheckBox* check = number.findChild<QCheckBox*>(QStringLiteral("checkBox"));
    QVERIFY(!check->isChecked());
    QVERIFY(!check->isEnabled());
    number.clear();
    QCOMPARE(number.value, QString());

    ArchiveInputModifyShowItemPanel combined(&owner, &owner);
    combined.setColumnInfo(fx->level(), dh, QString());
    combined.init();
    QVERIFY(combined.isCombine);
    QCOMPARE(combined.combines.size(), 9);
    QVERIFY(!combined.isEditable());
    QVERIFY(combined.findChild<QCheckBox*>(QStringLiteral("checkBox"))->isChecked());
    QVERIFY(!combined.required);
}

void TestEntryForm::lockedKeepsValueOnClear()
{
    QDialog owner;
    ArchiveInputModifyShowItemPanel panel(&owner, &owner);
    panel.setColumnInfo(fx->level(), zrz, QString());
    panel.init();
    panel.setValue(QStringLiteral("办公 室"));
    panel.setEditable(false);
    QVERIFY(panel.modified);
    QVERIFY(!panel.findChild<QLineEdit*>(QStringLiteral("lineEdit"))->isEnabled());
    panel.clear();
    QCOMPARE(panel.value, QStringLiteral("办公 室"));
    panel.setEditable(true);
    panel.findChild<QCheckBox*>(QStringLiteral("checkBox"))->setChecked(false);
    panel.clear();
    QCOMPARE(panel.value, QString());
    QVERIFY(!panel.modified);
}

void TestEntryForm::addPrefillsAndCombinesLive()
{
    VeskArchiveLevelData data(fx->level());
    QList<VeskArchiveLevelFilterData> filters{
        VeskArchiveLevelFilterData(nd, QStringLiteral(">"), QStringLiteral("2023"))};
    fx->context.jgwtName = QStringLiteral("办公室");
    fx->context.jgwtCode = QStringLiteral("BGS");
    ArchiveInputModifyShowDialog form;
    QCOMPARE(form.init(QStringLiteral("add"), &fx->context, &data, -1, nullptr, nullptr, filters), QString());
    QCOMPARE(editor(form, qzh)->value, QStringLiteral("0001"));
    QVERIFY(!editor(form, qzh)->isEditable());
    QCOMPARE(editor(form, nd)->value, QStringLiteral("2023"));
    QVERIFY(!editor(form, nd)->isEditable());
    QCOMPARE(editor(form, jgwt)->value, QStringLiteral("BGS"));
    QVERIFY(!editor(form, jgwt)->isEditable());
    editor(form, bgqx)->setValue(QStringLiteral("永久"));
    // Combined live: the item number is zero filled as the store fills it.
    editor(form, jh)->setValue(QStringLiteral("7"));
    QCOMPARE(editor(form, dh)->value, QStringLiteral("0001-2023-Y-BGS-0007"));
    QCOMPARE(form.init(QStringLiteral("other"), &fx->context, &data, -1, nullptr, nullptr, filters),
             QStringLiteral("no action"));
}

// The archive number the form shows while a record is entered is the one the
// store writes: an empty 机构(问题) keeps the dashes on both sides of it. After
// the record is saved, the cleared form keeps nothing of its number.
void TestEntryForm::combinedPreviewIsWhatTheStoreStores()
{
    VeskArchiveLevelData data(fx->level());
    VeskArchiveGirdViewModel model(&data);
    QTableView view;
    view.setModel(&model);
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form;
    form.init(QStringLiteral("add"), &fx->context, &data, -1, &model, &view, none);
    editor(form, nd)->setValue(QStringLiteral("2016"));
    editor(form, bgqx)->setValue(QStringLiteral("永久"));
    editor(form, jh)->setValue(QStringLiteral("1"));
    editor(form, title)->setValue(QStringLiteral("题名"));
    QCOMPARE(editor(form, jgwt)->value, QString());
    QCOMPARE(editor(form, dh)->value, QStringLiteral("0001-2016-Y--0001"));
    form.on_save_pushButton_clicked();
    QVERIFY(form.saved);
    QCOMPARE(fx->value(fx->records(false).first(), dh), QStringLiteral("0001-2016-Y--0001"));
    // Continuous entry: the fields left are the locked fonds number alone.
    QCOMPARE(form.currentRow(), -1);
    QCOMPARE(editor(form, nd)->value, QString());
    QCOMPARE(editor(form, qzh)->value, QStringLiteral("0001"));
    QCOMPARE(editor(form, dh)->value, QStringLiteral("0001----0000"));
    // Editing the stored record shows its stored number.
    ArchiveInputModifyShowDialog edit;
    edit.init(QStringLiteral("add"), &fx->context, &data, 0, &model, &view, none);
    QCOMPARE(editor(edit, dh)->value, QStringLiteral("0001-2016-Y--0001"));
    editor(edit, jgwt)->setValue(QStringLiteral("人事科"));
    QCOMPARE(editor(edit, dh)->value, QStringLiteral("0001-2016-Y-RSK-0001"));
}

// The form keeps inside a 1366 x 768 screen with its buttons in view; on a
// large screen it keeps its own size. VESK_RENDER_DIR, when set, receives a
// picture of each.
void TestEntryForm::formFitsTheScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << QSize(983, 720);
    QTest::newRow("1366x768 with a panel") << QRect(0, 32, 1366, 736) << QSize(983, 688);
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QSize(983, 800);
}

void TestEntryForm::formFitsTheScreen()
{
    QFETCH(QRect, available);
    QFETCH(QSize, expected);
    fx->add({qzh, nd, bgqx, jgwt, title, zrz},
            {QStringLiteral("0001"), QStringLiteral("2016"), QStringLiteral("Y"), QStringLiteral("未列出"),
             QStringLiteral("关于年度工作计划的通知"), QStringLiteral("办公室")},
            false);
    VeskArchiveLevelData data(fx->level());
    data.records = fx->records(false);
    VeskArchiveGirdViewModel model(&data);
    QTableView view;
    view.setModel(&model);
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form;
    form.setWindowTitle(QStringLiteral("编辑档案"));
    form.init(QStringLiteral("add"), &fx->context, &data, 0, &model, &view, none);
    form.fitToScreen(available);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), expected);
    for (const char* name : {"new_pushButton", "save_pushButton"}) {
        QPushButton* button = form.findChild<QPushButton*>(QLatin1String(name));
        QVERIFY(button->isVisible());
        const QRect inForm(button->mapTo(&form, QPoint(0, 0)), button->size());
        QVERIFY2(form.rect().contains(inForm), name);
    }
    // With the window's frame the form still fits the area.
    QVERIFY(form.width() + 16 <= available.width() && form.height() + 48 <= available.height());
    // The fields keep their size and scroll in what is left above the buttons.
    QScrollArea* fields = form.findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    QVERIFY(fields->geometry().bottom() < form.findChild<QPushButton*>(QStringLiteral("save_pushButton"))->y());
    const QString dir = qEnvironmentVariable("VESK_RENDER_DIR");
    if (!dir.isEmpty())
        form.grab().save(dir + QStringLiteral("/entryform-%1x%2.png").arg(available.width()).arg(available.height()));
}

void TestEntryForm::addWithFilesThenEdit()
{
    VeskArchiveLevelData data(fx->level());
    VeskArchiveGirdViewModel model(&data);
    QTableView view;
    view.setModel(&model);
    const QString source = fx->tmp.path() + QStringLiteral("/in/");
    QVERIFY(ShellTestKit::writeFile(source + QStringLiteral("a.pdf"), "first"));
    QVERIFY(ShellTestKit::writeFile(source + QStringLiteral("b.txt"), "second"));
    DesktopHooks::openFileNamesHook = [&](QWidget*, const QString&, const QString&, const QString&) {
        return QStringList{source + QStringLiteral("a.pdf"), source + QStringLiteral("b.txt")};
    };
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form;
    form.init(QStringLiteral("add"), &fx->context, &data, -1, &model, &view, none);
    editor(form, nd)->setValue(QStringLiteral("2024"));
    editor(form, bgqx)->setValue(QStringLiteral("永久"));
    editor(form, jgwt)->setValue(QStringLiteral("办公室"));
    editor(form, title)->setValue(QStringLiteral("年度 工作计划"));
    form.on_files_add_pushButton_clicked();
    QCOMPARE(form.save(), QString());
    QVERIFY(form.saved);
    QCOMPARE(data.records.size(), 1);
    const VeskArchiveLevelRecordData stored = data.records.first();
    QCOMPARE(fx->value(stored, dh), QStringLiteral("0001-2024-Y-BGS-0001"));
    QCOMPARE(fx->value(stored, title), QStringLiteral("年度 工作计划"));
    QCOMPARE(fx->value(stored, jh), QStringLiteral("0001"));
    QCOMPARE(stored.fileNumber, 2);
    BuArchiveCategoryLevel store(fx->business->session(), fx->level());
    QStringList names;
    store.loadAttachment(stored.sysId, names);
    QCOMPARE(names.size(), 2);
    QCOMPARE(ShellTestKit::readFile(fx->filesDir() + names.at(0)), QByteArray("first"));
    QCOMPARE(ShellTestKit::readFile(fx->filesDir() + names.at(1)), QByteArray("second"));
    // The sources stay where they were; the temporary copies are gone.
    QVERIFY(QFile::exists(source + QStringLiteral("a.pdf")));
    QCOMPARE(QDir(fx->context.tempPath).entryList(QDir::Files).size(), 0);

    // Edit the same record: only the touched field is written.
    ArchiveInputModifyShowDialog edit;
    edit.init(QStringLiteral("add"), &fx->context, &data, 0, &model, &view, none);
    editor(edit, bz)->setValue(QStringLiteral("备 注"));
    QCOMPARE(edit.save(), QString());
    QCOMPARE(fx->records(false).size(), 1);
    QCOMPARE(fx->value(fx->records(false).first(), bz), QStringLiteral("备 注"));
    QCOMPARE(data.records.first().fileNumber, 2);
}

// Two records whose archive-number parts are equal get the same attachment
// name prefix: the second never takes the first one's file.
void TestEntryForm::collidingNamesKeepTheirFiles()
{
    VeskArchiveLevelData data(fx->level());
    const QString source = fx->tmp.path() + QStringLiteral("/in/");
    QVERIFY(ShellTestKit::writeFile(source + QStringLiteral("one.pdf"), "one"));
    QVERIFY(ShellTestKit::writeFile(source + QStringLiteral("two.pdf"), "two"));
    QList<VeskArchiveLevelFilterData> none;
    auto saveWith = [&](const QString& file, const QString& number) {
        DesktopHooks::openFileNamesHook
            = [file](QWidget*, const QString&, const QString&, const QString&) { return QStringList{file}; };
        ArchiveInputModifyShowDialog form;
        form.init(QStringLiteral("add"), &fx->context, &data, -1, nullptr, nullptr, none);
        editor(form, nd)->setValue(QStringLiteral("2024"));
        editor(form, bgqx)->setValue(QStringLiteral("永久"));
        editor(form, jgwt)->setValue(QStringLiteral("办公室"));
        editor(form, jh)->setValue(number); // a typed number: equal parts, equal prefix
        editor(form, title)->setValue(QStringLiteral("题名"));
        form.on_files_add_pushButton_clicked();
        return form.save();
    };
    QCOMPARE(saveWith(source + QStringLiteral("one.pdf"), QStringLiteral("5")), QString());
    const QString firstId = data.records.first().sysId;
    BuArchiveCategoryLevel store(fx->business->session(), fx->level());
    QStringList firstNames;
    store.loadAttachment(firstId, firstNames);
    QCOMPARE(firstNames.size(), 1);

    const QString error = saveWith(source + QStringLiteral("two.pdf"), QStringLiteral("5"));
    // The first record keeps its own file whatever happened to the second.
    QCOMPARE(ShellTestKit::readFile(fx->filesDir() + firstNames.first()), QByteArray("one"));
    if (error.isEmpty()) {
        QStringList secondNames;
        store.loadAttachment(data.records.last().sysId, secondNames);
        QCOMPARE(secondNames.size(), 1);
        QVERIFY(secondNames.first() != firstNames.first());
        QCOMPARE(ShellTestKit::readFile(fx->filesDir() + secondNames.first()), QByteArray("two"));
    } else {
        // Refused: the message names the file, and the record is not stored.
        QCOMPARE(error, QStringLiteral("文件传输失败:") + firstNames.first() + QStringLiteral("：已有同名文件[")
                            + fx->filesDir() + firstNames.first() + QStringLiteral("]，未覆盖"));
        QCOMPARE(data.records.size(), 1);
        QCOMPARE(fx->records(false).size(), 1);
    }
}

void TestEntryForm::failedCopyLeavesRecordUnsaved()
{
    VeskArchiveLevelData data(fx->level());
    const QString missing = fx->tmp.path() + QStringLiteral("/in/missing.pdf");
    DesktopHooks::openFileNamesHook
        = [&](QWidget*, const QString&, const QString&, const QString&) { return QStringList{missing}; };
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form;
    form.init(QStringLiteral("add"), &fx->context, &data, -1, nullptr, nullptr, none);
    editor(form, title)->setValue(QStringLiteral("题名"));
    form.on_files_add_pushButton_clicked();
    BoxAnswerer boxes;
    form.on_save_pushButton_clicked();
    // The message gives the system's reason after the file.
    QCOMPARE(boxes.seen,
             QStringList{QStringLiteral("错误|文件传输失败:") + missing + QStringLiteral("：") + BuFolder::errorText(ENOENT)});
    QVERIFY(!form.saved);
    QCOMPARE(data.records.size(), 0);
    QCOMPARE(fx->records(false).size(), 0);
    // The row stays, so the save can be repeated.
    QCOMPARE(form.findChild<QTableWidget*>(QStringLiteral("files_tableWidget"))->rowCount(), 1);
}

// The temporary folder on another disk than the files: the file is copied into
// the category's folder, and a copy that fails part-way (a full disk) leaves
// no half-written file there, under the record's attachment name or any other.
void TestEntryForm::failedMoveAcrossDisksLeavesNoFile()
{
    VeskArchiveLevelData data(fx->level());
    const QString source = fx->tmp.path() + QStringLiteral("/in/big.pdf");
    QVERIFY(ShellTestKit::writeFile(source, QByteArray(3 * 1024 * 1024 + 5, 'b')));
    const QString files = fx->filesDir();
    QVERIFY(QDir().mkpath(files));
    FileTransfer::renameHook = [this](const QByteArray& from, const QByteArray& to) -> int {
        const QString temp = fx->context.tempPath;
        if (QFile::decodeName(from).startsWith(temp) && !QFile::decodeName(to).startsWith(temp)) {
            errno = EXDEV;
            return -1;
        }
        return std::rename(from.constData(), to.constData());
    };
    int blocks = 0;
    FileTransfer::writeHook = [&](int fd, const char* bytes, long long size) -> long long {
        const QString path = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
        if (path.startsWith(files) && ++blocks > 1) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, bytes, size_t(size));
    };
    DesktopHooks::openFileNamesHook
        = [&](QWidget*, const QString&, const QString&, const QString&) { return QStringList{source}; };
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form;
    form.init(QStringLiteral("add"), &fx->context, &data, -1, nullptr, nullptr, none);
    editor(form, nd)->setValue(QStringLiteral("2024"));
    editor(form, bgqx)->setValue(QStringLiteral("永久"));
    editor(form, jgwt)->setValue(QStringLiteral("办公室"));
    editor(form, title)->setValue(QStringLiteral("题名"));
    form.on_files_add_pushButton_clicked();
    const QString error = form.save();
    FileTransfer::renameHook = nullptr;
    FileTransfer::writeHook = nullptr;

    QVERIFY2(blocks > 1, qPrintable(error));
    QVERIFY2(error.startsWith(QStringLiteral("文件传输失败:")), qPrintable(error));
    QVERIFY2(error.endsWith(QStringLiteral("：") + BuFolder::errorText(ENOSPC)), qPrintable(error));
    QVERIFY(!form.saved);
    QCOMPARE(data.records.size(), 0);
    QCOMPARE(fx->records(false).size(), 0);
    QStringList left;
    QDirIterator it(files, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        left << it.next();
    QCOMPARE(left, QStringList());
    QCOMPARE(QDir(fx->context.tempPath).entryList(QDir::Files | QDir::Hidden), QStringList());
    // The row stays, so the save can be repeated once there is room.
    QCOMPARE(form.save(), QString());
    QCOMPARE(data.records.size(), 1);
}

// An edit whose new file would land on a file that is not the record's own is
// refused: the record keeps its stored file rows and files, the other file stays.
void TestEntryForm::refusedEditKeepsStoredFiles()
{
    VeskArchiveLevelData data(fx->level());
    const QString source = fx->tmp.path() + QStringLiteral("/in/");
    QVERIFY(ShellTestKit::writeFile(source + QStringLiteral("a.pdf"), "a"));
    QVERIFY(ShellTestKit::writeFile(source + QStringLiteral("b.pdf"), "b"));
    QList<VeskArchiveLevelFilterData> none;
    DesktopHooks::openFileNamesHook = [&](QWidget*, const QString&, const QString&, const QString&) {
        return QStringList{source + QStringLiteral("a.pdf")};
    };
    {
        ArchiveInputModifyShowDialog form;
        form.init(QStringLiteral("add"), &fx->context, &data, -1, nullptr, nullptr, none);
        editor(form, nd)->setValue(QStringLiteral("2024"));
        editor(form, bgqx)->setValue(QStringLiteral("永久"));
        editor(form, jgwt)->setValue(QStringLiteral("办公室"));
        editor(form, title)->setValue(QStringLiteral("题名"));
        form.on_files_add_pushButton_clicked();
        QCOMPARE(form.save(), QString());
    }
    BuArchiveCategoryLevel store(fx->business->session(), fx->level());
    QStringList before;
    store.loadAttachment(data.records.first().sysId, before);
    QCOMPARE(before.size(), 1);
    // A stray file already holds the name the second file would get.
    QString stray = before.first();
    stray.replace(QStringLiteral("_0001."), QStringLiteral("_0002."));
    QVERIFY(stray != before.first());
    QVERIFY(ShellTestKit::writeFile(fx->filesDir() + stray, "stray"));

    DesktopHooks::openFileNamesHook = [&](QWidget*, const QString&, const QString&, const QString&) {
        return QStringList{source + QStringLiteral("b.pdf")};
    };
    ArchiveInputModifyShowDialog edit;
    edit.init(QStringLiteral("add"), &fx->context, &data, 0, nullptr, nullptr, none);
    editor(edit, bz)->setValue(QStringLiteral("改了备注"));
    edit.on_files_add_pushButton_clicked();
    QCOMPARE(edit.save(), QStringLiteral("文件传输失败:") + stray + QStringLiteral("：已有同名文件[") + fx->filesDir()
                              + stray + QStringLiteral("]，未覆盖"));
    // Nothing of the edit is stored, its fields neither.
    QCOMPARE(fx->value(fx->records(false).first(), bz), QString());
    QStringList after;
    store.loadAttachment(data.records.first().sysId, after);
    QCOMPARE(after, before);
    QCOMPARE(ShellTestKit::readFile(fx->filesDir() + before.first()), QByteArray("a"));
    QCOMPARE(ShellTestKit::readFile(fx->filesDir() + stray), QByteArray("stray"));
    QCOMPARE(data.records.first().fileNumber, 1);
}

// An add or an insert whose file's stored name a file on disk already holds
// (one no record holds, as a restore of the folders leaves) stores nothing: no
// record, removed or not, and no file row. The file in the way keeps its bytes
// and the message names it; a file the save had put in place before it is
// taken back. Once the file is out of the way the same save goes through.
void TestEntryForm::addBlockedByFileOnDisk_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("chosen");      // files chosen for the record
    QTest::addColumn<QString>("blocked"); // the stored name a file on disk holds
    QTest::addColumn<bool>("link");       // that file is a link that leads nowhere
    QTest::addColumn<bool>("late");       // it appears only as the save puts its files in place
    QTest::addColumn<QString>("spelt");   // the file's name on disk, when not the stored name
    const QString first = QStringLiteral("0001-2024-Y-BGS-0004_0001.pdf");
    const QString second = QStringLiteral("0001-2024-Y-BGS-0004_0002.pdf");
    QTest::newRow("add") << "add" << 1 << first << false << false << QString();
    QTest::newRow("add, the second of two files") << "add" << 2 << second << false << false << QString();
    QTest::newRow("add, a link leading nowhere") << "add" << 1 << first << true << false << QString();
    QTest::newRow("add, the second file's name taken meanwhile") << "add" << 2 << second << false << true << QString();
    QTest::newRow("insert") << "insert" << 1 << first << false << false << QString();
    QTest::newRow("add, a file of the name in upper case")
        << "add" << 1 << first << false << false << QStringLiteral("0001-2024-Y-BGS-0004_0001.PDF");
    QTest::newRow("add, a file of the second name in lower case")
        << "add" << 2 << second << false << false << QStringLiteral("0001-2024-y-bgs-0004_0002.pdf");
}

void TestEntryForm::addBlockedByFileOnDisk()
{
    QFETCH(QString, mode);
    QFETCH(int, chosen);
    QFETCH(QString, blocked);
    QFETCH(bool, link);
    QFETCH(bool, late);
    QFETCH(QString, spelt);
    addGroup();
    VeskArchiveLevelData data(fx->level());
    data.records = fx->records(false);
    VeskArchiveGirdViewModel model(&data);
    QTableView view;
    view.setModel(&model);
    const QString source = fx->tmp.path() + QStringLiteral("/in/");
    QStringList sources;
    for (int i = 0; i < chosen; ++i) {
        sources << source + QStringLiteral("scan%1.pdf").arg(i + 1);
        QVERIFY(ShellTestKit::writeFile(sources.last(), QByteArray("scan ") + QByteArray::number(i + 1)));
    }
    const QString inTheWay = fx->filesDir() + (spelt.isEmpty() ? blocked : spelt);
    QVERIFY(QDir().mkpath(fx->filesDir()));
    auto putInTheWay = [&]() {
        return link ? QFile::link(fx->filesDir() + QStringLiteral("nowhere"), inTheWay)
                    : ShellTestKit::writeFile(inTheWay, "left by a restore");
    };
    if (late) {
        // Another program writes the file between the check of the names and
        // the move of the second file: the move does not replace it.
        FileTransfer::renameHook = [&](const QByteArray& from, const QByteArray& to) -> int {
            if (QFile::decodeName(to) == inTheWay && putInTheWay()) {
                errno = EEXIST;
                return -1;
            }
            return std::rename(from.constData(), to.constData());
        };
    } else {
        QVERIFY(putInTheWay());
    }
    const QString table = fx->level()->category->category.tableName;
    const QString records = table + QStringLiteral("_2");
    const QString rows = table + QStringLiteral("_files");
    const int recordsBefore = TestDatabase::count(records);
    const int rowsBefore = TestDatabase::count(rows);
    auto folderListing = [this]() {
        QStringList out;
        QDirIterator it(fx->filesDir(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        out.sort();
        return out;
    };
    QStringList folderAfter = folderListing();
    if (late)
        folderAfter << inTheWay;
    folderAfter.sort();

    DesktopHooks::openFileNamesHook
        = [&](QWidget*, const QString&, const QString&, const QString&) { return sources; };
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form;
    form.init(mode, &fx->context, &data, mode == QLatin1String("insert") ? 1 : -1, &model, &view, none);
    editor(form, nd)->setValue(QStringLiteral("2024"));
    editor(form, bgqx)->setValue(QStringLiteral("永久"));
    editor(form, jgwt)->setValue(QStringLiteral("办公室"));
    editor(form, title)->setValue(QStringLiteral("挡住的"));
    form.on_files_add_pushButton_clicked();
    QStringList seen;
    {
        BoxAnswerer boxes;
        form.on_save_pushButton_clicked();
        FileTransfer::renameHook = nullptr;
        seen = boxes.seen;
    }
    QVERIFY(!form.saved);
    QCOMPARE(TestDatabase::count(records), recordsBefore);
    QCOMPARE(TestDatabase::count(rows), rowsBefore);
    QCOMPARE(seen, QStringList{QStringLiteral("错误|文件传输失败:") + blocked + QStringLiteral("：已有同名文件[")
                               + inTheWay + QStringLiteral("]，未覆盖")});
    QCOMPARE(data.records.size(), 3);
    QCOMPARE(folderListing(), folderAfter);
    if (link)
        QVERIFY(QFileInfo(inTheWay).isSymLink());
    else
        QCOMPARE(ShellTestKit::readFile(inTheWay), QByteArray("left by a restore"));
    QCOMPARE(QDir(fx->context.tempPath).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(form.findChild<QTableWidget*>(QStringLiteral("files_tableWidget"))->rowCount(), chosen);

    QVERIFY(QFile::remove(inTheWay));
    QCOMPARE(form.save(), QString());
    QCOMPARE(TestDatabase::count(records), recordsBefore + 1);
    QCOMPARE(TestDatabase::count(rows), rowsBefore + chosen);
    QCOMPARE(ShellTestKit::readFile(fx->filesDir() + blocked), QByteArray("scan ") + QByteArray::number(chosen));
}

void TestEntryForm::tempCopiesNeverOverwrite()
{
    QVERIFY(ShellTestKit::writeFile(fx->context.tempPath + QStringLiteral("keep.pdf"), "keep"));
    const QString source = fx->tmp.path() + QStringLiteral("/in/x.pdf");
    QVERIFY(ShellTestKit::writeFile(source, "x"));
    VeskArchiveLevelData data(fx->level());
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form;
    form.init(QStringLiteral("add"), &fx->context, &data, -1, nullptr, nullptr, none);
    QStringList files{source, source};
    QCOMPARE(form.copyAttachments(files), QString());
    QCOMPARE(files.size(), 2);
    QVERIFY(files.at(0) != files.at(1));
    for (const QString& copy : files) {
        QVERIFY(copy.startsWith(fx->context.tempPath));
        QVERIFY(copy.endsWith(QStringLiteral(".pdf")));
        QCOMPARE(ShellTestKit::readFile(copy), QByteArray("x"));
    }
    QCOMPARE(ShellTestKit::readFile(fx->context.tempPath + QStringLiteral("keep.pdf")), QByteArray("keep"));
}

void TestEntryForm::insertRenumbersAndSavesOnce()
{
    addGroup();
    VeskArchiveLevelData data(fx->level());
    data.records = fx->records(false);
    QCOMPARE(data.records.size(), 3);
    QCOMPARE(fx->value(data.records.at(2), jh), QStringLiteral("0003"));
    VeskArchiveGirdViewModel model(&data);
    QTableView view;
    view.setModel(&model);
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form;
    form.init(QStringLiteral("insert"), &fx->context, &data, 1, &model, &view, none);
    editor(form, nd)->setValue(QStringLiteral("2024"));
    editor(form, bgqx)->setValue(QStringLiteral("Y"));
    editor(form, jgwt)->setValue(QStringLiteral("BGS"));
    editor(form, title)->setValue(QStringLiteral("插入的"));
    form.on_save_pushButton_clicked();
    QVERIFY(form.saved);
    QCOMPARE(data.records.size(), 4);
    QCOMPARE(fx->value(data.records.at(1), title), QStringLiteral("插入的"));
    // Renumbered from the inserted record on, in order, zero filled and combined.
    const QStringList expected{QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003"),
                               QStringLiteral("0004")};
    const QList<VeskArchiveLevelRecordData> stored = fx->records(false);
    QCOMPARE(stored.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(fx->value(stored.at(i), jh), expected.at(i));
        QCOMPARE(fx->value(data.records.at(i), jh), expected.at(i));
        QCOMPARE(fx->value(stored.at(i), dh), QStringLiteral("0001-2024-Y-BGS-") + expected.at(i));
    }
    QCOMPARE(fx->value(stored.at(1), title), QStringLiteral("插入的"));
    // Saving again edits the inserted record instead of inserting another.
    QCOMPARE(form.currentMode(), QStringLiteral("add"));
    QCOMPARE(form.currentRow(), 1);
    editor(form, bz)->setValue(QStringLiteral("再次保存"));
    QCOMPARE(form.save(), QString());
    QCOMPARE(fx->records(false).size(), 4);
    QCOMPARE(fx->value(fx->records(false).at(1), bz), QStringLiteral("再次保存"));
}

// Three indexed records of one group; an edit, an edit of the files or an
// insert before the second, with another program holding the write lock of
// the store or of the index from the start or from the renumbering on. Each
// save completes with the records' documents in step (once the index is free
// again), or changes nothing of what its failed step would have changed and
// says why.
void TestEntryForm::savesKeepIndexDocumentsInStep_data()
{
    QTest::addColumn<QString>("save");   // "edit", "edit files", "insert"
    QTest::addColumn<QString>("lock");   // "", "store", "index", "store at the renumbering"
    QTest::addColumn<QString>("error");  // what save() returns
    QTest::addColumn<QString>("notice"); // what it tells after storing the record
    const QString busy = QStringLiteral("：数据库正被其他程序占用，请稍后再试（database is locked）");
    const QString notRenumbered = QStringLiteral("档案已保存，但其后的档案未重新编号：重新编号失败");
    QTest::newRow("edit") << "edit" << "" << "" << "";
    QTest::newRow("edit, store locked") << "edit" << "store" << QStringLiteral("更新失败") + busy << "";
    // Another program writing the index holds up nothing: the save is stored
    // and the documents follow once the index is free.
    QTest::newRow("edit, index locked") << "edit" << "index" << "" << "";
    QTest::newRow("edit files") << "edit files" << "" << "" << "";
    QTest::newRow("insert") << "insert" << "" << "" << "";
    QTest::newRow("insert, store locked") << "insert" << "store" << QStringLiteral("加入失败") + busy << "";
    QTest::newRow("insert, store locked at the renumbering")
        << "insert" << "store at the renumbering" << "" << notRenumbered + busy;
    QTest::newRow("insert, index locked") << "insert" << "index" << "" << "";
}

void TestEntryForm::savesKeepIndexDocumentsInStep()
{
    QFETCH(QString, save);
    QFETCH(QString, lock);
    QFETCH(QString, error);
    QFETCH(QString, notice);
    addGroup();
    QVERIFY(IndexAgreement::indexRecords(fx->business.data(), fx->level(), fx->dataDir, fx->records(false),
                                         QStringLiteral("记录的全文")));
    const QString categoryId = fx->level()->category->category.sysId;
    auto faults = [&]() {
        return IndexAgreement::faults(fx->business.data(), {fx->level()}, fx->dataDir, categoryId);
    };
    // The records as stored, file counts and flags included, and the documents.
    auto store = [&]() {
        QStringList out;
        for (const VeskArchiveLevelRecordData& r : fx->records(false))
            out << QStringLiteral("%1|%2|%3|%4|").arg(r.sysId).arg(r.userOrder).arg(r.fileNumber).arg(r.fullSearchIndex)
                       + r.values.join(QLatin1Char('|'));
        const QMap<QString, QStringList> documents = IndexAgreement::documents(fx->dataDir, categoryId);
        for (auto it = documents.cbegin(); it != documents.cend(); ++it)
            out << it.key() + QLatin1Char('=') + it.value().join(QLatin1Char('|'));
        return out;
    };
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join('\n')));
    const QStringList before = store();
    const QList<VeskArchiveLevelRecordData> stored = fx->records(false);

    VeskArchiveLevelData data(fx->level());
    data.records = stored;
    VeskArchiveGirdViewModel model(&data);
    QTableView view;
    view.setModel(&model);
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form;
    form.init(save == QLatin1String("insert") ? QStringLiteral("insert") : QStringLiteral("add"), &fx->context, &data,
              1, &model, &view, none);
    if (save == QLatin1String("insert")) {
        editor(form, nd)->setValue(QStringLiteral("2024"));
        editor(form, bgqx)->setValue(QStringLiteral("Y"));
        editor(form, jgwt)->setValue(QStringLiteral("BGS"));
        editor(form, title)->setValue(QStringLiteral("插入的"));
    } else if (save == QLatin1String("edit")) {
        editor(form, title)->setValue(QStringLiteral("改过的题名"));
    } else {
        const QString file = fx->tmp.path() + QStringLiteral("/in/新.txt");
        QVERIFY(ShellTestKit::writeFile(file, "新的电子文件"));
        DesktopHooks::openFileNamesHook
            = [&](QWidget*, const QString&, const QString&, const QString&) { return QStringList{file}; };
        form.on_files_add_pushButton_clicked();
    }

    WriteLock storeLock(fx->dataDir + QStringLiteral("db/adb.db"));
    WriteLock indexLock(FullSearchText::indexFolder(fx->dataDir) + FullSearchText::indexFileName());
    if (lock == QLatin1String("store"))
        QVERIFY(storeLock.hold());
    if (lock == QLatin1String("index"))
        QVERIFY(indexLock.hold());
    // The renumbering after an insert runs under the wait cursor: the other
    // program takes the lock when the record itself is stored.
    ShellTestKit::EventSpy cursor(&form, QEvent::CursorChange, [&]() {
        if (lock == QLatin1String("store at the renumbering") && form.cursor().shape() == Qt::WaitCursor)
            storeLock.hold();
    });
    CollectionTestKit::BoxAnswerer boxes;
    form.on_save_pushButton_clicked();
    storeLock.release();
    indexLock.release();
    if (lock == QLatin1String("index")) {
        // The next completion (a change, a search, the next start).
        const BuIndexFollow::Completion done = BuIndexFollow::complete(fx->business->archiveData, fx->dataDir);
        QCOMPARE(done.error, QString());
        QVERIFY(done.completed > 0);
    }
    boxes.poll();
    QCOMPARE(form.saveNotice, notice);
    QCOMPARE(boxes.seen, error.isEmpty() && notice.isEmpty() ? QStringList()
                                                             : QStringList{QStringLiteral("错误|") + error + notice});
    QCOMPARE(form.saved, error.isEmpty());
    QVERIFY2(faults().isEmpty(), qPrintable(faults().join('\n')));
    if (!error.isEmpty()) {
        QCOMPARE(store(), before);
        QCOMPARE(data.records.size(), stored.size());
        return;
    }
    // In the stored order (the level loads in its default sort, by archive number).
    QList<VeskArchiveLevelRecordData> after = fx->records(false);
    std::sort(after.begin(), after.end(), [](const VeskArchiveLevelRecordData& a, const VeskArchiveLevelRecordData& b) {
        return a.userOrder < b.userOrder;
    });
    const QMap<QString, QStringList> documents = IndexAgreement::documents(fx->dataDir, categoryId);
    if (save == QLatin1String("edit")) {
        QCOMPARE(fx->value(after.at(1), title), QStringLiteral("改过的题名"));
        QCOMPARE(documents.value(after.at(1).sysId.toUpper()).value(4), QStringLiteral("改过的题名"));
    } else if (save == QLatin1String("edit files")) {
        QCOMPARE(after.at(1).fileNumber, 1);
        QVERIFY(!after.at(1).fullSearchIndex && !data.records.at(1).fullSearchIndex);
        QVERIFY(!documents.contains(after.at(1).sysId.toUpper()));
        QCOMPARE(documents.size(), 2);
    } else {
        QCOMPARE(after.size(), 4);
        QCOMPARE(fx->value(after.at(1), title), QStringLiteral("插入的"));
        // Renumbered or as they were, the records after it and their documents.
        const QStringList numbers = notice.isEmpty() ? QStringList{"0001", "0002", "0003", "0004"}
                                                     : QStringList{"0001", "0004", "0002", "0003"};
        for (int i = 0; i < 4; ++i) {
            const QString number = QStringLiteral("0001-2024-Y-BGS-") + numbers.at(i);
            QCOMPARE(fx->value(after.at(i), dh), number);
            QCOMPARE(fx->value(data.records.at(i), dh), number);
            if (i != 1)
                QCOMPARE(documents.value(after.at(i).sysId.toUpper()).value(0), number);
        }
    }
}

void TestEntryForm::savedEditShowsStoredRecord_data()
{
    QTest::addColumn<QStringList>("columns"); // set through the form
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("typedTitle"); // typed after the title, "" for none
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("archiveNumber");
    QTest::newRow("organisation") << QStringList{jgwt} << QStringList{QStringLiteral("人事科")} << QString()
                                  << QStringLiteral("0001") << QStringLiteral("0001-2024-Y-RSK-0001");
    QTest::newRow("year") << QStringList{nd} << QStringList{QStringLiteral("2025")} << QString()
                          << QStringLiteral("0001") << QStringLiteral("0001-2025-Y-BGS-0001");
    QTest::newRow("organisation and a typed number")
        << QStringList{jgwt, jh} << QStringList{QStringLiteral("人事科"), QStringLiteral("7")} << QString()
        << QStringLiteral("0001") << QStringLiteral("0001-2024-Y-RSK-0001");
    QTest::newRow("typed title") << QStringList() << QStringList() << QStringLiteral(" 草 稿")
                                 << QStringLiteral("0002") << QStringLiteral("0001-2024-Y-BGS-0002");
}

// After an edit is saved the form shows the record as the store holds it: the
// number and archive number the store gave it in its new group, and a typed
// text without the spaces the save dropped.
void TestEntryForm::savedEditShowsStoredRecord()
{
    QFETCH(QStringList, columns);
    QFETCH(QStringList, values);
    QFETCH(QString, typedTitle);
    QFETCH(QString, number);
    QFETCH(QString, archiveNumber);
    for (int i = 0; i < 2; ++i)
        fx->add({qzh, nd, bgqx, jgwt, jh, title},
                {QStringLiteral("0001"), QStringLiteral("2024"), QStringLiteral("Y"), QStringLiteral("BGS"),
                 QStringLiteral("0"), QStringLiteral("记录%1").arg(i)},
                false);
    VeskArchiveLevelData data(fx->level());
    data.records = fx->records(false);
    QCOMPARE(fx->value(data.records.at(1), dh), QStringLiteral("0001-2024-Y-BGS-0002"));
    VeskArchiveGirdViewModel model(&data);
    QTableView view;
    view.setModel(&model);
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form;
    form.init(QStringLiteral("add"), &fx->context, &data, 1, &model, &view, none);
    for (int i = 0; i < columns.size(); ++i)
        editor(form, columns.at(i))->setValue(values.at(i));
    if (!typedTitle.isEmpty()) {
        QTextEdit* typed = editor(form, title)->findChild<QTextEdit*>(QStringLiteral("textEdit"));
        typed->moveCursor(QTextCursor::End);
        typeInto(typed, typedTitle);
    }
    form.on_save_pushButton_clicked();
    QVERIFY(form.saved);
    QCOMPARE(form.currentRow(), 1);

    const VeskArchiveLevelRecordData stored = fx->records(false).at(1);
    QCOMPARE(stored.sysId, data.records.at(1).sysId);
    QCOMPARE(fx->value(stored, jh), number);
    QCOMPARE(fx->value(stored, dh), archiveNumber);
    for (const QString& column : {jh, dh, title, nd}) {
        ArchiveInputModifyShowItemPanel* shown = editor(form, column);
        QCOMPARE(shown->value, fx->value(stored, column));
        QLineEdit* line = shown->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
        QTextEdit* text = shown->findChild<QTextEdit*>(QStringLiteral("textEdit"));
        QCOMPARE(line->isHidden() ? text->toPlainText() : line->text(), fx->value(stored, column));
    }
    QCOMPARE(editor(form, jgwt)->value, fx->value(stored, jgwt) == QStringLiteral("人事科") ? QStringLiteral("RSK")
                                                                                              : QStringLiteral("BGS"));
    // Nothing is left to save until a field changes again.
    QVERIFY(!form.findChild<QPushButton*>(QStringLiteral("save_pushButton"))->isEnabled());
}

void TestEntryForm::insertIntoEmptyListAdds()
{
    VeskArchiveLevelData data(fx->level());
    VeskArchiveGirdViewModel model(&data);
    QTableView view;
    view.setModel(&model);
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form;
    form.init(QStringLiteral("insert"), &fx->context, &data, 0, &model, &view, none);
    editor(form, title)->setValue(QStringLiteral("第一条"));
    QCOMPARE(form.save(), QString());
    QCOMPARE(data.records.size(), 1);
    QCOMPARE(fx->records(false).size(), 1);
    QCOMPARE(form.currentMode(), QStringLiteral("add"));
    QCOMPARE(form.currentRow(), 0);
}

void TestEntryForm::showOffersNoEditToUtilisation()
{
    fx->add({title}, {QStringLiteral("一")}, false);
    VeskArchiveLevelData data(fx->level());
    data.records = fx->records(false);
    VeskArchiveGirdViewModel model(&data);
    QTableView view;
    view.setModel(&model);
    QList<VeskArchiveLevelFilterData> none;
    for (const QString& menu : {QStringLiteral("dazl|"), QStringLiteral("daly|")}) {
        fx->context.currentMenu = menu;
        ArchiveInputModifyShowDialog form;
        form.init(QStringLiteral("show"), &fx->context, &data, 0, &model, &view, none);
        form.show();
        QCOMPARE(form.findChild<QPushButton*>(QStringLiteral("edit_pushButton"))->isVisible(),
                 menu == QLatin1String("dazl|"));
    }
}

void TestEntryForm::showOfUnsavedFilesResolvesRows()
{
    const QString source = fx->tmp.path() + QStringLiteral("/in/new.pdf");
    QVERIFY(ShellTestKit::writeFile(source, "n"));
    DesktopHooks::openFileNamesHook
        = [&](QWidget*, const QString&, const QString&, const QString&) { return QStringList{source}; };
    QString shownDir;
    QStringList shownNames;
    DesktopHooks::showFilesHook = [&](QWidget*, const QString&, const QString& dir, const QStringList& names) {
        shownDir = dir;
        shownNames = names;
    };
    QString opened;
    DesktopHooks::openUrlHook = [&](const QUrl& url) {
        opened = url.toLocalFile();
        return true;
    };
    VeskArchiveLevelData data(fx->level());
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form;
    form.init(QStringLiteral("add"), &fx->context, &data, -1, nullptr, nullptr, none);
    form.on_files_add_pushButton_clicked();
    form.on_files_show_pushButton_clicked();
    QCOMPARE(shownNames.size(), 1);
    QCOMPARE(shownDir + shownNames.first(), QFileInfo(source).absoluteFilePath());
    QTableWidget* table = form.findChild<QTableWidget*>(QStringLiteral("files_tableWidget"));
    form.on_files_tableWidget_itemDoubleClicked(table->item(0, 0));
    QCOMPARE(opened, source);
}

void TestEntryForm::storedNameCannotLeaveFolder()
{
    // A stored name (not a new file of the form) that climbs out of the folder
    // is never opened as an absolute path or outside the category's folder.
    QVERIFY(ShellTestKit::writeFile(fx->tmp.path() + QStringLiteral("/secret.txt"), "s"));
    QString opened;
    DesktopHooks::openUrlHook = [&](const QUrl& url) {
        opened = url.toLocalFile();
        return true;
    };
    VeskArchiveLevelData data(fx->level());
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form;
    form.init(QStringLiteral("add"), &fx->context, &data, -1, nullptr, nullptr, none);
    QTableWidget* table = form.findChild<QTableWidget*>(QStringLiteral("files_tableWidget"));
    table->setRowCount(1);
    table->setItem(0, 0, new QTableWidgetItem(fx->tmp.path() + QStringLiteral("/secret.txt")));
    BoxAnswerer boxes;
    form.on_files_tableWidget_itemDoubleClicked(table->item(0, 0));
    QVERIFY(opened.isEmpty() || opened.startsWith(fx->filesDir()));
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("错误|文件不存在或没有安装查看软件")});
}

// A 全宗号 holding "/" puts the record's files in a folder below the
// category's: when that folder is a link (to another category's folder), the
// save stores nothing and writes nothing where the link leads.
void TestEntryForm::linkedFolderOnTheWay()
{
    const QString elsewhere = fx->tmp.path() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir().mkpath(fx->filesDir()));
    QVERIFY(QFile::link(elsewhere, fx->filesDir() + QStringLiteral("Z")));
    const QString source = fx->tmp.path() + QStringLiteral("/in/scan.pdf");
    QVERIFY(ShellTestKit::writeFile(source, "scan"));
    const QString rows = fx->level()->category->category.tableName + QStringLiteral("_files");
    const int rowsBefore = TestDatabase::count(rows);
    DesktopHooks::openFileNamesHook
        = [&](QWidget*, const QString&, const QString&, const QString&) { return QStringList{source}; };
    VeskArchiveLevelData data(fx->level());
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form;
    form.init(QStringLiteral("add"), &fx->context, &data, -1, nullptr, nullptr, none);
    editor(form, qzh)->setValue(QStringLiteral("Z/301"));
    editor(form, nd)->setValue(QStringLiteral("2024"));
    editor(form, title)->setValue(QStringLiteral("题名"));
    form.on_files_add_pushButton_clicked();
    const QString error = form.save();
    QVERIFY2(error.contains(QStringLiteral("]是链接，未写入")), qPrintable(error));
    QVERIFY(error.contains(fx->filesDir() + QStringLiteral("Z")));
    QVERIFY(!form.saved);
    QCOMPARE(data.records.size(), 0);
    QCOMPARE(TestDatabase::count(rows), rowsBefore);
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// A FIFO chosen as a record's file is refused at once: reading it would wait
// for a writer that never comes, with the window frozen.
void TestEntryForm::chosenFifoRefused()
{
    const QString in = fx->tmp.path() + QStringLiteral("/in/");
    QVERIFY(QDir().mkpath(in));
    const QString fifo = in + QStringLiteral("scan.pdf");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    VeskArchiveLevelData data(fx->level());
    QCOMPARE(addWithFile(data, fifo), QStringLiteral("文件传输失败:") + fifo + QStringLiteral("：不是普通文件"));
    QCOMPARE(data.records.size(), 0);
    QCOMPARE(TestDatabase::count(fx->level()->category->category.tableName + QStringLiteral("_files")), 0);
}

void TestEntryForm::chosenFileCopiedAsNamed_data()
{
    QTest::addColumn<bool>("beside");
    QTest::newRow("a name holding a backslash beside a folder of that name") << true;
    QTest::newRow("a name holding a backslash, alone") << false;
}

// A chosen file whose name holds a backslash (as unpacking some archives
// leaves) is copied by its path as it is: the record holds its bytes, never
// those of a file in a folder of the name before the backslash.
void TestEntryForm::chosenFileCopiedAsNamed()
{
    QFETCH(bool, beside);
    const QString in = fx->tmp.path() + QStringLiteral("/in/");
    const QString chosen = in + QStringLiteral("报告\\附件.txt");
    QVERIFY(ShellTestKit::writeFile(chosen, "所选的文件"));
    if (beside)
        QVERIFY(ShellTestKit::writeFile(in + QStringLiteral("报告/附件.txt"), "另一个文件"));
    VeskArchiveLevelData data(fx->level());
    QCOMPARE(addWithFile(data, chosen), QString());
    QCOMPARE(data.records.size(), 1);
    QStringList names;
    BuArchiveCategoryLevel(fx->business->session(), fx->level()).loadAttachment(data.records.first().sysId, names);
    QCOMPARE(names.size(), 1);
    QCOMPARE(ShellTestKit::readFile(fx->filesDir() + names.first()), QByteArray("所选的文件"));
    QCOMPARE(ShellTestKit::readFile(chosen), QByteArray("所选的文件"));
}

void TestEntryForm::categoryFolderRefused_data()
{
    QTest::addColumn<QString>("shape");
    QTest::newRow("the folder is a link to another category's folder") << "link";
    QTest::newRow("the category is named \"..\" (a restored catalogue)") << "dotdot";
}

// A category's folder that is a link, or a name that is no folder name,
// refuses a save with files: the message says why, the record is not stored
// and nothing is written through the folder.
void TestEntryForm::categoryFolderRefused()
{
    QFETCH(QString, shape);
    const QString other = fx->dataDir + QStringLiteral("files/其他门类/");
    QVERIFY(QDir().mkpath(other));
    const QString folder = fx->filesDir().chopped(1);
    BuSysArchiveCategoryData& category = fx->level()->category->category;
    const QString name = category.name;
    QString expected;
    if (shape == QLatin1String("link")) {
        QDir(folder).removeRecursively();
        QVERIFY(QFile::link(other, folder));
        expected = QStringLiteral("档案门类[%1]的文件夹[%2]是链接，未读写其电子文件").arg(name, folder);
    } else {
        category.name = QStringLiteral("..");
        expected = QStringLiteral("档案门类名称[..]不能作为文件夹名，未读写其电子文件");
    }
    const auto restoreName = qScopeGuard([&category, name]() { category.name = name; });
    const QString source = fx->tmp.path() + QStringLiteral("/in/a.txt");
    QVERIFY(ShellTestKit::writeFile(source, "新文件"));
    const QStringList before = filesOutsideTheStore(fx->dataDir);
    VeskArchiveLevelData data(fx->level());
    QCOMPARE(addWithFile(data, source), expected);
    QCOMPARE(data.records.size(), 0);
    QCOMPARE(fx->records(false).size(), 0);
    QCOMPARE(filesOutsideTheStore(fx->dataDir), before);
}

void TestEntryForm::selectionFollowsSortedView()
{
    const QStringList columns{title};
    for (const QString& text : {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")})
        fx->add(columns, {text}, false);
    VeskArchiveLevelData data(fx->level());
    data.records = fx->records(false);
    VeskArchiveGirdViewModel model(&data);
    VeskSortFilterProxyModel proxy(model.isAttachment(), model.columnsIsNumber());
    proxy.setSourceModel(&model);
    QTableView view;
    view.setModel(&proxy);
    int titleColumn = 0;
    for (int c = 0; c < model.columnCount(); ++c) {
        if (model.headerData(c, Qt::Horizontal).toString() == QStringLiteral("题名"))
            titleColumn = c;
    }
    proxy.sort(titleColumn, Qt::DescendingOrder);
    QList<VeskArchiveLevelFilterData> none;
    ArchiveInputModifyShowDialog form;
    form.init(QStringLiteral("show"), &fx->context, &data, 0, &model, &view, none);
    form.on_next_pushButton_clicked(); // record row 1: "c", shown first when sorted descending
    const QModelIndexList selected = view.selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(proxy.mapToSource(selected.first()).row(), 1);
    QCOMPARE(selected.first().row(), 0);
}

QTEST_MAIN(TestEntryForm)
#include "tst_entryform.moc"
