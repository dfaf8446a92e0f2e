// Writes the report templates of the standard categories into a folder.
#include "reporttemplate.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: reportgen <folder>\n");
        return 2;
    }
    const QDir folder(args.at(1));
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder.path()));
        return 1;
    }
    for (const ReportTemplate& form : ReportTemplate::standardTemplates()) {
        QString error;
        if (!form.write(folder.filePath(form.fileName), &error)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(form.fileName), qPrintable(error));
            return 1;
        }
    }
    return 0;
}
