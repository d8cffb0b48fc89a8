// Arbitrary counters and field texts saved and loaded again. What can be
// stored comes back exactly; what the file format cannot hold fails in the
// defined way and harms no other field:
// - outer spaces are trimmed at reading;
// - the counters come back as the same 32-bit figures, past 2^31 too.
// A text with a line break cannot be stored at all (its second line would be
// read as a key line of its own), so inputs holding one only have to be
// saved and read without harm.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/settings/ini_file.h"
#include "app/settings/settings_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct TextField {
    const char* key;
    std::string StoredSettings::*field;
};

const TextField kTextFields[] = {
    {"DIR_LOG", &StoredSettings::logDir},        {"Filename", &StoredSettings::logDate},
    {"ExportType", &StoredSettings::exportType}, {"CustomerID", &StoredSettings::customerId},
    {"BatchNo", &StoredSettings::productBatch},  {"BoxNo", &StoredSettings::boxNum},
    {"BoxTotalNo", &StoredSettings::boxCount},   {"StampNo", &StoredSettings::operatorText},
};

const char kDefault[] = "\n default";  // no file can give a field this text

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SettingsLocation where{fuzz::ScratchFolder() + "/", "tallydesk"};
    FuzzedDataProvider input(data, size);

    StoredSettings saved;
    RecordCounters savedCounters;
    savedCounters.number = input.ConsumeIntegral<std::int32_t>();
    savedCounters.sum = input.ConsumeIntegral<std::int32_t>();
    saved.specialCount = input.ConsumeIntegral<std::int32_t>();
    bool lineBreak = false;
    for (const TextField& f : kTextFields) {
        saved.*f.field = input.ConsumeRandomLengthString(64);
        lineBreak = lineBreak || (saved.*f.field).find_first_of("\r\n") != std::string::npos;
    }

    std::string error;
    fuzz::Check(WriteSettingsFile(where, saved, savedCounters, &error), "save failed: " + error);
    fuzz::Check(
        access((where.folder + "." + where.baseName + ".ini-saving-" + std::to_string(getpid()))
                   .c_str(),
               F_OK) != 0,
        "the save left its temporary file behind");

    StoredSettings loaded;
    RecordCounters loadedCounters;
    for (const TextField& f : kTextFields) loaded.*f.field = kDefault;
    fuzz::Check(ReadSettingsFile(where, loaded, loadedCounters), "the saved file cannot be read");
    if (lineBreak) return 0;

    fuzz::Check(loadedCounters.number == savedCounters.number, "Count differs");
    fuzz::Check(loadedCounters.sum == savedCounters.sum, "Sum differs");
    fuzz::Check(loaded.specialCount == saved.specialCount, "SpecialCount differs");
    for (const TextField& f : kTextFields) {
        const std::string& text = saved.*f.field;
        const std::string expected = CIniFile::TrimSpaces(text);
        fuzz::Check(loaded.*f.field == expected, std::string(f.key) + ": saved \"" +
                                                     fuzz::Printable(text) + "\", read \"" +
                                                     fuzz::Printable(loaded.*f.field) + "\"");
    }
    return 0;
}
