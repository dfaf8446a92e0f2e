-- System tables of the archive database.
--
-- This file is the one definition of the schema: the template database "adb" is
-- built from it, and DBHelper::upgrade() creates missing tables, columns and
-- indexes of an existing database from it (the file is compiled into libsqlaide).
--
-- Rules kept by the upgrade:
--   * one statement per table or index; comments stay outside the parentheses of
--     a CREATE TABLE;
--   * a column added later must have a constant default and must not be part of
--     a key, so that "ALTER TABLE ... ADD COLUMN" can add it to older databases;
--   * [sys_order] is assigned by the database in insertion order; no table has a
--     uniqueness rule on [sys_id] alone (cloned categories share row ids).
--
-- Record tables and attachment-file tables of the categories are not defined
-- here: they are created per category when the category is added.

-- Archive categories. [settingsversion] changes with every change of the
-- category's settings; a program whose settings were read at another version
-- writes no records into the category.
CREATE TABLE [sys_archives_category] (
  [sys_order] integer PRIMARY KEY AUTOINCREMENT,
  [sys_id] [char](36) NOT NULL COLLATE NOCASE,
  [companyid] [char](36) DEFAULT '' COLLATE NOCASE,
  [name] [nvarchar](128) DEFAULT '',
  [templateid] [char](36) DEFAULT '' COLLATE NOCASE,
  [tablename] [nvarchar](64) DEFAULT '',
  [isdel] [int] DEFAULT 0,
  [order] [int] DEFAULT 0,
  [settingsversion] [int] DEFAULT 0
);
CREATE INDEX IF NOT EXISTS [ix_sys_archives_category_sys_id] ON [sys_archives_category] ([sys_id]);

-- Archive templates: one header row (level 0) and one row per level.
CREATE TABLE [sys_archives_template] (
  [sys_id] [char](36) NOT NULL COLLATE NOCASE,
  [name] [nvarchar](128) DEFAULT '',
  [level] [int] DEFAULT 0,
  [colcount] [int] DEFAULT 50,
  [splitwin] [int] DEFAULT 0,
  [isdel] [int] DEFAULT 0
);

-- Column types of the templates; the fourth group of the id is the role code.
CREATE TABLE [sys_archives_column_type] (
  [sys_order] integer PRIMARY KEY AUTOINCREMENT,
  [sys_id] [char](36) NOT NULL COLLATE NOCASE,
  [tid] [char](36) DEFAULT '' COLLATE NOCASE,
  [name] [nvarchar](128) DEFAULT '',
  [size] [int] DEFAULT 10,
  [fixsize] [int] DEFAULT 0,
  [type] [nvarchar](16) DEFAULT 'string'
);
CREATE INDEX IF NOT EXISTS [ix_sys_archives_column_type_tid] ON [sys_archives_column_type] ([tid]);

