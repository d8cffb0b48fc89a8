// The dialog itself: its window's keys, close and paint, the modal and
// modeless runs, controls by id, timers, the system menu and command
// routing. Control creation is in dialog_builder.cpp, data exchange in
// data_exchange.cpp.
#include "framework/dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QWindow>
#include <algorithm>

#include "framework/dialog_layout_p.h"
#include "framework/dialog_window_p.h"

// ---- the dialog window ----

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
    if (dialog_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        bool handled = false;
        dialog_->RouteKey(qobject_cast<QWidget*>(watched), key->key(), key->modifiers(), &handled);
        if (handled) return true;
    }
    if (dialog_ && event->type() == QEvent::FocusOut) {
        dialog_->RouteFocusOut(qobject_cast<QWidget*>(watched),
                               static_cast<QFocusEvent*>(event)->reason());
    }
    return QWidget::eventFilter(watched, event);
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
    bool handled = false;
    if (dialog_) dialog_->RouteKey(this, event->key(), event->modifiers(), &handled);
    if (!handled) QWidget::keyPressEvent(event);
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    // The window manager's close button and Alt+F4 are the system menu's
    // Close: the dialog decides, the window does not just vanish.
    event->ignore();
    if (dialog_) dialog_->RouteClose();
}

void DialogWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (dialog_) dialog_->RoutePaint();
}

// ---- CDialog ----

// clang-format off
BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()
// clang-format on

CDialog::CDialog(const DialogTemplate& dialogTemplate, CWnd* parent)
    : parent_(parent), template_(dialogTemplate), timers_([this](UINT_PTR id) { Tick(id); }) {}

CDialog::~CDialog() {
    if (window_) {
        window_->Detach();
        delete window_;
    }
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    return Exchange(dx);
}

BOOL CDialog::TakeField(int id, bool quiet) {
    CDataExchange dx(this, TRUE);
    dx.m_onlyId = id;
    dx.m_quiet = quiet;
    return Exchange(dx);
}

BOOL CDialog::Exchange(CDataExchange& dx) {
    if (!window_) return FALSE;
    // The focus moves while a take fails (to the bad edit); that move is
    // part of this exchange, not the user leaving a field.
    const bool outer = !exchanging_;
    exchanging_ = true;
    BOOL ok = TRUE;
    try {
        DoDataExchange(&dx);
    } catch (const DataExchangeFailure&) {
        ok = FALSE;
    }
    if (outer) exchanging_ = false;
    return ok;
}

bool CDialog::IsBeingEdited(int id) const {
    if (!window_ || !(template_.style & DS_ENTRYFORM)) return false;
    CWnd* item = GetDlgItem(id);
    QWidget* w = item ? item->Widget() : nullptr;
    // The window's focus widget, also while another window is active: a
    // message box over the window does not end the typing.
    if (!w || window_->focusWidget() != w) return false;
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->isModified();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->document()->isModified();
    return false;
}

