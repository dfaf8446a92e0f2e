#include "archiveinputmodifyshowdialog.h"
#include "ui_archiveinputmodifyshowdialog.h"

#include <algorithm>

#include <QAbstractProxyModel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QSet>
#include <QSpacerItem>
#include <QTableView>
#include <QUuid>

#include <cerrno>
#include <memory>

#include <sys/stat.h>

#include "archiveinputmodifyshowitempanel.h"
#include "business/buarchivecategorylevel.h"
#include "business/bucombine.h"
#include "business/bupath.h"
#include "business/business.h"
#include "business/butransaction.h"
#include "business/buzerofill.h"
#include "datamodel/veskarchivegirdviewmodel.h"
#include "desktophooks.h"
#include "filetransfer.h"
#include "indexedcatalogue.h"
#include "mainwindow.h"
#include "userdataforui.h"

namespace {
const int rowWidth = 960;
const int editorSpacing = 40;
const int collectionZone = 1000000000;
const QColor newFileColour(Qt::red);

QString transferError(const QString& name, const QString& cause = QString())
{
    return Business::withCause(QStringLiteral("文件传输失败:") + name, cause);
}

// A name in dir that no file holds yet.
QString freeName(const QString& dir, const QString& suffix)
{
    QString path;
    do {
        path = dir + QUuid::createUuid().toString(QUuid::WithoutBraces)
               + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    } while (QFileInfo::exists(path));
    return path;
}

// The files of a save put under their stored names in the category's folder:
// new files from their temporary copies, the record's own files under their
// new names. A file at a target that is not one of the record's own (another
// record's, or one no record holds) stands in the way and is never replaced.
// Every file is reached from its folder, opened from the category's folder
// without following a link (BuFolder): a folder on the way that is a link,
// when checked or when the file is moved, keeps the file out. Until the save
// is stored the placement can be undone; once it is, finish() removes the
// record's own files that were replaced.
class AttachmentPlacement
{
public:
    AttachmentPlacement(const QString& filesRoot, const QString& categoryName, const QString& folder,
                        const QString& tempPath, const QStringList& ownNames)
        : filesRoot(filesRoot)
        , categoryName(categoryName)
        , folder(folder)
        , temp(tempPath.isEmpty() ? QString() : QDir::cleanPath(tempPath) + QLatin1Char('/'))
    {
        for (const QString& name : ownNames) {
            const QString path = folder.isEmpty() ? QString() : BuPath::join(folder, name);
            if (!path.isEmpty())
                own.append(path);
        }
    }

    // "" when every file is in place, else the error, and then nothing of it is left.
    QString place(const QStringList& sources, const QStringList& targets)
    {
        const QString error = tryPlace(sources, targets);
        if (!error.isEmpty())
            undo();
        return error;
    }

    // Puts everything back as it was before place().
    void undo()
    {
        for (int i = done.size() - 1; i >= 0; --i) {
            const Move& step = done.at(i);
            // A temporary copy that cannot go back is dropped where it was put.
            if (!FileTransfer::move(*step.to.folder, step.to.name, *step.from.folder, step.from.name, nullptr,
                                    FileTransfer::Existing::Keep)
                && isTemporary(step.from.path))
                step.to.folder->remove(step.to.name);
        }
        done.clear();
        replaced.clear();
    }

    void finish()
    {
        for (const Spot& old : qAsConst(replaced))
            old.folder->remove(old.name);
        done.clear();
        replaced.clear();
    }

private:
    // A file's place: its open folder, its name there, and its path (for
    // messages and comparisons).
    struct Spot
    {
        std::shared_ptr<BuFolder> folder;
        QString name;
        QString path;
    };
    struct Move
    {
        Spot from;
        Spot to;
    };

    bool isTemporary(const QString& path) const { return !temp.isEmpty() && QDir::cleanPath(path).startsWith(temp); }

    // A file, or a link (one that leads nowhere too), of the spot's name.
    static bool taken(const Spot& spot)
    {
        struct stat status;
        return spot.folder && spot.folder->status(spot.name, &status);
    }

    // The spot of a stored name below the category's folder, its folder
    // opened from there (made with make); false when it cannot be reached:
    // *link is the path of a folder on the way that is a link, *blocking the
    // path of something else standing where a folder is to be, *error the
    // errno. Without make a folder not there yet leaves the spot without one.
    bool reach(const QString& stored, bool make, Spot* spot, QString* link = nullptr, QString* blocking = nullptr,
               int* error = nullptr)
    {
        const QString cleaned = BuPath::cleanRelative(stored);
        const int slash = cleaned.lastIndexOf(QLatin1Char('/'));
        spot->name = cleaned.mid(slash + 1);
        spot->path = folder + cleaned;
        spot->folder.reset();
        if (!root.isOpen()) {
            QString refusal;
            int cause = 0;
            root = BuPath::openCategoryFolder(filesRoot, categoryName, make, &refusal, &cause);
            if (!root.isOpen()) {
                if (error)
                    *error = cause;
                return !make && refusal.isEmpty() && cause == ENOENT;
            }
        }
        const QString way = cleaned.left(qMax(0, slash));
        const auto known = opened.constFind(way);
        if (known != opened.constEnd()) {
            spot->folder = known.value();
            return true;
        }
        BuFolder at = root.duplicate();
        QString walked;
        for (const QString& part : way.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            walked += walked.isEmpty() ? part : QLatin1Char('/') + part;
            int cause = 0;
            BuFolder next = make ? at.makeChild(part, &cause) : at.child(part, &cause);
            if (next.isOpen()) {
                at = std::move(next);
                continue;
            }
            if (cause == ELOOP && link)
                *link = folder + walked;
            if (cause == ENOTDIR && blocking)
                *blocking = folder + walked;
            if (error)
                *error = cause;
            return !make && cause == ENOENT;
        }
        spot->folder = std::make_shared<BuFolder>(std::move(at));
        opened.insert(way, spot->folder);
        return true;
    }