-- Column definitions of the levels of a category.
CREATE TABLE [sys_archives_column] (
  [sys_order] integer PRIMARY KEY AUTOINCREMENT,
  [sys_id] [char](36) NOT NULL COLLATE NOCASE,
  [archiveid] [char](36) DEFAULT '' COLLATE NOCASE,
  [level] [int] DEFAULT 0,
  [name] [nvarchar](128) DEFAULT '',
  [type] [char](36) DEFAULT '' COLLATE NOCASE,
  [maxsize] [int] DEFAULT 0,
  [isfix] [int] DEFAULT 0,
  [isnotnull] [int] DEFAULT 0,
  [isedit] [int] DEFAULT 1,
  [isTable] [int] DEFAULT 1,
  [tableOrder] [int] DEFAULT 100,
  [isShow] [int] DEFAULT 1,
  [showOrder] [int] DEFAULT 100,
  [isSearch] [int] DEFAULT 1,
  [searchOrder] [int] DEFAULT 100,
  [isFullSearch] [int] DEFAULT 0,
  [realcolumnname] [nvarchar](16) DEFAULT '' COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS [ix_sys_archives_column_level] ON [sys_archives_column] ([archiveid], [level]);

-- Parts of the attachment file-name pattern of a level.
CREATE TABLE [sys_archives_attachment] (
  [sys_order] integer PRIMARY KEY AUTOINCREMENT,
  [sys_id] [char](36) NOT NULL COLLATE NOCASE,
  [archiveid] [char](36) DEFAULT '' COLLATE NOCASE,
  [level] [int] DEFAULT 0,
  [condition_string] [nvarchar](256) DEFAULT '',
  [iscolumnid] [int] DEFAULT 0,
  [order] [int] DEFAULT 0,
  [disable] [int] DEFAULT 0
);
CREATE INDEX IF NOT EXISTS [ix_sys_archives_attachment_level] ON [sys_archives_attachment] ([archiveid], [level]);

-- Parts of the combined columns of a level.
CREATE TABLE [sys_archives_combine] (
  [sys_order] integer PRIMARY KEY AUTOINCREMENT,
  [sys_id] [char](36) NOT NULL COLLATE NOCASE,
  [archiveid] [char](36) DEFAULT '' COLLATE NOCASE,
  [level] [int] DEFAULT 0,
  [columnid] [char](36) DEFAULT '' COLLATE NOCASE,
  [condition_string] [nvarchar](256) DEFAULT '',
  [iscolumnid] [int] DEFAULT 0,
  [order] [int] DEFAULT 0,
  [disable] [int] DEFAULT 0
);
CREATE INDEX IF NOT EXISTS [ix_sys_archives_combine_level] ON [sys_archives_combine] ([archiveid], [level]);

-- Bindings of columns to option lists.
CREATE TABLE [sys_archives_combox] (
  [sys_order] integer PRIMARY KEY AUTOINCREMENT,
  [sys_id] [char](36) NOT NULL COLLATE NOCASE,
  [archiveid] [char](36) DEFAULT '' COLLATE NOCASE,
  [level] [int] DEFAULT 0,
  [columnid] [char](36) DEFAULT '' COLLATE NOCASE,
  [comboxid] [nvarchar](64) DEFAULT '' COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS [ix_sys_archives_combox_level] ON [sys_archives_combox] ([archiveid], [level]);

-- Zero-filled columns.
CREATE TABLE [sys_archives_fillzero] (
  [sys_order] integer PRIMARY KEY AUTOINCREMENT,
  [sys_id] [char](36) NOT NULL COLLATE NOCASE,
  [archiveid] [char](36) DEFAULT '' COLLATE NOCASE,
  [level] [int] DEFAULT 0,
  [columnid] [char](36) DEFAULT '' COLLATE NOCASE,
  [len] [int] DEFAULT 0
);
CREATE INDEX IF NOT EXISTS [ix_sys_archives_fillzero_level] ON [sys_archives_fillzero] ([archiveid], [level]);

-- Automatically numbered columns, one row per condition column.
CREATE TABLE [sys_archives_increasement] (
  [sys_order] integer PRIMARY KEY AUTOINCREMENT,
  [sys_id] [char](36) NOT NULL COLLATE NOCASE,
  [archiveid] [char](36) DEFAULT '' COLLATE NOCASE,
  [level] [int] DEFAULT 0,
  [columnid] [char](36) DEFAULT '' COLLATE NOCASE,
  [condition_columnid] [char](36) DEFAULT '' COLLATE NOCASE,
  [order] [int] DEFAULT 0,
  [disable] [int] DEFAULT 0
);
CREATE INDEX IF NOT EXISTS [ix_sys_archives_increasement_level] ON [sys_archives_increasement] ([archiveid], [level]);

-- Links from a column of a level to a column of the next level.
CREATE TABLE [sys_archives_link] (
  [sys_order] integer PRIMARY KEY AUTOINCREMENT,
  [sys_id] [char](36) NOT NULL COLLATE NOCASE,
  [archiveid] [char](36) DEFAULT '' COLLATE NOCASE,
  [level] [int] DEFAULT 0,
  [columnid] [char](36) DEFAULT '' COLLATE NOCASE,
  [nextcolumnid] [char](36) DEFAULT '' COLLATE NOCASE,
  [disable] [int] DEFAULT 0
);
CREATE INDEX IF NOT EXISTS [ix_sys_archives_link_level] ON [sys_archives_link] ([archiveid], [level]);

-- Default sort keys of a level.
CREATE TABLE [sys_archives_viewsort] (
  [sys_id] [char](36) NOT NULL COLLATE NOCASE,
  [archiveid] [char](36) DEFAULT '' COLLATE NOCASE,
  [level] [int] DEFAULT 0,
  [columnid] [char](36) DEFAULT '' COLLATE NOCASE,
  [sorttype] [int] DEFAULT 0,
  [order] [int] DEFAULT 0
);
CREATE INDEX IF NOT EXISTS [ix_sys_archives_viewsort_level] ON [sys_archives_viewsort] ([archiveid], [level]);

-- Print reports of a level and their cell items.
CREATE TABLE [sys_archives_report] (
  [sys_order] integer PRIMARY KEY AUTOINCREMENT,
  [sys_id] [char](36) NOT NULL COLLATE NOCASE,
  [archiveid] [char](36) DEFAULT '' COLLATE NOCASE,
  [level] [int] DEFAULT 0,
  [name] [nvarchar](128) DEFAULT '',
  [xlsfile] [nvarchar](256) DEFAULT '',
  [pagerow] [int] DEFAULT 0,
  [pagecol] [int] DEFAULT 0,
  [repeatrow] [int] DEFAULT 0,
  [type] [int] DEFAULT 2
);
CREATE INDEX IF NOT EXISTS [ix_sys_archives_report_level] ON [sys_archives_report] ([archiveid], [level]);

CREATE TABLE [sys_archives_report_item] (
  [sys_order] integer PRIMARY KEY AUTOINCREMENT,
  [sys_id] [char](36) NOT NULL COLLATE NOCASE,
  [archiveid] [char](36) DEFAULT '' COLLATE NOCASE,
  [reportid] [char](36) DEFAULT '' COLLATE NOCASE,
  [value] [nvarchar](64) DEFAULT '',
  [row] [nvarchar](16) DEFAULT '',
  [col] [nvarchar](16) DEFAULT '',
  [printtype] [nvarchar](16) DEFAULT '',
  [level] [int] DEFAULT 0,
  [disable] [int] DEFAULT 0
);
CREATE INDEX IF NOT EXISTS [ix_sys_archives_report_item_report] ON [sys_archives_report_item] ([archiveid], [reportid]);

-- Option lists of categories, and the organisation lists of units.
CREATE TABLE [sys_combox] (
  [sys_order] integer PRIMARY KEY AUTOINCREMENT,
  [sys_id] [char](36) NOT NULL COLLATE NOCASE,
  [archiveid] [char](36) DEFAULT '' COLLATE NOCASE,
  [level] [int] DEFAULT 0,
  [comboxid] [nvarchar](64) DEFAULT '' COLLATE NOCASE,
  [name] [nvarchar](256) DEFAULT '',
  [code] [nvarchar](64) DEFAULT '',
  [order] [int] DEFAULT 0
);
CREATE INDEX IF NOT EXISTS [ix_sys_combox_archiveid] ON [sys_combox] ([archiveid]);

-- User accounts; [pwd] holds the salted password hash.
CREATE TABLE [sys_user] (
  [sys_order] integer PRIMARY KEY AUTOINCREMENT,
  [sys_id] [char](36) NOT NULL COLLATE NOCASE,
  [loginName] [nvarchar](64) DEFAULT '',
  [pwd] [nvarchar](256) DEFAULT '',
  [name] [nvarchar](64) DEFAULT '',
  [telphone] [nvarchar](64) DEFAULT '',
  [createtime] [nvarchar](10) DEFAULT '',
  [expiretime] [nvarchar](10) DEFAULT '9999-12-31',
  [isdel] [int] DEFAULT 0
);
CREATE INDEX IF NOT EXISTS [ix_sys_user_loginName] ON [sys_user] ([loginName]);

-- Privileges: [loginName] holds the user's sys_id; the row whose [complanyid] is
-- "menu_privileges" holds the menu flags in [archiveid].
CREATE TABLE [sys_privilege] (
  [sys_order] integer PRIMARY KEY AUTOINCREMENT,
  [loginName] [char](36) DEFAULT '' COLLATE NOCASE,
  [complanyid] [nvarchar](36) DEFAULT '' COLLATE NOCASE,
  [archiveid] [nvarchar](36) DEFAULT '' COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS [ix_sys_privilege_loginName] ON [sys_privilege] ([loginName]);

-- Units (fonds-holding institutions).
CREATE TABLE [sys_company] (
  [sys_order] integer PRIMARY KEY AUTOINCREMENT,
  [sys_id] [char](36) NOT NULL COLLATE NOCASE,
  [name] [nvarchar](128) DEFAULT '',
  [code] [nvarchar](64) DEFAULT '',
  [isdel] [int] DEFAULT 0,
  [order] [int] DEFAULT 0
);

-- Named system texts.
CREATE TABLE [sys_systeminfo] (
  [id] [nvarchar](128) NOT NULL PRIMARY KEY,
  [value] [nvarchar](4000) DEFAULT ''
);

-- Records whose full-text index documents must follow a change of the store:
-- written in the change's own transaction, deleted once the index agrees with
-- the record ([tablename]: the record table of the level, [kind]: 0 catalogue
-- values, 1 files or removal, 2 an index run).
CREATE TABLE [sys_index_pending] (
  [id] integer PRIMARY KEY AUTOINCREMENT,
  [aid] [char](36) NOT NULL COLLATE NOCASE,
  [tablename] [nvarchar](64) DEFAULT '' COLLATE NOCASE,
  [kind] [int] DEFAULT 0
);
CREATE INDEX IF NOT EXISTS [ix_sys_index_pending_tablename] ON [sys_index_pending] ([tablename], [aid]);
