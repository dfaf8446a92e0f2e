/*
 * Carries one user's session from login to the tree of units, categories and levels that the pages
 * read, and wraps the database-wide tasks that need no login. login makes a Session and hands it
 * to a new Business only on success. init reads the templates first, then every unit, each unit's
 * categories and, through readCategorySettings and readLevelSettings, their option lists, column
 * types, levels and per-level rules. It gives the finished tree to the model last. The static
 * tasks reach the store of every level through forEachLevel, which builds its own Business around
 * an administrator session made without a login.
 */
#include "business.h"

#include <cerrno>
#include <QDebug>
#include <functional>
#include <QFileInfo>

#include "bufolder.h"
#include "bupath.h"
#include "busysarchivesattachment.h"
#include "busysarchivescategory.h"
#include "busysarchivescolumns.h"
#include "busysarchivescolumntemplate.h"
#include "busysarchivescombine.h"
#include "busysarchivescombox.h"
#include "busysarchivesfillzero.h"
#include "busysarchivesincreasement.h"
#include "busysarchiveslink.h"
#include "busysarchivesorder.h"
#include "busysarchivesreport.h"
#include "busysarchivestemplate.h"
#include "busyscombox.h"
#include "busyscompany.h"
#include "butransaction.h"
#include "journal/filelogger.h"
#include "session.h"
#include "sqlaide/dbfileopener.h"
#include "sqlaide/dbhelper.h"
#include "tallystore/dbarchivescategorylevel.h"
#include "tallystore/dbarchivesfiles.h"
#include "tallystore/dbsysarchivescategory.h"
#include "tallystore/dbsysteminfo.h"
#include "tallystore/dbuser.h"
#include "textfind/fullsearchtext.h"

// Empty until the caller sets it; getAttachmentPath appends "files/" straight onto it, so by then
// it has to end in "/".
QString Business::m_dataPath;

namespace {

// Replaces target by the rows a per-level reader reads for (category, level).
template <class Reader, class Row>
void readLevelRows(void* session, const QString& categoryId, int level, QList<Row>& target)
{
    // Reader is named at the call and Row is deduced from target; the rows the reader reads
    // replace whatever target held.
    Reader reader(session, categoryId, level);
    reader.refresh();
    target = reader.rows;
}

} // namespace

// The session comes in untyped, is cast to Session and is owned from here on: the destructor
// deletes it.
Business::Business(void* session)
    : QObject(nullptr)
    , sessionHandle(static_cast<Session*>(session))
{ }

Business::~Business()
{
    delete sessionHandle;
    sessionHandle = nullptr;
    // The model goes before the tree it points into (members die in reverse order).
}

QString Business::setDatabase(QString& databaseFile, const QString& user, const QString& password)
{
    // The index beside the catalogue is opened as the catalogue is: through
    // its folder, at any depth.
    FullSearchText::databaseOpener = DBFileOpener::open;
    return Session::setDatabase(databaseFile, user, password);
}

QString Business::checkDatabase(const QString& databaseFile, int* unread)
{
    return DBHelper::checkSystemFile(databaseFile, unread);
}

QString Business::login(Business** out, QString& loginName, QString& password, const QString& clientAddress,
                        bool remote)
{
    // Every path that makes no Business deletes this session, including a successful login with a
    // null out.
    Session* session = new Session();
    QString error = session->login(loginName, password);
    const DbUser* user = Session::userOf(session);
    // The administrator check runs only after a successful login, so a wrong password is reported
    // as such and not as the remote refusal.
    if (error.isEmpty() && remote && user && user->isAdministrator())
        error = QStringLiteral("用户名[admin]不能远程访问！");
    if (error.isEmpty() && out)
        *out = new Business(session);
    else
        delete session;

    // The log detail is the error text, empty on success, with " ip:" and the address added when
    // one is given, so a successful local login logs an empty detail.
    QString detail = error;
    if (!clientAddress.isEmpty())
        detail += QStringLiteral(" ip:") + clientAddress;
    FileLogger().write(loginName, QStringLiteral("login"), detail);
    return error;
}

