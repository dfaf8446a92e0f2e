/*
 * Keeps the rows of sys_archives_category and the tables a category owns. Each level has a record
 * table named after the category's table name and the level, and there is one attachment-file
 * table with the suffix _files; their indexes are logged, not reported, when they fail. A category
 * is removed by setting isdel, and it carries a random settings version. renewSettingsVersion
 * stores a new version as part of a settings change, and checkSettings compares the version a
 * caller read with the stored one, so record writes made with outdated settings, or into a removed
 * category, are refused. clone copies a category's configuration rows from the tables in
 * cloneTables under a new archive id.
 */
#include "dbsysarchivescategory.h"

#include <QDebug>
#include <QRandomGenerator>

#include "dbarchivesfiles.h"
#include "dbsql.h"
#include "dbsysruletable.h"
#include "dbuser.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

namespace {

// A new table works without its indexes: one that cannot be made is logged and skipped.
void createIndexes(const QStringList& statements)
{
    // Each statement runs on its own, so one that fails does not stop the ones after it.
    for (const QString& statement : statements) {
        if (DbSql::exec(statement) < 0)
            qDebug() << "index not created:" << statement;
    }
}

// One configuration table that clone copies, with the columns it copies from that table.
struct CloneTable
{
    const char* table;
    const char* columns; // every column but archiveid, which takes the new category's id
};

// The configuration tables copied by clone, in order.
const CloneTable cloneTables[] = {
    {"sys_archives_column",
     "sys_id,level,name,type,maxsize,isfix,isnotnull,isedit,isTable,tableOrder,isShow,showOrder,isSearch,searchOrder,"
     "isFullSearch,realcolumnname"},
    {"sys_archives_attachment", "sys_id,level,condition_string,iscolumnid,order,disable"},
    {"sys_archives_combine", "sys_id,level,columnid,condition_string,iscolumnid,order,disable"},
    {"sys_archives_combox", "sys_id,level,columnid,comboxid"},
    {"sys_archives_fillzero", "sys_id,level,columnid,len"},
    {"sys_archives_increasement", "sys_id,level,columnid,condition_columnid,order,disable"},
    {"sys_archives_link", "sys_id,level,columnid,nextcolumnid,disable"},
    {"sys_archives_report", "sys_id,level,name,xlsfile,pagerow,pagecol,repeatrow,type"},
    {"sys_archives_report_item", "sys_id,reportid,value,row,col,printtype,level,disable"},
    {"sys_combox", "sys_id,level,comboxid,name,code,order"},
    {"sys_archives_viewsort", "sys_id,level,columnid,sorttype,order"},
};

} // namespace

DbSysArchivesCategory::DbSysArchivesCategory(DbUser* user)
    : user(user)
{ }

QString DbSysArchivesCategory::add(QString companySysId, BuSysArchiveCategoryData category)
{
    using T = DbSysRuleTable;
    return T::insert(QStringLiteral("sys_archives_category"),
                     {QStringLiteral("sys_id"), QStringLiteral("companyid"), QStringLiteral("name"),
                      QStringLiteral("templateid"), QStringLiteral("tablename")},
                     {T::text(category.sysId), T::text(companySysId), T::text(category.name),
                      T::text(category.templateId), T::text(category.tableName)},
                     QStringLiteral("加入失败"));
}

QString DbSysArchivesCategory::createTableStatement(const QString& tableName, int level, int columnCount)
{
    // The fixed bookkeeping columns come first, then the user columns, then sys_userid and
    // sys_time. Example: tableName "doc", level 2 and columnCount 3 give the table doc_2, with
    // columns c1, c2 and c3 in the middle.
    QString sql
        = QStringLiteral(
              "CREATE TABLE %1([sys_order] integer PRIMARY KEY AUTOINCREMENT, [sys_userorder] [int] default 0,"
              " [sys_isdel] [bit] default 0, [sys_istransfer] [bit] default 0, [sys_isborrow] [bit] default 0,"
              " [sys_fullsearchindex][bit] default 0,  [sys_usecount] [int] default 0,"
              " [sys_id] [char](36) NOT NULL COLLATE NOCASE, [sys_seconddir] [nvarchar](64) default '' COLLATE NOCASE,"
              " [sys_filenumber] [int] default 0 ")
              .arg(DbSql::ident(tableName + QLatin1Char('_') + QString::number(level)));
    // User columns are numbered from 1, and a count of 0 adds none.
    for (int i = 1; i <= columnCount; ++i)
        sql += QStringLiteral(", [c%1] [nvarchar](4000) default '' COLLATE NOCASE").arg(i);
    sql += QStringLiteral(
        ", [sys_userid] [nvarchar](32) default '', [sys_time] [TIMESTAMP] default (datetime('now', 'localtime')))");
    return sql;
}

