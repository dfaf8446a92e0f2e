/*
 * Builds the catalogue search result. For each level of the chosen categories, search makes one
 * "like" condition per keyword on each searchable string column, all joined with "or". It runs the
 * level queries one after another through runLevelQuery, then puts the whole result in place under
 * a single model reset. levelDatas and columnMaps are parallel lists with one entry per level. A
 * table row is a position in the levels' records laid end to end, which getleveldata maps back to
 * a level and a row within it. data shows the level title in column 0, an attachment icon in
 * column 1, and the role-mapped values from column 2 on.
 */
#include "dajs_contentmodel.h"

#include "levelquerythread.h"
#include "searchpagesupport.h"
#include "userdataforui.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "datamodel/veskarchiveleveldata.h"

#include <QIcon>

namespace {

// The number of role slots. It sizes every column map, so table columns 2 to 8 read slots 0 to 6.
const int roleCount = 7;

// The role slot of a column: DH, ND, BGQX, JQWT, ZTM, ZRZ, RQ; -1 for none.
int roleSlot(const BuSysArchiveColumnData& column)
{
    const bool roles[roleCount] = {column.isDH(),  column.isND(),  column.isBGQX(), column.isJQWT(),
                                   column.isZTM(), column.isZRZ(), column.isRQ()};
    // The first true flag wins: a column that is both DH and RQ lands in slot 0.
    for (int i = 0; i < roleCount; ++i) {
        if (roles[i])
            return i;
    }
    return -1;
}

// One level of a search: its keyword conditions, and what its query found.
struct LevelQuery
{
    BuVeskArchiveCategoryLevelData* level = nullptr;
    QList<VeskArchiveLevelFilterData> conditions;
    QList<VeskArchiveLevelRecordData> records;
    // Empty when the query succeeded; a non-empty error makes the result drop this level's
    // records.
    QString error;
};

} // namespace

DajsContentModel::DajsContentModel(QObject* parent)
    : SearchResultModel(parent)
{ }

DajsContentModel::~DajsContentModel()
{
    clearResult();
}

void DajsContentModel::clearResult()
{
    // Both lists own their entries, so they are deleted before being emptied; this runs at each
    // new result and at destruction.
    qDeleteAll(levelDatas);
    levelDatas.clear();
    qDeleteAll(columnMaps);
    columnMaps.clear();
}

QStringList DajsContentModel::search(UserDataForUI* userdata, QList<BuVeskArchiveCategoryData*> categories,
                                     QStringList& keywords, const Progress& progress)
{
    // Reset so that wasCancelled reports only on this search.
    cancelled = false;
    QList<LevelQuery> queries;
    QList<QList<int>> maps;
    for (BuVeskArchiveCategoryData* category : qAsConst(categories)) {
        for (BuVeskArchiveCategoryLevelData* level : qAsConst(category->levels)) {
            LevelQuery query;
            query.level = level;
            QList<int> map;
            // Every slot starts at -1, so a role the level lacks gives an empty cell rather than
            // another column's value.
            for (int i = 0; i < roleCount; ++i)
                map.append(-1);
            // Counts every column of the level, searchable or not, because data uses it as the
            // index into a record's values.
            int position = 0;
            for (const BuSysArchiveColumnData& column : qAsConst(level->columns)) {
                // With keywords {a, b} and two searchable string columns this adds four
                // conditions. With no keywords it adds none, and the level is skipped below.
                if (column.isSearch && column.dataType == QLatin1String("string")) {
                    for (const QString& keyword : qAsConst(keywords)) {
                        VeskArchiveLevelFilterData condition(column.sysId, QStringLiteral("like"), keyword);
                        condition.logic = QStringLiteral("or");
                        query.conditions.append(condition);
                    }
                }
                const int slot = roleSlot(column);
                // If two columns claim the same role, the later column's position overwrites the
                // earlier one.
                if (slot >= 0)
                    map[slot] = position;
                ++position;
            }
            queries.append(query);
            // Appended together with the query, so index i of maps always belongs to queries[i].
            maps.append(map);
        }
    }

    // The queries run one after the other on a worker thread; the result is put
    // in place only at the end, so the views never see a half-built model.
    void* session = userdata->business ? userdata->business->session() : nullptr;
    QStringList failures;
    const int count = queries.size();
    for (int i = 0; i < count && !cancelled; ++i) {
        LevelQuery& query = queries[i];
        // A level without a searchable text column cannot hold the keywords.
        if (query.conditions.isEmpty() || !session)
            continue;
        const QString title = SearchPageSupport::levelTitle(query.level);
        // Answering false before a level starts stops the search at once. The levels not yet run
        // still get an entry below, with no records.
        if (progress && !progress(i, count, title)) {
            cancelled = true;
            break;
        }
        // The first function runs the query, and the second is polled while it runs. The captured
        // query reference stays valid because queries is not resized during the loop. A false
        // result means the poll asked to stop.
        const bool finished = runLevelQuery(
            [&query, session]() {
                BuArchiveCategoryLevel levelOp(session, query.level);
                query.error = levelOp.loadArchives(query.records, query.conditions, {}, 0, 0, nullptr);
            },
            [&]() { return !progress || progress(i, count, title); });
        // The error is recorded even when the search was stopped during this level, since the
        // query still ended.
        if (!query.error.isEmpty())
            failures.append(title + QStringLiteral("：") + query.error);
        if (!finished) {
            // Stopped while the level's query ran: the query ended all the same, so
            // only the levels still to search are missing.
            for (int j = i + 1; j < count && !cancelled; ++j)
                cancelled = !queries.at(j).conditions.isEmpty();
            break;
        }
    }

    // Every query gets an entry, even one that was skipped or failed, so that entry simply
    // contributes zero rows.
    beginResetModel();
    clearResult();
    for (int i = 0; i < queries.size(); ++i) {
        auto* levelData = new VeskArchiveLevelData(queries.at(i).level);
        // A failed level's records are dropped, whatever the query left in them.
        if (queries.at(i).error.isEmpty())
            levelData->records = std::move(queries[i].records);
        levelDatas.append(levelData);
        columnMaps.append(new QList<int>(maps.at(i)));
    }
    endResetModel();
    return failures;
}

