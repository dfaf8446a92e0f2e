#ifndef BACKUPTESTKIT_H
#define BACKUPTESTKIT_H

// Helpers of the tests of the six backup and restore buttons of the settings
// page: a settings page logged in afresh for every row, electronic files of
// two categories, a record holding a file, and readers of a folder's files
// and of the full-text index. The programs including this list it among their
// sources, for its test class's meta-object.

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QScopedPointer>
#include <QtTest>

#include "business/buarchivecategorylevel.h"
#include "business/busyscompany.h"
#include "textfind/fullsearchtext.h"
#include "xtsztestkit.h"

namespace BackupTestKit {

using namespace XtszTestKit;

inline int fileCount(const QString& folder)
{
    // Hidden files too: a scratch copy left behind counts.
    int n = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

inline bool indexHas(const QString& dataPath, const QString& keyword, const QStringList& aids)
{
    FullSearchText index(QString(), dataPath);
    int total = 0;
    const QList<QStringList> hits = index.search(keyword, {QStringLiteral("AID")}, {}, QStringLiteral("TEXT"),
                                                 {QStringLiteral("C1")}, false, nullptr, 0, 0, &total);
    QStringList found;
    for (const QStringList& row : hits)
        found << row.value(0);
    found.sort();
    return found == aids;
}

// The test class of every program of the backup buttons: its rows' fixture
// and helpers.
class BackupTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    // Electronic files of two categories with a hidden file and a hidden folder.
    void fillFiles();
    QString files() const { return fx->dataDir() + QStringLiteral("files/"); }
    bool treeShows(const QString& text) const { return fx->find(text).isValid(); }
    void addUnit(const QString& name);
    // The file level of the first category, and a record saved there with the
    // 全宗号 given and given one file of the bytes given: the record's id and
    // (in *name) the file's name below "files/"; "" after a failure.
    BuVeskArchiveCategoryLevelData* fileLevel() const
    {
        return fx->business()->archiveData.companies.first()->categories.first()->levels.last();
    }
    QString saveHolding(const QString& fonds, const QByteArray& bytes, QString* name);

    QScopedPointer<SettingsFixture> fx;
};

inline void BackupTest::init()
{
    fx.reset(new SettingsFixture);
    QVERIFY(fx->start());
    QVERIFY(fx->openPage());
}

inline void BackupTest::cleanup()
{
    fx.reset();
}

inline void BackupTest::fillFiles()
{
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/2023/a.pdf"), "A"));
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/2023/B.jpg"), "B"));
    QVERIFY(writeFile(files() + QStringLiteral("文书档案/c.ofd"), "C"));
    QVERIFY(writeFile(files() + QStringLiteral("科技档案/d.pdf"), "D"));
    QVERIFY(writeFile(files() + QStringLiteral("科技档案/.hidden.pdf"), "H"));
    QVERIFY(writeFile(files() + QStringLiteral(".trash/e.pdf"), "E"));
}

inline void BackupTest::addUnit(const QString& name)
{
    BuSysCompany units(fx->business()->session());
    QCOMPARE(units.add(BuSysCompanyData(QString(), name, QStringLiteral("0001")), {}, {}), QString());
}

inline QString BackupTest::saveHolding(const QString& fonds, const QByteArray& bytes, QString* name)
{
    BuVeskArchiveCategoryLevelData* level = fileLevel();
    QStringList columns;
    QStringList values;
    for (const BuSysArchiveColumnData& column : qAsConst(level->columns)) {
        const QString value = column.isQZH()    ? fonds
                              : column.isND()   ? QStringLiteral("2024")
                              : column.isBGQX() ? QStringLiteral("永久")
                              : column.isJQWT() ? QStringLiteral("办公室")
                              : column.isZTM()  ? QStringLiteral("档案")
                                                : QString();
        if (!value.isEmpty()) {
            columns << column.sysId;
            values << value;
        }
    }
    BuArchiveCategoryLevel records(fx->business()->session(), level);
    VeskArchiveLevelRecordData record;
    QStringList none;
    const QString source = fx->tmpPath(QStringLiteral("source.txt"));
    QStringList names{source};
    if (!records.saveArchives(columns, values, record, none, 0).isEmpty() || !writeFile(source, bytes)
        || !records.updateArchive(record, {}, {}, true, names, false).isEmpty() || names.size() != 1)
        return QString();
    *name = level->category->category.name + QLatin1Char('/') + names.first();
    return writeFile(files() + *name, bytes) ? record.sysId : QString();
}

} // namespace BackupTestKit

#endif // BACKUPTESTKIT_H
