// Renders the operator's guide to HTML for a browser, at build time:
//   guide_html GUIDE.md OUT.html
// The page is written beside the Markdown's pictures' folder by the build,
// so its relative picture addresses hold (app/window/guide_document.h).
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

#include "app/window/guide_document.h"

int main(int argc, char** argv) {
    // Fonts need a GUI application; the build has no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: guide_html GUIDE.md OUT.html\n");
        return 2;
    }
    QString why;
    const QString html = GuideHtml(QString::fromLocal8Bit(argv[1]), &why);
    if (html.isEmpty()) {
        std::fprintf(stderr, "guide_html: %s: %s\n", argv[1], qPrintable(why));
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(html.toUtf8()) < 0 ||
        !out.flush()) {
        std::fprintf(stderr, "guide_html: %s: %s\n", argv[2], qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
