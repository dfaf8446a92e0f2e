#ifndef BUARCHIVEDATA_H
#define BUARCHIVEDATA_H

#include <QList>
#include <QString>
#include <QStringList>

#include "busysarchiveattachmentdata.h"
#include "busysarchivecategorydata.h"
#include "busysarchivecolumndata.h"
#include "busysarchivecolumntemplatedata.h"
#include "busysarchivecombinedata.h"
#include "busysarchivecomboxdata.h"
#include "busysarchivefillzerodata.h"
#include "busysarchiveincreasementdata.h"
#include "busysarchivelinkdata.h"
#include "busysarchiveorderdata.h"
#include "busysarchivereportdata.h"
#include "busysarchivetemplatedata.h"
#include "busyscomboxdata.h"
#include "busyscompanydata.h"

// The in-memory configuration tree: root -> units -> categories -> levels (chained to
// their neighbours) and second-level catalogue nodes. Parents own their children through
// the raw pointers of their lists; back pointers and the level chain own nothing.
// Constructors never insert a node into its parent's list: the builder appends it.

class BuVeskCompanyData;
class BuVeskArchiveCategoryData;
class BuVeskArchiveCategoryLevelData;
class BuVeskArchiveCategorySecondDirData;

class BuVeskArchiveData
{
public:
    BuVeskArchiveData();
    ~BuVeskArchiveData();
    BuVeskArchiveData(const BuVeskArchiveData&) = delete;
    BuVeskArchiveData& operator=(const BuVeskArchiveData&) = delete;

    // The first template row with that id (the header row, level 0, in the store's
    // order); a default row when there is none.
    BuSysArchiveTemplateData getTemplate(const QString& templateId) const;
    // Deletes every unit node and empties the template rows; the root stays usable.
    void clear();

    QList<BuVeskCompanyData*> companies;
    QList<BuSysArchiveTemplateData> templates;
};

class BuVeskCompanyData
{
public:
    BuVeskCompanyData(BuVeskArchiveData* parent, BuSysCompanyData company);
    ~BuVeskCompanyData();
    BuVeskCompanyData(const BuVeskCompanyData&) = delete;
    BuVeskCompanyData& operator=(const BuVeskCompanyData&) = delete;

    QString getQZH() const;

    BuVeskArchiveData* parent = nullptr;
    BuSysCompanyData company;
    QList<BuVeskArchiveCategoryData*> categories;
};

class BuVeskArchiveCategoryData
{
public:
    BuVeskArchiveCategoryData(BuVeskCompanyData* company, BuSysArchiveCategoryData category);
    ~BuVeskArchiveCategoryData();
    BuVeskArchiveCategoryData(const BuVeskArchiveCategoryData&) = delete;
    BuVeskArchiveCategoryData& operator=(const BuVeskArchiveCategoryData&) = delete;

    QString getQZH() const;
    // Exact comparison of the list name.
    bool isCombox(QString comboxId) const;
    // Entries of the list, list names compared ignoring case, in list order.
    QList<BuSysComboxData> getCombox(QString comboxId) const;
    // The first column type with that id; a default column type when there is none.
    BuSysArchiveColumnTemplateData getColumnTemplate(QString columnTemplateId) const;

    BuVeskCompanyData* company = nullptr;
    BuSysArchiveCategoryData category;
    QList<BuSysComboxData> comboxes;
    QList<BuSysArchiveColumnTemplateData> columnTemplates;
    QList<BuVeskArchiveCategoryLevelData*> levels;
    QList<BuVeskArchiveCategorySecondDirData*> secondDirs;
};

class BuVeskArchiveCategoryLevelData
{
public:
    BuVeskArchiveCategoryLevelData(BuVeskArchiveCategoryData* category, BuSysArchiveTemplateData levelTemplate);
    // Partial copy: everything but the attachment parts, reports and sort keys; the
    // category and neighbour pointers are those of the source. The copy belongs to
    // no category and is deleted by whoever made it.
    BuVeskArchiveCategoryLevelData(const BuVeskArchiveCategoryLevelData& other);
    BuVeskArchiveCategoryLevelData& operator=(const BuVeskArchiveCategoryLevelData&) = delete;

    QString getQZH() const;

    QList<BuSysArchiveColumnData> getColumns() const;
    QStringList getColumnIds() const;
    // The position of a column's value in every record of the level (its place
    // in getColumns(), hidden columns included); -1 when the level has no such column.
    int columnPosition(const QString& columnId) const;
    bool isColumn(QString columnId) const;
    bool getColumn(QString columnId, BuSysArchiveColumnData& column) const;
    bool getColumnByColumnTemplateid(QString suffix, BuSysArchiveColumnData& column) const;

    QString getQZHColumnid() const;
    QString getNDColumnid() const;
    QString getBGQXColumnid() const;
    QString getJGWTColumnid() const;
    QString getDHColumnid() const;
    QString getHHColumnid() const;

    QList<BuSysArchiveColumnData> getTableColumns() const;
    QList<BuSysArchiveColumnData> getShowColumns() const;
    QList<BuSysArchiveColumnData> getSearchColumns() const;
    QStringList getTableColumnIds() const;
    QStringList getShowColumnIds() const;
    QStringList getSearchColumnIds() const;

    bool isComboxColumn(QString columnId) const;
    QString getComboxid(QString columnId) const;
    bool getCombox(QString columnId, QList<BuSysComboxData>& items) const;

    bool isInc(QString columnId) const;
    bool getInc(QString columnId, QStringList& conditionColumnIds) const;
    void clearInc(QString columnId);

    bool isCombine(QString columnId) const;
    bool getCombine(QString columnId, QList<BuSysArchiveCombineData>& parts) const;
    void clearCombine(QString columnId);

    bool isFillZero(QString columnId) const;
    bool getFillZero(QString columnId, int& length) const;

    static bool compareTableColumnData(const BuSysArchiveColumnData& a, const BuSysArchiveColumnData& b);
    static bool compareShowColumnData(const BuSysArchiveColumnData& a, const BuSysArchiveColumnData& b);
    static bool compareSearchColumnData(const BuSysArchiveColumnData& a, const BuSysArchiveColumnData& b);

    BuVeskArchiveCategoryData* category = nullptr;
    BuSysArchiveTemplateData levelTemplate;
    QList<BuSysArchiveColumnData> columns; // stored order = order of every record's values
    QList<BuSysArchiveComboxData> archiveComboxes;
    QList<BuSysArchiveIncreasementData> increasements;
    QList<BuSysArchiveFillZeroData> fillZeros;
    QList<BuSysArchiveCombineData> combines;
    QList<BuSysArchiveLinkData> links;
    QList<BuSysArchiveAttachmentData> attachments;
    QList<BuSysArchiveReportData> reports;
    QList<BuSysArchiveOrderData> orders;
    BuVeskArchiveCategoryLevelData* childLevel = nullptr;  // next lower level, not owned
    BuVeskArchiveCategoryLevelData* parentLevel = nullptr; // next upper level, not owned

private:
    QString columnIdOfRole(const char* code) const;
};

class BuVeskArchiveCategorySecondDirData
{
public:
    BuVeskArchiveCategorySecondDirData(BuVeskArchiveCategoryData* category, BuSysComboxData combox);
    BuVeskArchiveCategorySecondDirData(const BuVeskArchiveCategorySecondDirData& other);
    BuVeskArchiveCategorySecondDirData& operator=(const BuVeskArchiveCategorySecondDirData&) = default;

    BuVeskArchiveCategoryData* category = nullptr;
    BuSysComboxData combox; // name shown, code filtered on
};

#endif // BUARCHIVEDATA_H
