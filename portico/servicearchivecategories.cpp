/*
 * Turns the session's Business archive configuration into one JSON tree for the client. toJson
 * walks business->archiveData and writes the archive templates, then each company as a unit
 * holding its categories. categoryJson adds a category's combo options, column templates, levels
 * and second dirs. levelJson adds a level's columns and its six rule lists. ruleJson and rulesJson
 * build every rule object from the three shared members plus a per-type list, so each rule kind
 * needs only a short lambda. Each call rebuilds the whole tree from the data in memory.
 */
#include "servicearchivecategories.h"

#include "webapp/httpsession.h"

#include "business/business.h"

#include <QJsonArray>

namespace {

// One combo option as the client sees it; archiveId goes out under the key categoryid, as it does
// in the column and rule objects.
QJsonObject optionJson(const BuSysComboxData& option)
{
    return QJsonObject{{"id", option.sysId},
                       {"categoryid", option.archiveId},
                       {"comboxid", option.comboxId},
                       {"name", option.name},
                       {"code", option.code}};
}

// Keeps the input order; an empty list gives an empty array.
QJsonArray optionsJson(const QList<BuSysComboxData>& options)
{
    QJsonArray array;
    for (const BuSysComboxData& option : options)
        array.append(optionJson(option));
    return array;
}

// One column definition with its flags and orders copied as they are; dataType goes out under the
// key type.
QJsonObject columnJson(const BuSysArchiveColumnData& c)
{
    return QJsonObject{{"id", c.sysId},
                       {"categoryid", c.archiveId},
                       {"level", c.level},
                       {"name", c.name},
                       {"columnTemplateid", c.columnTemplateId},
                       {"maxsize", c.maxSize},
                       {"isfix", c.isFix},
                       {"isnotnull", c.isNotNull},
                       {"isedit", c.isEdit},
                       {"istable", c.isTable},
                       {"tableOrder", c.tableOrder},
                       {"isshow", c.isShow},
                       {"showOrder", c.showOrder},
                       {"issearch", c.isSearch},
                       {"searchOrder", c.searchOrder},
                       {"type", c.dataType},
                       {"visiable", c.visiable}};
}

// The three members every per-level rule carries, then its own.
template <typename Rule>
QJsonObject ruleJson(const Rule& rule, std::initializer_list<QPair<QString, QJsonValue>> own)
{
    // The own members are inserted after the shared three, so an own key named id, categoryid or
    // level would replace the shared value; none of the callers here passes one.
    QJsonObject object{{"id", rule.sysId}, {"categoryid", rule.archiveId}, {"level", rule.level}};
    for (const auto& member : own)
        object.insert(member.first, member.second);
    return object;
}

// Converts each rule with convert in list order. An empty list yields an empty array, so every
// rule key is present in a level object even when the level has no rules of that kind.
template <typename Rule, typename Convert>
QJsonArray rulesJson(const QList<Rule>& rules, Convert convert)
{
    QJsonArray array;
    for (const Rule& rule : rules)
        array.append(convert(rule));
    return array;
}

// level is dereferenced without a check, so every entry of a category's levels must be non-null.
// tid, name, level and columnCount come from the level template, not from the level itself.
QJsonObject levelJson(const BuVeskArchiveCategoryLevelData* level)
{
    QJsonArray columns;
    for (const BuSysArchiveColumnData& column : level->columns)
        columns.append(columnJson(column));
    QJsonObject object{{"tid", level->levelTemplate.sysId},
                       {"name", level->levelTemplate.name},
                       {"level", level->levelTemplate.level},
                       {"columnCount", level->levelTemplate.colCount},
                       {"columns", columns}};
    object.insert(QStringLiteral("comboxes"), rulesJson(level->archiveComboxes, [](const BuSysArchiveComboxData& r) {
                      return ruleJson(r, {{"columnid", r.columnId}, {"comboxid", r.comboxId}});
                  }));
    object.insert(QStringLiteral("inc"), rulesJson(level->increasements, [](const BuSysArchiveIncreasementData& r) {
                      return ruleJson(r, {{"columnid", r.columnId}, {"conditionColumnid", r.conditionColumnId}});
                  }));
    object.insert(QStringLiteral("fillzero"), rulesJson(level->fillZeros, [](const BuSysArchiveFillZeroData& r) {
                      return ruleJson(r, {{"columnid", r.columnId}, {"length", r.length}});
                  }));
    // The client reads these keys as spelled here.
    object.insert(QStringLiteral("combine"), rulesJson(level->combines, [](const BuSysArchiveCombineData& r) {
                      return ruleJson(r, {{"columnid", r.columnId},
                                          {"conditonString", r.conditionString},
                                          {"iscolumni", r.isColumnId}});
                  }));
    object.insert(QStringLiteral("link"), rulesJson(level->links, [](const BuSysArchiveLinkData& r) {
                      return ruleJson(r, {{"columnid", r.columnId}, {"nextcolumnid", r.nextColumnId}});
                  }));
    // Attachment rules carry no columnid: only the condition text and the isColumnId flag follow
    // the shared members.
    object.insert(QStringLiteral("attachment"), rulesJson(level->attachments, [](const BuSysArchiveAttachmentData& r) {
                      return ruleJson(r, {{"conditionString", r.conditionString}, {"iscolumnid", r.isColumnId}});
                  }));
    return object;
}

QJsonObject categoryJson(const BuVeskArchiveCategoryData* category)
{
    QJsonArray columnTemplates;
    for (const BuSysArchiveColumnTemplateData& t : category->columnTemplates) {
        // Column templates are built inline because their members are not the id, categoryid and
        // level triple that ruleJson writes.
        columnTemplates.append(QJsonObject{{"id", t.sysId},
                                           {"archiveTemplateid", t.templateId},
                                           {"name", t.name},
                                           {"size", t.size},
                                           {"fixsize", t.fixSize},
                                           {"type", t.type}});
    }
    QJsonArray levels;
    // Levels go out in the order the category holds them, and levelJson dereferences each entry.
    for (const BuVeskArchiveCategoryLevelData* level : category->levels)
        levels.append(levelJson(level));
    QJsonArray dirs;
    for (const BuVeskArchiveCategorySecondDirData* dir : category->secondDirs)
        dirs.append(QJsonObject{{"name", dir->combox.name}, {"code", dir->combox.code}});
    return QJsonObject{{"id", category->category.sysId},
                       {"name", category->category.name},
                       {"templateid", category->category.templateId},
                       {"combox", optionsJson(category->comboxes)},
                       {"columnTemplate", columnTemplates},
                       {"level", levels},
                       {"dir", dirs}};
}

} // namespace

