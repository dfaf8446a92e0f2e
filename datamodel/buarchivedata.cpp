/*
 * Implements the lookups of the configuration tree. The root finds template rows. Each unit hands
 * its code down through the back pointers to its categories and levels. Each level answers column,
 * option-list and value-rule questions from its own lists. Destructors delete child nodes through
 * deleteAll, so deleting the root frees every node held in the child lists, from the top down.
 * Level queries use the helpers below, which match rules by columnId and stably sort visible
 * columns by table, show or search order. Option entries are found in two steps: the level maps a
 * column to a list name, and the category holds that list's entries.
 */
#include "buarchivedata.h"

#include <algorithm>
#include <utility>

namespace {

// Deletes the nodes of an owning list from its front, one at a time.
template <typename Node>
void deleteAll(QList<Node*>& nodes)
{
    // Each node is taken out before it is deleted, so the list ends empty and a later clear() or
    // destructor call finds nothing to delete again.
    while (!nodes.isEmpty())
        delete nodes.takeFirst();
}

template <typename Rule>
void removeRulesOf(QList<Rule>& rules, const QString& columnId)
{
    // remove_if moves every rule of other columns to the front, keeping their order, and erase
    // drops the leftover tail; with no matching rule the list is unchanged.
    rules.erase(
        std::remove_if(rules.begin(), rules.end(), [&columnId](const Rule& rule) { return rule.columnId == columnId; }),
        rules.end());
}

template <typename Rule>
bool hasRuleFor(const QList<Rule>& rules, const QString& columnId)
{
    // True when at least one rule names the column; an empty rule list gives false.
    return std::any_of(rules.cbegin(), rules.cend(),
                       [&columnId](const Rule& rule) { return rule.columnId == columnId; });
}

// Collects what `pick` takes from every rule of the column, in list order; the out-list is
// replaced only when there is at least one such rule.
template <typename Rule, typename Out, typename Pick>
bool collectRulesOf(const QList<Rule>& rules, const QString& columnId, Out& out, Pick pick)
{
    // Results go into a local list first, so a column with no rules leaves the caller's out-list
    // as it was and an earlier value survives a false return.
    Out found;
    for (const Rule& rule : rules) {
        if (rule.columnId == columnId)
            found.append(pick(rule));
    }
    if (found.isEmpty())
        return false;
    out = found;
    return true;
}

using ColumnFilter = bool (*)(const BuSysArchiveColumnData&);
using ColumnLess = bool (*)(const BuSysArchiveColumnData&, const BuSysArchiveColumnData&);

// Visible columns that pass the filter, ordered by the given order member. Columns of
// equal order keep their stored order.
QList<BuSysArchiveColumnData> sortedColumns(const QList<BuSysArchiveColumnData>& columns, ColumnFilter keep,
                                            ColumnLess less)
{
    QList<BuSysArchiveColumnData> result;
    for (const BuSysArchiveColumnData& column : columns) {
        // Hidden columns are dropped before the filter sees them, so a hidden required column is
        // not on the input form either.
        if (column.visiable && keep(column))
            result.append(column);
    }
    // With two columns both at the default order 100, the one stored first stays first.
    std::stable_sort(result.begin(), result.end(), less);
    return result;
}

// Ids come in the order of the given list, so the caller's sort order is kept.
QStringList idsOf(const QList<BuSysArchiveColumnData>& columns)
{
    QStringList ids;
    ids.reserve(columns.size());
    for (const BuSysArchiveColumnData& column : columns)
        ids.append(column.sysId);
    return ids;
}

} // namespace

// ---------------------------------------------------------------- root

BuVeskArchiveData::BuVeskArchiveData() = default;

BuVeskArchiveData::~BuVeskArchiveData()
{
    deleteAll(companies);
}

// Returns a copy of the row, so changing the result leaves the stored template untouched.
BuSysArchiveTemplateData BuVeskArchiveData::getTemplate(const QString& templateId) const
{
    for (const BuSysArchiveTemplateData& row : templates) {
        if (row.sysId == templateId)
            return row;
    }
    return BuSysArchiveTemplateData();
}

// Unit nodes are deleted and their list is left empty, so calling clear() twice, or destroying the
// root after clear(), deletes nothing twice.
void BuVeskArchiveData::clear()
{
    deleteAll(companies);
    templates.clear();
}

