/*
 * Checks the shipped template database file. initTestCase copies it into a temporary folder,
 * checks the file header and that no clear password is in it, and opens the copy as the thread's
 * database, so every DBHelper in later slots reads and writes that copy. The helpers run a query
 * and flatten each row into one '|'-joined string, which the slots split again to compare fields.
 * QtTest runs the slots in declaration order. recordTablesTakeRecords rolls its insert back, and
 * upgradeAddsMissingLevelIndexes, which drops and rebuilds indexes, comes last, so earlier slots
 * see the file as shipped.
 */
#include "business/business.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/dbresultset.h"
#include "sqlaide/passwordhash.h"

#include "adminpasswordsetting.h"

#include <QtTest>

#include <QDate>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Fixed ids of shipped rows that several slots compare against or filter by; kZeroUnit is the id
// of the one unit that owns the standard categories.
const QString kZeroUnit = QStringLiteral("00000000-0000-0000-0000-000000000000");
const QString kAdminId = QStringLiteral("00000000-0000-0000-0000-000000000001");
const QString kBoxTemplate = QStringLiteral("00000001-0001-0000-0000-000000000000");
const QString kVolumeTemplate = QStringLiteral("00000001-0002-0000-0000-000000000000");
const QString kPersonnelTemplate = QStringLiteral("00000001-0005-0000-0000-000000000000");

// Runs sql and returns one string per row with its columns joined by '|', so a row of 'a', '' and
// '0' gives 'a||0'. A failed query yields the single entry '<query failed>', so a caller that
// expects an empty list fails instead of passing.
QStringList values(const QString& sql)
{
    QStringList out;
    // A fresh helper per call; it works on the database set by DBHelper::setDatabase in
    // initTestCase.
    DBHelper h;
    DBResultSet* rs = h.select(sql);
    if (!rs)
        return QStringList() << QStringLiteral("<query failed>");
    while (rs->next()) {
        QStringList row;
        for (int i = 0; i < rs->columnCount(); ++i)
            row << rs->getString(i);
        out << row.join(QLatin1Char('|'));
    }
    rs->close();
    return out;
}

// First column of the first row as an int; a NULL, non-numeric or missing value converts to 0.
int number(const QString& sql)
{
    DBHelper h;
    return h.scalar(sql).toInt();
}

// The role code of a column (fourth group of its column-type id).
QString roleOf(const QString& columnType)
{
    // For '00000001-0005-0001-1004-000000000000' this gives '1004'; a string with fewer than four
    // groups gives an empty string.
    return columnType.section(QLatin1Char('-'), 3, 3);
}

// The page and numbering indexes of the record tables (named ix_<table>_k<digest>) with their SQL.
QStringList levelIndexes()
{
    // Each entry is 'name|sql'. ESCAPE makes the underscores in the pattern literal, since a bare
    // '_' in LIKE matches any one character. Sorting by name lets two calls be compared as lists.
    return values(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index'"
                                 " AND name LIKE 'ix\\_%\\_k%' ESCAPE '\\' ORDER BY name"));
}

QString colLetter(int i)
{
    // 0 gives 'A' and 7 gives 'H'; the result is a letter only for 0 to 25, which covers the
    // report widths checked here (at most 8).
    return QString(QChar('A' + i));
}

} // namespace

// QtTest calls the private slots in the order declared here, between initTestCase and
// cleanupTestCase; each *_data slot supplies the rows for which its namesake runs once each.
class TestAdb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void upgradeChangesNothing();
    void administrator();
    void standardUnit();
    void templates_data();
    void templates();
    void columnTypes();
    void categories_data();
    void categories();
    void rulesNameColumnsOfTheirLevel_data();
    void rulesNameColumnsOfTheirLevel();
    void reports_data();
    void reports();
    void recordTablesTakeRecords();
    void recordTablesHaveLevelIndexes();
    void upgradeAddsMissingLevelIndexes();

private:
    // Owns the temporary folder of the working copy; the folder and the copy are removed when the
    // test object is destroyed.
    QTemporaryDir m_dir;
    // Path of the working copy inside m_dir.
    QString m_adb;
};

