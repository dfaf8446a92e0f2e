#include "heldfilechanges.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filetransfer.h"
#include "indexedcatalogue.h"
#include "xtszfolderwalk.h"

#include "business/buarchivecategorylevel.h"
#include "business/bupath.h"
#include "business/busysarchivescategory.h"
#include "business/business.h"

namespace HeldFileChanges {

namespace {

// Held files whose holders are forgotten together, at most.
const int kForgetAhead = 256;
// Names whose holders are read at once.
const int kReadAtOnce = 5000;

} // namespace

QString forget(const QString& appPath, const QString& dataPath, void* session,
               const QList<BuHeldFiles::Holder>& holders, const QString& failText)
{
    if (holders.isEmpty())
        return QString();
    // The records by level, each once.
    QList<BuVeskArchiveCategoryLevelData*> levels;
    QHash<BuVeskArchiveCategoryLevelData*, QStringList> ids;
    QSet<QString> seen;
    for (const BuHeldFiles::Holder& holder : holders) {
        if (seen.contains(holder.record.sysId))
            continue;
        seen.insert(holder.record.sysId);
        QStringList& of = ids[holder.level];
        if (of.isEmpty())
            levels.append(holder.level);
        of.append(holder.record.sysId);
    }
    IndexedCatalogue::Change change(appPath, dataPath, session);
    for (BuVeskArchiveCategoryLevelData* level : qAsConst(levels))
        change.remove(level, ids.value(level));
    return change.run(failText, [&]() {
        for (BuVeskArchiveCategoryLevelData* level : qAsConst(levels)) {
            const QString error = BuArchiveCategoryLevel(session, level).updateFullSearchIndex(ids.value(level), false);
            if (!error.isEmpty())
                return Business::withCause(failText, error);
        }
        return QString();
    });
}

bool sameBytes(int first, int second)
{
    struct stat a;
    struct stat b;
    if (first < 0 || second < 0 || ::fstat(first, &a) != 0 || ::fstat(second, &b) != 0 || !S_ISREG(a.st_mode)
        || !S_ISREG(b.st_mode) || a.st_size != b.st_size)
        return false;
    const size_t block = 1 << 16;
    std::vector<char> x(block);
    std::vector<char> y(block);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(first, x.data(), block, at);
        const ssize_t other = ::pread(second, y.data(), block, at);
        if (got < 0 || got != other || std::memcmp(x.data(), y.data(), size_t(got)) != 0)
            return false;
        if (got == 0)
            return true;
        at += got;
    }
}

