/*
 * Tests the grid model that turns one level's records into table rows, using the configuration
 * tree from tesselfixture. Before each run, init builds a fresh tree and a level data object
 * holding three records that differ in file count and index flag. cleanup frees them again, data
 * object first. Each test builds a model on that data and reads it through data, headerData and
 * flags for text, tooltips, size hints, icons and colours, while QAbstractItemModelTester checks
 * Qt's model rules alongside. Further tests cover the optional attachment column, refused edits,
 * and the resets that beginUpdate/endUpdate and the refresh overloads emit.
 */
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QIcon>

#include <memory>

#include "datamodel/veskarchivegirdviewmodel.h"
#include "tesselfixture.h"

using namespace tesselfixture;

// QtTest runs each slot in turn; a slot with a matching _data slot runs once per row of the table
// that slot fills, reading the row with QFETCH.
class TestGridModel : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before and cleanup after every run, including each data row, so a test may
    // change the tree or records without affecting the next one.
    void init();
    void cleanup();

    void resourcesArePresent_data();
    void resourcesArePresent();
    void levelWithoutAttachments();
    void attachmentColumn_data();
    void attachmentColumn();
    void cellSizeHints_data();
    void cellSizeHints();
    void unmappedColumn();
    void headerSizeHints_data();
    void headerSizeHints();
    void columnsIsNumberWithoutListColumns();
    void readOnly();
    void updatesAndRefresh();

private:
    // Builds a record with seven values; judging by the expectations below, model column 0 shows
    // values[4], column 3 values[1] and column 4 values[5].
    VeskArchiveLevelRecordData record(const QString& id, int files, bool indexed,
                                      const QString& archiveNumber = "Z001-2023-Y-0001");
    // Reaches into the tree by position, so it is usable only between init and cleanup while
    // m_root is set, and only if the first unit's first category has at least two levels.
    BuVeskArchiveCategoryLevelData* fileLevel() const { return m_root->companies[0]->categories[0]->levels[1]; }

    // m_root owns the configuration tree; m_data is built on a level inside it and must be deleted
    // before it.
    BuVeskArchiveData* m_root = nullptr;
    VeskArchiveLevelData* m_data = nullptr;
};

VeskArchiveLevelRecordData TestGridModel::record(const QString& id, int files, bool indexed,
                                                 const QString& archiveNumber)
{
    VeskArchiveLevelRecordData r;
    r.sysId = id;
    r.fileNumber = files;
    r.fullSearchIndex = indexed;
    r.values << "Z001"
             << "2023"
             << "永久"
             << "办公室" << archiveNumber << "关于档案工作的通知"
             << "3";
    return r;
}

void TestGridModel::init()
{
    m_root = buildTree();
    m_data = new VeskArchiveLevelData(fileLevel());
    // Row 0 has no files, row 1 has two files with a full-search index, and row 2 has one file
    // without an index; the attachment tests rely on this order.
    m_data->records << record("R1", 0, false) << record("R2", 2, true) << record("R3", 1, false);
}

void TestGridModel::cleanup()
{
    // m_data goes first because it was constructed from a level that lives inside m_root.
    delete m_data;
    m_data = nullptr;
    delete m_root;
    m_root = nullptr;
}

void TestGridModel::resourcesArePresent_data()
{
    QTest::addColumn<QString>("path");
    // Each icon is tried under both resource spellings, with and without a slash after the colon,
    // giving ten rows, each named by its path.
    for (const char* name : {"MyArchives", "MyCompany", "ArchiveCategory", "ArchiveSubFolder", "attachment"}) {
        const QString file = QString(name) + ".png";
        QTest::newRow(qPrintable(":/icon/" + file)) << ":/icon/" + file;
        QTest::newRow(qPrintable(":icon/" + file)) << ":icon/" + file;
    }
}

void TestGridModel::resourcesArePresent()
{
    QFETCH(QString, path);
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    // Every icon must load and be exactly 32 by 32 pixels.
    QCOMPARE(image.size(), QSize(32, 32));
}

