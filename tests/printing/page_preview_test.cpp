// The preview of a label page against the page the queue prints: the same
// job drawn into the preview image and spooled to a queue of the test's own
// scheduler; pdftotext reads the spooled words, and the image must show ink
// at each of them and nowhere else, at the queue's page size and resolution.
#include "framework/printing/page_preview.h"

#include <gtest/gtest.h>

#include <QPrinter>
#include <cmath>
#include <functional>
#include <string>

#include "framework/printing/printer_dc.h"
#include "tests/printing/label_prints.h"
#include "tests/printing/page_ink.h"
#include "tests/printing/pdf_words.h"
#include "tests/printing/private_cupsd.h"

namespace tallyprint_test {
namespace {

using tallyprint::PrinterDC;

TEST(PagePreview, ShowsTheWordsWhereTheQueuePrintsThem) {
    PrivateCupsd cupsd;
    START_CUPSD_OR_SKIP(cupsd);
    if (PdftotextPath().empty()) GTEST_SKIP() << "pdftotext is not installed (poppler-utils)";
    ADD_QUEUE(cupsd, "Office", true);
    ADD_QUEUE(cupsd, "Labels", false);
    std::string output;
    ASSERT_TRUE(cupsd.RunTool("lpadmin", {"-p", "Labels", "-o", "Resolution=600dpi"}, &output))
        << output;

    const struct {
        const char* what;
        std::string queue;
        int dotsPerInch;
        std::function<void(tallyprint::Canvas&)> paint;
    } cases[] = {
        {"single label", "Office", 300, PaintTestSingleLabel},
        {"single label at 600 dpi", "Labels", 600, PaintTestSingleLabel},
        {"page of six", "Labels", 600,
         [](tallyprint::Canvas& canvas) { PaintTestLabelPage(canvas, 15, 22); }},
    };
    std::size_t spooled = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto printer = PrinterDC::PrinterForQueue(c.queue);
        ASSERT_NE(printer, nullptr);
        const QImage preview = tallyprint::RenderPagePreview(*printer, c.paint);
        EXPECT_EQ(std::lround(preview.dotsPerMeterX() * 0.0254), c.dotsPerInch);

        auto dc = PrinterDC::Create("cups", c.queue, "spool");
        ASSERT_NE(dc, nullptr);
        ASSERT_TRUE(dc->StartDoc("printer"));
        dc->StartPage();
        c.paint(*dc);
        dc->EndPage();
        ASSERT_TRUE(dc->EndDoc());
        std::string why;
        ASSERT_TRUE(cupsd.WaitUntilJobsDone(120000, &why)) << why;
        const std::vector<std::string> documents = cupsd.SpooledDocuments();
        ASSERT_EQ(documents.size(), ++spooled) << cupsd.LogTail();

        PdfText pdf;
        ASSERT_TRUE(ReadPdfWords(documents.back(), &pdf, &why)) << why;
        ASSERT_FALSE(pdf.words.empty());
        ExpectInkAtWords(preview, pdf);
    }
}

// No queue of that name: no printer to preview on.
TEST(PagePreview, NoPrinterForAQueueThatDoesNotExist) {
    PrivateCupsd cupsd;
    START_CUPSD_OR_SKIP(cupsd);
    ADD_QUEUE(cupsd, "Office", true);
    EXPECT_EQ(PrinterDC::PrinterForQueue("Labels"), nullptr);
    EXPECT_EQ(PrinterDC::PrinterForQueue(""), nullptr);
}

}  // namespace
}  // namespace tallyprint_test