// ---------------------------------------------------------------------------
// Configuration tree

void Business::init()
{
    // Clearing first lets refresh call init again and rebuild the tree from nothing.
    archiveData.clear();

    // Templates are read before any category because readCategorySettings builds each category's
    // levels from this list.
    BuSysArchivesTemplate templates(sessionHandle);
    templates.refresh();
    archiveData.templates = templates.rows;

    BuSysCompany companies(sessionHandle);
    companies.refresh();
    for (const BuSysCompanyData& row : qAsConst(companies.rows))
        archiveData.companies.append(new BuVeskCompanyData(&archiveData, row));
    for (BuVeskCompanyData* company : qAsConst(archiveData.companies))
        initCompanyData(company);

    // The model receives the tree only once it is complete.
    categoryTreeModel.setBuVeskArchivesData(&archiveData);
}

void Business::refresh()
{
    init();
}

void Business::initCompanyData(BuVeskCompanyData* company)
{
    BuSysArchivesCategory categories(sessionHandle, company->company.sysId);
    for (const BuSysArchiveCategoryData& row : qAsConst(categories.rows))
        company->categories.append(new BuVeskArchiveCategoryData(company, row));
    int i = 0;
    // i advances only when a category is kept, because removeAt moves the next one into slot i.
    // Example: for [A without levels, B], A is removed and deleted at 0, B is checked at 0, and
    // the loop stops at 1.
    while (i < company->categories.size()) {
        BuVeskArchiveCategoryData* category = company->categories.at(i);
        initArchivesCategoryData(category);
        // A category whose template gives no level other than 0 is removed from the tree and
        // freed, so findCategory never finds it.
        if (category->levels.isEmpty()) {
            company->categories.removeAt(i);
            delete category;
        } else {
            ++i;
        }
    }
}

void Business::initArchivesCategoryData(BuVeskArchiveCategoryData* category)
{
    readCategorySettings(sessionHandle, archiveData.templates, category);
}

void Business::initArchivesCategoryLevelData(BuVeskArchiveCategoryLevelData* level)
{
    readLevelSettings(sessionHandle, level);
}

void Business::readCategorySettings(void* session, const QList<BuSysArchiveTemplateData>& templates,
                                    BuVeskArchiveCategoryData* category)
{
    // Option entries and column templates are read before the levels, since readLevelSettings
    // looks up each column's type through getColumnTemplate.
    BuSysCombox comboxes(session, category->category.sysId);
    comboxes.refresh();
    category->comboxes = comboxes.rows;

    BuSysArchivesColumnTemplate columnTemplates(session, category->category.templateId);
    columnTemplates.refresh();
    category->columnTemplates = columnTemplates.rows;

    BuVeskArchiveCategoryLevelData* previous = nullptr;
    // Levels follow the order of templates. Each matching row whose level number is not 0 becomes
    // one node, linked to the node before it as parent and to the next as child.
    for (const BuSysArchiveTemplateData& row : templates) {
        if (row.sysId != category->category.templateId || row.level == 0)
            continue;
        auto* level = new BuVeskArchiveCategoryLevelData(category, row);
        category->levels.append(level);
        level->parentLevel = previous;
        if (previous)
            previous->childLevel = level;
        previous = level;
    }
    for (BuVeskArchiveCategoryLevelData* level : qAsConst(category->levels))
        readLevelSettings(session, level);

    if (category->levels.isEmpty())
        return;
    // Second directories come from the first level: its organisation column, the option list that
    // column uses, and one node for each entry of that list. A missing column or list name, or a
    // category with no levels, leaves none.
    BuVeskArchiveCategoryLevelData* first = category->levels.first();
    const QString organisation = first->getJGWTColumnid();
    if (organisation.isEmpty())
        return;
    const QString listName = first->getComboxid(organisation);
    if (listName.isEmpty())
        return;
    const QList<BuSysComboxData> entries = category->getCombox(listName);
    for (const BuSysComboxData& entry : entries)
        category->secondDirs.append(new BuVeskArchiveCategorySecondDirData(category, entry));
}