void TestGridModel::levelWithoutAttachments()
{
    VeskArchiveGirdViewModel model(m_data);
    // The tester checks Qt's model invariants now and on every later model signal, reporting
    // failures through the running test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    QVERIFY(!model.isAttachment());
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 5); // list columns f4, f2, f3, f1, f5
    QCOMPARE(model.data(model.index(0, 0)).toString(), QString("Z001-2023-Y-0001"));
    QCOMPARE(model.data(model.index(0, 3)).toString(), QString("2023"));
    QCOMPARE(model.data(model.index(2, 4), Qt::ToolTipRole).toString(), QString("关于档案工作的通知"));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("档号"));
    QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), QString("题名"));
    QVERIFY(!model.headerData(5, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(-1, Qt::Horizontal).isValid());
    // Vertical headers are 1-based row numbers: section 1 shows 2.
    QCOMPARE(model.headerData(1, Qt::Vertical).toInt(), 2);
    // One flag per shown column, 1 for numeric and 0 otherwise; only the fourth column is numeric
    // here.
    QCOMPARE(model.columnsIsNumber(), QList<int>({0, 0, 0, 1, 0}));
    // Records with files show nothing special without an attachment column.
    QVERIFY(!model.data(model.index(1, 0), Qt::DecorationRole).isValid());
    QVERIFY(!model.data(model.index(1, 0), Qt::BackgroundRole).isValid());
    // As a flat table, the model gives every cell zero child rows and zero child columns.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    QCOMPARE(model.columnCount(model.index(0, 0)), 0);
}

void TestGridModel::attachmentColumn_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("icon");
    QTest::addColumn<bool>("coloured");
    // The rows follow the three records from init: nothing, then icon and colour, then icon only.
    QTest::newRow("no files") << 0 << false << false;
    QTest::newRow("indexed files") << 1 << true << true;
    QTest::newRow("files not indexed") << 2 << true << false;
}

void TestGridModel::attachmentColumn()
{
    QFETCH(int, row);
    QFETCH(bool, icon);
    QFETCH(bool, coloured);

    // Appending any attachment definition to the level before building the model adds the leading
    // attachment column and shifts every list column one place to the right.
    fileLevel()->attachments << BuSysArchiveAttachmentData();
    VeskArchiveGirdViewModel model(m_data);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    QVERIFY(model.isAttachment());
    // Five list columns plus the attachment column give six; the attachment header is 30 by 20.
    QCOMPARE(model.columnCount(), 6);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("附件"));
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::SizeHintRole).toSize(), QSize(30, 20));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("档号"));
    // The number flags shift too, with a 0 in front for the attachment column.
    QCOMPARE(model.columnsIsNumber(), QList<int>({0, 0, 0, 0, 1, 0}));

    const QModelIndex cell = model.index(row, 0);
    // The attachment cell offers no text, tooltip or size hint, only the icon and background
    // checked below.
    QVERIFY(!model.data(cell, Qt::DisplayRole).isValid());
    QVERIFY(!model.data(cell, Qt::ToolTipRole).isValid());
    QVERIFY(!model.data(cell, Qt::SizeHintRole).isValid());
    const QVariant decoration = model.data(cell, Qt::DecorationRole);
    QCOMPARE(decoration.isValid(), icon);
    // A null QIcon reports no available sizes, so a non-empty list shows that a real image is
    // behind the icon.
    if (icon)
        QVERIFY(!decoration.value<QIcon>().availableSizes().isEmpty());
    const QVariant background = model.data(cell, Qt::BackgroundRole);
    QCOMPARE(background.isValid(), coloured);
    if (coloured) {
        const QBrush brush = background.value<QBrush>();
        // The background is a solid, opaque brush of RGB 135, 206, 250, given only when the record
        // has files and a full-search index.
        QCOMPARE(brush.style(), Qt::SolidPattern);
        QCOMPARE(brush.color(), QColor(135, 206, 250));
        QCOMPARE(brush.color().alpha(), 255);
    }
    // Value cells never carry the icon or the colour.
    QVERIFY(!model.data(model.index(row, 1), Qt::DecorationRole).isValid());
    QVERIFY(!model.data(model.index(row, 1), Qt::BackgroundRole).isValid());
    QCOMPARE(model.data(model.index(row, 1)).toString(), QString("Z001-2023-Y-0001"));
}