    // The spot of a temporary copy: in the temporary folder, opened as it stands.
    Spot temporary(const QString& path)
    {
        Spot spot;
        spot.path = path;
        BuFolder folder = BuPath::openFolderOf(path, &spot.name);
        if (!tempFolder)
            tempFolder = std::make_shared<BuFolder>(std::move(folder));
        spot.folder = tempFolder;
        return spot;
    }

    // A spot beside spot that no file holds yet.
    static Spot beside(const Spot& spot, const QString& suffix)
    {
        Spot free = spot;
        do {
            free.name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('.') + suffix;
        } while (taken(free));
        free.path = QFileInfo(spot.path).absolutePath() + QLatin1Char('/') + free.name;
        return free;
    }

    // An entry beside the spot whose name differs from its own only in letter
    // case: the file the store takes for it on a disk that tells case apart.
    // "" when there is none.
    QString otherSpelling(const Spot& spot)
    {
        if (!spot.folder)
            return QString();
        const QString dir = QFileInfo(spot.path).absolutePath();
        auto listed = spellings.find(dir);
        if (listed == spellings.end()) {
            // A folder that cannot be listed is no folder without such a
            // file: the move stops there (unlisted).
            int error = 0;
            const QList<BuFolder::Entry> entries = spot.folder->entries(&error);
            if (error != 0) {
                if (unlisted.isEmpty())
                    unlisted = BuFolder::errorText(error);
                return QString();
            }
            QHash<QString, QStringList> byKey;
            for (const BuFolder::Entry& entry : entries)
                byKey[BuPath::foldCase(entry.name)].append(entry.name);
            listed = spellings.insert(dir, byKey);
        }
        for (const QString& entry : listed->value(BuPath::foldCase(spot.name))) {
            if (entry != spot.name)
                return dir + QLatin1Char('/') + entry;
        }
        return QString();
    }

    // Moves without replacing anything, noting the move for undo().
    bool move(const Spot& from, const Spot& to)
    {
        if (!FileTransfer::move(*from.folder, from.name, *to.folder, to.name, &cause, FileTransfer::Existing::Keep))
            return false;
        done.append({from, to});
        return true;
    }

    QString standsInTheWay(const QString& name, const QString& path) const
    {
        return transferError(name, QStringLiteral("已有同名文件[") + path + QStringLiteral("]，未覆盖"));
    }

    QString linkInTheWay(const QString& name, const QString& link) const
    {
        return transferError(name, QStringLiteral("文件夹[") + link + QStringLiteral("]是链接，未写入"));
    }

    // The file that keeps a file from being put at target: one of that name,
    // or of that name in other letter case, that is not the record's own, or
    // one where a folder of its path is to be; "" when there is none.
    QString blocker(const Spot& target, const QString& blocking)
    {
        if (!blocking.isEmpty())
            return blocking;
        if (taken(target))
            return own.contains(target.path) ? QString() : target.path;
        const QString other = otherSpelling(target);
        return own.contains(other) ? QString() : other;
    }

    QString tryPlace(const QStringList& sources, const QStringList& targets)
    {
        if (folder.isEmpty())
            return transferError(targets.value(0));
        const int count = qMin(sources.size(), targets.size());
        QList<Spot> from;
        QList<Spot> to;
        QStringList blocking;
        // The targets are checked before anything moves, so that a file in the
        // way is named and nothing is touched. A folder on a target's way that
        // is a link would put the file elsewhere than its name says.
        for (int i = 0; i < count; ++i) {
            if (BuPath::join(folder, targets.at(i)).isEmpty())
                return transferError(targets.at(i));
            Spot target;
            QString link;
            QString blocked;
            int error = 0;
            if (!reach(targets.at(i), false, &target, &link, &blocked, &error))
                return link.isEmpty() && blocked.isEmpty() ? transferError(targets.at(i), BuFolder::errorText(error))
                       : link.isEmpty()                    ? standsInTheWay(targets.at(i), blocked)
                                                           : linkInTheWay(targets.at(i), link);
            to.append(target);
            blocking.append(blocked);
            if (isTemporary(sources.at(i))) {
                from.append(temporary(sources.at(i)));
                continue;
            }
            if (BuPath::join(folder, sources.at(i)).isEmpty())
                return transferError(sources.at(i));
            Spot stored;
            link.clear();
            error = 0;
            if (!reach(sources.at(i), false, &stored, &link, nullptr, &error) || !stored.folder)
                return link.isEmpty() ? transferError(sources.at(i), BuFolder::errorText(error))
                                      : linkInTheWay(sources.at(i), link);
            from.append(stored);
        }
        unlisted.clear();
        for (int i = 0; i < count; ++i) {
            const QString inTheWay = from.at(i).path == to.at(i).path ? QString() : blocker(to.at(i), blocking.at(i));
            if (!unlisted.isEmpty())
                return transferError(targets.at(i), unlisted);
            if (!inTheWay.isEmpty())
                return standsInTheWay(targets.at(i), inTheWay);
        }
        // First this record's own renamed files step aside, so that their names
        // are free and renames in a circle cannot overwrite each other.
        for (int i = 0; i < count; ++i) {
            if (from.at(i).path == to.at(i).path || isTemporary(from.at(i).path))
                continue;
            const Spot aside = beside(from.at(i), QStringLiteral("moving"));
            if (!move(from.at(i), aside))
                return transferError(sources.at(i), cause);
            from[i] = aside;
        }
        // The record's own files at a target, which the save drops or replaces,
        // are set aside until the save is stored.
        for (int i = 0; i < count; ++i) {
            if (from.at(i).path == to.at(i).path)
                continue;
            if (taken(to.at(i))) {
                if (!own.contains(to.at(i).path))
                    return standsInTheWay(targets.at(i), to.at(i).path);
                const Spot aside = beside(to.at(i), QStringLiteral("old"));
                if (!move(to.at(i), aside))
                    return transferError(targets.at(i), cause);
                replaced.append(aside);
            }
            cause.clear();
            Spot target;
            QString link;
            QString blocked;
            int error = 0;
            if (!reach(targets.at(i), true, &target, &link, &blocked, &error)) {
                if (!link.isEmpty())
                    return linkInTheWay(targets.at(i), link);
                return blocked.isEmpty() ? transferError(targets.at(i), BuFolder::errorText(error))
                                         : standsInTheWay(targets.at(i), blocked);
            }
            to[i] = target;
            if (!move(from.at(i), to.at(i))) {
                // Another program put a file there meanwhile: it stays.
                spellings.clear();
                unlisted.clear();
                const QString inTheWay = blocker(to.at(i), QString());
                return inTheWay.isEmpty() ? transferError(targets.at(i), cause)
                                          : standsInTheWay(targets.at(i), inTheWay);
            }
        }
        return QString();
    }

