#ifndef TEXTWORKERSCRIPT_H
#define TEXTWORKERSCRIPT_H

// A text worker program for the tests: a shell script in a folder that counts
// its starts in the file "starts" there, runs the shell commands given for its
// start number (0 the first), and then the real worker program.

#include <QFile>
#include <QMap>
#include <QString>

namespace TextWorkerScript {

// The script's path, "" when it could not be written.
inline QString write(const QString& folder, const QString& name, const QString& worker,
                     const QMap<int, QString>& commands)
{
    const QString counter = folder + QStringLiteral("/starts");
    QFile::remove(counter);
    QString script = QStringLiteral("#!/bin/sh\n"
                                    "n=$(cat '%1' 2>/dev/null || echo 0)\n"
                                    "echo $((n + 1)) > '%1'\n")
                         .arg(counter);
    for (auto it = commands.begin(); it != commands.end(); ++it)
        script += QStringLiteral("[ \"$n\" -eq %1 ] && { %2; }\n").arg(it.key()).arg(it.value());
    script += QStringLiteral("exec '%1' \"$@\"\n").arg(worker);
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script.toUtf8()) < 0)
        return QString();
    file.close();
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QString();
    return path;
}

} // namespace TextWorkerScript

#endif // TEXTWORKERSCRIPT_H
