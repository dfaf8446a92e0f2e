#ifndef DAJS_CONTENTMODEL_H
#define DAJS_CONTENTMODEL_H

#include <QList>
#include <QStringList>

#include <functional>

#include "searchresultmodel.h"

#include "datamodel/buarchivedata.h"

class VeskArchiveLevelData;
struct UserDataForUI;

// The result of the catalogue search: the arranged records of every level of the
// searched categories in which a searchable text column contains a keyword,
// shown in nine fixed columns that are the same for every level.
class DajsContentModel : public SearchResultModel
{
    Q_OBJECT

public:
    // Told before each level is searched and about every 20 ms while one runs
    // (level is 0-based, levels the number of levels searched); answering false
    // stops the search once the running level query has ended.
    using Progress = std::function<bool(int level, int levels, const QString& levelTitle)>;

    explicit DajsContentModel(QObject* parent = nullptr);
    ~DajsContentModel() override;

    // Replaces the result. The level queries run on a thread of their own, so the
    // caller's progress function may keep the window painting. Returns one line
    // "分类-层级：错误" per level that could not be searched; the other levels'
    // records are listed all the same.
    QStringList search(UserDataForUI* userdata, QList<BuVeskArchiveCategoryData*> categories, QStringList& keywords,
                       const Progress& progress = Progress());
    // Whether the last search was stopped before its last level.
    bool wasCancelled() const { return cancelled; }

    // The level entry of a result row and the row within it; null, -1 and a null
    // map for a row outside the result.
    VeskArchiveLevelData* getleveldata(int row, int& levelRow, QList<int>** columnMap) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    QList<VeskArchiveLevelData*> levelDatas; // owned, one per searched level
    QList<QList<int>*> columnMaps;           // owned: positions of DH, ND, BGQX, JQWT, ZTM, ZRZ, RQ (-1: none)

private:
    void clearResult();

    bool cancelled = false;
};

#endif // DAJS_CONTENTMODEL_H
