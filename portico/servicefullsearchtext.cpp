/*
 * Runs one page of full-text search over the categories in the session's Business tree and returns
 * the hits with an excerpt each. process checks the three arguments and bounds the paging. It
 * keeps only requested category ids that the tree holds, then asks BuIndexFollow::search for the
 * hits, the total and the matched terms. toJson orders those terms with orderTerms and cuts each
 * hit's excerpt with summary.
 */
#include "servicefullsearchtext.h"

#include "portico.h"
#include "webapp/httpsession.h"

#include "business/buindexfollow.h"
#include "business/business.h"

#include <QJsonArray>

namespace {

// Hits asked for in one request: at most this many.
const int maxCount = 500;
// The fallback when paging carries no usable count; summaryLead and summaryLength size the excerpt
// window.
const int defaultCount = 50;
const int summaryLead = 40;
const int summaryLength = 80;

// Each hit's first nine values are written under these keys in this order; the value right after
// them is the text the excerpt is cut from.
const QStringList resultFields = {"CATID", "AID", "DH", "ND", "BGQX", "JQWT", "ZTM", "ZRZ", "RQ"};

} // namespace

QStringList ServiceFullSearchText::requiredMenus() const
{
    return {QStringLiteral("dajsfull|")};
}

QString ServiceFullSearchText::process(qtwebapp::HttpSession& session, QJsonObject& reply)
{
    const QJsonValue argsValue = request.value(QLatin1String("args"));
    const QJsonArray args = argsValue.toArray();
    if (!argsValue.isArray() || args.size() != 3)
        return QStringLiteral("参数错误 1");
    if (!args.at(0).isObject() || !args.at(1).isString() || !args.at(2).isArray())
        return QStringLiteral("参数错误 2");
    const QJsonObject paging = args.at(0).toObject();
    // Paging is kept within bounds: no negative start, at most maxCount hits.
    const int start = qMax(0, wholeNumber(paging.value(QLatin1String("start")), 0));
    // Example: start -5 becomes 0; a count of 0 becomes 1 and 9999 becomes 500; defaultCount, 50,
    // is the fallback passed for a missing count.
    const int count = qBound(1, wholeNumber(paging.value(QLatin1String("count")), defaultCount), maxCount);
    const QString keyword = args.at(1).toString();
    if (keyword.isEmpty())
        return QStringLiteral("查询关键字不能为空");

    Business* business = static_cast<Business*>(pointerOf(session, keyBusiness));
    QStringList known;
    // With no Business in the session, known stays empty and every requested id is dropped. The
    // search below then never runs, so business is not dereferenced while null.
    if (business) {
        for (const BuVeskCompanyData* company : qAsConst(business->archiveData.companies)) {
            if (company->company.sysId == allZeroUnit)
                continue;
            for (const BuVeskArchiveCategoryData* category : company->categories)
                known.append(category->category.sysId);
        }
    }
    QStringList categoryIds;
    // A requested id is kept only when a listed unit holds that category; a non-text id is read as
    // an empty string.
    for (const QJsonValue& id : args.at(2).toArray()) {
        const QString text = id.toString();
        if (known.contains(text))
            categoryIds.append(text);
    }
    QList<QStringList> hits;
    int total = 0;
    QString terms;
    // With no accepted category the reply still succeeds, with total 0 and no hits.
    if (!categoryIds.isEmpty()) {
        // The index as the store holds it now: what it still owes the store
        // is completed first, or read from the store.
        hits = BuIndexFollow::search(business->archiveData, g_apppath, Business::m_dataPath, keyword, resultFields,
                                     {"CATID", "ND", "BGQX", "JQWT"}, QStringLiteral("TEXT"), categoryIds, true, &terms,
                                     start, count, &total);
        // Hits of categories outside the session's tree are left out.
        for (int i = hits.size() - 1; i >= 0; --i) {
            // value(0) is the CATID field; a hit with no values gives an empty id.
            if (!categoryIds.contains(hits.at(i).value(0)))
                hits.removeAt(i);
        }
    }
    toJson(reply, hits, total, terms);
    return QString();
}

QStringList ServiceFullSearchText::orderTerms(const QString& terms)
{
    QStringList ordered;
    for (const QString& term : terms.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        int at = 0;
        // Skips every term at least as long, so "ab cdef gh" orders as cdef, ab, gh; duplicate
        // terms are kept.
        while (at < ordered.size() && ordered.at(at).size() >= term.size())
            ++at;
        ordered.insert(at, term);
    }
    return ordered;
}

QString ServiceFullSearchText::summary(const QString& text, const QStringList& orderedTerms, QString& term)
{
    for (const QString& candidate : orderedTerms) {
        const int position = text.indexOf(candidate, 0, Qt::CaseSensitive);
        if (position < 0)
            continue;
        term = candidate;
        // The first term in length order that occurs wins, not the earliest match in the text.
        // Example: a match at 100 gives characters 60 to 139; a match at 10 gives 0 to 79.
        return text.mid(qMax(0, position - summaryLead), summaryLength);
    }
    // When no term occurs, both the excerpt and term are empty.
    term.clear();
    return QString();
}

void ServiceFullSearchText::toJson(QJsonObject& reply, QList<QStringList>& hits, int total, const QString& terms)
{
    const QStringList ordered = orderTerms(terms);
    // The first element carries only the total; the hits follow it.
    QJsonArray result{QJsonObject{{"totalRecordsCount", total}}};
    for (const QStringList& hit : qAsConst(hits)) {
        QJsonObject object;
        for (int i = 0; i < resultFields.size(); ++i)
            object.insert(resultFields.at(i), hit.value(i));
        QString term;
        object.insert(QStringLiteral("summary"), summary(hit.value(resultFields.size()), ordered, term));
        // summarykey holds the matched term, or an empty array when no term occurs.
        object.insert(QStringLiteral("summarykey"), term.isEmpty() ? QJsonArray() : QJsonArray{term});
        result.append(object);
    }
    writeSuccess(reply, result);
}
