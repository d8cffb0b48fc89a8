/*
 * Turns the operator guide's Markdown into one HTML page using Qt's own Markdown importer. Before
 * export, each heading block that has text gets a named anchor, built by HeadingAnchor, so links
 * to sections land on it. GuideHtml reads the file, imports it, adds the anchors, exports HTML and
 * puts the first level-1 heading into the head as the page title.
 */
#include "app/window/guide_document.h"

#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

// Lower-cases the text, keeps letters, digits, hyphens and underscores, turns each space into a
// hyphen and drops the rest: "10. The Usual" gives "10-the-usual", and two spaces in a row give
// two hyphens.
QString HeadingAnchor(const QString& heading) {
    QString anchor;
    for (const QChar c : heading.toLower()) {
        if (c.isLetterOrNumber() || c == '-' || c == '_')
            anchor += c;
        else if (c == ' ')
            anchor += '-';
    }
    return anchor;
}

void AddHeadingAnchors(QTextDocument* document) {
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // An empty heading would give an empty selection and an empty anchor name, so it is passed
        // over.
        if (block.blockFormat().headingLevel() == 0 || block.text().isEmpty()) continue;
        // The heading's own text, without the block separator after it.
        QTextCursor cursor(document);
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        QTextCharFormat anchor;
        anchor.setAnchor(true);
        anchor.setAnchorNames({HeadingAnchor(block.text())});
        // Merging adds only the anchor properties, so the heading keeps its font and size.
        cursor.mergeCharFormat(anchor);
    }
}

QString GuideHtml(const QString& markdownPath, QString* why) {
    QFile file(markdownPath);
    if (!file.open(QIODevice::ReadOnly)) {
        // why may be null when the caller does not want the reason.
        if (why != nullptr) *why = file.errorString();
        return QString();
    }
    QTextDocument document;
    document.setMarkdown(QString::fromUtf8(file.readAll()));
    AddHeadingAnchors(&document);
    QString html = document.toHtml();
    // A browser shows the guide's own title, not "untitled".
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() != 1) continue;
        // The heading text is escaped so that a "<" or "&" in it cannot break the page's markup;
        // the break keeps the first level-1 heading only, and with none the head gets no title.
        html.replace("<head>", "<head><title>" + block.text().toHtmlEscaped() + "</title>");
        break;
    }
    return html;
}
