#include "framework/data_exchange.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <cstring>

#include "framework/app.h"
#include "framework/dialog.h"
#include "framework/seams.h"

const char* const kPromptUnsigned = "请输入一个正整数。";
const char* const kPromptSigned = "请输入一个整数。";

// ---- number fields ----

namespace {

// Only the first 63 characters of an edit are looked at: the exchange reads
// the text into a buffer of 64 characters.
constexpr size_t kFieldReadLimit = 63;

// Blanks before the number, an optional sign, then at least one digit;
// digits accumulate modulo 2^32 (explicitly unsigned, so a long run of
// digits wraps instead of overflowing).
bool ScanNumber(const std::string& full, bool allowMinus, std::uint32_t* magnitude,
                bool* negative) {
    const std::string text = full.substr(0, kFieldReadLimit);
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    *negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') {
            if (!allowMinus) return false;
            *negative = true;
        }
        ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    *magnitude = value;
    return true;
}

}  // namespace

bool ParseUnsignedField(const std::string& text, std::uint32_t* value) {
    std::uint32_t magnitude = 0;
    bool negative = false;
    if (!ScanNumber(text, false, &magnitude, &negative)) return false;
    *value = magnitude;
    return true;
}

bool ParseSignedField(const std::string& text, std::int32_t* value) {
    std::uint32_t magnitude = 0;
    bool negative = false;
    if (!ScanNumber(text, true, &magnitude, &negative)) return false;
    const std::uint32_t bits = negative ? 0u - magnitude : magnitude;
    // Two's complement reinterpretation, defined for every bit pattern.
    std::int32_t out;
    std::memcpy(&out, &bits, sizeof out);
    *value = out;
    return true;
}

// ---- data exchange ----

QWidget* CDataExchange::PrepareCtrl(int id) {
    CWnd* item = m_pDlgWnd->GetDlgItem(id);
    last_ = item ? item->Widget() : nullptr;
    lastIsEdit_ = false;
    return last_;
}

QWidget* CDataExchange::PrepareEditCtrl(int id) {
    PrepareCtrl(id);
    lastIsEdit_ = true;
    return last_;
}

bool CDataExchange::Skips(int id) const {
    if (m_onlyId != 0 && id != m_onlyId) return true;
    return !m_bSaveAndValidate && m_pDlgWnd->IsBeingEdited(id);
}

void CDataExchange::Taken() {
    if (auto* e = qobject_cast<QLineEdit*>(last_)) e->setModified(false);
    if (auto* p = qobject_cast<QPlainTextEdit*>(last_)) p->document()->setModified(false);
}

void CDataExchange::Fail() {
    if (m_bSaveAndValidate && last_ && !m_quiet) {
        last_->setFocus(Qt::OtherFocusReason);
        if (lastIsEdit_) {
            if (auto* e = qobject_cast<QLineEdit*>(last_)) e->selectAll();
            if (auto* p = qobject_cast<QPlainTextEdit*>(last_)) p->selectAll();
        }
    }
    throw DataExchangeFailure{};
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    if (control.Widget()) return;
    if (CWnd* item = pDX->m_pDlgWnd->GetDlgItem(id)) control.Attach(item->Widget(), id);
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value) {
    if (pDX->Skips(id)) return;
    QWidget* control = pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate) {
        value = pDX->m_pDlgWnd->GetDlgItemText(id);
        // A one-line edit takes a pasted line break as it is; the settings
        // file and the day log are line based, so such a field would start
        // a line of its own there ("C01<LF>StampNo=X" setting StampNo).
        if (qobject_cast<QLineEdit*>(control) != nullptr) value = SingleLineText(value);
        pDX->Taken();
    } else {
        pDX->m_pDlgWnd->SetDlgItemText(id, value);
    }
}

std::string SingleLineText(const std::string& text) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // C0 controls (tab, CR and LF among them) and DEL.
        if (byte < 0x20 || byte == 0x7F) continue;
        // C1 controls U+0080..U+009F (NEL among them): C2 80..C2 9F.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        // The line and paragraph separators U+2028 and U+2029: E2 80 A8/A9.
        if (byte == 0xE2 && i + 2 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            i += 2;
            continue;
        }
        kept.push_back(text[i]);
    }
    return kept;
}

namespace {

// The message of a bad number, unless the exchange is quiet.
void ShowValidation(CDataExchange* pDX, const char* prompt) {
    if (pDX->m_quiet) return;
    Seam<MessageBoxService>::Get().Show(pDX->m_pDlgWnd->Widget(), prompt, AfxGetAppName(),
                                        MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

void DDX_Text(CDataExchange* pDX, int id, std::uint32_t& value) {
    if (pDX->Skips(id)) return;
    pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate) {
        std::uint32_t v = 0;
        if (!ParseUnsignedField(pDX->m_pDlgWnd->GetDlgItemText(id), &v)) {
            ShowValidation(pDX, kPromptUnsigned);
            pDX->Fail();
        }
        value = v;
        pDX->Taken();
    } else {
        pDX->m_pDlgWnd->SetDlgItemText(id, std::to_string(value));
    }
}

void DDX_Text(CDataExchange* pDX, int id, std::int32_t& value) {
    if (pDX->Skips(id)) return;
    pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate) {
        std::int32_t v = 0;
        if (!ParseSignedField(pDX->m_pDlgWnd->GetDlgItemText(id), &v)) {
            ShowValidation(pDX, kPromptSigned);
            pDX->Fail();
        }
        value = v;
        pDX->Taken();
    } else {
        pDX->m_pDlgWnd->SetDlgItemText(id, std::to_string(value));
    }
}
