/*
 * Drives the Business facade against a throwaway BusinessFixture database. init gives each test
 * slot a fresh fixture and cleanup deletes it, so no test sees another's rows. A test logs in as
 * admin, or as a user made by addUser, and calls the facade or services built on its session. It
 * judges each write three ways: the returned error string (empty means success), the rows left in
 * the tables, and the log entries added after a recorded mark. Some tests create SQLite triggers
 * that abort chosen writes, so the database itself refuses them.
 */
#include <QDir>
#include <QFile>
#include <QtTest>

#include "business/buarchivecategorylevel.h"
#include "business/business.h"
#include "business/busysarchivescategory.h"
#include "business/busyscombox.h"
#include "business/busyscompany.h"
#include "business/busysuser.h"
#include "business/session.h"
#include "businessfixture.h"
#include "tallystore/dbuser.h"
#include "testsupport/categorylookup.h"

// Login, the facade's questions, the configuration tree, users and units.
class TestSession : public QObject
{
    Q_OBJECT

private:
    // Owned by the running test: created in init, deleted and reset in cleanup; every slot reaches
    // the database through it.
    BusinessFixture* fx = nullptr;

    // An ordinary account holding the menu "dasj|" and, when given, one data privilege.
    QString addUser(Business* admin, const QString& loginName, const QString& unitId = QString(),
                    const QString& categoryId = QString())
    {
        // The service works through the admin's session, so the new account is created with the
        // admin's rights.
        BuSysUser users(admin->session());
        BuSysUserData user;
        user.loginName = loginName;
        user.pwd = QStringLiteral("pw-") + loginName;
        // add returns an error text, empty on success, and fills user.sysId. Failure yields an
        // empty id, which callers check with isEmpty.
        if (!users.add(user).isEmpty())
            return QString();
        // units and categories are parallel lists: the menu-privilege key pairs with the menu
        // string, and an optional unit id pairs with one category id as the data privilege.
        QStringList units = {DbUser::menuPrivilegeKey()};
        QStringList categories = {QStringLiteral("dasj|")};
        if (!unitId.isEmpty()) {
            units.append(unitId);
            categories.append(categoryId);
        }
        if (!users.setPrivilege(user.sysId, units, categories).isEmpty())
            return QString();
        return user.sysId;
    }

private slots:
    void init()
    {
        // open must succeed before any test body runs; a failed QVERIFY here stops the slot.
        fx = new BusinessFixture;
        QVERIFY(fx->open());
    }
    void cleanup()
    {
        delete fx;
        fx = nullptr;
    }

