// The Label Printer dialog: the printer queues with their descriptions and
// states, "System default" first, the current choice selected. Preview
// shows the label as it would print on the queue selected; OK keeps the
// choice. Qt's standard widgets, as the choice is ours, not the template's.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "framework/printing/cups_queue.h"

class QTreeWidget;

class LabelPrinterDialog : public QDialog {
  public:
    // `queues` as the scheduler lists them; `current` is the stored choice,
    // blank for the system default. A stored queue that no longer exists is
    // listed as such and selected, so the operator sees what became of it.
    LabelPrinterDialog(const std::vector<tallyprint::QueueInfo>& queues, const std::string& current,
                       QWidget* parent);

    // The queue selected: blank for "System default".
    std::string Choice() const;
    // Selects the row of `queue` (blank: "System default"); false when it is
    // not listed.
    bool Select(const std::string& queue);
    // Run by Preview with the queue selected.
    void SetPreview(std::function<void(const std::string& queue)> preview) {
        preview_ = std::move(preview);
    }

    // The list and its columns, for the tests.
    QTreeWidget* QueueList() const { return list_; }
    enum Column { kName, kDescription, kState };

  private:
    QTreeWidget* list_;
    std::function<void(const std::string&)> preview_;
};
