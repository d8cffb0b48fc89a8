// Arbitrary bytes as the settings file, read the way the program reads it
// at start. Whatever the file holds, reading ends, and every field is
// either left alone or set from a line of the file: a text field never
// holds a line break or outer spaces, and a key that the file does not
// mention never changes its field.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/settings/settings_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Defaults no file can produce for a text field (a line never holds LF).
const RecordCounters kCounterSentinels{-11, -12};

StoredSettings Sentinels() {
    StoredSettings s;
    s.specialCount = -13;
    s.logDir = "\n1";
    s.logDate = "\n2";
    s.exportType = "\n3";
    s.customerId = "\n4";
    s.productBatch = "\n5";
    s.boxNum = "\n6";
    s.boxCount = "\n7";
    s.operatorText = "\n8";
    return s;
}

void CheckText(const std::string& file, const char* key, const std::string& value,
               const std::string& sentinel) {
    const std::string name = key;
    if (value == sentinel) return;
    fuzz::Check(file.find(key) != std::string::npos,
                name + " changed although the file never names it");
    fuzz::Check(value.find('\n') == std::string::npos, name + " holds a line break");
    fuzz::Check(value.empty() || (value.front() != ' ' && value.back() != ' '),
                name + " keeps outer spaces: \"" + fuzz::Printable(value) + "\"");
    fuzz::Check(file.find(value) != std::string::npos,
                name + " holds text the file does not: \"" + fuzz::Printable(value) + "\"");
}

void CheckNumber(const std::string& file, const char* key, std::int32_t value,
                 std::int32_t sentinel) {
    if (value == sentinel) return;
    fuzz::Check(file.find(key) != std::string::npos,
                std::string(key) + " changed although the file never names it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SettingsLocation where{fuzz::ScratchFolder() + "/", "tallydesk"};
    const std::string file(reinterpret_cast<const char*>(data), size);
    fuzz::WriteFile(where.folder + where.baseName + ".ini", file);

    const StoredSettings before = Sentinels();
    StoredSettings s = before;
    RecordCounters counters = kCounterSentinels;
    fuzz::Check(ReadSettingsFile(where, s, counters), "a file that exists was not read");

    // A key is looked up by containment ("Count" answers in "SpecialCount"),
    // so "names it" means the key's text occurs somewhere in the file.
    CheckNumber(file, "Count", counters.number, kCounterSentinels.number);
    CheckNumber(file, "Sum", counters.sum, kCounterSentinels.sum);
    CheckNumber(file, "SpecialCount", s.specialCount, before.specialCount);
    CheckText(file, "DIR_LOG", s.logDir, before.logDir);
    CheckText(file, "Filename", s.logDate, before.logDate);
    CheckText(file, "ExportType", s.exportType, before.exportType);
    CheckText(file, "CustomerID", s.customerId, before.customerId);
    CheckText(file, "BatchNo", s.productBatch, before.productBatch);
    CheckText(file, "BoxNo", s.boxNum, before.boxNum);
    CheckText(file, "BoxTotalNo", s.boxCount, before.boxCount);
    CheckText(file, "StampNo", s.operatorText, before.operatorText);
    return 0;
}