    void loginWritesItsLine_data()
    {
        QTest::addColumn<QString>("loginName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("detail");
        // The expected detail of every refused login; failed rows append " ip:<address>" when an
        // address is given.
        const QString refused = QStringLiteral("用户名或密码不正确！");
        QTest::newRow("success") << "admin" << BusinessFixture::adminPassword << ""
                                 << "";
        QTest::newRow("success ip") << "admin" << BusinessFixture::adminPassword << "10.0.0.7"
                                    << " ip:10.0.0.7";
        QTest::newRow("wrong password") << "admin"
                                        << "nope"
                                        << "" << refused;
        QTest::newRow("wrong password ip") << "admin"
                                           << "nope"
                                           << "192.168.1.2" << refused + " ip:192.168.1.2";
        // The log records the login name exactly as typed, here with its capital letter, even
        // though no such user exists.
        QTest::newRow("unknown user as typed") << "Nobody"
                                               << "x"
                                               << "" << refused;
    }
    void loginWritesItsLine()
    {
        QFETCH(QString, loginName);
        QFETCH(QString, password);
        QFETCH(QString, address);
        QFETCH(QString, detail);
        // Log size before the login, so logEntriesSince returns only what this login wrote.
        const int mark = BusinessFixture::logLines().size();
        Business* business = nullptr;
        const QString error = Business::login(&business, loginName, password, address);
        QCOMPARE(error.isEmpty(), detail.isEmpty() || detail.startsWith(" ip:"));
        // On failure the out-parameter must stay null; on success it carries the new Business,
        // deleted at the end.
        QCOMPARE(business != nullptr, error.isEmpty());
        const QList<QStringList> log = BusinessFixture::logEntriesSince(mark);
        QCOMPARE(log.size(), 1);
        // Each login, successful or not, writes exactly one entry: login name, the word "login",
        // then the detail.
        QCOMPARE(log.at(0), QStringList({loginName, "login", detail}));
        // The password is never logged.
        QVERIFY(!BusinessFixture::logLines().last().contains(password));
        delete business;
    }

    void passwordIsHashedAtFirstLogin()
    {
        Business* business = fx->login();
        QVERIFY(business);
        const QString stored
            = BusinessFixture::scalar(QStringLiteral("select [pwd] from [sys_user] where [loginName]='admin'"))
                  .toString();
        // After the first login the stored value differs from the clear password the fixture set.
        QVERIFY(stored != BusinessFixture::adminPassword);
        QString oldPassword = BusinessFixture::adminPassword;
        QString newPassword = QStringLiteral("Other#1");
        QVERIFY(business->updateUserPassword(oldPassword, newPassword));
        // The second change must fail because the old password no longer matches the stored one.
        QVERIFY(!business->updateUserPassword(oldPassword, newPassword));
        delete business;
        // Only the new password now opens the account.
        Business* again = fx->login("admin", "Other#1");
        QVERIFY(again);
        delete again;
    }

    void userInfoAndPrivileges()
    {
        Business* admin = fx->login();
        QVERIFY(admin);
        QString display;
        QCOMPARE(admin->getUserInfo(display), QStringLiteral("admin"));
        QCOMPARE(display, QStringLiteral("管理员"));
        QCOMPARE(admin->getUseLoginId(), QStringLiteral("admin"));
        // ids and types are parallel lists; the result has one bool per pair. Admin passes every
        // menu and data check but fails the unknown type "other".
        QStringList ids = {"dasj|", "xtsz|", "logg|", "x", "y"};
        QStringList types = {"menu", "menu", "menu", "data", "other"};
        QCOMPARE(admin->checkPrivilege(ids, types), QList<bool>({true, true, true, true, false}));

        QVERIFY(!addUser(admin, "clerk").isEmpty());
        Business* clerk = fx->login("clerk", "pw-clerk");
        QVERIFY(clerk);
        // A user without a display name shows the login name.
        QCOMPARE(clerk->getUserInfo(display), QStringLiteral("clerk"));
        QCOMPARE(display, QStringLiteral("clerk"));
        // The menu string set by addUser comes back unchanged.
        QCOMPARE(clerk->getUserMenus(), QStringLiteral("dasj|"));
        QStringList menuIds = {"dasj|", "xtsz|", "dazl|"};
        QStringList menuTypes = {"menu", "menu", "menu"};
        QCOMPARE(clerk->checkPrivilege(menuIds, menuTypes), QList<bool>({true, false, false}));
        QStringList two = {"dasj|", "xtsz|"};
        QStringList one = {"menu"};
        // Lists of unequal length give an empty result, not a partial one.
        QCOMPARE(clerk->checkPrivilege(two, one), QList<bool>());

        // Session close forgets the names.
        Session* session = clerk->session();
        session->close();
        QCOMPARE(session->getUserId(), QString());
        // Closing clears the user id, yet privilege checks give the same answers, so they do not
        // depend on the session's user id.
        QCOMPARE(clerk->checkPrivilege(menuIds, menuTypes), QList<bool>({true, false, false}));
        delete clerk;
        delete admin;
    }

    void treeFollowsDataPrivileges()
    {
        Business* admin = fx->login();
        QVERIFY(admin);
        // Creates the fixture's test category under Fx::unitId; categoryId then reads its id.
        QVERIFY(fx->addTestCategory(admin));
        const QString first = BusinessFixture::categoryId(admin);
        // A second category of the same unit, copying the first one's configuration.
        BuSysArchivesCategory categories(admin->session(), Fx::unitId);
        BuSysArchiveCategoryData copy;
        copy.name = QStringLiteral("科技档案");
        copy.templateId = Fx::templateId;
        const QList<BuSysArchiveTemplateData> levels = CategoryLookup::templateRows(admin->archiveData, Fx::templateId);
        // The third argument names the category whose configuration is copied; the levels come
        // from the template's rows. An empty return means success.
        QCOMPARE(categories.add(copy, levels, first), QString());
        // archiveData is not updated by the add; refresh reloads the tree so the copy appears as
        // the second category.
        admin->refresh();
        QCOMPARE(admin->archiveData.companies.size(), 1);
        QCOMPARE(admin->archiveData.companies.at(0)->categories.size(), 2);
        BuVeskArchiveCategoryData* copied = admin->archiveData.companies.at(0)->categories.at(1);
        QCOMPARE(copied->category.name, QStringLiteral("科技档案"));
        QCOMPARE(copied->levels.size(), 2);
        // Columns and combines of the second level are copied from the first category: 8 columns
        // and 7 combines.
        QCOMPARE(copied->levels.at(1)->columns.size(), 8);
        QCOMPARE(copied->levels.at(1)->combines.size(), 7);
        QCOMPARE(copied->secondDirs.size(), 0); // level 1 has no organisation column

        // Levels are chained top first.
        BuVeskArchiveCategoryData* category = admin->archiveData.companies.at(0)->categories.at(0);
        QCOMPARE(category->levels.at(0)->parentLevel, nullptr);
        QCOMPARE(category->levels.at(0)->childLevel, category->levels.at(1));
        QCOMPARE(category->levels.at(1)->parentLevel, category->levels.at(0));
        QCOMPARE(category->levels.at(1)->childLevel, nullptr);
        BuSysArchiveColumnData year;
        // getColumn looks up a column by id and fills year; the year column is expected to be
        // typed "int".
        QVERIFY(category->levels.at(1)->getColumn(Fx::nd, year));
        QCOMPARE(year.dataType, QStringLiteral("int"));

        // The folder of the electronic files follows the category's name.
        QString id = first;
        // The path is dataPath + "files/" + category name + "/", so the folder tracks the
        // category's name.
        QCOMPARE(admin->getAttachmentPath(id), fx->dataPath() + "files/文书档案/");
        QString unknown = QStringLiteral("NO-SUCH-CATEGORY");
        QCOMPARE(admin->getAttachmentPath(unknown), QString());
        // Levels are numbered from 1: number 2 maps to levels.at(1), and 3 is past this two-level
        // category, giving null.
        QCOMPARE(admin->getLevelData(id, 3), nullptr);
        QCOMPARE(admin->getLevelData(id, 2), category->levels.at(1));

        // An ordinary user with one data privilege sees that unit and that category only.
        QVERIFY(!addUser(admin, "reader", Fx::unitId, copied->category.sysId).isEmpty());
        Business* reader = fx->login("reader", "pw-reader");
        QVERIFY(reader);
        QCOMPARE(reader->archiveData.companies.size(), 1);
        QCOMPARE(reader->archiveData.companies.at(0)->company.sysId, Fx::unitId);
        QCOMPARE(reader->archiveData.companies.at(0)->categories.size(), 1);
        QCOMPARE(reader->archiveData.companies.at(0)->categories.at(0)->category.name, QStringLiteral("科技档案"));
        // The tree view model built for the reader has one top row, its single unit.
        QCOMPARE(reader->getCategoryTreeViewModel()->rowCount(), 1);
        delete reader;
        delete admin;
    }

    void usersAsAdministratorAndOrdinaryUser()
    {
        Business* admin = fx->login();
        QVERIFY(admin);
        BuSysUser users(admin->session());
        BuSysUserData user;
        user.loginName = QStringLiteral("zhang");
        // A user without a password is refused with the incomplete-data message, and nothing is
        // written.
        QCOMPARE(users.add(user), QStringLiteral("用户数据不全"));
        user.pwd = QStringLiteral("pw");
        // The mark is taken after the refused add, so the log check below covers only later calls.
        const int mark = BusinessFixture::logLines().size();
        QCOMPARE(users.add(user), QString());
        // add fills the id: 36 characters with no lower-case letters.
        QCOMPARE(user.sysId.size(), 36);
        QCOMPARE(user.sysId, user.sysId.toUpper());
        BuSysUserData reserved;
        reserved.loginName = QStringLiteral("ADMIN");
        reserved.pwd = QStringLiteral("pw");
        // The reserved login name is refused even in upper case.
        QCOMPARE(users.add(reserved), QStringLiteral("加入失败"));
        user.name = QStringLiteral("张三");
        QCOMPARE(users.update(user.sysId, user), QString());
        QStringList units = {DbUser::menuPrivilegeKey(), "U1"};
        QStringList categories = {"dasj|daly|"};
        // Two units against one category string gives the length-mismatch message.
        QCOMPARE(users.setPrivilege(user.sysId, units, categories), QStringLiteral("参数长度不匹配"));
        categories.append("C1");
        QCOMPARE(users.setPrivilege(user.sysId, units, categories), QString());
        users.refresh();
        // Only the new user is listed, although admin exists too.
        QCOMPARE(users.rows.size(), 1);
        QCOMPARE(users.rows.at(0).name, QStringLiteral("张三"));
        // menus comes from the menu-privilege pair; privileges counts only the data pair. The
        // password is blanked in listed rows.
        QCOMPARE(users.rows.at(0).menus, QStringLiteral("dasj|daly|"));
        QCOMPARE(users.rows.at(0).privileges.size(), 1);
        QCOMPARE(users.rows.at(0).pwd, QString());
        const QList<QStringList> log = BusinessFixture::logEntriesSince(mark);
        // Only the successful add and update are logged, each as admin, action and login name. The
        // refused add and the privilege writes leave no entry.
        QCOMPARE(log, QList<QStringList>({{"admin", "addUser", "zhang"}, {"admin", "updateUser", "zhang"}}));

        // An ordinary user may do none of it.
        Business* zhang = fx->login("zhang", "pw");
        QVERIFY(zhang);
        BuSysUser own(zhang->session());
        own.refresh();
        // An ordinary user lists no accounts, and each write below is refused with its own
        // message.
        QCOMPARE(own.rows.size(), 0);
        BuSysUserData other;
        other.loginName = QStringLiteral("li");
        other.pwd = QStringLiteral("pw");
        QCOMPARE(own.add(other), QStringLiteral("加入失败"));
        QCOMPARE(own.update(user.sysId, user), QStringLiteral("更新失败"));
        QCOMPARE(own.remove(user.sysId), QStringLiteral("删除失败"));
        QCOMPARE(own.setPrivilege(user.sysId, units, categories), QStringLiteral("更新失败"));
        delete zhang;

        QCOMPARE(users.remove(user.sysId), QString());
        // A removed user can no longer log in; login returns null.
        QCOMPARE(fx->login("zhang", "pw"), nullptr);
        delete admin;
    }

    void unitsWithTheirOrganisations()
    {
        Business* admin = fx->login();
        QVERIFY(admin);
        BuSysCompany units(admin->session());
        // An empty unit name is refused before the lists are looked at.
        QCOMPARE(units.add(BuSysCompanyData(QString(), QString(), "Z9"), {}, {}), QStringLiteral("单位名称未填写"));
        // Entry names and orders are parallel lists; one name against no orders is refused.
        QCOMPARE(units.add(BuSysCompanyData(QString(), "甲单位", "Z9"), {"甲"}, {}), QStringLiteral("参数长度不匹配"));
        // Neither refusal left a unit row.
        QCOMPARE(BusinessFixture::count("sys_company"), 0);
        // Names and orders pair up: "甲" with "1" and "乙" with "2".
        QCOMPARE(units.add(BuSysCompanyData(QString(), "甲单位", "Z9"), {"甲", "乙"}, {"1", "2"}), QString());
        units.refresh();
        QCOMPARE(units.rows.size(), 1);
        const QString id = units.rows.at(0).sysId;
        QCOMPARE(id.size(), 36);
        QCOMPARE(units.rows.at(0).comboxes.size(), 2);
        QCOMPARE(units.rows.at(0).comboxes.at(1).name, QStringLiteral("乙"));
        // Each entry points back to its unit through comboxId.
        QCOMPARE(units.rows.at(0).comboxes.at(1).comboxId, id);
        // The orders are stored as given, per unit id.
        QCOMPARE(
            BusinessFixture::column(
                QStringLiteral("select [order] from [sys_combox] where [archiveid]='%1' order by [order]").arg(id)),
            QStringList({"1", "2"}));

        // Replacing keeps the id and replaces the list.
        QCOMPARE(units.add(BuSysCompanyData(id, "甲单位二", "Z9"), {}, {}), QString());
        units.refresh();
        QCOMPARE(units.rows.size(), 1);
        QCOMPARE(units.rows.at(0).name, QStringLiteral("甲单位二"));
        QCOMPARE(units.rows.at(0).comboxes.size(), 0);

        // A failing entry insert rolls the unit back as well.
        BusinessFixture::exec("create trigger [fail_combox] before insert on [sys_combox] when new.[name]='坏'"
                              " begin select raise(abort, 'injected'); end");
        // The error joins the service's message, a full-width colon and the database's reason.
        QCOMPARE(units.add(BuSysCompanyData(id, "甲单位三", "Z9"), {"好", "坏"}, {"1", "2"}),
                 QStringLiteral("选项配置加入失败：injected"));
        units.refresh();
        // The name stays at its previous value, so the unit change was undone together with the
        // entries.
        QCOMPARE(units.rows.at(0).name, QStringLiteral("甲单位二"));

        BuSysCombox entries(admin->session(), id);
        entries.refresh();
        // The earlier replace left no entries, and the refused one added none.
        QCOMPARE(entries.rows.size(), 0);

        // The standard-template unit keeps its row; only its list is replaced or removed.
        const QString standard = QStringLiteral("00000000-0000-0000-0000-000000000000");
        BusinessFixture::exec(
            QStringLiteral("insert into [sys_company]([sys_id],[name],[code]) values('%1','标准门类','0001')")
                .arg(standard));
        // The test expects this add to leave the row's name and code alone while its entry list
        // becomes the one "机构" entry.
        QCOMPARE(units.add(BuSysCompanyData(standard, "改名", "9"), {"机构"}, {"J"}), QString());
        QCOMPARE(BusinessFixture::scalar(
                     QStringLiteral("select [name] from [sys_company] where [sys_id]='%1'").arg(standard))
                     .toString(),
                 QStringLiteral("标准门类"));
        QCOMPARE(BusinessFixture::count("sys_combox", QStringLiteral("[archiveid]='%1'").arg(standard)), 1);
        // Removing this unit deletes only its entries; the row stays. Removing the ordinary unit
        // below deletes its row.
        QCOMPARE(units.remove(standard), QString());
        QCOMPARE(BusinessFixture::count("sys_company", QStringLiteral("[sys_id]='%1'").arg(standard)), 1);
        QCOMPARE(BusinessFixture::count("sys_combox", QStringLiteral("[archiveid]='%1'").arg(standard)), 0);
        QCOMPARE(units.remove(id), QString());
        QCOMPARE(BusinessFixture::count("sys_company", QStringLiteral("[sys_id]='%1'").arg(id)), 0);
        delete admin;
    }

    // Writes of units and users that the database refuses name its reason
    // after their message; nothing of them stays.
    void refusedWritesGiveTheCause_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("message");
        QTest::newRow("new unit") << "addUnit"
                                  << "before insert on [sys_company]"
                                  << "加入失败";
        // Replacing a unit is expected to fail on a delete trigger, so a replace deletes the unit
        // row before writing it again.
        QTest::newRow("replaced unit") << "replaceUnit"
                                       << "before delete on [sys_company]"
                                       << "删除失败";
        QTest::newRow("removed unit") << "removeUnit"
                                      << "before delete on [sys_company]"
                                      << "删除失败";
        QTest::newRow("new user") << "addUser"
                                  << "before insert on [sys_user]"
                                  << "加入失败";
        QTest::newRow("changed user") << "updateUser"
                                      << "before update on [sys_user]"
                                      << "更新失败";
        // Removing a user is refused by an update trigger: the user row is marked through isdel
        // rather than deleted, as the snapshot's isdel column shows.
        QTest::newRow("removed user") << "removeUser"
                                      << "before update on [sys_user]"
                                      << "删除失败";
        QTest::newRow("privileges") << "privileges"
                                    << "before insert on [sys_privilege]"
                                    << "更新失败";
    }

