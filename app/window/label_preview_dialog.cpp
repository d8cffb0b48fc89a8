/*
 * Shows a label page image scaled to its paper size on this screen inside a scroll area, with
 * Print as the default button that accepts the dialog and Cancel that rejects it.
 */
#include "app/window/label_preview_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <utility>

LabelPreviewDialog::LabelPreviewDialog(QImage page, const std::string& queue, QWidget* parent)
    : QDialog(parent), page_(std::move(page)) {
    setWindowTitle(QString("Label Preview - %1").arg(QString::fromStdString(queue)));
    setAccessibleName("Label Preview");
    auto* layout = new QVBoxLayout(this);

    // The paper's own size on this screen: the page's dots per inch against
    // the screen's.
    const double pageDpi = page_.dotsPerMeterX() * 0.0254;
    // The image's own resolution sets the scale: about 300 dpi against a 96 dpi screen gives 0.32,
    // so a 2400-dot-wide page shows 768 pixels wide; an image without a resolution shows dot for
    // dot.
    const double scale = pageDpi > 0 ? logicalDpiX() / pageDpi : 1.0;
    const QSize shown = page_.size() * scale;
    auto* sheet = new QLabel(this);
    sheet->setPixmap(
        QPixmap::fromImage(page_.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    sheet->setAccessibleName("Label page");
    sheet->setFrameShape(QFrame::Box);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(sheet);
    scroll->setAlignment(Qt::AlignHCenter);
    layout->addWidget(scroll);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* print = buttons->addButton("Print", QDialogButtonBox::AcceptRole);
    print->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The window is as wide as the page plus 60 pixels for the frame and scroll bar, at most 900,
    // so 768 gives 828.
    resize(qMin(shown.width() + 60, 900), 700);
}