// ---------------------------------------------------------------- unit

BuVeskCompanyData::BuVeskCompanyData(BuVeskArchiveData* parent, BuSysCompanyData company)
    : parent(parent)
    , company(std::move(company))
{ }

BuVeskCompanyData::~BuVeskCompanyData()
{
    // Each category's destructor in turn deletes its levels and second-level nodes.
    deleteAll(categories);
}

QString BuVeskCompanyData::getQZH() const
{
    // This code is what every category and level under this unit reports through its own getQZH().
    return company.code;
}

// ---------------------------------------------------------------- category

BuVeskArchiveCategoryData::BuVeskArchiveCategoryData(BuVeskCompanyData* company, BuSysArchiveCategoryData category)
    : company(company)
    , category(std::move(category))
{ }

BuVeskArchiveCategoryData::~BuVeskArchiveCategoryData()
{
    // Only nodes held in these lists are deleted here; a level copied with the copy constructor is
    // not among them.
    deleteAll(levels);
    deleteAll(secondDirs);
}

QString BuVeskArchiveCategoryData::getQZH() const
{
    // A category with no unit gives an empty string instead of following a null pointer; levels
    // rely on this in their own getQZH().
    return company ? company->getQZH() : QString("");
}

bool BuVeskArchiveCategoryData::isCombox(QString comboxId) const
{
    // The match here is exact while getCombox() ignores case, so an id in another case can give
    // false here while getCombox() still returns entries.
    return std::any_of(comboxes.cbegin(), comboxes.cend(),
                       [&comboxId](const BuSysComboxData& entry) { return entry.comboxId == comboxId; });
}

QList<BuSysComboxData> BuVeskArchiveCategoryData::getCombox(QString comboxId) const
{
    QList<BuSysComboxData> entries;
    for (const BuSysComboxData& entry : comboxes) {
        // compare returns 0 on a match, so names differing only in letter case match.
        if (entry.comboxId.compare(comboxId, Qt::CaseInsensitive) == 0)
            entries.append(entry);
    }
    return entries;
}

BuSysArchiveColumnTemplateData BuVeskArchiveCategoryData::getColumnTemplate(QString columnTemplateId) const
{
    for (const BuSysArchiveColumnTemplateData& type : columnTemplates) {
        if (type.sysId == columnTemplateId)
            return type;
    }
    return BuSysArchiveColumnTemplateData();
}

// ---------------------------------------------------------------- level

BuVeskArchiveCategoryLevelData::BuVeskArchiveCategoryLevelData(BuVeskArchiveCategoryData* category,
                                                               BuSysArchiveTemplateData levelTemplate)
    : category(category)
    , levelTemplate(std::move(levelTemplate))
{ }

// childLevel and parentLevel are copied as they are: the copy points at the source's neighbours,
// but those neighbours still point at the source.
BuVeskArchiveCategoryLevelData::BuVeskArchiveCategoryLevelData(const BuVeskArchiveCategoryLevelData& other)
    : category(other.category)
    , levelTemplate(other.levelTemplate)
    , columns(other.columns)
    , archiveComboxes(other.archiveComboxes)
    , increasements(other.increasements)
    , fillZeros(other.fillZeros)
    , combines(other.combines)
    , links(other.links)
    , childLevel(other.childLevel)
    , parentLevel(other.parentLevel)
{ }

QString BuVeskArchiveCategoryLevelData::getQZH() const
{
    // A level with no category gives an empty string.
    return category ? category->getQZH() : QString("");
}

QList<BuSysArchiveColumnData> BuVeskArchiveCategoryLevelData::getColumns() const
{
    // Hidden columns are included here, unlike getColumnIds() and getColumn().
    return columns;
}

QStringList BuVeskArchiveCategoryLevelData::getColumnIds() const
{
    QStringList ids;
    for (const BuSysArchiveColumnData& column : columns) {
        // Only visible columns count, so places here can differ from columnPosition(): with
        // columns A (hidden) and B, B has position 1 but index 0 in this list.
        if (column.visiable)
            ids.append(column.sysId);
    }
    return ids;
}

int BuVeskArchiveCategoryLevelData::columnPosition(const QString& columnId) const
{
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).sysId == columnId)
            return i;
    }
    return -1;
}

