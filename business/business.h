#ifndef BUSINESS_H
#define BUSINESS_H

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "datamodel/buarchivedata.h"
#include "datamodel/veskcategorytreeviewmodel.h"

class Session;

// The facade of one logged-in user: owns the session, the configuration tree of
// units, categories and levels, and the one category tree model that every page
// shows. Made only by Business::login; the caller owns it.
class Business : public QObject
{
    Q_OBJECT

public:
    explicit Business(void* session);
    ~Business() override;

    static QString setDatabase(QString& databaseFile, const QString& user, const QString& password);
    // Checks, reading only, that an existing file is a database of this system:
    // "" when it is, else the reason. The file is left as it is. When nothing
    // of it could be read (a full disk, a failing one, no access), *unread is
    // the system's error number for that, else 0: the file is no database of
    // this system only when the reason comes with 0.
    static QString checkDatabase(const QString& databaseFile, int* unread = nullptr);
    // Checks the account and, on success, stores a new Business in *out. Writes the
    // "login" log line in both cases. Returns "" or the error text. A remote login
    // (the web service) refuses the administrator account, whatever its name, with
    // "用户名[admin]不能远程访问！": that refusal is the only line logged.
    static QString login(Business** out, QString& loginName, QString& password, const QString& clientAddress,
                         bool remote = false);

    // Rebuild the configuration tree and the model (refresh does the same as init).
    void init();
    void refresh();
    void initCompanyData(BuVeskCompanyData* company);
    void initArchivesCategoryData(BuVeskArchiveCategoryData* category);
    void initArchivesCategoryLevelData(BuVeskArchiveCategoryLevelData* level);
    // Fills a category node with its settings as the store holds them: option
    // entries, column types, and its levels (made from templates, the rows of
    // every template) with their columns and rules. Nothing read depends on the
    // user: session may be null.
    static void readCategorySettings(void* session, const QList<BuSysArchiveTemplateData>& templates,
                                     BuVeskArchiveCategoryData* category);
    static void readLevelSettings(void* session, BuVeskArchiveCategoryLevelData* level);

    Session* session();
    // Whether the logged-in user is the administrator account (false before login).
    bool isAdministrator();
    // Whether the logged-in account still exists, is not deleted and has not
    // expired, read from the database at each call (false before login).
    bool isUserUsable();
    // The id of the logged-in account ("" before login).
    QString accountId();
    // Whether the account with this id still exists, is not deleted and has not
    // expired, read from the database: a question that needs no Business object.
    static bool isAccountUsable(const QString& accountId);
    VeskCategoryTreeViewModel* getCategoryTreeViewModel();
    QString getUserInfo(QString& displayName);
    QString getUseLoginId();
    QString getUserMenus();
    QList<bool> checkPrivilege(QStringList& ids, QStringList& types);
    // Folder of the category's electronic files: data directory, "files/", the
    // category's name and "/" (BuPath::categoryFolder); "" when no category of
    // the tree has that id, or when its folder is refused (*refusal, when
    // given, then says why: a name that is no folder name, a folder that is
    // a link).
    QString getAttachmentPath(QString& categoryId, QString* refusal = nullptr);
    BuVeskArchiveCategoryLevelData* getLevelData(QString& categoryId, int level);
    bool updateUserPassword(QString& oldPassword, QString& newPassword);

    // Closes the calling thread's own database connection, named by its thread id,
    // when a worker thread ends; any other name is left alone.
    static void releaseThreadConnection(const QString& connectionName);

    static bool dbBackup(QString& backupFile);
    bool dbRestore(QString& backupFile);
    // Checks a database backup before anything is restored from it: "" when the
    // file is an intact database of this system, else the reason for the user.
    // The checked backup is held for the next dbRestore() of the same file,
    // which restores it as checked, until dbReleaseBackup().
    static QString dbCheckBackup(QString& backupFile);
    // Starts writing the checked backup into the database while the caller
    // restores the files; dbRestore() of the same file commits it,
    // dbReleaseBackup() drops it.
    static void dbBeginRestore(QString& backupFile);
    static void dbReleaseBackup();
    // The categories of the database backup checked last and held
    // (dbCheckBackup), removed ones too, by their names (*categories), and
    // for each the stored name of every row of its files, removed records'
    // too, told to visit with the category's name (one scan of each
    // category's rows): as the backup was checked, before dbBeginRestore().
    // "" or the reason.
    static QString dbBackupFiles(QString& backupFile, QStringList* categories,
                                 const std::function<void(const QString& category, const QString& name)>& visit);
    // The database's own error text of the calling thread's last failed
    // database call, for the user after a message of the system's.
    static QString dbError();
    // A message of the system's followed by its cause (the database's or the
    // system's own error text), when there is one. A database that another
    // program kept locked past the busy timeout is told as such, the cause
    // after it.
    static QString withCause(const QString& message, const QString& cause);
    // True when the error number says that the disk (or the user's share of it) is full.
    static bool diskFull(int error);
    // Marks every record of every category as not indexed, in one transaction
    // (after the full-text index was emptied); "" or the reason.
    static QString clearFullSearchMarks();
    // Tells visit the id of every current record of every category that has
    // no full-text document now (its flag clear), the configuration read as
    // the administrator sees it; "" or the reason.
    static QString eachRecordWithoutDocument(const std::function<void(const QString& id)>& visit);
    // Adds the missing system tables, columns and indexes, and the page and
    // numbering indexes of every level of every category.
    static void dbUpgrade();
    // Creates the missing page and numbering indexes of every level of the
    // category (of every category when categoryId is empty).
    static void createLevelIndexes(const QString& categoryId);
    bool setSysInfo(QString key, QString value);
    QString getSysInfo(QString key);

    BuVeskArchiveData archiveData;
    Session* sessionHandle = nullptr; // owned
    VeskCategoryTreeViewModel categoryTreeModel;

    // The data directory, ending in "/". Written before any session exists.
    static QString m_dataPath;

private:
    BuVeskArchiveCategoryData* findCategory(const QString& categoryId) const;
};

#endif // BUSINESS_H
