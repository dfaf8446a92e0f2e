#ifndef PORTICOFIXTURE_H
#define PORTICOFIXTURE_H

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class Business;
class BuVeskArchiveCategoryLevelData;

// A program directory with its "web" folder and a data directory made from the
// template database: a unit with two categories copied from the standard ones,
// users with and without privileges, records in both zones, attached files and
// a full-text index.
class PorticoFixture
{
public:
    struct Record
    {
        QString id;
        QStringList files; // stored names, relative to the category folder
    };

    static const QString unitId;
    static const QString categoryId;      // granted to the users
    static const QString otherCategoryId; // in the same unit, granted to nobody
    static const QString categoryName;
    static const QString password; // of every fixture user
    static const QString adminPassword;

    bool build();

    QString programDir() const { return m_root.path() + QStringLiteral("/prog/"); }
    QString dataDir() const { return m_root.path() + QStringLiteral("/data/"); }
    QString categoryFolder() const { return dataDir() + QStringLiteral("files/") + categoryName + QLatin1Char('/'); }
    QString rootPath() const { return m_root.path(); }

    // Column ids of the granted category's file level by column name.
    QMap<QString, QString> columns2;
    QMap<QString, QString> columns1;
    // The records: arranged ones of level 2 (r1 indexed with two files, r2 without
    // files, r3 with one file), one in collection, one deleted; a box on level 1.
    Record r1, r2, r3, collected, deleted, box;
    QString r1Text; // the indexed text of r1

    static int exec(const QString& sql);
    static QStringList logLines();

private:
    bool addRecord(Business* admin, int level, const QMap<QString, QString>& values, const QStringList& files, int zone,
                   Record& out);

    QTemporaryDir m_root;
};

#endif // PORTICOFIXTURE_H
