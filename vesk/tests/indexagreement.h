#ifndef INDEXAGREEMENT_H
#define INDEXAGREEMENT_H

// The rule the catalogue and the full-text index keep together, checked from
// outside: a record's index document is there exactly when the record is
// current and flagged, and it holds the catalogue values the record holds
// now. The documents are read from the index's file over a connection of its
// own; the tests including this link the sqlite3 library.

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "textfind/fullsearchtext.h"

namespace IndexAgreement {

// The catalogue fields of a document and the columns, by name, whose values
// they hold.
inline const QList<QPair<QString, QString>>& roles()
{
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("DH"), QStringLiteral("档号")},        {QStringLiteral("ND"), QStringLiteral("年度")},
        {QStringLiteral("BGQX"), QStringLiteral("保管期限")},  {QStringLiteral("JQWT"), QStringLiteral("机构(问题)")},
        {QStringLiteral("ZTM"), QStringLiteral("题名")},       {QStringLiteral("ZRZ"), QStringLiteral("责任者")},
        {QStringLiteral("RQ"), QStringLiteral("日期")}};
    return list;
}

// What a record's document should hold: its values of the role columns
// (option names, as loads give them), "" where the level has no such column.
inline QStringList expectedFields(const BuVeskArchiveCategoryLevelData* level, const VeskArchiveLevelRecordData& record)
{
    QStringList out;
    for (const auto& role : roles()) {
        QString value;
        for (int i = 0; i < level->columns.size(); ++i) {
            if (level->columns.at(i).name == role.second)
                value = record.values.value(i);
        }
        out.append(value);
    }
    return out;
}

// The documents of a category: record id (upper case) -> catalogue fields in
// role order.
inline QMap<QString, QStringList> documents(const QString& dataDir, const QString& categoryId)
{
    QMap<QString, QStringList> out;
    const QString file = FullSearchText::indexFolder(dataDir) + FullSearchText::indexFileName();
    if (!QFile::exists(file))
        return out;
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        const QByteArray id = categoryId.toUtf8();
        if (sqlite3_prepare_v2(db, "select aid, fields from doc where catid=?1", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, id.constData(), id.size(), SQLITE_STATIC);
            while (sqlite3_step(st) == SQLITE_ROW) {
                const QString aid = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
                const QJsonObject fields
                    = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))))
                          .object();
                QStringList values;
                for (const auto& role : roles())
                    values.append(fields.value(role.first).toString());
                if (out.contains(aid.toUpper()))
                    values.append(QStringLiteral("(a second document)"));
                out.insert(aid.toUpper(), values);
            }
        } else {
            qWarning() << "the index could not be read:" << sqlite3_errmsg(db);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// Every break of the rule in the category's levels, one line each; empty when
// the index and the store agree record by record.
inline QStringList faults(Business* business, const QList<BuVeskArchiveCategoryLevelData*>& levels,
                          const QString& dataDir, const QString& categoryId)
{
    struct Current
    {
        QString title;
        bool flagged;
        QStringList fields;
    };
    QHash<QString, Current> current;
    for (BuVeskArchiveCategoryLevelData* level : levels) {
        BuArchiveCategoryLevel op(business->session(), level);
        for (int zone : {0, 1000000000}) {
            QList<VeskArchiveLevelRecordData> records;
            const QString error = op.loadArchives(records, QStringList(), QStringList(),
                                                  QList<VeskArchiveLevelFilterData>(), zone, 0, nullptr);
            if (!error.isEmpty())
                return {QStringLiteral("the records could not be loaded: ") + error};
            for (const VeskArchiveLevelRecordData& record : qAsConst(records)) {
                const QStringList fields = expectedFields(level, record);
                current.insert(record.sysId.toUpper(), {fields.value(4), record.fullSearchIndex, fields});
            }
        }
    }
    QStringList out;
    const QMap<QString, QStringList> stored = documents(dataDir, categoryId);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const auto record = current.constFind(it.key());
        if (record == current.constEnd())
            out << QStringLiteral("a document of %1, which is no current record").arg(it.key());
        else if (!record->flagged)
            out << QStringLiteral("a document of \"%1\", which is not flagged").arg(record->title);
        else if (record->fields != it.value())
            out << QStringLiteral("the document of \"%1\" holds [%2], the record [%3]")
                       .arg(record->title, it.value().join(QLatin1Char('|')), record->fields.join(QLatin1Char('|')));
    }
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        if (it->flagged && !stored.contains(it.key()))
            out << QStringLiteral("\"%1\" is flagged without a document").arg(it->title);
    }
    return out;
}

// Indexes records as a finished index run leaves them: a document holding
// their catalogue values and text, and the flag. False with a warning on
// failure.
inline bool indexRecords(Business* business, BuVeskArchiveCategoryLevelData* level, const QString& dataDir,
                         const QList<VeskArchiveLevelRecordData>& records, const QString& text)
{
    FullSearchText index(QString(), dataDir);
    if (!index.beginIndexWrite())
        return false;
    QStringList ids;
    for (const VeskArchiveLevelRecordData& record : records) {
        QStringList fields{QStringLiteral("CATID"), QStringLiteral("AID")};
        QStringList values{level->category->category.sysId, record.sysId};
        const QStringList catalogue = expectedFields(level, record);
        for (int i = 0; i < roles().size(); ++i) {
            fields << roles().at(i).first;
            values << catalogue.at(i);
        }
        if (!index.indexWrite(fields << QStringLiteral("TEXT"), values << text)) {
            index.endIndexWrite(false);
            return false;
        }
        ids.append(record.sysId);
    }
    if (!index.endIndexWrite(true))
        return false;
    const QString error = BuArchiveCategoryLevel(business->session(), level).updateFullSearchIndex(ids, true);
    if (!error.isEmpty())
        qWarning() << error;
    return error.isEmpty();
}

} // namespace IndexAgreement

#endif // INDEXAGREEMENT_H
