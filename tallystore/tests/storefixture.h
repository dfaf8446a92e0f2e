#ifndef STOREFIXTURE_H
#define STOREFIXTURE_H

#include <QString>
#include <QStringList>

#include "datamodel/buarchivedata.h"
#include "datamodel/busysarchiveorderdata.h"
#include "datamodel/veskarchiveleveldata.h"
#include "testsupport/testdatabase.h"

// A fresh database file with the system tables, and small helpers to look at it.
class StoreFixture : public TestDatabase
{ };

// One column definition for a test level.
struct TestColumn
{
    QString id;
    QString physical;
    QString roleCode; // 4-digit code of the column type, or empty
    QString dataType = QStringLiteral("string");
    bool visible = true;
};

// A unit with one category of one or more levels, built in memory the way the
// business layer builds it, with the record and attachment tables created.
class TestCategory
{
public:
    TestCategory(const QString& tableName, int levelCount, const QList<TestColumn>& columns, int colCount = 10);
    ~TestCategory();

    BuVeskArchiveCategoryLevelData* level(int i) const;
    // Stores the category's row and creates its record tables and its
    // attachment-file table; "" on success.
    QString createTables();

    BuVeskArchiveData root;
    BuVeskCompanyData* company = nullptr;
    BuVeskArchiveCategoryData* category = nullptr;
    int colCount;
};

// "column|op|value|logic" to a filter.
VeskArchiveLevelFilterData filterOf(const QString& text);
// "column|number|desc" to a sort key ("C8|number|desc", "C7||").
BuSysArchiveOrderData orderOf(const QString& text);

#endif // STOREFIXTURE_H
