// The dialog itself: its window's keys, close and paint, the modal and
// modeless runs, controls by id, timers, the system menu and command
// routing. Control creation is in dialog_builder.cpp, data exchange in
// data_exchange.cpp.
#include "framework/dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWindow>

#include "framework/dialog_window_p.h"

// ---- the dialog window ----

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
    if (dialog_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        bool handled = false;
        dialog_->RouteKey(qobject_cast<QWidget*>(watched), key->key(), key->modifiers(), &handled);
        if (handled) return true;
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
    if (!window_) return FALSE;
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const DataExchangeFailure&) {
        return FALSE;
    }
    return TRUE;
}

namespace {

void FocusFirstTabStop(CDialog* dialog, const DialogTemplate& t) {
    for (const DialogControl& c : t.controls) {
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
        systemMenu_->AppendMenu(MF_STRING, SC_MOVE, "&Move");
        systemMenu_->AppendMenu(MF_STRING, SC_MINIMIZE, "Mi&nimize");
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

void CDialog::RouteClose() { SendSysCommand(SC_CLOSE); }

void CDialog::RoutePaint() {
    MessageParams params;
    OnWndMsg(WM_PAINT, 0, 0, params);
}

void CDialog::RouteListClick(int id, int row, int col) {
    NMITEMACTIVATE nm;
    nm.hdr.hwndFrom = GetDlgItem(id);
    nm.hdr.idFrom = static_cast<UINT_PTR>(id);
    nm.hdr.code = NM_CLICK;
    nm.iItem = row;
    nm.iSubItem = col;
    MessageParams params;
    params.nmhdr = &nm.hdr;
    OnWndMsg(WM_NOTIFY, NM_CLICK, id, params);
}
