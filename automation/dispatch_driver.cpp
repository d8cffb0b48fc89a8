/*
 * Implements the driver's out-of-line members: creating the held server through the COM runtime,
 * and the generic invoke that every typed wrapper call goes through. InvokeHelper forwards to the
 * held object's Invoke, then coerces the returned value to the type the wrapper asked for with
 * ConvertTo. A value that will not convert becomes a type-mismatch status that names the member.
 */
#include "automation/dispatch_driver.h"

#include <cstdio>

#include "automation/com_runtime.h"

namespace automation {

namespace {

// Converts `value` to `type` as the automation conversions do; false when
// it cannot.
bool ConvertTo(VarType type, const Variant& value, Variant* out) {
    // A value already of the wanted type is copied as is; this is the only way an object, error or
    // other unlisted type gets through.
    if (value.type() == type) {
        *out = value;
        return true;
    }
    std::int32_t i = 0;
    double d = 0;
    bool b = false;
    std::string s;
    switch (type) {
        case VarType::I2:
            // The range check keeps the narrowing cast exact: 40000 converts to I4 but fails here
            // rather than wrapping.
            if (!value.ToInt32(&i) || i < -32768 || i > 32767) return false;
            *out = Variant::I2(static_cast<std::int16_t>(i));
            return true;
        case VarType::I4:
            if (!value.ToInt32(&i)) return false;
            *out = Variant::I4(i);
            return true;
        case VarType::R8:
            if (!value.ToDouble(&d)) return false;
            *out = Variant::R8(d);
            return true;
        case VarType::Bool:
            if (!value.ToBool(&b)) return false;
            *out = Variant::Bool(b);
            return true;
        case VarType::Bstr:
            if (!value.ToText(&s)) return false;
            *out = Variant::Bstr(s);
            return true;
        default:
            return false;  // objects and errors do not convert
    }
}

}  // namespace

Status DispatchDriver::CreateDispatch(const std::string& progId) {
    DispatchPtr object;
    Status status = CreateObject(progId, &object);
    // The old reference is replaced by whatever CreateObject left in `object`, even when creation
    // fails.
    object_ = std::move(object);
    return status;
}

Status DispatchDriver::InvokeHelper(DispId id, InvokeKind kind, VarType resultType, Variant* result,
                                    const std::vector<Variant>& args) const {
    // Cleared first, so every failure path and every Empty result type leave the caller's result
    // Empty, even when the server did return a value.
    if (result) *result = Variant();
    if (!object_) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "Member 0x%X was called on a wrapper that holds no object.",
                      static_cast<unsigned>(id));
        return Status::Error(hr::kInvalidArg, text);
    }
    Variant value;
    Status status = object_->Invoke(id, kind, args, &value);
    if (!status.ok() || resultType == VarType::Empty || !result) return status;
    if (!ConvertTo(resultType, value, result)) {
        const std::string member = object_->MemberName(id);
        return Status::Error(hr::kTypeMismatch, std::string(object_->TypeName()) + "." +
                                                    (member.empty() ? "?" : member) + " gave " +
                                                    value.Describe() + " where " +
                                                    VarTypeName(resultType) + " was expected.");
    }
    return status;
}

}  // namespace automation