    void refusedWritesGiveTheCause()
    {
        QFETCH(QString, operation);
        QFETCH(QString, trigger);
        QFETCH(QString, message);
        Business* admin = fx->login();
        QVERIFY(admin);
        BuSysCompany units(admin->session());
        QCOMPARE(units.add(BuSysCompanyData(QString(), "甲单位", "Z9"), {"甲"}, {"1"}), QString());
        units.refresh();
        QCOMPARE(units.rows.size(), 1);
        const QString unitId = units.rows.at(0).sysId;
        BuSysUser users(admin->session());
        BuSysUserData user;
        user.loginName = QStringLiteral("zhang");
        user.pwd = QStringLiteral("pw");
        QCOMPARE(users.add(user), QString());
        // Joins the rows of the four tables into four strings, so one comparison shows whether a
        // refused write left anything behind.
        const auto snapshot = []() {
            return QStringList{
                BusinessFixture::column("select [sys_id]||[name] from [sys_company] order by 1").join(','),
                BusinessFixture::column("select [name] from [sys_combox] order by 1").join(','),
                BusinessFixture::column("select [loginName]||ifnull([name],'')||ifnull([isdel],0) from [sys_user]"
                                        " order by 1")
                    .join(','),
                BusinessFixture::column("select [complanyid] from [sys_privilege] order by 1").join(',')};
        };
        const QStringList before = snapshot();
        const int mark = BusinessFixture::logLines().size();
        // exec returns a negative value on failure; creating the trigger must succeed before the
        // operation runs.
        QVERIFY(BusinessFixture::exec(
                    QStringLiteral("create trigger [refuse] %1 begin select raise(abort, 'refused here'); end")
                        .arg(trigger))
                >= 0);

        QString error;
        if (operation == "addUnit") {
            error = units.add(BuSysCompanyData(QString(), "乙单位", "Z8"), {"乙"}, {"2"});
        } else if (operation == "replaceUnit") {
            error = units.add(BuSysCompanyData(unitId, "甲单位二", "Z9"), {"丙"}, {"3"});
        } else if (operation == "removeUnit") {
            error = units.remove(unitId);
        } else if (operation == "addUser") {
            BuSysUserData other;
            other.loginName = QStringLiteral("li");
            other.pwd = QStringLiteral("pw");
            error = users.add(other);
        } else if (operation == "updateUser") {
            user.name = QStringLiteral("张三");
            error = users.update(user.sysId, user);
        } else if (operation == "removeUser") {
            error = users.remove(user.sysId);
        } else {
            QStringList unitIds = {DbUser::menuPrivilegeKey(), unitId};
            QStringList categoryIds = {"dasj|", "C1"};
            error = users.setPrivilege(user.sysId, unitIds, categoryIds);
        }
        // Each refusal carries the operation's message, a full-width colon and the trigger's text.
        QCOMPARE(error, message + QStringLiteral("：refused here"));
        QCOMPARE(snapshot(), before);
        // A refused write adds no log line.
        QCOMPARE(BusinessFixture::logLines().size(), mark);
        // The trigger is dropped first so the next refusal comes from the service alone.
        QVERIFY(BusinessFixture::exec("drop trigger [refuse]") >= 0);

        // A refusal of the service's own (not the database's) stays as it was:
        // no reason of an earlier failure is carried over.
        BuSysUserData reserved;
        reserved.loginName = QStringLiteral("admin");
        reserved.pwd = QStringLiteral("pw");
        QCOMPARE(users.add(reserved), QStringLiteral("加入失败"));
        delete admin;
    }