void Business::readLevelSettings(void* session, BuVeskArchiveCategoryLevelData* level)
{
    // A level without a category reads its rows with an empty category id.
    const QString categoryId = level->category ? level->category->category.sysId : QString();
    const int number = level->levelTemplate.level;

    readLevelRows<BuSysArchivesColumns>(session, categoryId, number, level->columns);
    for (BuSysArchiveColumnData& column : level->columns) {
        // Without a category there is nowhere to look up types, so the loop leaves at the first
        // column and every dataType stays as it was read.
        if (!level->category)
            break;
        const BuSysArchiveColumnTemplateData type = level->category->getColumnTemplate(column.columnTemplateId);
        // An empty sysId means no column template matched, so the column keeps the type it was
        // read with.
        if (!type.sysId.isEmpty())
            column.dataType = type.type;
    }

    // Each reader refreshes for this category id and level number and replaces the matching list
    // on the node.
    readLevelRows<BuSysArchivesCombox>(session, categoryId, number, level->archiveComboxes);
    readLevelRows<BuSysArchivesIncreasement>(session, categoryId, number, level->increasements);
    readLevelRows<BuSysArchivesFillZero>(session, categoryId, number, level->fillZeros);
    readLevelRows<BuSysArchivesCombine>(session, categoryId, number, level->combines);
    readLevelRows<BuSysArchivesLink>(session, categoryId, number, level->links);
    readLevelRows<BuSysArchivesAttachment>(session, categoryId, number, level->attachments);
    readLevelRows<BuSysArchivesReport>(session, categoryId, number, level->reports);
    readLevelRows<BuSysArchivesOrder>(session, categoryId, number, level->orders);
}

// ---------------------------------------------------------------------------
// Questions about the user and the tree

Session* Business::session()
{
    return sessionHandle;
}

bool Business::isAdministrator()
{
    const DbUser* user = Session::userOf(sessionHandle);
    return user && user->isAdministrator();
}

bool Business::isUserUsable()
{
    const DbUser* user = Session::userOf(sessionHandle);
    return user && user->isUsable();
}

QString Business::accountId()
{
    const DbUser* user = Session::userOf(sessionHandle);
    return user ? user->sysId : QString();
}

bool Business::isAccountUsable(const QString& accountId)
{
    // An empty id is refused without reading the database.
    if (accountId.isEmpty())
        return false;
    DbUser user;
    user.sysId = accountId;
    return user.isUsable();
}

void Business::releaseThreadConnection(const QString& connectionName)
{
    DBHelper::removeDatabase(connectionName);
}

VeskCategoryTreeViewModel* Business::getCategoryTreeViewModel()
{
    return &categoryTreeModel;
}

QString Business::getUserInfo(QString& displayName)
{
    const QString loginName = sessionHandle ? sessionHandle->getUserId() : QString();
    const QString name = sessionHandle ? sessionHandle->getUserName() : QString();
    // The display name falls back to the login name when the account has no name of its own; the
    // login name is what is returned.
    displayName = name.isEmpty() ? loginName : name;
    return loginName;
}

QString Business::getUseLoginId()
{
    return sessionHandle ? sessionHandle->getUserId() : QString();
}

QString Business::getUserMenus()
{
    DbUser* user = Session::userOf(sessionHandle);
    return user ? user->getMenus() : QString();
}

QList<bool> Business::checkPrivilege(QStringList& ids, QStringList& types)
{
    QList<bool> answers;
    // Ids and types pair by position: lists of different lengths get an empty answer, and with no
    // user each id is answered false.
    if (ids.size() != types.size())
        return answers;
    DbUser* user = Session::userOf(sessionHandle);
    for (int i = 0; i < ids.size(); ++i)
        answers.append(user ? user->checkPrivilege(ids.at(i), types.at(i)) : false);
    return answers;
}