    QString filesRoot;
    QString categoryName;
    QString folder; // the category's folder, ending with "/"
    QString temp;
    QStringList own; // the record's stored files, by path
    BuFolder root;   // the category's folder, once opened
    QHash<QString, std::shared_ptr<BuFolder>> opened; // folders below it, by their way
    std::shared_ptr<BuFolder> tempFolder;
    QHash<QString, QHash<QString, QStringList>> spellings; // folder -> key -> names of its entries
    QString unlisted; // why a folder of a target could not be listed
    QList<Move> done;       // undone in reverse order
    QList<Spot> replaced;   // the record's replaced files, set aside
    QString cause;          // the system's reason of the last failed move
};

} // namespace

ArchiveInputModifyShowDialog::ArchiveInputModifyShowDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_ArchiveInputModifyShowDialog)
{
    ui->setupUi(this);
    ui->files_tableWidget->setColumnCount(1);
    designedSize = maximumSize();
    designedScrollWidth = ui->scrollArea->maximumWidth();
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        fitToScreen(screen->availableGeometry());
}

void ArchiveInputModifyShowDialog::fitToScreen(const QRect& available)
{
    if (available.isEmpty())
        return;
    // The form keeps inside the screen's available area, with room for the
    // window's frame and title bar; its fields scroll, its buttons stay in view.
    const QSize size = designedSize.boundedTo(available.size() - QSize(16, 48));
    setMinimumSize(size);
    setMaximumSize(size);
    resize(size);
    const int scrollWidth = designedScrollWidth - (designedSize.width() - size.width());
    ui->scrollArea->setMinimumWidth(scrollWidth);
    ui->scrollArea->setMaximumWidth(scrollWidth);
}

ArchiveInputModifyShowDialog::~ArchiveInputModifyShowDialog()
{
    delete ui;
}

QString ArchiveInputModifyShowDialog::init(QString mode, UserDataForUI* userData, VeskArchiveLevelData* levelData,
                                           int row, VeskArchiveGirdViewModel* model, QTableView* view,
                                           QList<VeskArchiveLevelFilterData>& filters)
{
    this->mode = mode;
    this->userData = userData;
    this->levelData = levelData;
    this->row = row;
    this->model = model;
    this->view = view;
    this->filters = filters;
    if (!levelData || !levelData->categoryLevel)
        return QStringLiteral("no action");
    BuVeskArchiveCategoryLevelData* level = levelData->categoryLevel;
    qzhColumnId = level->getQZHColumnid();
    if (!qzhColumnId.isEmpty())
        qzh = level->getQZH();
    if (mode == QLatin1String("add"))
        initForAdd();
    else if (mode == QLatin1String("insert"))
        initForInsert();
    else if (mode == QLatin1String("show"))
        initForShow();
    else
        return QStringLiteral("no action");
    if (!model || !view) {
        ui->new_pushButton->hide();
        ui->edit_pushButton->hide();
    }
    if (!view) {
        ui->previous_pushButton->hide();
        ui->next_pushButton->hide();
    }
    return QString();
}

ArchiveInputModifyShowItemPanel* ArchiveInputModifyShowDialog::fieldEditor(const QString& columnId) const
{
    for (ArchiveInputModifyShowItemPanel* item : items) {
        if (item->columnId == columnId)
            return item;
    }
    return nullptr;
}

void ArchiveInputModifyShowDialog::initItems(QList<BuSysArchiveColumnData> columns, bool editable)
{
    QHBoxLayout* line = new QHBoxLayout;
    line->setSpacing(editorSpacing);
    ui->archiveItem_verticalLayout->addLayout(line);
    int width = 0;
    for (const BuSysArchiveColumnData& column : qAsConst(columns)) {
        if (!column.visiable)
            continue;
        ArchiveInputModifyShowItemPanel* item = new ArchiveInputModifyShowItemPanel(this, this);
        items.append(item);
        item->setColumnInfo(levelData->categoryLevel, column.sysId, QString());
        item->init();
        const int itemWidth = item->maximumWidth();
        if (width + itemWidth >= rowWidth) {
            line->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum));
            line = new QHBoxLayout;
            line->setSpacing(editorSpacing);
            ui->archiveItem_verticalLayout->addLayout(line);
            width = 0;
        }
        line->addWidget(item);
        if (editable)
            item->setEditable(true);
        else if (!column.isEdit)
            item->setEditable(false);
        width += itemWidth + editorSpacing;
    }
    for (int i = 0; i + 1 < items.size(); ++i)
        setTabOrder(items.at(i), items.at(i + 1));
    line->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