    void backupAndRestoreRoundTrip()
    {
        Business* admin = fx->login();
        QVERIFY(admin);
        QVERIFY(fx->addTestCategory(admin));
        // Marks the state saved in the backup, so the restore can be recognised by this value.
        QVERIFY(admin->setSysInfo(QStringLiteral("version"), QStringLiteral("备份时")));
        const int units = BusinessFixture::count("sys_company");

        QString backup = fx->dir.filePath(QStringLiteral("copy/backup.db"));
        // The backup goes into a subfolder that must exist first.
        QVERIFY(QDir().mkpath(fx->dir.filePath(QStringLiteral("copy"))));
        QVERIFY(Business::dbBackup(backup));
        QVERIFY(QFileInfo(backup).size() > 0);

        // Changes after the backup are undone by the restore; the backup file stays.
        QVERIFY(admin->setSysInfo(QStringLiteral("version"), QStringLiteral("之后")));
        // The delete's affected-row count equals the unit count taken before the backup.
        QCOMPARE(BusinessFixture::exec(QStringLiteral("delete from [sys_company]")), units);
        // Restoring through the live session brings back both the old value and the deleted units.
        QVERIFY(admin->dbRestore(backup));
        QCOMPARE(admin->getSysInfo(QStringLiteral("version")), QStringLiteral("备份时"));
        QCOMPARE(BusinessFixture::count("sys_company"), units);
        QVERIFY(QFileInfo::exists(backup));
        // The restored database works on: a new login reads the whole tree.
        Business* again = fx->login();
        QVERIFY(again);
        // A level 2 found through the new login shows the category tree was read in full.
        QVERIFY(BusinessFixture::level(again, 2));
        delete again;
        delete admin;

        // Without a path the copy goes beside the database.
        QString beside;
        // An empty path sends the copy to adb.db.bak next to the live database.
        QVERIFY(Business::dbBackup(beside));
        QVERIFY(QFileInfo(fx->dir.filePath(QStringLiteral("adb.db.bak"))).size() > 0);
    }

