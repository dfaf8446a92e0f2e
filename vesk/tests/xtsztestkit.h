#ifndef XTSZTESTKIT_H
#define XTSZTESTKIT_H

// Helpers of the settings page's tests: a logged-in main window showing the
// settings page, the page's modal windows answered through the prompt hooks,
// and readers of the tree and the log.

#include <QAbstractButton>
#include <QDate>
#include <QDialog>
#include <QDirIterator>
#include <QLineEdit>
#include <QQueue>
#include <QTreeView>
#include <QtTest>

#include "business/bufolder.h"
#include "business/business.h"
#include "journal/filelogger.h"
#include "shelltestkit.h"
#include "textfind/fullsearchtext.h"
#include "vesk/desktophooks.h"
#include "vesk/mainwindow.h"
#include "vesk/xtsz_widget.h"
#include "vesk/xtszcontentpanel.h"

namespace XtszTestKit {

using namespace ShellTestKit;

// Every file below a folder, hidden ones too, as "relative path=content".
inline QStringList tree(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out << QDir(folder).relativeFilePath(path) + QLatin1Char('=') + QString::fromUtf8(readFile(path));
    }
    out.sort();
    return out;
}

class SettingsFixture
{
public:
    ~SettingsFixture()
    {
        DesktopHooks::reset();
        logger.reset();
    }

    bool start()
    {
        if (!fx.start() || !fx.loginAs(QStringLiteral("admin"), adminPassword()))
            return false;
        QDir().mkpath(fx.dataDir + QStringLiteral("log"));
        logger.reset(new FileLogger(fx.dataDir + QStringLiteral("log/")));
        MainWindow::m_currentQFileDialogDir.clear();
        DesktopHooks::messageHook = [this](QWidget*, QMessageBox::Icon, const QString& title, const QString& text,
                                           QMessageBox::StandardButtons) {
            messages << title + QLatin1Char('|') + text;
            return QMessageBox::Ok;
        };
        DesktopHooks::askHook = [this](const QString& title, const QString& text) {
            messages << title + QLatin1Char('|') + text;
            return !answers.isEmpty() && answers.dequeue() == QMessageBox::Yes;
        };
        DesktopHooks::saveFileNameHook = [this](QWidget*, const QString& caption, const QString& folder,
                                                const QString& filter) { return choose(0, caption, folder, filter); };
        DesktopHooks::openFileNameHook = [this](QWidget*, const QString& caption, const QString& folder,
                                                const QString& filter) { return choose(1, caption, folder, filter); };
        DesktopHooks::existingDirectoryHook = [this](QWidget*, const QString& caption, const QString& folder) {
            return choose(2, caption, folder, QString());
        };
        DesktopHooks::execHook = [this](QDialog* dialog) {
            dialogs << QString::fromLatin1(dialog->metaObject()->className()) + QLatin1Char('|')
                           + dialog->windowTitle();
            if (onExec)
                onExec(dialog);
            return dialog->result();
        };
        return true;
    }

    // Answers a file dialog (kind 0 save, 1 open, 2 folder) from paths.
    QString choose(int kind, const QString& caption, const QString& folder, const QString& filter)
    {
        asked << QStringLiteral("%1|%2|%3|%4").arg(kind).arg(caption, folder, filter);
        return paths.isEmpty() ? QString() : paths.dequeue();
    }

    UserDataForUI* context() const { return fx.window->context(); }
    Business* business() const { return context()->business; }
    QString dataDir() const { return fx.dataDir; }
    QString tmpPath(const QString& name) const { return fx.tmp.path() + QLatin1Char('/') + name; }

    XTSZ_Widget* openPage()
    {
        fx.window->menuAction(QStringLiteral("xtsz|"));
        return qobject_cast<XTSZ_Widget*>(context()->moduleWidget);
    }
    XTSZ_Widget* page() const { return qobject_cast<XTSZ_Widget*>(context()->moduleWidget); }
    XtszContentPanel* panel() const { return page() ? page()->findChild<XtszContentPanel*>() : nullptr; }
    QTreeView* tree() const
    {
        return page() ? page()->findChild<QTreeView*>(QStringLiteral("m_archiveCategroy_treeView")) : nullptr;
    }
    QAbstractButton* button(const QString& name) const
    {
        return panel() ? panel()->findChild<QAbstractButton*>(name) : nullptr;
    }

