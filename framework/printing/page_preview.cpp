#include "framework/printing/page_preview.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <cmath>

#include "framework/printing/painter_canvas.h"

namespace tallyprint {

QImage RenderPagePreview(const QPrinter& printer, const std::function<void(Canvas&)>& paint) {
    const int dotsPerInch = printer.resolution();
    const QPageLayout layout = printer.pageLayout();
    const QRect page = layout.fullRectPixels(dotsPerInch);
    const QRect printable = layout.paintRectPixels(dotsPerInch);
    if (page.isEmpty()) {
        return QImage();
    }
    QImage image(page.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    // A font given in points is sized by the device's resolution: the
    // image's is the printer's, so the default font is as many dots high
    // here as on paper.
    const int dotsPerMeter = static_cast<int>(std::lround(dotsPerInch / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::black);
    painter.translate(printable.topLeft() - page.topLeft());
    PainterCanvas canvas(painter, image);
    canvas.UseDefaultFont();
    if (paint) paint(canvas);
    painter.end();
    return image;
}

}  // namespace tallyprint
