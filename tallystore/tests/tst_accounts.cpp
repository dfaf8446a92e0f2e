/*
 * Tests account handling against one database opened once: login, refused logins, menu flags,
 * privilege checks, password changes, administrator-only changes, user and privilege lists, units
 * and system info. Rows are inserted with raw SQL through StoreFixture and read back the same way.
 * Each check therefore sees exactly what the store wrote, such as a hashed password or an isdel
 * flag.
 */
#include <QDate>
#include <QtTest>

#include <memory>

#include "sqlaide/passwordhash.h"
#include "storefixture.h"
#include "tallystore/dbsyscompany.h"
#include "tallystore/dbsysprivilege.h"
#include "tallystore/dbsysteminfo.h"
#include "tallystore/dbuser.h"
#include "tallystore/tallystore.h"

namespace {

// Today's date shifted by offset days, in the yyyy-MM-dd form the tests write into createtime and
// expiretime; day(-1) and day(1) bracket today.
QString day(int offset)
{
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
}

// Inserts a sys_user row directly. Only the password has its single quotes doubled, and the
// display name is always 名 followed by the login. The five-argument arg fills %1 to %5 in one
// pass, leaving %6 for isdel.
void addAccount(const QString& id, const QString& login, const QString& pwd, const QString& created,
                const QString& expires, int isdel = 0)
{
    StoreFixture::exec(
        QStringLiteral("insert into [sys_user]([sys_id],[loginName],[pwd],[name],[telphone],[createtime],"
                       "[expiretime],[isdel]) values('%1','%2','%3','名%2','',"
                       "'%4','%5',%6)")
            .arg(id, login, QString(pwd).replace("'", "''"), created, expires)
            .arg(isdel));
}

// Reads the raw pwd column, so a test can tell a password kept in clear from one replaced by a
// hash.
QString storedPwd(const QString& id)
{
    return StoreFixture::scalar(QStringLiteral("select [pwd] from [sys_user] where [sys_id]='%1'").arg(id)).toString();
}

// loginName holds the user's sys_id. complanyid holds either a unit id or
// DbUser::menuPrivilegeKey(); with the menu key, archiveid holds menu flags.
void addPrivilege(const QString& user, const QString& unit, const QString& value)
{
    StoreFixture::exec(
        QStringLiteral("insert into [sys_privilege]([loginName],[complanyid],[archiveid]) values('%1','%2','%3')")
            .arg(user, unit, value));
}

} // namespace

// Slots run in declaration order against one database, so rows added by an earlier slot are still
// there for later ones.
class TestAccounts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void clearPasswordLoginRehashes();
    void refusedLogins_data();
    void refusedLogins();
    void menuFlags_data();
    void menuFlags();
    void privilegeChecks_data();
    void privilegeChecks();
    void passwordChange();
    void administrationIsAdministratorOnly();
    void addRefusesReservedNames_data();
    void addRefusesReservedNames();
    void updateWritesTheNamedRow();
    void userList();
    void privilegeRewrite();
    void privilegeRewriteRollsBack();

    void units();
    void unitRemovalFailure();
    void systemInfo();

private:
    // Opened in initTestCase and shared by every slot.
    StoreFixture fixture;
    // Neither account logs in: each is a DbUser with only sysId and loginName set by hand.
    DbUser admin;
    DbUser clerk;
};

void TestAccounts::initTestCase()
{
    QVERIFY(fixture.open());
    admin.sysId = DbUser::adminSysId();
    admin.loginName = QStringLiteral("admin");
    clerk.sysId = QStringLiteral("CLERK-0001");
    clerk.loginName = QStringLiteral("clerk");
    // The administrator's own row lets later slots check that lists leave it out and that it
    // cannot be changed.
    addAccount(DbUser::adminSysId(), "admin", "admin-pass", "2000-01-01", "9999-12-31");
}

