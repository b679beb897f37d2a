/*
 * Checks the text that the project's exceptions give from what(): an optional throw location, the
 * dynamic type, then each boost error-info tag as Name=value, all joined by '|' with the tags
 * sorted by name. Helpers throw from recorded lines and capture what(), so each test can compare
 * the whole string exactly. Further tests cover cleanDiagnostic, which folds raw boost diagnostic
 * text from other compilers into the same layout, and errnoDescription.
 */
#include "libs/exceptions/exception.hpp"
#include "libs/exceptions/errnodescription.hpp"
#include "libs/config/settings/exceptions.hpp"
#include "libs/db/exceptions.hpp"
#include "libs/files/exceptions.hpp"

#include <gtest/gtest.h>

#include <boost/exception_ptr.hpp>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// __FILE__ as the build passes it; one test below requires it to be the path relative to the
// source tree.
const std::string thisFile = __FILE__;

// Builds the location segment in the form the exceptions produce: file(line): Throw in function,
// then the signature.
std::string location(int line, const std::string& function)
{
    return thisFile + "(" + std::to_string(line) + "): Throw in function " + function;
}

int versionNotFoundLine;
void throwVersionNotFound()
{
    // Records the line of the throw that follows, so the throw must stay directly below this
    // assignment.
    versionNotFoundLine = __LINE__ + 1;
    BOOST_THROW_EXCEPTION(Config::Exceptions::VersionNotFound());
}

int writeFileLine;
void throwWriteFile(const std::string& name, unsigned int size)
{
    writeFileLine = __LINE__ + 1;
    // Tags are added out of name order and from two namespaces, to exercise the sorting in what().
    BOOST_THROW_EXCEPTION(Files::Exceptions::WriteFile()
                          << Files::Exceptions::Filename_(name) << Files::Exceptions::WrittenSize_(3)
                          << ::Exceptions::SystemErrorDescription_("No space left on device")
                          << Files::Exceptions::Size_(size) << ::Exceptions::SystemErrorCode_(ENOSPC));
}

// Keeps the library's own throw site out of the picture: a result-code type has no location.
void throwBusyWithoutLocation()
{
    // boost::throw_exception, unlike the macro, attaches no location, so the text begins with the
    // type.
    boost::throw_exception(Sqlite::Exceptions::Busy() << Sqlite::Exceptions::StatusCode_(5)
                                                      << Sqlite::Exceptions::ErrorMsg_("database is locked"));
}

// Runs the callable and returns what() of any std::exception it throws, or a marker string when
// nothing is thrown.
template <class F>
std::string whatOf(F throwing)
{
    try {
        throwing();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "nothing thrown";
}

} // namespace

TEST(ExceptionText, LocationAndTypeSegments)
{
    const std::string text = whatOf(throwVersionNotFound);
    // The anonymous namespace appears as '#' in the function signature.
    EXPECT_EQ(text,
              location(versionNotFoundLine, "void #::throwVersionNotFound()") +
                  "|boost::wrapexcept<Config::Exceptions::VersionNotFound>");
}

// The throw location names the source file relative to the source tree, never the folder of
// the machine that built the program.
TEST(ExceptionText, TheLocationIsRelativeToTheSourceTree)
{
    EXPECT_EQ("tests/libs/exceptions/exception_test.cpp", thisFile);
}

TEST(ExceptionText, TagsOrderedByTheirOwnNameThenCommonNamespaceFirst)
{
    const std::string text = whatOf([] { throwWriteFile("/data/conf/main.conf", 10); });
    // Tags sort by the name after the last '::': Filename, Size, SystemErrorCode,
    // SystemErrorDescription, WrittenSize. The expected text assumes ENOSPC is 28.
    EXPECT_EQ(text,
              location(writeFileLine, "void #::throwWriteFile(const std::string&, unsigned int)") +
                  "|boost::wrapexcept<Files::Exceptions::WriteFile>"
                  "|Files::Exceptions::Filename=/data/conf/main.conf"
                  "|Files::Exceptions::Size=10"
                  "|Exceptions::SystemErrorCode=28"
                  "|Exceptions::SystemErrorDescription=No space left on device"
                  "|Files::Exceptions::WrittenSize=3");
}

TEST(ExceptionText, SameOwnNameSortsCommonTagBeforeLibraryTags)
{
    const std::string text = whatOf([] {
        boost::throw_exception(Sqlite::Exceptions::Error() << Sqlite::Exceptions::Filename_("b.db")
                                                           << Files::Exceptions::Filename_("f")
                                                           << ::Exceptions::Filename_("a.conf"));
    });
    // All three tags are named Filename, and the tie puts the common Exceptions tag first, then
    // Files, then Sqlite.
    EXPECT_EQ(text, "boost::wrapexcept<Sqlite::Exceptions::Error>|Exceptions::Filename=a.conf"
                    "|Files::Exceptions::Filename=f|Sqlite::Exceptions::Filename=b.db");
}

