// Data exchange between a dialog's fields and its controls: DDX_Control,
// DDX_Text for texts and decimal numbers, the number parsers and the
// validation messages a bad number gets.
#pragma once

#include <cstdint>
#include <string>

#include "framework/afx_types.h"

class CDialog;
class CWnd;
class QWidget;

// Thrown by CDataExchange::Fail to stop a take at the bad field.
struct DataExchangeFailure {};

class CDataExchange {
  public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    // Remembers the control being exchanged, so that a failure can give it
    // the focus.
    QWidget* PrepareCtrl(int id);
    QWidget* PrepareEditCtrl(int id);
    // Focus to the last prepared control (unless quiet), then stop the take.
    [[noreturn]] void Fail();
    // Whether control id is left out of this exchange: another field than
    // the one taken alone, or, when showing, an edit the user is typing in.
    bool Skips(int id) const;
    // The last prepared edit's text has been taken: it counts as unchanged
    // again.
    void Taken();

    BOOL m_bSaveAndValidate;
    CDialog* m_pDlgWnd;
    int m_onlyId = 0;      // nonzero: exchange this control's field alone
    bool m_quiet = false;  // a bad number fails without message or focus

  private:
    QWidget* last_ = nullptr;
    bool lastIsEdit_ = false;
};

// Binds a member control object to the dialog's control.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
// Whole text. Taken from a one-line edit, it loses its control characters
// and line separators (SingleLineText); a multi-line edit keeps them.
void DDX_Text(CDataExchange* pDX, int id, std::string& value);
// The UTF-8 text without C0 and C1 control characters, DEL, U+2028 and
// U+2029: what a one-line field may carry into line-based files.
std::string SingleLineText(const std::string& text);
// Decimal numbers: shown with %u / %d; taken as the first number of the
// text, else "请输入一个正整数。" / "请输入一个整数。".
void DDX_Text(CDataExchange* pDX, int id, std::uint32_t& value);
void DDX_Text(CDataExchange* pDX, int id, std::int32_t& value);

// The validation messages of the number exchange.
extern const char* const kPromptUnsigned;  // "请输入一个正整数。"
extern const char* const kPromptSigned;    // "请输入一个整数。"

// The number parsers behind DDX_Text: the first number of at most the first
// 63 characters, blanks before it skipped, anything after it ignored. False
// when there is none (and, unsigned, when it carries a minus sign). Digits
// beyond 32 bits wrap modulo 2^32.
bool ParseUnsignedField(const std::string& text, std::uint32_t* value);
bool ParseSignedField(const std::string& text, std::int32_t* value);
