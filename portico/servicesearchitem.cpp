/*
 * Searches the string columns of every level of the chosen categories for any of the keyword's
 * words. For each level it returns the matching records with their role columns. process builds
 * one or-filter per searchable column and word, maps the role columns with roleOf, and queries
 * through a BuArchiveCategoryLevel. toJson pairs each record's values with the role keys collected
 * for that level.
 */
#include "servicesearchitem.h"

#include "webapp/httpsession.h"

#include "business/buarchivecategorylevel.h"
#include "business/business.h"

#include <QJsonArray>
#include <QVector>

namespace {

// The role keys of a level's record objects, in this order.
const QStringList roleKeys = {"DH", "ND", "BGQX", "JGWT", "ZTM", "ZRZ", "RQ"};

// Returns the index of the first role flag that is set, in the order of roleKeys, or -1. A column
// flagged for two roles counts only for the first.
int roleOf(const BuSysArchiveColumnData& column)
{
    const bool roles[] = {column.isDH(),  column.isND(),  column.isBGQX(), column.isJQWT(),
                          column.isZTM(), column.isZRZ(), column.isRQ()};
    for (int i = 0; i < int(sizeof(roles) / sizeof(roles[0])); ++i) {
        if (roles[i])
            return i;
    }
    return -1;
}

} // namespace

QStringList ServiceSearchItem::requiredMenus() const
{
    return {QStringLiteral("dajs|")};
}

QString ServiceSearchItem::process(qtwebapp::HttpSession& session, QJsonObject& reply)
{
    QString businessError;
    Business* business = sessionBusiness(session, QStringLiteral("内部错误 business==null"), businessError);
    if (!business)
        return businessError;
    const QJsonValue argsValue = request.value(QLatin1String("args"));
    const QJsonArray args = argsValue.toArray();
    if (!argsValue.isArray() || args.size() != 2)
        return QStringLiteral("参数错误 1");
    if (!args.at(0).isString() || !args.at(1).isArray())
        return QStringLiteral("参数错误 2");
    const QString keyword = args.at(0).toString();
    if (keyword.isEmpty())
        return QStringLiteral("查询关键字不能为空");
    QStringList categoryIds;
    for (const QJsonValue& id : args.at(1).toArray())
        categoryIds.append(id.toString());
    // A keyword of spaces alone passes the empty check above but is refused here.
    const QStringList words = keyword.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("查询关键字不能为空");

    QList<VeskArchiveLevelData> levels;
    QList<QStringList> keys;
    QList<QList<VeskArchiveLevelRecordData>> records;
    // Only categories in the session's Business tree are searched; requested ids not found there
    // are ignored.
    for (const BuVeskCompanyData* company : qAsConst(business->archiveData.companies)) {
        if (company->company.sysId == allZeroUnit)
            continue;
        for (const BuVeskArchiveCategoryData* category : company->categories) {
            if (!categoryIds.contains(category->category.sysId))
                continue;
            for (BuVeskArchiveCategoryLevelData* level : category->levels) {
                // One slot per role key; a later column of the same role overwrites an earlier
                // one.
                QVector<QString> roleColumns(roleKeys.size());
                QList<VeskArchiveLevelFilterData> filters;
                for (const BuSysArchiveColumnData& column : qAsConst(level->columns)) {
                    if (column.isSearch && column.dataType == QLatin1String("string")) {
                        for (const QString& word : words) {
                            // Each searchable string column is paired with each word: 2 columns
                            // and 3 words give 6 or-filters.
                            VeskArchiveLevelFilterData filter(column.sysId, QStringLiteral("like"), word);
                            filter.logic = QStringLiteral("or");
                            filters.append(filter);
                        }
                    }
                    const int role = roleOf(column);
                    if (role >= 0)
                        roleColumns[role] = column.sysId;
                }
                QStringList levelKeys;
                QStringList columnIds;
                // Only roles that have a column are requested, in roleKeys order, so levelKeys and
                // columnIds stay parallel.
                for (int i = 0; i < roleColumns.size(); ++i) {
                    if (!roleColumns.at(i).isEmpty()) {
                        levelKeys.append(roleKeys.at(i));
                        columnIds.append(roleColumns.at(i));
                    }
                }
                QList<VeskArchiveLevelRecordData> found;
                // Without a searchable text column nothing of the level can match the
                // keyword: an empty filter list would list every record instead.
                if (!filters.isEmpty()) {
                    BuArchiveCategoryLevel levelOp(business->session(), level);
                    // An error on any level ends the whole request with that error.
                    const QString error = levelOp.getArchives(found, columnIds, filters, {}, 0, 0, nullptr);
                    if (!error.isEmpty())
                        return error;
                }
                // Every searched level is listed, with an empty record list when it had no filters
                // or no matches.
                levels.append(VeskArchiveLevelData(level));
                keys.append(levelKeys);
                records.append(found);
            }
        }
    }
    toJson(reply, levels, keys, records);
    return QString();
}

void ServiceSearchItem::toJson(QJsonObject& reply, QList<VeskArchiveLevelData>& levels, QList<QStringList>& keys,
                               QList<QList<VeskArchiveLevelRecordData>>& records)
{
    QJsonArray result;
    for (int i = 0; i < levels.size(); ++i) {
        const BuVeskArchiveCategoryLevelData* level = levels.at(i).categoryLevel;
        // The category and level names are read through the level data, whose category pointer is
        // dereferenced without a check.
        QJsonObject info{{"id", level->category->category.sysId},
                         {"name", level->category->category.name},
                         {"lv", level->levelTemplate.level},
                         {"lvname", level->levelTemplate.name}};
        QJsonArray rows;
        for (const VeskArchiveLevelRecordData& record : records.at(i)) {
            // value(k) pairs the k-th requested column with the k-th level key; a missing value
            // becomes an empty string.
            QJsonObject row{{"id", record.sysId}, {"fj", record.fileNumber * 2 + (record.fullSearchIndex ? 1 : 0)}};
            for (int k = 0; k < keys.at(i).size(); ++k)
                row.insert(keys.at(i).at(k), record.values.value(k));
            rows.append(row);
        }
        result.append(QJsonObject{{"info", info}, {"records", rows}});
    }
    writeSuccess(reply, result);
}