TEST(ExceptionText, WithoutLocationOnlyTypeAndTags)
{
    EXPECT_EQ(whatOf(throwBusyWithoutLocation),
              "boost::wrapexcept<Sqlite::Exceptions::Busy>|Sqlite::Exceptions::ErrorMsg=database is locked"
              "|Sqlite::Exceptions::StatusCode=5");
}

TEST(ExceptionText, RethrowAddsTagsAndTextFollows)
{
    std::string before;
    const std::string after = whatOf([&] {
        try {
            throwBusyWithoutLocation();
        } catch (Sqlite::Exceptions::Exception& e) {
            // This text, captured before the tags are added, lacks them; the next what() call
            // composes the text again.
            before = e.what();
            e << Sqlite::Exceptions::SqlQuery_("SELECT 1") << Sqlite::Exceptions::Details_("line one\nline two");
            throw;
        }
    });
    EXPECT_EQ(before.find("SqlQuery"), std::string::npos);
    // The line break inside the Details value becomes '|' in the text.
    EXPECT_EQ(after, "boost::wrapexcept<Sqlite::Exceptions::Busy>|Sqlite::Exceptions::Details=line one|line two"
                     "|Sqlite::Exceptions::ErrorMsg=database is locked|Sqlite::Exceptions::SqlQuery=SELECT 1"
                     "|Sqlite::Exceptions::StatusCode=5");
}

TEST(ExceptionText, CopyRecomposesTheSameTextAndSharesTags)
{
    try {
        throwWriteFile("x", 1);
    } catch (const Files::Exceptions::WriteFile& e) {
        const std::string original = e.what();
        // A sliced copy has its own dynamic type but the same location and tags.
        const Files::Exceptions::WriteFile copy(e);
        // The copy drops the wrapexcept wrapper from its type name, but the rest of the text is
        // unchanged.
        std::string expected = original;
        expected.replace(expected.find("boost::wrapexcept<Files::Exceptions::WriteFile>"),
                         std::strlen("boost::wrapexcept<Files::Exceptions::WriteFile>"), "Files::Exceptions::WriteFile");
        EXPECT_EQ(std::string(copy.what()), expected);
        // current_exception clones the full wrapped exception, so rethrowing the clone gives the
        // original text.
        boost::exception_ptr cloned = boost::current_exception();
        try {
            boost::rethrow_exception(cloned);
        } catch (const std::exception& again) {
            EXPECT_EQ(std::string(again.what()), original);
        }
    }
}

TEST(ExceptionText, DefaultConstructedExceptionHasOnlyItsType)
{
    const Files::Exceptions::NotFound e;
    EXPECT_EQ(std::string(e.what()), "Files::Exceptions::NotFound");
    // Without tags the description is an empty string, not a null pointer.
    EXPECT_STREQ(e.description(), "");
}

TEST(CleanDiagnostic, FoldsOtherCompilersFormsIntoTheSameLayout)
{
    // Raw text in another compiler's style. The struct and class keywords, __thiscall, (void), the
    // clone_impl wrapper, the "Dynamic exception type:" prefix, the [Tag_ *] = value form and the
    // blank line must all be folded away.
    const std::string raw =
        "c:\\src\\file.cpp(12): Throw in function void __thiscall Files::File::open(void)\n"
        "Dynamic exception type: struct boost::exception_detail::clone_impl<struct Files::Exceptions::OpenFile>\n"
        "[struct Files::Exceptions::Filename_ *] = C:\\data\\x\n"
        "  \t\n"
        "[struct Exceptions::What_ *] = class A\n";
    EXPECT_EQ(Exceptions::cleanDiagnostic(raw),
              "c:\\src\\file.cpp(12): Throw in function void Files::File::open()"
              "|Files::Exceptions::OpenFile|Files::Exceptions::Filename=C:\\data\\x|Exceptions::What=A");
}

TEST(CleanDiagnostic, UnwrapStopsAtLineBreaksAndRemovesBlankRemainders)
{
    // Keywords are stripped and the line break becomes '|', but a tag form split across lines is
    // left unconverted. A line holding only whitespace and a carriage return is dropped.
    EXPECT_EQ(Exceptions::cleanDiagnostic("[struct A\n_ *] = x\n \r"), "[A|_ *] = x");
    // The "Throw location unknown" line is removed entirely.
    EXPECT_EQ(Exceptions::cleanDiagnostic("Throw location unknown (consider using BOOST_THROW_EXCEPTION)\nT\n"), "T");
    // A tag value that continues on the next line keeps the continuation, joined with '|'.
    EXPECT_EQ(Exceptions::cleanDiagnostic("[Sqlite::Exceptions::Details_*] = a\nb\n"), "Sqlite::Exceptions::Details=a|b");
}

TEST(ErrnoDescription, KnownNumberIsTheRuntimeText)
{
    // Known numbers give exactly the runtime's strerror text.
    EXPECT_EQ(Exceptions::errnoDescription(ENOENT), std::strerror(ENOENT));
}

TEST(ErrnoDescription, FallbackForUnknown)
{
    EXPECT_EQ(Exceptions::errnoDescription(-12345), "The value -12345 is not a valid error number");
}
