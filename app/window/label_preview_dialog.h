// The label page before it is printed: the page image drawn by the label
// layout through the printer's own set-up (framework/printing/page_preview.h),
// shown at the paper's size on the screen, with Print and Cancel.
#pragma once

#include <QDialog>
#include <QImage>
#include <string>

class LabelPreviewDialog : public QDialog {
  public:
    // `page` in the printer's dots with its resolution set; `queue` names
    // the printer in the title.
    LabelPreviewDialog(QImage page, const std::string& queue, QWidget* parent);

    // The page as drawn, at the printer's resolution.
    const QImage& Page() const { return page_; }

  private:
    QImage page_;
};