namespace {

// The first tab stop that can take the focus, in the order Tab follows.
void FocusFirstTabStop(CDialog* dialog, const DialogTemplate& t) {
    std::vector<std::size_t> order(t.controls.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (t.style & DS_READINGORDER) order = ReadingOrder(t.controls);
    for (std::size_t i : order) {
        const DialogControl& c = t.controls[i];
        if (!(c.style & WS_TABSTOP)) continue;
        CWnd* item = dialog->GetDlgItem(c.id);
        if (item && item->Widget() && !item->Widget()->isHidden() && item->Widget()->isEnabled()) {
            item->Widget()->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

}  // namespace

int CDialog::DoModal() {
    ended_ = false;
    result_ = IDCANCEL;
    // Without a parent the active window owns a modal dialog, as on the
    // system this design comes from.
    QWidget* owner = parent_ ? parent_->Widget() : QApplication::activeWindow();
    if (owner) owner = owner->window();
    Build(owner);
    // A modal dialog disables its owner, nothing else: a main window without
    // owner leaves ownerless windows such as the folder picker usable.
    window_->setWindowModality(owner ? Qt::WindowModal : Qt::NonModal);
    const BOOL setFocus = OnInitDialog();
    if (!ended_) {
        if (template_.style & WS_VISIBLE) window_->show();
        window_->activateWindow();
        if (setFocus) FocusFirstTabStop(this, template_);
        QEventLoop loop;
        loop_ = &loop;
        if (!ended_) loop.exec();
        loop_ = nullptr;
    }
    DestroyWindow();
    return result_;
}

BOOL CDialog::Create(CWnd* parent) {
    if (parent) parent_ = parent;
    ended_ = false;
    QWidget* owner = parent_ ? parent_->Widget() : nullptr;
    if (owner) owner = owner->window();
    Build(owner);
    const BOOL setFocus = OnInitDialog();
    if (template_.style & WS_VISIBLE) {
        window_->show();
        if (setFocus) FocusFirstTabStop(this, template_);
    }
    return TRUE;
}

void CDialog::EndDialog(int result) {
    result_ = result;
    ended_ = true;
    if (loop_) loop_->quit();
    // A modeless dialog (or one ended before its loop began) just hides;
    // DestroyWindow removes it.
    else if (window_)
        window_->hide();
}

BOOL CDialog::DestroyWindow() {
    if (!window_) return FALSE;
    timers_.KillAll(true);
    MessageParams params;
    OnWndMsg(WM_DESTROY, 0, 0, params);
    timers_.KillAll(false);
    items_.clear();
    DialogWindow* window = window_;
    window_ = nullptr;
    window->Detach();
    window->hide();
    delete window;
    widget_ = nullptr;
    return TRUE;
}

CWnd* CDialog::GetDlgItem(int id) const {
    const auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second.get();
}

void CDialog::SetDlgItemText(int id, const std::string& text) {
    if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

std::string CDialog::GetDlgItemText(int id) const {
    CWnd* item = GetDlgItem(id);
    return item ? item->GetWindowText() : std::string();
}

void CDialog::CheckDlgButton(int id, int state) {
    if (auto* b = dynamic_cast<CButton*>(GetDlgItem(id))) b->SetCheck(state);
}

UINT CDialog::IsDlgButtonChecked(int id) const {
    auto* b = dynamic_cast<CButton*>(GetDlgItem(id));
    return b ? static_cast<UINT>(b->GetCheck()) : 0u;
}

// ---- timers ----

UINT_PTR CDialog::SetTimer(UINT_PTR id, UINT elapseMs) {
    if (!window_) return 0;
    timers_.Set(window_, id, elapseMs);
    return id;
}

BOOL CDialog::KillTimer(UINT_PTR id) { return timers_.Kill(id) ? TRUE : FALSE; }

bool CDialog::HasTimer(UINT_PTR id) const { return timers_.Has(id); }

void CDialog::Tick(UINT_PTR id) {
    MessageParams params;
    params.wParam = id;
    OnWndMsg(WM_TIMER, 0, 0, params);
}

// ---- system menu, commands, routing ----

CMenu* CDialog::GetSystemMenu(BOOL revert) {
    if (!systemMenu_ || revert) {
        systemMenu_ = std::make_unique<CMenu>();
        // A resizable window's menu also restores, sizes and maximises it.
        const bool sizing = (template_.style & WS_THICKFRAME) != 0;
        if (sizing) systemMenu_->AppendMenu(MF_STRING, SC_RESTORE, "&Restore");
        systemMenu_->AppendMenu(MF_STRING, SC_MOVE, "&Move");
        if (sizing) systemMenu_->AppendMenu(MF_STRING, SC_SIZE, "&Size");
        systemMenu_->AppendMenu(MF_STRING, SC_MINIMIZE, "Mi&nimize");
        if (template_.style & WS_MAXIMIZEBOX)
            systemMenu_->AppendMenu(MF_STRING, SC_MAXIMIZE, "Ma&ximize");
        systemMenu_->AppendMenu(MF_SEPARATOR);
        systemMenu_->AppendMenu(MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
    }
    return systemMenu_.get();
}

void CDialog::ShowSystemMenu() {
    if (!window_ || !(template_.style & WS_SYSMENU)) return;
    auto* menu = new QMenu(window_);
    menu->setObjectName("systemMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const CMenu::Item& item : GetSystemMenu(FALSE)->Items()) {
        if (item.flags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(item.text));
        action->setData(item.id);
        const UINT id = item.id;
        // Run the command after the menu has closed, as the system does.
        QObject::connect(action, &QAction::triggered, window_, [this, id] {
            QMetaObject::invokeMethod(
                window_, [this, id] { SendSysCommand(id); }, Qt::QueuedConnection);
        });
    }
    menu->popup(window_->mapToGlobal(QPoint(0, 0)));
}

void CDialog::SetIcon(const HICON& icon, BOOL) {
    if (window_) window_->setWindowIcon(icon);
}

void CDialog::SetWindowTitle(const std::string& title) {
    if (window_) window_->setWindowTitle(QString::fromStdString(title));
}

void CDialog::SendCommand(int id, UINT code) {
    MessageParams params;
    OnWndMsg(WM_COMMAND, code, id, params);
    if (window_ && !ended_) AfterCommand(id);
}

void CDialog::SendSysCommand(UINT id, LPARAM lParam) {
    MessageParams params;
    params.wParam = id;
    params.lParam = lParam;
    if (!OnWndMsg(WM_SYSCOMMAND, 0, 0, params)) CDialog::OnSysCommand(id, lParam);
}

void CDialog::OnSysCommand(UINT id, LPARAM) {
    if (!window_) return;
    switch (id & 0xFFF0) {
        case SC_CLOSE:
            SendCommand(IDCANCEL);
            break;
        case SC_MINIMIZE:
            window_->showMinimized();
            break;
        case SC_RESTORE:
            window_->showNormal();
            break;
        case SC_MOVE:
            if (window_->windowHandle()) window_->windowHandle()->startSystemMove();
            break;
        case SC_MAXIMIZE:
            if (template_.style & WS_MAXIMIZEBOX) window_->showMaximized();
            break;
        case SC_SIZE:
            if ((template_.style & WS_THICKFRAME) && window_->windowHandle())
                window_->windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
            break;
        default:
            break;
    }
}

void CDialog::RouteKey(QWidget* source, int key, Qt::KeyboardModifiers modifiers, bool* handled) {
    *handled = false;
    if (!window_) return;
    if (key == Qt::Key_Space && (modifiers & Qt::AltModifier)) {
        ShowSystemMenu();
        *handled = true;
        return;
    }
    if (template_.style & DS_ENTRYFORM) {
        // Nothing but the dialog's commands ends an entry form: Esc is
        // swallowed, Enter moves on from a field (a barcode scanner ends
        // every code with it) and is swallowed elsewhere, with any modifier.
        if (key == Qt::Key_Escape) *handled = true;
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            *handled = EnterInList(source) || EnterInField(source);
        return;
    }
    if (modifiers & (Qt::AltModifier | Qt::ControlModifier)) return;
    if (key == Qt::Key_Escape) {
        SendCommand(IDCANCEL);
        *handled = true;
        return;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return;
    // A push button with the focus is the default button for the moment.
    if (auto* button = qobject_cast<QPushButton*>(source)) {
        if (button->isEnabled()) button->click();
        *handled = true;
        return;
    }
    if (qobject_cast<QPlainTextEdit*>(source)) {
        for (const DialogControl& c : template_.controls) {
            CWnd* item = GetDlgItem(c.id);
            if (item && item->Widget() == source && (c.style & ES_WANTRETURN)) return;
        }
    }
    // Otherwise the default button, and with none the OK command.
    for (const DialogControl& c : template_.controls) {
        if (c.cls == ControlClass::Button && (c.style & BS_DEFPUSHBUTTON)) {
            CWnd* item = GetDlgItem(c.id);
            if (item && item->IsWindowEnabled()) SendCommand(c.id);
            *handled = true;
            return;
        }
    }
    SendCommand(IDOK);
    *handled = true;
}

const DialogControl* CDialog::EditOf(QWidget* widget) const {
    if (!widget) return nullptr;
    for (const DialogControl& c : template_.controls) {
        if (c.cls != ControlClass::Edit || c.id == IDC_STATIC) continue;
        CWnd* item = GetDlgItem(c.id);
        if (item && item->Widget() == widget) return &c;
    }
    return nullptr;
}

bool CDialog::EnterInField(QWidget* source) {
    const DialogControl* edit = EditOf(source);
    if (!edit) return true;
    if ((edit->style & ES_MULTILINE) && (edit->style & ES_WANTRETURN)) return false;
    // A bad number keeps the focus in the field, with its message shown.
    if (!TakeField(edit->id)) return true;
    // The next control of the Enter order that can take the focus; from
    // an edit outside it, on as Tab goes.
    const auto at = std::find(enterOrder_.begin(), enterOrder_.end(), edit->id);
    if (at != enterOrder_.end()) {
        for (auto next = at + 1; next != enterOrder_.end(); ++next) {
            CWnd* item = GetDlgItem(*next);
            QWidget* w = item ? item->Widget() : nullptr;
            if (w && w->isVisible() && w->isEnabled()) {
                w->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
    }
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(source, &tab);
    return true;
}

bool CDialog::EnterInList(QWidget* source) {
    for (const DialogControl& c : template_.controls) {
        if (c.cls != ControlClass::ListView || c.id == IDC_STATIC) continue;
        auto* list = dynamic_cast<CListCtrl*>(GetDlgItem(c.id));
        if (!list || list->Widget() != source) continue;
        RouteListNotify(c.id, NM_RETURN, list->GetNextItem(-1, LVNI_FOCUSED), 0);
        return true;
    }
    return false;
}

void CDialog::RouteFocusOut(QWidget* source, Qt::FocusReason reason) {
    if (!window_ || !(template_.style & DS_ENTRYFORM) || exchanging_) return;
    // Another window (a message box) or a menu taking the focus for a while
    // is not the user leaving the field.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
        reason == Qt::MenuBarFocusReason)
        return;
    const DialogControl* edit = EditOf(source);
    if (!edit || TakeField(edit->id, true)) return;
    // A bad number is reported once the focus has settled: a message box
    // opened in the middle of a focus change would take the focus itself.
    const int id = edit->id;
    QMetaObject::invokeMethod(
        window_, [this, id] { ReportBadField(id); }, Qt::QueuedConnection);
}

void CDialog::ReportBadField(int id) {
    CWnd* item = GetDlgItem(id);
    if (!window_ || !item || ended_) return;
    // Back in the field already (a handler's own take has reported it), or
    // corrected meanwhile: nothing to say.
    if (window_->focusWidget() == item->Widget() || TakeField(id, true)) return;
    TakeField(id);
}

void CDialog::RouteClose() { SendSysCommand(SC_CLOSE); }

void CDialog::RoutePaint() {
    MessageParams params;
    OnWndMsg(WM_PAINT, 0, 0, params);
}

void CDialog::RouteListClick(int id, int row, int col) { RouteListNotify(id, NM_CLICK, row, col); }

void CDialog::RouteListNotify(int id, UINT code, int row, int col) {
    NMITEMACTIVATE nm;
    nm.hdr.hwndFrom = GetDlgItem(id);
    nm.hdr.idFrom = static_cast<UINT_PTR>(id);
    nm.hdr.code = code;
    nm.iItem = row;
    nm.iSubItem = col;
    MessageParams params;
    params.nmhdr = &nm.hdr;
    OnWndMsg(WM_NOTIFY, code, id, params);
}
