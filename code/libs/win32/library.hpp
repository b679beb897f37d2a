#pragma once
// Shared ownership of one loaded library module: copies share the module, which is unloaded
// when the last copy lets go of it; and where the process looks for libraries loaded by name.

#include <memory>
#include <string>

namespace Win32 {

// Makes the process look for every library it loads by name in the system folder only, never
// in the program's own folder or the working directory, where anyone who can write there could
// place a library of that name (Windows: SetDefaultDllDirectories with
// LOAD_LIBRARY_SEARCH_SYSTEM32 where the system has it, else SetDllDirectoryW("") takes the
// working directory out of the search). Nothing to do on POSIX. Call first thing in the
// program; never throws.
void restrictLibrarySearch();

class Library {
public:
    // An empty library: no module, a null handle.
    Library() = default;

    // Releases the module held so far, then loads `name`. `flags` are the platform's load
    // flags; 0 selects the default (on POSIX RTLD_NOW | RTLD_LOCAL). Throws
    // Win32::Exceptions::LoadLib with ::Exceptions::Filename_, WinErrorCode_ and Error_.
    void open(const std::string& name, unsigned flags = 0);

    // Lets go of the module; the library is empty afterwards.
    void reset() { module_.reset(); }

    bool isOpen() const { return module_ != nullptr; }
    void* handle() const { return module_.get(); }

private:
    std::shared_ptr<void> module_;
};

} // namespace Win32