void TestAccounts::clearPasswordLoginRehashes()
{
    // The stored password is in clear with a quote in it, and the row id is lower-case while the
    // privilege rows use upper case.
    addAccount("u-clear", "zhang", "s3cret'", day(0), day(0));
    addPrivilege("U-CLEAR", DbUser::menuPrivilegeKey(), "10100");
    addPrivilege("U-CLEAR", DbUser::menuPrivilegeKey(), "11111");

    // Login is expected to return the account with sysId upper-cased and the name from the row,
    // and to replace the clear password with a hash.
    std::unique_ptr<DbUser> user(Tallystore::login("zhang", "s3cret'"));
    QVERIFY(user);
    QCOMPARE(user->sysId, QStringLiteral("U-CLEAR"));
    QCOMPARE(user->name, QStringLiteral("名zhang"));
    QCOMPARE(user->loginName, QStringLiteral("zhang"));
    QCOMPARE(user->token.size(), 36);
    QCOMPARE(user->token, user->token.toUpper());
    // Of the two menu rows, the expected menus are those of 10100: positions 0 and 2 are 1, giving
    // dasj and daly.
    QCOMPARE(user->getMenus(), QStringLiteral("dasj|daly|"));

    const QString stored = storedPwd("u-clear");
    QVERIFY(PasswordHash::isHashed(stored));
    QVERIFY(!stored.contains("s3cret"));

    // A second login against the now-hashed password still succeeds, gets a new token and leaves
    // the stored hash as it was.
    std::unique_ptr<DbUser> again(Tallystore::login("zhang", "s3cret'"));
    QVERIFY(again);
    QVERIFY(again->token != user->token);
    QCOMPARE(storedPwd("u-clear"), stored);
    QVERIFY(!Tallystore::login("zhang", "wrong"));

    // logout clears token, name and loginName but keeps sysId and menus.
    user->logout();
    QVERIFY(user->token.isEmpty() && user->name.isEmpty() && user->loginName.isEmpty());
    QCOMPARE(user->sysId, QStringLiteral("U-CLEAR"));
    QCOMPARE(user->getMenus(), QStringLiteral("dasj|daly|"));
}

// Each row sets the validity window around today, the deleted flag and the password tried against
// a stored pw; only the first row is inside the window, not deleted and matching.
void TestAccounts::refusedLogins_data()
{
    QTest::addColumn<QString>("created");
    QTest::addColumn<QString>("expires");
    QTest::addColumn<int>("isdel");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("valid window") << day(-1) << day(1) << 0 << "pw" << true;
    QTest::newRow("wrong password in clear") << day(-1) << day(1) << 0 << "PW" << false;
    QTest::newRow("expired") << day(-10) << day(-1) << 0 << "pw" << false;
    QTest::newRow("not yet valid") << day(1) << day(10) << 0 << "pw" << false;
    QTest::newRow("removed") << day(-1) << day(1) << 1 << "pw" << false;
    QTest::newRow("empty password") << day(-1) << day(1) << 0 << "" << false;
}

void TestAccounts::refusedLogins()
{
    QFETCH(QString, created);
    QFETCH(QString, expires);
    QFETCH(int, isdel);
    QFETCH(QString, password);
    QFETCH(bool, accepted);

    // The counter gives each data row its own account and login, because accounts from earlier
    // data rows stay in the shared table.
    static int n = 0;
    const QString login = QStringLiteral("window%1").arg(++n);
    addAccount(QStringLiteral("W-%1").arg(n), login, "pw", created, expires, isdel);
    std::unique_ptr<DbUser> user(Tallystore::login(login, password));
    QCOMPARE(bool(user), accepted);
    // The password is rehashed only on an accepted login; a refused one leaves pw in clear.
    QCOMPARE(PasswordHash::isHashed(storedPwd(QStringLiteral("W-%1").arg(n))), accepted);
}

