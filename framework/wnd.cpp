#include "framework/wnd.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QWindow>
#include <cmath>

#include "framework/fonts.h"
#include "framework/seams.h"
#include "framework/window_timers.h"

// ---- message map ----

bool CCmdTarget::OnWndMsg(UINT message, UINT code, int id, MessageParams& params) {
    const bool byControl = message == WM_COMMAND || message == WM_NOTIFY;
    for (const MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* e = map->entries; e && e->call; ++e) {
            if (e->message != message) continue;
            if (byControl && (e->code != code || e->id != id)) continue;
            e->call(this, params);
            return true;
        }
    }
    return false;
}

const MessageMap* CCmdTarget::GetThisMessageMap() {
    static const MessageMapEntry entries[] = {{0, 0, 0, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}

// ---- menus ----

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const char* text) {
    items_.push_back({flags, static_cast<UINT>(id), text ? text : ""});
    return TRUE;
}

// ---- windows ----

void CWnd::Attach(QWidget* widget, int id) {
    widget_ = widget;
    id_ = id;
}

namespace {

void SetMultiLineText(QPlainTextEdit* p, const std::string& text) {
    // Refreshing all controls after every record hands this pane up to
    // 20,000 characters each time; it remembers the bytes it was last given
    // and the document revision it had then, so an unchanged text costs
    // neither a conversion nor a new layout.
    const QByteArray raw =
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()));
    const QVariant revision = p->property("tallyRevision");
    if (revision.isValid() && revision.toInt() == p->document()->revision() &&
        p->property("tallyText").toByteArray() == raw)
        return;
    // The edit shows CR LF as one line break and hands it back the same way.
    QString shown = QString::fromStdString(text);
    shown.replace("\r\n", "\n");
    p->setPlainText(shown);
    p->moveCursor(QTextCursor::End);
    // The newest line in view, also where the caret move alone would leave
    // the view where it was (an edit not laid out yet).
    p->verticalScrollBar()->setValue(p->verticalScrollBar()->maximum());
    p->setProperty("tallyText", QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    p->setProperty("tallyRevision", p->document()->revision());
}

}  // namespace

void CWnd::SetWindowText(const std::string& text) {
    if (!widget_) return;
    if (auto* p = qobject_cast<QPlainTextEdit*>(widget_)) {
        SetMultiLineText(p, text);
        return;
    }
    const QString q = QString::fromStdString(text);
    if (auto* e = qobject_cast<QLineEdit*>(widget_)) {
        // Unchanged text stays as it is, caret and all (refreshes are frequent).
        if (e->text() == q) return;
        e->setText(q);
        e->setCursorPosition(0);
    } else if (auto* b = qobject_cast<QAbstractButton*>(widget_)) {
        b->setText(q);
    } else if (auto* g = qobject_cast<QGroupBox*>(widget_)) {
        g->setTitle(q);
    } else if (auto* l = qobject_cast<QLabel*>(widget_)) {
        l->setText(q);
    } else {
        widget_->setWindowTitle(q);
    }
}

std::string CWnd::GetWindowText() const {
    if (!widget_) return std::string();
    QString q;
    if (auto* e = qobject_cast<QLineEdit*>(widget_)) {
        q = e->text();
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(widget_)) {
        q = p->toPlainText();
        q.replace("\n", "\r\n");
    } else if (auto* b = qobject_cast<QAbstractButton*>(widget_)) {
        q = b->text();
    } else if (auto* g = qobject_cast<QGroupBox*>(widget_)) {
        q = g->title();
    } else if (auto* l = qobject_cast<QLabel*>(widget_)) {
        q = l->text();
    } else {
        q = widget_->windowTitle();
    }
    return q.toStdString();
}

BOOL CWnd::EnableWindow(BOOL enable) {
    if (!widget_) return FALSE;
    const BOOL wasDisabled = !widget_->isEnabled();
    widget_->setEnabled(enable != 0);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return widget_ && widget_->isEnabled(); }

BOOL CWnd::ShowWindow(int cmd) {
    if (!widget_) return FALSE;
    const BOOL wasVisible = !widget_->isHidden();
    switch (cmd) {
        case SW_HIDE:
            widget_->hide();
            break;
        case SW_SHOWMINIMIZED:
            widget_->showMinimized();
            break;
        case SW_SHOWNORMAL:
            widget_->showNormal();
            break;
        default:
            widget_->show();
            break;
    }
    return wasVisible;
}

