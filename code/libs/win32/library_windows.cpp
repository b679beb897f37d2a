/*
 * Converts the UTF-8 name to UTF-16 for LoadLibraryExW and keeps the module with a FreeLibrary
 * deleter, so the last Library copy frees it. restrictLibrarySearch looks up
 * SetDefaultDllDirectories at run time, so the program can start without it.
 */
#include "libs/win32/library.hpp"

#include "libs/string/unicode.hpp"
#include "libs/win32/error.hpp"
#include "libs/win32/exceptions.hpp"

#include <windows.h>

namespace Win32 {

namespace {

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

// SetDefaultDllDirectories exists from Windows 8 on, and on Windows 7 with update KB2533623.
SetDefaultDllDirectoriesFunction setDefaultDllDirectories() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    void* const address =
        kernel == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories"));
    return reinterpret_cast<SetDefaultDllDirectoriesFunction>(address);
}

} // namespace

void restrictLibrarySearch() {
    const SetDefaultDllDirectoriesFunction restrict = setDefaultDllDirectories();
    // SetDllDirectoryW("") is the fallback both when the function is missing and when it fails.
    if (restrict == nullptr || !restrict(LOAD_LIBRARY_SEARCH_SYSTEM32))
        SetDllDirectoryW(L"");
}

void Library::open(const std::string& name, unsigned flags) {
    module_.reset();
    // The lenient conversion never throws: an invalid name is repaired, and a name that cannot be
    // converted is passed on empty.
    const std::u16string wideName = String::utf8ToUtf16Lenient(name);
    HMODULE module =
        LoadLibraryExW(reinterpret_cast<const wchar_t*>(wideName.c_str()), nullptr, flags);
    if (module == nullptr) {
        const ErrorCode error;
        BOOST_THROW_EXCEPTION(Exceptions::LoadLib() << ::Exceptions::Filename_(name) << error);
    }
    module_.reset(module, [](void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); });
}

} // namespace Win32