namespace {

// Whether the file the user chose (by its path as it stands) holds the bytes
// of the file at relative below folder (opened from it, no link followed).
bool sameBytes(const QString& chosen, const BuFolder& folder, const QString& relative)
{
    const int first = ::open(QFile::encodeName(chosen).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int second = folder.isOpen() ? folder.readBelow(relative) : -1;
    const bool same = HeldFileChanges::sameBytes(first, second);
    if (first >= 0)
        ::close(first);
    if (second >= 0)
        ::close(second);
    return same;
}

} // namespace

Upload::Upload(const QString& appPath, const QString& dataPath, void* session, BuVeskArchiveCategoryData* category,
               const QString& target)
    : appPath(appPath)
    , dataPath(dataPath)
    , session(session)
    , holders(session, category)
{
    const QFileInfo folder(QDir::cleanPath(target));
    filesRoot = folder.absolutePath();
    categoryName = folder.fileName();
    QString refusal;
    root = BuPath::openCategoryFolder(filesRoot, categoryName, false, &refusal, &rootError);
    // Not there yet, or a link (told file by file): no failure of its own.
    if (root.isOpen() || !refusal.isEmpty() || rootError == ENOENT)
        rootError = 0;
}

QString Upload::unlisted(const QString& folder, int error) const
{
    return QStringLiteral("拷贝电子文件失败!-")
           + QDir::cleanPath(filesRoot + QLatin1Char('/') + categoryName + QLatin1Char('/') + folder) + QStringLiteral("：") + BuFolder::errorText(error) + QStringLiteral("\n没有拷贝任何电子文件");
}

QString Upload::spellingInFolder(const QString& cleaned)
{
    const int slash = cleaned.lastIndexOf(QLatin1Char('/'));
    const QString folder = cleaned.left(slash + 1);
    auto listed = folderFiles.find(folder);
    if (listed == folderFiles.end()) {
        // The files (links among them, those that lead nowhere too) of the
        // folder, by key; a folder not there yet, or behind a link, holds none.
        // One that cannot be opened or listed otherwise fails the upload.
        QHash<QString, QStringList> byKey;
        int error = 0;
        const BuFolder opened = root.isOpen() ? root.walk(folder, false, &error) : BuFolder();
        const QList<BuFolder::Entry> entries = opened.isOpen() ? opened.entries(&error) : QList<BuFolder::Entry>();
        if (error != 0 && error != ENOENT && error != ELOOP && error != ENOTDIR && listError.isEmpty())
            listError = unlisted(folder, error);
        for (const BuFolder::Entry& entry : entries) {
            if (entry.type != DT_DIR)
                byKey[BuPath::foldCase(entry.name)].append(entry.name);
        }
        listed = folderFiles.insert(folder, byKey);
    }
    const QStringList present = listed->value(BuPath::foldCase(cleaned.mid(slash + 1)));
    if (present.isEmpty() || present.contains(cleaned.mid(slash + 1)))
        return present.size() > 1 ? QString() : cleaned;
    return present.size() == 1 ? folder + present.first() : QString();
}

QString Upload::read(const QStringList& sourcePaths, const QStringList& relativeNames)
{
    sources = sourcePaths;
    names = relativeNames;
    listError.clear();
    if (rootError != 0)
        return unlisted(QString(), rootError);
    QString error = holders.read(names, held);
    if (!error.isEmpty())
        return error;
    // Where each file goes: a held key at the spelling its rows give it (one
    // spelling, or the file is left), another at the spelling a file of the
    // folder gives it. Files of the upload that spell one key two ways are
    // left, all of them: which of them replaces the file is not theirs to say.
    // Names written as another path ("sub\\x.txt" is written at "sub/x.txt")
    // that spell a key as another file of the upload does are written at one
    // path: the one that is its own path is written (else the first), the
    // others are left.
    QHash<QString, QString> spelt; // key -> the upload's spelling, "" when two
    QHash<QString, int> writer;    // key -> the file written at that spelling
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names.at(i);
        const QString cleaned = BuPath::cleanRelative(name);
        const QString key = BuPath::foldCase(cleaned);
        const auto known = spelt.constFind(key);
        spelt.insert(key, known == spelt.constEnd() || known.value() == cleaned ? cleaned : QString());
        if (!writer.contains(key) || (name == cleaned && names.at(writer.value(key)) != cleaned))
            writer.insert(key, i);
    }
    spellings.clear();
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names.at(i);
        QString spelling = writer.value(BuPath::fileKey(name)) == i ? spelt.value(BuPath::fileKey(name)) : QString();
        const auto entry = held.constFind(name);
        if (spelling.isEmpty() || spelling.endsWith(QLatin1Char('/')))
            spelling.clear();
        else if (entry != held.constEnd())
            spelling = entry->spellings.size() == 1 ? entry->spellings.first() : QString();
        else
            spelling = spellingInFolder(spelling);
        spellings.append(spelling);
    }
    // How many records' names give the keys of the files that may be replaced:
    // those held under their holders' own names, and those no row holds that
    // lie in the folder already.
    QStringList asked;
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names.at(i);
        const auto entry = held.constFind(name);
        bool replacing = false;
        if (entry != held.constEnd()) {
            replacing = holders.ownName(name, entry.value());
        } else if (!spellings.at(i).isEmpty()) {
            const QString spelling = spellings.at(i);
            const int slash = spelling.lastIndexOf(QLatin1Char('/'));
            int error = 0;
            const BuFolder folder = root.isOpen() ? root.walk(spelling.left(qMax(0, slash)), false, &error) : BuFolder();
            struct stat status;
            replacing = folder.status(spelling.mid(slash + 1), &status);
            if (folder.isOpen() && !replacing)
                error = errno;
            if (error != 0 && error != ENOENT && error != ELOOP && error != ENOTDIR && listError.isEmpty())
                listError = unlisted(spelling.left(qMax(0, slash)), error);
        }
        if (replacing)
            asked.append(name);
    }
    if (!listError.isEmpty())
        return listError;
    return holders.givers(asked, givers);
}

