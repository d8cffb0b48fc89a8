// Whole files as the export makes them: the server driven through the
// export's own sequence of calls, the saved workbook read back by
// independent readers (xlrd for .xls, openpyxl for .xlsx).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "automation/utf.h"
#include "automation/xlsx_writer.h"
#include "tests/automation/export_script.h"
#include "tests/automation/workbook_reader.h"
#include "tests/support/temp_folder.h"

namespace automation {
namespace {

using tallytest::TempFolder;
using testing::ExportInput;
using testing::ReadWorkbook;
using testing::RunExport;
using testing::SampleRecords;

std::string Dump(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

void ExpectLines(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    for (const auto& w : wanted) {
        bool found = false;
        for (const auto& l : lines) found = found || l == w;
        EXPECT_TRUE(found) << "missing: " << w << "\nread:\n" << Dump(lines);
    }
}

std::vector<std::string> Prefixed(const std::vector<std::string>& lines,
                                  const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
}

const char* const kTitleXls =
    "font=\"宋体\" size=16 bold=1 color=000080 fill=FFCC00 h=center v=center cidx=18 pidx=51";
const char* const kHeaderXls =
    "font=\"Arial\" size=10 bold=1 color=auto fill=FFFF99 h=center v=center cidx=32767 pidx=43";
const char* const kRecordXls =
    "font=\"Arial\" size=10 bold=0 color=auto fill=none h=center v=center cidx=32767 pidx=-1";

TEST(ExportFiles, OneRecordAsExcel97Workbook) {
    TempFolder dir;
    ExportInput input;
    input.rows = SampleRecords(1);
    input.path = dir / "report.xls";
    ASSERT_TRUE(RunExport(input).ok());
    const auto lines = ReadWorkbook(input.path);
    const std::string t = kTitleXls, h = kHeaderXls, r = kRecordXls;
    ExpectLines(lines, {
                           "sheet 0 \"20140810 090503_OPERATOR_A7\"",
                           "merged 0 A1:G1",
                           "colwidth 0 A 5302",
                           "colwidth 0 E 5302",
                           "rowheight 0 1 24",
                           "rowheight 0 2 18",
                           "cell 0 A1 text \"2014-08-10 09:05:03 Card Counter Record\" " + t,
                           "cell 0 G1 blank \"\" " + t,
                           "cell 0 A2 text \"NUMBER\" " + h,
                           "cell 0 B2 text \"SINGLE QUANTITY\" " + h,
                           "cell 0 C2 text \"SUM OF COUNT\" " + h,
                           "cell 0 D2 text \"OPERATOR\" " + h,
                           "cell 0 E2 text \"RECORD TIME\" " + h,
                           "cell 0 G2 blank \"\" " + h,
                           "cell 0 A3 text \"1\" " + r,
                           "cell 0 B3 text \"101\" " + r,
                           "cell 0 C3 text \"101\" " + r,
                           "cell 0 D3 text \"A7\" " + r,
                           "cell 0 E3 text \"2014-08-10 00:00:01\" " + r,
                           "cell 0 G3 blank \"\" " + r,
                       });
    // Only the first sheet is left, five widths are set, nothing past G3.
    EXPECT_EQ(Prefixed(lines, "sheet ").size(), 1u);
    EXPECT_EQ(Prefixed(lines, "colwidth ").size(), 5u);
    EXPECT_EQ(Prefixed(lines, "cell ").size(), 21u) << Dump(lines);
}

TEST(ExportFiles, OneRecordAsOfficeOpenXmlWorkbook) {
    TempFolder dir;
    ExportInput input;
    input.rows = SampleRecords(1);
    input.path = dir / "report.xlsx";
    ASSERT_TRUE(RunExport(input).ok());
    EXPECT_EQ(tallytest::ReadBytes(input.path).substr(0, 2), "PK");
    const auto lines = ReadWorkbook(input.path);
    const std::string t = "font=\"宋体\" size=16 bold=1 color=000080 fill=FFCC00 h=center v=center";
    const std::string h =
        "font=\"Calibri\" size=11 bold=1 color=auto fill=FFFF99 h=center v=center";
    const std::string r = "font=\"Calibri\" size=11 bold=0 color=auto fill=none h=center v=center";
    ExpectLines(lines, {
                           "sheet 0 \"20140810 090503_OPERATOR_A7\"",
                           "merged 0 A1:G1",
                           "colwidth 0 A 20.7109",
                           "colwidth 0 E 20.7109",
                           "rowheight 0 1 24",
                           "rowheight 0 2 18",
                           "cell 0 A1 text \"2014-08-10 09:05:03 Card Counter Record\" " + t,
                           "cell 0 A2 text \"NUMBER\" " + h,
                           "cell 0 E2 text \"RECORD TIME\" " + h,
                           "cell 0 A3 text \"1\" " + r,
                           "cell 0 E3 text \"2014-08-10 00:00:01\" " + r,
                           "cell 0 G3 blank \"\" " + r,
                       });
    EXPECT_EQ(Prefixed(lines, "sheet ").size(), 1u);
    EXPECT_EQ(Prefixed(lines, "colwidth ").size(), 5u);
}

TEST(ExportFiles, RecordsNewestFirstAndChineseTextsInBothFormats) {
    for (const char* name : {"chinese.xls", "chinese.xlsx"}) {
        TempFolder dir;
        ExportInput input;
        input.operatorText = "张三";
        input.rows = SampleRecords(40, "张三");
        input.path = dir / name;
        ASSERT_TRUE(RunExport(input).ok()) << name;
        const auto lines = ReadWorkbook(input.path);
        const std::string sheet = "sheet 0 \"20140810 090503_OPERATOR_张三\"";
        EXPECT_EQ(lines.at(0), sheet) << Dump(lines);
        const auto a3 = Prefixed(lines, "cell 0 A3 ");
        const auto a42 = Prefixed(lines, "cell 0 A42 ");
        const auto d42 = Prefixed(lines, "cell 0 D42 ");
        ASSERT_EQ(a3.size(), 1u) << name;
        ASSERT_EQ(a42.size(), 1u) << name;
        EXPECT_EQ(a3[0].rfind("cell 0 A3 text \"40\" ", 0), 0u) << a3[0];
        EXPECT_EQ(a42[0].rfind("cell 0 A42 text \"1\" ", 0), 0u) << a42[0];
        EXPECT_EQ(d42.at(0).rfind("cell 0 D42 text \"张三\" ", 0), 0u) << d42.at(0);
        EXPECT_TRUE(Prefixed(lines, "cell 0 A43 ").empty());
    }
}

// Python: CellTexts(zip) lists the texts of an .xlsx as its XML holds them,
// undecoded: the shared strings, and the texts written into the cells of
// each sheet (the writer puts them there when it writes row by row).
const std::string kCellTextsPy = R"(
import zipfile
import xml.etree.ElementTree as ET
def CellTexts(z):
    ns = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
    parts = [n for n in z.namelist() if n == "xl/sharedStrings.xml" or
             (n.startswith("xl/worksheets/") and n.endswith(".xml"))]
    texts = []
    for name in parts:
        for item in ET.fromstring(z.read(name)).iter():
            if item.tag in (ns + "si", ns + "is"):
                texts.append("".join(t.text or "" for t in item.iter(ns + "t")))
    return texts
)";

// Texts that XML cannot carry (an operator text holding U+0001, other
// controls, U+FFFF) never make an unreadable .xlsx: every part parses as
// strict XML and openpyxl opens the workbook; the sheet name has "_" for
// them, and the cells, decoded as the spreadsheet program decodes the
// "_xHHHH_" form, read back exactly as written (a literal "_x0041_" too).
TEST(ExportFiles, TextsXmlCannotCarryStillGiveAReadableXlsx) {
    TempFolder dir;
    ExportInput input;
    // The operator text reaches the cells; the program's export puts "_"
    // for such characters in the sheet name, and the server refuses a name
    // that still holds one, so the name here is plain.
    input.operatorText = "OP";
    input.rows = SampleRecords(2,
                               "A\x01"
                               "B");
    input.rows[0].quantity = "_x0041_ stays";
    input.rows[0].time = "tab\there\r\nand lines";
    input.rows[1].quantity =
        "\xEF\xBF\xBF"
        "end";  // U+FFFF
    input.rows[1].time = "\x1F\x08\x0B";
    input.path = dir / "controls.xlsx";
    ASSERT_TRUE(RunExport(input).ok());

    const char* script = R"(
import json, re, sys, zipfile
import xml.etree.ElementTree as ET
import openpyxl
path = sys.argv[1]
with zipfile.ZipFile(path) as z:
    for name in z.namelist():
        if name.endswith(".xml") or name.endswith(".rels"):
            ET.fromstring(z.read(name))  # raises on anything XML cannot carry
    decode = lambda t: re.sub("_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), t)
    print(json.dumps([decode(t) for t in CellTexts(z)]))
book = openpyxl.load_workbook(path)
print(json.dumps(book.sheetnames))
)";
    int status = -1;
    const std::string out = testing::RunPython(kCellTextsPy + script, input.path, &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\"20140810 090503_OPERATOR_OP\""), std::string::npos) << out;
    for (const char* json : {"\"A\\u0001B\"", "\"_x0041_ stays\"", "\"tab\\there\\r\\nand lines\"",
                             "\"\\uffffend\"", "\"\\u001f\\b\\u000b\""})
        EXPECT_NE(out.find(json), std::string::npos) << json << "\n" << out;

