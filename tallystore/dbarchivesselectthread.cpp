/*
 * Runs the query given to set on the worker thread, builds a new record from each row through
 * DbArchivesCategoryLevel::readRecord and emits it. Failures go to errorText, and readFinished is
 * emitted in every case. set must come before start: it clears started, and run sets it again.
 */
#include "dbarchivesselectthread.h"

#include "datamodel/veskarchiveleveldata.h"
#include "dbarchivescategorylevel.h"
#include "sqlaide/dbhelper.h"
#include "sqlaide/scopedresultset.h"

DBArchivesSelectThread::DBArchivesSelectThread()
    : QThread(nullptr)
{ }

DBArchivesSelectThread::~DBArchivesSelectThread() = default;

void DBArchivesSelectThread::set(QString& sql, int columnCount)
{
    this->sql = sql;
    this->columnCount = columnCount;
    // Clearing started lets the caller tell whether run has begun since the last set.
    started.store(false);
}

void DBArchivesSelectThread::run()
{
    started.store(true);
    // An empty query reports an error and finishes without touching the database.
    if (sql.isEmpty()) {
        errorText = QStringLiteral("内部错误:sql is empty");
        QThread::msleep(200);
        emit readFinished();
        return;
    }
    {
        // This inner scope closes the cursor and the helper before the thread's connection is
        // removed.
        DBHelper db;
        ScopedResultSet rs(db.select(sql));
        if (!rs) {
            errorText = QStringLiteral("内部错误:load222");
        } else {
            while (rs->next()) {
                VeskArchiveLevelRecordData* record = new VeskArchiveLevelRecordData();
                DbArchivesCategoryLevel::readRecord(rs.get(), columnCount, *record);
                emit readedOneArchive(record);
            }
        }
    }
    // The worker's own connection goes before the end is announced.
    DBHelper::removeDatabase(DBHelper::threadConnectionName());
    QThread::msleep(200);
    emit readFinished();
}