QStringList DbSysArchivesCategory::indexStatements(const QString& tableName, int level)
{
    // Index names are ix_, the table name and a suffix, e.g. ix_doc_2_sys_id for level 2 of "doc".
    // IF NOT EXISTS lets these statements run again on a table that already has the indexes.
    const QString table = tableName + QLatin1Char('_') + QString::number(level);
    const QString quoted = DbSql::ident(table);
    return {
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 ([sys_id])")
            .arg(DbSql::ident(QStringLiteral("ix_") + table + QStringLiteral("_sys_id")), quoted),
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 ([sys_seconddir])")
            .arg(DbSql::ident(QStringLiteral("ix_") + table + QStringLiteral("_sys_seconddir")), quoted),
        // The end of a zone (the next order number) and the pages of a zone in order.
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 ([sys_userorder])")
            .arg(DbSql::ident(QStringLiteral("ix_") + table + QStringLiteral("_sys_userorder")), quoted),
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 ([sys_isdel],[sys_userorder])")
            .arg(DbSql::ident(QStringLiteral("ix_") + table + QStringLiteral("_zone")), quoted),
    };
}

QString DbSysArchivesCategory::createTable(QString tableName, int level, int columnCount)
{
    // A negative count is raised to 0, so the table still gets its fixed columns. Only a failed
    // table statement is reported as an error.
    if (DbSql::exec(createTableStatement(tableName, level, qMax(0, columnCount))) < 0)
        return QStringLiteral("创建表[%1]失败！").arg(tableName);
    createIndexes(indexStatements(tableName, level));
    return QString();
}

QString DbSysArchivesCategory::createAttchmentTable(QString tableName)
{
    // For example, "doc" gives the table doc_files, which is the name checkedBackupList looks for.
    const QString table = tableName + QStringLiteral("_files");
    const QString sql
        = QStringLiteral("create table %1 ([sys_order]  [int] IDENTITY(1,1), [sys_userorder] [int] default 0, "
                         "[sys_id] [char](36) NOT NULL COLLATE NOCASE, [archiveid] [char](36) not null COLLATE NOCASE,"
                         " [filename] [nvarchar](512) not null COLLATE NOCASE, [md5] [nvarchar](128) COLLATE NOCASE,"
                         " [sys_luence] [bit] default 0 )")
              .arg(DbSql::ident(table));
    if (DbSql::exec(sql) < 0)
        return QStringLiteral("创建附件表失败！");
    // The third index statement comes from DbArchivesFiles for the same base name.
    const QStringList indexes = {
        QStringLiteral("CREATE INDEX %1 ON %2 ([archiveid])")
            .arg(DbSql::ident(QStringLiteral("ix_") + table + QStringLiteral("_archiveid")), DbSql::ident(table)),
        QStringLiteral("CREATE INDEX %1 ON %2 ([sys_id])")
            .arg(DbSql::ident(QStringLiteral("ix_") + table + QStringLiteral("_sysid")), DbSql::ident(table)),
        DbArchivesFiles(tableName).nameIndexStatement(),
    };
    createIndexes(indexes);
    return QString();
}

namespace {

// A settings version no program has read: random, positive and never 0 (the
// version of a category whose settings never changed since it got one).
qint64 freshSettingsVersion()
{
    // Shifting right by 2 leaves a value below 2^62, so it is never negative as a qint64. The loop
    // repeats only when the result is 0.
    qint64 version = 0;
    while (version == 0)
        version = qint64(QRandomGenerator::global()->generate64() >> 2);
    return version;
}

} // namespace

QString DbSysArchivesCategory::remove(QString categorySysId)
{
    // Removal and the new version are written in one update. A holder of the old version then gets
    // removedCategoryText from checkSettings, because settingsVersion reads only rows with
    // isdel=0.
    return DbSysRuleTable::change(
        QStringLiteral("update [sys_archives_category] set [isdel]=1, [settingsversion]=%1 where [sys_id]=%2")
            .arg(freshSettingsVersion())
            .arg(DbSql::quote(categorySysId)),
        QStringLiteral("删除失败！"));
}