// Each flag position maps to one menu name in the order dasj, dazl, daly, dajs, dajsfull. Only '1'
// grants, and characters past the fifth are ignored. 2x1y1 grants positions 2 and 4, giving
// daly|dajsfull|.
void TestAccounts::menuFlags_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("menus");
    QTest::newRow("10100") << "10100"
                           << "dasj|daly|";
    QTest::newRow("11") << "11"
                        << "dasj|dazl|";
    QTest::newRow("seven ones") << "1111111"
                                << "dasj|dazl|daly|dajs|dajsfull|";
    QTest::newRow("other characters") << "2x1y1"
                                      << "daly|dajsfull|";
    QTest::newRow("empty") << ""
                           << "";
}

void TestAccounts::menuFlags()
{
    QFETCH(QString, flags);
    QFETCH(QString, menus);
    QCOMPARE(DbUser::menusFromFlags(flags), menus);
}

// Menu ids are looked up in the user's menus string and data ids in privilege rows, and the type
// must be exactly menu or data. xtsz and logg pass only for the administrator. A data id passes if
// it names a granted unit or category, but not the menu flags 10000 stored in archiveid, and not
// an empty id.
void TestAccounts::privilegeChecks_data()
{
    QTest::addColumn<bool>("isAdmin");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("clerk granted menu") << false << "dasj|"
                                        << "menu" << true;
    QTest::newRow("clerk other menu") << false << "dazl|"
                                      << "menu" << false;
    QTest::newRow("clerk system settings") << false << "xtsz|"
                                           << "menu" << false;
    QTest::newRow("clerk xtsz") << false << "xtsz"
                                << "menu" << false;
    QTest::newRow("clerk log viewer") << false << "logg|"
                                      << "menu" << false;
    QTest::newRow("type in capitals") << false << "dasj|"
                                      << "Menu" << false;
    QTest::newRow("unknown type") << false << "dasj|"
                                  << "other" << false;
    QTest::newRow("clerk granted category") << false << "CAT-GRANTED"
                                            << "data" << true;
    QTest::newRow("clerk granted unit") << false << "UNIT-GRANTED"
                                        << "data" << true;
    QTest::newRow("clerk other category") << false << "CAT-OTHER"
                                          << "data" << false;
    QTest::newRow("clerk menu flags are no data") << false << "10000"
                                                  << "data" << false;
    QTest::newRow("clerk empty id") << false << ""
                                    << "data" << false;
    QTest::newRow("admin log viewer") << true << "logg|"
                                      << "menu" << true;
    QTest::newRow("admin system settings") << true << "xtsz|"
                                           << "menu" << true;
    QTest::newRow("admin any data") << true << "CAT-OTHER"
                                    << "data" << true;
}

void TestAccounts::privilegeChecks()
{
    QFETCH(bool, isAdmin);
    QFETCH(QString, id);
    QFETCH(QString, type);
    QFETCH(bool, allowed);

    // The privilege rows are written once for all data rows, and menus is set directly, so no
    // login is needed.
    static bool rows = false;
    if (!rows) {
        addPrivilege("CHECKER", "UNIT-GRANTED", "CAT-GRANTED");
        addPrivilege("CHECKER", DbUser::menuPrivilegeKey(), "10000");
        rows = true;
    }
    DbUser user;
    user.sysId = isAdmin ? DbUser::adminSysId() : QStringLiteral("CHECKER");
    user.menus = isAdmin ? QString() : QStringLiteral("dasj|");
    QCOMPARE(user.checkPrivilege(id, type), allowed);
}

void TestAccounts::passwordChange()
{
    addAccount("PW-1", "li", "old", day(-1), day(1));
    DbUser user;
    user.sysId = QStringLiteral("PW-1");
    QString wrong = "bad", old = "old", fresh = "new'pw";
    // updatePassword takes the old password and the new one; a wrong old one is refused.
    QVERIFY(!user.updatePassword(wrong, fresh));
    QVERIFY(user.updatePassword(old, fresh));
    QVERIFY(PasswordHash::verify("new'pw", storedPwd("PW-1")));
    // After the change the old password no longer matches, so the same call fails.
    QVERIFY(!user.updatePassword(old, fresh));
    // An id with no row is refused.
    DbUser missing;
    missing.sysId = QStringLiteral("NOBODY");
    QVERIFY(!missing.updatePassword(old, fresh));
}