void TestAdb::initTestCase()
{
    // VESK_PROGRAM_DIR must name the folder that holds the shipped file 'adb'; the failure message
    // prints the path that was looked for.
    const QString source = qEnvironmentVariable("VESK_PROGRAM_DIR") + QStringLiteral("/adb");
    QVERIFY2(QFileInfo::exists(source), qPrintable(source));
    m_adb = m_dir.filePath(QStringLiteral("adb.db"));
    // The target cannot exist yet in a fresh temporary folder, so the copy fails only if the
    // source cannot be read or written out.
    QVERIFY(QFile::copy(source, m_adb));
    // The copy is made owner-readable and writable whatever the mode of the source, since upgrade
    // and the insert in recordTablesTakeRecords write to it.
    QFile::setPermissions(m_adb, QFile::ReadOwner | QFile::WriteOwner);
    // The template itself is one self-contained file without a clear password.
    QFile f(source);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Magic text at the start of every SQLite 3 database file.
    QVERIFY(bytes.startsWith("SQLite format 3"));
    // Byte 18 of the SQLite header is the file-format write version; 1 means rollback journal
    // rather than WAL, so the database needs no -wal or -shm side files.
    QCOMPARE(int(bytes.at(18)), 1);
    // The administrator password setting must not occur as raw bytes anywhere in the file;
    // administrator checks that it is stored only as a hash.
    QVERIFY(!bytes.contains(QByteArray(VESK_ADMIN_PASSWORD_SETTING)));
    // An empty string means success; from here on the copy is the database of every slot.
    QCOMPARE(DBHelper::setDatabase(m_adb, QString(), QString()), QString());
}

void TestAdb::cleanupTestCase()
{
    // Drops the connection opened in initTestCase, before m_dir removes the file when the object
    // is destroyed.
    DBHelper::removeDatabase(DBHelper::threadConnectionName());
}

