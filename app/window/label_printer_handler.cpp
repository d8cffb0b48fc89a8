// The Label Printer button: the operator picks the queue labels print on,
// and may look at the label on a queue before choosing it. The choice is
// one of the stored settings and reaches the file at the next save.
#include "app/output/label_layout.h"
#include "app/window/label_printer_dialog.h"
#include "app/window/label_printing.h"
#include "app/window/main_dialog.h"
#include "framework/seams.h"

void CMytallydeskDlg::OnLabelPrinter() {
    LabelPrinterDialog dialog(Seam<PrinterService>::Get().ListQueues(),
                              m_session.settings().labelPrinter, Widget());
    // The preview shows the single label of the box in the fields, as Print
    // Single would print it on the queue selected, typed texts included.
    dialog.SetPreview([this](const std::string& queue) {
        if (!UpdateData(TRUE)) return;
        PreviewLabelJob(*this, queue, [this](LabelCanvas& canvas) {
            PaintSingleLabel(canvas, CurrentLabelFields());
        });
    });
    if (dialog.exec() == QDialog::Accepted) m_session.settings().labelPrinter = dialog.Choice();
}