void TestAccounts::administrationIsAdministratorOnly()
{
    BuSysUserData record;
    record.sysId = QStringLiteral("NEW-1");
    record.loginName = QStringLiteral("wang");
    record.pwd = QStringLiteral("pw1");
    record.name = QStringLiteral("王");
    // A non-administrator's add is refused and writes nothing.
    QVERIFY(!clerk.add(record));
    QCOMPARE(StoreFixture::scalar("select count(0) from [sys_user] where [sys_id]='NEW-1'").toInt(), 0);

    // The administrator's add fills expiretime with 9999-12-31 and createtime with today, and
    // stores the password hashed.
    QVERIFY(admin.add(record));
    QCOMPARE(StoreFixture::scalar("select [expiretime] from [sys_user] where [sys_id]='NEW-1'").toString(),
             QStringLiteral("9999-12-31"));
    QCOMPARE(StoreFixture::scalar("select [createtime] from [sys_user] where [sys_id]='NEW-1'").toString(), day(0));
    QVERIFY(PasswordHash::isHashed(storedPwd("NEW-1")));
    std::unique_ptr<DbUser> wang(Tallystore::login("wang", "pw1"));
    QVERIFY(wang);

    QString id = QStringLiteral("NEW-1");
    record.name = QStringLiteral("王五");
    // Update, remove, list and privilege rewrite are refused to non-administrators, even for
    // wang's own row; getList reports error:1.
    QVERIFY(!clerk.update(id, record));
    QVERIFY(!wang->update(id, record));
    QVERIFY(!clerk.remove(id));
    QList<BuSysUserData> list;
    QCOMPARE(clerk.getList(&list), QStringLiteral("error:1"));
    QStringList units = {"U"}, cats = {"C"};
    QVERIFY(!clerk.updatePrivileges(id, units, cats));

    // The built-in administrator itself is protected.
    QString adminId = DbUser::adminSysId();
    BuSysUserData adminRecord;
    adminRecord.sysId = adminId;
    adminRecord.name = QStringLiteral("超级");
    QVERIFY(!admin.update(adminId, adminRecord));
    QVERIFY(!admin.remove(adminId));
    QVERIFY(!admin.updatePrivileges(adminId, units, cats));

    // remove sets isdel to 1 instead of deleting the row, and a removed account can no longer log
    // in.
    QVERIFY(admin.remove(id));
    QCOMPARE(StoreFixture::scalar("select [isdel] from [sys_user] where [sys_id]='NEW-1'").toInt(), 1);
    QVERIFY(!Tallystore::login("wang", "pw1"));
}

// Reserved cases: the administrator's id, the login admin in any letter case, and a display name
// such as 管理员二.
void TestAccounts::addRefusesReservedNames_data()
{
    QTest::addColumn<QString>("sysId");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("name");
    QTest::newRow("administrator id") << DbUser::adminSysId() << "other"
                                      << "某人";
    QTest::newRow("ADMIN") << "R-1"
                           << "ADMIN"
                           << "某人";
    QTest::newRow("aDmIn") << "R-2"
                           << "aDmIn"
                           << "某人";
    QTest::newRow("display name") << "R-3"
                                  << "zhao"
                                  << "管理员二";
}

void TestAccounts::addRefusesReservedNames()
{
    QFETCH(QString, sysId);
    QFETCH(QString, login);
    QFETCH(QString, name);
    BuSysUserData record;
    record.sysId = sysId;
    record.loginName = login;
    record.name = name;
    record.pwd = QStringLiteral("x");
    // Counting rows before and after shows that a refused add writes nothing.
    const int before = StoreFixture::scalar("select count(0) from [sys_user]").toInt();
    QVERIFY(!admin.add(record));
    QCOMPARE(StoreFixture::scalar("select count(0) from [sys_user]").toInt(), before);
}