void TestAdb::upgradeChangesNothing()
{
    // Captures every schema object with its SQL plus the row count of each sys_ table, so any
    // schema change or added or removed system row alters the list; record tables are compared by
    // schema only.
    auto snapshot = [] {
        QStringList s = values(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"));
        const QStringList tables = values(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'sys\\_%' ESCAPE '\\'"));
        for (const QString& t : tables)
            s << t + QLatin1Char('=') + QString::number(number(QStringLiteral("SELECT count(*) FROM [%1]").arg(t)));
        return s;
    };
    const QStringList before = snapshot();
    DBHelper h;
    // Upgrading a database that is already current must be a no-op.
    h.upgrade();
    QCOMPARE(snapshot(), before);
    // SQLite's whole-file consistency check returns the single row 'ok' when it finds no problems.
    QCOMPARE(h.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

void TestAdb::administrator()
{
    // Fields in order: id, display name, password hash, creation date, expiry date and deleted
    // flag.
    const QStringList rows
        = values(QStringLiteral("SELECT [sys_id], [name], [pwd], [createtime], [expiretime], [isdel] "
                                "FROM [sys_user] WHERE [loginName] = 'admin'"));
    QCOMPARE(rows.size(), 1);
    const QStringList f = rows.first().split(QLatin1Char('|'));
    QCOMPARE(f.at(0), kAdminId);
    QCOMPARE(f.at(1), QStringLiteral("管理员"));
    // The stored value is a hash that verifies against the configured password and rejects another
    // one.
    QVERIFY(PasswordHash::isHashed(f.at(2)));
    QVERIFY(PasswordHash::verify(QStringLiteral(VESK_ADMIN_PASSWORD_SETTING), f.at(2)));
    QVERIFY(!PasswordHash::verify(QStringLiteral("wrong"), f.at(2)));
    // Valid today and for good.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Dates are 'yyyy-MM-dd' text, so string order equals date order and a creation date not after
    // today compares as <=.
    QVERIFY(f.at(3) <= today);
    QCOMPARE(f.at(4), QStringLiteral("9999-12-31"));
    QCOMPARE(f.at(5), QStringLiteral("0"));
    // The loginName column of sys_privilege holds the user's sys_id, not the login name; the admin
    // has exactly this one row.
    QCOMPARE(values(QStringLiteral("SELECT [complanyid], [archiveid] FROM [sys_privilege] WHERE [loginName] = '%1'")
                        .arg(kAdminId)),
             QStringList() << QStringLiteral("menu_privileges|11111"));
    // The administrator is the only shipped user.
    QCOMPARE(number(QStringLiteral("SELECT count(*) FROM [sys_user]")), 1);
}

void TestAdb::standardUnit()
{
    // Exactly one unit, with the zero id and not deleted.
    QCOMPARE(values(QStringLiteral("SELECT [sys_id], [isdel] FROM [sys_company]")),
             QStringList() << kZeroUnit + QStringLiteral("|0"));
}

void TestAdb::templates_data()
{
    // Each row gives a template id, the names of its levels 1 and up, and the expected splitwin
    // value.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("levels");
    QTest::addColumn<int>("split");
    QTest::newRow("box") << kBoxTemplate << QStringList{"盒", "文件"} << 0;
    QTest::newRow("volume") << kVolumeTemplate << QStringList{"案卷", "卷内文件"} << 0;
    QTest::newRow("personnel") << kPersonnelTemplate << QStringList{"人员", "档案材料"} << 1;
}

void TestAdb::templates()
{
    QFETCH(QString, id);
    QFETCH(QStringList, levels);
    QFETCH(int, split);
    const QStringList rows
        = values(QStringLiteral("SELECT [level], [name], [colcount], [splitwin], [isdel] FROM [sys_archives_template] "
                                "WHERE [sys_id] = '%1' ORDER BY [level]")
                     .arg(id));
    // One row per level plus a level 0 row whose name is not checked: the box template gives rows
    // for levels 0, 1 and 2.
    QCOMPARE(rows.size(), levels.size() + 1);
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList f = rows.at(i).split(QLatin1Char('|'));
        QCOMPARE(f.at(0).toInt(), i);
        if (i > 0)
            QCOMPARE(f.at(1), levels.at(i - 1));
        // Every row, level 0 included, has colcount 50, matching the 50 value columns of each
        // record table checked in categories.
        QCOMPARE(f.at(2).toInt(), 50);
        QCOMPARE(f.at(3).toInt(), split);
        QCOMPARE(f.at(4).toInt(), 0);
    }
}

void TestAdb::columnTypes()
{
    const QStringList rows = values(QStringLiteral("SELECT [sys_id], [tid], [type] FROM [sys_archives_column_type]"));
    QVERIFY(rows.size() > 30);
    for (const QString& row : rows) {
        const QStringList f = row.split(QLatin1Char('|'));
        const QString prefix = f.at(1).left(13); // first two groups of the template id
        // An id must repeat the first 13 characters of its tid, then '-0001-', four digits and a
        // zero last group; with tid prefix '00000001-0005', '00000001-0005-0001-1004-000000000000'
        // matches. escape() keeps the prefix literal in the pattern.
        const QRegularExpression form(
            QStringLiteral("^%1-0001-\\d{4}-000000000000$").arg(QRegularExpression::escape(prefix)));
        QVERIFY2(form.match(f.at(0)).hasMatch(), qPrintable(row));
        // Only the two data types 'string' and 'int' occur.
        QVERIFY2(f.at(2) == QLatin1String("string") || f.at(2) == QLatin1String("int"), qPrintable(row));
    }
    QCOMPARE(number(QStringLiteral("SELECT count(*) FROM [sys_archives_column_type] WHERE [sys_id] = "
                                   "'00000001-0005-0001-1004-000000000000'")),
             1);
    // A distinct-id count equal to the row count means no id repeats.
    QCOMPARE(number(QStringLiteral("SELECT count(DISTINCT [sys_id]) FROM [sys_archives_column_type]")), rows.size());
}

void TestAdb::categories_data()
{
    // Each row gives a template id and the role codes that its level 1 and level 2 columns must
    // include; the lists are minimums, and a level may have more roles.
    QTest::addColumn<QString>("templateId");
    QTest::addColumn<QStringList>("level1Roles");
    QTest::addColumn<QStringList>("level2Roles");
    QTest::newRow("box") << kBoxTemplate << QStringList{"0001", "0002", "0003", "0004", "0050"}
                         << QStringList{"0001", "0002", "0003", "0004", "0010", "0020", "0023", "0025", "0042", "0050"};
    QTest::newRow("volume") << kVolumeTemplate << QStringList{"0001", "0002", "0003", "0004", "0010", "0020", "0041"}
                            << QStringList{"0001", "0002", "0003", "0004", "0010",
                                           "0020", "0023", "0025", "0041", "0042"};
    QTest::newRow("personnel") << kPersonnelTemplate << QStringList{"0001", "0010", "0020", "0042"}
                               << QStringList{"0004", "0010", "0020", "0025", "1004"};
}

void TestAdb::categories()
{
    QFETCH(QString, templateId);
    QFETCH(QStringList, level1Roles);
    QFETCH(QStringList, level2Roles);
    const QStringList cats
        = values(QStringLiteral("SELECT [sys_id], [companyid], [tablename], [isdel] FROM [sys_archives_category] "
                                "WHERE [templateid] = '%1'")
                     .arg(templateId));
    // Each template has exactly one category; it belongs to the zero unit, uses its id as table
    // name and is not deleted.
    QCOMPARE(cats.size(), 1);
    const QStringList c = cats.first().split(QLatin1Char('|'));
    const QString id = c.at(0);
    QCOMPARE(c.at(1), kZeroUnit);
    QCOMPARE(c.at(2), id);
    QCOMPARE(c.at(3), QStringLiteral("0"));

    const QList<QStringList> expectedRoles = {level1Roles, level2Roles};
    for (int level = 1; level <= 2; ++level) {
        // Columns of the level in sys_order, each with the template of its type; the LEFT JOIN
        // leaves tid empty for a type missing from sys_archives_column_type, which then fails the
        // template check.
        const QStringList columns
            = values(QStringLiteral("SELECT c.[type], c.[realcolumnname], t.[tid] FROM [sys_archives_column] c "
                                    "LEFT JOIN [sys_archives_column_type] t ON t.[sys_id] = c.[type] "
                                    "WHERE c.[archiveid] = '%1' AND c.[level] = %2 ORDER BY c.[sys_order]")
                         .arg(id)
                         .arg(level));
        QVERIFY(!columns.isEmpty());
        QStringList roles;
        for (int i = 0; i < columns.size(); ++i) {
            const QStringList f = columns.at(i).split(QLatin1Char('|'));
            QCOMPARE(f.at(2), templateId); // a column type of the category's own template
            // Physical columns are C1, C2 and so on in sys_order with no gaps, so the third column
            // must be C3.
            QCOMPARE(f.at(1), QStringLiteral("C%1").arg(i + 1));
            roles << roleOf(f.at(0));
        }
        for (const QString& role : expectedRoles.at(level - 1))
            QVERIFY2(roles.contains(role), qPrintable(QStringLiteral("level %1 lacks role %2").arg(level).arg(role)));

        // The record table of the level, with its 50 value columns and indexes.
        const QString table = id + QLatin1Char('_') + QString::number(level);
        // Counts columns whose names start with 'c' but not with 'c_'; LIKE ignores ASCII case, so
        // C1 to C50 count. The pattern is written with '%%', and each pair is turned into '%'
        // after arg().
        QCOMPARE(number(QStringLiteral("SELECT count(*) FROM pragma_table_info('%1') WHERE name LIKE 'c%%' AND name "
                                       "NOT LIKE 'c\\_%%' ESCAPE '\\'")
                            .arg(table)
                            .replace(QLatin1String("%%"), QLatin1String("%"))),
                 50);
        // Both per-table indexes are named after the table: for table T they are ix_T_sys_id and
        // ix_T_sys_seconddir.
        QCOMPARE(number(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = '%1' "
                                       "AND name IN ('ix_%1_sys_id', 'ix_%1_sys_seconddir')")
                            .arg(table)),
                 2);
        // Each level needs at least one default sort row.
        QVERIFY(number(QStringLiteral(
                           "SELECT count(*) FROM [sys_archives_viewsort] WHERE [archiveid] = '%1' AND [level] = %2")
                           .arg(id)
                           .arg(level))
                > 0);
    }
    // The category also has an '<id>_files' table, and no level 3 table, since each template here
    // has two levels.
    QCOMPARE(
        number(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '%1_files'").arg(id)),
        1);
    QCOMPARE(
        number(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '%1_3'").arg(id)), 0);

    // Zero filling by role: item numbers 4, box and volume numbers 3.
    const QStringList fills = values(
        QStringLiteral("SELECT c.[type], z.[len] FROM [sys_archives_fillzero] z JOIN [sys_archives_column] c "
                       "ON c.[sys_id] = z.[columnid] AND c.[archiveid] = z.[archiveid] WHERE z.[archiveid] = '%1'")
            .arg(id));
    QVERIFY(!fills.isEmpty());
    // Role 0042 pads to 4 digits and every other filled role to 3.
    for (const QString& fill : fills) {
        const QString role = roleOf(fill.section(QLatin1Char('|'), 0, 0));
        const int len = fill.section(QLatin1Char('|'), 1, 1).toInt();
        QCOMPARE(len, role == QLatin1String("0042") ? 4 : 3);
    }

    // The archive number is a combined column that starts with the fonds number.
    const QStringList combine = values(
        QStringLiteral(
            "SELECT t.[type], b.[condition_string], b.[iscolumnid], p.[type] FROM [sys_archives_combine] b "
            "JOIN [sys_archives_column] t ON t.[sys_id] = b.[columnid] AND t.[archiveid] = b.[archiveid] "
            "LEFT JOIN [sys_archives_column] p ON p.[sys_id] = b.[condition_string] AND p.[archiveid] = b.[archiveid] "
            "WHERE b.[archiveid] = '%1' ORDER BY b.[level], b.[order]")
            .arg(id));
    QVERIFY(combine.size() >= 3);
    // Rows come in level, then order; the first row's target column has role 0010, and its part, a
    // column named by condition_string and joined as p, has role 0001.
    QCOMPARE(roleOf(combine.first().section(QLatin1Char('|'), 0, 0)), QStringLiteral("0010"));
    QCOMPARE(roleOf(combine.first().section(QLatin1Char('|'), 3, 3)), QStringLiteral("0001"));
    // The second part is the literal '-' with iscolumnid 0, so it is text rather than a column
    // reference.
    QCOMPARE(combine.at(1).section(QLatin1Char('|'), 1, 2), QStringLiteral("-|0"));

    // Attachment names come from the archive number.
    const QStringList attachment
        = values(QStringLiteral("SELECT c.[type] FROM [sys_archives_attachment] a JOIN [sys_archives_column] c "
                                "ON c.[sys_id] = a.[condition_string] AND c.[archiveid] = a.[archiveid] "
                                "WHERE a.[archiveid] = '%1' AND a.[iscolumnid] = 1 ORDER BY a.[level], a.[order]")
                     .arg(id));
    QVERIFY(!attachment.isEmpty());
    // The first column-based attachment part has role 0010.
    QCOMPARE(roleOf(attachment.first()), QStringLiteral("0010"));

    // The item number is numbered automatically within at least the fonds or archive number.
    const QStringList numbering = values(
        QStringLiteral(
            "SELECT n.[type], k.[type] FROM [sys_archives_increasement] i "
            "JOIN [sys_archives_column] n ON n.[sys_id] = i.[columnid] AND n.[archiveid] = i.[archiveid] "
            "JOIN [sys_archives_column] k ON k.[sys_id] = i.[condition_columnid] AND k.[archiveid] = i.[archiveid] "
            "WHERE i.[archiveid] = '%1' AND i.[level] = 2 ORDER BY i.[order]")
            .arg(id));
    QVERIFY(!numbering.isEmpty());
    // The first level 2 numbering rule numbers the role 0042 column.
    QCOMPARE(roleOf(numbering.first().section(QLatin1Char('|'), 0, 0)), QStringLiteral("0042"));
    // Numbering conditions are not checked for the personnel template; for the others, the first
    // four condition columns have roles 0001 to 0004 in that order.
    if (templateId != kPersonnelTemplate) {
        QStringList conditions;
        for (const QString& n : numbering)
            conditions << roleOf(n.section(QLatin1Char('|'), 1, 1));
        QCOMPARE(conditions.mid(0, 4), (QStringList{"0001", "0002", "0003", "0004"}));
        // 保管期限 options with their codes.
        QCOMPARE(
            values(QStringLiteral(
                       "SELECT [name], [code] FROM [sys_combox] WHERE [archiveid] = '%1' AND [comboxid] = '保管期限' "
                       "ORDER BY [order]")
                       .arg(id)),
            (QStringList{"永久|Y", "30年|D30", "10年|D10"}));
        // The second option list of the category must not be empty.
        QVERIFY(number(QStringLiteral(
                           "SELECT count(*) FROM [sys_combox] WHERE [archiveid] = '%1' AND [comboxid] = '机构(问题)'")
                           .arg(id))
                > 0);
    }
}

void TestAdb::rulesNameColumnsOfTheirLevel_data()
{
    QTest::addColumn<QString>("sql");
    // Each query lists rule rows whose column reference does not name a column of
    // the same category and level (or of the next level for links).
    const QString missing
        = QStringLiteral("NOT EXISTS (SELECT 1 FROM [sys_archives_column] c WHERE c.[archiveid] = r.[archiveid] "
                         "AND c.[level] = r.[level] + %2 AND c.[sys_id] = r.[%1])");
    // missing has two placeholders: the first arg() fills %1 with the column that holds the
    // reference, and the second fills %2 with the level offset, 0 for the same level. 'link
    // target' uses 1, so nextcolumnid must name a column of the level below.
    QTest::newRow("combine target") << QStringLiteral("SELECT * FROM [sys_archives_combine] r WHERE ")
                                           + missing.arg("columnid").arg(0);
    QTest::newRow("combine part") << QStringLiteral(
                                         "SELECT * FROM [sys_archives_combine] r WHERE r.[iscolumnid] = 1 AND ")
                                         + missing.arg("condition_string").arg(0);
    QTest::newRow("attachment part") << QStringLiteral(
                                            "SELECT * FROM [sys_archives_attachment] r WHERE r.[iscolumnid] = 1 AND ")
                                            + missing.arg("condition_string").arg(0);
    QTest::newRow("option binding") << QStringLiteral("SELECT * FROM [sys_archives_combox] r WHERE ")
                                           + missing.arg("columnid").arg(0);
    // Each option binding needs level 0 options in sys_combox under the same list id and category.
    QTest::newRow("option list") << QStringLiteral(
        "SELECT * FROM [sys_archives_combox] r WHERE NOT EXISTS (SELECT 1 FROM [sys_combox] o "
        "WHERE o.[archiveid] = r.[archiveid] AND o.[comboxid] = r.[comboxid] AND o.[level] = 0)");
    QTest::newRow("zero filling") << QStringLiteral("SELECT * FROM [sys_archives_fillzero] r WHERE ")
                                         + missing.arg("columnid").arg(0);
    QTest::newRow("numbering") << QStringLiteral("SELECT * FROM [sys_archives_increasement] r WHERE ")
                                      + missing.arg("columnid").arg(0);
    QTest::newRow("numbering condition") << QStringLiteral("SELECT * FROM [sys_archives_increasement] r WHERE ")
                                                + missing.arg("condition_columnid").arg(0);
    QTest::newRow("link") << QStringLiteral("SELECT * FROM [sys_archives_link] r WHERE ")
                                 + missing.arg("columnid").arg(0);
    QTest::newRow("link target") << QStringLiteral("SELECT * FROM [sys_archives_link] r WHERE ")
                                        + missing.arg("nextcolumnid").arg(1);
    QTest::newRow("sort") << QStringLiteral("SELECT * FROM [sys_archives_viewsort] r WHERE ")
                                 + missing.arg("columnid").arg(0);
    // Values starting with '.=' refer to general fields rather than columns, so they are not
    // looked up.
    QTest::newRow("report item") << QStringLiteral(
        "SELECT * FROM [sys_archives_report_item] r WHERE r.[value] NOT LIKE '.=%' AND NOT EXISTS "
        "(SELECT 1 FROM [sys_archives_column] c WHERE c.[archiveid] = r.[archiveid] "
        "AND c.[level] = r.[level] AND c.[sys_id] = r.[value])");
    // Every report item must belong to a report of the same category.
    QTest::newRow("report of item") << QStringLiteral(
        "SELECT * FROM [sys_archives_report_item] r WHERE NOT EXISTS (SELECT 1 FROM "
        "[sys_archives_report] p WHERE p.[sys_id] = r.[reportid] AND p.[archiveid] = r.[archiveid])");
    // Ids must be unique across these four tables taken together, not only within each one.
    QTest::newRow("duplicate ids") << QStringLiteral(
        "SELECT [sys_id] FROM (SELECT [sys_id] FROM [sys_archives_column] UNION ALL SELECT [sys_id] FROM "
        "[sys_archives_combine] UNION ALL SELECT [sys_id] FROM [sys_combox] UNION ALL SELECT [sys_id] "
        "FROM [sys_archives_report_item]) GROUP BY [sys_id] HAVING count(*) > 1");
}

void TestAdb::rulesNameColumnsOfTheirLevel()
{
    QFETCH(QString, sql);
    // Passes only when the query returns no rows.
    QCOMPARE(values(sql), QStringList());
}

void TestAdb::reports_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("templateId");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("columns");
    QTest::newRow("box files") << "归档文件目录"
                               << "归档文件目录.xlsx" << kBoxTemplate << 2 << 8;
    QTest::newRow("volumes") << "案卷目录"
                             << "案卷目录.xlsx" << kVolumeTemplate << 1 << 8;
    QTest::newRow("files in volume") << "卷内文件目录"
                                     << "卷内文件目录.xlsx" << kVolumeTemplate << 2 << 8;
    QTest::newRow("personnel") << "干部人事档案目录"
                               << "干部人事档案目录.xlsx" << kPersonnelTemplate << 1 << 7;
}

void TestAdb::reports()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(QString, templateId);
    QFETCH(int, level);
    QFETCH(int, columns);
    const QStringList rows = values(
        QStringLiteral("SELECT r.[sys_id], r.[xlsfile], r.[level], r.[pagerow], r.[pagecol], r.[repeatrow], r.[type] "
                       "FROM [sys_archives_report] r JOIN [sys_archives_category] c ON c.[sys_id] = r.[archiveid] "
                       "WHERE r.[name] = '%1' AND c.[templateid] = '%2'")
            .arg(name, templateId));
    // The report name is unique within the template's category.
    QCOMPARE(rows.size(), 1);
    const QStringList f = rows.first().split(QLatin1Char('|'));
    // Fields after the id: file, level, pagerow 22, pagecol equal to the item count, repeatrow 20
    // and type 2.
    QCOMPARE(f.mid(1), (QStringList{file, QString::number(level), "22", QString::number(columns), "20", "2"}));
    const QStringList items
        = values(QStringLiteral("SELECT [row], [col], [printtype], [level], [value] FROM [sys_archives_report_item] "
                                "WHERE [reportid] = '%1' ORDER BY [sys_order]")
                     .arg(f.at(0)));
    QCOMPARE(items.size(), columns);
    for (int i = 0; i < items.size(); ++i) {
        const QStringList it = items.at(i).split(QLatin1Char('|'));
        // Item i in sys_order sits in row 3, in column letter i (A for the first), with print type
        // 2.
        QCOMPARE(it.mid(0, 3), (QStringList{"3", colLetter(i), "2"}));
        // General fields sit on level 0; columns on the report's level or the one below.
        if (it.at(4).startsWith(QLatin1String(".=")))
            QCOMPARE(it.at(3), QStringLiteral("0"));
        else
            QVERIFY(it.at(3).toInt() >= level);
    }
}

void TestAdb::recordTablesTakeRecords()
{
    // The level 2 record table of a shipped category.
    const QString table = QStringLiteral("00000002-0001-0000-0000-000000000000_2");
    DBHelper h;
    // Runs inside a transaction so that endTrans(false) below rolls the row back and later slots
    // see the file unchanged.
    QVERIFY(h.beginTrans());
    // Exactly one row is inserted, with only four columns given.
    QCOMPARE(h.update(QStringLiteral(
                          "INSERT INTO [%1] ([sys_userorder], [sys_id], [C5], [C50]) VALUES (1, 'ABC', '0001', 'x')")
                          .arg(table)),
             1);
    // Looked up by 'abc' though inserted as 'ABC', so sys_id must match without regard to case.
    // The row must read sys_order 1, sys_isdel 0, c5 '0001', an empty c1 and sys_filenumber 0, so
    // sys_order, sys_isdel and sys_filenumber get values the insert did not name.
    QCOMPARE(
        values(QStringLiteral(
                   "SELECT [sys_order], [sys_isdel], [c5], [c1], [sys_filenumber] FROM [%1] WHERE [sys_id] = 'abc'")
                   .arg(table)),
        QStringList() << QStringLiteral("1|0|0001||0"));
    QVERIFY(h.endTrans(false));
}

void TestAdb::recordTablesHaveLevelIndexes()
{
    // One name '<tablename>_<level>' for each live category and each of its live levels above 0.
    const QStringList tables = values(QStringLiteral(
        "SELECT c.[tablename]||'_'||t.[level] FROM [sys_archives_category] c JOIN [sys_archives_template] t"
        " ON t.[sys_id] = c.[templateid] WHERE t.[level] > 0 AND t.[isdel] = 0 AND c.[isdel] = 0"));
    // At least six record tables: categories checks three templates with two levels each.
    QVERIFY(tables.size() >= 6);
    for (const QString& table : tables) {
        // At least the fonds-number filter, the default sort and the automatic numbering of the level.
        const int count = number(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index'"
                                                " AND tbl_name = '%1' AND name LIKE 'ix\\_%\\_k%' ESCAPE '\\'")
                                     .arg(table));
        // Each table needs three or more level indexes.
        QVERIFY2(count >= 3, qPrintable(table));
    }
}

void TestAdb::upgradeAddsMissingLevelIndexes()
{
    // Each entry holds name and SQL, so both must come back identical.
    const QStringList shipped = levelIndexes();
    QVERIFY(!shipped.isEmpty());
    // The program's upgrade of an up-to-date database changes nothing.
    Business::dbUpgrade();
    QCOMPARE(levelIndexes(), shipped);

    // A database of an older program, without them, gets the same ones.
    DBHelper h;
    // Drops every shipped level index; a DROP changes no rows, so any non-negative result counts
    // as success.
    for (const QString& index : shipped)
        QVERIFY(h.update(QStringLiteral("DROP INDEX [%1]").arg(index.section(QLatin1Char('|'), 0, 0))) >= 0);
    QVERIFY(levelIndexes().isEmpty());
    Business::dbUpgrade();
    // The rebuild must yield the same names and SQL, so the rebuilt names, digests included, must
    // come out exactly as shipped.
    QCOMPARE(levelIndexes(), shipped);
    // Dropping and recreating the indexes must leave the file consistent.
    QCOMPARE(h.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// Creates a QCoreApplication without a GUI and runs the slots; the moc include supplies the
// Q_OBJECT code for a class declared in this .cpp.
QTEST_GUILESS_MAIN(TestAdb)
#include "tst_adb.moc"