void ArchiveInputModifyShowDialog::prefillLocked()
{
    BuVeskArchiveCategoryLevelData* level = levelData->categoryLevel;
    for (ArchiveInputModifyShowItemPanel* item : qAsConst(items)) {
        for (const VeskArchiveLevelFilterData& filter : qAsConst(filters)) {
            if (filter.columnId == item->columnId) {
                item->setEditable(false);
                item->setValue(filter.value);
            }
        }
    }
    for (ArchiveInputModifyShowItemPanel* item : qAsConst(items)) {
        BuSysArchiveColumnData column;
        if (!level->getColumn(item->columnId, column))
            continue;
        if (column.isQZH()) {
            item->setValue(level->getQZH());
            item->setEditable(false);
        } else if (column.isJQWT() && userData && !userData->jgwtName.isEmpty()) {
            item->setValue(userData->jgwtName);
            item->setEditable(false);
        }
    }
}

void ArchiveInputModifyShowDialog::fillFromRecord()
{
    if (row < 0 || row >= levelData->records.size())
        return;
    // A record holds every column of its level, hidden ones included: each value
    // is found by its column id.
    const VeskArchiveLevelRecordData& record = levelData->records.at(row);
    for (ArchiveInputModifyShowItemPanel* item : qAsConst(items)) {
        const int position = levelData->categoryLevel->columnPosition(item->columnId);
        if (position >= 0)
            item->setValue(record.values.value(position));
    }
    // The combined columns show what the store makes of the values now on the form.
    if (mode != QLatin1String("show"))
        updateUiItemCombine(QString());
}

void ArchiveInputModifyShowDialog::showStoredRecord()
{
    if (row < 0 || row >= levelData->records.size())
        return;
    const VeskArchiveLevelRecordData& record = levelData->records.at(row);
    auto show = [this, &record](bool combined) {
        for (ArchiveInputModifyShowItemPanel* item : qAsConst(items)) {
            const int position = levelData->categoryLevel->columnPosition(item->columnId);
            if (position >= 0 && item->isCombine == combined)
                item->setValue(record.values.value(position));
        }
    };
    // Each part recomputes the combined columns that use it as it is set: the
    // combined columns take their stored values last.
    show(false);
    show(true);
}

void ArchiveInputModifyShowDialog::loadFiles()
{
    storedNames.clear();
    if (row < 0 || row >= levelData->records.size() || !userData || !userData->business)
        return;
    const QString id = levelData->records.at(row).sysId;
    if (id.isEmpty())
        return;
    BuArchiveCategoryLevel business(userData->business->session(), levelData->categoryLevel);
    QStringList names;
    if (business.loadAttachment(id, names).isEmpty()) {
        storedNames = names;
        updateAttachmentTableWidget(names);
    }
}

void ArchiveInputModifyShowDialog::focusFirstEditable()
{
    for (ArchiveInputModifyShowItemPanel* item : qAsConst(items)) {
        if (item->isEditable()) {
            item->setFocus();
            return;
        }
    }
}

void ArchiveInputModifyShowDialog::initForAdd()
{
    initItems(levelData->categoryLevel->getTableColumns(), false);
    updateAttachmentTableWidget(QStringList());
    prefillLocked();
    fillFromRecord();
    if (levelData->categoryLevel->attachments.isEmpty()) {
        hideAttachmentPanel(true);
    } else {
        hideAttachmentPanel(false);
        loadFiles();
    }
    ui->next_pushButton->hide();
    ui->previous_pushButton->hide();
    ui->edit_pushButton->hide();
    ui->new_pushButton->show();
    ui->save_pushButton->show();
    ui->save_pushButton->setEnabled(false);
    ui->new_pushButton->setText(QStringLiteral("清除"));
    focusFirstEditable();
}

void ArchiveInputModifyShowDialog::initForInsert()
{
    initItems(levelData->categoryLevel->getTableColumns(), false);
    updateAttachmentTableWidget(QStringList());
    prefillLocked();
    hideAttachmentPanel(levelData->categoryLevel->attachments.isEmpty());
    ui->next_pushButton->hide();
    ui->previous_pushButton->hide();
    ui->edit_pushButton->hide();
    ui->new_pushButton->hide();
    ui->save_pushButton->show();
    ui->save_pushButton->setEnabled(false);
    focusFirstEditable();
}

void ArchiveInputModifyShowDialog::initForShow()
{
    if (row < 0 || row >= levelData->records.size()) {
        ui->previous_pushButton->setEnabled(false);
        ui->next_pushButton->setEnabled(false);
        hideAttachmentPanel(true);
        ui->new_pushButton->hide();
        ui->save_pushButton->hide();
        ui->edit_pushButton->hide();
        return;
    }
    ui->files_add_pushButton->hide();
    ui->files_remove_pushButton->hide();
    initItems(levelData->categoryLevel->getShowColumns(), true);
    updateAttachmentTableWidget(QStringList());
    fillFromRecord();
    const VeskArchiveLevelRecordData& record = levelData->records.at(row);
    if (record.fileNumber < 1 || levelData->categoryLevel->attachments.isEmpty()) {
        hideAttachmentPanel(true);
    } else {
        hideAttachmentPanel(false);
        ui->files_add_pushButton->hide();
        ui->files_remove_pushButton->hide();
        ui->files_clear_pushButton->hide();
        loadFiles();
    }
    ui->previous_pushButton->setEnabled(row != 0);
    ui->next_pushButton->setEnabled(row != levelData->records.size() - 1);
    ui->next_pushButton->show();
    ui->previous_pushButton->show();
    ui->edit_pushButton->show();
    ui->new_pushButton->hide();
    ui->save_pushButton->hide();
    // Utilisation is read-only: no editing from its form.
    if (userData && userData->currentMenu == QLatin1String("daly|"))
        ui->edit_pushButton->hide();
}

