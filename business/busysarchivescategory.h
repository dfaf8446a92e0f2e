#ifndef BUSYSARCHIVESCATEGORY_H
#define BUSYSARCHIVESCATEGORY_H

#include <QList>
#include <QString>

#include "datamodel/buarchivedata.h"

// The archive categories of one unit: lists them, creates one from a template
// (category row, record tables, attachment-file table, optionally a copy of
// another category's configuration), removes one, and saves the whole
// configuration of one level in one transaction.
class BuSysArchivesCategory
{
public:
    BuSysArchivesCategory(void* session, QString companyId);

    void refresh();
    QString remove(QString categoryId);
    QString add(BuSysArchiveCategoryData category, QList<BuSysArchiveTemplateData> templateRows,
                QString copyFromCategoryId);
    QString save(BuVeskArchiveCategoryLevelData* level, bool withOptions);
    // The removed categories (of every unit), whose records keep their rows
    // of files and their folders; "" or the reason.
    QString removedList(QList<BuSysArchiveCategoryData>* removed) const;

    QList<BuSysArchiveCategoryData> rows;
    void* sessionHandle = nullptr; // a Session*, not owned
    QString companyId;

private:
    // The name's own faults: empty, or not usable as a folder name.
    QString checkNewName(const QString& name) const;
    // The name against every other category; run inside the add's transaction.
    QString checkNameFree(const QString& name) const;
    // The name's folder against the removed categories; run inside the add's transaction.
    QString checkFolderFree(const QString& name) const;
    QString saveSections(BuVeskArchiveCategoryLevelData* level, bool withOptions);
};

#endif // BUSYSARCHIVESCATEGORY_H