bool Upload::reach(int i)
{
    reached = i;
    reachedFolder = BuFolder();
    missing.clear();
    const QString spelling = spellings.value(i);
    QStringList way = spelling.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!way.isEmpty())
        way.removeLast();
    if (!root.isOpen()) {
        // The category's folder not there yet: made with the rest.
        int error = 0;
        QString refusal;
        root = BuPath::openCategoryFolder(filesRoot, categoryName, false, &refusal, &error);
        if (!root.isOpen()) {
            missing = way;
            return refusal.isEmpty();
        }
    }
    BuFolder at = root.duplicate();
    while (!way.isEmpty()) {
        int error = 0;
        BuFolder next = at.child(way.first(), &error);
        if (!next.isOpen()) {
            if (error == ELOOP)
                return false;
            break;
        }
        at = std::move(next);
        way.removeFirst();
    }
    reachedFolder = std::move(at);
    missing = way;
    return true;
}

std::function<void(int i)> Upload::writeHook;

bool Upload::write(int i, QString* cause, bool* linked)
{
    if (writeHook)
        writeHook(i);
    *linked = false;
    if (spellings.value(i).isEmpty())
        return false;
    if (reached != i && !reach(i)) {
        *linked = true;
        return false;
    }
    int error = 0;
    if (!reachedFolder.isOpen()) {
        QString refusal;
        root = BuPath::openCategoryFolder(filesRoot, categoryName, true, &refusal, &error);
        *linked = !refusal.isEmpty();
        if (!root.isOpen()) {
            if (cause)
                *cause = BuFolder::errorText(error);
            return false;
        }
        reachedFolder = root.duplicate();
    }
    BuFolder folder = reachedFolder.duplicate();
    for (const QString& part : qAsConst(missing)) {
        BuFolder next = folder.makeChild(part, &error);
        if (!next.isOpen()) {
            *linked = error == ELOOP;
            if (cause)
                *cause = BuFolder::errorText(error);
            return false;
        }
        folder = std::move(next);
    }
    const int in = ::open(QFile::encodeName(sources.value(i)).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        if (cause)
            *cause = BuFolder::errorText(errno);
        return false;
    }
    const QString spelling = spellings.value(i);
    const bool copied = FileTransfer::copy(in, folder, spelling.mid(spelling.lastIndexOf(QLatin1Char('/')) + 1), cause);
    ::close(in);
    return copied;
}

bool Upload::changes(int i)
{
    const auto known = same.constFind(i);
    if (known != same.constEnd())
        return !known.value();
    const bool unchanged = !spellings.value(i).isEmpty() && sameBytes(sources.at(i), root, spellings.value(i));
    same.insert(i, unchanged);
    return !unchanged;
}

bool Upload::replaceable(int i)
{
    const auto entry = held.constFind(names.at(i));
    return entry != held.constEnd() && holders.ownName(names.at(i), entry.value()) && givers.value(names.at(i)) < 2;
}

