#ifndef DAJSFULL_CONTENTMODEL_H
#define DAJSFULL_CONTENTMODEL_H

#include <QList>
#include <QMap>
#include <QStringList>

#include "dajsfull_contentrecord.h"
#include "searchresultmodel.h"

class BuVeskArchiveCategoryData;
struct UserDataForUI;

// The hits of the full-text index within the searched categories, in the
// index's order, shown in nine fixed columns taken from the index documents.
class DajsFullContentModel : public SearchResultModel
{
    Q_OBJECT

public:
    explicit DajsFullContentModel(QObject* parent = nullptr);

    // Replaces the result with the index's hits of the text in the categories.
    void search(UserDataForUI* userdata, QList<BuVeskArchiveCategoryData*> categories, QString& text);
    DajsFullContentRecord getRecord(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    QList<DajsFullContentRecord> records;
    QMap<QString, BuVeskArchiveCategoryLevelData*> categoryLevels; // category id -> its last level
};

#endif // DAJSFULL_CONTENTMODEL_H