    void restoreRefusesBadFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("not a database") << "text";
        QTest::newRow("database without the system tables") << "foreign";
        QTest::newRow("truncated backup") << "truncated";
    }
    void restoreRefusesBadFile()
    {
        QFETCH(QString, kind);
        Business* admin = fx->login();
        QVERIFY(admin);
        QVERIFY(admin->setSysInfo(QStringLiteral("live"), QStringLiteral("在用")));
        QString good = fx->dir.filePath(QStringLiteral("good.db"));
        // A valid backup to compare against and to cut the truncated file from.
        QVERIFY(Business::dbBackup(good));

        QString bad = fx->dir.filePath(QStringLiteral("bad.db"));
        // Makes a real database lacking the system tables: switch to the new file, create one
        // unrelated table, then switch back to the live file.
        if (kind == QLatin1String("foreign")) {
            QString live = fx->dir.filePath(QStringLiteral("adb.db"));
            QCOMPARE(Business::setDatabase(bad, QString(), QString()), QString());
            QCOMPARE(BusinessFixture::exec(QStringLiteral("create table [other] ([x] int)")), 0);
            QCOMPARE(Business::setDatabase(live, QString(), QString()), QString());
        } else if (kind != QLatin1String("missing")) {
            QFile source(good);
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QByteArray bytes = source.readAll();
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The text case writes one short line; the truncated case writes the first half of the
            // good backup, e.g. 8192 of 16384 bytes.
            f.write(kind == QLatin1String("text") ? QByteArray("这不是数据库\n") : bytes.left(bytes.size() / 2));
        }

        // The check before a restore refuses it alike, with a reason, and leaves the file as it was.
        QByteArray before;
        if (QFile::exists(bad)) {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::ReadOnly));
            before = f.readAll();
        }
        QCOMPARE(Business::dbCheckBackup(good), QString());
        const QString reason = Business::dbCheckBackup(bad);
        QVERIFY(!reason.isEmpty());
        // The reason names the refused file's path.
        QVERIFY(reason.contains(bad));
        QCOMPARE(QFile::exists(bad), kind != QLatin1String("missing"));
        if (QFile::exists(bad)) {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
        }
        // No "*.part*" file may be left in the folder after the checks.
        QCOMPARE(QDir(fx->dir.path()).entryList({QStringLiteral("*.part*")}), QStringList());

        // Written after the backup, so a restore that happened anyway would lose it.
        QVERIFY(admin->setSysInfo(QStringLiteral("live"), QStringLiteral("备份之后")));
        QVERIFY(!admin->dbRestore(bad));
        QCOMPARE(admin->getSysInfo(QStringLiteral("live")), QStringLiteral("备份之后"));
        // After the refused restore, the live data stays: the changed value, one user, and an "ok"
        // SQLite integrity check.
        QCOMPARE(BusinessFixture::count("sys_user"), 1);
        QCOMPARE(BusinessFixture::scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        delete admin;
    }

    void systemInformation()
    {
        Business* admin = fx->login();
        QVERIFY(admin);
        // An unknown key reads as an empty string.
        QCOMPARE(admin->getSysInfo(QStringLiteral("unset")), QString());
        QVERIFY(admin->setSysInfo(QStringLiteral("unitName"), QStringLiteral("档案室")));
        QCOMPARE(admin->getSysInfo(QStringLiteral("unitName")), QStringLiteral("档案室"));
        // A second write replaces the value: one row per key.
        QVERIFY(admin->setSysInfo(QStringLiteral("unitName"), QStringLiteral("O'Brien 档案馆")));
        QCOMPARE(admin->getSysInfo(QStringLiteral("unitName")), QStringLiteral("O'Brien 档案馆"));
        QCOMPARE(BusinessFixture::count("sys_systeminfo", QStringLiteral("[id]='unitName'")), 1);
        // Keys holding quotes are plain keys; an empty value is stored as such.
        QVERIFY(admin->setSysInfo(QStringLiteral("k'; drop table [sys_user];--"), QString()));
        QCOMPARE(admin->getSysInfo(QStringLiteral("k'; drop table [sys_user];--")), QString());
        // The filter doubles the quote, as SQL string literals require, to match the stored key.
        QCOMPARE(BusinessFixture::count("sys_systeminfo", QStringLiteral("[id]='k''; drop table [sys_user];--'")), 1);
        // The user table survives, so the key was never run as SQL.
        QCOMPARE(BusinessFixture::count("sys_user"), 1);
        // Other sessions read the same values.
        Business* other = fx->login();
        QVERIFY(other);
        QCOMPARE(other->getSysInfo(QStringLiteral("unitName")), QStringLiteral("O'Brien 档案馆"));
        delete other;
        delete admin;
    }

    void treeFromTheTemplateDatabase()
    {
        // The template database is looked up in the folder named by VESK_PROGRAM_DIR; without it
        // the test is skipped.
        const QString adb = QDir(qEnvironmentVariable("VESK_PROGRAM_DIR")).filePath("adb");
        if (!QFile::exists(adb))
            QSKIP("the template database adb is not built");
        QString file = fx->dir.filePath("template.db");
        QVERIFY(QFile::copy(adb, file));
        // Owner read and write, so the copied database can be written whatever permissions the
        // copy carried.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(Business::setDatabase(file, QString(), QString()), QString());
        // A password kept in clear is accepted once and rewritten as a hash.
        BusinessFixture::exec(QStringLiteral("update [sys_user] set [pwd]='%1' where [sys_id]='%2'")
                                  .arg(BusinessFixture::adminPassword, DbUser::adminSysId()));
        // The upgrade runs before the login, against the template file just made current.
        Business::dbUpgrade();
        Business* admin = fx->login();
        QVERIFY(admin);
        QCOMPARE(admin->archiveData.templates.isEmpty(), false);
        BuVeskCompanyData* standard = CategoryLookup::unitById(admin->archiveData, CategoryLookup::standardUnitId());
        QVERIFY(standard);
        QVERIFY(standard->categories.size() >= 3);
        for (BuVeskArchiveCategoryData* category : standard->categories) {
            QVERIFY2(category->levels.size() >= 2, qPrintable(category->category.name));
            QCOMPARE(category->levels.at(1)->parentLevel, category->levels.at(0));
            QVERIFY(!category->levels.at(1)->columns.isEmpty());
        }
        BuVeskArchiveCategoryData* box = standard->categories.at(0);
        QVERIFY(!box->secondDirs.isEmpty());
        BuVeskArchiveCategoryLevelData* files = box->levels.at(1);
        // The archive-number column must be configured on the file level.
        QVERIFY(!files->getDHColumnid().isEmpty());
        QVERIFY(!files->attachments.isEmpty());
        // A record of the standard category gets its archive number and attachment name.
        BuArchiveCategoryLevel service(admin->session(), files);
        QVERIFY(service.incColumnIds.size() >= 1);
        // The archive-number column is among the columns built by combining others.
        QVERIFY(service.combineColumnIds.contains(files->getDHColumnid()));
        QStringList ids = {files->getQZHColumnid(), files->getNDColumnid(), files->getBGQXColumnid()};
        QStringList values = {"0001", "2023", "永久"};
        // Every required column not yet given gets a placeholder value, so the save is not refused
        // for missing data.
        for (const BuSysArchiveColumnData& column : files->columns) {
            if (column.isNotNull && !ids.contains(column.sysId)) {
                ids.append(column.sysId);
                values.append(QStringLiteral("必填"));
            }
        }
        VeskArchiveLevelRecordData record;
        QStringList sources = {"/scan/a.pdf"};
        // sources is passed in and rewritten by the save.
        QCOMPARE(service.saveArchives(ids, values, record, sources, 0), QString());
        int dh = -1;
        // Finds the position of the archive-number column, since record.values is indexed by
        // column position. If none matches, dh stays -1 and value(-1) yields an empty string.
        for (int i = 0; i < files->columns.size(); ++i) {
            if (files->columns.at(i).sysId == files->getDHColumnid())
                dh = i;
        }
        const QString archiveNumber = record.values.value(dh);
        // The number starts with the values given above: "0001" and "2023" give "0001-2023-".
        QVERIFY2(archiveNumber.startsWith("0001-2023-"), qPrintable(archiveNumber));
        // The attachment is renamed to the archive number plus "_0001.pdf".
        QCOMPARE(sources, QStringList{archiveNumber + "_0001.pdf"});
        delete admin;
    }
};

// Runs all private slots as tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