BuVeskArchiveCategoryData* Business::findCategory(const QString& categoryId) const
{
    // Searches every unit's categories in turn and compares ids exactly, case included; the first
    // match wins.
    for (BuVeskCompanyData* company : archiveData.companies) {
        for (BuVeskArchiveCategoryData* category : qAsConst(company->categories)) {
            if (category->category.sysId == categoryId)
                return category;
        }
    }
    return nullptr;
}

QString Business::getAttachmentPath(QString& categoryId, QString* refusal)
{
    const BuVeskArchiveCategoryData* category = findCategory(categoryId);
    if (!category)
        return QString();
    // Example: a data path of "/d/" and a category named "Docs" give "/d/files/Docs/".
    return BuPath::categoryFolder(m_dataPath + QStringLiteral("files/"), category->category.name, refusal);
}

BuVeskArchiveCategoryLevelData* Business::getLevelData(QString& categoryId, int level)
{
    const BuVeskArchiveCategoryData* category = findCategory(categoryId);
    if (!category)
        return nullptr;
    for (BuVeskArchiveCategoryLevelData* node : category->levels) {
        // Matched by the template's level number, not by position in levels.
        if (node->levelTemplate.level == level)
            return node;
    }
    return nullptr;
}

bool Business::updateUserPassword(QString& oldPassword, QString& newPassword)
{
    DbUser* user = Session::userOf(sessionHandle);
    return user && user->updatePassword(oldPassword, newPassword);
}

// ---------------------------------------------------------------------------
// Whole-database operations

bool Business::dbBackup(QString& backupFile)
{
    return DBHelper::backup(QString(backupFile));
}

bool Business::dbRestore(QString& backupFile)
{
    return DBHelper::restore(backupFile);
}

QString Business::dbCheckBackup(QString& backupFile)
{
    // A path that is missing, or is no regular file, gets its own message before any read.
    if (!QFileInfo(backupFile).isFile())
        return QStringLiteral("没有找到数据库备份文件：") + backupFile;
    int unread = 0;
    if (!DBHelper::checkBackup(backupFile, &unread)) {
        // A file that could not be read is no damaged one: the cause is told.
        if (unread)
            return QStringLiteral("无法读取数据库备份文件（%1）：").arg(BuFolder::errorText(unread)) + backupFile;
        return QStringLiteral("数据库备份文件已损坏或不是本系统的数据库：") + backupFile;
    }
    return QString();
}

void Business::dbUpgrade()
{
    DBHelper db;
    db.upgrade();

    // Record tables made before their indexes were (or by an older program) get
    // them here.
    createLevelIndexes(QString());
}

QString Business::withCause(const QString& message, const QString& cause)
{
    // Example: message "M" with cause "C" gives "M：C", with a full-width colon; an empty cause
    // leaves the message as it is.
    if (cause.isEmpty())
        return message;
    // The busy timeout ran out while another program held the write lock.
    if (DBHelper::isBusyError(cause))
        return message + QStringLiteral("：数据库正被其他程序占用，请稍后再试（") + cause + QStringLiteral("）");
    return message + QStringLiteral("：") + cause;
}

bool Business::diskFull(int error)
{
    // ENOSPC is a full device, and EDQUOT is the user's used-up quota on it.
    return error == ENOSPC || error == EDQUOT;
}

QString Business::dbError()
{
    return DBHelper::lastError();
}

void Business::dbBeginRestore(QString& backupFile)
{
    DBHelper::beginRestore(backupFile);
}

void Business::dbReleaseBackup()
{
    DBHelper::releaseBackup();
}