void TestAccounts::updateWritesTheNamedRow()
{
    addAccount("UPD-1", "sun", "keep", day(-1), day(1));
    addAccount("UPD-2", "zhou", "other", day(-1), day(1));
    QString id = QStringLiteral("UPD-1");

    BuSysUserData record;
    record.sysId = QStringLiteral("UPD-2");
    record.name = QStringLiteral("改名");
    // The record's sysId must name the same row as id; UPD-2 against UPD-1 is refused and UPD-2
    // keeps its name.
    QVERIFY(!admin.update(id, record));
    QCOMPARE(StoreFixture::scalar("select [name] from [sys_user] where [sys_id]='UPD-2'").toString(),
             QStringLiteral("名zhou"));

    // The match ignores letter case, so upd-1 names UPD-1.
    record.sysId = QStringLiteral("upd-1");
    record.telphone = QStringLiteral("010-1234");
    QVERIFY(admin.update(id, record));
    QCOMPARE(StoreFixture::scalar("select [name] from [sys_user] where [sys_id]='UPD-1'").toString(),
             QStringLiteral("改名"));
    QCOMPARE(StoreFixture::scalar("select [telphone] from [sys_user] where [sys_id]='UPD-1'").toString(),
             QStringLiteral("010-1234"));
    // An empty pwd leaves the stored password untouched, here still in clear.
    QCOMPARE(storedPwd("UPD-1"), QStringLiteral("keep"));

    record.name = QStringLiteral("管理员甲");
    // A reserved display name is refused on update just as on add.
    QVERIFY(!admin.update(id, record));
    QCOMPARE(StoreFixture::scalar("select [name] from [sys_user] where [sys_id]='UPD-1'").toString(),
             QStringLiteral("改名"));

    record.name = QStringLiteral("孙");
    record.pwd = QStringLiteral("changed");
    // A non-empty pwd is stored hashed.
    QVERIFY(admin.update(id, record));
    QVERIFY(PasswordHash::verify("changed", storedPwd("UPD-1")));
    QString unknown = QStringLiteral("NO-ROW");
    record.sysId.clear();
    // An id with no row is refused even when the record's sysId is empty.
    QVERIFY(!admin.update(unknown, record));
}

void TestAccounts::userList()
{
    addAccount("LIST-MENU", "menuonly", "p1", day(-1), day(1));
    addAccount("LIST-DATA", "dataonly", "p2", day(-1), day(1));
    addAccount("LIST-GONE", "gone", "p3", day(-1), day(1), 1);
    addPrivilege("LIST-MENU", DbUser::menuPrivilegeKey(), "01001");
    addPrivilege("LIST-DATA", "UNIT-1", "CAT-1");
    addPrivilege("LIST-DATA", "UNIT-2", "CAT-2");

    QList<BuSysUserData> list;
    list.append(BuSysUserData());
    // getList returns an empty string on success. The list leaves out the administrator and
    // removed accounts, and every pwd in it is empty.
    QCOMPARE(admin.getList(&list), QString());
    QStringList ids;
    for (const BuSysUserData& u : list) {
        ids.append(u.sysId);
        QVERIFY2(u.pwd.isEmpty(), qPrintable(u.loginName));
    }
    QVERIFY(!ids.contains(DbUser::adminSysId()));
    QVERIFY(!ids.contains("LIST-GONE"));
    const BuSysUserData menuOnly = list.at(ids.indexOf("LIST-MENU"));
    // Flags 01001 grant positions 1 and 4, so dazl and dajsfull; the menu row does not appear
    // among privileges.
    QCOMPARE(menuOnly.menus, QStringLiteral("dazl|dajsfull|"));
    QVERIFY(menuOnly.privileges.isEmpty());
    const BuSysUserData dataOnly = list.at(ids.indexOf("LIST-DATA"));
    QVERIFY(dataOnly.menus.isEmpty());
    // Data rows keep their insertion order and come with type data, the owner's id, the unit and
    // the category.
    QCOMPARE(dataOnly.privileges.size(), 2);
    QCOMPARE(dataOnly.privileges.at(1).type, QStringLiteral("data"));
    QCOMPARE(dataOnly.privileges.at(1).userId, QStringLiteral("LIST-DATA"));
    QCOMPARE(dataOnly.privileges.at(1).companyId, QStringLiteral("UNIT-2"));
    QCOMPARE(dataOnly.privileges.at(1).archiveId, QStringLiteral("CAT-2"));
}

