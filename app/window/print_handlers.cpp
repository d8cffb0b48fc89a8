// Box labels on the default printer: Print Single (the box in the window's
// fields) and Print One Page (up to six boxes of the print range), each one
// job of one page.
#include <memory>

#include "app/output/label_layout.h"
#include "app/window/main_dialog.h"
#include "app/window/record_output.h"
#include "app/window/resource.h"
#include "framework/printing/device_context.h"
#include "framework/seams.h"

namespace {

// Disables the button that started a print on every way out of its
// handler; a list click or a new record enables it again.
class DisableOnExit {
  public:
    DisableOnExit(CDialog& dialog, int id) : dialog_(dialog), id_(id) {}
    ~DisableOnExit() {
        if (CWnd* button = dialog_.GetDlgItem(id_)) button->EnableWindow(FALSE);
    }
    DisableOnExit(const DisableOnExit&) = delete;
    DisableOnExit& operator=(const DisableOnExit&) = delete;

  private:
    CDialog& dialog_;
    int id_;
};

// The default printer's device context, or null after telling the
// operator. An entry with fewer than three fields (",,," when no queue is
// the default) is told the same way: printing nothing without a word would
// leave the operator waiting for a label that never comes.
std::unique_ptr<tallyprint::DeviceContext> OpenDefaultPrinter(CWnd& window) {
    PrinterService& printers = Seam<PrinterService>::Get();
    PrinterEntry entry;
    std::unique_ptr<tallyprint::DeviceContext> dc;
    if (ParsePrinterEntry(printers.DefaultPrinterEntry(), entry))
        dc = printers.CreateDC(entry.driver, entry.device, entry.port);
    if (!dc) window.MessageBox("No default Printer,or not install Printer!", "Note", MB_OK);
    return dc;
}

}  // namespace

// One job named "printer" of one page. A job the spooler will not start
// prints nothing and says nothing. The large font chosen while painting is
// deselected by the state restore before the page ends.
void PrintLabelPage(CWnd& window, const std::function<void(LabelCanvas&)>& paint) {
    std::unique_ptr<tallyprint::DeviceContext> dc = OpenDefaultPrinter(window);
    if (!dc) return;
    if (!dc->StartDoc("printer")) return;
    dc->StartPage();
    dc->SaveState();
    paint(*dc);
    dc->RestoreState();
    dc->EndPage();
    dc->EndDoc();
}

LabelFields CMytallydeskDlg::CurrentLabelFields() const {
    const StoredSettings& settings = m_session.settings();
    LabelFields fields;
    fields.customerId = settings.customerId;
    fields.productBatch = settings.productBatch;
    fields.boxNum = settings.boxNum;
    fields.boxCount = settings.boxCount;
    fields.operatorText = settings.operatorText;
    fields.cardCount = m_cardCount;
    fields.lastRecordDate = m_lastRecordDate;
    fields.lastRecordTime = m_lastRecordTime;
    return fields;
}

void CMytallydeskDlg::OnPrintSingle() {
    DisableOnExit disable(*this, IDC_PRINT_SINGLE);
    // A field the exchange rejects has shown its message; a label with the
    // values from before would be wrong, so nothing is printed.
    if (!UpdateData(TRUE)) return;
    const LabelFields fields = CurrentLabelFields();
    PrintLabelPage(*this, [&](LabelCanvas& canvas) { PaintSingleLabel(canvas, fields); });
}

void CMytallydeskDlg::OnPrintOnePage() {
    DisableOnExit disable(*this, IDC_PRINT_ONE_PAGE);
    if (!UpdateData(TRUE)) return;
    const LabelFields fields = CurrentLabelFields();
    PrintLabelPage(*this, [&](LabelCanvas& canvas) {
        PaintLabelPage(canvas, fields, m_printStartBoxNum, m_printEndBoxNum,
                       [this](std::int32_t box) { return CardCountOfBox(m_session.book(), box); });
    });
}
