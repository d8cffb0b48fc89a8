// Box labels on the label printer: Print Single (the box in the window's
// fields) and Print One Page (up to six boxes of the print range), each one
// job of one page, or with Shift their page shown first.
#include <QGuiApplication>
#include <QPrinter>
#include <memory>

#include "app/output/label_layout.h"
#include "app/window/label_preview_dialog.h"
#include "app/window/label_printing.h"
#include "app/window/main_dialog.h"
#include "app/window/resource.h"
#include "framework/printing/default_printer.h"
#include "framework/printing/device_context.h"
#include "framework/printing/page_preview.h"
#include "framework/printing/printer_dc.h"
#include "framework/seams.h"

namespace {

const char kNoPrinterMessage[] = "No default Printer,or not install Printer!";

// Disables the button that started a print on every way out of its
// handler; a list click or a new record enables it again.
class DisableOnExit {
  public:
    DisableOnExit(CDialog& dialog, int id) : dialog_(dialog), id_(id) {}
    ~DisableOnExit() {
        if (id_ == 0) return;
        if (CWnd* button = dialog_.GetDlgItem(id_)) button->EnableWindow(FALSE);
    }
    // Leaves the button as it is: nothing was printed.
    void Cancel() { id_ = 0; }
    DisableOnExit(const DisableOnExit&) = delete;
    DisableOnExit& operator=(const DisableOnExit&) = delete;

  private:
    CDialog& dialog_;
    int id_;
};

// The default printer's device context, or null after telling the
// operator. An entry with fewer than three fields (",,," when no queue is
// the default) is told the same way: printing nothing without a word would
// leave the operator waiting for a label that never comes. The queue's
// name goes to `queue`.
std::unique_ptr<tallyprint::DeviceContext> OpenDefaultPrinter(CWnd& window, std::string* queue) {
    PrinterService& printers = Seam<PrinterService>::Get();
    PrinterEntry entry;
    std::unique_ptr<tallyprint::DeviceContext> dc;
    if (ParsePrinterEntry(printers.DefaultPrinterEntry(), entry)) {
        *queue = entry.device;
        dc = printers.CreateDC(entry.driver, entry.device, entry.port);
    }
    if (!dc) window.MessageBox(kNoPrinterMessage, "Note", MB_OK);
    return dc;
}

void TellGone(CWnd& window, const std::string& queue) {
    window.MessageBox("The label printer \"" + queue +
                          "\" no longer exists, so nothing was printed.\n"
                          "Choose another one with Label Printer.",
                      "Note", MB_OK | MB_ICONWARNING);
}

// Whether the chosen queue can take a label now; when it cannot, the
// operator is told which queue and why. A stopped queue would hold the job
// until someone starts it again, one that refuses jobs would drop it: either
// way the label would not come out while the operator waits beside it.
bool ChosenQueueReady(CWnd& window, const std::string& queue) {
    tallyprint::QueueInfo info;
    if (!Seam<PrinterService>::Get().FindQueue(queue, &info)) {
        TellGone(window, queue);
        return false;
    }
    std::string why;
    if (info.state == tallyprint::QueueState::Stopped) {
        why = "is stopped";
    } else if (!info.accepting) {
        why = "does not accept jobs";
    } else {
        return true;
    }
    if (!info.reason.empty()) why += " (" + info.reason + ")";
    window.MessageBox("The label printer \"" + queue + "\" " + why + ", so nothing was printed.",
                      "Note", MB_OK | MB_ICONWARNING);
    return false;
}

// The device context of the label printer: the chosen queue, or the default
// printer when none is chosen; null after telling the operator.
std::unique_ptr<tallyprint::DeviceContext> OpenLabelPrinter(CWnd& window, const std::string& chosen,
                                                            std::string* queue) {
    if (chosen.empty()) return OpenDefaultPrinter(window, queue);
    *queue = chosen;
    if (!ChosenQueueReady(window, chosen)) return nullptr;
    auto dc = Seam<PrinterService>::Get().CreateDC(tallyprint::kPrinterDriver, chosen,
                                                   tallyprint::kPrinterPort);
    // Removed between the question and now.
    if (!dc) TellGone(window, chosen);
    return dc;
}

// The preview is asked for by holding Shift while clicking a print button
// (or pressing it with the keyboard).
bool PreviewAsked() { return (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0; }

}  // namespace

bool PrintLabelJob(CWnd& window, const std::string& chosen, const LabelPaint& paint) {
    std::string queue;
    std::unique_ptr<tallyprint::DeviceContext> dc = OpenLabelPrinter(window, chosen, &queue);
    if (!dc) return false;
    // One job named "printer" of one page. A job the spooler will not start
    // prints nothing and says nothing. The large font chosen while painting
    // is deselected by the state restore before the page ends.
    if (!dc->StartDoc("printer")) return false;
    dc->StartPage();
    dc->SaveState();
    paint(*dc);
    dc->RestoreState();
    dc->EndPage();
    return dc->EndDoc();
}

PreviewOutcome PreviewLabelJob(CWnd& window, const std::string& chosen, const LabelPaint& paint) {
    // The queue is found and checked as for printing, so the preview never
    // shows a page that Print would then refuse.
    std::string queue;
    if (chosen.empty()) {
        PrinterEntry entry;
        if (ParsePrinterEntry(Seam<PrinterService>::Get().DefaultPrinterEntry(), entry))
            queue = entry.device;
    } else if (ChosenQueueReady(window, chosen)) {
        queue = chosen;
    } else {
        return PreviewOutcome::NotShown;
    }
    std::unique_ptr<QPrinter> printer = tallyprint::PrinterDC::PrinterForQueue(queue);
    if (!printer) {
        if (chosen.empty()) {
            window.MessageBox(kNoPrinterMessage, "Note", MB_OK);
        } else {
            TellGone(window, chosen);
        }
        return PreviewOutcome::NotShown;
    }
    LabelPreviewDialog preview(tallyprint::RenderPagePreview(*printer, paint), queue,
                               window.Widget());
    if (preview.exec() != QDialog::Accepted) return PreviewOutcome::Cancelled;
    PrintLabelJob(window, chosen, paint);
    return PreviewOutcome::Printed;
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

void CMytallydeskDlg::PrintLabels(int button, const LabelPaint& paint, bool preview) {
    DisableOnExit disable(*this, button);
    // A field the exchange rejects has shown its message; a label with the
    // values from before would be wrong, so nothing is printed.
    if (!UpdateData(TRUE)) return;
    const std::string queue = m_session.settings().labelPrinter;
    if (!preview) {
        PrintLabelJob(*this, queue, paint);
    } else if (PreviewLabelJob(*this, queue, paint) == PreviewOutcome::Cancelled) {
        // Nothing was printed: the operator may print it after all.
        disable.Cancel();
    }
}

void CMytallydeskDlg::OnPrintSingle() {
    // The fields are read once the exchange has taken the typed texts.
    PrintLabels(
        IDC_PRINT_SINGLE,
        [this](LabelCanvas& canvas) { PaintSingleLabel(canvas, CurrentLabelFields()); },
        PreviewAsked());
}

void CMytallydeskDlg::OnPrintOnePage() {
    PrintLabels(
        IDC_PRINT_ONE_PAGE,
        [this](LabelCanvas& canvas) {
            PaintLabelPage(
                canvas, CurrentLabelFields(), m_printStartBoxNum, m_printEndBoxNum,
                [this](std::int32_t box) { return CardCountOfBox(m_session.book(), box); });
        },
        PreviewAsked());
}
