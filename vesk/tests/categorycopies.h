#ifndef CATEGORYCOPIES_H
#define CATEGORYCOPIES_H

// Working categories for page tests: the template database keeps its standard
// categories under the hidden template unit, so a test makes a unit of its own
// and copies them into it, as an archives office does when it starts.

#include "business/business.h"
#include "business/busysarchivescategory.h"
#include "business/busyscompany.h"
#include "datamodel/veskarchivegirdviewmodel.h"
#include "datamodel/veskcategorytreeviewmodel.h"
#include "datamodel/veskcategorytreeviewmodelitem.h"
#include "testsupport/categorylookup.h"
#include "vesk/dazlanddaly_contentpaneltabdata.h"
#include "vesk/mainwindow.h"
#include "vesk/userdataforui.h"
#include "vesk/vesksortfilterproxymodel.h"

#include <QCoreApplication>
#include <QItemSelection>
#include <QList>
#include <QModelIndex>
#include <QStringList>
#include <QTableView>

namespace CategoryCopies {

// Ids of the standard categories: box template, volume template, personnel template.
inline QStringList standardIds()
{
    return {QStringLiteral("00000002-0001-0000-0000-000000000000"),
            QStringLiteral("00000002-0002-0000-0000-000000000000"),
            QStringLiteral("00000002-0005-0000-0000-000000000000")};
}

// Adds to the unit a copy, named as given, of the standard category sourceId
// (one of standardIds()), without reloading the configuration; the copy's id,
// "" on failure.
inline QString copyStandardCategory(Business* business, const QString& unitId, const QString& sourceId,
                                    const QString& name)
{
    BuVeskArchiveCategoryData* source = CategoryLookup::categoryById(business->archiveData, sourceId);
    const QString templateId = source ? source->category.templateId : QString();
    const QList<BuSysArchiveTemplateData> levels = CategoryLookup::templateRows(business->archiveData, templateId);
    BuSysArchiveCategoryData copy;
    copy.name = name;
    copy.templateId = templateId;
    BuSysArchivesCategory categories(business->session(), unitId);
    if (!categories.add(copy, levels, sourceId).isEmpty())
        return QString();
    categories.refresh();
    for (const BuSysArchiveCategoryData& row : qAsConst(categories.rows)) {
        if (row.name == name)
            return row.sysId;
    }
    return QString();
}

// Adds the unit "测试单位" (fonds number Z001) with copies of the three standard
// categories named as given, reloads the configuration and returns the copies'
// ids in that order; empty on failure.
inline QStringList copyStandardCategories(Business* business, const QStringList& names)
{
    BuSysCompany units(business->session());
    BuSysCompanyData unit;
    unit.name = QStringLiteral("测试单位");
    unit.code = QStringLiteral("Z001");
    if (!units.add(unit, {QStringLiteral("办公室")}, {QStringLiteral("BGS")}).isEmpty())
        return {};
    units.refresh();
    QString unitId;
    for (const BuSysCompanyData& row : qAsConst(units.rows)) {
        if (row.name == unit.name)
            unitId = row.sysId;
    }
    QStringList ids;
    const QStringList sources = standardIds();
    for (int i = 0; i < sources.size() && i < names.size(); ++i) {
        const QString id = copyStandardCategory(business, unitId, sources.at(i), names.at(i));
        if (id.isEmpty())
            return {};
        ids.append(id);
    }
    business->refresh();
    return ids;
}

// The category's item in a category tree (as the pages show it); invalid when
// the tree does not list the category.
inline QModelIndex treeIndex(VeskCategoryTreeViewModel* tree, const QString& categoryId)
{
    QList<QModelIndex> pending{tree->index(0, 0)};
    while (!pending.isEmpty()) {
        const QModelIndex index = pending.takeFirst();
        auto* item = static_cast<VeskCategoryTreeViewModelItem*>(index.internalPointer());
        if (item && item->type == VeskCategoryTreeViewModelItem::Category
            && static_cast<BuVeskArchiveCategoryData*>(item->data)->category.sysId == categoryId)
            return index;
        for (int r = 0; r < tree->rowCount(index); ++r)
            pending.append(tree->index(r, 0, index));
    }
    return QModelIndex();
}

// Shows the module page (a page class with the category tree slot) in the
// logged-in main window and clicks the category in its tree; the page, or null.
template <class Page>
Page* openPage(MainWindow* window, const QString& module, const QString& categoryId)
{
    window->menuAction(module);
    QCoreApplication::processEvents(); // a widget added to a shown layout shows itself later
    auto* page = qobject_cast<Page*>(window->context()->moduleWidget);
    if (!page)
        return nullptr;
    page->on_m_archiveCategroy_treeView_clicked(
        treeIndex(window->context()->business->getCategoryTreeViewModel(), categoryId));
    QCoreApplication::processEvents();
    return page;
}

// Selects the view rows of a tab of the arrangement page that show the records.
inline void selectRecords(DazlAndDalyContentPanelTabData* tab, const QStringList& ids)
{
    QItemSelection selection;
    for (int r = 0; r < tab->levelData->getRecordsCount(); ++r) {
        if (ids.contains(tab->levelData->records.at(r).sysId)) {
            const QModelIndex index = tab->proxyModel->mapFromSource(tab->gridModel->index(r, 0));
            selection.select(index, index);
        }
    }
    tab->tableView->selectionModel()->select(selection,
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace CategoryCopies

#endif // CATEGORYCOPIES_H