QString Business::dbBackupFiles(QString& backupFile, QStringList* names,
                                const std::function<void(const QString& category, const QString& name)>& visit)
{
    QList<BuSysArchiveCategoryData> categories;
    QString error = DbSysArchivesCategory::checkedBackupList(backupFile, &categories);
    // Every category name read goes into names before any rows are scanned, even when reading the
    // list failed; names must not be null.
    for (const BuSysArchiveCategoryData& category : qAsConst(categories))
        names->append(category.name);
    for (const BuSysArchiveCategoryData& category : qAsConst(categories)) {
        // A failure, whether of the list or of an earlier category's scan, stops the remaining
        // scans.
        if (!error.isEmpty())
            break;
        // The callback answers true each time, so eachName goes on to the last row.
        error = DbArchivesFiles(category.tableName, backupFile).eachName([&](const QString& name) {
            visit(category.name, name);
            return true;
        });
    }
    // The database's last error text is added as the cause only when something failed.
    return error.isEmpty() ? QString() : withCause(error, DBHelper::lastError());
}

namespace {

// Runs work on the store of every level of every category (of the category
// with that id when it is not empty), the configuration read as the
// administrator sees it, without a login; stops at the first error.
QString forEachLevel(const QString& categoryId, const std::function<QString(DbArchivesCategoryLevel&)>& work)
{
    // An administrator session built by hand, with no login: only the user's id is set.
    auto* reader = new Session;
    reader->user = new DbUser;
    reader->user->sysId = DbUser::adminSysId();
    // reader is deleted when all goes out of scope, so the early return below frees it as well.
    Business all(reader); // owns the session
    all.init();
    for (BuVeskCompanyData* company : qAsConst(all.archiveData.companies)) {
        for (BuVeskArchiveCategoryData* category : qAsConst(company->categories)) {
            // Unlike findCategory, this compares ids without regard to letter case; an empty id
            // selects every category.
            if (!categoryId.isEmpty() && category->category.sysId.compare(categoryId, Qt::CaseInsensitive) != 0)
                continue;
            for (BuVeskArchiveCategoryLevelData* level : qAsConst(category->levels)) {
                DbArchivesCategoryLevel store(reader->user, level);
                const QString error = work(store);
                if (!error.isEmpty())
                    return error;
            }
        }
    }
    return QString();
}

} // namespace

void Business::createLevelIndexes(const QString& categoryId)
{
    // Index errors are only logged and the lambda answers "", so one failing table never stops the
    // others.
    forEachLevel(categoryId, [](DbArchivesCategoryLevel& store) {
        const QString error = store.createIndexes();
        if (!error.isEmpty())
            qDebug() << "indexes of" << store.tableName << ":" << error;
        return QString();
    });
}

QString Business::clearFullSearchMarks()
{
    // Every level's flags are cleared inside this one transaction; a failure at any level returns
    // before commit.
    BuTransaction transaction;
    if (!transaction.begin())
        return Business::withCause(QStringLiteral("更新索引标记失败"), transaction.cause());
    const QString error
        = forEachLevel(QString(), [](DbArchivesCategoryLevel& store) { return store.clearFullSearchIndexFlags(); });
    if (!error.isEmpty())
        return Business::withCause(error, transaction.cause());
    if (!transaction.commit())
        return Business::withCause(QStringLiteral("更新索引标记失败"), transaction.cause());
    return QString();
}

QString Business::eachRecordWithoutDocument(const std::function<void(const QString& id)>& visit)
{
    // visit is captured by reference; this holds because forEachLevel runs the work before it
    // returns.
    return forEachLevel(QString(), [&visit](DbArchivesCategoryLevel& store) { return store.eachUnindexed(visit); });
}

bool Business::setSysInfo(QString key, QString value)
{
    DbSystemInfo info(Session::userOf(sessionHandle));
    return info.set(key, value);
}

QString Business::getSysInfo(QString key)
{
    DbSystemInfo info(Session::userOf(sessionHandle));
    return info.get(key);
}