void TestGridModel::cellSizeHints_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("width");
    // Expected widths rise by 10 per UTF-16 unit above a floor of 40: none or one unit gives 40,
    // two give 50, 67 give 700, and 700 is the cap that longer text keeps.
    QTest::newRow("two Chinese characters") << "通知" << 50;
    QTest::newRow("empty") << "" << 40;
    QTest::newRow("one character") << "A" << 40;
    QTest::newRow("two characters") << "AB" << 50;
    QTest::newRow("67 characters") << QString(67, 'x') << 700;
    QTest::newRow("100 characters") << QString(100, QChar(0x6587)) << 700;
    // A character outside the BMP takes two QChars in a QString, so it is sized like two
    // characters.
    QTest::newRow("surrogate pair counts twice") << QString::fromUtf8("𠀀") << 50;
}

void TestGridModel::cellSizeHints()
{
    QFETCH(QString, value);
    QFETCH(int, width);
    m_data->records[0].values[4] = value; // the archive number, model column 0
    VeskArchiveGirdViewModel model(m_data);
    // Only the size hint is compared, and its height stays 700 whatever the text.
    QCOMPARE(model.data(model.index(0, 0), Qt::SizeHintRole).toSize(), QSize(width, 700));
}

void TestGridModel::unmappedColumn()
{
    VeskArchiveGirdViewModel model(m_data);
    // columnMap is public and keyed by model column; with no entry for column 0, that column shows
    // nothing and its hint falls back to the empty-text width of 40.
    model.columnMap.remove(0);
    QVERIFY(!model.data(model.index(0, 0)).isValid());
    QCOMPARE(model.data(model.index(0, 0), Qt::SizeHintRole).toSize(), QSize(40, 700));

    // A record short of values shows nothing for the missing ones.
    VeskArchiveGirdViewModel full(m_data);
    // With only one value, index 4, which column 0 shows, is out of range.
    m_data->records[1].values = QStringList{"Z001"};
    QVERIFY(!full.data(full.index(1, 0)).isValid());
    QCOMPARE(full.data(full.index(1, 0), Qt::SizeHintRole).toSize(), QSize(40, 700));
}

void TestGridModel::headerSizeHints_data()
{
    QTest::addColumn<QString>("dataType");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    // Expected widths are 8 per character with a height of 20. An int uses its maxSize capped at
    // 18 (18 × 8 = 144), or the name length if that is longer (4 × 8 = 32). A float is not capped
    // (50 × 8 = 400). A string column gets no hint, and a date uses maxSize (10 × 8 = 80).
    QTest::newRow("int, capped at 18") << "int" << 50 << "件号" << QSize(144, 20);
    QTest::newRow("float, not capped") << "float" << 50 << "金额" << QSize(400, 20);
    QTest::newRow("int, name longer than size") << "int" << 2 << "页数合计" << QSize(32, 20);
    QTest::newRow("int, small") << "int" << 4 << "年度" << QSize(32, 20);
    QTest::newRow("string") << "string" << 50 << "题名" << QSize();
    QTest::newRow("other type") << "date" << 10 << "日期" << QSize(80, 20);
}

void TestGridModel::headerSizeHints()
{
    QFETCH(QString, dataType);
    QFETCH(int, maxSize);
    QFETCH(QString, name);
    QFETCH(QSize, size);

    // A standalone level with no parent and a default template, holding only the column under
    // test.
    BuVeskArchiveCategoryLevelData level(nullptr, BuSysArchiveTemplateData());
    BuSysArchiveColumnData c = column("x", name, "0042", 1);
    c.dataType = dataType;
    c.maxSize = maxSize;
    level.columns << c;
    VeskArchiveLevelData data(&level);
    VeskArchiveGirdViewModel model(&data);
    const QVariant hint = model.headerData(0, Qt::Horizontal, Qt::SizeHintRole);
    // An invalid expected QSize stands for no hint at all, as for string columns.
    QCOMPARE(hint.isValid(), size.isValid());
    if (size.isValid())
        QCOMPARE(hint.toSize(), size);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), name);
    // Header tooltips are never offered, whatever the column type.
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

