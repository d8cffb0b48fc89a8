/*
 * Validates and reads the arguments a server member receives. Invoke builds an Args with the
 * object's type name and member name and calls Check against the member row's shape. Only then
 * does it run the handler, which reads values through the typed accessors. Fail prefixes every
 * error with "Type.Member: ".
 */
#include <algorithm>

#include "automation/server_object.h"
#include "automation/utf.h"

namespace automation {
namespace server {

const Variant& Args::operator[](std::size_t i) const {
    // An index past the end reads as a missing argument, so handlers can look at optional trailing
    // arguments without checking the size.
    static const Variant missing = Variant::Missing();
    return i < values_.size() ? values_[i] : missing;
}

Status Args::Fail(HResult code, const std::string& text) const {
    return Status::Error(code, std::string(type_) + "." + member_ + ": " + text);
}

Status Args::Check(const ArgShape& shape) const {
    const std::size_t least = shape.least;
    const std::size_t most = shape.most;
    // A count outside the shape fails first: with least 0 and most 1, two arguments give "takes 0
    // to 1 argument(s), got 2."
    if (values_.size() < least || values_.size() > most) {
        return Fail(hr::kBadParamCount,
                    "takes " +
                        (least == most ? std::to_string(least)
                                       : std::to_string(least) + " to " + std::to_string(most)) +
                        " argument(s), got " + std::to_string(values_.size()) + ".");
    }
    for (std::size_t i = 0; i < least; ++i) {
        if (values_[i].IsMissing()) {
            return Fail(hr::kParamNotFound, "argument " + std::to_string(i + 1) + " is required.");
        }
    }
    // Only the first kTyped positions have a declared type. Later positions, Any positions and
    // absent optional arguments are not converted here.
    for (std::size_t i = 0; i < std::min(values_.size(), ArgShape::kTyped); ++i) {
        if (shape.types[i] == ArgType::Any || !Has(i)) continue;
        if (Status s = Read(i, shape.types[i]); !s.ok()) return s;
    }
    return Status::Ok();
}

// Only tests that the value converts. The converted value is discarded, and the accessors convert
// it again.
Status Args::Read(std::size_t i, ArgType type) const {
    if (!Has(i))
        return Fail(hr::kParamNotFound, "argument " + std::to_string(i + 1) + " is required.");
    const Variant& v = values_[i];
    std::int32_t integer = 0;
    double number = 0;
    bool flag = false;
    std::string text;
    const char* wanted = nullptr;
    switch (type) {
        case ArgType::Any:
            break;
        case ArgType::Int:
            if (!v.ToInt32(&integer)) wanted = "a whole number";
            break;
        case ArgType::Double:
            if (!v.ToDouble(&number)) wanted = "a number";
            break;
        case ArgType::Bool:
            if (!v.ToBool(&flag)) wanted = "true or false";
            break;
        case ArgType::Text:
        case ArgType::Path:
            if (!v.ToText(&text)) wanted = "a text";
            break;
    }
    if (wanted) {
        return Fail(hr::kTypeMismatch, "argument " + std::to_string(i + 1) + " (" + v.Describe() +
                                           ") is not " + wanted + ".");
    }
    return Status::Ok();
}

// A value that does not convert reads as 0. After Check or Read has passed, this is the same
// conversion that was already tested.
std::int32_t Args::Int(std::size_t i) const {
    std::int32_t value = 0;
    (*this)[i].ToInt32(&value);
    return value;
}

double Args::Double(std::size_t i) const {
    double value = 0;
    (*this)[i].ToDouble(&value);
    return value;
}

bool Args::Bool(std::size_t i) const {
    bool value = false;
    (*this)[i].ToBool(&value);
    return value;
}

// Text is the Path reading passed through SanitizeUtf8; Path keeps the bytes as given.
std::string Args::Text(std::size_t i) const { return SanitizeUtf8(Path(i)); }

std::string Args::Path(std::size_t i) const {
    std::string value;
    (*this)[i].ToText(&value);
    return value;
}

}  // namespace server
}  // namespace automation