QString ServiceArchiveCategories::process(qtwebapp::HttpSession& session, QJsonObject& reply)
{
    // process adds nothing of its own: the whole reply comes from toJson.
    return toJson(session, reply);
}

QString ServiceArchiveCategories::toJson(qtwebapp::HttpSession& session, QJsonObject& reply)
{
    QString error;
    // Without a Business in the session, the error filled in by sessionBusiness is returned and
    // reply stays untouched.
    Business* business = sessionBusiness(session, QStringLiteral("内部错误 business==null"), error);
    if (!business)
        return error;

    QJsonArray templates;
    // Templates are listed once at the root, not per unit.
    for (const BuSysArchiveTemplateData& t : qAsConst(business->archiveData.templates)) {
        templates.append(
            QJsonObject{{"id", t.sysId}, {"name", t.name}, {"level", t.level}, {"columnCount", t.colCount}});
    }
    QJsonArray units;
    for (const BuVeskCompanyData* company : qAsConst(business->archiveData.companies)) {
        // The company whose id equals allZeroUnit is not listed among the units; that id is given
        // to the root object instead.
        if (company->company.sysId == allZeroUnit)
            continue;
        QJsonArray categories;
        for (const BuVeskArchiveCategoryData* category : company->categories)
            categories.append(categoryJson(category));
        units.append(QJsonObject{{"id", company->company.sysId},
                                 {"name", company->company.name},
                                 {"code", company->company.code},
                                 {"qzh", company->getQZH()},
                                 {"unitjgwt", optionsJson(company->company.comboxes)},
                                 {"archives", categories}});
    }
    // The reply data is a one-element array holding the root, with templates and units below it
    // under the keys templates and uints.
    const QJsonObject root{
        {"name", QStringLiteral("我的档案")}, {"id", allZeroUnit}, {"templates", templates}, {"uints", units}};
    writeSuccess(reply, QJsonArray{root});
    return QString();
}