// Walks the levels, subtracting each one's record count. With counts 3, 0 and 5, row 4 gives rest
// 1 after level 0, skips the empty level 1, and returns level 2 with levelRow 1. A row that is
// negative or past the total gives null.
VeskArchiveLevelData* DajsContentModel::getleveldata(int row, int& levelRow, QList<int>** columnMap) const
{
    if (row >= 0) {
        int rest = row;
        for (int i = 0; i < levelDatas.size(); ++i) {
            const int n = levelDatas.at(i)->getRecordsCount();
            if (rest < n) {
                levelRow = rest;
                if (columnMap)
                    *columnMap = columnMaps.at(i);
                return levelDatas.at(i);
            }
            rest -= n;
        }
    }
    levelRow = -1;
    if (columnMap)
        *columnMap = nullptr;
    return nullptr;
}

int DajsContentModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // The sum must match getleveldata's walk, or rows past the last level would find no data.
    int rows = 0;
    for (const VeskArchiveLevelData* levelData : levelDatas)
        rows += levelData->getRecordsCount();
    return rows;
}

QVariant DajsContentModel::data(const QModelIndex& index, int role) const
{
    // Columns past the header count show nothing.
    if (!index.isValid() || index.column() >= headers.size())
        return QVariant();
    // Answered before the level lookup, so every row gets its column's size.
    if (role == Qt::SizeHintRole)
        return cellSize(index.column());
    int levelRow = -1;
    QList<int>* map = nullptr;
    const VeskArchiveLevelData* levelData = getleveldata(index.row(), levelRow, &map);
    if (!levelData)
        return QVariant();
    const VeskArchiveLevelRecordData& record = levelData->records.at(levelRow);
    const int column = index.column();
    if (column == 0)
        return role == Qt::DisplayRole ? QVariant(SearchPageSupport::levelTitle(levelData->categoryLevel)) : QVariant();
    if (column == 1) {
        // The icon appears only when the record has attachments.
        if (role == Qt::DecorationRole && record.fileNumber != 0)
            return QIcon(QStringLiteral(":icon/attachment.png"));
        return QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    // A slot past the map, a role with no column, or a position past the record's values each give
    // an empty cell.
    const int position = map ? map->value(column - 2, -1) : -1;
    if (position < 0 || position >= record.values.size())
        return QVariant();
    return record.values.at(position);
}
