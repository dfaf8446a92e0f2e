// Writes the program's help document "help.pdf" from the guide text beside this
// file: lines starting with "# " are headings, blank lines separate paragraphs.
// Usage: helpgen <guide text> <help.pdf>

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: helpgen <guide text> <help.pdf>\n");
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "helpgen: cannot read %s\n", argv[1]);
        return 1;
    }
    const QStringList lines = QString::fromUtf8(source.readAll()).split(QLatin1Char('\n'));

    QString html;
    QString paragraph;
    auto flush = [&]() {
        if (!paragraph.isEmpty())
            html += QStringLiteral("<p>") + paragraph.toHtmlEscaped() + QStringLiteral("</p>");
        paragraph.clear();
    };
    for (const QString& line : lines) {
        const QString text = line.trimmed();
        if (text.startsWith(QLatin1String("# "))) {
            flush();
            html += QStringLiteral("<h2>") + text.mid(2).toHtmlEscaped() + QStringLiteral("</h2>");
        } else if (text.isEmpty()) {
            flush();
        } else {
            paragraph += text;
        }
    }
    flush();

    QPdfWriter writer(QString::fromLocal8Bit(argv[2]));
    writer.setTitle(QStringLiteral("电子档案管理系统 使用帮助"));
    writer.setCreator(QStringLiteral("电子档案管理系统"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                     QPageLayout::Millimeter));
    QTextDocument document;
    // Text written with this face reads back correctly from the PDF.
    document.setDefaultFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 11));
    document.setHtml(html);
    document.print(&writer);
    return 0;
}