QString DbSysArchivesCategory::staleSettingsText()
{
    return QStringLiteral("档案设置已被其他程序修改，请重新打开");
}

QString DbSysArchivesCategory::removedCategoryText()
{
    return QStringLiteral("档案门类已被删除，请重新打开");
}

QString DbSysArchivesCategory::settingsVersion(const QString& categorySysId, qint64* version)
{
    DBHelper db;
    ScopedResultSet rs(db.select(QStringLiteral("select [settingsversion] from [sys_archives_category] where "
                                                "[sys_id]=%1 and [isdel]=0 order by [sys_order] limit 1")
                                     .arg(DbSql::quote(categorySysId))));
    if (!rs)
        return QStringLiteral("读取档案设置失败");
    // When no live row exists, whether the id is unknown or removed, the result is reported as a
    // removed category.
    if (!rs->next())
        return removedCategoryText();
    *version = rs->getLongLong(0);
    return QString();
}

QString DbSysArchivesCategory::findByTable(const QString& tableName, BuSysArchiveCategoryData* category, bool* removed,
                                           bool* found)
{
    *found = false;
    DBHelper db;
    // Ordering by isdel puts a live row (0) before removed rows with the same table name, and
    // sys_order picks the earliest among equals.
    ScopedResultSet rs(db.select(QStringLiteral("select [sys_id],[name],[templateid],[tablename],[settingsversion],"
                                                "[isdel] from [sys_archives_category] where [tablename]=%1 collate "
                                                "nocase order by [isdel],[sys_order] limit 1")
                                     .arg(DbSql::quote(tableName))));
    if (!rs)
        return DbSysRuleTable::readFailText(QStringLiteral("sys_archives_category"));
    // next() is false both at the end of rows and on a read error, and failed() tells the two
    // apart. With no row and no error, *found stays false and the text is empty.
    if (!rs->next())
        return rs->failed() ? DbSysRuleTable::readFailText(QStringLiteral("sys_archives_category")) : QString();
    *category = BuSysArchiveCategoryData(rs->getString(0).toUpper(), rs->getString(1), rs->getString(2).toUpper(),
                                         rs->getString(3).toUpper());
    category->settingsVersion = rs->getLongLong(4);
    *removed = rs->getInt(5) != 0;
    *found = true;
    return QString();
}

QString DbSysArchivesCategory::checkSettings(const BuSysArchiveCategoryData& category)
{
    qint64 stored = 0;
    const QString error = settingsVersion(category.sysId, &stored);
    if (!error.isEmpty())
        return error;
    // Example: settings read at version 5, after another program renewed them to 9, give
    // staleSettingsText. The versions must be equal, not merely in order, since they are random.
    return stored == category.settingsVersion ? QString() : staleSettingsText();
}

QString DbSysArchivesCategory::renewSettingsVersion(const QString& categorySysId, qint64* version)
{
    const qint64 fresh = freshSettingsVersion();
    // Only a live row is changed, and the failure text handed to change is removedCategoryText.
    const QString error = DbSysRuleTable::change(
        QStringLiteral("update [sys_archives_category] set [settingsversion]=%1 where [sys_id]=%2 and [isdel]=0")
            .arg(fresh)
            .arg(DbSql::quote(categorySysId)),
        removedCategoryText());
    // *version is written only on success, so on failure the caller keeps the version it had.
    if (error.isEmpty())
        *version = fresh;
    return error;
}

QString DbSysArchivesCategory::clone(QString sourceCategorySysId, QString newCategorySysId)
{
    int n = 0;
    for (const CloneTable& entry : cloneTables) {
        // n is the 1-based position of the table in cloneTables, and the error text reports it.
        ++n;
        const QStringList columns = QString::fromLatin1(entry.columns).split(QLatin1Char(','));
        const QString list = DbSysRuleTable::columnList(columns);
        // The same column list %2 is used on both sides, so each listed column keeps its value and
        // only archiveid takes the new id. sys_id is listed too, so the copies keep the source
        // rows' ids. Example: rows of sys_archives_fillzero whose archiveid is the source id are
        // inserted again with the new id.
        const QString sql = QStringLiteral("insert into %1([archiveid],%2) select %3,%2 from %1 where [archiveid]=%4")
                                .arg(DbSql::ident(QLatin1String(entry.table)), list, DbSql::quote(newCategorySysId),
                                     DbSql::quote(sourceCategorySysId));
        // A failure stops the loop, and the tables before it have already been copied.
        if (DbSql::exec(sql) < 0)
            return QStringLiteral("Fail DbSysArchivesCategory::clone %1").arg(n);
    }
    return QString();
}

