// The fixture of the spreadsheet server's tests: a started server with one
// new workbook, its worksheets and its first sheet, and short ways to get,
// put and call members by dispatch identifier.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "automation/com_runtime.h"
#include "automation/excel_dispids.h"
#include "automation/excel_server.h"
#include "automation/variant.h"

namespace automation {
namespace server_test {

using namespace excel;

using namespace excel;

// Short names for the three invoke kinds, so each call in the tests reads as a get, a put or a
// method.
const InvokeKind kGetKind = InvokeKind::PropertyGet;
const InvokeKind kPutKind = InvokeKind::PropertyPut;
const InvokeKind kMethodKind = InvokeKind::Method;

class Server : public ::testing::Test {
  protected:
    void SetUp() override {
        InitializeThread();
        // If the server cannot be created, ASSERT_TRUE leaves SetUp and gtest skips the test body.
        // Each handle below is taken from the one before it, so they must be filled in this order.
        ASSERT_TRUE(CreateObject(kExcelProgId, &app_).ok());
        books_ = Object(app_, kWorkbooks);
        book_ = Object(books_, kAdd, {Variant::Missing()}, kMethodKind);
        sheets_ = Object(book_, kWorksheets);
        // The first worksheet is asked for by the 16-bit index 1.
        sheet_ = Object(sheets_, kItem, {Variant::I2(1)});
    }
    void TearDown() override { UninitializeThread(); }

    // A failed call is recorded as a test failure carrying the server's text. The variant is still
    // returned, possibly empty, so the test goes on after the failure.
    static Variant Value(const DispatchPtr& o, DispId id, std::vector<Variant> args = {},
                         InvokeKind kind = InvokeKind::PropertyGet) {
        Variant v;
        Status s = o->Invoke(id, kind, args, &v);
        EXPECT_TRUE(s.ok()) << s.text;
        return v;
    }
    // Fails the test when the result is not an object, but returns v.object() in either case.
    static DispatchPtr Object(const DispatchPtr& o, DispId id, std::vector<Variant> args = {},
                              InvokeKind kind = InvokeKind::PropertyGet) {
        Variant v = Value(o, id, std::move(args), kind);
        EXPECT_EQ(v.type(), VarType::Dispatch);
        return v.object();
    }
    static void Put(const DispatchPtr& o, DispId id, std::vector<Variant> args) {
        Status s = o->Invoke(id, kPutKind, args, nullptr);
        EXPECT_TRUE(s.ok()) << s.text;
    }
    // An empty b is passed as a missing second argument. So RangeOf("A1") names one cell, and
    // RangeOf("A1", "B3") names the span between the two cells.
    DispatchPtr RangeOf(const std::string& a, const std::string& b = std::string()) {
        return Object(sheet_, kRange,
                      {Variant::Bstr(a), b.empty() ? Variant::Missing() : Variant::Bstr(b)});
    }
    std::string Address(const DispatchPtr& range) { return Value(range, kAddress).bstr(); }

    DispatchPtr app_, books_, book_, sheets_, sheet_;
};

}  // namespace server_test
}  // namespace automation