void ArchiveInputModifyShowDialog::hideAttachmentPanel(bool hide)
{
    ui->files_label->setHidden(hide);
    ui->files_show_pushButton->setHidden(hide);
    ui->files_tableWidget->setHidden(hide);
    ui->files_add_pushButton->setHidden(hide);
    ui->files_remove_pushButton->setHidden(hide);
    ui->files_clear_pushButton->setHidden(hide);
    ui->files_line->setHidden(hide);
}

void ArchiveInputModifyShowDialog::updateUI(QString columnId)
{
    if (mode == QLatin1String("show"))
        return;
    bool allRequired = true;
    bool someValue = false;
    bool someModified = false;
    for (ArchiveInputModifyShowItemPanel* item : qAsConst(items)) {
        if (item->required && item->value.isEmpty())
            allRequired = false;
        if (!item->value.isEmpty())
            someValue = true;
        if (item->modified)
            someModified = true;
    }
    if (!columnId.isEmpty())
        updateUiItemCombine(columnId);
    if (items.isEmpty()) {
        ui->save_pushButton->setEnabled(filesChanged);
        ui->new_pushButton->setEnabled(false);
        return;
    }
    ui->save_pushButton->setEnabled(allRequired && (someModified || filesChanged));
    ui->new_pushButton->setEnabled(someValue);
}

void ArchiveInputModifyShowDialog::updateUiItemCombine(QString changed)
{
    // A combined column that is part of another one is recomputed in turn; a
    // circle of combined columns stops after one round.
    if (combining > items.size())
        return;
    ++combining;
    const BuVeskArchiveCategoryLevelData& level = *levelData->categoryLevel;
    for (ArchiveInputModifyShowItemPanel* combined : qAsConst(items)) {
        if (!combined->isCombine || combined->combines.isEmpty())
            continue;
        if (!changed.isEmpty() && !BuCombine::uses(level, combined->columnId, changed))
            continue;
        combined->setValue(BuCombine::value(level, combined->columnId, [this, combined](const QString& columnId) {
            return combinePartValue(columnId, combined);
        }));
    }
    --combining;
}

QString ArchiveInputModifyShowDialog::combinePartValue(const QString& columnId,
                                                       const ArchiveInputModifyShowItemPanel* combined) const
{
    for (const ArchiveInputModifyShowItemPanel* item : qAsConst(items)) {
        if (item == combined || item->columnId != columnId)
            continue;
        // The store fills zeros before it combines.
        return item->fillZeroLength ? BuZeroFill::pad(item->value, item->fillZeroLength) : item->value;
    }
    // Saving gives every record its unit's fonds number.
    if (!qzhColumnId.isEmpty() && columnId == qzhColumnId)
        return qzh;
    // A column that is not on the form keeps the edited record's stored value.
    if (mode != QLatin1String("add") || row < 0 || row >= levelData->records.size())
        return QString();
    const BuVeskArchiveCategoryLevelData& level = *levelData->categoryLevel;
    const QString shown = levelData->records.at(row).values.value(level.columnPosition(columnId));
    QList<BuSysComboxData> options;
    level.getCombox(columnId, options);
    for (const BuSysComboxData& option : qAsConst(options)) {
        if (option.name == shown)
            return option.code.isEmpty() ? option.name : option.code;
    }
    return shown;
}

void ArchiveInputModifyShowDialog::on_new_pushButton_clicked()
{
    row = -1;
    setWindowTitle(QStringLiteral("新建档案"));
    ui->new_pushButton->setText(QStringLiteral("清除"));
    updateAttachmentTableWidget(QStringList());
    storedNames.clear();
    filesChanged = false;
    for (ArchiveInputModifyShowItemPanel* item : qAsConst(items))
        item->clear();
    // A combined column keeps no value of the record before: it follows the fields left.
    updateUiItemCombine(QString());
    focusFirstEditable();
    ui->save_pushButton->setEnabled(false);
    ui->new_pushButton->setEnabled(false);
    ui->next_pushButton->hide();
    ui->previous_pushButton->hide();
    ui->edit_pushButton->hide();
}

void ArchiveInputModifyShowDialog::selectRow(int recordRow)
{
    if (!view || !view->model() || recordRow < 0)
        return;
    // The view may show the records through a sort proxy: its rows are not record rows.
    QAbstractItemModel* shown = view->model();
    QModelIndex index;
    if (QAbstractProxyModel* proxy = qobject_cast<QAbstractProxyModel*>(shown)) {
        QAbstractItemModel* source = proxy->sourceModel();
        if (source && recordRow < source->rowCount())
            index = proxy->mapFromSource(source->index(recordRow, 0));
    } else if (recordRow < shown->rowCount()) {
        index = shown->index(recordRow, 0);
    }
    if (index.isValid())
        view->selectRow(index.row());
}

void ArchiveInputModifyShowDialog::on_previous_pushButton_clicked()
{
    if (row <= 0) {
        ui->previous_pushButton->setEnabled(false);
        return;
    }
    stepTo(row - 1);
}

void ArchiveInputModifyShowDialog::on_next_pushButton_clicked()
{
    if (row >= levelData->records.size() - 1) {
        ui->next_pushButton->setEnabled(false);
        return;
    }
    stepTo(row + 1);
}

void ArchiveInputModifyShowDialog::stepTo(int newRow)
{
    row = newRow;
    selectRow(row);
    fillFromRecord();
    const bool show = mode == QLatin1String("show");
    const VeskArchiveLevelRecordData& record = levelData->records.at(row);
    if (show) {
        hideAttachmentPanel(record.fileNumber == 0 || levelData->categoryLevel->attachments.isEmpty());
        ui->files_add_pushButton->hide();
        ui->files_remove_pushButton->hide();
        ui->files_clear_pushButton->hide();
    } else {
        hideAttachmentPanel(levelData->categoryLevel->attachments.isEmpty());
    }
    updateAttachmentTableWidget(QStringList());
    storedNames.clear();
    filesChanged = false;
    if (record.fileNumber != 0)
        loadFiles();
    if (row == 0)
        ui->previous_pushButton->setEnabled(false);
    if (row > 0)
        ui->previous_pushButton->setEnabled(true);
    if (row == levelData->records.size() - 1)
        ui->next_pushButton->setEnabled(false);
    if (row < levelData->records.size() - 1)
        ui->next_pushButton->setEnabled(true);
    if (!show)
        ui->save_pushButton->setEnabled(false);
}