// Visible when it and every window it sits in carry the visible style, as
// the system answers; a control of a window not shown yet is not visible.
BOOL CWnd::IsWindowVisible() const { return widget_ && widget_->isVisible(); }

void CWnd::SetFocus() {
    if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
    if (!widget_ || !font) return;
    widget_->setFont(font->Get());
    if (redraw) widget_->update();
}

void CWnd::Invalidate(BOOL) {
    if (widget_) widget_->update();
}

// Draws the window now. A window just shown is not on the screen until the
// display has answered, so wait for that (at most half a second) with the
// window timers held, as the system's synchronous paint would not run them.
void CWnd::UpdateWindow() {
    if (!widget_) return;
    QWidget* top = widget_->window();
    QWindow* handle = top->windowHandle();
    if (top->isVisible() && handle && !handle->isExposed()) {
        const WindowTimers::Hold hold;
        QElapsedTimer waited;
        waited.start();
        while (widget_ && !handle->isExposed() && waited.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    }
    if (widget_) widget_->repaint();
}

BOOL CWnd::IsIconic() const { return widget_ && widget_->window()->isMinimized(); }

void CWnd::GetClientRect(QRect* rect) const {
    *rect = widget_ ? QRect(QPoint(0, 0), widget_->size()) : QRect();
}

int CWnd::MessageBox(const std::string& text, const std::string& caption, UINT type) {
    // The application name is the program file's base name.
    return Seam<MessageBoxService>::Get().Show(widget_ ? widget_->window() : nullptr, text,
                                               caption.empty() ? GetProgramBaseName() : caption,
                                               type);
}

// ---- controls ----

int CButton::GetCheck() const {
    auto* b = qobject_cast<QAbstractButton*>(widget_);
    return b && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int state) {
    if (auto* b = qobject_cast<QAbstractButton*>(widget_)) b->setChecked(state == BST_CHECKED);
}

void CEdit::SetSel(int start, int end) {
    if (auto* e = qobject_cast<QLineEdit*>(widget_)) {
        if (start == 0 && end == -1)
            e->selectAll();
        else
            e->setSelection(start, end - start);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(widget_)) {
        if (start == 0 && end == -1) p->selectAll();
    }
}

HBITMAP CStatic::SetBitmap(const HBITMAP& bitmap) {
    auto* l = qobject_cast<QLabel*>(widget_);
    if (!l) return HBITMAP();
    HBITMAP previous = l->pixmap();
    l->setPixmap(bitmap);
    if (!bitmap.isNull()) l->resize(bitmap.size());
    return previous;
}

HBITMAP CStatic::GetBitmap() const {
    auto* l = qobject_cast<QLabel*>(widget_);
    return l ? l->pixmap() : HBITMAP();
}

void CStatic::SetIcon(const HICON& icon) {
    if (auto* l = qobject_cast<QLabel*>(widget_)) l->setPixmap(icon.pixmap(32, 32));
}

void CProgressCtrl::SetRange(short lower, short upper) { SetRange32(lower, upper); }

void CProgressCtrl::SetRange32(int lower, int upper) {
    if (auto* p = qobject_cast<QProgressBar*>(widget_)) p->setRange(lower, upper);
}

int CProgressCtrl::SetPos(int pos) {
    auto* p = qobject_cast<QProgressBar*>(widget_);
    if (!p) return 0;
    const int previous = p->value() < p->minimum() ? p->minimum() : p->value();
    p->setValue(std::clamp(pos, p->minimum(), p->maximum()));
    return previous;
}

int CProgressCtrl::GetPos() const {
    auto* p = qobject_cast<QProgressBar*>(widget_);
    return p ? std::max(p->value(), p->minimum()) : 0;
}

// ---- painting ----

CPaintDC::CPaintDC(CWnd* wnd) : wnd_(wnd) {
    if (wnd_ && wnd_->Widget()) painter_ = std::make_unique<QPainter>(wnd_->Widget());
}

CPaintDC::~CPaintDC() = default;

void CPaintDC::FillBackground() {
    if (painter_) painter_->fillRect(wnd_->Widget()->rect(), wnd_->Widget()->palette().window());
}

void CPaintDC::DrawIcon(int x, int y, const HICON& icon) {
    if (painter_) painter_->drawPixmap(x, y, icon.pixmap(32, 32));
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        default:
            return 0;
    }
}
