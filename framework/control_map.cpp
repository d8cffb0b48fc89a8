/*
 * Writes a tab-separated text map of the visible controls of every visible top-level window to the
 * file named by TALLYDESK_CONTROL_MAP, refreshed by a 100 ms timer. BuildMap walks each visible
 * top window and those children that belong to it, formatting one line per widget through Line
 * with NameOf, StateOf and ValueOf. AddRows appends the on-screen rows of item views. The timer's
 * callback keeps the last written bytes and rewrites the file through WriteWhole only when the map
 * differs.
 */
#include "framework/control_map.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Tabs and line breaks would split a field or a line of the map.
QString OneLine(QString text) {
    // A tab becomes a space, CR is dropped and LF is written as a backslash and n, so
    // "a<TAB>b<CR><LF>c" becomes "a b\nc".
    text.replace('\t', ' ');
    text.replace('\r', "");
    text.replace('\n', "\\n");
    return text;
}

QString NameOf(const QWidget* w) {
    // An accessible name wins over shown text; a button loses its mnemonic marker, so "&Save" is
    // listed as "Save".
    if (!w->accessibleName().isEmpty()) return w->accessibleName();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text().remove('&');
    if (const auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (const auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    if (w->isWindow()) return w->windowTitle();
    return QString();
}

QString ValueOf(const QWidget* w) {
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (const auto* e = qobject_cast<const QPlainTextEdit*>(w)) return e->toPlainText();
    if (const auto* e = qobject_cast<const QTextEdit*>(w)) return e->toPlainText();
    return QString();
}

QString StateOf(const QWidget* w) {
    // ",checked" is added only for checkable buttons; other checked-looking widgets show just
    // their enabled state.
    QString state = w->isEnabled() ? "enabled" : "disabled";
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        if (b->isCheckable() && b->isChecked()) state += ",checked";
    if (w->hasFocus()) state += ",focus";
    return state;
}

QString Line(WId window, const QString& kind, const QString& name, const QRect& r,
             const QString& state, const QString& value, const QString& object) {
    // The multi-argument arg calls fill the lowest remaining placeholders in turn: kind and name
    // fill %2 and %3, and state, value and object fill %8, %9 and %10. Only name and value go
    // through OneLine.
    return QString("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\t%10\n")
        .arg(window)
        .arg(kind, OneLine(name))
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .arg(state, OneLine(value), object);
}

// The rows a list shows, each with its cells, as far as they lie inside the
// list's visible area.
void AddRows(QString& map, WId window, const QAbstractItemView* view) {
    const QAbstractItemModel* model = view->model();
    if (!model) return;
    const QRect visible = view->viewport()->rect();
    // The first row starting at or below the viewport's bottom ends the walk. Rows above the top,
    // or with an invalid rectangle, are skipped.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QRect cell = view->visualRect(model->index(row, 0));
        if (cell.top() >= visible.bottom()) break;
        if (!cell.isValid() || cell.bottom() < visible.top()) continue;
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        // The row spans the viewport's full width from its left edge, in screen coordinates, not
        // just the first cell.
        const QRect rowRect(view->viewport()->mapToGlobal(QPoint(0, cell.top())),
                            QSize(visible.width(), cell.height()));
        // For example, row 3 with cells "5" and "12:00" is listed as "5 | 12:00" with object name
        // "row3".
        map += Line(window, "row", cells.join(" | "), rowRect, "enabled", QString(),
                    QString("row%1").arg(row));
    }
}

QString BuildMap() {
    QString map;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // A hidden top window is left out together with all its children.
        if (!top->isVisible()) continue;
        const WId id = top->winId();
        map += Line(id, "window", NameOf(top), top->frameGeometry(), StateOf(top), QString(),
                    top->objectName());
        for (QWidget* w : top->findChildren<QWidget*>()) {
            // A dialog owned by this window is listed as a window of its own.
            if (!w->isVisibleTo(top) || w->window() != top) continue;
            const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
            map += Line(id, w->metaObject()->className(), NameOf(w), global, StateOf(w), ValueOf(w),
                        w->objectName());
            if (const auto* view = qobject_cast<const QAbstractItemView*>(w))
                AddRows(map, id, view);
        }
    }
    return map;
}

void WriteWhole(const QString& path, const QByteArray& bytes) {
    const QString partial = path + ".part";
    QFile file(partial);
    // If the part file cannot be opened, nothing is written and the previous map stays in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write(bytes);
    file.close();
    // rename(2) replaces the old map in one step: a reader sees the old
    // map or the new one, never a half-written file nor none.
    std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData());
}

}  // namespace

QObject* StartControlMapIfAsked() {
    const char* path = std::getenv("TALLYDESK_CONTROL_MAP");
    if (!path || !*path || !QApplication::instance()) return nullptr;
    auto* timer = new QTimer(QApplication::instance());
    // Shared by the callback's copies and empty at first, so a map with no visible windows is not
    // written until something shows.
    auto last = std::make_shared<QByteArray>();
    const QString file = QString::fromLocal8Bit(path);
    QObject::connect(timer, &QTimer::timeout, [last, file] {
        const QByteArray now = BuildMap().toUtf8();
        if (now == *last) return;
        *last = now;
        WriteWhole(file, now);
    });
    // The first map is written after the first 100 ms tick, not at once.
    timer->start(100);
    return timer;
}