void ArchiveInputModifyShowDialog::on_edit_pushButton_clicked()
{
    ArchiveInputModifyShowDialog editor(this);
    editor.setWindowTitle(QStringLiteral("编辑档案"));
    editor.init(QStringLiteral("add"), userData, levelData, row, model, view, filters);
    DesktopHooks::exec(&editor);
    saved = editor.saved;
    fillFromRecord();
}

// ---------------------------------------------------------------------------
// Attachment table

void ArchiveInputModifyShowDialog::updateFilesLabel()
{
    ui->files_label->setText(QStringLiteral("电子文件:") + QString::number(ui->files_tableWidget->rowCount())
                             + QStringLiteral("份"));
}

void ArchiveInputModifyShowDialog::updateAttachmentTableWidget(QStringList names)
{
    ui->files_tableWidget->clearContents();
    ui->files_tableWidget->setRowCount(names.size());
    for (int i = 0; i < names.size(); ++i) {
        QTableWidgetItem* cell = new QTableWidgetItem(names.at(i));
        cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        ui->files_tableWidget->setItem(i, 0, cell);
    }
    ui->files_tableWidget->resizeColumnsToContents();
    updateFilesLabel();
}

bool ArchiveInputModifyShowDialog::isNewFileRow(int tableRow) const
{
    const QTableWidgetItem* cell = ui->files_tableWidget->item(tableRow, 0);
    return cell && cell->foreground().style() == Qt::SolidPattern && cell->foreground().color() == newFileColour;
}

QString ArchiveInputModifyShowDialog::categoryFolder(QString* refusal) const
{
    if (!userData || !levelData || !levelData->categoryLevel || !levelData->categoryLevel->category)
        return QString();
    return BuPath::categoryFolder(userData->dataPath + QStringLiteral("files/"),
                                  levelData->categoryLevel->category->category.name, refusal);
}

QString ArchiveInputModifyShowDialog::filesRoot() const
{
    return userData ? userData->dataPath + QStringLiteral("files/") : QString();
}

QString ArchiveInputModifyShowDialog::categoryName() const
{
    if (!levelData || !levelData->categoryLevel || !levelData->categoryLevel->category)
        return QString();
    return levelData->categoryLevel->category->category.name;
}

QString ArchiveInputModifyShowDialog::rowPath(int tableRow) const
{
    const QTableWidgetItem* cell = ui->files_tableWidget->item(tableRow, 0);
    if (!cell)
        return QString();
    if (isNewFileRow(tableRow))
        return cell->text();
    const QString folder = categoryFolder();
    if (folder.isEmpty())
        return QString();
    return BuPath::join(folder, cell->text());
}

void ArchiveInputModifyShowDialog::on_files_add_pushButton_clicked()
{
    const QStringList files = DesktopHooks::openFileNames(this, QStringLiteral("选择归档的电子档案文件"),
                                                          MainWindow::m_currentQFileDialogDir);
    if (files.isEmpty())
        return;
    MainWindow::m_currentQFileDialogDir = QFileInfo(files.first()).absolutePath();
    for (const QString& file : files) {
        const int at = ui->files_tableWidget->rowCount();
        ui->files_tableWidget->insertRow(at);
        QTableWidgetItem* cell = new QTableWidgetItem(file);
        cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        cell->setForeground(QBrush(newFileColour, Qt::SolidPattern));
        ui->files_tableWidget->setItem(at, 0, cell);
    }
    ui->files_tableWidget->resizeColumnsToContents();
    filesChanged = true;
    updateUI(QString());
    updateFilesLabel();
}

void ArchiveInputModifyShowDialog::on_files_remove_pushButton_clicked()
{
    const int current = ui->files_tableWidget->currentRow();
    if (current < 0)
        return;
    ui->files_tableWidget->removeRow(current);
    filesChanged = true;
    updateUI(QString());
    updateFilesLabel();
}

void ArchiveInputModifyShowDialog::on_files_clear_pushButton_clicked()
{
    const bool hadRows = ui->files_tableWidget->rowCount() > 0;
    ui->files_tableWidget->setRowCount(0);
    if (hadRows) {
        filesChanged = true;
        updateUI(QString());
    }
    updateFilesLabel();
}

void ArchiveInputModifyShowDialog::on_files_tableWidget_itemSelectionChanged()
{
    ui->files_remove_pushButton->setEnabled(ui->files_tableWidget->currentRow() >= 0);
}

void ArchiveInputModifyShowDialog::on_files_tableWidget_itemDoubleClicked(QTableWidgetItem* item)
{
    if (!item)
        return;
    QString refusal;
    if (!isNewFileRow(item->row()) && categoryFolder(&refusal).isEmpty() && !refusal.isEmpty()) {
        showError(refusal);
        return;
    }
    const QString path = rowPath(item->row());
    if (path.isEmpty() || !QFileInfo::exists(path) || !DesktopHooks::openLocalFile(path))
        showError(QStringLiteral("文件不存在或没有安装查看软件"));
}

void ArchiveInputModifyShowDialog::on_files_show_pushButton_clicked()
{
    const int count = ui->files_tableWidget->rowCount();
    if (count < 1 || !userData || !userData->business)
        return;
    // Every row is resolved as its double-click resolves it, so files not saved
    // yet are shown from where they are.
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const QString path = rowPath(i);
        if (!path.isEmpty())
            names.append(QDir::cleanPath(QFileInfo(path).absoluteFilePath()).mid(1));
    }
    if (names.isEmpty())
        return;
    DesktopHooks::showFiles(nullptr, userData->business->getUseLoginId(), QStringLiteral("/"), names);
}