    // The first index below parent (breadth first) that shows text.
    QModelIndex find(const QString& text, const QModelIndex& parent = QModelIndex()) const
    {
        QAbstractItemModel* model = tree()->model();
        QQueue<QModelIndex> queue;
        queue.enqueue(parent);
        while (!queue.isEmpty()) {
            const QModelIndex at = queue.dequeue();
            for (int row = 0; row < model->rowCount(at); ++row) {
                const QModelIndex child = model->index(row, 0, at);
                if (child.data().toString() == text)
                    return child;
                queue.enqueue(child);
            }
        }
        return QModelIndex();
    }
    // The texts of the children of an index, in order.
    QStringList childrenOf(const QModelIndex& parent) const
    {
        QStringList out;
        QAbstractItemModel* model = tree()->model();
        for (int row = 0; row < model->rowCount(parent); ++row)
            out << model->index(row, 0, parent).data().toString();
        return out;
    }
    // A mouse click on the node, as the tree view reports it.
    bool click(const QString& text)
    {
        const QModelIndex index = find(text);
        if (!index.isValid())
            return false;
        emit tree()->clicked(index);
        return true;
    }

    // Clicks the panel's button, answering its file or folder dialog with
    // path; the last box shown ("title|text"), "" when none was.
    QString clickWith(const QString& buttonName, const QString& path)
    {
        paths << path;
        button(buttonName)->click();
        return messages.value(messages.size() - 1);
    }

    // The enabled states of the six unit and category buttons, as "1" and "0".
    QString enabledUnitButtons() const
    {
        QString out;
        for (const char* name : {"adduint_toolButton", "editunit_toolButton", "removeunit_toolButton",
                                 "addCategory_toolButton", "editcategory_toolButton", "removecategory_toolButton"})
            out += button(QLatin1String(name))->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return out;
    }

    // The log lines of this month written by "admin": "action|detail".
    QStringList adminLog() const
    {
        QStringList out;
        const QString file
            = dataDir() + QStringLiteral("log/") + QDate::currentDate().toString(QStringLiteral("yyyyMM")) + ".log";
        const QStringList lines = QString::fromUtf8(readFile(file)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QStringList parts = line.split(QLatin1Char('\t'));
            if (parts.size() >= 4 && parts.at(1) == QLatin1String("admin") && parts.at(2) != QLatin1String("login"))
                out << parts.at(2) + QLatin1Char('|') + parts.at(3);
        }
        return out;
    }

    WindowFixture fx;
    QScopedPointer<FileLogger> logger;
    QStringList messages;                        // "title|text" of every box
    QQueue<QMessageBox::StandardButton> answers; // to questions; No when empty
    QQueue<QString> paths;                       // to file and folder dialogs; "" when empty
    QStringList asked;                           // "kind|caption|folder|filter" of every file dialog
    QStringList dialogs;                         // "class|title" of every dialog run
    std::function<void(QDialog*)> onExec;        // plays the user of a dialog run
};

inline void setText(QWidget* dialog, const char* name, const QString& text)
{
    QLineEdit* edit = dialog->findChild<QLineEdit*>(QLatin1String(name));
    QVERIFY2(edit, name);
    edit->setText(text);
}

inline void clickButton(QWidget* dialog, const char* name)
{
    QAbstractButton* button = dialog->findChild<QAbstractButton*>(QLatin1String(name));
    QVERIFY2(button, name);
    button->click();
}

// Removes name below parent with all it holds, at any depth, each folder
// opened from the one above it (a way too long for a path among them).
inline void removeDeep(const BuFolder& parent, const QString& name)
{
    const BuFolder folder = parent.child(name);
    if (!folder.isOpen()) {
        parent.remove(name);
        return;
    }
    for (const BuFolder::Entry& entry : folder.entries())
        removeDeep(folder, entry.name);
    parent.removeFolder(name);
}

// Writes a document of text for each id of aids into dataPath's full-text
// index; false when it cannot.
inline bool writeIndex(const QString& dataPath, const QStringList& aids, const QString& text)
{
    FullSearchText index(QString(), dataPath);
    if (!index.beginIndexWrite())
        return false;
    for (const QString& aid : aids) {
        if (!index.indexWrite({QStringLiteral("AID"), QStringLiteral("CATID"), QStringLiteral("TEXT")},
                              {aid, QStringLiteral("C1"), text}))
            return false;
    }
    return index.endIndexWrite(true);
}

} // namespace XtszTestKit

#endif // XTSZTESTKIT_H