    // LibreOffice opens it too: its conversion to CSV (UTF-8) holds the
    // operator text and the literal "_x0041_".
    if (std::system("command -v soffice > /dev/null") != 0) GTEST_SKIP() << "no LibreOffice";
    const std::string command = "cd " + dir.path() + " && HOME=" + dir.path() +
                                " timeout 120 soffice --headless --norestore"
                                " -env:UserInstallation=file://" +
                                dir.path() +
                                "/lo-profile"
                                " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76'"
                                " --outdir " +
                                dir.path() + " controls.xlsx > lo.out 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << tallytest::ReadBytes(dir / "lo.out");
    const std::string csv = tallytest::ReadBytes(dir / "controls.csv");
    EXPECT_NE(csv.find(",A\x01"
                       "B,"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("_x0041_ stays"), std::string::npos) << csv;
}

// Texts a file format cannot hold as they are: a zero byte, a carriage
// return, U+FFFF (not allowed in XML), and texts that look like the .xlsx
// escape "_xHHHH_" themselves. The record's text fields carry them (number
// and sum are numbers): B3, D3, E3, then B4 and D4.
const std::string kTextsToEscape[] = {"_x0041_", std::string("nul\0byte", 8), "a\rb",
                                      "\xEF\xBF\xBF|\xEF\xBF\xBE", "__x00e9_"};

// Exports two records of those texts to `name` in `dir`; returns the path.
std::string ExportTextsToEscape(const TempFolder& dir, const char* name) {
    ExportInput input;
    input.rows = SampleRecords(2);
    input.rows[0].quantity = kTextsToEscape[0];
    input.rows[0].operatorText = kTextsToEscape[1];
    input.rows[0].time = kTextsToEscape[2];
    input.rows[1].quantity = kTextsToEscape[3];
    input.rows[1].operatorText = kTextsToEscape[4];
    input.path = dir / name;
    EXPECT_TRUE(RunExport(input).ok()) << name;
    return input.path;
}

TEST(ExportFiles, TextsThatNeedEscapingReadBackExactlyFromXls) {
    TempFolder dir;
    const auto lines = ReadWorkbook(ExportTextsToEscape(dir, "escapes.xls"));
    ExpectLines(lines, {"cell 0 B3 text \"_x0041_\" " + std::string(kRecordXls),
                        "cell 0 D3 text \"nul\\u0000byte\" " + std::string(kRecordXls),
                        "cell 0 E3 text \"a\\rb\" " + std::string(kRecordXls),
                        "cell 0 B4 text \"\xEF\xBF\xBF|\xEF\xBF\xBE\" " + std::string(kRecordXls),
                        "cell 0 D4 text \"__x00e9_\" " + std::string(kRecordXls)});
}

// openpyxl does not undo the _xHHHH_ escapes of cell texts (and drops
// "x005F_" from every one), so the .xlsx side is read at the XML level:
// Python's own zip and XML readers, which refuse XML that is not
// well-formed, show the escaped strings the spreadsheet program decodes.
TEST(ExportFiles, TextsThatNeedEscapingAreEscapedInXlsx) {
    TempFolder dir;
    const std::string path = ExportTextsToEscape(dir, "escapes.xlsx");
    int status = -1;
    const std::string out =
        testing::RunPython(kCellTextsPy +
                               "import sys, json\n"
                               "for text in CellTexts(zipfile.ZipFile(sys.argv[1])):\n"
                               "    print(json.dumps(text))\n",
                           path, &status);
    ASSERT_EQ(status, 0) << out;
    for (const char* escaped : {"\"_x005F_x0041_\"", "\"nul_x0000_byte\"", "\"a_x000D_b\"",
                                "\"_xFFFF_|_xFFFE_\"", "\"__x005F_x00e9_\""}) {
        EXPECT_NE(out.find(escaped), std::string::npos) << escaped << " not in\n" << out;
    }
}

TEST(XlsxCellText, EscapesWhatXmlCannotCarryAndTextsThatLookEscaped) {
    const struct {
        std::string text, written;
    } cases[] = {
        {"plain 张三", "plain 张三"},
        {"_x0041_", "_x005F_x0041_"},
        {"a_x00fF_b_x0041z", "a_x005F_x00fF_b_x005F_x0041z"},  // lower-case hex counts too
        {"_x00G1_ _x041_", "_x00G1_ _x041_"},
        {std::string("\0", 1), "_x0000_"},
        {std::string("_x0041\0", 7), "_x005F_x0041_x0000_"},  // not "A" then "x0000_"
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "_xFFFE__xFFFF_\xEF\xBF\xBD"},
        {"a\rb\x01", "a\rb_x0001_"},  // CR is XML; libxlsxwriter escapes it itself
    };
    for (const auto& c : cases) EXPECT_EQ(XlsxCellText(c.text), c.written) << c.text;
}

// The whole .xls file of a one-record export, byte for byte: the writer
// puts no clock or machine into the file, so any change shows here. After
// a deliberate change of the format, run the test with
// TALLY_UPDATE_GOLDEN=1 to write the reference again, and read it back
// with the tests above before committing it.
TEST(ExportFiles, OneRecordXlsMatchesTheReferenceFile) {
    TempFolder dir;
    ExportInput input;
    input.rows = SampleRecords(1);
    input.path = dir / "report.xls";
    ASSERT_TRUE(RunExport(input).ok());
    const std::string actual = tallytest::ReadBytes(input.path);
    const std::string reference = std::string(TALLY_AUTOMATION_GOLDEN_DIR) + "/one_record.xls";
    if (std::getenv("TALLY_UPDATE_GOLDEN")) {
        std::ofstream(reference, std::ios::binary) << actual;
    }
    const std::string expected = tallytest::ReadBytes(reference);
    ASSERT_FALSE(expected.empty()) << "missing " << reference;
    EXPECT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected) << "differs from " << reference;
}

TEST(ExportFiles, UnwritableFileStopsTheExportWithTheReason) {
    for (const char* name : {"no-such-folder/report.xls", "no-such-folder/report.xlsx"}) {
        TempFolder dir;
        ExportInput input;
        input.rows = SampleRecords(2);
        input.path = dir / name;
        Status s = RunExport(input);
        EXPECT_FALSE(s.ok()) << name;
        EXPECT_EQ(s.text.rfind("Workbook.SaveAs: Cannot save \"" + input.path + "\": ", 0), 0u)
            << s.text;
        struct stat info;
        EXPECT_NE(stat(input.path.c_str(), &info), 0) << name;
    }
}

}  // namespace
}  // namespace automation
