// Where box labels print and how the operator sees them first: one job of
// one page on the chosen label printer (a CUPS queue, or the system default
// when none is chosen), or its page shown before it is printed.
#pragma once

#include <functional>
#include <string>

#include "app/output/label_layout.h"

class CWnd;

// Draws the page of a job: a label layout on its canvas.
using LabelPaint = std::function<void(LabelCanvas&)>;

// Prints one job named "printer" of one page on `queue` (blank: the system
// default). A chosen queue that no longer exists, is stopped or refuses
// jobs is told to the operator by name and with its reason, and nothing is
// printed anywhere else. True when the job was handed to the spooler.
bool PrintLabelJob(CWnd& window, const std::string& queue, const LabelPaint& paint);

enum class PreviewOutcome {
    Printed,    // the operator chose Print
    Cancelled,  // the operator closed the preview without printing
    NotShown,   // the printer is not there (the operator has been told)
};

// Shows the page as `queue` will print it, drawn by `paint` on the queue's
// own page size and resolution, and prints it with PrintLabelJob when the
// operator chooses Print.
PreviewOutcome PreviewLabelJob(CWnd& window, const std::string& queue, const LabelPaint& paint);
