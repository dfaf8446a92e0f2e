#ifndef COLLECTIONTESTKIT_H
#define COLLECTIONTESTKIT_H

// A logged-in data directory made from the template database, the per-login
// context of the desktop on it, and a catcher that answers every modal message
// box with a chosen button and records what it saw.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTimer>

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "datamodel/veskcategorytreeviewmodelitem.h"
#include "journal/filelogger.h"
#include "shelltestkit.h"
#include "vesk/userdataforui.h"

namespace CollectionTestKit {

// The standard category "文书档案(按件)": its file level carries numbering, zero
// filling, the archive number as a combined column and attachment names from it.
const QString categoryId = QStringLiteral("00000002-0001-0000-0000-000000000000");
const QString categoryName = QStringLiteral("文书档案(按件)");
inline QString column(int n)
{
    return QStringLiteral("00000003-0001-0002-%1-000000000000").arg(n, 4, 10, QLatin1Char('0'));
}
const QString qzh = column(1), nd = column(2), bgqx = column(3), jgwt = column(4), jh = column(5), dh = column(6),
              title = column(7), zrz = column(8), wh = column(9), rq = column(10), ys = column(12), hh = column(13),
              bz = column(14);

// A tree item of the standard category, as the page's tree hands it over (the
// tree itself lists no category of the template unit).
inline VeskCategoryTreeViewModelItem* categoryItem(BuVeskArchiveCategoryData* category)
{
    return new VeskCategoryTreeViewModelItem(VeskCategoryTreeViewModelItem::Category, nullptr, category);
}

class Fixture
{
public:
    bool start(const QString& menu = QStringLiteral("dasj|"))
    {
        if (!tmp.isValid())
            return false;
        ShellTestKit::useTemporaryHome(tmp);
        dataDir = ShellTestKit::dataDirWithDatabase(tmp.path() + QStringLiteral("/data"));
        logger.reset(new FileLogger(dataDir + QStringLiteral("log/")));
        QString file = dataDir + QStringLiteral("db/adb.db");
        if (!Business::setDatabase(file, QString(), QString()).isEmpty())
            return false;
        Business::m_dataPath = dataDir;
        Business::dbUpgrade();
        QString name = QStringLiteral("admin");
        QString password = ShellTestKit::adminPassword();
        Business* logged = nullptr;
        if (!Business::login(&logged, name, password, QString()).isEmpty() || !logged)
            return false;
        business.reset(logged);
        business->init();
        context.dataPath = dataDir;
        context.tempPath = dataDir + QStringLiteral("temp/");
        context.currentMenu = menu;
        context.business = business.data();
        QString id = categoryId;
        context.currentCategory = level() ? level()->category : nullptr;
        Q_UNUSED(id)
        return context.currentCategory != nullptr;
    }

    BuVeskArchiveCategoryLevelData* level()
    {
        QString id = categoryId;
        return business->getLevelData(id, 2);
    }

    QString filesDir() const { return dataDir + QStringLiteral("files/") + categoryName + QLatin1Char('/'); }

    // Records of one zone of the file level, in order.
    QList<VeskArchiveLevelRecordData> records(bool collection)
    {
        QList<VeskArchiveLevelRecordData> list;
        BuArchiveCategoryLevel store(business->session(), level());
        store.loadArchives(list, QStringList(), QStringList(), QList<VeskArchiveLevelFilterData>(),
                           collection ? 1000000000 : 0, 0, nullptr);
        return list;
    }

    QString value(const VeskArchiveLevelRecordData& record, const QString& columnId)
    {
        return record.values.value(level()->columnPosition(columnId));
    }

    // A record stored directly through the business layer.
    QString add(const QStringList& columns, const QStringList& values, bool collection)
    {
        BuArchiveCategoryLevel store(business->session(), level());
        VeskArchiveLevelRecordData record;
        QStringList files;
        store.saveArchives(columns, values, record, files, collection ? 1000000000 : 0);
        return record.sysId;
    }

    QTemporaryDir tmp;
    QString dataDir;
    QScopedPointer<FileLogger> logger;
    QScopedPointer<Business> business;
    UserDataForUI context;
};

// Answers each visible message box with `answer`, records "title|text", and
// cancels a visible progress dialog when asked to.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok)
        : answer(answer)
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this]() { poll(); });
        timer.start();
    }

    void poll()
    {
        const QWidgetList widgets = QApplication::topLevelWidgets();
        for (QWidget* widget : widgets) {
            if (QMessageBox* box = qobject_cast<QMessageBox*>(widget)) {
                if (box->isVisible()) {
                    seen.append(box->windowTitle() + QLatin1Char('|') + box->text());
                    // The static boxes report the clicked button, not the result code.
                    QAbstractButton* button = box->button(answer) ? box->button(answer) : box->button(QMessageBox::Ok);
                    if (button)
                        button->click();
                    else
                        box->done(0);
                }
            } else if (QProgressDialog* progress = qobject_cast<QProgressDialog*>(widget)) {
                if (cancelProgress && progress->isVisible())
                    progress->cancel();
            }
        }
    }

    QMessageBox::StandardButton answer;
    bool cancelProgress = false;
    QStringList seen;

private:
    QTimer timer;
};

} // namespace CollectionTestKit

#endif // COLLECTIONTESTKIT_H