void TestAccounts::privilegeRewrite()
{
    addPrivilege("PRIV-1", "OLD-UNIT", "OLD-CAT");
    QString id = QStringLiteral("PRIV-1");
    // Units and categories pair by position. The menu-key pair carries menu names that are stored
    // as flags: dajsfull and dasj set positions 4 and 0, giving 10001.
    QStringList units = {"UNIT-A", DbUser::menuPrivilegeKey()};
    QStringList cats = {"CAT-B", "dajsfull|dasj|"};
    QVERIFY(admin.updatePrivileges(id, units, cats));
    // The old row is gone, and sys_order keeps the order of the lists.
    QCOMPARE(StoreFixture::column("select [complanyid]||'/'||[archiveid] from [sys_privilege] where "
                                  "[loginName]='PRIV-1' order by [sys_order]"),
             (QStringList{"UNIT-A/CAT-B", "menu_privileges/10001"}));

    QStringList none;
    // Empty lists remove all of the user's rows.
    QVERIFY(admin.updatePrivileges(id, none, none));
    QCOMPARE(StoreFixture::scalar("select count(0) from [sys_privilege] where [loginName]='PRIV-1'").toInt(), 0);
}

void TestAccounts::privilegeRewriteRollsBack()
{
    addPrivilege("PRIV-2", "KEEP-UNIT", "KEEP-CAT");
    // The temporary trigger aborts the insert of the second pair.
    QVERIFY(StoreFixture::exec("create temp trigger refuse_privilege before insert on [sys_privilege]"
                               " when new.[archiveid]='FAIL' begin select raise(abort, 'refused'); end")
            >= 0);
    QString id = QStringLiteral("PRIV-2");
    QStringList units = {"UNIT-A", "UNIT-B"};
    QStringList cats = {"CAT-A", "FAIL"};
    // The whole rewrite fails and only the earlier row remains, so the delete and the first insert
    // were undone together.
    QVERIFY(!admin.updatePrivileges(id, units, cats));
    // Dropped before the check so later slots can write privileges.
    StoreFixture::exec("drop trigger temp.refuse_privilege");
    QCOMPARE(
        StoreFixture::column("select [complanyid]||'/'||[archiveid] from [sys_privilege] where [loginName]='PRIV-2'"),
        QStringList{"KEEP-UNIT/KEEP-CAT"});
}