void ArchiveInputModifyShowDialog::showError(const QString& text)
{
    QMessageBox::critical(nullptr, QStringLiteral("错误"), text);
}

// ---------------------------------------------------------------------------
// Saving

QString ArchiveInputModifyShowDialog::copyAttachments(QStringList& files)
{
    if (!userData)
        return transferError(files.value(0));
    const QString temp
        = userData->tempPath.endsWith(QLatin1Char('/')) ? userData->tempPath : userData->tempPath + QLatin1Char('/');
    if (!QDir().mkpath(temp))
        return transferError(temp);
    QStringList copies;
    for (const QString& source : qAsConst(files)) {
        // The file the user chose is read by its path as it is: a backslash
        // in it is part of a name on this disk, never a folder's end (only the
        // stored name is cleaned). Its copy gets a fresh unique name: nothing
        // already in the folder is overwritten.
        const QString target = freeName(temp, QFileInfo(source).suffix());
        QString cause;
        if (!FileTransfer::copy(source, target, &cause)) {
            for (const QString& copy : qAsConst(copies))
                QFile::remove(copy);
            return transferError(source, cause);
        }
        copies.append(target);
    }
    files = copies;
    return QString();
}

QString ArchiveInputModifyShowDialog::moveAttachments(QStringList sources, QStringList targets)
{
    AttachmentPlacement placement(filesRoot(), categoryName(), categoryFolder(), userData ? userData->tempPath : QString(),
                                  storedNames);
    const QString error = placement.place(sources, targets);
    if (error.isEmpty())
        placement.finish();
    return error;
}

QString ArchiveInputModifyShowDialog::renumberAfterInsert(BuArchiveCategoryLevel& business)
{
    BuVeskArchiveCategoryLevelData* level = levelData->categoryLevel;
    typedef QList<QPair<QString, QString>> Group;
    QList<Group> groups;
    QString previous;
    bool first = true;
    for (const BuSysArchiveIncreasementData& rule : qAsConst(level->increasements)) {
        if (first || rule.columnId != previous)
            groups.append(Group());
        first = false;
        previous = rule.columnId;
        QString value;
        if (levelData->getValue(row, rule.conditionColumnId, value))
            groups.last().append(qMakePair(rule.conditionColumnId, value));
    }
    QList<Group> distinct;
    for (const Group& group : qAsConst(groups)) {
        if (!group.isEmpty() && !distinct.contains(group))
            distinct.append(group);
    }
    // Every record of the groups, wherever it lies in the level.
    QList<VeskArchiveLevelRecordData> lastRead;
    auto loadGroups = [&business, &distinct, &lastRead]() {
        QList<VeskArchiveLevelRecordData> found;
        for (const Group& group : qAsConst(distinct)) {
            QList<VeskArchiveLevelFilterData> conditions;
            for (const QPair<QString, QString>& pair : group)
                conditions.append(VeskArchiveLevelFilterData(pair.first, QStringLiteral("="), pair.second));
            business.loadArchives(found, conditions, QList<VeskArchiveLevelFilterData>(), 0, 0, nullptr);
        }
        lastRead = found;
        return found;
    };
    QList<VeskArchiveLevelRecordData> found = loadGroups();
    std::stable_sort(found.begin(), found.end(),
                     [](const VeskArchiveLevelRecordData& a, const VeskArchiveLevelRecordData& b) {
                         return a.userOrder < b.userOrder;
                     });
    const int insertedOrder = levelData->records.at(row).userOrder;
    QStringList ids;
    for (const VeskArchiveLevelRecordData& record : qAsConst(found)) {
        if (record.userOrder >= insertedOrder)
            ids.append(record.sysId);
    }
    const QSet<QString> renumberedIds(ids.cbegin(), ids.cend());
    QList<int> indexes;
    for (int i = 0; i < levelData->records.size(); ++i) {
        const VeskArchiveLevelRecordData& record = levelData->records.at(i);
        if (record.userOrder >= insertedOrder && renumberedIds.contains(record.sysId))
            indexes.append(i);
    }
    if (ids.isEmpty())
        return QString();
    // The renumbering and the catalogue values of the index documents of the
    // records it changes, loaded page or not, are stored together or not at all.
    const QCursor before = cursor();
    setCursor(Qt::WaitCursor);
    IndexedCatalogue::Change change(MainWindow::m_appPath, userData->dataPath, business.sessionHandle);
    change.rewrite(level, ids);
    const QString error
        = change.run(QStringLiteral("重新编号失败"), [&business, &ids]() { return business.renumber(ids); });
    if (error.isEmpty()) {
        loadGroups();
        QHash<QString, VeskArchiveLevelRecordData> fresh;
        for (const VeskArchiveLevelRecordData& record : qAsConst(lastRead))
            fresh.insert(record.sysId, record);
        if (model)
            model->beginUpdate();
        for (int index : qAsConst(indexes)) {
            VeskArchiveLevelRecordData& loaded = levelData->records[index];
            const auto known = fresh.constFind(loaded.sysId);
            VeskArchiveLevelRecordData record;
            if (known != fresh.constEnd())
                loaded = known.value();
            else if (business.loadArchive(loaded.sysId, record).isEmpty())
                loaded = record;
        }
        if (model)
            model->endUpdate();
    }
    setCursor(before);
    return error;
}