Upload::Step Upload::before(int i, QString* error)
{
    if (spellings.value(i).isEmpty())
        return Clash;
    if (!reach(i))
        return Linked;
    if (!held.contains(names.value(i))) {
        // A file no row holds that lies where two or more records' names
        // lead is replaced for none of them.
        return givers.value(names.value(i)) >= 2 ? Leave : Write;
    }
    if (!replaceable(i))
        return Leave;
    if (!changes(i))
        return Same;
    if (done.contains(i))
        return Write;
    // The holders of this file and of the next few that change are forgotten
    // in one change of the store, with those of the files landed since the
    // last time once more.
    QList<BuHeldFiles::Holder> forgetting = landedHolders;
    QList<int> files;
    for (int j = i; j < names.size() && files.size() < kForgetAhead; ++j) {
        if (!held.contains(names.at(j)) || done.contains(j) || spellings.at(j).isEmpty() || !replaceable(j)
            || !changes(j))
            continue;
        forgetting.append(held.value(names.at(j)).current);
        files.append(j);
    }
    const QString failed = forget(appPath, dataPath, session, forgetting, QStringLiteral("更新失败"));
    if (!failed.isEmpty()) {
        *error = failed;
        return Leave;
    }
    landedHolders.clear();
    for (int j : qAsConst(files))
        done.insert(j);
    for (const BuHeldFiles::Holder& holder : qAsConst(forgetting)) {
        if (!forgottenSet.contains(holder.record.sysId)) {
            forgottenSet.insert(holder.record.sysId);
            forgottenIds.append(holder.record.sysId);
        }
    }
    return Write;
}

void Upload::landed(int i)
{
    if (done.contains(i))
        landedHolders.append(held.value(names.at(i)).current);
}

QString Upload::settle()
{
    const QString failed = forget(appPath, dataPath, session, landedHolders, QStringLiteral("更新失败"));
    if (failed.isEmpty())
        landedHolders.clear();
    return failed;
}

std::function<bool(const QString& relative)> holdsFile(Business* business, bool orBelow)
{
    if (!business)
        return nullptr;
    // The rows of each category's files, by its folder name, made once asked:
    // of the categories of the catalogue and of the removed ones, whose
    // records keep their files.
    auto rows = std::make_shared<QHash<QString, QList<std::shared_ptr<BuFileRows>>>>();
    auto removed = std::make_shared<QList<BuSysArchiveCategoryData>>();
    auto removedRead = std::make_shared<bool>(false);
    return [business, rows, removed, removedRead, orBelow](const QString& relative) {
        const int slash = relative.indexOf(QLatin1Char('/'));
        if (slash == 0 || (slash < 0 && !orBelow))
            return false; // directly below "files/": no category's file
        const QString folder = slash < 0 ? relative : relative.left(slash);
        const QString name = slash < 0 ? QString() : relative.mid(slash + 1);
        auto found = rows->find(folder);
        if (found == rows->end()) {
            if (!*removedRead) {
                // Unread, every name of such a folder may be held: none is a leftover.
                *removedRead = BuSysArchivesCategory(business->session(), QString()).removedList(removed.get()).isEmpty();
                if (!*removedRead)
                    return true;
            }
            found = rows->insert(folder, {});
            for (const BuVeskCompanyData* company : qAsConst(business->archiveData.companies)) {
                for (const BuVeskArchiveCategoryData* category : company->categories) {
                    if (category->category.name == folder)
                        found->append(std::make_shared<BuFileRows>(category->category.tableName));
                }
            }
            for (const BuSysArchiveCategoryData& category : qAsConst(*removed)) {
                if (category.name == folder)
                    found->append(std::make_shared<BuFileRows>(category.tableName));
            }
        }
        for (const std::shared_ptr<BuFileRows>& category : qAsConst(*found)) {
            // A name whose holders cannot be read is kept: it may be held.
            if (orBelow) {
                QStringList names;
                if (!category->below({name}, names, 1).isEmpty() || !names.isEmpty())
                    return true;
                continue;
            }
            QList<QPair<QString, QString>> holding;
            if (!category->find({name}, holding).isEmpty() || !holding.isEmpty())
                return true;
        }
        return false;
    };
}

