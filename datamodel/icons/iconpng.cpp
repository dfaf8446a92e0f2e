// Build tool: renders one SVG icon source into a square PNG for the library's resources.
// Usage: tessel_iconpng <input.svg> <output.png> <size>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    // Exactly three arguments after the program name are required; a wrong count exits with 2, the
    // same code as a bad size.
    if (args.size() != 4) {
        err << "usage: tessel_iconpng <input.svg> <output.png> <size>\n";
        return 2;
    }
    bool ok = false;
    const int size = args.at(3).toInt(&ok);
    // toInt sets ok to false for non-numeric text, and sizes outside 1 to 1024 are refused as
    // well.
    if (!ok || size < 1 || size > 1024) {
        err << "invalid size: " << args.at(3) << "\n";
        return 2;
    }
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        err << "cannot read SVG: " << args.at(1) << "\n";
        return 1;
    }
    // The image is filled transparent so that areas the SVG leaves unpainted stay clear in the
    // PNG; render scales the SVG to the whole square.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    if (!image.save(args.at(2), "PNG")) {
        err << "cannot write PNG: " << args.at(2) << "\n";
        return 1;
    }
    return 0;
}