QString ArchiveInputModifyShowDialog::save()
{
    saveNotice.clear();
    if (!levelData || !levelData->categoryLevel || !userData || !userData->business)
        return QStringLiteral("no action");
    BuVeskArchiveCategoryLevelData* level = levelData->categoryLevel;
    QStringList columnIds;
    QStringList values;
    for (ArchiveInputModifyShowItemPanel* item : qAsConst(items)) {
        if (!item->modified)
            continue;
        if (item->value.isEmpty()) {
            if (item->required)
                return QStringLiteral("[") + item->name + QStringLiteral("]没有填写数据");
            if (row < 0 && mode == QLatin1String("add"))
                continue;
        }
        columnIds.append(item->columnId);
        values.append(item->value);
    }
    if (!qzhColumnId.isEmpty() && !fieldEditor(qzhColumnId)) {
        columnIds.append(qzhColumnId);
        values.append(level->getQZH());
    }

    QStringList allNames;
    QStringList copies;
    if (filesChanged) {
        // Files are written only into a category's own folder.
        QString refusal;
        if (categoryFolder(&refusal).isEmpty() && !refusal.isEmpty())
            return refusal;
        QStringList newNames;
        QList<int> positions;
        for (int i = 0; i < ui->files_tableWidget->rowCount(); ++i) {
            const QTableWidgetItem* cell = ui->files_tableWidget->item(i, 0);
            allNames.append(cell ? cell->text() : QString());
            if (isNewFileRow(i)) {
                newNames.append(allNames.last());
                positions.append(i);
            }
        }
        const QString error = copyAttachments(newNames);
        if (!error.isEmpty())
            return error;
        for (int i = 0; i < positions.size(); ++i)
            allNames[positions.at(i)] = newNames.at(i);
        copies = newNames;
    }
    auto dropCopies = [&copies]() {
        for (const QString& copy : qAsConst(copies))
            QFile::remove(copy);
    };

    const int zone = userData->currentMenu == QLatin1String("dasj|") ? collectionZone : 0;
    BuArchiveCategoryLevel business(userData->business->session(), level);
    QStringList files = allNames;
    VeskArchiveLevelRecordData record;
    QString error;
    const bool editing = mode == QLatin1String("add") && row >= 0 && row < levelData->records.size();
    // An insert before a record that is not there (an empty list) is an add at the end.
    const bool inserting = mode == QLatin1String("insert") && row >= 0 && row < levelData->records.size();
    // The files are put in place inside the store call's transaction: a file in
    // the way, or a move that fails, stores nothing of the record, and a store
    // that fails after them puts them back.
    AttachmentPlacement placement(filesRoot(), categoryName(), categoryFolder(), userData->tempPath, storedNames);
    auto placeFiles = [&](const QString& stored) {
        return stored.isEmpty() && filesChanged ? placement.place(allNames, files) : stored;
    };
    if (editing) {
        record = levelData->records.at(row);
        // Changed files leave the record without a document; other changes are
        // written into its document. Both go with the record or not at all.
        IndexedCatalogue::Change change(MainWindow::m_appPath, userData->dataPath, business.sessionHandle);
        if (filesChanged)
            change.remove(level, {record.sysId});
        else
            change.rewrite(level, {record.sysId});
        error = change.run(QStringLiteral("更新失败"), [&]() {
            return placeFiles(business.updateArchive(record, columnIds, values, filesChanged, files, false));
        });
    } else {
        error = BuTransaction::run(QStringLiteral("加入失败"), [&]() {
            return placeFiles(inserting ? business.insertArchives(levelData->records.at(row).userOrder, columnIds,
                                                                  values, record, files, zone)
                                        : business.saveArchives(columnIds, values, record, files, zone));
        });
    }
    if (!error.isEmpty()) {
        placement.undo();
        dropCopies();
        return error;
    }
    placement.finish();

    if (editing) {
        if (filesChanged)
            record.fullSearchIndex = false;
        levelData->records[row] = record;
        if (model)
            model->refresh(row);
        selectRow(row);
    } else if (inserting) {
        for (int i = row; i < levelData->records.size(); ++i)
            levelData->records[i].userOrder += 1;
        if (model)
            model->beginUpdate();
        levelData->records.insert(row, record);
        if (model)
            model->endUpdate();
        if (!level->increasements.isEmpty()) {
            const QString renumbered = renumberAfterInsert(business);
            if (!renumbered.isEmpty())
                saveNotice = QStringLiteral("档案已保存，但其后的档案未重新编号：") + renumbered;
        }
        selectRow(row);
        // Saving again edits the inserted record instead of inserting another.
        mode = QStringLiteral("add");
    } else {
        if (model)
            model->beginUpdate();
        levelData->records.append(record);
        if (model)
            model->endUpdate();
        row = levelData->records.size() - 1;
        if (model)
            model->refresh(row);
        selectRow(row);
        if (mode == QLatin1String("insert"))
            mode = QStringLiteral("add");
    }
    if (filesChanged) {
        updateAttachmentTableWidget(files);
        storedNames = files;
        filesChanged = false;
    }
    // The store numbered, filled and combined the record and dropped what the
    // field editors do not keep: the form shows what it holds now.
    showStoredRecord();
    saved = true;
    return QString();
}

void ArchiveInputModifyShowDialog::on_save_pushButton_clicked()
{
    const bool newRecord = mode == QLatin1String("add") && row < 0;
    const QString error = save();
    if (!error.isEmpty()) {
        showError(error);
        return;
    }
    ui->save_pushButton->setEnabled(false);
    if (model && view) {
        ui->new_pushButton->show();
        ui->new_pushButton->setEnabled(true);
        ui->new_pushButton->setFocus();
    }
    if (view) {
        ui->next_pushButton->show();
        ui->previous_pushButton->show();
        ui->previous_pushButton->setEnabled(row > 0);
        ui->next_pushButton->setEnabled(row < levelData->records.size() - 1);
    }
    ui->edit_pushButton->hide();
    // Continuous entry: after a new record the form is ready for the next one.
    if (newRecord)
        on_new_pushButton_clicked();
    if (!saveNotice.isEmpty())
        showError(saveNotice);
}
