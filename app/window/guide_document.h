// The operator's guide as a rich-text document: its Markdown read by Qt's
// own importer, with an anchor at every heading under the name the guide's
// links use for it (the heading's words in lower case joined by hyphens,
// "10-the-usual-messages-and-what-to-do"), which the importer does not make.
// The Help window shows it; the build renders the HTML copy with it, so
// both show the same guide.
#pragma once

#include <QString>

class QTextDocument;

// The anchor name of a heading's text.
QString HeadingAnchor(const QString& heading);

// Sets an anchor on every heading of document.
void AddHeadingAnchors(QTextDocument* document);

// The guide at markdownPath as a whole HTML page (pictures and links keep
// their relative addresses, so the page lies beside the Markdown); empty
// with why set when the file cannot be read.
QString GuideHtml(const QString& markdownPath, QString* why);