QString forgetRestored(const QString& appPath, const QString& dataPath, Business* business, const QString& folder,
                       int* cleared, const std::function<QString(const QStringList& flagged)>& beforeForget)
{
    return Restore(appPath, dataPath, business, folder).forgetChanged(cleared, beforeForget);
}

Restore::Restore(const QString& appPath, const QString& dataPath, Business* business, const QString& folder)
    : appPath(appPath)
    , dataPath(dataPath)
    , business(business)
    , folder(folder)
{
}

QString Restore::readHolders(
    const QStringList& relatives,
    const std::function<void(const QString& relative, const QList<BuHeldFiles::Holder>& holders)>& visit)
{
    QHash<QString, QStringList> byFolder;
    for (const QString& relative : relatives) {
        const int slash = relative.indexOf(QLatin1Char('/'));
        if (slash <= 0)
            continue; // directly below "files/": no category's file
        const QString name = relative.mid(slash + 1);
        // A name that is another path (one holding a backslash) is not where
        // that stored name leads: no record holds the file the copy writes.
        if (BuPath::cleanRelative(name) != name)
            continue;
        byFolder[relative.left(slash)].append(name);
    }
    for (const BuVeskCompanyData* company : qAsConst(business->archiveData.companies)) {
        for (BuVeskArchiveCategoryData* category : company->categories) {
            const QString name = category->category.name;
            if (!BuPath::isFolderName(name) || !byFolder.contains(name))
                continue;
            const QStringList names = byFolder.value(name);
            BuHeldFiles holders(business->session(), category);
            // The holders a few thousand names at a time; of each record only its
            // id and flag are kept.
            for (int at = 0; at < names.size(); at += kReadAtOnce) {
                QHash<QString, BuHeldFiles::Held> held;
                const QString error = holders.read(names.mid(at, kReadAtOnce), held);
                if (!error.isEmpty())
                    return error;
                for (auto entry = held.cbegin(); entry != held.cend(); ++entry) {
                    if (entry->current.isEmpty())
                        continue;
                    QList<BuHeldFiles::Holder> ids;
                    for (const BuHeldFiles::Holder& holder : entry->current) {
                        BuHeldFiles::Holder id;
                        id.level = holder.level;
                        id.record.sysId = holder.record.sysId;
                        id.record.fullSearchIndex = holder.record.fullSearchIndex;
                        ids.append(id);
                    }
                    visit(name + QLatin1Char('/') + entry.key(), ids);
                }
            }
        }
    }
    return QString();
}

QString Restore::forgetHolders(const QList<BuHeldFiles::Holder>& holders, int* cleared, const Told& beforeForget)
{
    QSet<QString> flagged;
    for (const BuHeldFiles::Holder& holder : holders) {
        if (holder.record.fullSearchIndex)
            flagged.insert(holder.record.sysId.toUpper());
    }
    if (beforeForget) {
        const QString refused = beforeForget(QStringList(flagged.cbegin(), flagged.cend()));
        if (!refused.isEmpty())
            return refused;
    }
    const QString error = forget(appPath, dataPath, business->session(), holders, QStringLiteral("还原失败"));
    if (error.isEmpty() && cleared)
        *cleared = flagged.size();
    return error;
}

