#ifndef ENTRYFORMSEAMS_H
#define ENTRYFORMSEAMS_H

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The places where the record entry form meets the desktop: the system file
// dialog, the desktop's default application and the attachment viewer. Each is
// a replaceable function so that tests answer them without a real dialog; the
// defaults call the real ones.
class EntryFormSeams
{
public:
    // Files chosen by the user (empty when cancelled).
    static std::function<QStringList(QWidget* parent, const QString& caption, const QString& dir)> openFileNames;
    // Opens a local file with the desktop's default application; false when it could not.
    static std::function<bool(const QString& path)> openLocalFile;
    // Shows files in the attachment viewer: dir ends with "/", names are relative to it.
    static std::function<void(QWidget* parent, const QString& loginId, const QString& dir, const QStringList& names)>
        viewFiles;

    // Puts the real implementations back.
    static void reset();
};

#endif // ENTRYFORMSEAMS_H
