// The file calls against the real Windows interfaces. The rules that depend on rights (the
// read-only attribute, access control lists) hold only for an ordinary user: Wine run by the
// super-user writes every file, so those tests skip there and say so.

#include "libs/files/folder.hpp"
#include "libs/files/namecomparison.hpp"
#include "libs/files/operations.hpp"

#include "support/filecontent.hpp"
#include "support/platform.hpp"
#include "support/temporarydirectory.hpp"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <string>

namespace {

namespace fs = boost::filesystem;

// Windows names are UTF-16: a name that is not UTF-8 cannot be handed to the system, and the
// failure says so rather than that the file is missing.
TEST(NativeFiles, ANameThatIsNotUtf8IsReportedAsSuch) {
    TestSupport::TemporaryDirectory folder;
    const std::string name = folder.path() + "\\latin1-\xE9.db";
    for (const auto& call : {&Files::syncFile, &Files::syncDirectory}) {
        try {
            call(name);
            ADD_FAILURE() << "synced a name that is not UTF-8";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("SystemErrorCode=" + std::to_string(EILSEQ)))
                << e.what();
        }
    }
}

#define SKIP_UNLESS_READ_ONLY_BINDS()                                                                                \
    if (!TestSupport::readOnlyBindsThisProcess())                                                                    \
    GTEST_SKIP() << "Wine run by the super-user ignores the read-only attribute; run as an ordinary user"

// The swap flushes a folder after its renames; FlushFileBuffers needs a handle with write access.
TEST(NativeFiles, AFolderIsFlushed) {
    TestSupport::TemporaryDirectory folder;
    TestSupport::writeFile(folder / "a", "a");
    fs::rename(folder / "a", folder / "b");
    EXPECT_NO_THROW(Files::syncDirectory(folder.path()));
    EXPECT_THROW(Files::syncDirectory(folder / "missing"), std::exception);
}

// Windows refuses to let a rename replace a read-only file: the rename lifts the attribute of the
// file it replaces (undoing a swap puts the backup over the read-only file that took its place),
// and gives it back when the rename still fails (the file is open without sharing its deletion).
TEST(NativeFiles, ARenameReplacesAReadOnlyFileOrKeepsItsAttribute) {
    SKIP_UNLESS_READ_ONLY_BINDS();
    for (const bool heldOpen : {false, true}) {
        SCOPED_TRACE(heldOpen ? "held open" : "closed");
        TestSupport::TemporaryDirectory folder;
        TestSupport::writeFile(folder / "backup", "old");
        TestSupport::writeFile(folder / "file", "kept");
        TestSupport::makeReadOnly(folder / "file");
        const HANDLE open = heldOpen ? CreateFileW(fs::path(folder / "file").wstring().c_str(), GENERIC_READ,
                                                   FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                     : INVALID_HANDLE_VALUE;
        ASSERT_EQ(heldOpen, open != INVALID_HANDLE_VALUE);
        EXPECT_EQ(heldOpen, static_cast<bool>(Files::Folder::open(folder.path())->rename("backup", "file")));
        if (heldOpen)
            CloseHandle(open);
        EXPECT_EQ(heldOpen ? "kept" : "old", TestSupport::readFile(folder / "file"));
        EXPECT_EQ(heldOpen, fs::exists(folder / "backup"));
        const bool writable = (fs::status(folder / "file").permissions() & fs::owner_write) != fs::no_perms;
        EXPECT_EQ(!heldOpen, writable);
    }
}

// The flush of F.new comes before it takes the read-only attribute: a read-only file cannot be
// opened for writing, so flushing it fails.
TEST(NativeFiles, AReadOnlyFileCannotBeFlushed) {
    SKIP_UNLESS_READ_ONLY_BINDS();
    TestSupport::TemporaryDirectory folder;
    TestSupport::writeFile(folder / "file", "x");
    TestSupport::makeReadOnly(folder / "file");
    EXPECT_THROW(Files::syncFile(folder / "file"), std::exception);
}

std::wstring wide(const std::string& name) {
    return fs::path(name).wstring();
}

// The owner and the access control list of the file in the security descriptor language, the
// empty text when they cannot be read.
std::string ownerAndAccess(const std::string& name) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(wide(name).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return std::string();
    LPSTR text = nullptr;
    std::string result;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr)) {
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

// Gives the file an access control list of its own: read access for everyone, full access for
// the users and the system, nothing passed on from its folder.
bool giveOwnAccessList(const std::string& name) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FR;;;WD)(A;;FA;;;BU)(A;;FA;;;SY)", SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    const bool given = GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) &&
                       SetNamedSecurityInfoW(const_cast<LPWSTR>(wide(name).c_str()), SE_FILE_OBJECT,
                                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                             nullptr, dacl, nullptr) == ERROR_SUCCESS;
    LocalFree(descriptor);
    return given;
}

// The file that takes the place of another gets its attributes, its owner and its access
// control list, as ReplaceFileW keeps them.
TEST(NativeFiles, AFileGetsTheAttributesOwnerAndAccessListOfAnother) {
    SKIP_UNLESS_READ_ONLY_BINDS();
    TestSupport::TemporaryDirectory folder;
    TestSupport::writeFile(folder / "file", "old");
    TestSupport::writeFile(folder / "file.new", "new");
    ASSERT_TRUE(giveOwnAccessList(folder / "file"));
    const std::string own = ownerAndAccess(folder / "file");
    ASSERT_NE("", own);
    if (own == ownerAndAccess(folder / "file.new"))
        GTEST_SKIP() << "this file system keeps no access control lists: both files have " << own;
    TestSupport::makeReadOnly(folder / "file");
    SetFileAttributesW(wide(folder / "file").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);

    EXPECT_EQ("", Files::copyAttributes(folder / "file", folder / "file.new"));
    EXPECT_EQ(ownerAndAccess(folder / "file"), ownerAndAccess(folder / "file.new"));
    const DWORD attributes = GetFileAttributesW(wide(folder / "file.new").c_str());
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
              attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
}

// Windows file systems do not tell names apart by letter case.
TEST(NativeFiles, NamesEqualWithoutRegardToLetterCase) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"session", "session", true},
        {"session", "Session", true},
        {"session", "SESSION", true},
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", true},
        {"session", "session ", false},
        {"session", "sessions", false},
        {"session", "", false},
        {"latin1-\xE9", "LATIN1-\xE9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.same, Files::isSameName(c.a, c.b)) << c.a << " / " << c.b;
}

} // namespace