QString Restore::forgetChanged(int* cleared, const Told& beforeForget)
{
    if (cleared)
        *cleared = 0;
    listed.clear();
    kept.clear();
    if (!business)
        return QString();
    // The files the restore copies, found as its walk finds them (links
    // followed as it follows them, none through a link of "files/"), by the
    // folder below "files/" they go into.
    const QString base = QDir::cleanPath(folder) + QLatin1Char('/');
    const QString files = (dataPath.endsWith(QLatin1Char('/')) ? dataPath : dataPath + QLatin1Char('/'))
                          + QStringLiteral("files/");
    XtszFolderWalk::Rules rules;
    rules.targetFiles = true;
    rules.held = holdsFile(business);
    const BuFolder filesFolder = BuPath::openFolder(files);
    QString unread;
    const QStringList copied = XtszFolderWalk::files(folder, files, rules, &unread);
    // A restore whose files cannot all be read is not begun.
    if (!unread.isEmpty())
        return unread + QStringLiteral("\n没有还原任何文件");
    // The holders of all of them lose their documents in one change of the
    // store. A file that gets the bytes it holds already changes no document
    // as long as the walk writes those bytes.
    QList<BuHeldFiles::Holder> forgetting;
    const QString error = readHolders(copied, [&](const QString& relative, const QList<BuHeldFiles::Holder>& holders) {
        if (sameBytes(base + relative, filesFolder, relative))
            kept[relative] << holders; // two categories of one folder name: both
        else
            forgetting << holders;
    });
    if (!error.isEmpty())
        return error;
    listed = QSet<QString>(copied.cbegin(), copied.cend());
    const QString failed = forgetHolders(forgetting, cleared, beforeForget);
    if (!failed.isEmpty()) {
        listed.clear();
        kept.clear();
    }
    return failed;
}

QString Restore::forgetBelow(const QStringList& relatives, int* cleared, const Told& beforeForget)
{
    if (cleared)
        *cleared = 0;
    if (!business || relatives.isEmpty())
        return QString();
    // The files the rows of the catalogue hold there, as "folder/name":
    // those asked of each category's folder, in one scan of its rows.
    QHash<QString, QStringList> byFolder;
    for (const QString& relative : relatives)
        byFolder[relative.section(QLatin1Char('/'), 0, 0)] << relative.section(QLatin1Char('/'), 1);
    QStringList files;
    for (const BuVeskCompanyData* company : qAsConst(business->archiveData.companies)) {
        for (const BuVeskArchiveCategoryData* category : company->categories) {
            const QString name = category->category.name;
            if (!BuPath::isFolderName(name))
                continue;
            const QStringList asked = byFolder.contains(QString()) ? QStringList{QString()} : byFolder.value(name);
            if (asked.isEmpty())
                continue;
            QStringList names;
            const QString error = BuFileRows(category->category.tableName).below(asked, names);
            if (!error.isEmpty())
                return error;
            for (const QString& held : qAsConst(names))
                files << name + QLatin1Char('/') + BuPath::cleanRelative(held);
        }
    }
    QList<BuHeldFiles::Holder> forgetting;
    const QString error = readHolders(
        files, [&](const QString&, const QList<BuHeldFiles::Holder>& holders) { forgetting << holders; });
    if (!error.isEmpty())
        return error;
    return forgetHolders(forgetting, cleared, beforeForget);
}

bool Restore::compared(const QString& relative) const
{
    return kept.contains(relative) || !listed.contains(relative);
}

QString Restore::forgetWritten(const QStringList& relatives, const Told& beforeForget)
{
    if (!business || relatives.isEmpty())
        return QString();
    QList<BuHeldFiles::Holder> forgetting;
    QStringList unlisted;
    for (const QString& relative : relatives) {
        const auto known = kept.constFind(relative);
        if (known != kept.constEnd())
            forgetting << known.value();
        else if (!listed.contains(relative))
            unlisted.append(relative);
    }
    const QString error = readHolders(
        unlisted, [&](const QString&, const QList<BuHeldFiles::Holder>& holders) { forgetting << holders; });
    if (!error.isEmpty())
        return error;
    if (forgetting.isEmpty())
        return QString();
    const QString failed = forgetHolders(forgetting, nullptr, beforeForget);
    if (failed.isEmpty()) {
        for (const QString& relative : relatives)
            kept.remove(relative);
    }
    return failed;
}

} // namespace HeldFileChanges