void TestAccounts::units()
{
    DbSysCompany adminUnits(&admin);
    const QString zero = DbSysCompany::standardUnitId();
    // The standard unit already exists, marked deleted.
    StoreFixture::exec(
        QStringLiteral("insert into [sys_company]([sys_id],[name],[code],[isdel]) values('%1','标准','',1)").arg(zero));
    // Adding the standard id reports success but still leaves a single row in the table.
    QCOMPARE(adminUnits.add(BuSysCompanyData(zero, "别的", "X")), QString());
    QCOMPARE(StoreFixture::scalar("select count(0) from [sys_company]").toInt(), 1);
    QCOMPARE(adminUnits.add(BuSysCompanyData("unit-b", "乙单位'", "Z002")), QString());
    QCOMPARE(adminUnits.add(BuSysCompanyData("UNIT-C", "丙单位", "Z003")), QString());
    // Order -1 puts UNIT-C first. The list follows order, ids come back upper-cased and names keep
    // their quotes.
    StoreFixture::exec("update [sys_company] set [order]=-1 where [sys_id]='UNIT-C'");

    QList<BuSysCompanyData> list;
    QCOMPARE(adminUnits.getList(&list), QString());
    QStringList ids;
    for (const auto& u : list)
        ids.append(u.sysId);
    QCOMPARE(ids, (QStringList{"UNIT-C", zero, "UNIT-B"}));
    QCOMPARE(list.at(2).name, QStringLiteral("乙单位'"));
    QCOMPARE(list.at(2).code, QStringLiteral("Z002"));

    DbUser viewer;
    viewer.sysId = QStringLiteral("VIEWER");
    // A non-administrator sees only units named in its privilege rows. The standard unit and the
    // menu-key row are not listed even when granted.
    DbSysCompany viewerUnits(&viewer);
    list.clear();
    QCOMPARE(viewerUnits.getList(&list), QString());
    QVERIFY(list.isEmpty());
    addPrivilege("VIEWER", "UNIT-B", "SOME-CAT");
    addPrivilege("VIEWER", zero, "SOME-CAT");
    addPrivilege("VIEWER", DbUser::menuPrivilegeKey(), "11111");
    QCOMPARE(viewerUnits.getList(&list), QString());
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).sysId, QStringLiteral("UNIT-B"));

    // Removing the standard unit reports success but keeps its row, while UNIT-B is deleted
    // outright.
    QCOMPARE(adminUnits.remove(zero), QString());
    QCOMPARE(StoreFixture::scalar(QStringLiteral("select count(0) from [sys_company] where [sys_id]='%1'").arg(zero))
                 .toInt(),
             1);
    QCOMPARE(adminUnits.remove("UNIT-B"), QString());
    QCOMPARE(StoreFixture::scalar("select count(0) from [sys_company] where [sys_id]='UNIT-B'").toInt(), 0);
    QCOMPARE(adminUnits.add(BuSysCompanyData("UNIT-D", "丁", "Z4")), QString());
    DbSysPrivilege privileges(&admin);
    Q_UNUSED(privileges);
}

void TestAccounts::unitRemovalFailure()
{
    DbSysCompany units(&admin);
    QCOMPARE(units.add(BuSysCompanyData("UNIT-E", "戊", "Z5")), QString());
    // A trigger that aborts every delete makes remove return its error text, and the row stays.
    QVERIFY(StoreFixture::exec("create temp trigger keep_units before delete on [sys_company]"
                               " begin select raise(abort, 'kept'); end")
            >= 0);
    QCOMPARE(units.remove("UNIT-E"), QStringLiteral("删除失败"));
    StoreFixture::exec("drop trigger temp.keep_units");
    QCOMPARE(StoreFixture::scalar("select count(0) from [sys_company] where [sys_id]='UNIT-E'").toInt(), 1);
}

void TestAccounts::systemInfo()
{
    DbSystemInfo info(&admin);
    QString key = QStringLiteral("unitname"), value = QStringLiteral("北岸'档案"), other = QStringLiteral("新值");
    QString missing = QStringLiteral("nothing");
    QCOMPARE(info.get(missing), QString());
    // One row per key: a second set for unitname replaces the value, a quote in a value reads back
    // unchanged, and an unknown key reads as an empty string.
    QVERIFY(info.set(key, value));
    QCOMPARE(info.get(key), value);
    QVERIFY(info.set(key, other));
    QCOMPARE(info.get(key), other);
    QCOMPARE(StoreFixture::scalar("select count(0) from [sys_systeminfo]").toInt(), 1);
}

QTEST_GUILESS_MAIN(TestAccounts)
#include "tst_accounts.moc"