bool BuVeskArchiveCategoryLevelData::isColumn(QString columnId) const
{
    // Hidden columns count here, so isColumn() can be true while getColumn() returns false for the
    // same id.
    return std::any_of(columns.cbegin(), columns.cend(),
                       [&columnId](const BuSysArchiveColumnData& column) { return column.sysId == columnId; });
}

bool BuVeskArchiveCategoryLevelData::getColumn(QString columnId, BuSysArchiveColumnData& column) const
{
    for (const BuSysArchiveColumnData& candidate : columns) {
        // Both the id and visibility must match; for a hidden column the out-parameter stays
        // unchanged and false is returned.
        if (candidate.sysId == columnId && candidate.visiable) {
            column = candidate;
            return true;
        }
    }
    return false;
}

bool BuVeskArchiveCategoryLevelData::getColumnByColumnTemplateid(QString suffix, BuSysArchiveColumnData& column) const
{
    for (const BuSysArchiveColumnData& candidate : columns) {
        // endsWith compares only the tail of the id, and the first such column in stored order
        // wins, whether visible or hidden.
        if (candidate.columnTemplateId.endsWith(suffix)) {
            column = candidate;
            return true;
        }
    }
    return false;
}

QString BuVeskArchiveCategoryLevelData::columnIdOfRole(const char* code) const
{
    BuSysArchiveColumnData column;
    // For code "0002" the suffix is "-0001-0002-000000000000", the same tail that
    // BuSysArchiveColumnData::hasRoleCode tests.
    const QString suffix = QLatin1String("-0001-") + QLatin1String(code) + QLatin1String("-000000000000");
    // A level without such a column gives an empty string, so callers test isEmpty() rather than a
    // bool.
    return getColumnByColumnTemplateid(suffix, column) ? column.sysId : QString("");
}

// Each role getter below only names a role code; the lookup and the empty result come from
// columnIdOfRole().
QString BuVeskArchiveCategoryLevelData::getQZHColumnid() const
{
    return columnIdOfRole("0001");
}
QString BuVeskArchiveCategoryLevelData::getNDColumnid() const
{
    return columnIdOfRole("0002");
}
QString BuVeskArchiveCategoryLevelData::getBGQXColumnid() const
{
    return columnIdOfRole("0003");
}
QString BuVeskArchiveCategoryLevelData::getJGWTColumnid() const
{
    return columnIdOfRole("0004");
}
QString BuVeskArchiveCategoryLevelData::getDHColumnid() const
{
    return columnIdOfRole("0010");
}
QString BuVeskArchiveCategoryLevelData::getHHColumnid() const
{
    return columnIdOfRole("0050");
}

QList<BuSysArchiveColumnData> BuVeskArchiveCategoryLevelData::getTableColumns() const
{
    // A column is on the input form when marked for it or when required, ordered by tableOrder;
    // each call rebuilds and sorts a fresh list.
    return sortedColumns(
        columns, [](const BuSysArchiveColumnData& c) { return c.isTable || c.isNotNull; }, &compareTableColumnData);
}

QList<BuSysArchiveColumnData> BuVeskArchiveCategoryLevelData::getShowColumns() const
{
    // Columns marked for record lists, ordered by showOrder.
    return sortedColumns(
        columns, [](const BuSysArchiveColumnData& c) { return c.isShow; }, &compareShowColumnData);
}

QList<BuSysArchiveColumnData> BuVeskArchiveCategoryLevelData::getSearchColumns() const
{
    // Columns offered in filter dialogs, ordered by searchOrder.
    return sortedColumns(
        columns, [](const BuSysArchiveColumnData& c) { return c.isSearch; }, &compareSearchColumnData);
}

QStringList BuVeskArchiveCategoryLevelData::getTableColumnIds() const
{
    // The id getters repeat the filter and sort of their column getters on each call.
    return idsOf(getTableColumns());
}
QStringList BuVeskArchiveCategoryLevelData::getShowColumnIds() const
{
    return idsOf(getShowColumns());
}
QStringList BuVeskArchiveCategoryLevelData::getSearchColumnIds() const
{
    return idsOf(getSearchColumns());
}

bool BuVeskArchiveCategoryLevelData::isComboxColumn(QString columnId) const
{
    // True for any binding, even one whose list has no entries, where getCombox() still returns
    // false.
    return hasRuleFor(archiveComboxes, columnId);
}

