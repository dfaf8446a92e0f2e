/*
 * Builds the full-text result. search maps each chosen category to its last level, asks
 * BuIndexFollow for hits in those categories, and keeps one record per hit with that level, the
 * record id and the displayed fields. data shows the level title in column 0, an attachment icon
 * in column 1 on every row, and the index fields from column 2 on.
 */
#include "dajsfull_contentmodel.h"

#include "mainwindow.h"
#include "searchpagesupport.h"
#include "userdataforui.h"

#include "business/buindexfollow.h"
#include "business/business.h"
#include "datamodel/buarchivedata.h"

#include <QIcon>

DajsFullContentModel::DajsFullContentModel(QObject* parent)
    : SearchResultModel(parent)
{ }

void DajsFullContentModel::search(UserDataForUI* userdata, QList<BuVeskArchiveCategoryData*> categories, QString& text)
{
    // The reset begins before the lists are cleared, so views never read them half-built.
    beginResetModel();
    categoryLevels.clear();
    records.clear();
    QStringList categoryIds;
    for (BuVeskArchiveCategoryData* category : qAsConst(categories)) {
        // A category without levels is left out of the ids, so the index is not asked about it.
        if (category->levels.isEmpty())
            continue;
        // A second category with the same id replaces the first one's level here.
        categoryLevels.insert(category->category.sysId, category->levels.last());
        categoryIds.append(category->category.sysId);
    }
    {
        // The index as the store holds it now: what it still owes the store
        // is completed first, or read from the store.
        const QList<QStringList> hits = BuIndexFollow::search(
            userdata->business->archiveData, MainWindow::m_appPath, userdata->dataPath, text,
            {QStringLiteral("CATID"), QStringLiteral("AID"), QStringLiteral("DH"), QStringLiteral("ND"),
             QStringLiteral("BGQX"), QStringLiteral("JQWT"), QStringLiteral("ZTM"), QStringLiteral("ZRZ"),
             QStringLiteral("RQ")},
            {QStringLiteral("CATID"), QStringLiteral("ND"), QStringLiteral("BGQX"), QStringLiteral("JQWT")},
            QStringLiteral("TEXT"), categoryIds, false, nullptr, 0, 0, nullptr);
        records.reserve(hits.size());
        for (const QStringList& hit : hits) {
            // Each hit holds the requested fields in order: CATID, AID, then the seven shown ones.
            // A hit shorter than two fields has no record id and is dropped.
            if (hit.size() < 2)
                continue;
            BuVeskArchiveCategoryLevelData* level = categoryLevels.value(hit.at(0), nullptr);
            // A hit from a category not mapped above is dropped.
            if (!level)
                continue;
            DajsFullContentRecord record;
            record.categoryLevel = level;
            record.recordId = hit.at(1);
            // For the hit {"c1", "a9", "X", …}, the record has category c1 and id a9, and column 2
            // shows X.
            record.values = hit.mid(2);
            records.append(record);
        }
    }
    endResetModel();
}

DajsFullContentRecord DajsFullContentModel::getRecord(int row) const
{
    // A row outside the result gives a default record with a null level, which the double-click
    // handler checks for.
    if (row < 0 || row >= records.size())
        return DajsFullContentRecord();
    return records.at(row);
}

int DajsFullContentModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : records.size();
}

QVariant DajsFullContentModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= records.size() || index.column() >= headers.size())
        return QVariant();
    const DajsFullContentRecord& record = records.at(index.row());
    if (!record.categoryLevel)
        return QVariant();
    const int column = index.column();
    if (role == Qt::SizeHintRole)
        return cellSize(column);
    if (column == 0)
        return role == Qt::DisplayRole ? QVariant(SearchPageSupport::levelTitle(record.categoryLevel)) : QVariant();
    if (column == 1)
        return role == Qt::DecorationRole ? QVariant(QIcon(QStringLiteral(":icon/attachment.png"))) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    // A hit with fewer fields gives empty cells in the columns it lacks.
    return record.values.value(column - 2);
}