void TestGridModel::columnsIsNumberWithoutListColumns()
{
    BuVeskArchiveCategoryLevelData level(nullptr, BuSysArchiveTemplateData());
    BuSysArchiveColumnData hidden = column("h", "隐藏", "0042", 1);
    // Hiding the only column leaves no list column, so just the attachment column remains.
    hidden.isShow = false;
    level.columns << hidden;
    level.attachments << BuSysArchiveAttachmentData();
    VeskArchiveLevelData data(&level);
    VeskArchiveGirdViewModel model(&data);
    QVERIFY(model.isAttachment());
    QCOMPARE(model.columnCount(), 1);
    // With no list columns the number list is empty, not a single 0 for the attachment column as
    // when list columns exist.
    QCOMPARE(model.columnsIsNumber(), QList<int>());
}

void TestGridModel::readOnly()
{
    VeskArchiveGirdViewModel model(m_data);
    // 33 is Qt::ItemIsSelectable | Qt::ItemIsEnabled without ItemIsEditable; an invalid index has
    // no flags.
    QCOMPARE(int(model.flags(model.index(0, 0))), 33);
    QCOMPARE(int(model.flags(QModelIndex())), 0);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // setData refuses the edit, keeps the shown value and emits no dataChanged.
    QVERIFY(!model.setData(model.index(0, 0), "其他", Qt::EditRole));
    QCOMPARE(model.data(model.index(0, 0)).toString(), QString("Z001-2023-Y-0001"));
    QCOMPARE(changed.count(), 0);
}

void TestGridModel::updatesAndRefresh()
{
    // Held in a unique_ptr so the model can be destroyed mid-test, before cleanup deletes m_data.
    auto model = std::make_unique<VeskArchiveGirdViewModel>(m_data);
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);

    // Replacing the records between beginUpdate and endUpdate yields exactly one modelReset, after
    // which rows and cells reflect the new list, duplicate ids included.
    model->beginUpdate();
    m_data->records.clear();
    m_data->records << record("A", 0, false) << record("B", 1, true) << record("A", 0, false)
                    << record("C", 0, false, "Z001-2023-Y-0009");
    model->endUpdate();
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->data(model->index(3, 0)).toString(), QString("Z001-2023-Y-0009"));

    resets.clear();
    // Ids that match no record emit no reset; matching is case-sensitive, so "a" does not match
    // "A". An empty list also emits none.
    model->refresh(QString("nobody"));
    model->refresh(QStringList{"nobody", "a"});
    model->refresh(QStringList());
    QCOMPARE(resets.count(), 0);

    model->refresh(QString("A"));
    QCOMPARE(resets.count(), 1);
    // Refreshing row 2, which exists, emits one reset.
    model->refresh(2);
    QCOMPARE(resets.count(), 2);

    // Each listed id refreshes at most one row: "A" twice matches both "A" records.
    resets.clear();
    model->refresh(QStringList{"A", "C"});
    QCOMPARE(resets.count(), 2);
    resets.clear();
    model->refresh(QStringList{"A", "A", "B"});
    // Three listed ids that all match give three resets, so a duplicated id counts each time it is
    // listed.
    QCOMPARE(resets.count(), 3);

    // Destroying the model leaves the records alone.
    model.reset();
    // cleanup still deletes m_data, so the model must not have freed it.
    QCOMPARE(m_data->records.size(), 4);
}

// QTEST_MAIN creates the application object that QIcon and pixmap work need, then runs every slot;
// the moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestGridModel)
#include "tst_gridmodel.moc"
