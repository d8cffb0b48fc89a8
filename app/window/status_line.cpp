/*
 * Builds the main window's status line from a snapshot of connection, capture and batch state.
 * ShowStatusLine copies that state from the dialog and session into a StatusLineState,
 * DescribeStatus turns it into words and a tone, and the tone picks the text and background
 * colours. Both the text and the palette are compared first and set only when they differ.
 */
#include "app/window/status_line.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

#include "app/window/main_dialog.h"
#include "app/window/resource.h"

namespace {

// 1440 as "1 440", as the fetch progress shows counts.
std::string Grouped(std::int32_t n) {
    std::string digits = std::to_string(n);
    const int first = digits[0] == '-' ? 1 : 0;
    // Spaces go in from the right every three digits and never before a minus sign: 1440 inserts
    // at 1 giving "1 440", and -12345 inserts at 3 giving "-12 345".
    for (int at = static_cast<int>(digits.size()) - 3; at > first; at -= 3)
        digits.insert(static_cast<std::size_t>(at), " ");
    return digits;
}

}  // namespace

StatusLine DescribeStatus(const StatusLineState& s) {
    StatusLine line;
    // Not connected wins over everything, and a lost machine shows only while a capture runs.
    if (!s.connected) {
        line = {"Not connected", StatusTone::kIdle};
    } else if (s.capturing && s.machineLost) {
        line = {"Machine lost, the capture waits for it", StatusTone::kTrouble};
    } else if (s.capturing) {
        line = {"Connected, capturing", StatusTone::kCapturing};
    } else {
        line = {"Connected, not capturing", StatusTone::kConnected};
    }
    line.text += " | Batch " + (s.batch.empty() ? std::string("(none)") : s.batch);
    // Only a count of exactly 1 is singular, so 0 reads "0 records, 0 cards".
    line.text += " | This batch: " + Grouped(s.records) +
                 (s.records == 1 ? " record, " : " records, ") + Grouped(s.cards) +
                 (s.cards == 1 ? " card" : " cards");
    return line;
}

void CMytallydeskDlg::ShowStatusLine() {
    CWnd* item = GetDlgItem(IDC_STATUS_LINE);
    // Does nothing while the control or its widget does not exist yet.
    if (item == nullptr || item->Widget() == nullptr) return;
    StatusLineState state;
    state.connected = m_connected;
    state.capturing = m_session.capturing();
    state.machineLost = m_session.machineWatch().Lost();
    state.batch = m_session.settings().productBatch;
    state.records = m_session.totals().recordCount;
    state.cards = m_session.totals().sum;
    const StatusLine line = DescribeStatus(state);
    if (item->GetWindowText() != line.text) item->SetWindowText(line.text);

    // Grey, amber, green, red: text and ground with enough contrast to be
    // read on any theme.
    QColor text(Qt::black);
    QColor ground;
    switch (line.tone) {
        case StatusTone::kIdle:
            ground = QColor(0xdd, 0xdd, 0xdd);
            break;
        case StatusTone::kConnected:
            ground = QColor(0xff, 0xd5, 0x4f);
            break;
        case StatusTone::kCapturing:
            text = Qt::white;
            ground = QColor(0x1b, 0x5e, 0x20);
            break;
        case StatusTone::kTrouble:
            text = Qt::white;
            ground = QColor(0xb7, 0x1c, 0x1c);
            break;
    }
    QWidget* w = item->Widget();
    QPalette palette = w->palette();
    // Repeated calls with an unchanged tone leave the widget's palette alone.
    if (palette.color(QPalette::Window) == ground && palette.color(QPalette::WindowText) == text)
        return;
    palette.setColor(QPalette::Window, ground);
    palette.setColor(QPalette::WindowText, text);
    // Without auto fill the widget does not paint its Window colour, so the ground colour would
    // not show.
    w->setAutoFillBackground(true);
    w->setPalette(palette);
}
