#ifndef DBARCHIVESFILES_H
#define DBARCHIVESFILES_H

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class DBHelper;
class DBResultSet;

// The attachment-file rows of one category: its table "<category table>_files"
// holds one row per stored file name of a record ([archiveid] the record's id,
// [filename] the name relative to the category's attachment folder).
class DbArchivesFiles
{
public:
    // checkedBackup: the rows are read from that database backup, checked
    // and held for its restore (DBHelper::checkBackup), as it was checked,
    // and nothing is written; "": the open database's.
    explicit DbArchivesFiles(const QString& categoryTableName, const QString& checkedBackup = QString());

    // Adds one row per name for the record; "" or the error.
    QString add(const QString& recordSysId, const QStringList& fileNames);
    // Removes every row of the record; "" or the error.
    QString remove(const QString& recordSysId);
    // Appends the record's names to out in the order they were added; "" or the error.
    QString names(const QString& recordSysId, QStringList& out);
    // The number of rows of the record; *ok false when it could not be read.
    int count(const QString& recordSysId, bool* ok);
    // Appends to rows, for every row whose name is one of fileNames (compared
    // as the table compares names, without regard to ASCII letter case:
    // BuPath::foldCase), its stored name and its record (a removed record's
    // too), a few hundred names to a query; "" or the error.
    QString holders(const QStringList& fileNames, QList<QPair<QString, QString>>& rows);
    // Calls visit with the stored name of every row (a removed record's too),
    // in no particular order, until it returns false; "" or the error.
    QString eachName(const std::function<bool(const QString& name)>& visit);
    // Appends to rows the stored name and record (a removed record's too) of
    // every row whose name is not written as the path it names: it holds "\\",
    // "//", a "." or ".." segment, or a leading "/". One scan of the table; ""
    // or the error.
    QString unkeyedRows(QList<QPair<QString, QString>>& rows);
    // The statement of the index that finds a name's rows.
    QString nameIndexStatement() const;

    QString tableName;
    QString checkedBackup;

private:
    // One query on the database the rows are read from; null on failure.
    DBResultSet* select(DBHelper& db, const QString& sql) const;
};

#endif // DBARCHIVESFILES_H