QString DbSysArchivesCategory::getList(QString companySysId, QList<BuSysArchiveCategoryData>* out)
{
    QString sql = QStringLiteral("select a.[sys_id],a.[name],a.[templateid],a.[tablename],a.[settingsversion]"
                                 " from [sys_archives_category] a where a.[isdel]=0 and a.[companyid]=%1")
                      .arg(DbSql::quote(companySysId));
    // With no user, or for a user who is not an administrator, only categories whose id appears as
    // archiveid in sys_privilege are listed. The user's sysId is compared with loginName.
    if (!user || !user->isAdministrator()) {
        sql += QStringLiteral(" and a.[sys_id] in (select [archiveid] from [sys_privilege] where [loginName]=%1)")
                   .arg(DbSql::quote(user ? user->sysId : QString()));
    }
    sql += QStringLiteral(" order by a.[order],a.[sys_order]");
    DBHelper db;
    ScopedResultSet rs(db.select(sql));
    if (!rs)
        return DbSysRuleTable::readFailText(QStringLiteral("sys_archives_category"));
    while (rs->next()) {
        BuSysArchiveCategoryData category(rs->getString(0).toUpper(), rs->getString(1), rs->getString(2).toUpper(),
                                          rs->getString(3).toUpper());
        category.settingsVersion = rs->getLongLong(4);
        out->append(category);
    }
    return QString();
}

QString DbSysArchivesCategory::liveNames(QStringList* out)
{
    DBHelper db;
    ScopedResultSet rs(db.select(QStringLiteral("select [name] from [sys_archives_category] where [isdel]=0")));
    if (!rs)
        return DbSysRuleTable::readFailText(QStringLiteral("sys_archives_category"));
    while (rs->next())
        out->append(rs->getString(0));
    return QString();
}

QString DbSysArchivesCategory::checkedBackupList(const QString& checkedBackup, QList<BuSysArchiveCategoryData>* out)
{
    // SQLite's own names of tables compare without regard to ASCII case.
    // Only the columns every program wrote: a backup of an older one is read too.
    ScopedResultSet rs(DBHelper::selectChecked(
        checkedBackup, QStringLiteral("select c.[name],c.[tablename] from [sys_archives_category] c "
                                      "where exists (select 1 from [sqlite_master] m where m.[type]='table' "
                                      "and m.[name]=c.[tablename]||'_files' collate nocase)")));
    if (!rs)
        return DbSysRuleTable::readFailText(QStringLiteral("sys_archives_category"));
    // Id and template are not selected, so they stay empty.
    while (rs->next())
        out->append(BuSysArchiveCategoryData(QString(), rs->getString(0), QString(), rs->getString(1).toUpper()));
    // Checking failed() after the loop tells a read error apart from the end of rows.
    return rs->failed() ? DbSysRuleTable::readFailText(QStringLiteral("sys_archives_category")) : QString();
}

QString DbSysArchivesCategory::removedList(QList<BuSysArchiveCategoryData>* out)
{
    DBHelper db;
    // ifnull counts a row whose isdel is null as removed.
    ScopedResultSet rs(db.select(QStringLiteral("select [sys_id],[name],[templateid],[tablename] from "
                                                "[sys_archives_category] where ifnull([isdel],1)<>0 order by [sys_order]")));
    if (!rs)
        return DbSysRuleTable::readFailText(QStringLiteral("sys_archives_category"));
    while (rs->next()) {
        out->append(BuSysArchiveCategoryData(rs->getString(0).toUpper(), rs->getString(1), rs->getString(2).toUpper(),
                                             rs->getString(3).toUpper()));
    }
    // As with the backup list, failed() separates a read error from the end of rows.
    return rs->failed() ? DbSysRuleTable::readFailText(QStringLiteral("sys_archives_category")) : QString();
}
