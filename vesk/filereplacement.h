#ifndef FILEREPLACEMENT_H
#define FILEREPLACEMENT_H

#include <QByteArray>
#include <QString>

#include <memory>

#include <sys/stat.h>

#include "business/bufolder.h"

class QIODevice;

// A new content for the file a name the user chose stands for, made whole in a
// scratch file before it takes that file's place: every print to a file and
// every save of a workbook over a user's file goes through here. A name that
// is a link keeps leading where it led: the file it leads to is the one
// replaced. A link in a folder all may write with the sticky bit (/tmp) is
// followed only where the system itself follows one there: the user's own
// link, or the folder owner's; one another user planted is refused and named.
// The scratch file lies beside the file the name leads to, for its owner alone
// (mode 0600, no ACL, whatever the folder's default ACL) while it is written
// when a file is there, and is renamed over it once whole, after it has taken
// the rights the file has at that moment (owner, group, mode and access ACL,
// read again through the open folder right before the rename, and followed
// once more should they change while the rename is made); a file without an
// ACL leaves none. Where the owner, the group or the ACL cannot be given, or
// where no scratch file can be made beside the file or renamed over it (a
// folder the user may not write, a shared folder with the sticky bit, an
// immutable folder) but the file itself may be written, the whole content is
// written into the file itself, which keeps what it is; a scratch file
// elsewhere holds it meanwhile. A name that is not a regular file, and a file
// the user may not write, are refused before anything opens them and again
// when the content is to be put in place.
class FileReplacement
{
public:
    FileReplacement();
    // Removes a scratch file not put in place.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Why the file chosen stands for may not be replaced, looked at without
    // opening anything (a FIFO would keep the program waiting): "" for a
    // regular file or a name not taken yet, else the cause as the user is
    // told it.
    static QString unfit(const QString& chosen);

    // Makes the scratch file for the file chosen stands for. False with
    // *cause the reason (the earlier file untouched) when the name is no
    // regular file, the file may not be written or no scratch file can be
    // made.
    bool begin(const QString& chosen, QString* cause);
    // The scratch file, open for reading and writing at its start: written by
    // its descriptor, by a path to it ("/proc/self/fd/<n>") or through
    // device(). -1 outside begin and place.
    int fd() const { return m_fd; }
    // The scratch file as a device for a library that writes into one,
    // unbuffered and seekable; writeError() tells the system's reason when
    // one of its writes failed.
    QIODevice* device();
    int writeError() const;
    // Whether a file stood at the name when begin looked.
    bool earlier() const { return m_earlier; }

    // Puts the whole content of the scratch file in place. False with *cause
    // the reason when it could not be: the earlier file then stays as it was
    // unless touched() (it was being written in place). Either way the
    // scratch file is gone (or named by aftermath()).
    bool place(QString* cause);
    // Ends without putting anything in place: the scratch file removed.
    void drop();

    // Whether a failed place had begun to write into the earlier file.
    bool touched() const { return m_touched; }
    // What became of the earlier file and of the scratch file after a
    // replacement that did not end in place, as lines to add to the message
    // for the user ("\n原有的同名文件保持不变。" and the like); "" when there
    // is nothing to tell.
    QString aftermath() const;

private:
    class Device;
    // Renames the scratch file over the name once it has the status of the
    // file there now: 1 when it is in place, 0 when it cannot be (*cause),
    // -1 when the content is to be written into the file itself.
    int renameOver(QString* cause);
    // Gives the scratch file, made for its owner alone while a file was
    // there, the rights a new file gets in the folder now (the umask or the
    // folder's default ACL): those of an empty file made beside it and
    // removed at once. False with *cause the reason.
    bool takeNewFileRights(QString* cause);
    // Closes the scratch file and removes its name (m_left names it when it
    // stays).
    void release();

    BuFolder m_folder;
    QString m_name;
    QByteArray m_scratch; // its name beside the file; "" when elsewhere or gone
    int m_fd = -1;
    bool m_earlier = false;
    bool m_inPlace = false;
    bool m_touched = false;
    QString m_left; // a scratch file that could not be removed
    std::unique_ptr<Device> m_device;
};

#endif // FILEREPLACEMENT_H
