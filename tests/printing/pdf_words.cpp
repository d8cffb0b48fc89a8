/*
 * Runs pdftotext with -bbox and parses its XHTML output into the page count, the first page's size
 * and every word with its box and page number. Pages and words are read in one pass, so each word
 * is given the page it follows. Find then looks a word up by its exact text.
 */
#include "tests/printing/pdf_words.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>

namespace tallyprint_test {
namespace {

// "&amp;" is replaced last, so "&amp;lt;" becomes "&lt;" rather than "<".
std::string Unescape(QString text) {
    text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'");
    text.replace("&amp;", "&");
    return text.toStdString();
}

}  // namespace

// Returns the first word in document order whose text is exactly equal, or null if there is none.
const PdfWord* PdfText::Find(const std::string& text) const {
    for (const PdfWord& word : words) {
        if (word.text == text) {
            return &word;
        }
    }
    return nullptr;
}

// Returns an empty string when pdftotext is not found on PATH.
std::string PdftotextPath() { return QStandardPaths::findExecutable("pdftotext").toStdString(); }

bool ReadPdfWords(const std::string& pdfPath, PdfText* out, std::string* why) {
    const std::string tool = PdftotextPath();
    if (tool.empty()) {
        *why = "pdftotext is not installed (package poppler-utils)";
        return false;
    }
    QProcess process;
    // The output file "-" makes pdftotext write to its standard output.
    process.start(QString::fromStdString(tool), {"-bbox", QString::fromStdString(pdfPath), "-"});
    // A run longer than 60 s, a crash or a non-zero exit is reported as a failure, with
    // pdftotext's error output.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *why =
            "pdftotext failed on " + pdfPath + ": " + process.readAllStandardError().toStdString();
        return false;
    }
    const QString xhtml = QString::fromUtf8(process.readAllStandardOutput());

    static const QRegularExpression pageTag(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
    static const QRegularExpression wordTag(
        R"re(<word xMin="([0-9.\-]+)" yMin="([0-9.\-]+)" xMax="([0-9.\-]+)" yMax="([0-9.\-]+)">([^<]*)</word>)re");

    *out = PdfText();
    // Walk pages and words in document order so each word knows its page.
    static const QRegularExpression either(pageTag.pattern() + "|" + wordTag.pattern());
    auto it = either.globalMatch(xhtml);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Only the page pattern fills groups 1 and 2, while the word pattern's groups are 3 to 7,
        // so a non-empty group 1 marks a page tag.
        if (!m.captured(1).isEmpty()) {
            ++out->pages;
            // Only the first page's size is kept; later pages just add to the count.
            if (out->pages == 1) {
                out->pageWidth = m.captured(1).toDouble();
                out->pageHeight = m.captured(2).toDouble();
            }
            continue;
        }
        PdfWord word;
        // A word met before any page tag would get page 0.
        word.page = out->pages;
        word.xMin = m.captured(3).toDouble();
        word.yMin = m.captured(4).toDouble();
        word.xMax = m.captured(5).toDouble();
        word.yMax = m.captured(6).toDouble();
        word.text = Unescape(m.captured(7));
        out->words.push_back(word);
    }
    // Succeeds even when no word is found.
    return true;
}

}  // namespace tallyprint_test
