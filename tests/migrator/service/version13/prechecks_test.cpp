#include "migrator/service/version13/prechecks.hpp"

#include "fixtures/v12data.hpp"
#include "migrator/service/exceptions/exceptions.hpp"
#include "support/temporarydirectory.hpp"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(Prechecks, TheFoldersARunWritesInAreTheDataDirectoryConfAndThoseOfItsFiles)
{
    TestSupport::TemporaryDirectory dir;
    const std::string data = dir / "data";
    Fixtures::V12Options options;
    options.folders = 2;
    Fixtures::createV12DataDirectory(data, options);
    Strings folders = Migration::foldersWritten(data);
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (Strings{data, data + "/conf", data + "/institution", data + "/message", data + "/record",
                                data + "/study", data + "/study/f0000", data + "/study/f0001",
                                data + "/study/session"}));
}

// The folder named when the check runs as an ordinary user, or what else it gave.
std::string refusedFolder(const std::string& data)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // Root may write anywhere, so the check runs in a child that has given up root.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        std::string report = "nothing refused";
        try {
            Migration::checkBeforeFirstStep(data);
        } catch (const Migration::Exceptions::FolderNotWritable& e) {
            const std::string* folder = boost::get_error_info<Migration::Exceptions::Directory_>(e);
            const bool reasonGiven = std::string(e.what()).find("(Permission denied)") != std::string::npos;
            report = (folder ? *folder : "no folder named") + (reasonGiven ? "" : " without its reason");
        } catch (const std::exception& e) {
            report = e.what();
        }
        const ssize_t written = ::write(channel[1], report.data(), report.size());
        ::_exit(written < 0 ? 4 : 0);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return report;
}

TEST(Prechecks, AFolderTheRunMayNotWriteInRefusesItBeforeTheFirstStep)
{
    for (const std::string folder : {"", "/conf", "/study/f0001", "/record", "/institution", "/study/session"}) {
        TestSupport::TemporaryDirectory dir;
        const std::string data = dir / "data";
        Fixtures::V12Options options;
        options.folders = 2;
        Fixtures::createV12DataDirectory(data, options);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
        for (const auto& entry : fs::recursive_directory_iterator(data)) {
            if (entry.is_directory())
                fs::permissions(entry.path(), fs::perms::all);
        }
        fs::permissions(data, fs::perms::all);
        fs::permissions(data + folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

        EXPECT_EQ(refusedFolder(data), data + folder);
        fs::permissions(data + folder, fs::perms::all);
    }
}

} // namespace
