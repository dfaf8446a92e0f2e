#ifndef BUSYSARCHIVECOLUMNDATA_H
#define BUSYSARCHIVECOLUMNDATA_H

#include <QString>

// One column definition of one level of a category (sys_archives_column).
// The column's archive role is the code in the fourth group of its column-type id.
class BuSysArchiveColumnData
{
public:
    BuSysArchiveColumnData();
    explicit BuSysArchiveColumnData(int level);

    // Archive roles, by the code of the column type.
    bool isQZH() const;   // 0001 全宗号
    bool isND() const;    // 0002 年度
    bool isBGQX() const;  // 0003 保管期限
    bool isJQWT() const;  // 0004 机构(问题)
    bool isDH() const;    // 0010 档号
    bool isZTM() const;   // 0020 正题名
    bool isWH() const;    // 0022
    bool isZRZ() const;   // 0023 责任者
    bool isYS() const;    // 0024
    bool isRQ() const;    // 0025 日期
    bool isMJ() const;    // 0026
    bool isBZ() const;    // 0027
    bool isMLH() const;   // 0040
    bool isAJH() const;   // 0041
    bool isJH() const;    // 0042
    bool isJLYH() const;  // 0043
    bool isHH() const;    // 0050 盒号
    bool isJLSXH() const; // same code as isHH
    bool isWB() const;    // 1001
    bool isSZ() const;    // 1002

    // True for the data types "int" and "float".
    bool isNumber() const;

    QString sysId;
    QString archiveId;
    int level = 0;
    QString name;
    QString columnTemplateId; // id of the column type; carries the role code
    int maxSize = 0;
    bool isFix = false;
    bool isNotNull = false; // required; a required column is also on the input form
    bool isEdit = true;
    bool isTable = true; // on the input form
    int tableOrder = 100;
    bool isShow = true; // shown in record lists
    int showOrder = 100;
    bool isSearch = true; // offered in the filter dialogs
    int searchOrder = 100;
    QString realColumnName;                      // physical column of the level's record table
    QString dataType = QStringLiteral("string"); // "string", "int" or "float"; not stored
    bool visiable = true;                        // takes part in the level's lookups and lists; not stored
};

#endif // BUSYSARCHIVECOLUMNDATA_H
