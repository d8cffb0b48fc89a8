// CDialog: a window built from a dialog template, run modally or modeless,
// with data exchange, window timers, the system menu and the OK and Cancel
// commands of a classic dialog. A dialog class declares its controls and
// fonts as members and exchanges its fields with DDX_*, so this header
// brings the controls, the fonts and data exchange along.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/data_exchange.h"
#include "framework/dialog_template.h"
#include "framework/fonts.h"
#include "framework/list_ctrl.h"
#include "framework/window_timers.h"
#include "framework/wnd.h"

class DialogWindow;

class CDialog : public CWnd {
  public:
    explicit CDialog(const DialogTemplate& dialogTemplate, CWnd* parent = nullptr);
    ~CDialog() override;

    // Modal: builds the window, runs OnInitDialog, then its own event loop
    // until EndDialog; then DestroyWindow. Returns the EndDialog result. When
    // OnInitDialog already ended the dialog the loop never runs.
    virtual int DoModal();
    // Modeless: builds the window, runs OnInitDialog, shows it when the
    // template says visible.
    virtual BOOL Create(CWnd* parent = nullptr);
    void EndDialog(int result);
    // The close sequence: the destroy message, then the window goes.
    virtual BOOL DestroyWindow();

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* pDX);
    // TRUE: take the fields from the controls; FALSE: show the fields.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    // Takes the one field bound to control id. A bad number shows its
    // message and gets the focus back, unless quiet. FALSE when refused.
    BOOL TakeField(int id, bool quiet = false);
    // In an entry form (DS_ENTRYFORM): whether the user is typing in edit id,
    // which has the window's focus and text not taken yet. Showing the
    // fields leaves such an edit alone.
    bool IsBeingEdited(int id) const;

    CWnd* GetDlgItem(int id) const;  // nullptr for an unknown id
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    void CheckDlgButton(int id, int state);
    UINT IsDlgButtonChecked(int id) const;

    // Window timers. A tick that comes due while the handler of that timer
    // runs (a message box inside it keeps events flowing) is handled once,
    // after it returns; ticks never pile up.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
    BOOL KillTimer(UINT_PTR id);
    bool HasTimer(UINT_PTR id) const;

    CMenu* GetSystemMenu(BOOL revert);
    // Opens the system menu (Alt+Space) at the window's top-left corner.
    void ShowSystemMenu();
    void SetIcon(const HICON& icon, BOOL big);
    void SetWindowTitle(const std::string& title);
    // A resizable window made wider / taller by so many pixels, as far as
    // the screen has room.
    void GrowWindow(int dx, int dy);

    // Delivers a command as a button or Enter/Esc would; once its handler
    // has run and the window is still open, AfterCommand(id).
    void SendCommand(int id, UINT code = BN_CLICKED);
    // In an entry form: the controls Enter walks through, in this order,
    // passing over those disabled or hidden. Enter in an edit of the list
    // goes on to the next; in any other edit it goes where Tab goes.
    void SetEnterOrder(std::vector<int> ids) { enterOrder_ = std::move(ids); }
    void SendSysCommand(UINT id, LPARAM lParam = 0);

    const DialogTemplate& Template() const { return template_; }
    bool IsModalLoopRunning() const { return loop_ != nullptr; }
    bool HasEnded() const { return ended_; }
    int Result() const { return result_; }
    // Base units in pixels of the dialog font (horizontal, vertical).
    QSize BaseUnits() const { return baseUnits_; }
    QRect MapDialogRect(int x, int y, int cx, int cy) const;

    // From the window (keys, close button, paint, list clicks).
    void RouteKey(QWidget* source, int key, Qt::KeyboardModifiers modifiers, bool* handled);
    // An entry form takes an edit's field when the focus leaves it.
    void RouteFocusOut(QWidget* source, Qt::FocusReason reason);
    void RouteClose();
    void RoutePaint();
    void RouteListClick(int id, int row, int col);
    // A list view's notification (NM_CLICK, NM_RETURN) about row, col.
    void RouteListNotify(int id, UINT code, int row, int col);

  protected:
    void OnSysCommand(UINT id, LPARAM lParam);  // default processing
    void OnPaint() {}
    void OnDestroy() {}
    void OnTimer(UINT_PTR) {}
    // After a command's handler, while the window is open: a dialog that
    // guides the focus to the next step of its work does it here.
    virtual void AfterCommand(int id) { (void)id; }
    CWnd* parent_;

    DECLARE_MESSAGE_MAP()

  private:
    // Creates the window and its controls (dialog_builder.cpp).
    void Build(QWidget* owner);
    void Tick(UINT_PTR id);  // one timer tick to the message map
    BOOL Exchange(CDataExchange& dx);
    // The template's edit whose widget this is, nullptr for any other.
    const DialogControl* EditOf(QWidget* widget) const;
    // Enter in an entry form: true when the key is used up.
    bool EnterInField(QWidget* source);
    // Enter on a list view of an entry form: its NM_RETURN; false when
    // source is no list view of the template.
    bool EnterInList(QWidget* source);
    // The message of a bad number in a field the user has left.
    void ReportBadField(int id);

    const DialogTemplate& template_;
    DialogWindow* window_ = nullptr;
    std::map<int, std::unique_ptr<CWnd>> items_;
    std::vector<int> enterOrder_;
    WindowTimers timers_;
    std::unique_ptr<CMenu> systemMenu_;
    class QEventLoop* loop_ = nullptr;
    bool ended_ = false;
    bool exchanging_ = false;
    int result_ = 0;
    QSize baseUnits_{8, 15};
};