QString BuVeskArchiveCategoryLevelData::getComboxid(QString columnId) const
{
    // The first binding of the column gives the list name; an unbound column gives an empty
    // string.
    for (const BuSysArchiveComboxData& binding : archiveComboxes) {
        if (binding.columnId == columnId)
            return binding.comboxId;
    }
    return QString("");
}

bool BuVeskArchiveCategoryLevelData::getCombox(QString columnId, QList<BuSysComboxData>& items) const
{
    // A column bound more than once takes the list of its last binding.
    QString comboxId;
    for (const BuSysArchiveComboxData& binding : archiveComboxes) {
        if (binding.columnId == columnId)
            comboxId = binding.comboxId;
    }
    // An empty list name or a level with no category gives false and leaves items unchanged.
    if (comboxId.isEmpty() || !category)
        return false;
    // The category compares list names ignoring case, so the binding's case need not match the
    // list's.
    const QList<BuSysComboxData> entries = category->getCombox(comboxId);
    // A list with no entries also gives false, so a true result always carries at least one item.
    if (entries.isEmpty())
        return false;
    items = entries;
    return true;
}

bool BuVeskArchiveCategoryLevelData::isInc(QString columnId) const
{
    return hasRuleFor(increasements, columnId);
}

bool BuVeskArchiveCategoryLevelData::getInc(QString columnId, QStringList& conditionColumnIds) const
{
    // Every increasement rule of the column adds its condition column in rule order: two rules for
    // column X with conditions A and B give [A, B].
    return collectRulesOf(increasements, columnId, conditionColumnIds,
                          [](const BuSysArchiveIncreasementData& rule) { return rule.conditionColumnId; });
}

void BuVeskArchiveCategoryLevelData::clearInc(QString columnId)
{
    // Every increasement rule of the column is removed, so isInc() is false for it afterwards.
    removeRulesOf(increasements, columnId);
}

bool BuVeskArchiveCategoryLevelData::isCombine(QString columnId) const
{
    return hasRuleFor(combines, columnId);
}

bool BuVeskArchiveCategoryLevelData::getCombine(QString columnId, QList<BuSysArchiveCombineData>& parts) const
{
    // Each combine row is taken whole, so the parts keep the order of the rule list.
    return collectRulesOf(combines, columnId, parts, [](const BuSysArchiveCombineData& part) { return part; });
}

void BuVeskArchiveCategoryLevelData::clearCombine(QString columnId)
{
    // Every combine row of the column is removed; rows of other columns keep their order.
    removeRulesOf(combines, columnId);
}

bool BuVeskArchiveCategoryLevelData::isFillZero(QString columnId) const
{
    return hasRuleFor(fillZeros, columnId);
}

bool BuVeskArchiveCategoryLevelData::getFillZero(QString columnId, int& length) const
{
    // Only the first fill-zero rule of the column is read; length is unchanged on false.
    for (const BuSysArchiveFillZeroData& rule : fillZeros) {
        if (rule.columnId == columnId) {
            length = rule.length;
            return true;
        }
    }
    return false;
}

bool BuVeskArchiveCategoryLevelData::compareTableColumnData(const BuSysArchiveColumnData& a,
                                                            const BuSysArchiveColumnData& b)
{
    // Strict less-than, as stable_sort needs: equal orders compare false both ways, which keeps
    // the stored order.
    return a.tableOrder < b.tableOrder;
}

bool BuVeskArchiveCategoryLevelData::compareShowColumnData(const BuSysArchiveColumnData& a,
                                                           const BuSysArchiveColumnData& b)
{
    return a.showOrder < b.showOrder;
}

bool BuVeskArchiveCategoryLevelData::compareSearchColumnData(const BuSysArchiveColumnData& a,
                                                             const BuSysArchiveColumnData& b)
{
    return a.searchOrder < b.searchOrder;
}

// ---------------------------------------------------------------- second-level node

BuVeskArchiveCategorySecondDirData::BuVeskArchiveCategorySecondDirData(BuVeskArchiveCategoryData* category,
                                                                       BuSysComboxData combox)
    : category(category)
    , combox(std::move(combox))
{ }

// The copy shares the category pointer but is not in that category's secondDirs, so the category's
// destructor never deletes it.
BuVeskArchiveCategorySecondDirData::BuVeskArchiveCategorySecondDirData(const BuVeskArchiveCategorySecondDirData& other)
    = default;
