// The demanglers against names whose declarations public sources give: D's
// from the tables of druntime's core.demangle, cfront's from the ARM's
// examples, Watcom's and Borland's from the encodings that Open Watcom's
// tools and Borland's descriptions document, checked against declarations
// in public headers (Turbo Vision's TCluster, TDialog). A name that is not
// read whole is left alone: the demanglers give nothing for it.
#include <gtest/gtest.h>

#include <string>

#include "views/demangle.hpp"

using namespace modpeek;

namespace {

struct demangled_case {
    const char* mangled;
    const char* expected;
};

TEST(Demangle, DNamesAsCoreDemangleWritesThem) {
    const demangled_case cases[] = {
        {"_D8demangle4mainFZ1S3fnCMFZv", "void demangle.main().S.fnC()"},
        {"_D8demangle2fnFNgiZNgi", "inout(int) demangle.fn(inout(int))"},
        {"_D8demangle10__T2fnVi1Z2fnFZv", "void demangle.fn!(1).fn()"},
        {"_D8demangle20__T2fnVAiA4i1i2i3i4Z2fnFZv", "void demangle.fn!([1, 2, 3, 4]).fn()"},
        {"_D13libd_demangle12__ModuleInfoZ", "libd_demangle.__ModuleInfo"},
        {"_D3foo3Bar6__vtblZ", "foo.Bar.__vtbl"},
        {"_D4test4rrs1FMNkJPiZv", "void test.rrs1(scope return out int*)"},
        {"_D4test4rrs1FNkMKPiZv", "void test.rrs1(return scope ref int*)"},
        {"_D2gc11gctemplates56__T8mkBitmapTS3std5range13__T4iotaTiTiZ4iotaFiiZ6ResultZ8mkBitmapFNbNiNfPmmZv",
         "nothrow @nogc @safe void gc.gctemplates.mkBitmap!(std.range.iota!(int, int).iota(int, int).Result)"
         ".mkBitmap(ulong*, ulong)"},
        {"_D3std5range15__T4iotaTtTtTtZ4iotaFtttZ6Result7opIndexMNgFNaNbNiNfmZNgt",
         "inout pure nothrow @nogc @safe inout(ushort) std.range.iota!(ushort, ushort, ushort)"
         ".iota(ushort, ushort, ushort).Result.opIndex(ulong)"},
        // Back-references: an identifier, a type, a template's name.
        {"_D4core4stdc5errnoQgFZi", "int core.stdc.errno.errno()"},
        {"_D4testFS10structnameQnZb", "bool test(structname, structname)"},
        {"_D3std11parallelism__T4TaskS8unittest3cmpTAyaTQeZQBb6__dtorMFNfZv",
         "@safe void std.parallelism.Task!(unittest.cmp, immutable(char)[], immutable(char)[]).Task.__dtor()"},
        {"_D13testexpansion__T1sTSQw__TQjTiZQoFiZ6ResultZQBbFQBcZQq3fooMFNaNfZv",
         "pure @safe void testexpansion.s!(testexpansion.s!(int).s(int).Result).s(testexpansion.s!(int).s(int)"
         ".Result).Result.foo()"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(demangle(c.mangled), c.expected) << c.mangled;
        EXPECT_EQ(mangling_of(c.mangled), mangling::d) << c.mangled;
    }
}

TEST(Demangle, DmdCompressionIsExpandedFirst) {
    // One byte 11 ddd lll copies lll+1 bytes from ddd+1 back; three bytes
    // 10 LLL DDD, 1 lllllll, 1 ddddddd the long form: "3foo" again here.
    EXPECT_EQ(expand_dmd_compression("_D3foo\xDB" "3barFZv"), "_D3foo3foo3barFZv");
    EXPECT_EQ(demangle("_D3foo\xDB" "3barFZv"), "void foo.foo.bar()");
    EXPECT_EQ(expand_dmd_compression("0123456789\x80\x85\x8A"), "012345678901234");
    // A copy from before the name's start, or one cut short: no name.
    EXPECT_EQ(expand_dmd_compression("ab\xDB"), "");
    EXPECT_EQ(expand_dmd_compression("ab\x80\x81"), "");
    EXPECT_EQ(demangle("_D3foo\xFF"), "");
}

TEST(Demangle, CfrontNamesOfTheArm) {
    const demangled_case cases[] = {
        {"f__Fi", "f(int)"},
        {"f__1XFi", "X::f(int)"},
        {"f__1XCFv", "X::f() const"},
        {"g__FPCc", "g(const char *)"},
        {"h__FiT1", "h(int, int)"},
        {"x__1X", "X::x"},
        {"__ct__1XFRC1X", "X::X(const X &)"},
        {"__dt__11BaseTempRefFv", "BaseTempRef::~BaseTempRef()"},
        {"__pl__FRC7ComplexT1", "operator +(const Complex &, const Complex &)"},
        {"f__Q2_5Outer5InnerFUl", "Outer::Inner::f(unsigned long)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(demangle(c.mangled), c.expected) << c.mangled;
        EXPECT_EQ(mangling_of(c.mangled), mangling::ibm) << c.mangled;
    }
}

TEST(Demangle, WatcomNamesByTheirEncoding) {
    const demangled_case cases[] = {
        // W?<name>$[:classname$]<near|far>(<parms>)<return>
        {"W?test$:test_c$n(ipipipipi)v", "void test_c::test(int, int *, int *, int *, int *)"},
        {"W?mcpGetFreq6848$n(i)i", "int mcpGetFreq6848(int)"},
        {"W?modsampnum$ni", "int modsampnum"},
        {"W?ptc_convert$n(pnvpnvui)v", "void ptc_convert(void near *, void near *, unsigned int)"},
        // $ct, $dt and the class's template arguments after "::".
        {"W?$ct:List$::1nln()_", "List<long>::List()"},
        {"W?$dt:ios$n()_", "ios::~ios()"},
        {"W?Exchange$:List$::1nucn(ll)v", "void List<unsigned char>::Exchange(long, long)"},
        // A digit names an identifier again; "." the qualifiers of `this`.
        {"W?$aa:spstr$n(rnx$0$)rn$0$", "spstr near & spstr::operator =(spstr const near &)"},
        {"W?eof$:binfile$n.x()i", "int binfile::eof() const"},
        {"W?$od:spstr$n(l)rna", "char near & spstr::operator [](long)"},
        {"W?far_call$f(i)v", "void far far_call(int)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(demangle(c.mangled), c.expected) << c.mangled;
        EXPECT_EQ(mangling_of(c.mangled), mangling::watcom) << c.mangled;
    }
}

TEST(Demangle, BorlandNamesAgainstTheirDeclarations) {
    const demangled_case cases[] = {
        // Turbo Vision: TCluster(const TRect& bounds, TSItem *aStrings),
        // TPalette& getPalette() const, in the large model (far pointers).
        {"@TCluster@$bctr$qmx5TRectn6TSItem", "TCluster::TCluster(const TRect far &, TSItem far *)"},
        {"@TDialog@getPalette$xqv", "TDialog::getPalette() const"},
        {"@TWindow@$bdtr$qv", "TWindow::~TWindow()"},
        {"@trocafloat$qpft1", "trocafloat(float *, float *)"},
        {"@Object@ZERO", "Object::ZERO"},
        {"@$badd$qm8TSubMenut1", "operator +(TSubMenu far &, TSubMenu far &)"},
        {"@f$qpqi$v", "f(void (*)(int))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(demangle(c.mangled), c.expected) << c.mangled;
        EXPECT_EQ(mangling_of(c.mangled), mangling::borland) << c.mangled;
    }
}

TEST(Demangle, MicrosoftNamesThroughLlvm) {
    if (!microsoft_demangling_built()) GTEST_SKIP() << "built without LLVM's Demangle library";
    EXPECT_EQ(demangle("?x@@3HA"), "int x");
    EXPECT_EQ(demangle("?Draw@CView@@UAEXPAVCDC@@@Z"), "public: virtual void __thiscall CView::Draw(class CDC *)");
    // Read in part only: left alone.
    EXPECT_EQ(demangle("?x@@3HAjunk"), "");
}

TEST(Demangle, NamesNotReadWholeAreLeftAlone) {
    const char* names[] = {
        "", "_main", "W?", "W?x$", "W?x$n(i", "W?x$n(i)", "W?$zz:a$n()v", "W?f$n(pn)v", "W?0$n()v", "W?x$_", "W?x$n(_)v",
        "@", "@x$q", "@x$qpx", "@a@8@55", "@x$qt1", "@x$q99X", "@$bfoo$qv", "@BSSD:\\PILEOF\\DBG.C",
        "f__", "f__F", "f__FT1", "f__3AbFv", "__imp__FillRect@12", "__xx__Fv",
        "_D", "_D0a", "_D3fo", "_D3fooFi", "_D3fooQzFZv", "_D3foo3barFiZ", "_Dmainx",
        "?", "?x@@3HAX",
    };
    for (const char* name : names) EXPECT_EQ(demangle(name), "") << name;
    // Names of plain C and assembly are no family's.
    for (const char* name : {"_main", "__aNNaulrem", "___FPE_handler", "DGROUP", "@", "_DATA"}) {
        EXPECT_EQ(mangling_of(name), mangling::none) << name;
    }
}

TEST(Demangle, HostileNamesEndWithoutAName) {
    // Deep nesting and back-references that multiply: bounded, no crash.
    EXPECT_EQ(demangle("W?f$n(" + std::string(5000, 'p') + "i)v"), "");
    EXPECT_EQ(demangle("@f$q" + std::string(5000, 'p') + "i"), "");
    EXPECT_EQ(demangle("f__F" + std::string(5000, 'P') + "i"), "");
    std::string d = "_D1a";
    for (int k = 0; k < 40; ++k) d += "FQbZv";
    EXPECT_EQ(demangle(d), "");
    std::string backrefs = "_D1aFAi";
    for (int k = 0; k < 60; ++k) backrefs += "QdQd";
    backrefs += "Zv";
    EXPECT_LE(demangle(backrefs).size(), 4096u);
}

}  // namespace
